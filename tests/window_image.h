#pragma once
// A window's kept picture, fetched with WM_PRINTCLIENT: what the window
// would paint, whether it is shown, hidden or covered.

#include <windows.h>

#include <vector>

namespace testing_support {

class WindowImage {
public:
    explicit WindowImage(HWND window);
    COLORREF at(int x, int y) const;  // in pixels of the client area
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<DWORD> pixels_;
};

}  // namespace testing_support
