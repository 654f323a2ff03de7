// The running light's window as assistive technology reads it, through
// the registered DLL: Active Accessibility's objects from the window and
// from its events (a WinEvent hook), here and from a reader in another
// process as a screen reader reads them, also through receive mode; UI
// Automation's nodes, their navigation and notifications; the running
// light found by its key; a window thread held busy; and objects that
// outlive their window. Every test starts with the library freshly loaded.

#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "accessible_description.h"
#include "child_process.h"
#include "clipboard_text.h"
#include "event_listener.h"
#include "form.h"
#include "grid_places.h"
#include "host_loops.h"
#include "import_hook.h"
#include "test_support.h"
#include "uia_client.h"

#include <gtest/gtest.h>
#include <oleacc.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing_support::invokeByName;

namespace {

using testing_support::pluginLoaded;

// The grid's object id, as its events name it.
constexpr LONG gridObject = 1;
constexpr LONG focusable = STATE_SYSTEM_FOCUSABLE, focused = STATE_SYSTEM_FOCUSED, checked = STATE_SYSTEM_CHECKED;

// Widens byte by byte, which is right for ASCII only; a reader's output outside ASCII would come
// out as the wrong characters.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Makes the child id argument that IAccessible methods take. It holds a plain number and owns
// nothing, so it needs no VariantClear. CHILDID_SELF, which is 0, means the object itself.
VARIANT child(LONG id) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = id;
    return v;
}

// Where a reader reads: in this process, or in another one.
enum class Reader { here, elsewhere };
// The instantiations below build their test names from this text through PrintToString, so it has
// to stay free of spaces and punctuation, which GoogleTest does not allow in names.
void PrintTo(Reader reader, std::ostream* os) { *os << (reader == Reader::here ? "InThisProcess" : "InAnotherProcess"); }

// Shows the plug-in's window at a fixed place with the focus on Start, and gives the tests below
// their input helpers and the two accessible objects they begin from: the client area and, as its
// first child, the grid.
class Accessible : public testing_support::ShownPlugin {
protected:
    void SetUp() override {
        ShownPlugin::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this test the
        // lines below would work on a window that may not exist.
        if (HasFatalFailure()) return;
        SetWindowPos(hwnd_, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
        SetForegroundWindow(hwnd_);
        pump();
        // The tests rely on this starting point: they check that actions leave the focus on Start,
        // or that Esc brings it back there.
        ASSERT_EQ(buttons_[0], GetFocus());
    }

    void pump() { testing_support::runHostLoop(testing_support::HostLoop::plain, nullptr); }
    void strike(WPARAM key, bool shift = false, bool control = false) {
        testing_support::strike(testing_support::keyboardHosts[0], key, shift, control);
    }
    // A press of the mouse on a cell, as the system delivers it.
    void press(int step, int channel) {
        const LPARAM at = testing_support::cellCentre(step, channel);
        // Posted rather than sent, so that both messages go through the queue like real input; the
        // pump below then has them handled before this returns. Step and channel count from 1.
        PostMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(hwnd_, WM_LBUTTONUP, 0, at);
        pump();
    }
    void click(HWND button) {
        SendMessageW(button, BM_CLICK, 0, 0);
        pump();
    }
    // Takes twips, the unit the form is laid out in, and gives screen pixels. At 96 dpi a pixel is
    // 15 twips, so x = 4680 lies 312 pixels into the client area.
    POINT onScreen(int x, int y) {
        POINT at{testing_support::pixels(x), testing_support::pixels(y)};
        ClientToScreen(hwnd_, &at);
        return at;
    }
    // A channel value as the host reports it, with Receive pressed.
    void receive(LONG channel, LONG level) {
        // MessageHandle reacts to message 15 only while receive mode is on. The channel counts
        // from 0 here, unlike in press: channel 3 is the grid's fourth row.
        LONG msg = 15, result = 0;
        ASSERT_HR(S_OK, plugin_->MessageHandle(&msg, &channel, &level, &result));
        pump();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
    // pointer is null, so callers have to test it before use.
    ComPtr<IAccessible> client() {
        ComPtr<IAccessible> object;
        EXPECT_HR(S_OK, AccessibleObjectFromWindow(hwnd_, OBJID_CLIENT, IID_PPV_ARGS(&object)));
        return object;
    }
    // Goes the way a reader does: child 1 of the client area comes back as IDispatch and is then
    // asked for IAccessible. Null if any step fails.
    ComPtr<IAccessible> grid() {
        ComPtr<IDispatch> first;
        ComPtr<IAccessible> object;
        const ComPtr<IAccessible> from = client();
        if (!from) return object;
        EXPECT_HR(S_OK, from->get_accChild(child(1), &first));
        if (first) first.As(&object);
        return object;
    }
};

std::wstring readerPath() { return testing_support::binaryPath(L"accessible_reader.exe"); }
// A window handle means the same in another process, so it can travel as a decimal number on the
// reader's command line.
std::wstring handleText(HWND window) { return std::to_wstring(reinterpret_cast<INT_PTR>(window)); }

// ----------------------------------------------------- the client area

TEST_F(Accessible, TheClientAreaHasTheGridFirstAndTheButtonsWithTheirStandardObjects) {
    const ComPtr<IAccessible> area = client();
    ASSERT_TRUE(area);
    // The client area itself is the system's standard object.
    BSTR name = nullptr;
    ASSERT_HR(S_OK, area->get_accName(child(CHILDID_SELF), &name));
    EXPECT_STREQ(L"Brisolt", name);
    SysFreeString(name);
    VARIANT role;
    ASSERT_HR(S_OK, area->get_accRole(child(CHILDID_SELF), &role));
    EXPECT_EQ(VT_I4, V_VT(&role));
    EXPECT_EQ(ROLE_SYSTEM_CLIENT, V_I4(&role));
    LONG count = 0;
    ASSERT_HR(S_OK, area->get_accChildCount(&count));
    EXPECT_EQ(5, count);
    // Child 1 is the grid, a table; 2 to 5 the buttons, in the tab order,
    // each the system's own object for its window.
    ComPtr<IDispatch> first;
    ASSERT_HR(S_OK, area->get_accChild(child(1), &first));
    ComPtr<IAccessible> table;
    ASSERT_HR(S_OK, first.As(&table));
    // The description reads name|value|role|state, with the numbers in decimal. Role 24 is
    // ROLE_SYSTEM_TABLE; the cells further down have 29, ROLE_SYSTEM_CELL.
    EXPECT_EQ(L"Pattern|(none)|24|" + std::to_wstring(focusable), testing_support::describeAccessible(table.Get(), CHILDID_SELF));
    BSTR keys = nullptr;
    ASSERT_HR(S_OK, table->get_accKeyboardShortcut(child(CHILDID_SELF), &keys));
    EXPECT_STREQ(L"F6", keys);
    SysFreeString(keys);
    ASSERT_HR(S_OK, table->get_accChildCount(&count));
    // Four channels of 60 steps. A cell's id is (channel - 1) * 60 + step, so 61 is channel 2,
    // step 1 and 240 is channel 4, step 60; the expected numbers in the tests below come from
    // this.
    EXPECT_EQ(240, count);
    ComPtr<IDispatch> cellObject;
    EXPECT_HR(S_FALSE, table->get_accChild(child(61), &cellObject)) << "cells are simple children";
    ComPtr<IDispatch> parent;
    ASSERT_HR(S_OK, table->get_accParent(&parent));
    EXPECT_EQ(ComPtr<IUnknown>(area).Get(), ComPtr<IUnknown>(parent).Get()) << "the grid's parent is the client area";
    for (LONG id = 2; id <= 5; ++id) {
        SCOPED_TRACE("child " + std::to_string(id));
        ComPtr<IDispatch> object;
        ASSERT_HR(S_OK, area->get_accChild(child(id), &object));
        ComPtr<IAccessible> button;
        ASSERT_HR(S_OK, object.As(&button));
        HWND of = nullptr;
        ASSERT_HR(S_OK, WindowFromAccessibleObject(button.Get(), &of));
        // Child 1 is the grid, so child 2 is buttons_[0] and child 5 is buttons_[3].
        EXPECT_EQ(buttons_[static_cast<size_t>(id - 2)], of);
    }
    // Navigation and hit testing agree.
    VARIANT to;
    // The grid is an object of its own, so it is returned as VT_DISPATCH with a reference that
    // VariantClear releases. Cells would come back as VT_I4.
    ASSERT_HR(S_OK, area->accNavigate(NAVDIR_FIRSTCHILD, child(CHILDID_SELF), &to));
    ASSERT_EQ(VT_DISPATCH, V_VT(&to));
    EXPECT_EQ(ComPtr<IUnknown>(table).Get(), ComPtr<IUnknown>(V_DISPATCH(&to)).Get());
    VariantClear(&to);
    // One point in the middle of the first cell and one inside the Start button, both worked out
    // in twips.
    const POINT cell = onScreen(testing_support::columnMiddle(1), testing_support::rowAt(1)), start = onScreen(4680 + 400, 1200 + 180);
    ASSERT_HR(S_OK, area->accHitTest(cell.x, cell.y, &to));
    ASSERT_EQ(VT_DISPATCH, V_VT(&to));
    EXPECT_EQ(ComPtr<IUnknown>(table).Get(), ComPtr<IUnknown>(V_DISPATCH(&to)).Get());
    VariantClear(&to);
    ASSERT_HR(S_OK, area->accHitTest(start.x, start.y, &to));
    ASSERT_EQ(VT_DISPATCH, V_VT(&to));
    HWND hit = nullptr;
    ComPtr<IAccessible> hitObject;
    // The temporary ComPtr takes a reference of its own, so the VariantClear below still has
    // exactly the variant's reference to release.
    ASSERT_HR(S_OK, ComPtr<IDispatch>(V_DISPATCH(&to)).As(&hitObject));
    ASSERT_HR(S_OK, WindowFromAccessibleObject(hitObject.Get(), &hit));
    EXPECT_EQ(buttons_[0], hit);
    VariantClear(&to);
}

// ------------------------------------------------------------ the cells

class CellsRead : public Accessible, public testing::WithParamInterface<Reader> {
protected:
    // What the reader reads of these cells, "cell ID name|value|role|state".
    std::vector<std::wstring> read(const std::vector<LONG>& ids) {
        std::vector<std::wstring> lines;
        if (GetParam() == Reader::here) {
            // Both ways of reading give the same lines in the same order, so one expected list
            // serves both parameters. The grid itself comes first and the requested cells start at
            // index 1.
            const ComPtr<IAccessible> table = grid();
            if (!table) return lines;
            lines.push_back(L"grid " + testing_support::describeAccessible(table.Get(), CHILDID_SELF));
            for (LONG id : ids) lines.push_back(L"cell " + std::to_wstring(id) + L" " + testing_support::describeAccessible(table.Get(), id));
            return lines;
        }
        std::wstring command = L"\"" + readerPath() + L"\" cells " + handleText(hwnd_);
        for (LONG id : ids) command += L" " + std::to_wstring(id);
        testing_support::ChildProcess reader(command);
        EXPECT_EQ(0, reader.finish(std::chrono::seconds(20), true));
        for (const std::string& line : reader.lines()) lines.push_back(wide(line));
        return lines;
    }
};

TEST_P(CellsRead, EachCellHasItsNameValueRoleAndState) {
    // Sets up one cell for each case: id 61 full, ids 60 and 240 half, ids 1 and 2 off. The press
    // at step 61, channel 0 must leave no trace.
    press(61, 0);  // outside the grid: nothing
    press(1, 2);   // full
    click(buttons_[3]);  // Dim: presses make cells half
    press(60, 1);
    press(60, 4);
    click(buttons_[3]);
    // F6 has to come from Start, because Esc further down returns the focus and the cell must then
    // lose its focused state.
    SetFocus(buttons_[0]);
    strike(VK_F6);  // the grid has the focus, its cursor on channel 1, step 1
    ASSERT_EQ(hwnd_, GetFocus());
    const std::wstring cell = L"|29|";
    // Half and full cells both count as checked; only the value text tells them apart. The focused
    // state belongs to the cursor's cell alone, here id 1.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"grid Pattern|(none)|24|" + std::to_wstring(focusable),
                  L"cell 1 Channel 1, step 1|off" + cell + std::to_wstring(focusable | focused),
                  L"cell 60 Channel 1, step 60|half" + cell + std::to_wstring(focusable | checked),
                  L"cell 61 Channel 2, step 1|full" + cell + std::to_wstring(focusable | checked),
                  L"cell 240 Channel 4, step 60|half" + cell + std::to_wstring(focusable | checked),
                  L"cell 2 Channel 1, step 2|off" + cell + std::to_wstring(focusable),
              }),
              read({1, 60, 61, 240, 2}));
    strike(VK_ESCAPE);
    EXPECT_EQ(L"cell 1 Channel 1, step 1|off" + cell + std::to_wstring(focusable), read({1}).at(1)) << "focused no more";
}

