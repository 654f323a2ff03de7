#pragma once
// The stand-in host program: what a host does with its plug-in from start
// to end, as the options say. Returns the exit status (0, or 1 when the
// plug-in could not be created, initialised or described).

#include "HostOptions.h"

namespace host {

int runHost(const HostOptions& options);

}  // namespace host
