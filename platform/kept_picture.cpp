/*
 * Turns shapes given in twips into pixels of a bitmap in memory, then brings the changed rectangle
 * to the window. Each shape takes the same path: its corners become a pixel rectangle, its edges
 * are noted for mapping presses back to twips, the pixels are written, and drawn either copies the
 * rectangle to the screen or adds it to the area that the outermost Batch shows when it closes.
 * create has to come first: without pixels, fill does nothing, and without a window, drawn does
 * nothing.
 */
#include "kept_picture.h"

#include "pictures.h"
#include "twips.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

int columnOf(int twips) noexcept { return twipsToPixels(twips, displayDpi().x); }
int rowOf(int twips) noexcept { return twipsToPixels(twips, displayDpi().y); }

// A pixel spans several twips (15 at 96 dpi), so converting it back cannot recover the exact
// coordinate a shape was given. The edge noted for that pixel can; outside the picture, or where
// no edge was noted, the plain conversion answers.
float twipsAt(int pixel, const std::vector<int>& edges, int noEdge, int dpi) noexcept {
    if (pixel >= 0 && static_cast<size_t>(pixel) < edges.size() && edges[static_cast<size_t>(pixel)] != noEdge)
        return static_cast<float>(edges[static_cast<size_t>(pixel)]);
    return pixelsToTwips(pixel, dpi);
}

}  // namespace

// 32 bits a pixel whatever the display, so every colour reads back as drawn.
void KeptPicture::create(HWND window, int width, int height) {
    pixels_ = createKeptPicture(width, height, bitmap_, dc_);
    window_ = window;
    wide_ = width;
    high_ = height;
    columnEdges_.assign(static_cast<size_t>(width), noEdge);
    rowEdges_.assign(static_cast<size_t>(height), noEdge);
    // The stock DC pen stays selected, so line only has to change its colour and creates no pen of
    // its own.
    SelectObject(dc_.get(), GetStockObject(DC_PEN));
}

void KeptPicture::reset() noexcept {
    dc_.reset();
    bitmap_.reset();
    // It pointed into the bitmap just freed; null makes fill and pixel turn back at once.
    pixels_ = nullptr;
    window_ = nullptr;
    wide_ = high_ = 0;
    columnEdges_.clear();
    rowEdges_.clear();
    // What was waiting to be shown is dropped, but batches_ keeps its count, because the
    // destructor of an open Batch will still lower it.
    anyUnshown_ = false;
}

// A sloping line gets its width from parallel copies one pixel apart, set downwards when it runs
// more across than down, otherwise to the right. From pixel (0,0) to (10,4) with width 3, the
// copies start at y 0, 1 and 2, and touched grows from {0,0,11,5} to {0,0,11,7}.
void KeptPicture::line(int x1, int y1, int x2, int y2, COLORREF color, int width) {
    const POINT from{columnOf(x1), rowOf(y1)};
    const POINT to{columnOf(x2), rowOf(y2)};
    const bool across = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
    width = std::max(width, 1);
    RECT touched = pixelRect(x1, y1, x2, y2);
    (across ? touched.bottom : touched.right) += width - 1;
    noteEdges(x1, y1, x2, y2);
    if (from.x == to.x || from.y == to.y) {
        // Straight across or down: the rectangle it covers.
        fill(touched, color);
    } else {
        const HDC dc = dc_.get();
        SetDCPenColor(dc, color);
        for (int k = 0; k < width; ++k) {
            const int dx = across ? 0 : k, dy = across ? k : 0;
            MoveToEx(dc, from.x + dx, from.y + dy, nullptr);
            LineTo(dc, to.x + dx, to.y + dy);
            SetPixelV(dc, to.x + dx, to.y + dy, color);  // LineTo stops short of its end
        }
        // GDI may hold drawing calls back in a queue of the thread; without the flush, they could
        // land on top of pixels that fill writes later.
        GdiFlush();  // before the pixels are next written or read directly
    }
    drawn(touched);
}

// Four fills one pixel thick, all inside the rectangle, so the corners are written twice. With
// both points on the same pixel, the box is that one pixel.
void KeptPicture::box(int x1, int y1, int x2, int y2, COLORREF color) {
    const RECT area = pixelRect(x1, y1, x2, y2);
    noteEdges(x1, y1, x2, y2);
    fill({area.left, area.top, area.right, area.top + 1}, color);
    fill({area.left, area.bottom - 1, area.right, area.bottom}, color);
    fill({area.left, area.top, area.left + 1, area.bottom}, color);
    fill({area.right - 1, area.top, area.right, area.bottom}, color);
    drawn(area);
}

void KeptPicture::filledBox(int x1, int y1, int x2, int y2, COLORREF color) {
    const RECT area = pixelRect(x1, y1, x2, y2);
    noteEdges(x1, y1, x2, y2);
    fill(area, color);
    drawn(area);
}

