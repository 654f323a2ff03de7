#include "form.h"

namespace platform {

// A hidden window is repainted whole when it is shown, so only a visible
// one needs telling what changed.
void Form::invalidate(const RECT& area) noexcept {
    if (window_ == nullptr || !IsWindowVisible(window_)) return;
    if (batches_ == 0) {
        InvalidateRect(window_, &area, FALSE);
        return;
    }
    if (anyUnshown_) {
        UnionRect(&unshown_, &unshown_, &area);
    } else {
        unshown_ = area;
        anyUnshown_ = true;
    }
}

Form::DrawingBatch::DrawingBatch(Form& form) noexcept : form_(form) { ++form_.batches_; }

Form::DrawingBatch::~DrawingBatch() {
    if (--form_.batches_ != 0 || !form_.anyUnshown_) return;
    form_.anyUnshown_ = false;
    if (form_.window_ != nullptr) InvalidateRect(form_.window_, &form_.unshown_, FALSE);
}

void Form::paint() {
    PAINTSTRUCT paint{};
    const HDC screen = BeginPaint(window_, &paint);
    if (screen == nullptr) return;
    const RECT& area = paint.rcPaint;
    if (pictureDc_)
        BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, pictureDc_.get(),
               area.left, area.top, SRCCOPY);
    EndPaint(window_, &paint);
}

}  // namespace platform
