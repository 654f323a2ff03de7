#pragma once
// The window as Active Accessibility shows it: its client area, in which
// the buttons keep their standard objects and the grid is a table, each
// cell a simple child of it (its child id, accessible_grid.h). The objects
// belong to one load of the window; once it is gone they answer that they
// are disconnected, and nothing else.

#include <oleacc.h>
#include <wrl/client.h>

namespace accessibility {

class AccessibleObjects;

Microsoft::WRL::ComPtr<IAccessible> makeClientAccessible(AccessibleObjects& objects);
Microsoft::WRL::ComPtr<IAccessible> makeTableAccessible(AccessibleObjects& objects);

}  // namespace accessibility
