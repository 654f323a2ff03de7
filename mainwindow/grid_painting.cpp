// The grid's picture: the palette, Form_Load's empty grid, a cell and a
// step marker.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "error.h"
#include "grid_geometry.h"

namespace mainwindow {

using KavrelBrisolt::state;
namespace grid = contract::grid;

COLORREF frmTutorMain::paletteColor(int index) {
    if (index < 0 || index > 15) platform::runtime::raiseSubscriptOutOfRange();
    if (index == 7) return RGB(192, 192, 192);
    if (index == 8) return RGB(128, 128, 128);
    const BYTE on = index < 8 ? 128 : 255;
    return RGB(index & 4 ? on : 0, index & 2 ? on : 0, index & 1 ? on : 0);
}

void frmTutorMain::initGrid() {
    state.channelStatus.clear();
    channelColor[0] = 1;
    channelColor[1] = 6;
    channelColor[2] = 4;
    channelColor[3] = 2;
    gridLeft = grid::left;
    gridTop = grid::top;
    gridWidth = grid::width;
    gridHeight = grid::height;
}

void frmTutorMain::onLoad() {
    // The cells the load clears are told as any change of a level is.
    std::vector<GridCell> cleared;
    for (std::int16_t channel = 1; channel <= grid::rows; ++channel)
        for (std::int16_t step = 1; step <= grid::steps; ++step)
            if (state.channelStatus(step, channel) != KavrelBrisolt::cellOff) cleared.push_back({step, channel});
    initGrid();
    filledBox(gridLeft - 30, gridTop - 30, gridLeft + gridWidth + 30, gridTop + gridHeight + 30, paletteColor(0));
    for (int j = 0; j <= grid::rows; ++j)
        line(gridLeft, gridTop + grid::cellHeight * j, gridLeft + gridWidth, gridTop + grid::cellHeight * j, paletteColor(15));
    for (int i = 0; i <= grid::steps; ++i)
        line(gridLeft + grid::cellWidth * i, gridTop, gridLeft + grid::cellWidth * i, gridTop + gridHeight, paletteColor(15));
    cursorStep = cursorChannel = 1;
    litStep = 0;
    history.clear();
    if (state.receiveMode) history.beginGroup();  // receive mode outlives a load; its step starts here
    accessibleObjects_.forget();
    announcer_.reset();  // nothing the last load put off is told: what it set, the load clears
    paneCue(cellCue(cursorCell()));
    announcer_.cellsChanged(cleared, L"Cleared");
}

void frmTutorMain::drawCell(std::int16_t step, std::int16_t channel, bool highlight) {
    const int x = gridLeft + (step - 1) * grid::cellWidth;
    const int y = gridTop + (channel - 1) * grid::cellHeight;
    const std::int32_t v = state.channelStatus(step, channel);  // the range test, before any paint
    const int color = v == KavrelBrisolt::cellOff ? 0 : channelColor[channel - 1] + (highlight ? 8 : 0);
    const int top = v == KavrelBrisolt::cellHalf ? y + grid::cellHeight / 2 : y;
    filledBox(x, top, x + grid::cellWidth, y + grid::cellHeight, paletteColor(color));
    box(x, y, x + grid::cellWidth, y + grid::cellHeight, paletteColor(15));
}

// Cells tile the grid: each owns its left and top outline.
RECT frmTutorMain::cellInClient(GridCell cell) const {
    const int x = grid::left + (cell.step - 1) * grid::cellWidth;
    const int y = grid::top + (cell.channel - 1) * grid::cellHeight;
    return {toPixelsX(x), toPixelsY(y), toPixelsX(x + grid::cellWidth), toPixelsY(y + grid::cellHeight)};
}

// Inside the cell's white outline, on the screen only (see Form).
RECT frmTutorMain::cellCue(GridCell cell) const {
    RECT cue = cellInClient(cell);
    ++cue.left;
    ++cue.top;
    return cue;
}

void frmTutorMain::drawStepMarker(std::int16_t step, bool on) {
    const int m = gridLeft + (step - 1) * grid::cellWidth;
    filledBox(m + 40, 120, m + 85, 160, paletteColor(on ? 12 : 0));
}

}  // namespace mainwindow
