#pragma once
// Runs a piece of code on the thread that owns a window, from any thread:
// for objects that a client calls on threads of its own (UI Automation
// does), while everything they read belongs to the window's thread.

#include <windows.h>

#include <functional>

namespace platform {

// Runs `body` on `window`'s thread and returns what it returned, with the
// error info it left on the calling thread (the window's thread keeps its
// own): at once when called there, else through a message sent to the
// window, which its thread answers whenever it looks at its messages.
// `gone` when the window no longer exists.
HRESULT onWindowThread(HWND window, const std::function<HRESULT()>& body, HRESULT gone) noexcept;

// What a form's window does with that message: runs the waiting body.
// The message carries only a key to a request made in this process, so a
// message forged by another program runs nothing.
inline constexpr UINT windowThreadMessage = WM_APP + 0x3B1;
LRESULT answerWindowThreadMessage(LPARAM request) noexcept;

}  // namespace platform
