#include "form.h"

#include "window_errors.h"

namespace platform {

void Form::focus() {
    if (!loaded()) raiseNotLoaded();
    SetForegroundWindow(window_);
    // The form's WM_SETFOCUS passes the focus on to its control.
    if (!IsChild(window_, GetFocus())) SetFocus(window_);
}

bool Form::focusControl() noexcept {
    HWND target = nullptr;
    if (focused_ != nullptr && IsChild(window_, focused_) && IsWindowVisible(focused_) && IsWindowEnabled(focused_))
        target = focused_;
    for (HWND control = GetWindow(window_, GW_CHILD); target == nullptr && control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        if ((style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE)) target = control;
    }
    if (target != nullptr) SetFocus(target);
    return target != nullptr;
}

// As a dialog moves it: only to controls that are visible and enabled.
void Form::tabFrom(HWND control, bool backwards) noexcept {
    if (const HWND next = GetNextDlgTabItem(window_, control, backwards)) SetFocus(next);
}

}  // namespace platform
