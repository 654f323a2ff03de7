#pragma once
// The window as Active Accessibility shows it: its client area, in which
// the four buttons keep their standard objects and the grid is a table,
// each cell a simple child of it (grid_cells.h). The objects belong to
// one load of the window; once it is gone they answer that they are
// disconnected, and nothing else.

#include <oleacc.h>
#include <wrl/client.h>

namespace mainwindow {

class frmTutorMain;

Microsoft::WRL::ComPtr<IAccessible> makeClientAccessible(frmTutorMain& window);
Microsoft::WRL::ComPtr<IAccessible> makeGridAccessible(frmTutorMain& window);

}  // namespace mainwindow
