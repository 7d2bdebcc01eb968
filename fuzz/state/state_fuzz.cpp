// libFuzzer target for the state file's JSON text. Any input is either
// unreadable (the loader then starts from the empty state) or gives a state
// whose text reads back to the same state and is written again byte for
// byte. Blanks around the text change nothing. Where RapidJSON's own tree
// reader takes the text whole, a plain reading of that tree by the file's
// rules gives the same answer as the loader's event-driven one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "base/utf8.hpp"
#include "state/companion_state.hpp"
#include "state/state_json.hpp"

namespace {

using qbt::state::CompanionState;
using qbt::state::state_from_json;
using qbt::state::state_to_json;

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "state_fuzz: %s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

std::string text_of(const std::optional<CompanionState>& state) {
    return state ? state_to_json(*state) : "unreadable";
}

using Value = rapidjson::Value;

std::string string_of(const Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

// Whether every string and member name in `v` is valid UTF-8 (RapidJSON lets
// an escaped lone low surrogate through).
bool all_text_valid(const Value& v) {
    if (v.IsString()) return qbt::utf8::is_valid(std::string_view(v.GetString(), v.GetStringLength()));
    if (v.IsArray()) {
        for (const Value& item : v.GetArray())
            if (!all_text_valid(item)) return false;
    }
    if (v.IsObject()) {
        for (const auto& m : v.GetObject())
            if (!all_text_valid(m.name) || !all_text_valid(m.value)) return false;
    }
    return true;
}

// A map of time stamps: an object of 64-bit integers, the last of a
// repeated key kept.
bool read_stamps(const Value& v, qbt::state::RememberedMap& out) {
    if (!v.IsObject()) return false;
    for (const auto& m : v.GetObject()) {
        if (!m.value.IsInt64()) return false;
        out[string_of(m.name)] = m.value.GetInt64();
    }
    return true;
}

bool read_packs(const Value& v, std::map<std::string, qbt::state::PackEntry>& out) {
    if (!v.IsObject()) return false;
    for (const auto& m : v.GetObject()) {
        const Value& p = m.value;
        if (!p.IsArray() || p.Size() != 2 || !p[0].IsString() || !p[1].IsInt64()) return false;
        out[string_of(m.name)] = {string_of(p[0]), p[1].GetInt64()};
    }
    return true;
}

// The state file's rules applied to RapidJSON's tree of `text`; nothing when
// that reader cannot say (a finite number it finds too big for a double).
std::optional<std::optional<CompanionState>> tree_reading(std::string_view text) {
    // The reader takes a NUL byte for the end of its input; no file with one
    // is readable, wherever it lies.
    if (text.find('\0') != std::string_view::npos || !qbt::utf8::is_valid(text))
        return std::optional<CompanionState>();
    rapidjson::Document doc;
    // Numbers other than 64-bit integers are rejected or skipped, so their
    // exact value does not matter here.
    doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError()) {
        if (doc.GetParseError() == rapidjson::kParseErrorNumberTooBig) return std::nullopt;
        return std::optional<CompanionState>();
    }
    std::optional<CompanionState> none;
    const Value& root = doc;
    if (!root.IsObject() || !all_text_valid(root)) return none;
    CompanionState state;
    std::set<std::string> seen;
    for (const auto& m : root.GetObject()) {
        std::string name = string_of(m.name);
        if (!seen.insert(name).second) return none;
        bool ok = true;
        if (name == "client") {
            ok = m.value.IsString();
            if (ok) state.client = string_of(m.value);
        } else if (name == "packs") {
            ok = read_packs(m.value, state.packs);
        } else if (name == "walks") {
            ok = read_stamps(m.value, state.walks);
        } else if (name == "timings") {
            ok = read_stamps(m.value, state.timings);
        } else if (name == "notes") {
            ok = read_stamps(m.value, state.notes);
        }
        if (!ok) return none;
    }
    return std::optional<CompanionState>(std::move(state));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<CompanionState> loaded = state_from_json(input);

    if (text_of(state_from_json(" \t" + std::string(input) + "\r\n")) != text_of(loaded))
        fail("blanks around the text changed the result", input);

    if (auto expected = tree_reading(input); expected && text_of(*expected) != text_of(loaded)) {
        std::fprintf(stderr, "loader: %s\ntree:   %s\n", text_of(loaded).c_str(), text_of(*expected).c_str());
        fail("the loader and the tree reading disagree", input);
    }

    if (!loaded) return 0;
    const std::string text = state_to_json(*loaded);
    const std::optional<CompanionState> again = state_from_json(text);
    if (!again) fail("the written text is unreadable", input);
    if (*again != *loaded) fail("the written text reads back to another state", input);
    if (state_to_json(*again) != text) fail("the second writing differs from the first", input);
    return 0;
}
