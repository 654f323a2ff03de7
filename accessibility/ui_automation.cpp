#include "ui_automation.h"

#include "accessibility.h"
#include "accessible_objects.h"
#include "automation_api.h"
#include "com_object.h"
#include "owners.h"
#include "window_thread.h"

#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <string>

namespace accessibility {

using Microsoft::WRL::ComPtr;
namespace automation = platform::automation;

namespace {

// How long a call waits for the window's thread: a window that does not
// look at its messages for longer does not hold up the reader with it.
constexpr std::chrono::seconds callBound{3};

std::atomic<unsigned long> elementsMade{0};

// A kept element, handed over with a reference of the caller's own.
template <class Interface>
HRESULT handOver(IUnknown* element, Interface** result) {
    return element->QueryInterface(IID_PPV_ARGS(result));
}

void setText(VARIANT* result, const std::wstring& text) {
    V_BSTR(result) = platform::unique_bstr(text).release();
    V_VT(result) = VT_BSTR;
}

void setNumber(VARIANT* result, LONG number) noexcept {
    V_VT(result) = VT_I4;
    V_I4(result) = number;
}

void setFlag(VARIANT* result, bool flag) noexcept {
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

UiaRect onScreen(const RECT& place) noexcept {
    return {static_cast<double>(place.left), static_cast<double>(place.top), static_cast<double>(place.right - place.left),
            static_cast<double>(place.bottom - place.top)};
}

// [UiaAppendRuntimeId, id]: UI Automation puts the window's id in front.
SAFEARRAY* runtimeId(LONG id) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    if (array == nullptr) throw std::bad_alloc();
    const LONG values[2] = {automation::appendRuntimeId, id};
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, const_cast<LONG*>(&values[i]));
    return array;
}

// What every element shares: the load it serves, and the way each call
// comes to the window's thread.
template <class Derived, class... Patterns>
class Element : public platform::ComObject<Derived, platform::Plain<IRawElementProviderSimple>,
                                           platform::Plain<IRawElementProviderFragment>, platform::Plain<Patterns>...> {
public:
    explicit Element(AccessibleObjects& objects)
        : objects_(objects), handle_(objects.grid().accessibleWindow().hwnd()), load_(objects.grid().accessibleWindow().thisLoad()) {
        ++elementsMade;
    }

    // Not through hostCall: a constant, answered on UI Automation's thread
    // without waiting for the window's, and asked of every element.
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) noexcept override {
        if (options == nullptr) return E_POINTER;
        // Not ProviderOptions_UseComThreading: the calls come on UI
        // Automation's threads and each is carried to ours (see call()).
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** provider) noexcept override {
        if (provider == nullptr) return E_POINTER;
        *provider = nullptr;
        return call(&IRawElementProviderSimple::GetPatternProvider, [&] { return static_cast<Derived*>(this)->pattern(pattern, provider); });
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) noexcept override {
        if (value == nullptr) return E_POINTER;
        VariantInit(value);
        return call(&IRawElementProviderSimple::GetPropertyValue, [&] {
            static_cast<Derived*>(this)->property(property, value);
            return S_OK;
        });
    }
    // Not through hostCall: a constant (no host element: only the root is
    // hosted, by the window), as get_ProviderOptions.
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) noexcept override {
        if (host == nullptr) return E_POINTER;
        *host = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** to) noexcept override {
        if (to == nullptr) return E_POINTER;
        *to = nullptr;
        return call(&IRawElementProviderFragment::Navigate, [&] { return static_cast<Derived*>(this)->navigate(direction, to); });
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) noexcept override {
        if (id == nullptr) return E_POINTER;
        *id = nullptr;
        return call(&IRawElementProviderFragment::GetRuntimeId, [&] {
            *id = static_cast<Derived*>(this)->runtimeId();
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* place) noexcept override {
        if (place == nullptr) return E_POINTER;
        *place = {};
        return call(&IRawElementProviderFragment::get_BoundingRectangle, [&] {
            *place = static_cast<Derived*>(this)->place();
            return S_OK;
        });
    }
    // Not through hostCall: a constant (nothing is embedded in the grid),
    // as get_ProviderOptions.
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** roots) noexcept override {
        if (roots == nullptr) return E_POINTER;
        *roots = nullptr;
        return S_OK;
    }
    // The focus moves as a key moves it, once this call has ended.
    HRESULT STDMETHODCALLTYPE SetFocus() noexcept override {
        return call(&IRawElementProviderFragment::SetFocus, [&] {
            static_cast<Derived*>(this)->focus();
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** root) noexcept override {
        if (root == nullptr) return E_POINTER;
        *root = nullptr;
        return call(&IRawElementProviderFragment::get_FragmentRoot, [&] { return handOver(objects().automationRoot(), root); });
    }

protected:
    // On the window's thread, entering as a host's call of `member` does,
    // while the load lasts. The window's handle was taken on its thread
    // when the element was made; a window that is gone answers the same,
    // one whose thread does not answer in time that it timed out.
    template <class I, class Member, class Body>
    HRESULT call(Member I::*member, Body&& body) noexcept {
        return platform::onWindowThread(
            handle_,
            [&]() -> HRESULT {
                return this->hostCall(member, [&]() -> HRESULT {
                    if (!load_.current()) return automation::elementNotAvailable;
                    return body();
                });
            },
            automation::elementNotAvailable, automation::timeout, callBound);
    }

    // A pattern's number, read on the window's thread as any member is.
    template <class I, class Member, class Read>
    HRESULT number(Member I::*member, int* result, Read&& read) noexcept {
        if (result == nullptr) return E_POINTER;
        *result = 0;
        return call(member, [&] {
            *result = read();
            return S_OK;
        });
    }

    AccessibleObjects& objects() const noexcept { return objects_; }
    AccessibleGrid& grid() const noexcept { return objects_.grid(); }

private:
    // Not counted: UI Automation lets go of its elements on its own
    // threads, and the window is the window thread's alone. The window,
    // and so this (its member), outlives every element
    // (accessible_objects.h); load_ says whether it still shows our load.
    AccessibleObjects& objects_;
    const HWND handle_;
    const platform::LoadToken load_;
};

// ------------------------------------------------------------ the cells

class Cell final : public Element<Cell, IGridItemProvider> {
public:
    Cell(AccessibleObjects& objects, GridCell cell) : Element(objects), cell_(cell) {}

    HRESULT pattern(PATTERNID pattern, IUnknown** provider) {
        if (pattern != UIA_GridItemPatternId) return S_OK;
        return QueryInterface(IID_PPV_ARGS(provider));
    }
    void property(PROPERTYID property, VARIANT* value) {
        switch (property) {
        case UIA_ControlTypePropertyId: setNumber(value, automation::dataItemControlType); break;
        case UIA_NamePropertyId: setText(value, grid().cell(cell_).name); break;
        case UIA_ItemStatusPropertyId: setText(value, grid().cell(cell_).level); break;
        case UIA_HelpTextPropertyId:
            if (grid().cell(cell_).lit) setText(value, L"Running light");
            break;
        case UIA_IsKeyboardFocusablePropertyId: setFlag(value, true); break;
        case UIA_HasKeyboardFocusPropertyId: setFlag(value, grid().cell(cell_).focused); break;
        }
    }
    HRESULT navigate(NavigateDirection direction, IRawElementProviderFragment** to) {
        const GridSize size = grid().gridSize();
        std::optional<GridCell> next;
        switch (direction) {
        case NavigateDirection_Parent: return handOver(objects().automationGrid(), to);
        case NavigateDirection_NextSibling: next = size.cellOf(size.idOf(cell_) + 1); break;
        case NavigateDirection_PreviousSibling: next = size.cellOf(size.idOf(cell_) - 1); break;
        default: return S_OK;  // no children
        }
        if (!next) return S_OK;
        return handOver(objects().automationCell(*next), to);
    }
    SAFEARRAY* runtimeId() const { return accessibility::runtimeId(grid().gridSize().idOf(cell_)); }
    UiaRect place() const { return onScreen(grid().cellOnScreen(cell_)); }
    void focus() { grid().focusCell(cell_); }

    HRESULT STDMETHODCALLTYPE get_Row(int* row) noexcept override {
        return number(&IGridItemProvider::get_Row, row, [&] { return cell_.channel - 1; });
    }
    HRESULT STDMETHODCALLTYPE get_Column(int* column) noexcept override {
        return number(&IGridItemProvider::get_Column, column, [&] { return cell_.step - 1; });
    }
    HRESULT STDMETHODCALLTYPE get_RowSpan(int* span) noexcept override {
        return number(&IGridItemProvider::get_RowSpan, span, [] { return 1; });
    }
    HRESULT STDMETHODCALLTYPE get_ColumnSpan(int* span) noexcept override {
        return number(&IGridItemProvider::get_ColumnSpan, span, [] { return 1; });
    }
    HRESULT STDMETHODCALLTYPE get_ContainingGrid(IRawElementProviderSimple** grid) noexcept override {
        if (grid == nullptr) return E_POINTER;
        *grid = nullptr;
        return call(&IGridItemProvider::get_ContainingGrid, [&] { return handOver(objects().automationGrid(), grid); });
    }

private:
    const GridCell cell_;
};

// ------------------------------------------------------------ the grid

class Grid final : public Element<Grid, IGridProvider> {
public:
    using Element::Element;

    HRESULT pattern(PATTERNID pattern, IUnknown** provider) {
        if (pattern != UIA_GridPatternId) return S_OK;
        return QueryInterface(IID_PPV_ARGS(provider));
    }
    void property(PROPERTYID property, VARIANT* value) {
        switch (property) {
        case UIA_ControlTypePropertyId: setNumber(value, automation::dataGridControlType); break;
        case UIA_NamePropertyId: setText(value, grid().gridFacts().name); break;
        case UIA_AcceleratorKeyPropertyId: setText(value, grid().gridFacts().shortcut); break;
        case UIA_IsKeyboardFocusablePropertyId: setFlag(value, true); break;
        // The cursor's cell has it, not the grid.
        case UIA_HasKeyboardFocusPropertyId: setFlag(value, false); break;
        }
    }
    HRESULT navigate(NavigateDirection direction, IRawElementProviderFragment** to) {
        const GridSize size = grid().gridSize();
        switch (direction) {
        case NavigateDirection_Parent: return handOver(objects().automationRoot(), to);
        case NavigateDirection_FirstChild: return handOver(objects().automationCell(*size.cellOf(1)), to);
        case NavigateDirection_LastChild: return handOver(objects().automationCell(*size.cellOf(size.cells())), to);
        default: return S_OK;  // its siblings are the buttons, which the system serves
        }
    }
    SAFEARRAY* runtimeId() const { return accessibility::runtimeId(0); }
    UiaRect place() const { return onScreen(grid().gridOnScreen()); }
    void focus() { grid().focusCell(grid().cursor()); }

    HRESULT STDMETHODCALLTYPE GetItem(int row, int column, IRawElementProviderSimple** item) noexcept override {
        if (item == nullptr) return E_POINTER;
        *item = nullptr;
        return call(&IGridProvider::GetItem, [&] {
            const GridSize size = grid().gridSize();
            if (row < 0 || row >= size.channels || column < 0 || column >= size.steps) return E_INVALIDARG;
            return handOver(objects().automationCell({static_cast<std::int16_t>(column + 1), static_cast<std::int16_t>(row + 1)}), item);
        });
    }
    HRESULT STDMETHODCALLTYPE get_RowCount(int* count) noexcept override {
        return number(&IGridProvider::get_RowCount, count, [&] { return grid().gridSize().channels; });
    }
    HRESULT STDMETHODCALLTYPE get_ColumnCount(int* count) noexcept override {
        return number(&IGridProvider::get_ColumnCount, count, [&] { return grid().gridSize().steps; });
    }
};

// ------------------------------------------------------------ the root

// Hosted by the window: its name, type and place are the window's, which
// the system's own provider for it supplies.
class Root final : public Element<Root, IRawElementProviderFragmentRoot> {
public:
    using Element::Element;

    HRESULT pattern(PATTERNID, IUnknown**) { return S_OK; }
    void property(PROPERTYID, VARIANT*) {}
    HRESULT navigate(NavigateDirection direction, IRawElementProviderFragment** to) {
        if (direction != NavigateDirection_FirstChild && direction != NavigateDirection_LastChild) return S_OK;
        return handOver(objects().automationGrid(), to);
    }
    SAFEARRAY* runtimeId() const { return nullptr; }
    UiaRect place() const { return {}; }
    void focus() {}

    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) noexcept override {
        if (host == nullptr) return E_POINTER;
        *host = nullptr;
        return call(&IRawElementProviderSimple::get_HostRawElementProvider, [&] {
            return platform::accessibility::hostProviderFromWindow(grid().accessibleWindow().hwnd(), host);
        });
    }
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** found) noexcept override {
        if (found == nullptr) return E_POINTER;
        *found = nullptr;
        return call(&IRawElementProviderFragmentRoot::ElementProviderFromPoint, [&] {
            const POINT at{static_cast<LONG>(x), static_cast<LONG>(y)};
            if (const auto cell = grid().cellAtScreen(at)) return handOver(objects().automationCell(*cell), found);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** focused) noexcept override {
        if (focused == nullptr) return E_POINTER;
        *focused = nullptr;
        return call(&IRawElementProviderFragmentRoot::GetFocus, [&] {
            if (!grid().gridFocused()) return S_OK;
            return handOver(objects().automationCell(grid().cursor()), focused);
        });
    }
};

template <class Made, class... Arguments>
ComPtr<IRawElementProviderSimple> make(AccessibleObjects& objects, Arguments... arguments) {
    auto made = Made::create(objects, arguments...);
    if (!made) throw std::bad_alloc();
    return made;
}

}  // namespace

ComPtr<IRawElementProviderSimple> makeAutomationRoot(AccessibleObjects& objects) { return make<Root>(objects); }
ComPtr<IRawElementProviderSimple> makeAutomationGrid(AccessibleObjects& objects) { return make<Grid>(objects); }
ComPtr<IRawElementProviderSimple> makeAutomationCell(AccessibleObjects& objects, GridCell cell) {
    return make<Cell>(objects, cell);
}

unsigned long automationElementsMade() noexcept { return elementsMade.load(); }

}  // namespace accessibility
