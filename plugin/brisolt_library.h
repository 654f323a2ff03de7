#pragma once
// Our own type library, which the plug-in's class and its default
// interface are described in.

#include "Brisolt.h"
#include "type_info.h"

namespace plugin {
inline constexpr platform::TypeLibraryRef brisoltLibrary{LIBID_Brisolt, 1, 0};
}  // namespace plugin
