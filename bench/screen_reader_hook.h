#pragma once
// A screen reader's share of the benchmark: a second process (this one
// run with --listen-winevents and this process's id) that listens to
// every process's reorder, focus and value events out of context, as a
// screen reader does. What the plug-in pays for its events is then what
// raising them costs with a listener.

#include "owners.h"

namespace bench {

class ScreenReaderHook {
public:
    // Started, and listening, when this returns.
    ScreenReaderHook();
    ScreenReaderHook(const ScreenReaderHook&) = delete;
    ScreenReaderHook& operator=(const ScreenReaderHook&) = delete;
    ~ScreenReaderHook() { stop(); }

    // The value changes and reorders of this process's windows it has heard
    // so far (those of others, and its focus events, are heard but not
    // counted).
    long eventsHeard();

private:
    // Its input ends, and it ends; by its handle if it does not.
    void stop() noexcept;

    platform::unique_handle process_;
    platform::unique_handle toIt_;
    platform::unique_handle fromIt_;
};

// The second process's own run: listens until its standard input ends,
// answering each line with the number of value changes and reorders heard
// from the windows of process `counted`.
int listenToWinEvents(DWORD counted);

}  // namespace bench
