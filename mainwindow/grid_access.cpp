// What assistive technology is told of the grid and may do with it: the
// window's answers to WM_GETOBJECT, the events a change raises, and the
// cells' places on the screen.

#include "frmTutorMain.h"

#include "KavrelBrisolt.h"
#include "accessibility.h"
#include "grid_accessible.h"
#include "grid_automation.h"
#include "grid_geometry.h"

#include <utility>
#include <vector>

namespace mainwindow {

namespace grid = contract::grid;
namespace accessibility = platform::accessibility;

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
    for (std::int16_t channel = 1; channel <= grid::rows; ++channel)
        for (std::int16_t step = 1; step <= grid::steps; ++step) {
            const RECT place = cellInClient({step, channel});
            if (PtInRect(&place, point)) return GridCell{step, channel};
        }
    return std::nullopt;
}

void frmTutorMain::pressFromOutside(GridCell cell) {
    runEvent([cell](platform::Form& form) {
        auto& window = static_cast<frmTutorMain&>(form);
        window.placeCursor(cell);
        window.edit({{cell, window.pressedLevel(cell)}});
    });
}

// Entered so, the grid gives the focus back to the first tab stop.
void frmTutorMain::focusFromOutside(GridCell cell) {
    runEvent([cell](platform::Form& form) {
        auto& window = static_cast<frmTutorMain&>(form);
        window.placeCursor(cell);
        window.focusPane();
    });
}

IAccessible* frmTutorMain::clientObject() {
    if (!clientAccessible) clientAccessible = makeClientAccessible(*this);
    return clientAccessible.Get();
}

IAccessible* frmTutorMain::gridObject() {
    if (!gridAccessible) gridAccessible = makeGridAccessible(*this);
    return gridAccessible.Get();
}

IRawElementProviderSimple* frmTutorMain::automationRoot() {
    if (!automationProvider) automationProvider = makeAutomationRoot(*this);
    return automationProvider.Get();
}

bool frmTutorMain::onGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // While the window is being made (a reader acting on its buttons'
    // creation asks for their parent) its load does not stand yet: an
    // object made now would serve no load, and stay cached as such.
    if (!thisLoad().current()) return false;
    const LONG id = static_cast<LONG>(static_cast<DWORD>(lParam));
    if (id == OBJID_CLIENT || id == gridObjectId) {
        result = accessibility::resultFromObject(IID_IAccessible, wParam, id == OBJID_CLIENT ? clientObject() : gridObject());
        return result != 0;
    }
    if (id == platform::automation::rootObjectId) {
        result = accessibility::returnRawElementProvider(hwnd(), wParam, lParam, automationRoot());
        return true;
    }
    return false;
}

// A client that still holds an object of this load, in this process or
// another, is answered by the object itself that it is disconnected; the
// object keeps the library while it is held.
void frmTutorMain::onUnloading() noexcept {
    forgetAccessibleObjects();
    accessibility::releaseProviders(hwnd());
}

// Also at load: one asked for after onUnloading, while the old window was
// still being destroyed, belongs to the load that was ending.
void frmTutorMain::forgetAccessibleObjects() noexcept {
    clientAccessible.Reset();
    gridAccessible.Reset();
    automationProvider.Reset();
}

void frmTutorMain::announceLevel(GridCell cell) const noexcept {
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd(), gridObjectId, childIdOf(cell));
}

void frmTutorMain::announceLevels(const std::vector<GridCell>& cells) const noexcept {
    const platform::LoadToken load = thisLoad();
    for (const GridCell& cell : cells) {
        if (!load.current()) return;
        announceLevel(cell);
    }
}

// A host that reports levels as fast as DMX comes (44 frames a second)
// would otherwise raise 60 events a row a frame, each a round trip to
// every listening reader (under Wine some 80 us): the row is told once its
// levels have rested 100 ms, and at least once a second while they never
// rest.
void frmTutorMain::announceLater(GridCell cell, std::int32_t before) {
    const size_t index = static_cast<size_t>(childIdOf(cell) - 1);
    if (!pendingCells.test(index)) {
        pendingCells.set(index);
        pendingFrom[index] = before;
    }
    lastPendingChange = std::chrono::steady_clock::now();
    if (!timAnnounce.enabled()) {
        firstPendingChange = lastPendingChange;
        timAnnounce.enabled(true);
    }
}

void frmTutorMain::announcePending() {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPendingChange < 100ms && now - firstPendingChange < 1s) return;
    timAnnounce.enabled(false);
    // Taken first: a row received while one is told is pending anew.
    const auto due = std::exchange(pendingCells, {});
    std::vector<GridCell> changed;
    for (size_t index = 0; index < due.size(); ++index) {
        if (!due.test(index)) continue;
        const GridCell cell = *cellOfChildId(static_cast<LONG>(index + 1));
        if (KavrelBrisolt::state.channelStatus(cell.step, cell.channel) != pendingFrom[index]) changed.push_back(cell);
    }
    announceLevels(changed);
}

void frmTutorMain::announceCursor() const noexcept {
    if (paneFocused()) NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd(), gridObjectId, childIdOf(cursorCell()));
}

// One event a step for the whole grid, whose value names the step, not
// one per cell the light passes: readers speak the value changes of the
// object with the focus, so a reader on a cell is not interrupted every
// second, and one that follows the grid hears where the light is.
void frmTutorMain::announceLight() const noexcept {
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd(), gridObjectId, CHILDID_SELF);
}

}  // namespace mainwindow
