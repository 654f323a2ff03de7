#pragma once
// What readers are told of the grid's changes. A reader acts on each event
// it hears (it reads the object the event names, in another process, and
// may speak it), so a change of many cells is told as one change of the
// table, never one event per cell:
//
// - one cell the user changed (a click, a key, the default action): its
//   value change, at once;
// - many cells changed by one act (a paste, an undo or redo, the clearing
//   at load): the table's EVENT_OBJECT_REORDER, which makes a reader that
//   keeps a view of the table read it again, the focused cell's value
//   change when it is among them, and for UI Automation a notification
//   such as "Pasted, 83 cells changed", at once;
// - rows rewritten by receive mode, which come as fast as DMX does: put
//   off and told in the same way, but at most so often (see announcer.cpp);
// - the cursor's moves: the focus event of its cell; the running light's
//   steps: one value change of the table a step, whose value names it.
//
// Each event waits for the readers, and the window's thread handles sent
// messages meanwhile (a host's call, a close): the changes are stored
// whole before the first, and are told only while the load they were made
// in lasts. On the window's thread only.

#include "accessible_grid.h"
#include "one_shot_timer.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace accessibility {

class AccessibleObjects;

class Announcer {
public:
    // A member of the window, beside its objects.
    Announcer(AccessibleGrid& grid, AccessibleObjects& objects);
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    void cellChanged(GridCell cell) noexcept;
    // `what` names the act ("Pasted"); nothing is told when no cell changed.
    void cellsChanged(const std::vector<GridCell>& cells, std::wstring_view what) noexcept;
    // A cell receive mode rewrote, `before` the level it showed before.
    void cellReceived(GridCell cell, std::wstring_view before) noexcept;
    void cursorMoved() noexcept;
    void lightMoved() noexcept;
    // A new load: nothing of the last one is pending.
    void reset() noexcept;

private:
    using Clock = std::chrono::steady_clock;

    // A kind of telling that receive mode's changes wait for: the table's
    // (its event and the notification), and the focused cell's.
    struct Pending {
        bool waiting = false;
        Clock::time_point first, last;
        Clock::time_point lastTold = Clock::time_point::min();
        void changed(Clock::time_point now) noexcept;
        Clock::time_point due(std::chrono::milliseconds spacing) const noexcept;
        // Whether the levels rested before the telling at `now`.
        bool rested(Clock::time_point now) const noexcept;
    };

    // A cell told now, by an edit: what receive mode changed of it before
    // is no longer to be told.
    void cellTold(GridCell cell) noexcept;
    void raise(DWORD event, LONG child) const noexcept;
    void notify(std::wstring_view text, bool received) noexcept;
    void ensureSized();
    // Sets the timer for the earliest telling due.
    void schedule();
    void tellDue();
    void tellTable(Clock::time_point now);
    void tellFocused(Clock::time_point now);

    AccessibleGrid& grid_;
    AccessibleObjects& objects_;
    // Per cell, by its id: the level it showed before receive mode changed
    // it, while that change is untold.
    std::vector<std::optional<std::wstring>> before_;
    Pending table_;
    Pending focused_;
    // The focused cell receive mode changed, and its level before.
    GridCell focusedCell_{};
    std::wstring focusedBefore_;
    platform::OneShotTimer timer_;
};

}  // namespace accessibility
