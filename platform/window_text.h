#pragma once
// A window's text, for the toolkit, its dialogs and whoever reads them.

#include <windows.h>

#include <string>

namespace platform {

// A window's text, whatever its length; empty for one that has none (or
// is gone).
std::wstring windowText(HWND window);

}  // namespace platform
