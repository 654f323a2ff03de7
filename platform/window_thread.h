#pragma once
// Runs a piece of code on the thread that owns a window, from any thread:
// for objects that a client calls on threads of its own (UI Automation
// does), while everything they read belongs to the window's thread.

#include <windows.h>

#include <chrono>
#include <functional>

namespace platform {

// Runs `body` on `window`'s thread and returns what it returned, with the
// error info it left on the calling thread (the window's thread keeps its
// own): at once when called there, else through a message sent to the
// window, which its thread answers whenever it looks at its messages.
// `gone` when the window no longer exists. A window thread that does not
// answer within `longest` (or that the system already takes for hung) is
// not waited for: the answer is `busy`, the request is withdrawn, and the
// message that reaches the thread later finds nothing and runs nothing.
// A body that has begun to run is waited for to its end, whatever the
// time: it is this thread's, and it may use what the caller lent it.
HRESULT onWindowThread(HWND window, const std::function<HRESULT()>& body, HRESULT gone, HRESULT busy,
                       std::chrono::milliseconds longest) noexcept;

// What a form's window does with that message: runs the waiting body.
// The message carries only the number of a request made in this process,
// each number used once, so a message forged by another program, or one
// that comes after its caller stopped waiting, runs nothing.
inline constexpr UINT windowThreadMessage = WM_APP + 0x3B1;
LRESULT answerWindowThreadMessage(LPARAM request) noexcept;

}  // namespace platform
