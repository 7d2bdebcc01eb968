# Writes a C++ source that defines qbt::net::trusted_roots_pem() with the PEM
# text of every *.crt file in ROOTS_DIR (sorted by name), followed by the
# files of EXTRA_PEM (a list separated by "|"). Run with cmake -P:
#   -DROOTS_DIR=<folder> [-DEXTRA_PEM=<a.pem|b.pem>] -DOUTPUT=<file.cpp>

if(NOT ROOTS_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedRoots.cmake needs ROOTS_DIR and OUTPUT")
endif()

file(GLOB root_files LIST_DIRECTORIES false "${ROOTS_DIR}/*.crt")
list(SORT root_files)
if(NOT root_files)
  message(FATAL_ERROR "no root certificates (*.crt) in ${ROOTS_DIR}")
endif()
set(files ${root_files})
if(EXTRA_PEM)
  string(REPLACE "|" ";" extra "${EXTRA_PEM}")
  list(APPEND files ${extra})
endif()

set(pem "")
foreach(f IN LISTS files)
  file(READ "${f}" text)
  if(NOT text MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${f} holds no PEM certificate")
  endif()
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(APPEND pem "${text}")
endforeach()

# Bytes as hexadecimal numbers, sixteen to a line: unlike one long string
# literal this has no length limit on any compiler.
string(HEX "${pem}" hex)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n" bytes "${bytes}")
list(LENGTH files count)

set(source "// Generated at build time from ${count} certificate files; do not edit.
#include \"net/trusted_roots.hpp\"

namespace qbt::net {

namespace {

const unsigned char roots[] = {
${bytes}
};

}  // namespace

std::string_view trusted_roots_pem() {
    return {reinterpret_cast<const char*>(roots), sizeof roots};
}

}  // namespace qbt::net
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
