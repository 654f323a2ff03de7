#pragma once
// The host's type library, which its interfaces are described in.

#include "KavrelTypeLib.h"
#include "type_info.h"

namespace contract {
inline constexpr platform::TypeLibraryRef kavrelLibrary{LIBID_KavrelTypeLib, 2, 1};
}  // namespace contract
