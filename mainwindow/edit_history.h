#pragma once
// What Ctrl+Z undoes and Ctrl+Y redoes: the user's edits of the pattern,
// each the cells it changed with their levels before and after. Between
// beginGroup and endGroup every change recorded adds to one step, made
// when the group ends: receive mode's, which takes back all it wrote and
// every edit made meanwhile at once.

#include "grid_geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace mainwindow {

struct CellChange {
    std::int16_t step;
    std::int16_t channel;
    std::int32_t before;
    std::int32_t after;
};

using Edit = std::vector<CellChange>;

class EditHistory {
public:
    // The oldest edits beyond this many are forgotten.
    static constexpr std::size_t depth = 100;

    EditHistory() noexcept { forgetGroup(); }

    // A new edit: what was undone can no longer be redone. An edit that
    // changed nothing is no step. In a group, part of the group's step.
    void record(Edit edit);
    // The edit to take back (set each cell to its `before`), or null; null
    // in a group, whose step is not made yet.
    const Edit* undo();
    // The edit to make again (each cell to its `after`), or null; null in
    // a group.
    const Edit* redo();
    // No steps, and no group.
    void clear() noexcept;

    // Nothing when one is open already.
    void beginGroup() noexcept;
    // The group's step, recorded as an edit: each cell it changed, from its
    // level before the group's first change to its level after the last.
    void endGroup();
    bool inGroup() const noexcept { return grouping_; }

private:
    void push(Edit edit);
    void forgetGroup() noexcept;

    std::deque<Edit> done_;
    std::vector<Edit> undone_;
    bool grouping_ = false;
    Edit group_;
    // Where each cell's change is in group_, row by row; -1 for none: a
    // row received at every band change must not search the group.
    std::array<std::int16_t, contract::grid::steps * contract::grid::rows> groupIndex_;
};

}  // namespace mainwindow
