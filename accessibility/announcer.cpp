#include "announcer.h"

#include "accessibility.h"
#include "accessible_objects.h"
#include "automation_api.h"

#include <algorithm>

namespace accessibility {

namespace {

using namespace std::chrono_literals;

// Receive mode's changes come with every DMX frame (44 a second, each
// frame's band change a row of cells). They are told once the levels have
// rested `rest`, or `longest` after the first change while they never
// rest; the table at most every `tableSpacing`, the focused cell at most
// every `focusedSpacing`. So a reader hears at most 2 + 5 events a second
// of them however the levels move, besides the light's one a step; it
// hears the focused cell's new level at most 200 ms after its levels came
// to rest, and something of levels that never rest every half second.
constexpr auto rest = 100ms;
constexpr auto longest = 500ms;
constexpr auto tableSpacing = 500ms;
constexpr auto focusedSpacing = 200ms;
// A timer that fires this little before a telling is due has found it due.
constexpr auto early = 5ms;

std::wstring counted(std::wstring_view what, size_t cells) {
    return std::wstring(what) + L", " + std::to_wstring(cells) + (cells == 1 ? L" cell changed" : L" cells changed");
}

}  // namespace

void Announcer::Pending::changed(Clock::time_point now) noexcept {
    if (!waiting) first = now;
    waiting = true;
    last = now;
}

Announcer::Clock::time_point Announcer::Pending::due(std::chrono::milliseconds spacing) const noexcept {
    return std::max(std::min(last + rest, first + longest), lastTold + spacing);
}

bool Announcer::Pending::rested(Clock::time_point now) const noexcept { return now + early >= last + rest; }

Announcer::Announcer(AccessibleGrid& grid, AccessibleObjects& objects)
    : grid_(grid), objects_(objects), timer_(grid.accessibleWindow(), [this] { tellDue(); }) {}

void Announcer::raise(DWORD event, LONG child) const noexcept {
    NotifyWinEvent(event, grid_.accessibleWindow().hwnd(), gridObjectId, child);
}

void Announcer::notify(std::wstring_view text, bool received) noexcept {
    using platform::automation::NotificationKind;
    using platform::automation::NotificationProcessing;
    // Only for a client that has asked for our elements: no element is
    // made for nobody.
    if (!platform::accessibility::automationInUse()) return;
    try {
        const std::wstring said(text);
        if (received)
            platform::accessibility::raiseNotification(objects_.automationGrid(), NotificationKind::other,
                                                       NotificationProcessing::mostRecent, said.c_str(), L"Pattern.Received");
        else
            platform::accessibility::raiseNotification(objects_.automationGrid(), NotificationKind::actionCompleted,
                                                       NotificationProcessing::importantMostRecent, said.c_str(), L"Pattern.Changed");
    } catch (...) {
        // Out of memory: the notification is not given; the events were.
    }
}

void Announcer::cellChanged(GridCell cell) noexcept {
    cellTold(cell);
    raise(EVENT_OBJECT_VALUECHANGE, grid_.gridSize().idOf(cell));
}

void Announcer::cellsChanged(const std::vector<GridCell>& cells, std::wstring_view what) noexcept {
    if (cells.empty()) return;
    for (const GridCell& cell : cells) cellTold(cell);
    const std::optional<GridCell> focused =
        grid_.gridFocused() && std::find(cells.begin(), cells.end(), grid_.cursor()) != cells.end() ? std::optional(grid_.cursor())
                                                                                                     : std::nullopt;
    const platform::LoadToken load = grid_.accessibleWindow().thisLoad();
    raise(EVENT_OBJECT_REORDER, CHILDID_SELF);
    if (!load.current()) return;
    if (focused) raise(EVENT_OBJECT_VALUECHANGE, grid_.gridSize().idOf(*focused));
    if (!load.current()) return;
    try {
        notify(counted(what, cells.size()), false);
    } catch (...) {
    }
}

void Announcer::ensureSized() {
    const size_t cells = static_cast<size_t>(grid_.gridSize().cells());
    if (before_.size() != cells) before_.assign(cells, std::nullopt);
}

// Telling is never what fails a change: a cell that cannot be put off is
// left untold.
void Announcer::cellReceived(GridCell cell, std::wstring_view before) noexcept try {
    ensureSized();
    const auto now = Clock::now();
    auto& was = before_[static_cast<size_t>(grid_.gridSize().idOf(cell) - 1)];
    if (!was) was.emplace(before);
    table_.changed(now);
    if (grid_.gridFocused() && grid_.cursor() == cell) {
        if (!focused_.waiting || !(focusedCell_ == cell)) {
            focused_.waiting = false;
            focusedCell_ = cell;
            focusedBefore_.assign(before);
        }
        focused_.changed(now);
    }
    schedule();
} catch (...) {
}

void Announcer::cellTold(GridCell cell) noexcept {
    const size_t index = static_cast<size_t>(grid_.gridSize().idOf(cell) - 1);
    if (index < before_.size()) before_[index].reset();
    if (focused_.waiting && focusedCell_ == cell) focused_.waiting = false;
}

void Announcer::cursorMoved() noexcept {
    if (grid_.gridFocused()) raise(EVENT_OBJECT_FOCUS, grid_.gridSize().idOf(grid_.cursor()));
}

// One event a step for the whole grid, whose value names the step, not
// one per cell the light passes: readers speak the value changes of the
// object with the focus, so a reader on a cell is not interrupted every
// second, and one that follows the grid hears where the light is.
void Announcer::lightMoved() noexcept { raise(EVENT_OBJECT_VALUECHANGE, CHILDID_SELF); }

void Announcer::reset() noexcept {
    before_.clear();
    table_ = {};
    focused_ = {};
    timer_.stop();
}

void Announcer::schedule() {
    std::optional<Clock::time_point> next;
    if (table_.waiting) next = table_.due(tableSpacing);
    if (focused_.waiting) next = std::min(next.value_or(Clock::time_point::max()), focused_.due(focusedSpacing));
    if (!next) {
        timer_.stop();
        return;
    }
    // A timer that fires sooner looks again then; one set later is set anew.
    if (timer_.set() && timer_.due() <= *next + early) return;
    timer_.set(std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()));
}

