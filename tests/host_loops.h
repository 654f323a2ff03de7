#pragma once
// The message loops a host may run our windows in, and keystrokes sent
// through them: what the form does with a key must not depend on which.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace testing_support {

enum class KeyWay {
    // WM_KEYDOWN and WM_KEYUP posted to the control with the focus; the
    // loop's TranslateMessage adds the WM_CHAR. Shift and Ctrl are held by
    // setting the thread's keyboard state meanwhile.
    posted,
    // Through the system's input, as typed on the keyboard.
    typed,
};

enum class HostLoop {
    // GetMessage, TranslateMessage, DispatchMessage: nothing else.
    plain,
    // The same, but IsDialogMessage for the window with the focus first.
    dialog,
};

struct KeyboardHost {
    const char* name;
    KeyWay way;
    HostLoop loop;
};

inline void PrintTo(const KeyboardHost& host, std::ostream* os) { *os << host.name; }

inline constexpr KeyboardHost keyboardHosts[] = {
    {"PostedToAPlainLoop", KeyWay::posted, HostLoop::plain},
    {"TypedIntoAPlainLoop", KeyWay::typed, HostLoop::plain},
    {"PostedToADialogLoop", KeyWay::posted, HostLoop::dialog},
    {"TypedIntoADialogLoop", KeyWay::typed, HostLoop::dialog},
};

// A key's lParam as the keyboard sends it: the scan code, a repeat count
// of one, and for a release the previous-state and transition bits.
LPARAM keyData(WPARAM key, bool up = false);

// Presses and releases `key` (Shift, Ctrl held around it when asked) the
// way `host` says, then runs the host's loop until the keystroke and all
// it set off are handled. The dialog loop's window is the top-level
// window of the focus at the time of the press.
void strike(const KeyboardHost& host, WPARAM key, bool shift = false, bool control = false);

// Holds `key` down for `downs` WM_KEYDOWNs (the first, then the keyboard's
// repeats, with the previous-state bit), releases it, and runs the
// host's loop as strike() does.
void hold(const KeyboardHost& host, WPARAM key, int downs);

// Runs the loop until nothing is left to do (a thread timer, which comes
// only once the queue is empty, ends it).
void runHostLoop(HostLoop loop, HWND dialog);

// Runs the loop while `thread`, which may call into this one, works, until
// it sets `done`; then joins it. A thread not done by `deadline` fails the
// test, and the loop goes on for it, so that a call still waiting on this
// thread is answered rather than the join hanging.
void runHostLoopUntilDone(HostLoop loop, HWND dialog, std::thread& thread, const std::atomic<bool>& done,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace testing_support
