#pragma once
// A window's kept picture, fetched with WM_PRINTCLIENT: what the window
// would paint, whether it is shown, hidden or covered; or what the display
// shows of its client area now.

#include <windows.h>

#include <vector>

namespace testing_support {

class WindowImage {
public:
    explicit WindowImage(HWND window);
    // Read from the screen's DC, where the window lies.
    static WindowImage onScreen(HWND window);
    COLORREF at(int x, int y) const;  // in pixels of the client area
    int width() const { return width_; }
    int height() const { return height_; }

private:
    WindowImage(HWND window, bool fromScreen);

    int width_ = 0;
    int height_ = 0;
    std::vector<DWORD> pixels_;
};

}  // namespace testing_support
