// Editing the pattern: a press in the grid sets or clears its cell, full
// or, after Dim, half.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "grid_geometry.h"

#include <cmath>

namespace mainwindow {

using KavrelBrisolt::state;

void frmTutorMain::onMouseDown(platform::MouseButton, int, float x, float y) {
    if (!(gridLeft < x && x < gridLeft + gridWidth && gridTop < y && y < gridTop + gridHeight)) return;
    hitTest(x, y);
    std::int32_t& cell = state.channelStatus(clickStep, clickChannel);
    if (cell != KavrelBrisolt::cellOff)
        cell = KavrelBrisolt::cellOff;
    else
        cell = dimMode ? KavrelBrisolt::cellHalf : KavrelBrisolt::cellFull;
    drawCell(clickStep, clickChannel, false);
}

void frmTutorMain::hitTest(float x, float y) {
    clickStep = static_cast<std::int16_t>(std::floor((static_cast<double>(x) - gridLeft) / contract::grid::cellWidth) + 1);
    clickChannel = static_cast<std::int16_t>(std::floor((static_cast<double>(y) - gridTop) / contract::grid::cellHeight) + 1);
}

// The caption names the mode now in force.
void frmTutorMain::cmdDimm_Click() {
    cmdDimm.caption(dimMode ? L"Full" : L"Dim");
    dimMode = !dimMode;
}

}  // namespace mainwindow
