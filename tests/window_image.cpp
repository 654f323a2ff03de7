#include "window_image.h"

#include "gdi_owners.h"

namespace testing_support {

WindowImage::WindowImage(HWND window) : WindowImage(window, false) {}

WindowImage WindowImage::onScreen(HWND window) { return WindowImage(window, true); }

WindowImage::WindowImage(HWND window, bool fromScreen) {
    RECT client{};
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    platform::unique_hdc dc;
    platform::unique_hbitmap bitmap;
    {
        const platform::unique_window_dc screen(nullptr);
        dc.reset(CreateCompatibleDC(screen.get()));
        bitmap.reset(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    }
    const platform::selected_object selected(dc.get(), bitmap.get());
    if (fromScreen) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        const platform::unique_window_dc screen(nullptr);
        BitBlt(dc.get(), 0, 0, width_, height_, screen.get(), origin.x, origin.y, SRCCOPY);
    } else {
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    }
    GdiFlush();
    const auto* words = static_cast<const DWORD*>(bits);
    pixels_.assign(words, words + static_cast<size_t>(width_) * static_cast<size_t>(height_));
}

COLORREF WindowImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    const DWORD bgr = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
}

}  // namespace testing_support
