#pragma once
// The one way in for a host's call of a member of one of our objects
// (ComObject::hostCall in com_object.h wraps it): the call is an event of
// the plug-in (events.h), its errors become its HRESULT with error info
// naming the interface it came through (boundary.h), and the module and
// the object stay for as long as it runs, whatever the host lets go of
// meanwhile: a host whose loop runs inside the call may release its last
// reference and unload what is unused.

#include "events.h"

#include <windows.h>
#include <unknwn.h>

namespace platform {

class HostCallEntry {
public:
    HostCallEntry(IUnknown& object, REFIID interfaceId) noexcept;
    ~HostCallEntry();
    HostCallEntry(const HostCallEntry&) = delete;
    HostCallEntry& operator=(const HostCallEntry&) = delete;

private:
    // Declared in the order they are let go of last: the event ends, then
    // the object is let go of. The object's reference holds the module too
    // (com_object.h).
    class ObjectHold {
    public:
        explicit ObjectHold(IUnknown& object) noexcept : object_(object) { object_.AddRef(); }
        ~ObjectHold() { object_.Release(); }
        ObjectHold(const ObjectHold&) = delete;
        ObjectHold& operator=(const ObjectHold&) = delete;

    private:
        IUnknown& object_;
    };
    ObjectHold object_;
    EventUnderWay event_;
};

}  // namespace platform
