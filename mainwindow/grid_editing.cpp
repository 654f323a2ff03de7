// Editing the pattern: a press in the grid sets or clears its cell, full
// or, after Dim, half; and every edit (a press, a key, a paste, a step of
// the history) stored, repainted and told in one way.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "grid_geometry.h"

#include <cmath>

namespace mainwindow {

using KavrelBrisolt::state;

void frmTutorMain::onMouseDown(platform::MouseButton, int, float x, float y) {
    if (!(gridLeft < x && x < gridLeft + gridWidth && gridTop < y && y < gridTop + gridHeight)) return;
    hitTest(x, y);
    const GridCell cell{clickStep, clickChannel};
    edit({{cell, pressedLevel(cell)}});
}

void frmTutorMain::hitTest(float x, float y) {
    clickStep = static_cast<std::int16_t>(std::floor((static_cast<double>(x) - gridLeft) / contract::grid::cellWidth) + 1);
    clickChannel = static_cast<std::int16_t>(std::floor((static_cast<double>(y) - gridTop) / contract::grid::cellHeight) + 1);
}

std::int32_t frmTutorMain::pressedLevel(GridCell cell) {
    if (state.channelStatus(cell.step, cell.channel) != KavrelBrisolt::cellOff) return KavrelBrisolt::cellOff;
    return dimMode ? KavrelBrisolt::cellHalf : KavrelBrisolt::cellFull;
}

void frmTutorMain::edit(const std::vector<CellLevel>& levels, const wchar_t* what) {
    Edit changes;
    for (const CellLevel& target : levels) {
        const std::int32_t before = state.channelStatus(target.cell.step, target.cell.channel);
        if (before != target.level) changes.push_back({target.cell.step, target.cell.channel, before, target.level});
    }
    if (changes.empty()) return;
    std::vector<GridCell> changed;
    changed.reserve(changes.size());
    {
        DrawingBatch batch(*this);
        for (const CellChange& change : changes) {
            changed.push_back({change.step, change.channel});
            paintLevel(changed.back(), change.after);
        }
    }
    history.record(std::move(changes));
    if (what != nullptr) announcer_.cellsChanged(changed, what);
    else announcer_.cellChanged(changed.front());
}

// The edit is a copy: while its cells are told, the history may change
// (a row a host sets meanwhile is a step of its own).
void frmTutorMain::replay(Edit edit, bool undo) {
    std::vector<GridCell> changed;
    changed.reserve(edit.size());
    {
        DrawingBatch batch(*this);
        for (const CellChange& change : edit) {
            changed.push_back({change.step, change.channel});
            paintLevel(changed.back(), undo ? change.before : change.after);
        }
    }
    announcer_.cellsChanged(changed, undo ? L"Undone" : L"Redone");
}

void frmTutorMain::paintLevel(GridCell cell, std::int32_t level) {
    std::int32_t& stored = state.channelStatus(cell.step, cell.channel);
    if (stored == level) return;
    if (level == KavrelBrisolt::cellHalf && stored != KavrelBrisolt::cellOff) {
        stored = KavrelBrisolt::cellOff;
        drawCell(cell.step, cell.channel, false);
    }
    stored = level;
    drawCell(cell.step, cell.channel, false);
}

// The caption names the mode now in force.
void frmTutorMain::cmdDimm_Click() {
    cmdDimm.caption(dimMode ? L"Full" : L"Dim");
    dimMode = !dimMode;
}

}  // namespace mainwindow
