/*
 * Fills the caller's span from the system-preferred CNG generator, piece by piece.
 */
#include "platform/random.hpp"

#include <algorithm>
#include <cstdio>

#include <windows.h>
#include <bcrypt.h>

namespace qbt::platform {

Status fill_random(std::span<std::byte> out) {
    while (!out.empty()) {
        // The API takes its count as a 32-bit ULONG, so a larger span goes in pieces of at most 1
        // GiB.
        ULONG count = static_cast<ULONG>(std::min<std::size_t>(out.size(), 1u << 30));
        NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), count,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            char code[16];
            // An NTSTATUS is not a GetLastError code, so the message carries it in hex.
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
            return Error(std::string("the system's random number generator failed (status ") + code + ")");
        }
        out = out.subspan(count);
    }
    return success();
}

}  // namespace qbt::platform
