#include "system_library.h"

#include <string>

namespace platform {

HMODULE loadSystemLibrary(const wchar_t* name) noexcept {
    if (const HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return library;
    // A system without the search flags (one not updated since Windows 7)
    // refuses them as a parameter: the same file by its full path.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    try {
        return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace platform
