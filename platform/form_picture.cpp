#include "form.h"

#include "pictures.h"
#include "window_errors.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

void Form::line(int x1, int y1, int x2, int y2, COLORREF color) { line(x1, y1, x2, y2, color, 1); }

void Form::line(int x1, int y1, int x2, int y2, COLORREF color, int width) {
    const HDC dc = picture();
    const POINT from{toPixelsX(x1), toPixelsY(y1)};
    const POINT to{toPixelsX(x2), toPixelsY(y2)};
    const bool across = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
    width = std::max(width, 1);
    RECT touched = pixelRect(x1, y1, x2, y2);
    (across ? touched.bottom : touched.right) += width - 1;
    noteEdges(x1, y1, x2, y2);
    if (from.x == to.x || from.y == to.y) {
        // Straight across or down: the rectangle it covers.
        fill(touched, color);
    } else {
        SetDCPenColor(dc, color);
        for (int k = 0; k < width; ++k) {
            const int dx = across ? 0 : k, dy = across ? k : 0;
            MoveToEx(dc, from.x + dx, from.y + dy, nullptr);
            LineTo(dc, to.x + dx, to.y + dy);
            SetPixelV(dc, to.x + dx, to.y + dy, color);  // LineTo stops short of its end
        }
        GdiFlush();  // before the pixels are next written or read directly
    }
    invalidate(touched);
}

void Form::box(int x1, int y1, int x2, int y2, COLORREF color) {
    picture();
    const RECT area = pixelRect(x1, y1, x2, y2);
    noteEdges(x1, y1, x2, y2);
    fill({area.left, area.top, area.right, area.top + 1}, color);
    fill({area.left, area.bottom - 1, area.right, area.bottom}, color);
    fill({area.left, area.top, area.left + 1, area.bottom}, color);
    fill({area.right - 1, area.top, area.right, area.bottom}, color);
    invalidate(area);
}

void Form::filledBox(int x1, int y1, int x2, int y2, COLORREF color) {
    picture();
    const RECT area = pixelRect(x1, y1, x2, y2);
    noteEdges(x1, y1, x2, y2);
    fill(area, color);
    invalidate(area);
}

void Form::noteEdges(int x1, int y1, int x2, int y2) noexcept {
    const auto note = [](std::vector<int>& edges, int pixel, int twips) {
        if (pixel >= 0 && static_cast<size_t>(pixel) < edges.size()) edges[static_cast<size_t>(pixel)] = twips;
    };
    note(columnEdges_, toPixelsX(x1), x1);
    note(columnEdges_, toPixelsX(x2), x2);
    note(rowEdges_, toPixelsY(y1), y1);
    note(rowEdges_, toPixelsY(y2), y2);
}

float Form::twipsAt(int pixel, const std::vector<int>& edges, int dpi) noexcept {
    if (pixel >= 0 && static_cast<size_t>(pixel) < edges.size() && edges[static_cast<size_t>(pixel)] != noEdge)
        return static_cast<float>(edges[static_cast<size_t>(pixel)]);
    return pixelsToTwips(pixel, dpi);
}

void Form::fill(RECT area, COLORREF color) noexcept {
    if (pixels_ == nullptr) return;
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, pixelsWide_);
    area.bottom = std::min<LONG>(area.bottom, pixelsHigh_);
    const DWORD value = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (LONG y = area.top; y < area.bottom; ++y) {
        DWORD* row = pixels_ + static_cast<size_t>(y) * static_cast<size_t>(pixelsWide_);
        std::fill(row + area.left, row + std::max(area.left, area.right), value);
    }
}

COLORREF Form::pixel(int x, int y) const {
    picture();
    if (pixels_ == nullptr || x < 0 || y < 0 || x >= pixelsWide_ || y >= pixelsHigh_) return CLR_INVALID;
    const DWORD value = pixels_[static_cast<size_t>(y) * static_cast<size_t>(pixelsWide_) + static_cast<size_t>(x)];
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

HDC Form::picture() const {
    if (!pictureDc_) raiseNotLoaded();
    return pictureDc_.get();
}

// As a RECT, whose right and bottom edges are outside it.
RECT Form::pixelRect(int x1, int y1, int x2, int y2) const noexcept {
    const int left = toPixelsX(x1), right = toPixelsX(x2);
    const int top = toPixelsY(y1), bottom = toPixelsY(y2);
    return {std::min(left, right), std::min(top, bottom), std::max(left, right) + 1, std::max(top, bottom) + 1};
}

// 32 bits a pixel whatever the display, so every colour reads back as drawn.
void Form::createPicture(int width, int height) {
    pixels_ = createKeptPicture(width, height, bitmap_, pictureDc_);
    pixelsWide_ = width;
    pixelsHigh_ = height;
    columnEdges_.assign(static_cast<size_t>(width), noEdge);
    rowEdges_.assign(static_cast<size_t>(height), noEdge);
    SelectObject(pictureDc_.get(), GetStockObject(DC_PEN));
}

}  // namespace platform
