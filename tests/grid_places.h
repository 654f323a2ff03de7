#pragma once
// Twips on the display and places on the running light's grid, as the
// tests (and the grid probe) find them: from the layout's own numbers and
// the formula, not from the window's code.

#include <windows.h>

namespace testing_support {

// The display's pixels per inch, as the system reports them.
inline int displayDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Twips on the display, by the formula: twips x dpi / 1440, to the nearest.
inline int pixels(int twips) { return MulDiv(twips, displayDpi(), 1440); }

// The left edge of step `step`'s column and the top of channel row `row`,
// each on its outline; the middle of the column, and `dy` below the top of
// the row (100 its middle, 40 in its upper half, 160 in its lower), in
// twips; and the middle of the step markers above the grid.
inline int columnLeft(int step) { return 200 + (step - 1) * 125; }
inline int rowTop(int row) { return 240 + (row - 1) * 200; }
inline int columnMiddle(int step) { return columnLeft(step) + 62; }
inline int rowAt(int row, int dy = 100) { return rowTop(row) + dy; }
inline constexpr int markerMiddle = 140;

// A mouse message's position, in pixels, of a place given in twips.
inline LPARAM pressAt(int x, int y) { return MAKELPARAM(pixels(x), pixels(y)); }
// The middle of cell (step, row).
inline LPARAM cellCentre(int step, int row) { return pressAt(columnMiddle(step), rowAt(row)); }

}  // namespace testing_support
