#pragma once
// A window's objects for assistive technology, for one load of it: Active
// Accessibility's client area and grid (active_accessibility.h), UI
// Automation's root, grid and cells (ui_automation.h). Each is made on
// first use and kept until the load ends, so every client and every
// navigation gets the same object again; a client that holds one longer
// is told by the object itself that it is disconnected. Used on the
// window's thread only (UI Automation's calls are carried there).

#include "accessible_grid.h"

#include <oleacc.h>
#include <uiautomationcore.h>
#include <wrl/client.h>

#include <vector>

namespace accessibility {

// The grid's own object id, with which it is asked for and its events are
// raised: ids above 0 are the window's to give.
inline constexpr LONG gridObjectId = 1;

class AccessibleObjects {
public:
    explicit AccessibleObjects(AccessibleGrid& grid) noexcept : grid_(grid) {}
    AccessibleObjects(const AccessibleObjects&) = delete;
    AccessibleObjects& operator=(const AccessibleObjects&) = delete;

    AccessibleGrid& grid() const noexcept { return grid_; }

    // The window's answer to WM_GETOBJECT: true when answered, with the
    // answer in `result`.
    bool answer(WPARAM wParam, LPARAM lParam, LRESULT& result);
    // At load: what was made for the load before is no longer handed out
    // (one asked for after unloading(), while the old window was still
    // being destroyed, belongs to that load too).
    void forget() noexcept;
    // The window is about to be destroyed: UI Automation lets go of what
    // it holds of it, too.
    void unloading() noexcept;

    IAccessible* client();
    IAccessible* table();
    IRawElementProviderSimple* automationRoot();
    IRawElementProviderSimple* automationGrid();
    // `cell` must lie in the grid.
    IRawElementProviderSimple* automationCell(GridCell cell);

private:
    AccessibleGrid& grid_;
    Microsoft::WRL::ComPtr<IAccessible> client_;
    Microsoft::WRL::ComPtr<IAccessible> table_;
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> root_;
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> automationGrid_;
    std::vector<Microsoft::WRL::ComPtr<IRawElementProviderSimple>> cells_;
};

}  // namespace accessibility
