#pragma once
// A window's client area as the window draws it, children included,
// whether it is covered or not: its own picture through WM_PRINTCLIENT,
// then each visible child's over it at its place.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace host {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

Image captureClient(HWND window);

}  // namespace host
