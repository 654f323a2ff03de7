#include "clipboard.h"

#include <cwchar>
#include <cstring>

namespace platform {

namespace {

class OpenClipboard {
public:
    explicit OpenClipboard(HWND owner) noexcept : open_(::OpenClipboard(owner) != FALSE) {}
    OpenClipboard(const OpenClipboard&) = delete;
    OpenClipboard& operator=(const OpenClipboard&) = delete;
    ~OpenClipboard() {
        if (open_) CloseClipboard();
    }
    explicit operator bool() const noexcept { return open_; }

private:
    bool open_;
};

}  // namespace

bool putClipboardText(HWND owner, std::wstring_view text) {
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return false;
    if (void* target = GlobalLock(memory)) {
        std::memcpy(target, text.data(), text.size() * sizeof(wchar_t));
        static_cast<wchar_t*>(target)[text.size()] = L'\0';
        GlobalUnlock(memory);
    } else {
        GlobalFree(memory);
        return false;
    }
    const OpenClipboard clipboard(owner);
    // Once the clipboard has taken the memory it is the clipboard's.
    if (!clipboard || !EmptyClipboard() || SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

std::optional<std::wstring> clipboardText(HWND owner) {
    const OpenClipboard clipboard(owner);
    if (!clipboard) return std::nullopt;
    const HANDLE memory = GetClipboardData(CF_UNICODETEXT);
    if (memory == nullptr) return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(GlobalLock(memory));
    if (text == nullptr) return std::nullopt;
    // The text need not end in a null within its block: never read past it.
    const size_t capacity = GlobalSize(memory) / sizeof(wchar_t);
    std::optional<std::wstring> result;
    try {
        result.emplace(text, wcsnlen(text, capacity));
    } catch (...) {
        GlobalUnlock(memory);
        throw;
    }
    GlobalUnlock(memory);
    return result;
}

}  // namespace platform
