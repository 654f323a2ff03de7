#pragma once
// The host's type library under the name it had beside our own, for the
// code that still spells it so (the main window, the stand-in host's
// recording objects). New code includes kavrel_library.h.

#include "kavrel_library.h"

namespace plugin {
using contract::kavrelLibrary;
}  // namespace plugin
