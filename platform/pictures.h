#pragma once
// Pictures: the ones a form keeps (a bitmap it draws into and reads back)
// and the ones read from a file's bytes by the system's picture loader,
// which knows BMP, JPEG, GIF, icons and metafiles.

#include "gdi_owners.h"

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <wrl/client.h>

#include <cstddef>

namespace platform {

// A picture of that size in pixels in a memory DC, filled with the face
// colour; 32 bits a pixel whatever the display, so every colour reads back
// as drawn.
// Returns its pixels, 0x00RRGGBB, top row first.
DWORD* createKeptPicture(int width, int height, unique_hbitmap& bitmap, unique_hdc& dc);

Microsoft::WRL::ComPtr<IPicture> loadPicture(const void* bytes, std::size_t size);
// From an RCDATA resource of the module this code is linked into.
Microsoft::WRL::ComPtr<IPicture> loadPictureResource(const wchar_t* name);

// The size the picture is shown at on this display: a bitmap's own pixels,
// anything else by its size in HIMETRIC.
SIZE picturePixels(IPicture& picture);

// At that size, its top-left corner at (x, y).
void renderPicture(IPicture& picture, HDC dc, int x, int y);

}  // namespace platform
