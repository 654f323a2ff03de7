#include "WindowCapture.h"

#include "error.h"
#include "gdi_owners.h"
#include "pictures.h"

namespace host {

namespace {

struct Target {
    HWND parent;
    HDC dc;
};

BOOL CALLBACK printChild(HWND child, LPARAM parameter) {
    const auto* target = reinterpret_cast<const Target*>(parameter);
    // Direct children only: each draws its own children's places itself.
    if (GetParent(child) != target->parent || !IsWindowVisible(child)) return TRUE;
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, target->parent, reinterpret_cast<POINT*>(&place), 2);
    const int width = place.right - place.left, height = place.bottom - place.top;
    if (width <= 0 || height <= 0) return TRUE;
    // Into a DC of its own, then copied to its place: the system's controls
    // take the DC's origin for their own when they clip.
    platform::unique_hdc dc(CreateCompatibleDC(target->dc));
    platform::unique_hbitmap bitmap(CreateCompatibleBitmap(target->dc, width, height));
    if (!dc || !bitmap) return TRUE;
    const platform::selected_object selected(dc.get(), bitmap.get());
    BitBlt(dc.get(), 0, 0, width, height, target->dc, place.left, place.top, SRCCOPY);  // what shows through
    SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT | PRF_ERASEBKGND);
    BitBlt(target->dc, place.left, place.top, width, height, dc.get(), 0, 0, SRCCOPY);
    return TRUE;
}

}  // namespace

Image captureClient(HWND window) {
    RECT client{};
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
        throw platform::Error(E_INVALIDARG, L"the window has no client area to capture");
    Image image;
    image.width = client.right;
    image.height = client.bottom;

    // The bitmap outlives the DC that holds it (declared first).
    platform::unique_hbitmap bitmap;
    platform::unique_hdc dc;
    const DWORD* const pixels = platform::createKeptPicture(image.width, image.height, bitmap, dc);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT | PRF_ERASEBKGND);
    Target target{window, dc.get()};
    EnumChildWindows(window, &printChild, reinterpret_cast<LPARAM>(&target));
    GdiFlush();

    image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    for (size_t i = 0, count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height); i < count; ++i) {
        image.rgb[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
        image.rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        image.rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    return image;
}

}  // namespace host
