// What the host reports for our channels shows in the grid: a row lit by
// enlightChannel (enlightRow), and the Receive button that lets the
// reports in.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "error.h"

namespace mainwindow {

using KavrelBrisolt::state;

void frmTutorMain::enlightRow(std::int16_t Ch, std::int32_t Status) {
    if (Ch < 1 || Ch > KavrelBrisolt::channelCount) platform::runtime::raiseSubscriptOutOfRange();
    // Loading clears the pattern, so it must come before the row is set.
    load();
    Edit changes;
    DrawingBatch batch(*this);
    for (std::int16_t step = 1; step <= KavrelBrisolt::stepCount; ++step) {
        std::int32_t& cell = state.channelStatus(step, Ch);
        const std::int32_t before = cell;
        cell = Status;
        drawCell(step, Ch, true);
        if (before != Status) {
            announcer_.cellReceived({step, Ch}, levelName(before));
            changes.push_back({step, Ch, before, Status});
        }
    }
    // In receive mode a part of its one step; called otherwise (a host's
    // enlightChannel), a step of its own, as a paste is.
    history.record(std::move(changes));
}

// What receive mode writes, and every edit made meanwhile, is one step of
// the history, made when it is switched off: the first Ctrl+Z after it
// brings back the pattern as it was when it was switched on.
void frmTutorMain::cmdReceive_Click() {
    state.receiveMode = !state.receiveMode;
    if (state.receiveMode)
        history.beginGroup();
    else
        history.endGroup();
    cmdReceive.caption(state.receiveMode ? L"Receive" : L"Send");
}

}  // namespace mainwindow
