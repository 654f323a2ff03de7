#include "form.h"

namespace platform {

// What the drawing changed goes to the window's DC at once (at the close
// of the outermost batch), copied from the kept picture: a repaint through
// InvalidateRect and WM_PAINT costs the host many times the copy. Whatever
// the system has marked invalid (an exposure) stays so, and WM_PAINT
// answers it from the same picture. A hidden window is repainted whole
// when it is shown, so only a visible one needs the copy.
void Form::invalidate(const RECT& area) noexcept {
    if (window_ == nullptr) return;
    if (batches_ != 0) {
        if (anyUnshown_) {
            UnionRect(&unshown_, &unshown_, &area);
        } else {
            unshown_ = area;
            anyUnshown_ = true;
        }
        return;
    }
    if (IsWindowVisible(window_)) showOnScreen(area);
}

Form::DrawingBatch::DrawingBatch(Form& form) noexcept : form_(form) { ++form_.batches_; }

Form::DrawingBatch::~DrawingBatch() {
    if (--form_.batches_ != 0 || !form_.anyUnshown_) return;
    form_.anyUnshown_ = false;
    if (form_.window_ != nullptr && IsWindowVisible(form_.window_)) form_.showOnScreen(form_.unshown_);
}

void Form::showOnScreen(const RECT& area) noexcept {
    bool copied = false;
    if (pictureDc_) {
        const unique_window_dc screen(window_);
        copied = screen && BitBlt(screen.get(), area.left, area.top, area.right - area.left, area.bottom - area.top,
                                  pictureDc_.get(), area.left, area.top, SRCCOPY);
        if (copied) drawCue(screen.get(), area);
    }
    // Without a DC to copy into, the repaint takes the long way.
    if (!copied) InvalidateRect(window_, &area, FALSE);
}

void Form::paint() {
    PAINTSTRUCT paint{};
    const HDC screen = BeginPaint(window_, &paint);
    if (screen == nullptr) return;
    const RECT& area = paint.rcPaint;
    if (pictureDc_)
        BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, pictureDc_.get(),
               area.left, area.top, SRCCOPY);
    drawCue(screen, area);
    EndPaint(window_, &paint);
}

}  // namespace platform
