// sv-bench-floor FILE: the least any reader of FILE must do: read it whole
// into fresh memory and touch every byte once. Prints a checksum.
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sv-bench-floor FILE\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0) return 2;
    const long size = std::ftell(f);
    std::rewind(f);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<std::size_t>(size)]);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::size_t got = std::fread(bytes.get(), 1, static_cast<std::size_t>(size), f);
    std::fclose(f);
    unsigned sum = 0;
    for (std::size_t i = 0; i < got; ++i) sum += bytes[i];
    std::printf("%zu bytes, sum %u\n", got, sum);
    return 0;
}