INSTANTIATE_TEST_SUITE_P(Readers, CellsRead, testing::Values(Reader::here, Reader::elsewhere),
                         [](const auto& info) { return testing::PrintToString(info.param); });

TEST_F(Accessible, CellsNavigateFourWaysStopAtTheEdgesAndLieWhereTheyAreDrawn) {
    const ComPtr<IAccessible> table = grid();
    ASSERT_TRUE(table);
    // Left and right stay within a row, so 61 has nothing to its left although 60 precedes it. Up
    // and down move by 60, as from 240 to 180. Next and previous follow the ids across the row's
    // end, from 60 to 61.
    const struct {
        LONG from, direction, to;  // 0: none (S_FALSE)
    } moves[] = {
        {1, NAVDIR_RIGHT, 2},    {1, NAVDIR_LEFT, 0},     {1, NAVDIR_UP, 0},       {1, NAVDIR_DOWN, 61},
        {60, NAVDIR_RIGHT, 0},   {60, NAVDIR_LEFT, 59},   {61, NAVDIR_LEFT, 0},    {61, NAVDIR_UP, 1},
        {240, NAVDIR_RIGHT, 0},  {240, NAVDIR_DOWN, 0},   {240, NAVDIR_UP, 180},   {240, NAVDIR_LEFT, 239},
        {60, NAVDIR_NEXT, 61},   {61, NAVDIR_PREVIOUS, 60}, {240, NAVDIR_NEXT, 0}, {1, NAVDIR_PREVIOUS, 0},
        {CHILDID_SELF, NAVDIR_FIRSTCHILD, 1}, {CHILDID_SELF, NAVDIR_LASTCHILD, 240},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << "from " << m.from << " direction " << m.direction);
        VARIANT to;
        const HRESULT hr = table->accNavigate(m.direction, child(m.from), &to);
        // Zero can stand for "none" because no move in the table leads to CHILDID_SELF. The
        // variant must then be empty, so that a client that ignores S_FALSE still finds no child
        // in it.
        if (m.to == 0) {
            EXPECT_HR(S_FALSE, hr);
            EXPECT_EQ(VT_EMPTY, V_VT(&to));
        } else {
            EXPECT_HR(S_OK, hr);
            ASSERT_EQ(VT_I4, V_VT(&to));
            EXPECT_EQ(m.to, V_I4(&to));
        }
    }
    // At 96 dpi a cell is 125 x 200 twips, 8 or 9 by 13 or 14 pixels; the
    // cells tile the grid, and a hit at a cell's centre finds it.
    struct Place {
        LONG left, top, width, height;
    };
    const auto place = [&](LONG id) {
        Place p{};
        EXPECT_HR(S_OK, table->accLocation(&p.left, &p.top, &p.width, &p.height, child(id)));
        return p;
    };
    const Place first = place(1), second = place(2), below = place(61), last = place(240);
    // The grid starts at 200, 240 twips. Sixty cells of 125 give 7500, so its right edge is at
    // 7700; four rows of 200 give 800, so its bottom is at 1040.
    const POINT corner = onScreen(200, 240);
    EXPECT_EQ(corner.x, first.left);
    EXPECT_EQ(corner.y, first.top);
    for (const Place& p : {first, second, below, last}) {
        EXPECT_GE(p.width, 8);
        EXPECT_LE(p.width, 9);
        EXPECT_GE(p.height, 13);
        EXPECT_LE(p.height, 14);
    }
    // Widths vary by a pixel through rounding, so it is the edges that are compared exactly: one
    // cell must end where the next begins, with no gap or overlap.
    EXPECT_EQ(first.left + first.width, second.left);
    EXPECT_EQ(first.top + first.height, below.top);
    EXPECT_EQ(onScreen(7700, 1040).x, last.left + last.width);
    EXPECT_EQ(onScreen(7700, 1040).y, last.top + last.height);
    for (LONG id : {1, 2, 61, 240}) {
        const Place p = place(id);
        VARIANT hit;
        ASSERT_HR(S_OK, table->accHitTest(p.left + p.width / 2, p.top + p.height / 2, &hit));
        ASSERT_EQ(VT_I4, V_VT(&hit));
        EXPECT_EQ(id, V_I4(&hit));
    }
    Place whole{};
    ASSERT_HR(S_OK, table->accLocation(&whole.left, &whole.top, &whole.width, &whole.height, child(CHILDID_SELF)));
    EXPECT_EQ(first.left, whole.left);
    EXPECT_EQ(last.left + last.width, whole.left + whole.width);
}

