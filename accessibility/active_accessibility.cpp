/*
 * Answers Active Accessibility clients with two COM objects: one for a window's client area and
 * one for the grid in it, whose cells are mere child ids of the grid's object. A call first has
 * its out pointers checked and cleared, then goes through WindowObject::answer(), which refuses it
 * with RPC_E_DISCONNECTED once the load the object was made for is over. The grid's object reads
 * and acts through AccessibleGrid. The client area's object passes questions about itself to the
 * system's standard object, but works out children, focus, hits and navigation on its own, because
 * it counts the grid and the child windows together as its children. The two reach each other
 * through AccessibleObjects, which keeps one of each per load.
 */
#include "active_accessibility.h"

#include "accessibility.h"
#include "accessible_objects.h"
#include "com_object.h"
#include "error.h"
#include "owners.h"

#include <new>
#include <string>
#include <vector>

namespace accessibility {

using Microsoft::WRL::ComPtr;
namespace platformAccess = platform::accessibility;

namespace {

// Overwrites without clearing, so `result` must hold nothing that needs releasing: callers pass a
// variant fresh from VariantInit or a new local one.
void setChild(VARIANT* result, LONG id) noexcept {
    V_VT(result) = VT_I4;
    V_I4(result) = id;
}

// Hands over a reference of its own.
void setObject(VARIANT* result, IUnknown* object) {
    // QueryInterface adds the reference that the client will release. The variant is filled only
    // after the check, so a failed query does not leave it typed as an object with no object in
    // it.
    IDispatch* dispatch = nullptr;
    platform::check(object->QueryInterface(IID_PPV_ARGS(&dispatch)));
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = dispatch;
}

// The child id a client passes: a number, as the standard objects take it.
std::optional<LONG> childOf(const VARIANT& child) noexcept {
    // A VT_I2 is widened to LONG. Any other type, VT_EMPTY and VT_DISPATCH included, gives no id,
    // which the callers turn into E_INVALIDARG.
    if (V_VT(&child) == VT_I4) return V_I4(&child);
    if (V_VT(&child) == VT_I2) return V_I2(&child);
    return std::nullopt;
}

// What both objects share: the load they serve, the calls a client may
// make of any object, and the way in of every call.
template <class Derived>
class WindowObject : public platform::ComObject<Derived, platform::Plain<IAccessible>, platform::Plain<IOleWindow>> {
public:
    // The load is taken once, here, and not looked up again: an object kept by a client across a
    // reload stays bound to the old load and does not begin to speak for the new one.
    explicit WindowObject(AccessibleObjects& objects)
        : objects_(objects), load_(objects.grid().accessibleWindow().thisLoad()) {}

