// The entry point: hands the command-line words to the main routine.
#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "qbt/driver.hpp"

namespace {

class ProcessOutput final : public qbt::Output {
public:
    void out(std::string_view text) override { qbt::platform::write_stdout(text); }
    void err(std::string_view text) override { qbt::platform::write_stderr(text); }
};

}  // namespace

// On Windows the words arrive as UTF-16: the program starts in wmain().
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    qbt::platform::init_console();
    auto words = qbt::platform::command_line_words(argc, argv);
    ProcessOutput output;
    return qbt::run_main(words, output);
}
