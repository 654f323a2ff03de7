#pragma once
// The grid as UI Automation shows it: below the window's own element a
// DataGrid whose DataItem elements are the cells, each with its Name, its
// RuntimeId, its BoundingRectangle, its level as ItemStatus and, in the
// running light's column, a HelpText that says so; the Grid and GridItem
// patterns on both. UI Automation calls the providers on threads of its
// own: each call is carried over to the window's thread, and waits for it
// a bounded time. Once the load they belong to is gone they answer that
// the element is not available.

#include <uiautomationcore.h>
#include <wrl/client.h>

namespace accessibility {

class AccessibleObjects;
struct GridCell;

// The window's root element: the fragment root that hosts the grid.
Microsoft::WRL::ComPtr<IRawElementProviderSimple> makeAutomationRoot(AccessibleObjects& objects);
Microsoft::WRL::ComPtr<IRawElementProviderSimple> makeAutomationGrid(AccessibleObjects& objects);
Microsoft::WRL::ComPtr<IRawElementProviderSimple> makeAutomationCell(AccessibleObjects& objects, GridCell cell);

// For tests: how many elements this module has made.
unsigned long automationElementsMade() noexcept;

}  // namespace accessibility
