// index_roots OUTPUT: writes the C++ source that defines
// trusted_roots_subject_hashes() for the roots this tool is linked with,
// the same roots library the program links. Run at build time; fails when a
// block of the list is not one readable certificate.
#include <cstdio>
#include <fstream>

#include "net/openssl_root_store.hpp"
#include "net/trusted_roots.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: index_roots OUTPUT\n");
        return 2;
    }
    auto hashes = qbt::net::subject_hashes(qbt::net::trusted_roots_pem());
    if (!hashes) {
        std::fprintf(stderr, "index_roots: the root list holds a block that is not one readable certificate\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Made by index_roots at build time: see net/trusted_roots_index.hpp.\n"
           "#include \"net/trusted_roots_index.hpp\"\n\n"
           "namespace qbt::net {\n\nnamespace {\n\nconstexpr std::uint32_t kSubjectHashes[] = {\n";
    char word[16];
    for (std::size_t i = 0; i < hashes->size(); ++i) {
        std::snprintf(word, sizeof word, "0x%08x,", static_cast<unsigned>((*hashes)[i]));
        out << (i % 8 == 0 ? "    " : " ") << word << (i % 8 == 7 ? "\n" : "");
    }
    out << "\n};\n\n}  // namespace\n\n"
           "std::span<const std::uint32_t> trusted_roots_subject_hashes() { return kSubjectHashes; }\n\n"
           "}  // namespace qbt::net\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "index_roots: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
