#pragma once
// A PNG file through the system's imaging codecs, as any viewer would read
// it, and the points of the running light's grid in a picture of the
// plug-in's window.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class PngImage {
public:
    explicit PngImage(const std::wstring& path);  // needs COM on the thread
    bool valid() const { return width_ > 0; }
    int width() const { return width_; }
    COLORREF at(int x, int y) const;  // CLR_INVALID outside

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// A point of the grid: step 1..60, row 1..4, dy twips below the row's top
// (its cells are 200 high), in the display's pixels.
COLORREF gridCell(const PngImage& image, int step, int row, int dy = 100);

}  // namespace testing_support
