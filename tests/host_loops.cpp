/*
 * Feeds keystrokes to whichever window has the focus and pumps this thread's messages until they
 * are handled. strike() and hold() queue their input first, either as posted messages or through
 * SendInput, and then call runHostLoop(), which does the retrieving and dispatching. They
 * therefore have to run on the thread that owns the focused window.
 */
#include "host_loops.h"

#include <gtest/gtest.h>

#include <vector>

namespace testing_support {

LPARAM keyData(WPARAM key, bool up) {
    // The scan code sits in bits 16 to 23: Enter, scan code 0x1C, gives 0x001C0001 pressed and
    // 0xC01C0001 released.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
    return scan | 1 | (up ? static_cast<LPARAM>(0xC0000000) : 0);
}

void runHostLoop(HostLoop loop, HWND dialog) {
    const UINT_PTR done = SetTimer(nullptr, 0, 20, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A timer set without a window has a null hwnd, which tells it from a window's own timer
        // with an equal id.
        if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == done) break;
        // IsDialogMessageW has already translated and dispatched what it accepts, so going on
        // would handle the message twice.
        if (loop == HostLoop::dialog && dialog != nullptr && IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, done);
}

void runHostLoopUntilDone(HostLoop loop, HWND dialog, std::thread& thread, const std::atomic<bool>& done,
                          std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool late = false;
    while (!done) {
        if (!late && std::chrono::steady_clock::now() > end) {
            late = true;
            ADD_FAILURE() << "the other thread is not done after " << deadline.count() << " ms";
        }
        // Each pass ends with its own 20 ms timer, so `done` is looked at again even when no
        // message arrives.
        runHostLoop(loop, dialog);
    }
    thread.join();
}

namespace {

void typeStroke(WPARAM key, bool shift, bool control) {
    std::vector<INPUT> input;
    const auto add = [&](WORD vk, bool up) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        input.push_back(i);
    };
    if (shift) add(VK_SHIFT, false);
    if (control) add(VK_CONTROL, false);
    add(static_cast<WORD>(key), false);
    add(static_cast<WORD>(key), true);
    if (control) add(VK_CONTROL, true);
    if (shift) add(VK_SHIFT, true);
    // One call for the whole stroke keeps other input from landing between the modifiers and the
    // key.
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

}  // namespace

void strike(const KeyboardHost& host, WPARAM key, bool shift, bool control) {
    // Taken before the key is sent, since handling it may move the focus.
    const HWND dialog = GetAncestor(GetFocus(), GA_ROOT);
    if (host.way == KeyWay::typed) {
        typeStroke(key, shift, control);
        runHostLoop(host.loop, dialog);
        return;
    }
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE wasShift = keys[VK_SHIFT], wasControl = keys[VK_CONTROL];
    if (shift || control) {
        // The high bit marks a key as down.
        if (shift) keys[VK_SHIFT] = 0x80;
        if (control) keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
    }
    const HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, key, keyData(key));
    PostMessageW(focus, WM_KEYUP, key, keyData(key, true));
    runHostLoop(host.loop, dialog);
    // Restored only after the loop, because TranslateMessage and the handlers read this state
    // while the messages are processed.
    if (shift || control) {
        keys[VK_SHIFT] = wasShift;
        keys[VK_CONTROL] = wasControl;
        SetKeyboardState(keys);
    }
}

void hold(const KeyboardHost& host, WPARAM key, int downs) {
    const HWND dialog = GetAncestor(GetFocus(), GA_ROOT);
    if (host.way == KeyWay::typed) {
        // One entry more than `downs` for the release: 3 downs make 4 entries, zeroed flags
        // meaning a press.
        std::vector<INPUT> input(static_cast<size_t>(downs) + 1);
        for (INPUT& i : input) {
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = static_cast<WORD>(key);
        }
        input.back().ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
    } else {
        const HWND focus = GetFocus();
        for (int i = 0; i < downs; ++i)
            PostMessageW(focus, WM_KEYDOWN, key, keyData(key) | (i > 0 ? LPARAM{1} << 30 : 0));
        PostMessageW(focus, WM_KEYUP, key, keyData(key, true));
    }
    runHostLoop(host.loop, dialog);
}

}  // namespace testing_support