// The timer's event; what it raises lets our thread handle sent messages,
// so what is due is taken before anything is told.
void Announcer::tellDue() {
    const platform::LoadToken load = grid_.accessibleWindow().thisLoad();
    try {
        const auto now = Clock::now();
        const bool table = table_.waiting && table_.due(tableSpacing) <= now + early;
        const bool focused = focused_.waiting && focused_.due(focusedSpacing) <= now + early;
        if (focused) tellFocused(now);
        if (!load.current()) return;
        if (table) tellTable(now);
        if (!load.current()) return;
        schedule();
    } catch (...) {
        // Out of memory, or no timer to be had: what was due is not told.
    }
}

// The rows whose cells changed, each with its level now: only those that
// differ from before, once the levels have rested; every row that changed
// at all while they never rest, so that something is heard of them.
void Announcer::tellTable(Clock::time_point now) {
    ensureSized();
    const bool rested = table_.rested(now);
    table_.waiting = false;
    table_.lastTold = now;
    const GridSize size = grid_.gridSize();
    std::wstring said;
    for (std::int16_t channel = 1; channel <= size.channels; ++channel) {
        for (std::int16_t step = 1; step <= size.steps; ++step) {
            const GridCell cell{step, channel};
            auto& was = before_[static_cast<size_t>(size.idOf(cell) - 1)];
            if (!was) continue;
            const std::wstring level = grid_.cell(cell).level;
            if (rested && level == *was) continue;
            if (!said.empty()) said += L", ";
            said += grid_.rowName(channel) + L" " + level;
            break;
        }
    }
    std::fill(before_.begin(), before_.end(), std::nullopt);
    if (said.empty()) return;
    const platform::LoadToken load = grid_.accessibleWindow().thisLoad();
    raise(EVENT_OBJECT_REORDER, CHILDID_SELF);
    if (load.current()) notify(said, true);
}

void Announcer::tellFocused(Clock::time_point now) {
    const bool rested = focused_.rested(now);
    focused_.waiting = false;
    focused_.lastTold = now;
    // Moved meanwhile: the cursor's focus event told its cell's level.
    if (!grid_.gridFocused() || !(grid_.cursor() == focusedCell_)) return;
    if (rested && grid_.cell(focusedCell_).level == focusedBefore_) return;
    raise(EVENT_OBJECT_VALUECHANGE, grid_.gridSize().idOf(focusedCell_));
}

}  // namespace accessibility
