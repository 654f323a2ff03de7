/*
 * Decodes the first frame of an image file into 32-bit pixels, top row first, and answers the
 * colour at a point. If decoding or copying fails, the size stays 0, so valid() is false and at()
 * gives CLR_INVALID everywhere. gridCell() turns a place in the grid into pixels and asks at().
 */
#include "png_image.h"

#include "grid_places.h"

#include <wincodec.h>
#include <wrl/client.h>

namespace testing_support {

using Microsoft::WRL::ComPtr;

PngImage::PngImage(const std::wstring& path) {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return;
    UINT width = 0, height = 0;
    converter->GetSize(&width, &height);
    pixels_.resize(static_cast<size_t>(width) * height);
    // Rows are packed at 4 bytes a pixel without padding, which is why at() can index by y * width
    // + x.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels_.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels_.data())))) {
        pixels_.clear();
        return;
    }
    // Set last, so a failed copy never leaves a size without pixels.
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
}

COLORREF PngImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    const std::uint32_t bgr = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    // Blue is the lowest byte in the file's pixels but red is in a COLORREF: 0x00FF8000 becomes
    // RGB(255, 128, 0).
    return RGB(bgr >> 16 & 0xFF, bgr >> 8 & 0xFF, bgr & 0xFF);
}

COLORREF gridCell(const PngImage& image, int step, int row, int dy) {
    return image.at(pixels(columnMiddle(step)), pixels(rowAt(row, dy)));
}

}  // namespace testing_support
