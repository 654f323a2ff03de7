#include "focus_cue.h"

#include "twips.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform {

namespace {

// As a 32-bit DIB holds them: 0x00RRGGBB.
constexpr DWORD grey = 0x757575;  // 117, 117, 117: 4.6:1 from white, 4.6:1 from black
constexpr DWORD black = 0x000000;
constexpr DWORD white = 0xFFFFFF;

DWORD dibPixel(COLORREF color) noexcept {
    return (static_cast<DWORD>(GetRValue(color)) << 16) | (static_cast<DWORD>(GetGValue(color)) << 8) | GetBValue(color);
}

// The relative luminance of a colour, from its sRGB channels made linear.
float luminance(COLORREF color) noexcept {
    static const std::array<float, 256> linear = [] {
        std::array<float, 256> table{};
        for (size_t v = 0; v < table.size(); ++v) {
            const double c = static_cast<double>(v) / 255.0;
            table[v] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return table;
    }();
    return 0.2126f * linear[GetRValue(color)] + 0.7152f * linear[GetGValue(color)] + 0.0722f * linear[GetBValue(color)];
}

// Black or white, whichever stands further from the colour: they stand
// equally far, (1 + 0.05) / (L + 0.05) = (L + 0.05) / 0.05, at L 0.179.
DWORD standingOut(COLORREF color) noexcept { return luminance(color) > 0.17913f ? black : white; }

}  // namespace

SIZE focusCueBorder() noexcept {
    UINT wide = 0, high = 0;
    if (!SystemParametersInfoW(SPI_GETFOCUSBORDERWIDTH, 0, &wide, 0)) wide = 0;
    if (!SystemParametersInfoW(SPI_GETFOCUSBORDERHEIGHT, 0, &high, 0)) high = 0;
    const Dpi dpi = displayDpi();
    const auto atLeast = [](int least, UINT system) { return static_cast<LONG>(std::max<UINT>(least, std::min<UINT>(system, 1000))); };
    return {atLeast(MulDiv(2, dpi.x, 96), wide), atLeast(MulDiv(2, dpi.y, 96), high)};
}

// Composed in small tiles on the stack and copied in one call each: the
// cue is redrawn with every copy of the picture it overlaps (a tick on
// its column, a row received), so it costs a call or two, not one a run.
// Inside the ring the tile carries the picture, which is what the screen
// shows there.
void drawFocusCue(HDC screen, const RECT& cue, const KeptPicture& picture) noexcept {
    const SIZE border = focusCueBorder();
    const LONG outerX = border.cx - border.cx / 2, outerY = border.cy - border.cy / 2;
    const RECT inside{cue.left + border.cx, cue.top + border.cy, cue.right - border.cx, cue.bottom - border.cy};
    constexpr LONG tile = 32;
    std::array<DWORD, tile * tile> pixels;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    for (LONG top = cue.top; top < cue.bottom; top += tile) {
        for (LONG left = cue.left; left < cue.right; left += tile) {
            const LONG wide = std::min(tile, cue.right - left), high = std::min(tile, cue.bottom - top);
            if (left >= inside.left && top >= inside.top && left + wide <= inside.right && top + high <= inside.bottom)
                continue;  // no part of the ring
            for (LONG y = top; y < top + high; ++y) {
                const LONG dy = std::min(y - cue.top, cue.bottom - 1 - y);
                for (LONG x = left; x < left + wide; ++x) {
                    const LONG dx = std::min(x - cue.left, cue.right - 1 - x);
                    const COLORREF under = picture.pixel(x, y);
                    DWORD pixel = dibPixel(under);
                    if (dx < outerX || dy < outerY)
                        pixel = grey;
                    else if (dx < border.cx || dy < border.cy)
                        pixel = standingOut(under);
                    pixels[static_cast<size_t>((y - top) * wide + (x - left))] = pixel;
                }
            }
            info.bmiHeader.biWidth = wide;
            info.bmiHeader.biHeight = -high;  // top row first
            StretchDIBits(screen, left, top, wide, high, 0, 0, wide, high, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
        }
    }
}

}  // namespace platform
