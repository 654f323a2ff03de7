#pragma once
// The grid as UI Automation shows it: below the window's own element a
// DataGrid, "Pattern", whose 240 DataItem elements are the cells, each
// with its Name, its RuntimeId, its BoundingRectangle and its level as
// ItemStatus; the Grid and GridItem patterns on both. UI Automation calls
// the providers on threads of its own: each call is carried over to the
// window's thread. Once the load they belong to is gone they answer that
// the element is not available.

#include <uiautomationcore.h>
#include <wrl/client.h>

namespace mainwindow {

class frmTutorMain;

// The window's root element: the fragment root that hosts the grid.
Microsoft::WRL::ComPtr<IRawElementProviderSimple> makeAutomationRoot(frmTutorMain& window);

}  // namespace mainwindow