TEST_F(Accessible, TheDefaultActionPressesTheCellAsSpaceDoesAndMakesItTheCursor) {
    const ComPtr<IAccessible> table = grid();
    ASSERT_TRUE(table);
    BSTR action = nullptr;
    // The text names what the action would do next, so it depends on the level: "Switch on" for a
    // cell that is off, "Switch off" for one that is full.
    ASSERT_HR(S_OK, table->get_accDefaultAction(child(61), &action));
    EXPECT_STREQ(L"Switch on", action);
    SysFreeString(action);
    ASSERT_HR(S_OK, table->accDoDefaultAction(child(61)));
    pump();
    EXPECT_EQ(L"Channel 2, step 1|full|29|" + std::to_wstring(focusable | checked),
              testing_support::describeAccessible(table.Get(), 61));
    ASSERT_HR(S_OK, table->get_accDefaultAction(child(61), &action));
    EXPECT_STREQ(L"Switch off", action);
    SysFreeString(action);
    EXPECT_EQ(buttons_[0], GetFocus()) << "the default action moves no focus";
    EXPECT_TRUE(host_->calls.empty()) << "and sends no DMX";

    // Taking the focus there: the grid has it, on that cell; Esc goes to
    // Start, the grid having got the focus another way.
    ASSERT_HR(S_OK, table->accSelect(SELFLAG_TAKEFOCUS, child(100)));
    pump();
    EXPECT_EQ(hwnd_, GetFocus());
    VARIANT focus;
    // The grid names its focused cell by id, here 100, which is channel 2, step 40. The client
    // area names the grid as an object, so that second variant has to be cleared.
    ASSERT_HR(S_OK, table->get_accFocus(&focus));
    ASSERT_EQ(VT_I4, V_VT(&focus));
    EXPECT_EQ(100, V_I4(&focus));
    ASSERT_HR(S_OK, client()->get_accFocus(&focus));
    ASSERT_EQ(VT_DISPATCH, V_VT(&focus));
    EXPECT_EQ(ComPtr<IUnknown>(table).Get(), ComPtr<IUnknown>(V_DISPATCH(&focus)).Get()) << "the client's focus is the grid";
    VariantClear(&focus);
    // The cell was full, so this second action turns it off. It also takes the cursor from cell
    // 100, which the focused state below shows because the grid now has the focus.
    ASSERT_HR(S_OK, table->accDoDefaultAction(child(61)));
    pump();
    EXPECT_EQ(L"Channel 2, step 1|off|29|" + std::to_wstring(focusable | focused),
              testing_support::describeAccessible(table.Get(), 61))
        << "the cell pressed is the cursor's now";
    // Space acts on the cursor's cell, so cell 61 going full again shows that the cursor really
    // moved there and that the focused state was not just reported.
    strike(VK_SPACE);
    EXPECT_EQ(L"Channel 2, step 1|full|29|" + std::to_wstring(focusable | checked | focused),
              testing_support::describeAccessible(table.Get(), 61));
    strike(VK_ESCAPE);
    EXPECT_EQ(buttons_[0], GetFocus());
    // The grid as a whole has no default action, which is a different answer from an id out of
    // range: 241 is one past the last cell.
    EXPECT_HR(DISP_E_MEMBERNOTFOUND, table->accDoDefaultAction(child(CHILDID_SELF)));
    EXPECT_HR(E_INVALIDARG, table->accDoDefaultAction(child(241)));
}

// ------------------------------------------------------------ events

class Events : public Accessible, public testing::WithParamInterface<Reader> {
protected:
    // The hook goes first, because its callback writes into this fixture through self_; the window
    // is taken down last, by the base class, when nobody listens any more.
    void TearDown() override {
        if (hook_ != nullptr) UnhookWinEvent(hook_);
        hook_ = nullptr;
        reader_.reset();
        Accessible::TearDown();
    }

