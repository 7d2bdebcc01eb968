// Writes a fixed text beyond ASCII through the platform's console output,
// for scripts/test-windows to compare what a console and a pipe receive.
#include "platform/console.hpp"

int main() {
    qbt::platform::init_console();
    qbt::platform::write_stdout("plain ASCII\n");
    qbt::platform::write_stdout("W\xC3\xB6rld \xE2\x98\x83 \xF0\x9D\x84\x9E\n");  // "Wörld ☃ 𝄞", 𝄞 a surrogate pair
    qbt::platform::write_stderr("on standard error: \xC3\xBC\n");
    return 0;
}
