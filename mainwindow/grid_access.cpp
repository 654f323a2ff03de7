// The grid as assistive technology reads it (accessibility::AccessibleGrid):
// what each cell and the whole grid say, where they lie on the screen,
// and what a reader may do with them; and the window's answers to
// WM_GETOBJECT.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "grid_geometry.h"

namespace mainwindow {

namespace grid = contract::grid;
using KavrelBrisolt::state;

accessibility::GridSize frmTutorMain::gridSize() const noexcept {
    return {KavrelBrisolt::stepCount, KavrelBrisolt::channelCount};
}

accessibility::GridFacts frmTutorMain::gridFacts() const {
    accessibility::GridFacts facts{L"Pattern", L"F6", std::nullopt};
    // Where the running light stands, read when asked (see Announcer::lightMoved).
    if (litStep != 0) facts.value = L"Step " + std::to_wstring(litStep);
    return facts;
}

accessibility::CellFacts frmTutorMain::cell(GridCell cell) const {
    const std::int32_t level = state.channelStatus(cell.step, cell.channel);
    return {cellName(cell), levelName(level), level != KavrelBrisolt::cellOff, paneFocused() && cell == cursorCell(),
            litStep != 0 && cell.step == litStep};
}

std::wstring frmTutorMain::rowName(std::int16_t channel) const { return L"Channel " + std::to_wstring(channel); }

RECT frmTutorMain::cellOnScreen(GridCell cell) const {
    RECT place = cellInClient(cell);
    MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

RECT frmTutorMain::gridOnScreen() const {
    RECT place{toPixelsX(grid::left), toPixelsY(grid::top), toPixelsX(grid::left + grid::width),
               toPixelsY(grid::top + grid::height)};
    MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::optional<GridCell> frmTutorMain::cellAtScreen(POINT point) const {
    ScreenToClient(hwnd(), &point);
    for (std::int16_t channel = 1; channel <= KavrelBrisolt::channelCount; ++channel)
        for (std::int16_t step = 1; step <= KavrelBrisolt::stepCount; ++step) {
            const RECT place = cellInClient({step, channel});
            if (PtInRect(&place, point)) return GridCell{step, channel};
        }
    return std::nullopt;
}

void frmTutorMain::pressCell(GridCell cell) {
    runEvent([cell](platform::Form& form) {
        auto& window = static_cast<frmTutorMain&>(form);
        window.placeCursor(cell);
        window.edit({{cell, window.pressedLevel(cell)}});
    });
}

// Entered so, the grid gives the focus back to the first tab stop.
void frmTutorMain::focusCell(GridCell cell) {
    runEvent([cell](platform::Form& form) {
        auto& window = static_cast<frmTutorMain&>(form);
        window.placeCursor(cell);
        window.focusPane();
    });
}

bool frmTutorMain::onGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result) {
    return accessibleObjects_.answer(wParam, lParam, result);
}

void frmTutorMain::onUnloading() noexcept { accessibleObjects_.unloading(); }

}  // namespace mainwindow
