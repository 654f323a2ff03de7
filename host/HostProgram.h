#pragma once
// The stand-in host program: what a host does with its plug-in from start
// to end, as the options say. Returns the exit status (0, or 1 when the
// plug-in could not be created, initialised or described, or the
// screenshot asked for could not be saved).

#include "HostOptions.h"

namespace host {

int runHost(const HostOptions& options);

// --unregister: takes back the host's own registration, that of the type
// library beside it (the ModuleDescriptor class is registered only while
// the host runs). Status 0, or 1 when it could not.
int unregisterHost();

}  // namespace host