    // Starts listening for up to `count` reorder, focus and value events of the
    // grid, in windows of the main window's class (a load makes a new one).
    void listen(int count, std::chrono::milliseconds longest = std::chrono::seconds(10)) {
        wanted_ = count;
        longest_ = longest;
        seen_.clear();
        wchar_t name[64] = {};
        GetClassNameW(hwnd_, name, 64);
        windowClass_ = name;
        if (GetParam() == Reader::here) {
            if (hook_ == nullptr) {
                self_ = this;
                hook_ = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr, &onEvent, 0, 0,
                                        WINEVENT_OUTOFCONTEXT);
            }
            ASSERT_NE(nullptr, hook_);
            return;
        }
        reader_.emplace(L"\"" + readerPath() + L"\" events " + handleText(hwnd_) + L" " + std::to_wstring(count) + L" " +
                        std::to_wstring(longest.count()));
        ASSERT_TRUE(reader_->waitFor("ready", std::chrono::seconds(20), true)) << reader_->output();
    }
    // The events since listen(), each "kind object child|name|value|role|state".
    std::vector<std::wstring> heard() {
        if (GetParam() == Reader::here) {
            const auto end = std::chrono::steady_clock::now() + longest_;
            while (std::chrono::steady_clock::now() < end && static_cast<int>(seen_.size()) < wanted_) pump();
            pump();  // and nothing more
            return seen_;
        }
        std::vector<std::wstring> lines;
        EXPECT_EQ(0, reader_->finish(longest_ + std::chrono::seconds(20), true));
        for (const std::string& line : reader_->lines("event ")) lines.push_back(wide(line.substr(6)));
        reader_.reset();
        return lines;
    }

    static void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG id, DWORD, DWORD) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (self_ == nullptr || object != gridObject || self_->windowClass_ != name ||
            static_cast<int>(self_->seen_.size()) >= self_->wanted_)
            return;
        const std::wstring kind = event == EVENT_OBJECT_FOCUS ? L"focus " : event == EVENT_OBJECT_REORDER ? L"reorder " : L"value ";
        self_->seen_.push_back(kind + testing_support::describeEvent(window, object, id));
    }

    static inline Events* self_ = nullptr;
    HWINEVENTHOOK hook_ = nullptr;
    int wanted_ = 0;
    std::chrono::milliseconds longest_{0};
    std::wstring windowClass_;
    std::vector<std::wstring> seen_;
    std::optional<testing_support::ChildProcess> reader_;
};

// The leading 1 is the grid's object id, and the number after it is the child the event names,
// with 0 for the grid itself.
std::wstring valueEvent(LONG id, const std::wstring& name, const std::wstring& value, LONG state) {
    return L"value 1 " + std::to_wstring(id) + L"|" + name + L"|" + value + L"|29|" + std::to_wstring(state);
}

// A reader hears each change once: one cell's as its value change, many
// cells' (a paste, an undo or redo, receive mode, the load) as one change
// of the table, with the focused cell's value change when it is among
// them; and each event resolves to what changed.
TEST_P(Events, EachChangeIsToldOnceAndResolvesToWhatChanged) {
    const std::wstring table = L"reorder 1 0|Pattern|(none)|24|" + std::to_wstring(focusable);
    const struct Path {
        const char* name;
        std::function<void()> act;
        std::vector<std::wstring> events;
    } paths[] = {
        {"a mouse press", [&] { press(5, 1); }, {valueEvent(5, L"Channel 1, step 5", L"full", focusable | checked)}},
        {"the focus into the grid",
         [&] {
             SetFocus(buttons_[0]);
             strike(VK_F6);
         },
         {L"focus 1 1|Channel 1, step 1|off|29|" + std::to_wstring(focusable | focused)}},
        {"a key", [&] { strike('1'); }, {valueEvent(1, L"Channel 1, step 1", L"half", focusable | checked | focused)}},
        {"a paste",
         [&] {
             std::wstring text = std::wstring(60, L'0') + L"\r\n";
             text = text + text + text + text;
             text[62 + 2] = L'2';  // step 3, channel 2
             ASSERT_TRUE(testing_support::putOnClipboard(text));
             strike('V', false, true);
         },
         {table, valueEvent(1, L"Channel 1, step 1", L"off", focusable | focused)}},
        {"an undo", [&] { strike('Z', false, true); }, {table, valueEvent(1, L"Channel 1, step 1", L"half", focusable | checked | focused)}},
        {"a redo", [&] { strike('Y', false, true); }, {table, valueEvent(1, L"Channel 1, step 1", L"off", focusable | focused)}},
        // One move a path: a reader in another process reads a cell when
        // it takes the event up, and a cell the cursor has left since is
        // no longer focused then.
        {"the cursor right", [&] { strike(VK_RIGHT); },
         {L"focus 1 2|Channel 1, step 2|off|29|" + std::to_wstring(focusable | focused)}},
        {"the cursor right again", [&] { strike(VK_RIGHT); },
         {L"focus 1 3|Channel 1, step 3|off|29|" + std::to_wstring(focusable | focused)}},
        {"an undo that leaves the focused cell", [&] { strike('Z', false, true); }, {table}},
        {"the cursor down", [&] { strike(VK_DOWN); },
         {L"focus 1 63|Channel 2, step 3|off|29|" + std::to_wstring(focusable | focused)}},
        {"the cursor down again", [&] { strike(VK_DOWN); },
         {L"focus 1 123|Channel 3, step 3|off|29|" + std::to_wstring(focusable | focused)}},
        {"the cursor to the last channel", [&] { strike(VK_DOWN); },
         {L"focus 1 183|Channel 4, step 3|off|29|" + std::to_wstring(focusable | focused)}},
        // Receive on only now: while it is, undo and redo wait for it.
        {"Receive on, the focus back in the grid",
         [&] {
             click(buttons_[2]);
             strike(VK_F6);
         },
         {L"focus 1 183|Channel 4, step 3|off|29|" + std::to_wstring(focusable | focused)}},
        {"receive mode, the focused cell's row", [&] { receive(3, 200); },
         {table, valueEvent(183, L"Channel 4, step 3", L"full", focusable | checked | focused)}},
        // Full to half goes through off, as a half cell paints only its
        // lower half: told once, as half, not twice.
        {"receive mode, full to half", [&] { receive(3, 60); },
         {table, valueEvent(183, L"Channel 4, step 3", L"half", focusable | checked | focused)}},
        {"receive mode, the focus elsewhere",
         [&] {
             strike(VK_ESCAPE);
             receive(3, 0);
         },
         {table}},
        {"the load", [&] {
             SendMessageW(hwnd_, WM_CLOSE, 0, 0);
             ASSERT_HR(S_OK, invokeByName(window_.Get(), L"Show", DISPATCH_METHOD).hr);
             hwnd_ = testing_support::windowHandle(window_.Get());
         }, {table}},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        std::vector<std::wstring> expected = path.events;
        // One more than expected, for a second: so none too many goes unseen.
        ASSERT_NO_FATAL_FAILURE(listen(static_cast<int>(expected.size()) + 1, std::chrono::seconds(1)));
        path.act();
        // In any order: the system does not keep it from one process to another.
        std::vector<std::wstring> events = heard();
        std::sort(expected.begin(), expected.end());
        std::sort(events.begin(), events.end());
        EXPECT_EQ(expected, events);
    }
}

TEST_P(Events, TheRunningLightIsToldOnceAStepOnTheGridNotPerCell) {
    // One cell lit in each of the first four steps, each on another channel, so that events raised
    // per cell would show up beside the grid's own.
    for (int step = 1; step <= 4; ++step) press(step, step);
    // Two ticks of the system's timer, and all they raised.
    ASSERT_NO_FATAL_FAILURE(listen(20, std::chrono::milliseconds(2500)));
    // The light starts on step 1, so the two ticks within 2.5 seconds bring it to steps 2 and 3.
    // The limit of 20 is far above that, so the listening lasts the full time.
    click(buttons_[0]);  // Start
    const std::vector<std::wstring> events = heard();
    click(buttons_[0]);
    EXPECT_EQ((std::vector<std::wstring>{L"value 1 0|Pattern|Step 2|24|" + std::to_wstring(focusable),
                                         L"value 1 0|Pattern|Step 3|24|" + std::to_wstring(focusable)}),
              events)
        << "one value change of the grid a tick, which names the step the light stands on";
}

INSTANTIATE_TEST_SUITE_P(Readers, Events, testing::Values(Reader::here, Reader::elsewhere),
                         [](const auto& info) { return testing::PrintToString(info.param); });

// --------------------------------------------------------- UI Automation

