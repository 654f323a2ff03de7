#include "host_call.h"

namespace platform {

namespace {
// Host calls under way; those our own code makes inside one are not
// counted as entries.
int depth = 0;
}  // namespace

HostCallEntry::HostCallEntry(IUnknown& object, REFIID interfaceId) noexcept : object_(object) {
    if (depth++ == 0) countEntry(&interfaceId);
}

HostCallEntry::~HostCallEntry() { --depth; }

}  // namespace platform
