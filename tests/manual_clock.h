#pragma once
// A clock the test sets by hand, for every platform::Timer of the test
// program while it lives: a timer's schedule is then read at exactly the
// times the test delivers its ticks, however loaded the machine is. The
// system's own ticks for windows are kept out of the queue meanwhile, so
// only the ticks the test delivers count.

#include "controls.h"

#include <windows.h>

#include <chrono>

namespace testing_support {

class ManualClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    // Where the clock starts: any fixed time will do.
    static constexpr time_point start = time_point(std::chrono::hours(1));

    ManualClock() {
        now_ = start;
        platform::Timer::clock = &now;
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, dropWindowTimers, nullptr, GetCurrentThreadId());
    }
    ~ManualClock() {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
        platform::Timer::clock = std::chrono::steady_clock::now;
    }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    bool hooked() const noexcept { return hook_ != nullptr; }
    static time_point now() noexcept { return now_; }
    static void set(time_point t) noexcept { now_ = t; }
    static void advance(std::chrono::milliseconds by) noexcept { now_ += by; }
    // Milliseconds since the clock started.
    static long long elapsed() noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start).count();
    }

    // A tick as the system's timer delivers it, at the clock's time.
    static void tick(const platform::Timer& timer, HWND window) { SendMessageW(window, WM_TIMER, timer.id(), 0); }
    // The clock moved on to `until`, with a tick at every due time of
    // `timer` it passes, as the system's timer would deliver them.
    // A tick's handler may move the clock on itself (a host that waits).
    static void beatUntil(const platform::Timer& timer, HWND window, time_point until) {
        while (timer.enabled() && timer.due() <= until) {
            if (timer.due() > now_) now_ = timer.due();
            tick(timer, window);
        }
        if (until > now_) now_ = until;
    }

private:
    static LRESULT CALLBACK dropWindowTimers(int code, WPARAM wParam, LPARAM lParam) {
        auto* message = reinterpret_cast<MSG*>(lParam);
        if (code == HC_ACTION && message->message == WM_TIMER && message->hwnd != nullptr)
            message->message = WM_NULL;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline time_point now_ = start;
    HHOOK hook_ = nullptr;
};

}  // namespace testing_support