class AutomationRead : public Accessible, public testing::WithParamInterface<Reader> {
protected:
    std::vector<std::wstring> read() {
        if (GetParam() == Reader::elsewhere) {
            std::vector<std::wstring> lines;
            testing_support::ChildProcess reader(L"\"" + readerPath() + L"\" uia " + handleText(hwnd_));
            EXPECT_EQ(0, reader.finish(std::chrono::seconds(20), true));
            for (const std::string& line : reader.lines()) lines.push_back(wide(line));
            return lines;
        }
        // A client in this process calls from a thread of its own, as UI
        // Automation asks of clients, while the window's thread goes on.
        std::vector<std::wstring> lines;
        // Set by the client as its last act and watched by the window's thread, which must go on
        // handling messages until then: the answers the client waits for depend on that thread.
        std::atomic<bool> done{false};
        std::thread client([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            namespace uia = testing_support::uia;
            // Walks from the window to its first child, the grid, then to the first cell, its
            // neighbour and the last cell. Beyond the last there must be nothing, and the last
            // cell's parent must lead back to the grid.
            const uia::Node root = uia::nodeFromHandle(hwnd_);
            const uia::Node grid = uia::navigate(root, uia::firstChild);
            const uia::Node first = uia::navigate(grid, uia::firstChild);
            const uia::Node next = uia::navigate(first, uia::nextSibling);
            const uia::Node last = uia::navigate(grid, uia::lastChild);
            const uia::Node after = uia::navigate(last, uia::nextSibling);
            const uia::Node parent = uia::navigate(last, uia::parent);
            lines = {L"grid " + uia::describe(grid), L"first " + uia::describe(first), L"next " + uia::describe(next),
                     L"last " + uia::describe(last), L"after last " + uia::describe(after), L"parent " + uia::describe(parent)};
            // Released on this thread while COM is still initialised here. A node left over would
            // keep the provider behind it alive and with it the library.
            for (uia::Node node : {root, grid, first, next, last, after, parent}) uia::release(node);
            CoUninitialize();
            done = true;
        });
        // Takes the thread along with the flag, as it has to be joined before `client` is
        // destroyed; destroying a joinable std::thread ends the process. `lines` is read only
        // after that.
        testing_support::runHostLoopUntilDone(testing_support::HostLoop::plain, nullptr, client, done);
        return lines;
    }
};

TEST_P(AutomationRead, TheGridIsADataGridOfDataItemsReachedByNavigation) {
    press(1, 1);
    click(buttons_[3]);
    press(60, 4);
    click(buttons_[3]);
    // 50028 is UI Automation's data grid control type and 50029 its data item. The last number
    // runs like the cell ids, with 240 for channel 4, step 60 and 0 for the grid.
    EXPECT_EQ((std::vector<std::wstring>{L"grid Pattern|50028|(none)|0", L"first Channel 1, step 1|50029|full|1",
                                         L"next Channel 1, step 2|50029|off|2", L"last Channel 4, step 60|50029|half|240",
                                         L"after last (no element)", L"parent Pattern|50028|(none)|0"}),
              read());
}

INSTANTIATE_TEST_SUITE_P(Readers, AutomationRead, testing::Values(Reader::here, Reader::elsewhere),
                         [](const auto& info) { return testing::PrintToString(info.param); });

// ------------------------------------------- a window in the making

// A reader asks for the window's object while the window is being made,
// before its load stands (acting on its buttons' creation), or while it
// is being destroyed (here: a button's own WM_DESTROY, which comes after
// the window's). Whatever it gets then, the next load reads as itself.
namespace making {
bool asked = false;
// `asked` is set only when an object was really obtained, so the test notices if the reader came
// too early or too late. The count is requested just to use the object; its value is ignored
// because the window is half made or half gone.
void askParent(HWND button) {
    ComPtr<IAccessible> parent;
    if (FAILED(AccessibleObjectFromWindow(GetParent(button), OBJID_CLIENT, IID_PPV_ARGS(&parent)))) return;
    LONG count = 0;
    parent->get_accChildCount(&count);
    asked = true;
}
WNDPROC buttonProcedure = nullptr;
// Asks before passing the message on, while the button and its parent still have valid handles.
LRESULT CALLBACK destroyedButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) askParent(window);
    return CallWindowProcW(buttonProcedure, window, message, wParam, lParam);
}
}  // namespace making

TEST_F(Accessible, AnObjectAskedForWhileTheWindowIsMadeOrDestroyedLeavesTheNextLoadReadable) {
    for (const bool whileMade : {true, false}) {
        SCOPED_TRACE(whileMade ? "asked while made" : "asked while destroyed");
        making::asked = false;
        if (!whileMade)
            making::buttonProcedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(buttons_[0], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&making::destroyedButton)));
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
        pump();
        ASSERT_FALSE(IsWindow(hwnd_));
        {
            bool showing = whileMade;
            testing_support::EventListener reader(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, [&](DWORD, HWND window, LONG object, LONG) {
                if (showing && object == OBJID_WINDOW && testing_support::isPushButton(window)) making::askParent(window);
            });
            ASSERT_TRUE(reader.hooked());
            ASSERT_HR(S_OK, invokeByName(window_.Get(), L"Show", DISPATCH_METHOD).hr);
            showing = false;
            pump();
        }
        ASSERT_TRUE(making::asked) << "the reader did not ask";
        const auto handle = invokeByName(window_.Get(), L"hWnd", DISPATCH_PROPERTYGET);
        hwnd_ = reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I4(&handle.value)));
        buttons_[0] = FindWindowExW(hwnd_, nullptr, nullptr, L"Start");

        const ComPtr<IAccessible> area = client();
        ASSERT_TRUE(area);
        LONG count = 0;
        EXPECT_HR(S_OK, area->get_accChildCount(&count));
        EXPECT_EQ(5, count);
        const ComPtr<IAccessible> table = grid();
        ASSERT_TRUE(table);
        BSTR name = nullptr;
        EXPECT_HR(S_OK, table->get_accName(child(61), &name));
        EXPECT_EQ(L"Channel 2, step 1", std::wstring(name ? name : L""));
        SysFreeString(name);
    }
}

// ------------------------------------------- outliving the window

TEST_F(Accessible, ObjectsThatOutliveTheirWindowAreDisconnectedAndHoldTheLibraryOnlyWhileHeld) {
    // Both objects have to be obtained while the window lives; the rest of the test is about what
    // they answer afterwards.
    ComPtr<IAccessible> area = client(), table = grid();
    ASSERT_TRUE(area && table);
    testing_support::ChildProcess reader(L"\"" + readerPath() + L"\" hold " + handleText(hwnd_), true);
    // The other process must have its objects before the window closes, or it would be refused at
    // the start and never hold anything that outlives the window.
    ASSERT_TRUE(reader.waitFor("held", std::chrono::seconds(20), true)) << reader.output();

    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    pump();
    ASSERT_FALSE(IsWindow(hwnd_));
    LONG count = 0;
    BSTR name = nullptr;
    EXPECT_HR(RPC_E_DISCONNECTED, area->get_accChildCount(&count));
    EXPECT_HR(RPC_E_DISCONNECTED, table->get_accName(child(61), &name));
    EXPECT_EQ(nullptr, name);
    reader.writeLine("read");
    // The reader must have ended before the unload checks below, since objects it still held would
    // keep the library loaded and hide what the local ones do.
    EXPECT_EQ(0, reader.finish(std::chrono::seconds(20), true));
    // Both numbers are RPC_E_DISCONNECTED: -2147417848 is 0x80010108 read as a signed 32-bit
    // value.
    EXPECT_EQ((std::vector<std::string>{"after -2147417848 0x80010108|0x80010108|0x80010108|0x80010108"}),
              reader.lines("after"))
        << "the other process is told so too";

    // Everything the host held let go of: the objects still held keep the
    // library, and nothing else does.
    window_.Reset();
    plugin_.Reset();
    // Makes COM ask DllCanUnloadNow and, with a delay of 0, unload at once if it agrees. The
    // objects still held here must make it refuse.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(pluginLoaded()) << "unloaded under a client's object";
    // The call still has to reach live code, so this would crash rather than fail politely if the
    // library had gone.
    EXPECT_HR(RPC_E_DISCONNECTED, table->get_accChildCount(&count));
    // The two objects are let go of one at a time, to show that either alone is enough to hold the
    // library.
    table.Reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(pluginLoaded());
    area.Reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(pluginLoaded()) << "the last object let go of, the library may go";
}

