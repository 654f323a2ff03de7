#pragma once
// A reader of WinEvents in this process, in context: called inside the
// NotifyWinEvent that raises the event, on the raising thread, before that
// returns. So what it does (ask for an object, call the window as a host's
// sent message would) happens while the raiser waits, as it may while a
// reader elsewhere is told.

#include <windows.h>

#include <functional>

namespace testing_support {

class EventListener {
public:
    using Handler = std::function<void(DWORD event, HWND window, LONG object, LONG child)>;

    EventListener(DWORD first, DWORD last, Handler handler) : handler_(std::move(handler)) {
        self_ = this;
        hook_ = SetWinEventHook(first, last, GetModuleHandleW(nullptr), &onEvent, GetCurrentProcessId(), 0, WINEVENT_INCONTEXT);
    }
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;
    ~EventListener() {
        if (hook_ != nullptr) UnhookWinEvent(hook_);
        self_ = nullptr;
    }

    bool hooked() const noexcept { return hook_ != nullptr; }

private:
    static void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
        if (self_ != nullptr) self_->handler_(event, window, object, child);
    }

    static inline EventListener* self_ = nullptr;
    Handler handler_;
    HWINEVENTHOOK hook_ = nullptr;
};

}  // namespace testing_support
