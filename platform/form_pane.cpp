// The pane's focus, its keys and its cue on the screen.

#include "form.h"

#include "focus_cue.h"
#include "window_errors.h"

namespace platform {

bool Form::paneFocused() const noexcept { return paneHasFocus_; }

void Form::focusPane() {
    if (!loaded()) raiseNotLoaded();
    enterPane(nullptr);
}

void Form::enterPane(HWND control) noexcept {
    if (!hasPane_ || window_ == nullptr) return;
    paneReturn_ = control;
    inPane_ = true;
    // The form's WM_SETFOCUS keeps the focus in the pane.
    if (GetFocus() != window_) SetFocus(window_);
}

void Form::leavePane(int tab) noexcept {
    HWND back = paneReturn_;
    if (back == nullptr || !IsChild(window_, back) || !IsWindowVisible(back) || !IsWindowEnabled(back))
        back = GetNextDlgTabItem(window_, nullptr, FALSE);
    if (back != nullptr && tab != 0) back = GetNextDlgTabItem(window_, back, tab < 0);
    // Its WM_KILLFOCUS takes the form out of the pane.
    if (back != nullptr) SetFocus(back);
}

bool Form::paneKey(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (key) {
    case VK_F6:
        showFocusCues();
        leavePane();
        return true;
    case VK_ESCAPE:
        leavePane();
        return true;
    case VK_TAB:
        leavePane(shift ? -1 : 1);
        return true;
    case VK_RETURN:
        return false;  // the default button's, as anywhere on the form
    }
    int keys = shift ? shiftKey : 0;
    if (GetKeyState(VK_CONTROL) < 0) keys |= controlKey;
    if (GetKeyState(VK_MENU) < 0) keys |= altKey;
    runHandler([key, keys](Form& form) { form.onPaneKey(key, keys); }, true);
    return true;
}

// A loop that runs IsDialogMessage hands us the pane's arrows and
// characters, and the keys that leave it, instead of moving the focus
// itself; asked only while the pane has the focus.
LRESULT Form::paneDialogCode(const MSG* queued) const noexcept {
    LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (queued != nullptr && queued->message == WM_KEYDOWN &&
        (queued->wParam == VK_TAB || queued->wParam == VK_ESCAPE || queued->wParam == VK_RETURN))
        code |= DLGC_WANTMESSAGE;
    return code;
}

void Form::focusChanged(bool gained, HWND other) noexcept {
    if (gained == paneHasFocus_) return;
    paneHasFocus_ = gained;
    // To one of our controls the focus leaves the pane for good; to another
    // window it comes back with the form's activation.
    if (!gained && other != nullptr && IsChild(window_, other)) inPane_ = false;
    repaintCue(cue_);
    try {
        onPaneFocus(gained);
    } catch (...) {
        reportError();
    }
}

void Form::paneCue(const RECT& pixels) noexcept {
    if (EqualRect(&pixels, &cue_)) return;
    const RECT old = cue_;
    cue_ = pixels;
    repaintCue(old);
    repaintCue(cue_);
}

void Form::showFocusCues() noexcept {
    if (window_ == nullptr) return;
    // The system's own record, for the controls (where it keeps one).
    SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    if (!hideFocusCues_) return;
    hideFocusCues_ = false;
    repaintCue(cue_);
}

// Kept here as well, since not every system keeps the state it sends.
void Form::updateUiState(WPARAM change) noexcept {
    if (!(HIWORD(change) & UISF_HIDEFOCUS)) return;
    bool hide = hideFocusCues_;
    switch (LOWORD(change)) {
    case UIS_SET:
        hide = true;
        break;
    case UIS_CLEAR:
        hide = false;
        break;
    case UIS_INITIALIZE:
        hide = (SendMessageW(window_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
        break;
    }
    if (hide == hideFocusCues_) return;
    hideFocusCues_ = hide;
    repaintCue(cue_);
}

void Form::repaintCue(const RECT& area) noexcept { picture_.refresh(area); }

void Form::settingChanged(WPARAM setting) noexcept {
    if (setting == SPI_SETFOCUSBORDERWIDTH || setting == SPI_SETFOCUSBORDERHEIGHT) repaintCue(cue_);
}

bool Form::cueShown() const noexcept { return paneHasFocus_ && !hideFocusCues_ && !IsRectEmpty(&cue_); }

// Only over the pixels just copied from the picture: elsewhere the
// screen shows the cue already.
void Form::drawCue(HDC screen, const RECT& copied) const noexcept {
    RECT overlap{};
    if (!cueShown() || !IntersectRect(&overlap, &copied, &cue_)) return;
    const int saved = SaveDC(screen);
    IntersectClipRect(screen, copied.left, copied.top, copied.right, copied.bottom);
    drawFocusCue(screen, cue_, picture_);
    RestoreDC(screen, saved);
}

}  // namespace platform
