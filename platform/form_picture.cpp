#include "form.h"

#include "window_errors.h"

namespace platform {

KeptPicture& Form::picture() {
    if (!picture_) raiseNotLoaded();
    return picture_;
}

const KeptPicture& Form::picture() const {
    if (!picture_) raiseNotLoaded();
    return picture_;
}

void Form::line(int x1, int y1, int x2, int y2, COLORREF color) { picture().line(x1, y1, x2, y2, color, 1); }

void Form::line(int x1, int y1, int x2, int y2, COLORREF color, int width) {
    picture().line(x1, y1, x2, y2, color, width);
}

void Form::box(int x1, int y1, int x2, int y2, COLORREF color) { picture().box(x1, y1, x2, y2, color); }

void Form::filledBox(int x1, int y1, int x2, int y2, COLORREF color) { picture().filledBox(x1, y1, x2, y2, color); }

COLORREF Form::pixel(int x, int y) const { return picture().pixel(x, y); }

// Exposures are answered from the kept picture (what drawing changes
// reaches the screen as it is drawn: kept_picture.cpp).
void Form::paint() {
    PAINTSTRUCT paint{};
    const HDC screen = BeginPaint(window_, &paint);
    if (screen == nullptr) return;
    picture_.copyTo(screen, paint.rcPaint);
    drawCue(screen, paint.rcPaint);
    EndPaint(window_, &paint);
}

}  // namespace platform
