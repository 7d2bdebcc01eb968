// Sets or removes an environment variable for one scope and restores the
// old state afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qbt::testing {

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it when `value` is nothing.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace qbt::testing