    // Nothing but IAccessible's own members: clients call them directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        // A null pointer is refused before anything is written, and the output is cleared before
        // answer(), so that a client reads a defined value even when the call is refused as
        // disconnected. The members below keep the same order.
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return answer(&IDispatch::GetTypeInfoCount, [] { return S_OK; });
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override {
        // A null `info` is tolerated here, since the call ends in E_NOTIMPL or a disconnection in
        // either case.
        if (info != nullptr) *info = nullptr;
        return answer(&IDispatch::GetTypeInfo, [] { return E_NOTIMPL; });
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
        return answer(&IDispatch::GetIDsOfNames, [] { return E_NOTIMPL; });
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept override {
        return answer(&IDispatch::Invoke, [] { return E_NOTIMPL; });
    }

    // Names and values are read-only to clients: both setters refuse without looking at the child
    // id.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) noexcept override {
        return answer(&IAccessible::put_accName, [] { return E_NOTIMPL; });
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) noexcept override {
        return answer(&IAccessible::put_accValue, [] { return E_NOTIMPL; });
    }

    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override {
        if (window == nullptr) return E_POINTER;
        *window = nullptr;
        // The handle is read inside the load check, so an object that has outlived its load gives
        // out null and not the window of a later one.
        return answer(&IOleWindow::GetWindow, [&] {
            *window = grid().accessibleWindow().hwnd();
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) noexcept override {
        return answer(&IOleWindow::ContextSensitiveHelp, [] { return E_NOTIMPL; });
    }

protected:
    // Every call of `member` enters as a host's call does, and does
    // anything only while the load it was made for lasts.
    template <class I, class Member, class Body>
    HRESULT answer(Member I::*member, Body&& body) noexcept {
        // The load is checked on every call and inside hostCall, just ahead of the body. Bodies
        // can throw (standard() does, and building strings allocates), while this function and the
        // COM members are noexcept: an exception that got past hostCall would end the process.
        // Work that can throw therefore belongs in the body, not before answer().
        return this->hostCall(member, [&]() -> HRESULT {
            if (!load_.current()) return RPC_E_DISCONNECTED;
            return body();
        });
    }

    AccessibleObjects& objects() const noexcept { return objects_; }
    AccessibleGrid& grid() const noexcept { return objects_.grid(); }
    HWND hwnd() const noexcept { return grid().accessibleWindow().hwnd(); }

private:
    // Not counted: the window it belongs to, and so this, outlives every
    // object (accessible_objects.h).
    AccessibleObjects& objects_;
    // Compared with the window's state only through current(); const, as an object serves one load
    // for its whole life.
    const platform::LoadToken load_;
};

// ------------------------------------------------------------ the grid

class TableAccessible final : public WindowObject<TableAccessible> {
public:
    using WindowObject::WindowObject;

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) noexcept override {
        if (parent == nullptr) return E_POINTER;
        *parent = nullptr;
        // client() lends the cached pointer without a reference; QueryInterface adds the one the
        // caller gets.
        return answer(&IAccessible::get_accParent, [&] { return objects().client()->QueryInterface(IID_PPV_ARGS(parent)); });
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return answer(&IAccessible::get_accChildCount, [&] {
            *count = grid().gridSize().cells();
            return S_OK;
        });
    }
    // A cell's id gives S_FALSE with a null object, which tells the client to go on using this
    // object with that id. CHILDID_SELF is no cell, so it gives E_INVALIDARG like an id out of
    // range.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The cells are simple children: no object of their own.
        return answer(&IAccessible::get_accChild, [&] { return cellOf(child) ? S_FALSE : E_INVALIDARG; });
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) noexcept override {
        // A null `cell` means the grid itself: text() has already refused ids that name neither.
        return text(&IAccessible::get_accName, child, name, [&](const CellFacts* cell) -> std::optional<std::wstring> {
            return cell ? cell->name : grid().gridFacts().name;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) noexcept override {
        return text(&IAccessible::get_accValue, child, value, [&](const CellFacts* cell) -> std::optional<std::wstring> {
            // The grid's is where the running light stands (see Announcer::lightMoved).
            return cell ? cell->level : grid().gridFacts().value;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) noexcept override {
        return this->text(&IAccessible::get_accDescription, child, text, [](const CellFacts* cell) -> std::optional<std::wstring> {
            // Only a cell in the running light's column has a description; the grid and the other
            // cells give S_FALSE and a null string.
            if (cell == nullptr || !cell->lit) return std::nullopt;
            return L"Running light";
        });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) noexcept override {
        if (role == nullptr) return E_POINTER;
        // Leaves VT_EMPTY in place for the case where the child is refused or the load is over.
        VariantInit(role);
        return answer(&IAccessible::get_accRole, [&] {
            if (!isSelf(child) && !cellOf(child)) return E_INVALIDARG;
            setChild(role, isSelf(child) ? ROLE_SYSTEM_TABLE : ROLE_SYSTEM_CELL);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) noexcept override {
        if (state == nullptr) return E_POINTER;
        VariantInit(state);
        return answer(&IAccessible::get_accState, [&] {
            const auto cell = cellOf(child);
            if (!isSelf(child) && !cell) return E_INVALIDARG;
            // The grid and its cells alike can take the focus, so this bit is set for both.
            LONG bits = STATE_SYSTEM_FOCUSABLE;
            // IsWindowVisible also looks at the parent windows, so cells count as invisible when a
            // window further up is hidden.
            if (!IsWindowVisible(hwnd())) bits |= STATE_SYSTEM_INVISIBLE;
            // The grid itself gets neither of these bits: when it has the keyboard, the focus is
            // told of its cursor cell.
            if (cell) {
                const CellFacts facts = grid().cell(*cell);
                if (facts.checked) bits |= STATE_SYSTEM_CHECKED;
                if (facts.focused) bits |= STATE_SYSTEM_FOCUSED;
            }
            setChild(state, bits);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) noexcept override {
        // There is no help text, yet the call still goes through text() so that a bad child id
        // gets E_INVALIDARG and a good one S_FALSE.
        return text(&IAccessible::get_accHelp, child, help, [](const CellFacts*) -> std::optional<std::wstring> { return std::nullopt; });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) noexcept override {
        if (file == nullptr || topic == nullptr) return E_POINTER;
        *file = nullptr;
        *topic = 0;
        return answer(&IAccessible::get_accHelpTopic, [&] { return isSelf(child) || cellOf(child) ? S_FALSE : E_INVALIDARG; });
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) noexcept override {
        return text(&IAccessible::get_accKeyboardShortcut, child, keys, [&](const CellFacts* cell) -> std::optional<std::wstring> {
            // The key leads to the grid as a whole, so a single cell has none.
            if (cell) return std::nullopt;
            return grid().gridFacts().shortcut;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) noexcept override {
        if (focus == nullptr) return E_POINTER;
        VariantInit(focus);
        return answer(&IAccessible::get_accFocus, [&] {
            if (!grid().gridFocused()) return S_FALSE;
            // The focus is given as a child id of this object. With 16 steps, a cursor at step 3
            // of channel 2 gives (2 - 1) * 16 + 3 = 19.
            setChild(focus, grid().gridSize().idOf(grid().cursor()));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) noexcept override {
        if (selection == nullptr) return E_POINTER;
        VariantInit(selection);
        // The grid has a cursor but no selection; `selection` stays VT_EMPTY.
        return answer(&IAccessible::get_accSelection, [] { return S_FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) noexcept override {
        return text(&IAccessible::get_accDefaultAction, child, action, [](const CellFacts* cell) -> std::optional<std::wstring> {
            if (cell == nullptr) return std::nullopt;
            // The wording follows `checked`, which is set for any level but off, so a cell at a
            // middling level also reads "Switch off".
            return cell->checked ? L"Switch off" : L"Switch on";
        });
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) noexcept override {
        return answer(&IAccessible::accSelect, [&] {
            const auto cell = cellOf(child);
            // The flags must be exactly SELFLAG_TAKEFOCUS: combined with a selection flag it is
            // refused too, as there is no selection to change.
            if ((!isSelf(child) && !cell) || flags != SELFLAG_TAKEFOCUS) return E_INVALIDARG;
            // Focusing the grid itself means its present cursor cell, so the cursor does not move.
            // focusCell() is an event that waits its turn: S_OK says that it was asked for, not
            // that the focus has arrived.
            grid().focusCell(cell ? *cell : grid().cursor());
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) noexcept override {
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
        *left = *top = *width = *height = 0;
        return answer(&IAccessible::accLocation, [&] {
            const auto cell = cellOf(child);
            if (!isSelf(child) && !cell) return E_INVALIDARG;
            // A RECT's right and bottom lie just outside it, so plain differences give the size:
            // 100 to 140 is a width of 40.
            const RECT place = cell ? grid().cellOnScreen(*cell) : grid().gridOnScreen();
            *left = place.left;
            *top = place.top;
            *width = place.right - place.left;
            *height = place.bottom - place.top;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) noexcept override {
        if (end == nullptr) return E_POINTER;
        VariantInit(end);
        return answer(&IAccessible::accNavigate, [&] {
            const auto cell = cellOf(start);
            if (!isSelf(start) && !cell) return E_INVALIDARG;
            const GridSize size = grid().gridSize();
            // From the grid itself, the way down ends here with a cell's id; every other direction
            // leads out of this object.
            if (!cell) {
                if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
                    setChild(end, direction == NAVDIR_FIRSTCHILD ? 1 : size.cells());
                    return S_OK;
                }
                // Among the client area's children, where the grid comes first.
                VARIANT self;
                setChild(&self, 1);
                // The client area sees this object as its child 1, so NAVDIR_NEXT gives the first
                // control, NAVDIR_PREVIOUS gives S_FALSE and the four spatial directions give
                // E_NOTIMPL. What comes back in `end` is an object, since a child id would be read
                // as one of this grid's cells.
                return objects().client()->accNavigate(direction, self, end);
            }
            // The spatial directions may step outside the grid here; contains() below catches
            // that, so left of step 1 is S_FALSE and not the end of the row above. The casts are
            // needed because the sums are int, which braces do not narrow.
            std::optional<GridCell> to;
            switch (direction) {
            case NAVDIR_LEFT: to = GridCell{static_cast<std::int16_t>(cell->step - 1), cell->channel}; break;
            case NAVDIR_RIGHT: to = GridCell{static_cast<std::int16_t>(cell->step + 1), cell->channel}; break;
            case NAVDIR_UP: to = GridCell{cell->step, static_cast<std::int16_t>(cell->channel - 1)}; break;
            case NAVDIR_DOWN: to = GridCell{cell->step, static_cast<std::int16_t>(cell->channel + 1)}; break;
            // Next and previous follow the ids and so run on from row to row: with 16 steps, the
            // cell after step 16 of channel 1 (id 16) is id 17, step 1 of channel 2. Past either
            // end, cellOf() gives nothing.
            case NAVDIR_NEXT: to = size.cellOf(size.idOf(*cell) + 1); break;
            case NAVDIR_PREVIOUS: to = size.cellOf(size.idOf(*cell) - 1); break;
            case NAVDIR_FIRSTCHILD:
            case NAVDIR_LASTCHILD: return S_FALSE;  // a cell has no children
            default: return E_INVALIDARG;
            }
            if (!to || !size.contains(*to)) return S_FALSE;
            setChild(end, size.idOf(*to));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) noexcept override {
        if (hit == nullptr) return E_POINTER;
        VariantInit(hit);
        return answer(&IAccessible::accHitTest, [&] {
            const auto cell = grid().cellAtScreen({x, y});
            // Only cells are hit: a point over none of them gives S_FALSE, not CHILDID_SELF.
            if (!cell) return S_FALSE;
            setChild(hit, grid().gridSize().idOf(*cell));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) noexcept override {
        return answer(&IAccessible::accDoDefaultAction, [&] {
            const auto cell = cellOf(child);
            // The grid as a whole has no default action, which is told apart from an id that names
            // nothing.
            if (!cell) return isSelf(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
            // The press waits its turn as a key's does, so a state read straight after S_OK may
            // still be the old one.
            grid().pressCell(*cell);
            return S_OK;
        });
    }

private:
    // An empty optional equals no number, so a child that childOf() cannot read is not taken for
    // the grid itself.
    static bool isSelf(const VARIANT& child) noexcept { return childOf(child) == CHILDID_SELF; }
    // Ids run from 1 to cells(), so CHILDID_SELF (0) is not a cell: a child is the grid, a cell,
    // or invalid, and the callers treat the case of neither as E_INVALIDARG.
    std::optional<GridCell> cellOf(const VARIANT& child) const noexcept {
        const auto id = childOf(child);
        return id ? grid().gridSize().cellOf(*id) : std::nullopt;
    }
    // A text of the grid (no cell) or of one cell, read from what the
    // grid says of it; none is S_FALSE.
    template <class Member, class Read>
    HRESULT text(Member IAccessible::*member, const VARIANT& child, BSTR* result, Read&& read) noexcept {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        // Ids are refused before `read` runs, and a cell's facts are fetched once for it; the
        // pointer it gets is good only during that call. The string made from its answer is
        // released to the client, which has to free it.
        return answer(member, [&] {
            const auto cell = cellOf(child);
            if (!isSelf(child) && !cell) return E_INVALIDARG;
            const std::optional<CellFacts> facts = cell ? std::optional<CellFacts>(grid().cell(*cell)) : std::nullopt;
            const std::optional<std::wstring> found = read(facts ? &*facts : nullptr);
            if (!found) return S_FALSE;
            *result = platform::unique_bstr(*found).release();
            return S_OK;
        });
    }
};

// ------------------------------------------------------ the client area

class ClientAccessible final : public WindowObject<ClientAccessible> {
public:
    explicit ClientAccessible(AccessibleObjects& objects) : WindowObject(objects) {
        // The standard object says what the system knows of the client
        // area (name, role, state, place, parent); made once, for this load.
        void* standard = nullptr;
        // A failure is not fatal: standard_ stays empty, and calls that need it fail with
        // E_NOTIMPL, while children, focus and hits still work.
        if (SUCCEEDED(platformAccess::standardObject(hwnd(), OBJID_CLIENT, IID_IAccessible, &standard)))
            standard_ = platform::adopt(static_cast<IAccessible*>(standard));
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) noexcept override {
        if (parent == nullptr) return E_POINTER;
        *parent = nullptr;
        return answer(&IAccessible::get_accParent, [&] { return standard()->get_accParent(parent); });
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        // One more than the controls, for the grid: three controls make four children.
        return answer(&IAccessible::get_accChildCount, [&] {
            *count = static_cast<LONG>(controls().size()) + 1;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        return answer(&IAccessible::get_accChild, [&] {
            const auto id = childOf(child);
            // CHILDID_SELF passes this test but is turned down by childObject(), whose ids begin
            // at 1.
            if (!id) return E_INVALIDARG;
            return childObject(*id, object);
        });
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) noexcept override {
        return ask(&IAccessible::get_accName, child, name, [&](IAccessible& s) { return s.get_accName(child, name); });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) noexcept override {
        return ask(&IAccessible::get_accValue, child, value, [&](IAccessible& s) { return s.get_accValue(child, value); });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) noexcept override {
        return ask(&IAccessible::get_accDescription, child, text, [&](IAccessible& s) { return s.get_accDescription(child, text); });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) noexcept override {
        if (role == nullptr) return E_POINTER;
        VariantInit(role);
        // Role and state come back in a VARIANT and not a string, so they are checked and cleared
        // here and go to askSelf() directly.
        return askSelf(&IAccessible::get_accRole, child, [&](IAccessible& s) { return s.get_accRole(child, role); });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) noexcept override {
        if (state == nullptr) return E_POINTER;
        VariantInit(state);
        return askSelf(&IAccessible::get_accState, child, [&](IAccessible& s) { return s.get_accState(child, state); });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) noexcept override {
        return ask(&IAccessible::get_accHelp, child, help, [&](IAccessible& s) { return s.get_accHelp(child, help); });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) noexcept override {
        if (file == nullptr || topic == nullptr) return E_POINTER;
        *file = nullptr;
        *topic = 0;
        return askSelf(&IAccessible::get_accHelpTopic, child, [&](IAccessible& s) { return s.get_accHelpTopic(file, child, topic); });
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) noexcept override {
        return ask(&IAccessible::get_accKeyboardShortcut, child, keys, [&](IAccessible& s) { return s.get_accKeyboardShortcut(child, keys); });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) noexcept override {
        if (focus == nullptr) return E_POINTER;
        VariantInit(focus);
        return answer(&IAccessible::get_accFocus, [&] {
            // GetFocus knows only the calling thread's windows, so this relies on being called on
            // the window's thread; when another thread's window has the focus it gives null, and
            // the answer is S_FALSE.
            const HWND window = hwnd(), focused = GetFocus();
            // The grid is asked first because it is reported as an object without being one of the
            // child windows: the tests below could at best answer CHILDID_SELF for it.
            if (grid().gridFocused()) {
                setObject(focus, objects().table());
            } else if (focused != nullptr && GetParent(focused) == window) {
                return windowChild(focused, focus);
            } else if (focused == window) {
                setChild(focus, CHILDID_SELF);
            } else {
                return S_FALSE;
            }
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) noexcept override {
        if (selection == nullptr) return E_POINTER;
        VariantInit(selection);
        return answer(&IAccessible::get_accSelection, [] { return S_FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) noexcept override {
        return ask(&IAccessible::get_accDefaultAction, child, action, [&](IAccessible& s) { return s.get_accDefaultAction(child, action); });
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) noexcept override {
        return askSelf(&IAccessible::accSelect, child, [&](IAccessible& s) { return s.accSelect(flags, child); });
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) noexcept override {
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
        *left = *top = *width = *height = 0;
        return askSelf(&IAccessible::accLocation, child, [&](IAccessible& s) { return s.accLocation(left, top, width, height, child); });
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) noexcept override {
        if (end == nullptr) return E_POINTER;
        VariantInit(end);
        return answer(&IAccessible::accNavigate, [&] {
            const auto id = childOf(start);
            if (!id) return E_INVALIDARG;
            const LONG count = static_cast<LONG>(controls().size()) + 1;
            // 0 stands for no neighbour and becomes S_FALSE below; that works because child ids
            // begin at 1.
            LONG to = 0;
            if (*id == CHILDID_SELF) {
                // Only the way down is this object's to know, as the standard object does not
                // count the grid as a child. The other directions from the client area concern its
                // surroundings and go to the standard object.
                if (direction == NAVDIR_FIRSTCHILD) to = 1;
                else if (direction == NAVDIR_LASTCHILD) to = count;
                else return standard()->accNavigate(direction, start, end);
            } else if (*id < 1 || *id > count) {
                return E_INVALIDARG;
            } else if (direction == NAVDIR_NEXT) {
                // With three controls `count` is 4: from 3 the next is 4, and from 4 there is
                // none. Going back, child 1 gives 0, so nothing comes before the grid.
                to = *id < count ? *id + 1 : 0;
            } else if (direction == NAVDIR_PREVIOUS) {
                to = *id - 1;
            } else {
                return E_NOTIMPL;
            }
            if (to == 0) return S_FALSE;
            IDispatch* object = nullptr;
            const HRESULT found = childObject(to, &object);
            // A call that succeeds without an object is passed on as it stands, and `end` stays
            // VT_EMPTY.
            if (FAILED(found) || object == nullptr) return found;
            // The reference childObject() obtained moves into `end`, so it is neither added to nor
            // released here.
            V_VT(end) = VT_DISPATCH;
            V_DISPATCH(end) = object;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) noexcept override {
        if (hit == nullptr) return E_POINTER;
        VariantInit(hit);
        return answer(&IAccessible::accHitTest, [&] {
            const HWND window = hwnd();
            // The cells are tested first, in screen pixels: no child window stands for them, so
            // the search below would give the client area itself.
            if (grid().cellAtScreen({x, y})) {
                setObject(hit, objects().table());
                return S_OK;
            }
            POINT at{x, y};
            RECT client{};
            GetClientRect(window, &client);
            // The client rectangle and the window search both use client coordinates, so the point
            // must be converted before either test.
            ScreenToClient(window, &at);
            if (!PtInRect(&client, at)) return S_FALSE;
            const HWND under = ChildWindowFromPointEx(window, at, CWP_SKIPINVISIBLE);
            // ChildWindowFromPointEx gives the parent itself when no child lies under the point,
            // hence the comparison with `window`. Hidden controls are skipped, so they do not
            // cover what is there.
            if (under != nullptr && under != window) return windowChild(under, hit);
            setChild(hit, CHILDID_SELF);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) noexcept override {
        return askSelf(&IAccessible::accDoDefaultAction, child, [&](IAccessible& s) { return s.accDoDefaultAction(child); });
    }

private:
    // The buttons, in their window order, which is the tab order.
    std::vector<HWND> controls() const {
        std::vector<HWND> found;
        // The `::` is needed because the class's own GetWindow, from IOleWindow, hides the
        // system's function. Every direct child window is taken, hidden ones too, and the list is
        // read anew on each call, so child ids follow the present window order and may shift when
        // it changes.
        for (HWND control = ::GetWindow(hwnd(), GW_CHILD); control != nullptr; control = ::GetWindow(control, GW_HWNDNEXT))
            found.push_back(control);
        return found;
    }
    // Child 1 is the grid, 2.. the controls.
    HRESULT childObject(LONG id, IDispatch** object) {
        // Child 2 is buttons[0]; with three controls the last id is 4, buttons[2].
        if (id == 1) return objects().table()->QueryInterface(IID_PPV_ARGS(object));
        const auto buttons = controls();
        if (id < 2 || id > static_cast<LONG>(buttons.size()) + 1) return E_INVALIDARG;
        return platformAccess::objectFromWindow(buttons[static_cast<size_t>(id - 2)], OBJID_WINDOW, IID_IDispatch,
                                               reinterpret_cast<void**>(object));
    }
    HRESULT windowChild(HWND control, VARIANT* result) {
        IDispatch* object = nullptr;
        // The object goes into `result` only on success, so a failure leaves the variant as the
        // caller initialised it.
        const HRESULT hr = platformAccess::objectFromWindow(control, OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(&object));
        if (FAILED(hr)) return hr;
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = object;
        return S_OK;
    }
    IAccessible* standard() const {
        // Throws, so it must be called inside a body given to answer(), never straight from a
        // noexcept member.
        if (!standard_) throw platform::Error(E_NOTIMPL, platform::messageOf(E_NOTIMPL));
        return standard_.Get();
    }
    // Only the client area itself is this object's to describe: its
    // children are objects of their own.
    template <class Member, class Call>
    HRESULT askSelf(Member IAccessible::*member, const VARIANT& child, Call&& call) noexcept {
        return answer(member, [&] {
            // An id that cannot be read compares unequal to CHILDID_SELF as well, so it is refused
            // together with the real children.
            if (childOf(child) != CHILDID_SELF) return E_INVALIDARG;
            return call(*standard());
        });
    }
    template <class Member, class Call>
    HRESULT ask(Member IAccessible::*member, const VARIANT& child, BSTR* result, Call&& call) noexcept {
        // Clears the string before the load check, so it is null on every refusal that follows;
        // askSelf() then does the rest.
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        return askSelf(member, child, call);
    }

    // Empty when the system gave no standard object; read it through standard(), which checks for
    // that.
    ComPtr<IAccessible> standard_;
};

}  // namespace

ComPtr<IAccessible> makeClientAccessible(AccessibleObjects& objects) {
    auto object = ClientAccessible::create(objects);
    // Throwing keeps a null pointer out of AccessibleObjects' cache: its member stays empty, and
    // the next request tries again.
    if (!object) throw std::bad_alloc();
    return object;
}

ComPtr<IAccessible> makeTableAccessible(AccessibleObjects& objects) {
    auto object = TableAccessible::create(objects);
    // As for the client area's object, a failure is thrown and not returned as null, since callers
    // use the table's pointer without testing it.
    if (!object) throw std::bad_alloc();
    return object;
}

}  // namespace accessibility
