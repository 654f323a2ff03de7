#pragma once
// For the socket handlers: a plug-in that runs a modal loop while it takes
// a level brings the host back into the handler that called it, from the
// socket's message or the timer. The nested call is refused; the outer one
// goes on and reads what the refused one came for.

namespace host {

class ReentryGuard {
public:
    explicit ReentryGuard(bool& inside) noexcept : inside_(inside), entered_(!inside) { inside_ = true; }
    ~ReentryGuard() {
        if (entered_) inside_ = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    // False for a nested call, which must return at once.
    bool entered() const noexcept { return entered_; }

private:
    bool& inside_;
    bool entered_;
};

}  // namespace host