// Wine's UiaGetPropertyValue answers S_OK whatever the provider answers
// (the provider's own answer is tested on the provider, in
// grid_keyboard_tests): here the element no longer reads as the cell.
TEST_F(Accessible, AnAutomationElementThatOutlivesItsWindowReadsAsNothing) {
    namespace uia = testing_support::uia;
    // These outlive the first thread: it fetches the nodes, the window is closed in between, and a
    // second thread reads and releases them.
    uia::Node root = nullptr, cell = nullptr;
    std::wstring before;
    std::atomic<bool> done{false};
    std::thread client([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        root = uia::nodeFromHandle(hwnd_);
        const uia::Node gridNode = uia::navigate(root, uia::firstChild);
        cell = uia::navigate(gridNode, uia::firstChild);
        uia::release(gridNode);
        before = uia::text(cell, uia::nameProperty);
        done = true;
    });
    testing_support::runHostLoopUntilDone(testing_support::HostLoop::plain, nullptr, client, done);
    ASSERT_NE(nullptr, cell);
    ASSERT_EQ(L"Channel 1, step 1", before) << "the element reads as the cell while its window lives";
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    pump();
    std::wstring after;
    // A flag of its own, because `done` is already true and would end the second loop before the
    // reading had happened.
    std::atomic<bool> read{false};
    std::thread reading([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        after = uia::text(cell, uia::nameProperty);
        // Both nodes are given up before the unload check at the end, because a node still held
        // could keep the library in use.
        uia::release(cell);
        uia::release(root);
        read = true;
    });
    testing_support::runHostLoopUntilDone(testing_support::HostLoop::plain, nullptr, reading, read);
    EXPECT_EQ(L"(none)", after);
    // Nothing of the window's is held any more.
    window_.Reset();
    plugin_.Reset();
    expectUnloads();
}

// ------------------------------------------- the running light, found

// L takes the cursor to the light's column; its cells say so in their
// description (Active Accessibility) and help text (UI Automation), the
// others say nothing there. Before the light has moved, L only beeps.
namespace beeping {
int beeps = 0;
BOOL WINAPI countBeep(UINT) {
    ++beeps;
    return TRUE;
}
}  // namespace beeping

TEST_F(Accessible, LTakesTheCursorToTheRunningLightWhoseCellsSaySo) {
    testing_support::ImportHook beep(GetModuleHandleW(L"Brisolt.dll"), "user32.dll", "MessageBeep",
                                     reinterpret_cast<void*>(&beeping::countBeep));
    ASSERT_TRUE(beep.active());
    beeping::beeps = 0;
    const ComPtr<IAccessible> table = grid();
    ASSERT_TRUE(table);
    const auto focusedChild = [&] {
        VARIANT focus;
        EXPECT_HR(S_OK, table->get_accFocus(&focus));
        return V_VT(&focus) == VT_I4 ? V_I4(&focus) : -1;
    };
    const auto description = [&](LONG id) {
        BSTR text = nullptr;
        const HRESULT hr = table->get_accDescription(child(id), &text);
        std::wstring result = hr == S_OK && text != nullptr ? std::wstring(text) : L"(none)";
        SysFreeString(text);
        return result;
    };
    SetFocus(buttons_[0]);
    strike(VK_F6);
    strike(VK_DOWN);  // channel 2, step 1
    strike('L');
    EXPECT_EQ(1, beeping::beeps) << "no light to go to yet";
    EXPECT_EQ(61, focusedChild());
    EXPECT_EQ(L"(none)", description(61));

    click(buttons_[0]);  // Start: the first step comes a second later
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    BSTR value = nullptr;
    while (std::chrono::steady_clock::now() < until && table->get_accValue(child(CHILDID_SELF), &value) != S_OK) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        pump();
    }
    click(buttons_[0]);  // Stop: the light stays where it stands
    ASSERT_NE(nullptr, value) << "the light did not move";
    const std::wstring standing(value);
    SysFreeString(value);
    ASSERT_EQ(L"Step 2", standing);
    SetFocus(buttons_[0]);
    strike(VK_F6);
    strike('L');
    EXPECT_EQ(1, beeping::beeps);
    EXPECT_EQ(62, focusedChild()) << "channel 2, step 2";
    for (const auto& [id, said] : {std::pair{LONG{2}, L"Running light"}, std::pair{LONG{62}, L"Running light"},
                                   std::pair{LONG{182}, L"Running light"}, std::pair{LONG{61}, L"(none)"},
                                   std::pair{LONG{63}, L"(none)"}})
        EXPECT_EQ(said, description(id)) << "child " << id;

    namespace uia = testing_support::uia;
    std::vector<std::wstring> help;
    std::atomic<bool> done{false};
    std::thread client([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const uia::Node root = uia::nodeFromHandle(hwnd_);
        const uia::Node gridNode = uia::navigate(root, uia::firstChild);
        const uia::Node first = uia::navigate(gridNode, uia::firstChild);
        const uia::Node second = uia::navigate(first, uia::nextSibling);
        help = {uia::text(first, uia::helpTextProperty), uia::text(second, uia::helpTextProperty)};
        for (uia::Node node : {root, gridNode, first, second}) uia::release(node);
        CoUninitialize();
        done = true;
    });
    testing_support::runHostLoopUntilDone(testing_support::HostLoop::plain, nullptr, client, done);
    EXPECT_EQ((std::vector<std::wstring>{L"(none)", L"Running light"}), help) << "steps 1 and 2 of channel 1";
}

// ------------------------------------------- UI Automation's notifications

// Wine has no UiaRaiseNotificationEvent: the plug-in's look-up of it (and
// of UiaClientsAreListening) is answered here, and the calls recorded.
namespace notified {
struct Call {
    std::wstring on;  // the element's name
    int kind, processing;
    std::wstring text, activity;
    bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* os) {
    *os << testing::PrintToString(c.on) << " " << c.kind << "/" << c.processing << " " << testing::PrintToString(c.text) << " "
        << testing::PrintToString(c.activity);
}
std::vector<Call> calls;
bool listening = true, systemHasIt = true;
// How often the plug-in asked whether clients listen: once a telling.
int asked = 0;
testing_support::ImportHook* hook = nullptr;

BOOL WINAPI clientsAreListening() {
    ++asked;
    return listening;
}
HRESULT WINAPI raiseNotificationEvent(IRawElementProviderSimple* provider, int kind, int processing, BSTR text, BSTR activity) {
    std::wstring on = L"(no element)";
    VARIANT name;
    VariantInit(&name);
    if (provider != nullptr && SUCCEEDED(provider->GetPropertyValue(UIA_NamePropertyId, &name)) && V_VT(&name) == VT_BSTR)
        on = V_BSTR(&name);
    VariantClear(&name);
    calls.push_back({on, kind, processing, text ? text : L"(null)", activity ? activity : L"(null)"});
    return S_OK;
}
FARPROC WINAPI getProcAddress(HMODULE module, LPCSTR name) {
    using Real = FARPROC(WINAPI*)(HMODULE, LPCSTR);
    const bool automation = module != nullptr && module == GetModuleHandleW(L"uiautomationcore.dll") && HIWORD(name) != 0;
    if (automation && std::strcmp(name, "UiaClientsAreListening") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&clientsAreListening));
    if (automation && std::strcmp(name, "UiaRaiseNotificationEvent") == 0)
        return systemHasIt ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&raiseNotificationEvent)) : nullptr;
    return hook->original<Real>()(module, name);
}
}  // namespace notified

