#pragma once
// The floor of the shown tick and of the band change: a window of the
// running light's size, shown, whose picture is a DIB written directly,
// and whose changes reach the screen the cheapest correct way: at the end
// of each change, one BitBlt of the changed rectangle to the window's DC.
// Exposures are answered from the picture in WM_PAINT.

#include "grid_picture.h"

#include <windows.h>
#include <oaidl.h>

#include <memory>

namespace bench {

class FloorWindow {
public:
    // Every cell lit full, like the plug-in's grid in the benchmark; the
    // step's calls by name go to `helper`.
    FloorWindow(IDispatch* helper, POINT place);
    ~FloorWindow();
    FloorWindow(const FloorWindow&) = delete;
    FloorWindow& operator=(const FloorWindow&) = delete;

    HWND hwnd() const noexcept { return window_; }
    // The WM_TIMER id that runs tick(); any other id does nothing.
    static constexpr UINT_PTR tickId = 1;

    // The whole tick: painted, the calls made, the change on screen.
    void tick();
    // Its pieces, for the table of where the time goes.
    RECT paintTick();
    void showOnScreen(const RECT& area);
    // Row 1..4 repainted in `state`, highlighted, and put on screen.
    void bandChange(int row, int state);
    RECT paintRow(int row, int state);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    IDispatch* helper_;
    HWND window_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HDC picture_ = nullptr;
    DWORD* pixels_ = nullptr;
    int width_ = 0, height_ = 0;
    std::unique_ptr<GridPicture> grid_;
    int currentStep_ = 1;
    int states_[60][4];
};

}  // namespace bench
