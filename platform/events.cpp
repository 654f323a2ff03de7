#include "events.h"

#include <deque>
#include <utility>

namespace platform {

namespace {

int depth = 0;
EntryTally tally;
// Set while runDeferredEvents works through the line, which it does to
// the end: the events it runs need not ask for another round.
bool draining = false;

struct Deferred {
    HWND window;
    std::function<void()> handler;
};

std::deque<Deferred>& waiting() {
    static std::deque<Deferred> line;
    return line;
}

// Posted to the window of the first in line; a window that is gone takes
// its handlers with it.
void askForRun() noexcept {
    auto& line = waiting();
    while (!line.empty()) {
        if (PostMessageW(line.front().window, runDeferredEventsMessage, 0, 0)) return;
        line.pop_front();
    }
}

}  // namespace

EventUnderWay::EventUnderWay() noexcept { ++depth; }

EventUnderWay::~EventUnderWay() {
    if (--depth == 0 && !draining && !waiting().empty()) askForRun();
}

bool eventUnderWay() noexcept { return depth != 0; }

EntryTally entryTally() noexcept { return tally; }

void countEntry(const IID* hostCallInterface) noexcept {
    if (hostCallInterface == nullptr) {
        ++tally.handlers;
        return;
    }
    ++tally.hostCalls;
    tally.lastInterface = *hostCallInterface;
}

void deferEvent(HWND window, std::function<void()> handler) {
    waiting().push_back({window, std::move(handler)});
    if (depth == 0 && !draining) askForRun();
}

void runDeferredEvents() noexcept {
    if (depth != 0 || draining) return;
    draining = true;
    auto& line = waiting();
    while (depth == 0 && !line.empty()) {
        const std::function<void()> handler = std::move(line.front().handler);
        line.pop_front();
        const EventUnderWay event;
        try {
            handler();
        } catch (...) {
            // The handler reports its own failures; nothing may stop the line.
        }
    }
    draining = false;
}

}  // namespace platform
