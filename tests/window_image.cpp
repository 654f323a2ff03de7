#include "window_image.h"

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
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    if (fromScreen) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        screen = GetDC(nullptr);
        BitBlt(dc, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
        ReleaseDC(nullptr, screen);
    } else {
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    }
    GdiFlush();
    const auto* words = static_cast<const DWORD*>(bits);
    pixels_.assign(words, words + static_cast<size_t>(width_) * static_cast<size_t>(height_));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

COLORREF WindowImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    const DWORD bgr = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
}

}  // namespace testing_support