TEST_F(Accessible, AChangeOfManyCellsIsOneNotificationToUiAutomationWhileItsClientsListen) {
    testing_support::ImportHook lookUp(GetModuleHandleW(L"Brisolt.dll"), "kernel32.dll", "GetProcAddress",
                                       reinterpret_cast<void*>(&notified::getProcAddress));
    ASSERT_TRUE(lookUp.active());
    notified::hook = &lookUp;
    notified::calls.clear();
    notified::listening = notified::systemHasIt = true;
    // A UI Automation client reads the window, as one that listens does.
    std::atomic<bool> done{false};
    std::thread client([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        testing_support::uia::release(testing_support::uia::nodeFromHandle(hwnd_));
        CoUninitialize();
        done = true;
    });
    testing_support::runHostLoopUntilDone(testing_support::HostLoop::plain, nullptr, client, done);
    SetFocus(buttons_[0]);
    strike(VK_F6);
    const auto paste = [&](const std::wstring& row1) {
        const std::wstring rest = std::wstring(60, L'0') + L"\r\n";
        ASSERT_TRUE(testing_support::putOnClipboard(row1 + L"\r\n" + rest + rest + rest));
        strike('V', false, true);
    };
    const auto messages = [&](std::vector<std::pair<LONG, LONG>> levels) {
        for (auto [channel, level] : levels) {
            LONG msg = 15, result = 0;
            ASSERT_HR(S_OK, plugin_->MessageHandle(&msg, &channel, &level, &result));
        }
        // Told once the levels have rested.
        platform::pumpMessagesFor(std::chrono::milliseconds(700));
    };
    using notified::Call;
    const Call pasted{L"Pattern", 2, 1, L"Pasted, 2 cells changed", L"Pattern.Changed"};
    const struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<Call> calls;
        // Tellings tried, when not one a call: so that a step that tells
        // nothing is seen to have made its change.
        int asked = -1;
    } steps[] = {
        {"a paste", [&] { paste(L"22" + std::wstring(58, L'0')); }, {pasted}},
        {"an undo", [&] { strike('Z', false, true); }, {{L"Pattern", 2, 1, L"Undone, 2 cells changed", L"Pattern.Changed"}}},
        {"a redo", [&] { strike('Y', false, true); }, {{L"Pattern", 2, 1, L"Redone, 2 cells changed", L"Pattern.Changed"}}},
        {"one cell by a key", [&] { strike('0'); }, {}},
        {"a paste of one cell", [&] { paste(L"00" + std::wstring(58, L'0')); }, {{L"Pattern", 2, 1, L"Pasted, 1 cell changed", L"Pattern.Changed"}}},
        // Receive on only now: while it is, undo and redo wait for it.
        {"Receive on", [&] { click(buttons_[2]); }, {}},
        {"a row received", [&] { messages({{1, 200}}); }, {{L"Pattern", 4, 3, L"Channel 2 full", L"Pattern.Received"}}},
        {"two rows received", [&] { messages({{0, 60}, {2, 200}, {1, 10}}); },
         {{L"Pattern", 4, 3, L"Channel 1 half, Channel 2 off, Channel 3 full", L"Pattern.Received"}}},
        {"rows received and back before they rest", [&] { messages({{3, 200}, {3, 0}}); }, {}},
        {"the load", [&] {
             SendMessageW(hwnd_, WM_CLOSE, 0, 0);
             ASSERT_HR(S_OK, invokeByName(window_.Get(), L"Show", DISPATCH_METHOD).hr);
             hwnd_ = testing_support::windowHandle(window_.Get());
             pump();
         }, {{L"Pattern", 2, 1, L"Cleared, 120 cells changed", L"Pattern.Changed"}}},
        {"no client listening", [&] {
             notified::listening = false;
             SetFocus(FindWindowExW(hwnd_, nullptr, nullptr, L"Start"));
             strike(VK_F6);
             paste(L"22" + std::wstring(58, L'0'));
         }, {}, 1},
        {"a system without the call", [&] {
             notified::listening = true;
             notified::systemHasIt = false;
             paste(L"11" + std::wstring(58, L'0'));
         }, {}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        notified::calls.clear();
        notified::asked = 0;
        step.act();
        EXPECT_EQ(step.calls, notified::calls);
        EXPECT_EQ(step.asked < 0 ? static_cast<int>(step.calls.size()) : step.asked, notified::asked);
    }
    notified::hook = nullptr;
}

// ------------------------------------------- a reader through receive mode

// The host's levels for our four channels, frame by frame, as a console
// sends them: each channel ramping up and down (so each crosses 25 and
// 128 four times in 1.5 s), or one that never rests, full and off every
// 50 ms. The cursor's cell is in channel 2.
struct Levels {
    const char* name;
    testing_support::HostLoop loop;
    std::chrono::milliseconds changing;
    bool lightRuns;
    LONG (*level)(int row, double seconds);
};
void PrintTo(const Levels& levels, std::ostream* os) { *os << levels.name; }

LONG ramp(int row, double seconds) {
    const double phase = std::fmod(seconds + 0.375 * (row - 1), 1.5) / 0.75;  // 0..2
    return static_cast<LONG>(std::lround(255 * (phase < 1 ? phase : 2 - phase)));
}
LONG flicker(int row, double seconds) {
    if (row != 2) return 0;
    return static_cast<LONG>(seconds / 0.05) % 2 ? 200 : 0;
}

const Levels receivedLevels[] = {
    {"FourChannelsRamping", testing_support::HostLoop::plain, std::chrono::seconds(6), true, &ramp},
    {"OneChannelNeverResting", testing_support::HostLoop::dialog, std::chrono::seconds(3), false, &flicker},
};

int band(LONG level) { return level >= 128 ? 2 : level >= 25 ? 1 : 0; }

// One event as the reader heard it: the tick count when it was raised,
// when the reader took it up, and when it had read its object.
struct Heard {
    std::string kind;
    long child = 0;
    DWORD raised = 0, got = 0, read = 0;
    std::string what;
};

std::vector<Heard> heardLines(const std::vector<std::string>& lines) {
    std::vector<Heard> heard;
    for (const std::string& line : lines) {
        Heard h;
        std::istringstream in(line.substr(std::strlen("heard ")));
        in >> h.kind >> h.child >> h.raised >> h.got >> h.read;
        const size_t bar = line.find('|');
        if (bar != std::string::npos) h.what = line.substr(bar + 1);
        heard.push_back(h);
    }
    return heard;
}

