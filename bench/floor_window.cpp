/*
 * Keeps the whole window content in a memory bitmap and copies changed parts of it to the screen.
 * GridPicture writes the pixels and reports the rectangle each shape touched; grow() joins these,
 * and showOnScreen() copies the union in one go. states_ remembers what each cell shows, so a
 * column can be repainted plain once the light has moved on. WM_PAINT only copies from the same
 * bitmap, which therefore has to exist before the window and outlive it.
 */
#include "floor_window.h"

#include "bench_support.h"

namespace bench {

namespace {
constexpr wchar_t floorClass[] = L"BrisoltBenchFloor";
}

FloorWindow::FloorWindow(IDispatch* helper, POINT place) : helper_(helper) {
    // Must agree with the state 2 painted into the cells below, since ticks repaint from states_.
    for (auto& step : states_)
        for (int& state : step) state = 2;
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &FloorWindow::procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = floorClass;
    RegisterClassExW(&type);
    const HDC screen = GetDC(nullptr);
    const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // There are 1440 twips to an inch: at 96 dpi, 7908 x 1668 twips become 527 x 111 pixels.
    width_ = MulDiv(clientWidthTwips, dpiX, 1440);
    height_ = MulDiv(clientHeightTwips, dpiY, 1440);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so pixel index y * width + x counts from the
    // top row, as GridPicture expects.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    picture_ = CreateCompatibleDC(nullptr);
    SelectObject(picture_, bitmap_);
    pixels_ = static_cast<DWORD*>(bits);
    for (int i = 0; i < width_ * height_; ++i) pixels_[i] = 0xC0C0C0;
    grid_ = std::make_unique<GridPicture>(pixels_, width_, height_, dpiX, dpiY);
    grid_->emptyGrid();
    // All columns start plain and no marker is lit; the first tick moves from step 1 to step 2 and
    // highlights that.
    for (int step = 1; step <= 60; ++step)
        for (int row = 1; row <= 4; ++row) grid_->cell(step, row, 2, false);
    RECT outer{0, 0, width_, height_};
    AdjustWindowRectEx(&outer, formStyle, FALSE, 0);
    // Passing this lets procedure() find the object from WM_NCCREATE on, before window_ has been
    // assigned.
    window_ = CreateWindowExW(0, floorClass, L"Brisolt floor", formStyle, place.x, place.y, outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr, type.hInstance, this);
    for (const ButtonPlace& at : buttonPlaces) {
        // Both edges are converted and then subtracted, so the size follows from the rounded
        // positions.
        const int left = MulDiv(at.left, dpiX, 1440), right = MulDiv(at.left + at.width, dpiX, 1440);
        const int top = MulDiv(at.top, dpiY, 1440), bottom = MulDiv(at.top + at.height, dpiY, 1440);
        const HWND button = CreateWindowExW(0, L"BUTTON", at.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP, left, top,
                                            right - left, bottom - top, window_, nullptr, type.hInstance, nullptr);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
    ShowWindow(window_, SW_SHOW);
    // Gets the first exposure out of the way, so it does not fall into a later measurement.
    loopUntilPainted(window_);
}

FloorWindow::~FloorWindow() {
    // The window goes first: its class cannot be unregistered while it exists, and its procedure
    // reads picture_.
    if (window_ != nullptr) DestroyWindow(window_);
    UnregisterClassW(floorClass, GetModuleHandleW(nullptr));
    // The bitmap is still selected into this DC, and GDI does not delete a selected bitmap, so the
    // DC goes before it.
    DeleteDC(picture_);
    DeleteObject(bitmap_);
}

RECT FloorWindow::paintTick() {
    const int previous = currentStep_;
    // Steps run 1..60 and wrap: 59 gives 60, 60 gives 1.
    currentStep_ = currentStep_ % 60 + 1;
    RECT changed{};
    for (int row = 1; row <= 4; ++row) {
        grow(changed, grid_->cell(currentStep_, row, states_[currentStep_ - 1][row - 1], true));
        // An off cell is black with or without highlight, so leaving it changes nothing.
        if (states_[previous - 1][row - 1] != 0)
            grow(changed, grid_->cell(previous, row, states_[previous - 1][row - 1], false));
    }
    grow(changed, grid_->marker(currentStep_, true));
    grow(changed, grid_->marker(previous, false));
    return changed;
}

void FloorWindow::showOnScreen(const RECT& area) {
    const HDC screen = GetDC(window_);
    BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, picture_, area.left, area.top,
           SRCCOPY);
    ReleaseDC(window_, screen);
}

void FloorWindow::tick() {
    // As the plug-in orders it: the columns, the step's output, the markers.
    const int previous = currentStep_;
    const int step = currentStep_ % 60 + 1;
    currentStep_ = step;
    RECT changed{};
    LONG values[4];
    for (int row = 1; row <= 4; ++row) {
        const int state = states_[step - 1][row - 1];
        grow(changed, grid_->cell(step, row, state, true));
        if (states_[previous - 1][row - 1] != 0)
            grow(changed, grid_->cell(previous, row, states_[previous - 1][row - 1], false));
        // Off, half and full become DMX levels 0, 128 and 255.
        values[row - 1] = state == 0 ? 0 : state == 1 ? 128 : 255;
    }
    sendStepByName(helper_, 1, values);
    grow(changed, grid_->marker(step, true));
    grow(changed, grid_->marker(previous, false));
    // After a wrap from step 60 to step 1 the union spans the full grid width, as it is one
    // rectangle.
    showOnScreen(changed);
}

// Changes the picture and states_ but not the screen. The highlight stays on a cell until a tick
// leaves its column and repaints it plain.
RECT FloorWindow::paintRow(int row, int state) {
    for (int step = 1; step <= 60; ++step) {
        states_[step - 1][row - 1] = state;
        grid_->cell(step, row, state, true);
    }
    return grid_->row(row);
}

void FloorWindow::bandChange(int row, int state) { showOnScreen(paintRow(row, state)); }

LRESULT CALLBACK FloorWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<FloorWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Covers messages that arrive before WM_NCCREATE or after WM_NCDESTROY, when no object is
    // attached.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_TIMER:
        if (wParam == tickId) self->tick();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint validates the update region, which is what lets loopUntilPainted() finish.
        const HDC screen = BeginPaint(window, &paint);
        const RECT& a = paint.rcPaint;
        BitBlt(screen, a.left, a.top, a.right - a.left, a.bottom - a.top, self->picture_, a.left, a.top, SRCCOPY);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the erase as done: the picture covers the whole client area, and erasing first
        // would flicker.
        return 1;
    case WM_NCDESTROY:
        // Keeps the destructor from destroying a window that has already gone.
        self->window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace bench
