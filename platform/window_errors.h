#pragma once
// The window toolkit's failures, as platform::Error.

#include "error.h"

#include <windows.h>

namespace platform {

// The calling thread's last Win32 error; E_FAIL when the call left none.
[[noreturn]] inline void raiseLastError() {
    const DWORD code = GetLastError();
    const HRESULT hr = code != ERROR_SUCCESS ? HRESULT_FROM_WIN32(code) : E_FAIL;
    throw Error(hr, messageOf(hr));
}

// An operation that needs the form's window while it is not loaded.
[[noreturn]] inline void raiseNotLoaded() {
    throw Error(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), L"The form is not loaded");
}

}  // namespace platform
