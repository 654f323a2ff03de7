#pragma once
// The system DLLs we load only when first needed, so that loading
// Brisolt.dll does not pay for them: always from the system folder (or
// what the system redirects that name to), never a file of that name
// beside the host or in its current folder.

#include <windows.h>

namespace platform {

// Null on failure, with the thread's last error set.
HMODULE loadSystemLibrary(const wchar_t* name) noexcept;

// A function of a loaded library, by name; null when it has none.
template <class Function>
Function* libraryFunction(HMODULE library, const char* name) noexcept {
    return library == nullptr ? nullptr : reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace platform
