#pragma once
// Twips, 1/1440 inch: the unit of every position and size on a form,
// counted from the top-left corner of its client area, x to the right and
// y downwards. Twips become display pixels here and nowhere else, so two
// shapes that share a coordinate also share the pixel it lands on.

#include "gdi_owners.h"

#include <windows.h>

namespace platform {

inline constexpr int twipsPerInch = 1440;

struct Dpi {
    int x;
    int y;
};

// The display's pixels per inch. Read once: a process that is not aware
// of per-monitor DPI keeps the system's value for its whole life.
inline Dpi displayDpi() noexcept {
    static const Dpi dpi = [] {
        Dpi read{96, 96};
        if (const unique_window_dc screen(nullptr); screen)
            read = {GetDeviceCaps(screen.get(), LOGPIXELSX), GetDeviceCaps(screen.get(), LOGPIXELSY)};
        return read;
    }();
    return dpi;
}

// The nearest pixel edge (15 twips a pixel at 96 dpi), rounded as MulDiv
// rounds (halves away from zero, -1 when out of range), without its call:
// every shape drawn maps four coordinates.
inline int twipsToPixels(int twips, int dpi) noexcept {
    const long long product = static_cast<long long>(twips) * dpi;
    const long long half = twipsPerInch / 2;
    const long long pixels = (product >= 0 ? product + half : product - half) / twipsPerInch;
    return pixels > 2147483647LL || pixels < -2147483647LL ? -1 : static_cast<int>(pixels);
}

// The twips at a pixel's centre as twipsToPixels rounds: every twips
// position within half a pixel of it lands on that pixel.
inline float pixelsToTwips(int pixels, int dpi) noexcept {
    return static_cast<float>(pixels) * twipsPerInch / static_cast<float>(dpi);
}

// Where a control sits on its form.
struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

}  // namespace platform
