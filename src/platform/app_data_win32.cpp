/*
 * Asks the Windows shell for the folder and copies its text into a path before the shell's buffer
 * is freed.
 */
#include "platform/app_data.hpp"

#include <memory>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace qbt::platform {
namespace {

// The shell allocates the text with the COM task allocator, so CoTaskMemFree must release it, not
// delete.
struct TaskMemFree {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

}  // namespace

Result<std::filesystem::path> roaming_app_data_dir() {
    wchar_t* folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    // The text is ours to free even when the call fails.
    std::unique_ptr<wchar_t, TaskMemFree> owned(folder);
    // The null test has to come before folder[0] is read.
    if (FAILED(result) || folder == nullptr || folder[0] == L'\0')
        return Error("could not locate your application data folder");
    return std::filesystem::path(std::wstring(folder));
}

}  // namespace qbt::platform
