#pragma once
// The two type libraries our interfaces are described in.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "type_info.h"

namespace plugin {
inline constexpr platform::TypeLibraryRef brisoltLibrary{LIBID_Brisolt, 1, 0};
inline constexpr platform::TypeLibraryRef kavrelLibrary{LIBID_KavrelTypeLib, 2, 1};
}  // namespace plugin
