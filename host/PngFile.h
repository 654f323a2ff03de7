#pragma once
// Writes an image as a PNG file: 8-bit RGB, no filtering, the pixels in
// stored (uncompressed) deflate blocks. Larger than a compressed PNG, but
// it needs no library and any viewer reads it.

#include "WindowCapture.h"

#include <string>

namespace host {

void writePng(const std::wstring& path, const Image& image);

}  // namespace host
