/*
 * Decodes picture bytes into an OLE picture object, measures it in display pixels and draws it
 * into a device context, with a 32-bit memory bitmap as a place to draw. A resource takes the same
 * path as bytes from elsewhere, through loadPicture. Drawing asks picturePixels for its size, so a
 * bitmap created at that size is covered exactly.
 */
#include "pictures.h"

#include "error.h"
#include "twips.h"
#include "type_info.h"
#include "window_errors.h"

#include <cstring>
#include <new>

namespace platform {

using Microsoft::WRL::ComPtr;

namespace {

// A HIMETRIC unit is 0.01 mm and an inch is 25.4 mm.
constexpr int himetricPerInch = 2540;

}  // namespace

// The returned pointer points into the bitmap's own memory, so it is good only as long as `bitmap`
// keeps that bitmap. The DC's default bitmap is not put back: the DC must be deleted before the
// bitmap selected into it.
DWORD* createKeptPicture(int width, int height, unique_hbitmap& bitmap, unique_hdc& dc) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // top-down, like a client area
    format.bmiHeader.biPlanes = 1;
    // DIB rows are padded to four bytes; at 32 bits a pixel there is no padding, so pixel (x, y)
    // is at index y * width + x.
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap.reset(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) raiseLastError();
    dc.reset(CreateCompatibleDC(nullptr));
    if (!dc) raiseLastError();
    SelectObject(dc.get(), bitmap.get());
    const RECT all{0, 0, width, height};
    FillRect(dc.get(), &all, GetSysColorBrush(COLOR_BTNFACE));
    GdiFlush();  // the caller may write the pixels directly
    return static_cast<DWORD*>(bits);
}

ComPtr<IPicture> loadPicture(const void* bytes, std::size_t size) {
    // The loader reads from a stream; the stream owns its copy of the bytes.
    unique_any<HGLOBAL, &GlobalFree> memory(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!memory) throw std::bad_alloc();
    void* copy = GlobalLock(memory.get());
    std::memcpy(copy, bytes, size);
    GlobalUnlock(memory.get());
    ComPtr<IStream> stream;
    // TRUE makes the stream free the memory with its last reference. Our owner lets go only after
    // success: earlier, a failure would leak the block; never, and it would be freed twice.
    check(CreateStreamOnHGlobal(memory.get(), TRUE, &stream));
    memory.release();  // the stream's now
    ComPtr<IPicture> picture;
    check(OleLoadPicture(stream.Get(), static_cast<LONG>(size), FALSE, IID_IPicture,
                         reinterpret_cast<void**>(picture.GetAddressOf())));
    return picture;
}

ComPtr<IPicture> loadPictureResource(const wchar_t* name) {
    const HMODULE module = thisModule();
    const HRSRC found = FindResourceW(module, name, RT_RCDATA);
    if (found == nullptr) raiseLastError();
    const HGLOBAL resource = LoadResource(module, found);
    const void* bytes = resource != nullptr ? LockResource(resource) : nullptr;
    if (bytes == nullptr) raiseLastError();
    // A resource stays mapped as long as its module, and loadPicture copies the bytes, so nothing
    // is unlocked or freed here.
    return loadPicture(bytes, SizeofResource(module, found));
}

SIZE picturePixels(IPicture& picture) {
    SHORT type = PICTYPE_UNINITIALIZED;
    check(picture.get_Type(&type));
    if (type == PICTYPE_BITMAP) {
        OLE_HANDLE handle = 0;
        check(picture.get_Handle(&handle));
        BITMAP bitmap{};
        // The handle still belongs to the picture, so it is only read here, never deleted.
        if (GetObjectW(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), sizeof bitmap, &bitmap) == 0)
            raiseLastError();
        return {bitmap.bmWidth, bitmap.bmHeight};
    }
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    check(picture.get_Width(&width));
    check(picture.get_Height(&height));
    const Dpi dpi = displayDpi();
    // At 96 dpi a width of 2540 gives 96 pixels, and 1000 gives 37.8, rounded to 38.
    return {MulDiv(width, dpi.x, himetricPerInch), MulDiv(height, dpi.y, himetricPerInch)};
}

void renderPicture(IPicture& picture, HDC dc, int x, int y) {
    // The target is measured in pixels, the source in HIMETRIC even for a bitmap; Render scales
    // one onto the other.
    const SIZE size = picturePixels(picture);
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    check(picture.get_Width(&width));
    check(picture.get_Height(&height));
    // The source rectangle runs upwards from the bottom edge, in HIMETRIC.
    check(picture.Render(dc, x, y, size.cx, size.cy, 0, height, width, -height, nullptr));
}

}  // namespace platform