class ReceivingReader : public Accessible, public testing::WithParamInterface<Levels> {
protected:
    // The host's loop until `time`: GetMessage, and IsDialogMessage first
    // for a dialog loop; a thread timer wakes it.
    void runUntil(std::chrono::steady_clock::time_point time) {
        MSG message;
        while (std::chrono::steady_clock::now() < time && GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (GetParam().loop == testing_support::HostLoop::dialog && IsDialogMessageW(hwnd_, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
};

// However fast the levels come, a reader that reads every event it hears
// hears few (at most 10 a second, the light's one a step among them),
// keeps up with them (takes each up within 200 ms of its raising), hears
// something of levels that never rest at least once a second, and the
// focused cell's new level within 300 ms of its levels resting. The times
// are those the events carry and the reader took.
TEST_P(ReceivingReader, HearsFewEventsKeepsUpAndHearsTheFocusedCellSoonAfterItsLevelsRest) {
    const Levels& levels = GetParam();
    click(buttons_[2]);  // Receive
    if (levels.lightRuns) click(buttons_[0]);
    SetFocus(buttons_[0]);
    strike(VK_F6);
    strike(VK_DOWN);  // channel 2, step 1: child 61
    testing_support::ChildProcess reader(L"\"" + readerPath() + L"\" listen " + handleText(hwnd_), true);
    ASSERT_TRUE(reader.waitFor("ready", std::chrono::seconds(20), true)) << reader.output();

    const UINT_PTR wakeUp = SetTimer(nullptr, 0, 10, nullptr);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begun = Clock::now();
    const DWORD started = GetTickCount();
    DWORD lastFocusedChange = 0, changedUntil = 0;
    LONG last[5] = {-1, -1, -1, -1, -1};
    int focusedChanges = 0;
    // The levels change for a while, then rest for a second (DMX goes on
    // sending them), then the reader stops.
    const auto rested = levels.changing + std::chrono::seconds(1);
    for (int frame = 0;; ++frame) {
        const auto at = std::chrono::duration<double>(frame / 44.0);
        if (at > rested) break;
        runUntil(begun + std::chrono::duration_cast<Clock::duration>(at));
        const double seconds = std::min(at.count(), std::chrono::duration<double>(levels.changing).count());
        for (int row = 1; row <= 4; ++row) {
            LONG msg = 15, channel = row - 1, level = levels.level(row, seconds), result = 0;
            ASSERT_HR(S_OK, plugin_->MessageHandle(&msg, &channel, &level, &result));
            if (last[row] >= 0 && band(level) != band(last[row])) {
                changedUntil = GetTickCount();
                if (row == 2) {
                    lastFocusedChange = changedUntil;
                    ++focusedChanges;
                }
            }
            last[row] = level;
        }
    }
    KillTimer(nullptr, wakeUp);
    if (levels.lightRuns) click(buttons_[0]);
    reader.writeLine("stop");
    EXPECT_EQ(0, reader.finish(std::chrono::seconds(20), true));
    const std::vector<Heard> heard = heardLines(reader.lines("heard "));
    ASSERT_FALSE(heard.empty()) << reader.output();
    ASSERT_GT(focusedChanges, 10) << "the levels hardly changed";

    const char* focusedLevel = band(last[2]) == 2 ? "full" : band(last[2]) == 1 ? "half" : "off";
    size_t mostInASecond = 0;
    DWORD furthestBehind = 0, longestRead = 0;
    std::vector<DWORD> tables, focusedTold;
    std::optional<Heard> focusedLast;
    for (const Heard& h : heard) {
        const size_t inASecond = static_cast<size_t>(std::count_if(heard.begin(), heard.end(), [&](const Heard& other) {
            return other.raised >= h.raised && other.raised - h.raised < 1000;
        }));
        mostInASecond = std::max(mostInASecond, inASecond);
        furthestBehind = std::max(furthestBehind, h.got - h.raised);
        longestRead = std::max(longestRead, h.read - h.got);
        if (h.kind == "reorder") tables.push_back(h.raised);
        if (h.kind == "value" && h.child == 61) {
            focusedTold.push_back(h.raised);
            focusedLast = h;
        }
        EXPECT_TRUE(h.kind == "reorder" || (h.kind == "value" && (h.child == 0 || h.child == 61)))
            << "an event of another cell: " << h.kind << " " << h.child << " " << h.what;
    }
    ASSERT_TRUE(focusedLast) << "the focused cell was never told";
    // Told after its last change, or before it, when that change only
    // brought back the level last told.
    const long toldAfterRest = static_cast<long>(focusedLast->raised - lastFocusedChange);
    std::printf("reader, %s: %zu events, at most %zu in a second, at most %lu ms behind (a read took at most %lu ms), "
                "the focused cell last told %ld ms after its levels rested\n",
                levels.name, heard.size(), mostInASecond, static_cast<unsigned long>(furthestBehind),
                static_cast<unsigned long>(longestRead), toldAfterRest);
    EXPECT_LE(mostInASecond, 10u);
    EXPECT_LE(furthestBehind, 200u);
    EXPECT_LE(toldAfterRest, 300);
    EXPECT_NE(std::string::npos, focusedLast->what.find(std::string("|") + focusedLevel + "|"))
        << "what the reader heard last of the focused cell is not its level: " << focusedLast->what;
    // Something of the changing levels, at least once a second, all the
    // while they change: the table, and the focused cell.
    for (const auto& [what, times] : {std::pair{"the table", tables}, std::pair{"the focused cell", focusedTold}}) {
        DWORD since = started;
        for (DWORD time : times) {
            if (time > changedUntil) break;
            EXPECT_LE(time - since, 1000u) << what << " not told for a second";
            since = time;
        }
        EXPECT_LE(changedUntil - since, 1000u) << what << " not told for a second before the levels rested";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ReceivingReader, testing::ValuesIn(receivedLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------- a window thread held busy

// A reader's UI Automation call waits a bounded time for a window thread
// that looks at no messages (each element's call is answered
// UIA_E_TIMEOUT after 3 s, which automation_elements_tests reads on the
// element itself: Wine's client turns it into "no element", and tries the
// way through the parent too, a second call); it is not held for as long
// as the thread is busy. Once the thread is back, the late messages run
// nothing and the next call is answered as ever.
TEST_F(Accessible, AnAutomationCallToABusyWindowThreadIsNotHeldUntilTheThreadIsBack) {
    testing_support::ChildProcess reader(L"\"" + readerPath() + L"\" busy " + handleText(hwnd_), true);
    ASSERT_TRUE(reader.waitFor("ready", std::chrono::seconds(20), true)) << reader.output();
    ASSERT_NE(std::string::npos, reader.output().find("ready Channel 1, step 1|50029|off|1")) << reader.output();
    reader.writeLine("go");
    Sleep(10000);  // the window's thread, busy
    // Back: it looks at its messages again (the late ones among them)
    // before the next call comes, which would else find it still taken
    // for hung, and be refused at once.
    pump();
    reader.writeLine("back");
    EXPECT_EQ(0, reader.finish(std::chrono::seconds(20), true));
    const std::vector<std::string> navigated = reader.lines("navigate ");
    ASSERT_EQ(1u, navigated.size()) << reader.output();
    unsigned long hr = 0, took = 0;
    char found[64] = {};
    ASSERT_EQ(3, std::sscanf(navigated[0].c_str(), "navigate 0x%lx %lu %63[^\n]", &hr, &took, found)) << navigated[0];
    EXPECT_EQ("(no element)", std::string(found));
    EXPECT_LE(took, 7500ul) << "held while the thread was busy";
    EXPECT_EQ((std::vector<std::string>{"again Channel 1, step 2|50029|off|2"}), reader.lines("again "));
}

}  // namespace
