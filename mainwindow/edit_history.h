#pragma once
// What Ctrl+Z undoes and Ctrl+Y redoes: the user's edits of the pattern,
// each the cells it changed with their levels before and after.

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

    // A new edit: what was undone can no longer be redone. An edit that
    // changed nothing is no step.
    void record(Edit edit);
    // The edit to take back (set each cell to its `before`), or null.
    const Edit* undo();
    // The edit to make again (each cell to its `after`), or null.
    const Edit* redo();
    void clear() noexcept;

private:
    std::deque<Edit> done_;
    std::vector<Edit> undone_;
};

}  // namespace mainwindow
