#pragma once
// What a window shows assistive technology of a grid of cells: the one
// interface its accessible objects (Active Accessibility and UI
// Automation alike) and its announcer read and act through. The window
// implements it, as the main window implements the engine's ChannelRows,
// so that this folder builds on nothing above the platform, and every
// property is computed once, here, for both APIs.
//
// Cells are counted from 1: a step (column) and a channel (row).

#include "form.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace accessibility {

struct GridCell {
    std::int16_t step;
    std::int16_t channel;
    bool operator==(const GridCell&) const = default;
};

// The grid's size, and the numbering of its cells that follows from it:
// row by row, (channel - 1) * steps + step, from 1. Active Accessibility
// knows the cells by these child ids, UI Automation by these runtime ids.
struct GridSize {
    int steps;
    int channels;

    int cells() const noexcept { return steps * channels; }
    LONG idOf(GridCell cell) const noexcept { return (cell.channel - 1) * steps + cell.step; }
    std::optional<GridCell> cellOf(LONG id) const noexcept {
        if (id < 1 || id > cells()) return std::nullopt;
        return GridCell{static_cast<std::int16_t>((id - 1) % steps + 1), static_cast<std::int16_t>((id - 1) / steps + 1)};
    }
    bool contains(GridCell cell) const noexcept {
        return cell.step >= 1 && cell.step <= steps && cell.channel >= 1 && cell.channel <= channels;
    }
};

// A cell as a reader speaks it.
struct CellFacts {
    std::wstring name;
    // Its value: the level as a word.
    std::wstring level;
    // On (any level but off).
    bool checked;
    // The keyboard's cell while the grid has the focus.
    bool focused;
    // In the running light's column; its description says so.
    bool lit;
};

// The grid as a whole.
struct GridFacts {
    std::wstring name;
    // The key that puts the focus in the grid.
    std::wstring shortcut;
    // Where the running light stands, if it has moved in this load.
    std::optional<std::wstring> value;
};

class AccessibleGrid {
public:
    // The window that shows the grid, whose load the objects belong to.
    virtual platform::Form& accessibleWindow() noexcept = 0;
    virtual GridSize gridSize() const noexcept = 0;
    virtual GridFacts gridFacts() const = 0;
    virtual CellFacts cell(GridCell cell) const = 0;
    // The keyboard's cell, and whether the grid has the keyboard focus
    // (the cursor cell has it then).
    virtual GridCell cursor() const noexcept = 0;
    virtual bool gridFocused() const noexcept = 0;
    // The name of a row (a channel), for what is told of a whole row.
    virtual std::wstring rowName(std::int16_t channel) const = 0;
    // In pixels of the screen.
    virtual RECT gridOnScreen() const = 0;
    virtual RECT cellOnScreen(GridCell cell) const = 0;
    virtual std::optional<GridCell> cellAtScreen(POINT point) const = 0;
    // The cell becomes the cursor cell and is pressed as Space presses it;
    // an event of the window's, which waits its turn as a key's does.
    virtual void pressCell(GridCell cell) = 0;
    // The cell becomes the cursor cell and the grid gets the focus; the same.
    virtual void focusCell(GridCell cell) = 0;

protected:
    ~AccessibleGrid() = default;
};

}  // namespace accessibility
