#pragma once
// A timer of a form that fires once, when it was set to, as an event of
// the form that waits its turn (as a click does) rather than being dropped
// (as a Timer's tick is): what falls due is done late at worst, never
// lost. For work that is put off until a moment, not done on a beat. Not
// set at each load; gone with the window.

#include "form.h"

#include <chrono>
#include <functional>

namespace platform {

class OneShotTimer : public FormPart {
public:
    OneShotTimer(Form& form, std::function<void()> onTime);
    ~OneShotTimer() override;

    // To fire `delay` from now, whether it was set or not (a negative delay
    // is no delay); needs the form loaded.
    void set(std::chrono::milliseconds delay);
    void stop() noexcept;
    bool set() const noexcept { return set_; }
    // When it fires; meaningful while set.
    std::chrono::steady_clock::time_point due() const noexcept { return due_; }

private:
    void create(UINT id) override;
    void forget() noexcept override;
    bool receive(UINT message, WPARAM wParam, LPARAM lParam) override;

    const std::function<void()> onTime_;
    UINT_PTR id_ = 0;
    bool set_ = false;
    std::chrono::steady_clock::time_point due_;
};

}  // namespace platform