COLORREF KeptPicture::pixel(int x, int y) const noexcept {
    if (pixels_ == nullptr || x < 0 || y < 0 || x >= wide_ || y >= high_) return CLR_INVALID;
    // The bitmap keeps red in the high byte and a COLORREF keeps it in the low one, so the
    // channels are swapped: 0x00FF8000 comes back as RGB(255, 128, 0).
    const DWORD value = pixels_[static_cast<size_t>(y) * static_cast<size_t>(wide_) + static_cast<size_t>(x)];
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

float KeptPicture::twipsAtColumn(int x) const noexcept { return twipsAt(x, columnEdges_, noEdge, displayDpi().x); }
float KeptPicture::twipsAtRow(int y) const noexcept { return twipsAt(y, rowEdges_, noEdge, displayDpi().y); }

void KeptPicture::copyTo(HDC target, const RECT& area) const noexcept {
    if (dc_)
        BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, dc_.get(), area.left,
               area.top, SRCCOPY);
}

// The points may come in either order, and the pixel of the far one is included: columns 10 and 4
// give left 4 and right 11.
RECT KeptPicture::pixelRect(int x1, int y1, int x2, int y2) const noexcept {
    const int left = columnOf(x1), right = columnOf(x2);
    const int top = rowOf(y1), bottom = rowOf(y2);
    return {std::min(left, right), std::min(top, bottom), std::max(left, right) + 1, std::max(top, bottom) + 1};
}

// Edges outside the picture are skipped, and a later shape replaces what an earlier one noted for
// the same column or row.
void KeptPicture::noteEdges(int x1, int y1, int x2, int y2) noexcept {
    const auto note = [](std::vector<int>& edges, int pixel, int twips) {
        if (pixel >= 0 && static_cast<size_t>(pixel) < edges.size()) edges[static_cast<size_t>(pixel)] = twips;
    };
    note(columnEdges_, columnOf(x1), x1);
    note(columnEdges_, columnOf(x2), x2);
    note(rowEdges_, rowOf(y1), y1);
    note(rowEdges_, rowOf(y2), y2);
}

// Writes straight to memory, so the area is clipped to the picture first; an overrun would hit the
// next row or leave the bitmap.
void KeptPicture::fill(RECT area, COLORREF color) noexcept {
    if (pixels_ == nullptr) return;
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, wide_);
    area.bottom = std::min<LONG>(area.bottom, high_);
    const DWORD value = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (LONG y = area.top; y < area.bottom; ++y) {
        DWORD* row = pixels_ + static_cast<size_t>(y) * static_cast<size_t>(wide_);
        // Clipping can leave right short of left: an area ending at column -5 gets left 0 and
        // right -5. The maximum makes that an empty range instead of a backward one.
        std::fill(row + area.left, row + std::max(area.left, area.right), value);
    }
}

// What the drawing changed goes to the window's DC at once (at the close
// of the outermost batch), copied from the picture: a repaint through
// InvalidateRect and WM_PAINT costs the host many times the copy. Whatever
// the system has marked invalid (an exposure) stays so, and WM_PAINT
// answers it from the same picture. A hidden window is repainted whole
// when it is shown, so only a visible one needs the copy.
void KeptPicture::drawn(const RECT& area) noexcept {
    if (window_ == nullptr) return;
    if (batches_ != 0) {
        if (anyUnshown_) {
            // One rectangle stands for everything waiting: {0,0,10,10} and {20,20,30,30} become
            // {0,0,30,30}. The pixels between are merely copied again unchanged.
            UnionRect(&unshown_, &unshown_, &area);
        } else {
            unshown_ = area;
            anyUnshown_ = true;
        }
        return;
    }
    if (IsWindowVisible(window_)) showOnScreen(area);
}

// Does not wait for an open batch and leaves its pending area as it is.
void KeptPicture::refresh(const RECT& area) noexcept {
    if (window_ != nullptr && !IsRectEmpty(&area) && IsWindowVisible(window_)) showOnScreen(area);
}

KeptPicture::Batch::Batch(KeptPicture& picture) noexcept : picture_(picture) { ++picture_.batches_; }

KeptPicture::Batch::~Batch() {
    // An inner batch only lowers the count; the area waits for the outermost one.
    if (--picture_.batches_ != 0 || !picture_.anyUnshown_) return;
    picture_.anyUnshown_ = false;
    if (picture_.window_ != nullptr && IsWindowVisible(picture_.window_)) picture_.showOnScreen(picture_.unshown_);
}

void KeptPicture::showOnScreen(const RECT& area) noexcept {
    bool copied = false;
    if (dc_) {
        const unique_window_dc screen(window_);
        copied = screen && BitBlt(screen.get(), area.left, area.top, area.right - area.left, area.bottom - area.top,
                                  dc_.get(), area.left, area.top, SRCCOPY);
        // The copy has just painted over the overlay in this area, so it is drawn again on top.
        if (copied && overlay_ != nullptr) overlay_->drawOver(screen.get(), area);
    }
    // Without a DC to copy into, the repaint takes the long way.
    if (!copied) InvalidateRect(window_, &area, FALSE);
}

}  // namespace platform
