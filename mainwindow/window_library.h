#pragma once
// The window's own type library, which its interface _frmTutorMain is
// described in: Brisolt.dll's second TYPELIB resource, registered nowhere.

#include "type_info.h"
#include "window_interface.h"

namespace mainwindow {
inline constexpr platform::TypeLibraryRef windowLibrary{LIBID_BrisoltWindow, 1, 0, 2};
}  // namespace mainwindow
