#include "accessible_objects.h"

#include "accessibility.h"
#include "active_accessibility.h"
#include "ui_automation.h"

namespace accessibility {

namespace platformAccess = platform::accessibility;

bool AccessibleObjects::answer(WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // While the window is being made (a reader acting on its buttons'
    // creation asks for their parent) its load does not stand yet: an
    // object made now would serve no load, and stay cached as such.
    platform::Form& window = grid_.accessibleWindow();
    if (!window.thisLoad().current()) return false;
    const LONG id = static_cast<LONG>(static_cast<DWORD>(lParam));
    if (id == OBJID_CLIENT || id == gridObjectId) {
        result = platformAccess::resultFromObject(IID_IAccessible, wParam, id == OBJID_CLIENT ? client() : table());
        return result != 0;
    }
    if (id == platform::automation::rootObjectId) {
        result = platformAccess::returnRawElementProvider(window.hwnd(), wParam, lParam, automationRoot());
        return true;
    }
    return false;
}

void AccessibleObjects::forget() noexcept {
    client_.Reset();
    table_.Reset();
    root_.Reset();
    automationGrid_.Reset();
    cells_.clear();
}

// A client that still holds an object of this load, in this process or
// another, is answered by the object itself; the object keeps the library
// while it is held.
void AccessibleObjects::unloading() noexcept {
    forget();
    platformAccess::releaseProviders(grid_.accessibleWindow().hwnd());
}

IAccessible* AccessibleObjects::client() {
    if (!client_) client_ = makeClientAccessible(*this);
    return client_.Get();
}

IAccessible* AccessibleObjects::table() {
    if (!table_) table_ = makeTableAccessible(*this);
    return table_.Get();
}

IRawElementProviderSimple* AccessibleObjects::automationRoot() {
    if (!root_) root_ = makeAutomationRoot(*this);
    return root_.Get();
}

IRawElementProviderSimple* AccessibleObjects::automationGrid() {
    if (!automationGrid_) automationGrid_ = makeAutomationGrid(*this);
    return automationGrid_.Get();
}

IRawElementProviderSimple* AccessibleObjects::automationCell(GridCell cell) {
    const GridSize size = grid_.gridSize();
    if (cells_.empty()) cells_.resize(static_cast<size_t>(size.cells()));
    auto& element = cells_[static_cast<size_t>(size.idOf(cell) - 1)];
    if (!element) element = makeAutomationCell(*this, cell);
    return element.Get();
}

}  // namespace accessibility
