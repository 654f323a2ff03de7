#pragma once
// A screen reader's share of the benchmark: a second process (this one
// run with --listen-winevents) that listens to every process's focus and
// value events out of context, as a screen reader does. What the plug-in
// pays for its events is then what raising them costs with a listener.

namespace bench {

class ScreenReaderHook {
public:
    // Started, and listening, when this returns.
    ScreenReaderHook();
    ScreenReaderHook(const ScreenReaderHook&) = delete;
    ScreenReaderHook& operator=(const ScreenReaderHook&) = delete;
    // Ends the process, by its handle.
    ~ScreenReaderHook();

    // The events it has heard so far.
    long eventsHeard();

private:
    void* process_ = nullptr;
    void* toIt_ = nullptr;
    void* fromIt_ = nullptr;
};

// The second process's own run: listens until its standard input ends,
// answering each line with the number of events heard.
int listenToWinEvents();

}  // namespace bench
