#include "one_shot_timer.h"

#include "window_errors.h"

#include <algorithm>

namespace platform {

OneShotTimer::OneShotTimer(Form& form, std::function<void()> onTime) : FormPart(form), onTime_(std::move(onTime)) {}

OneShotTimer::~OneShotTimer() { stop(); }

void OneShotTimer::set(std::chrono::milliseconds delay) {
    const HWND window = form().hwnd();
    if (window == nullptr) raiseNotLoaded();
    const auto wait = std::max<long long>(USER_TIMER_MINIMUM, delay.count());
    if (SetTimer(window, id_, static_cast<UINT>(std::min<long long>(wait, USER_TIMER_MAXIMUM)), nullptr) == 0) raiseLastError();
    due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    set_ = true;
}

void OneShotTimer::stop() noexcept {
    if (set_ && form().hwnd() != nullptr) KillTimer(form().hwnd(), id_);
    set_ = false;
}

void OneShotTimer::create(UINT id) {
    id_ = id;
    set_ = false;
}

// The system's timer went with the window.
void OneShotTimer::forget() noexcept { set_ = false; }

// A message the queue still held when the timer was stopped is no firing;
// one that comes well ahead of the time (the system's timer is set anew
// for later while its message waits) waits on for the rest.
bool OneShotTimer::receive(UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_TIMER || wParam != id_) return false;
    if (!set_) return true;
    const auto early = due_ - std::chrono::steady_clock::now();
    const UINT rest = static_cast<UINT>(std::chrono::ceil<std::chrono::milliseconds>(early).count());
    // Should it not be set again, it fires now rather than never.
    if (early > std::chrono::milliseconds(USER_TIMER_MINIMUM) && SetTimer(form().hwnd(), id_, rest, nullptr) != 0) return true;
    stop();
    if (onTime_) runHandler(onTime_, true);
    return true;
}

}  // namespace platform
