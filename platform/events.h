#pragma once
// The plug-in handles one event at a time, to completion: a tick, a click,
// a mouse press, or a host's call into one of our objects. A host's call
// may run a message loop of its own (a modal wait, a message box), and so
// do our own prompts, so messages for our windows can arrive while an
// event is still under way. They must not start another one inside it.
//
// Each event holds an EventUnderWay while it runs. A form's handlers
// (form.h) start only while none is held: a tick that falls due meanwhile
// is dropped (its timer keeps the beat), a click or a press waits in line
// and runs once the event has ended, in the order they came, from the
// message loop that runs next. A host's call cannot wait, since its caller
// waits for the answer: it runs at once, and holds one too, so nothing
// starts inside it. All on one thread: a counter, no locks.

#include <windows.h>

#include <functional>

namespace platform {

class EventUnderWay {
public:
    EventUnderWay() noexcept;
    ~EventUnderWay();
    EventUnderWay(const EventUnderWay&) = delete;
    EventUnderWay& operator=(const EventUnderWay&) = delete;
};

bool eventUnderWay() noexcept;

// A handler that came while an event was under way, with the window whose
// message loop is to run it: once the event has ended, that window is
// posted runDeferredEventsMessage. The handler itself must make sure its
// window is still the one it came to: a form's hold the LoadToken of the
// load they came to (form.h), never the form.
void deferEvent(HWND window, std::function<void()> handler);

// Runs the waiting handlers in the order they came, each as an event of
// its own, while no other is under way; nothing while one is.
void runDeferredEvents() noexcept;

// How the plug-in's code was entered, for tests, which check every member
// of every interface and every handler of every form against the one way
// in of each: host calls that entered from outside through hostCall
// (com_object.h), not those our own code makes inside one, with the
// interface the last came through; and handlers run through a form's
// runHandler (form.h), at once or after waiting.
struct EntryTally {
    unsigned long hostCalls = 0;
    IID lastInterface{};
    unsigned long handlers = 0;
};
EntryTally entryTally() noexcept;
// A host call through that interface, or (null) a handler.
void countEntry(const IID* hostCallInterface) noexcept;

// What a form does on this message: runDeferredEvents().
inline constexpr UINT runDeferredEventsMessage = WM_APP + 0x3B0;

}  // namespace platform
