#include "window_image.h"

#include "gdi_owners.h"
#include "pictures.h"

namespace testing_support {

WindowImage::WindowImage(HWND window) : WindowImage(window, false) {}

WindowImage WindowImage::onScreen(HWND window) { return WindowImage(window, true); }

WindowImage::WindowImage(HWND window, bool fromScreen) {
    RECT client{};
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    // The bitmap outlives the DC that holds it (declared first).
    platform::unique_hbitmap bitmap;
    platform::unique_hdc dc;
    const DWORD* const words = platform::createKeptPicture(width_, height_, bitmap, dc);
    if (fromScreen) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        const platform::unique_window_dc screen(nullptr);
        BitBlt(dc.get(), 0, 0, width_, height_, screen.get(), origin.x, origin.y, SRCCOPY);
    } else {
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    }
    GdiFlush();
    pixels_.assign(words, words + static_cast<size_t>(width_) * static_cast<size_t>(height_));
}

COLORREF WindowImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    const DWORD bgr = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
}

}  // namespace testing_support
