#include "form.h"

#include "controls.h"

namespace platform {

namespace {

bool isFormKey(WPARAM key) noexcept { return key == VK_RETURN || key == VK_ESCAPE; }

// The keys whose meaning is the form's, not the host's loop's: Enter and
// Esc also where the form has no button for them, which a dialog's loop
// would take as presses of the controls that happen to have the ids of OK
// and Cancel.
bool isNavigationKey(WPARAM key) noexcept { return key == VK_TAB || isFormKey(key); }

// WM_KEYDOWN's previous-state bit: the keyboard repeats a key held down.
bool repeated(LPARAM data) noexcept { return (data & (LPARAM{1} << 30)) != 0; }

// A control that takes the key itself (a multi-line text box takes Enter,
// one that wants Tab takes Tab) keeps it: asked of the system's procedure.
bool controlWantsKey(ControlKind kind, HWND control, WPARAM key, LPARAM data) noexcept {
    MSG message{control, WM_KEYDOWN, key, data, 0, {}};
    const LRESULT code = systemProcedure(kind, control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&message));
    return code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | (key == VK_TAB ? DLGC_WANTTAB : 0));
}

}  // namespace

// Every control, whatever its kind, gets the form's keys first: this is
// its class's procedure. Only the keys are looked at; every message goes
// on to the system's procedure.
LRESULT Form::controlMessage(ControlKind kind, HWND control, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    const ModuleReference running;
    if (message != WM_KEYDOWN && message != WM_GETDLGCODE) return systemProcedure(kind, control, message, wParam, lParam);
    // Null once the form is letting go of its window.
    Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(GetParent(control), GWLP_USERDATA));
    if (form == nullptr) return systemProcedure(kind, control, message, wParam, lParam);
    if (message == WM_GETDLGCODE) {
        // A loop that runs IsDialogMessage over our window hands these
        // keys to the control, and so to the form, instead of acting on
        // them itself: each key has one meaning, whatever the loop.
        LRESULT code = systemProcedure(kind, control, message, wParam, lParam);
        const auto* queued = reinterpret_cast<const MSG*>(lParam);
        if (queued != nullptr && queued->message == WM_KEYDOWN && isNavigationKey(queued->wParam))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    if (wParam == VK_F6 && form->hasPane_) {
        form->showFocusCues();
        form->enterPane(control);
        return 0;
    }
    if (wParam == VK_TAB && !controlWantsKey(kind, control, wParam, lParam)) {
        form->tabFrom(control, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    if (isFormKey(wParam) && form->buttonForKey(wParam) != nullptr && !controlWantsKey(kind, control, wParam, lParam)) {
        // The press may unload the form, and this control with it.
        const Entry entry(*form);
        try {
            form->pressKey(wParam, lParam);
        } catch (...) {
            form->reportError();
        }
        return 0;
    }
    return systemProcedure(kind, control, message, wParam, lParam);
}

CommandButton* Form::buttonForKey(WPARAM key) const noexcept {
    if (key == VK_ESCAPE) return cancelButton_;
    if (key != VK_RETURN) return nullptr;
    // As in a dialog, Enter presses the push button that has the focus.
    if (const HWND focus = GetFocus(); focus != nullptr)
        for (FormPart* part : parts_)
            if (auto* button = dynamic_cast<CommandButton*>(part); button != nullptr && button->hwnd() == focus)
                return button;
    return defaultButton_;
}

// Through WM_COMMAND, as a click of the button goes: the same handler, the
// same turn among events. The keyboard's repeats of a key held down press
// nothing more, as Space's press nothing more.
bool Form::pressKey(WPARAM key, LPARAM data) {
    CommandButton* button = buttonForKey(key);
    if (button == nullptr || button->hwnd() == nullptr || !IsWindowEnabled(button->hwnd())) return false;
    if (repeated(data)) return true;
    const HWND control = button->hwnd();
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return true;
}

}  // namespace platform
