/*
 * Loads a library from the system folder and looks up one function in it by name.
 */
#include "platform/system_library.hpp"

#include <string>

#include <windows.h>

namespace qbt::platform {

SystemFunction system_function(const char* library, const char* name) {
    // Library names are ASCII.
    std::wstring file;
    for (const char* c = library; *c != '\0'; ++c) file += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    // The module is not freed: unloading it could leave the returned address pointing at nothing.
    return reinterpret_cast<SystemFunction>(GetProcAddress(module, name));
}

}  // namespace qbt::platform
