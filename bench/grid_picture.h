#pragma once
// The running light's window drawn the cheapest correct way, for the
// floors: its layout in twips turned into pixel rectangles once, and every
// shape written straight into the pixels of a 32-bit top-down DIB. The
// same shapes, in the same order and colours, as the plug-in paints.

#include <windows.h>

#include <algorithm>

namespace bench {

// Client area, grid and buttons, in twips.
inline constexpr int clientWidthTwips = 7908, clientHeightTwips = 1668;
inline constexpr int gridLeft = 200, gridTop = 240, gridWidth = 7500, gridHeight = 800;
inline constexpr int cellWidth = 125, cellHeight = 200;
struct ButtonPlace {
    const wchar_t* caption;
    int left, top, width, height;
};
inline constexpr ButtonPlace buttonPlaces[4] = {
    {L"Start", 4680, 1200, 855, 375},
    {L"Help", 6840, 1200, 855, 375},
    {L"Receive", 5760, 1200, 855, 375},
    {L"Dim", 240, 1200, 855, 375},
};
// Fixed single border with a caption and a close box.
inline constexpr DWORD formStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_CLIPCHILDREN;

inline constexpr DWORD black = 0x000000, white = 0xFFFFFF, brightRed = 0xFF0000;
// Channel rows 1..4 plain (dark blue, olive, maroon, green) and highlighted.
inline constexpr DWORD rowColour[4] = {0x000080, 0x808000, 0x800000, 0x008000};
inline constexpr DWORD rowHighlight[4] = {0x0000FF, 0xFFFF00, 0xFF0000, 0x00FF00};

class GridPicture {
public:
    // Pixels 0x00RRGGBB, top row first, `width` a row.
    GridPicture(DWORD* pixels, int width, int height, int dpiX, int dpiY) noexcept
        : pixels_(pixels), width_(width), height_(height), dpiX_(dpiX), dpiY_(dpiY) {
        for (int step = 1; step <= 60; ++step) {
            const int x = gridLeft + (step - 1) * cellWidth;
            for (int row = 1; row <= 4; ++row) {
                const int y = gridTop + (row - 1) * cellHeight;
                cells_[step - 1][row - 1] = rect(x, y, x + cellWidth, y + cellHeight);
                halves_[step - 1][row - 1] = rect(x, y + cellHeight / 2, x + cellWidth, y + cellHeight);
            }
            markers_[step - 1] = rect(x + 40, 120, x + 85, 160);
        }
    }

    // A shape from (x1, y1) to (x2, y2) covers both end pixels.
    RECT rect(int x1, int y1, int x2, int y2) const noexcept {
        const int l = MulDiv(x1, dpiX_, 1440), r = MulDiv(x2, dpiX_, 1440);
        const int t = MulDiv(y1, dpiY_, 1440), b = MulDiv(y2, dpiY_, 1440);
        return {std::min(l, r), std::min(t, b), std::max(l, r) + 1, std::max(t, b) + 1};
    }

    void fill(const RECT& area, DWORD colour) noexcept {
        const LONG right = std::min<LONG>(area.right, width_), bottom = std::min<LONG>(area.bottom, height_);
        for (LONG y = std::max<LONG>(area.top, 0); y < bottom; ++y) {
            DWORD* row = pixels_ + static_cast<size_t>(y) * static_cast<size_t>(width_);
            std::fill(row + std::max<LONG>(area.left, 0), row + right, colour);
        }
    }
    void outline(const RECT& a, DWORD colour) noexcept {
        fill({a.left, a.top, a.right, a.top + 1}, colour);
        fill({a.left, a.bottom - 1, a.right, a.bottom}, colour);
        fill({a.left, a.top, a.left + 1, a.bottom}, colour);
        fill({a.right - 1, a.top, a.right, a.bottom}, colour);
    }

    // What the window's load paints: the black field and the white lines.
    void emptyGrid() noexcept {
        fill(rect(gridLeft - 30, gridTop - 30, gridLeft + gridWidth + 30, gridTop + gridHeight + 30), black);
        for (int j = 0; j <= 4; ++j)
            fill(rect(gridLeft, gridTop + 200 * j, gridLeft + gridWidth, gridTop + 200 * j), white);
        for (int i = 0; i <= 60; ++i)
            fill(rect(gridLeft + 125 * i, gridTop, gridLeft + 125 * i, gridTop + gridHeight), white);
    }

    // Cell state 0 off, 1 half, 2 full; returns what it touched.
    const RECT& cell(int step, int row, int state, bool highlight) noexcept {
        const RECT& whole = cells_[step - 1][row - 1];
        const DWORD colour = state == 0 ? black : highlight ? rowHighlight[row - 1] : rowColour[row - 1];
        fill(state == 1 ? halves_[step - 1][row - 1] : whole, colour);
        outline(whole, white);
        return whole;
    }
    const RECT& marker(int step, bool on) noexcept {
        fill(markers_[step - 1], on ? brightRed : black);
        return markers_[step - 1];
    }
    // The picture's rectangle of one grid row.
    RECT row(int row) const noexcept {
        const RECT& first = cells_[0][row - 1];
        return {first.left, first.top, cells_[59][row - 1].right, first.bottom};
    }

private:
    DWORD* pixels_;
    int width_, height_, dpiX_, dpiY_;
    RECT cells_[60][4];
    RECT halves_[60][4];
    RECT markers_[60];
};

// The union of two rectangles, an empty one being none.
inline void grow(RECT& area, const RECT& more) noexcept {
    if (area.right <= area.left || area.bottom <= area.top) {
        area = more;
        return;
    }
    area = {std::min(area.left, more.left), std::min(area.top, more.top), std::max(area.right, more.right),
            std::max(area.bottom, more.bottom)};
}

}  // namespace bench
