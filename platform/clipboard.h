#pragma once
// Unicode text on the system clipboard, opened for a window of ours.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Puts `text` on the clipboard in place of what was there; false when
// the clipboard cannot be had (another program holds it open).
bool putClipboardText(HWND owner, std::wstring_view text);

// The clipboard's text, up to its first null; none when it holds no
// text or cannot be opened.
std::optional<std::wstring> clipboardText(HWND owner);

}  // namespace platform
