#include "form.h"

#include "controls.h"
#include "window_subclass.h"

namespace platform {

namespace {

// Ours among any other subclasses a control may have.
constexpr UINT_PTR formKeysSubclass = 1;

bool isFormKey(WPARAM key) noexcept { return key == VK_RETURN || key == VK_ESCAPE; }

// The keys whose meaning is the form's, not the host's loop's: Enter and
// Esc also where the form has no button for them, which a dialog's loop
// would take as presses of the controls that happen to have the ids of OK
// and Cancel.
bool isNavigationKey(WPARAM key) noexcept { return key == VK_TAB || isFormKey(key); }

// A control that takes the key itself (a multi-line text box takes Enter,
// one that wants Tab takes Tab) keeps it: asked of what stands behind our
// subclass.
bool controlWantsKey(HWND control, WPARAM key, LPARAM data) noexcept {
    MSG message{control, WM_KEYDOWN, key, data, 0, {}};
    const LRESULT code = nextSubclass(control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&message));
    return code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | (key == VK_TAB ? DLGC_WANTTAB : 0));
}

}  // namespace

// Every control, whatever its kind, gets the form's keys first. Found
// among the parts, which know their windows: walking the window's
// children asks the window system for each.
void Form::subclassControls() {
    for (FormPart* part : parts_)
        if (auto* control = dynamic_cast<ControlPart*>(part); control != nullptr && control->hwnd() != nullptr)
            subclassWindow(control->hwnd(), &Form::controlProcedure, formKeysSubclass);
}

LRESULT CALLBACK Form::controlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR) noexcept {
    const ModuleReference running;
    if (message == WM_NCDESTROY) {
        removeSubclass(control, &Form::controlProcedure, formKeysSubclass);
        return nextSubclass(control, message, wParam, lParam);
    }
    // Null once the form is letting go of its window.
    Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(GetParent(control), GWLP_USERDATA));
    if (form != nullptr && message == WM_KEYDOWN && wParam == VK_F6 && form->hasPane_) {
        form->showFocusCues();
        form->enterPane(control);
        return 0;
    }
    if (form != nullptr && message == WM_KEYDOWN && wParam == VK_TAB && !controlWantsKey(control, wParam, lParam)) {
        form->tabFrom(control, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    if (form != nullptr && message == WM_KEYDOWN && isFormKey(wParam) && form->buttonForKey(wParam) != nullptr &&
        !controlWantsKey(control, wParam, lParam)) {
        // The press may unload the form, and this control with it.
        const Entry entry(*form);
        try {
            form->pressKey(wParam);
        } catch (...) {
            form->reportError();
        }
        return 0;
    }
    if (form != nullptr && message == WM_GETDLGCODE) {
        // A loop that runs IsDialogMessage over our window hands these
        // keys to the control, and so to the form, instead of acting on
        // them itself: each key has one meaning, whatever the loop.
        LRESULT code = nextSubclass(control, message, wParam, lParam);
        const auto* queued = reinterpret_cast<const MSG*>(lParam);
        if (queued != nullptr && queued->message == WM_KEYDOWN && isNavigationKey(queued->wParam))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    return nextSubclass(control, message, wParam, lParam);
}

CommandButton* Form::buttonForKey(WPARAM key) const noexcept {
    if (key == VK_ESCAPE) return cancelButton_;
    if (key != VK_RETURN || defaultButton_ == nullptr) return nullptr;
    // As in a dialog, Enter presses the push button that has the focus.
    const HWND focus = GetFocus();
    for (FormPart* part : parts_)
        if (auto* button = dynamic_cast<CommandButton*>(part); button != nullptr && focus != nullptr && button->hwnd() == focus)
            return button;
    return defaultButton_;
}

// Through WM_COMMAND, as a click of the button goes.
bool Form::pressKey(WPARAM key) {
    CommandButton* button = buttonForKey(key);
    if (button == nullptr || button->hwnd() == nullptr || !IsWindowEnabled(button->hwnd())) return false;
    const HWND control = button->hwnd();
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return true;
}

}  // namespace platform
