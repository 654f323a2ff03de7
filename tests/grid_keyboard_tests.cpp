// The grid without a mouse, under the host loops a host may run: F6 into
// the grid and out, the cursor cell, Space and the digit keys, the focus
// rectangle on the screen (and never in the kept picture), the pattern on
// the real clipboard, undo and redo; and the grid's UI Automation
// patterns, called on the provider directly.

#include "KavrelBrisolt.h"
#include "StandInHost.h"
#include "automation_api.h"
#include "clipboard_text.h"
#include "clsKavrelPlugIn.h"
#include "dialog_answerer.h"
#include "event_listener.h"
#include "events.h"
#include "frmTutorMain.h"
#include "grid_colours.h"
#include "host_loops.h"
#include "import_hook.h"
#include "known_state.h"
#include "main_window_keys.h"
#include "test_support.h"
#include "window_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using Microsoft::WRL::ComPtr;
using mainwindow::frmTutorMain;
using mainwindow::GridCell;

namespace mainwindow {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in GridCell's own
// namespace. With it a failed comparison of cells reads "step 2, channel 1" and not as a row of
// bytes.
void PrintTo(const GridCell& cell, std::ostream* os) { *os << "step " << cell.step << ", channel " << cell.channel; }
}  // namespace mainwindow

namespace {

using testing_support::black;
using testing_support::columnMiddle;
using testing_support::pixels;
using testing_support::rowAt;
using testing_support::bright;
using testing_support::plain;
using testing_support::white;

// The beeps the window gives, counted where it calls the system for them.
int beeps = 0;
// Takes the place of MessageBeep through the hook in GridKeys, so its signature and calling
// convention have to match that function exactly. It makes no sound, counts a beep of whatever
// kind and answers TRUE, as a beep that worked does.
BOOL WINAPI countBeep(UINT) {
    ++beeps;
    return TRUE;
}

// Four lines of sixty codes; `cells` set (step, channel, code), every
// other cell 0; each line ending in `lineEnd`.
std::wstring patternText(std::vector<std::tuple<int, int, wchar_t>> cells, const std::wstring& lineEnd = L"\r\n") {
    // All four lines start as sixty zero codes, so a caller names just the cells that differ.
    std::wstring lines[4] = {std::wstring(60, L'0'), std::wstring(60, L'0'), std::wstring(60, L'0'), std::wstring(60, L'0')};
    // Steps and channels count from 1, the strings from 0: {60, 1, L'2'} writes lines[0][59].
    // Nothing checks the range, and of two entries for one cell the later one stays.
    for (const auto& [step, channel, code] : cells) lines[channel - 1][static_cast<size_t>(step - 1)] = code;
    // With the default line end each line takes 62 characters, so the line of channel c starts at
    // 62 * (c - 1) and the whole text has 248. The clipboard tests count on these offsets when
    // they damage or replace a part of the text.
    return lines[0] + lineEnd + lines[1] + lineEnd + lines[2] + lineEnd + lines[3] + lineEnd;
}

// The main window shown and active, as the host shows it, run by the
// host's own loop; the focus on Start.
class GridKeys : public testing_support::LinkedMainWindow,
                 public testing::WithParamInterface<testing_support::KeyboardHost> {
protected:
    // Leaves each test with a freshly loaded window in front, the focus on Start, and nothing
    // counted yet. The order matters: the hook is checked before anything is loaded, and the
    // counters are cleared last, so that what loading and showing set off is not taken for the
    // test's doing.
    void SetUp() override {
        ASSERT_TRUE(beep_.active()) << "MessageBeep is hooked";
        // A fatal assertion returns only from the function it stands in. Without this wrapper a
        // failed setup of the base would let the lines below run on a window that is not ready.
        ASSERT_NO_FATAL_FAILURE(LinkedMainWindow::SetUp());
        window_.unload();
        window_.show();
        window_.focus();
        // Brought to the top at a fixed place, since the tests of the focus cue read the display
        // itself. SWP_NOSIZE makes the two zeros for the size count for nothing.
        SetWindowPos(window_.hwnd(), HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
        // Lets the messages of showing and moving be handled before the foreground and the focus
        // are asked about. This is the plain loop for every parameter; the host's own loop comes
        // in with the keys.
        testing_support::runHostLoop(testing_support::HostLoop::plain, nullptr);
        ASSERT_EQ(window_.hwnd(), GetForegroundWindow());
        ASSERT_EQ(L"Start", focused());
        // Also zeroed within tests that expect an exact number of beeps for one key.
        beeps = 0;
        host_->clearCalls();
    }
    void TearDown() override {
        // Forms that a test left open are unloaded before the base class tears down; window_
        // itself is passed over here.
        for (platform::Form* form : platform::loadedForms())
            if (form != &window_) form->unload();
        LinkedMainWindow::TearDown();
    }

    // Each key goes by way of the host the test is instantiated with, so one test body covers
    // every way in which a host may run its loop.
    void strike(WPARAM key, bool shift = false, bool control = false) {
        testing_support::strike(GetParam(), key, shift, control);
    }
    // The grid is not a window of its own: while it has the focus, the system's focus is on the
    // main window and paneFocused() tells the rest. That is why both are checked. The focus must
    // be on a button beforehand, because F6 pressed inside the grid leaves it.
    void enterGrid() {
        strike(VK_F6);
        ASSERT_TRUE(window_.paneFocused()) << "F6 puts the focus in the grid";
        ASSERT_EQ(window_.hwnd(), GetFocus());
    }
    // Loaded afresh and shown, the focus in the grid.
    void reload() {
        // The load puts the cursor back to step 1, channel 1 and empties the history, as the tests
        // below hold it to. Receive mode is not reset by it.
        window_.unload();
        window_.show();
        window_.focus();
        ASSERT_NO_FATAL_FAILURE(enterGrid());
    }
    std::wstring focused() { return testing_support::focusedPart(window_); }
    std::wstring handled() { return testing_support::handledButtons(window_); }
    // Receive pressed, and the focus back in the grid.
    void pressReceive() {
        // Pressing toggles receive mode, so the tests call this in pairs. The focus is then put on
        // the button explicitly: F6 has to start from a control, or it would take the focus out of
        // the grid where it should bring it in.
        SendMessageW(window_.receiveButton().hwnd(), BM_CLICK, 0, 0);
        SetFocus(window_.receiveButton().hwnd());
        ASSERT_NO_FATAL_FAILURE(enterGrid());
    }
    // A level the host reports for a DMX channel: rows 1 to 4 are channels
    // 0 to 3 at the start address the library starts with.
    void receive(LONG channel, LONG level) {
        // MessageHandle takes all its arguments by address, so the levels go in as local copies.
        // In the tests below a level of 200 makes a row full, 60 makes it half, and 10 or 0 turns
        // it off.
        LONG msg = 15, result = 0;
        ASSERT_HR(S_OK, plugin_->MessageHandle(&msg, &channel, &level, &result));
    }

    // Read from the shared state and not from the window, so it still answers after the window is
    // unloaded. 0 is off, 1 half, 2 full; step and channel count from 1.
    int level(int step, int channel) { return KavrelBrisolt::state.channelStatus(step, channel); }
    // The pattern, row by row.
    std::vector<int> pattern() {
        // Gives 240 levels, one channel after the other, so a cell stands at (channel - 1) * 60 +
        // step - 1. Step 30 of channel 2 is at 60 + 29 = 89. The expected patterns in the tests
        // are built by the same rule.
        std::vector<int> levels;
        for (int channel = 1; channel <= 4; ++channel)
            for (int step = 1; step <= 60; ++step) levels.push_back(level(step, channel));
        return levels;
    }
    // The pixels where the display shows other than the kept picture, in
    // the grid and its markers (the buttons below are windows of their own).
    std::vector<POINT> screenDiffers() {
        // What is drawn reaches the display once the loop looks for messages.
        testing_support::runHostLoop(GetParam().loop, window_.hwnd());
        // Taken after the loop has run, or a repaint still waiting would count as a difference.
        // The kept picture, which window_.pixel reads, never holds the focus rectangle; the
        // display does. What differs between them is therefore the cue.
        const testing_support::WindowImage display = testing_support::WindowImage::onScreen(window_.hwnd());
        std::vector<POINT> differing;
        // The scan ends at 1100 of the layout's units, above the buttons: they paint themselves
        // and are not in the picture, so each of their pixels would differ.
        for (int y = 0; y < pixels(1100); ++y)
            for (int x = 0; x < display.width(); ++x)
                if (display.at(x, y) != window_.pixel(x, y)) differing.push_back({x, y});
        return differing;
    }
    // The cell's box in pixels, its outline included.
    RECT cellPixels(int step, int channel) const {
        // The one added to the right and bottom takes in the outline there, since PtInRect leaves
        // out a rectangle's right and bottom edge. The far edge is converted as a whole, pixels(x
        // + 125), and not as a width added afterwards, so that rounding cannot move it off the
        // line where the next column begins.
        const int x = testing_support::columnLeft(step), y = testing_support::rowTop(channel);
        return {pixels(x), pixels(y), pixels(x + 125) + 1, pixels(y + 200) + 1};
    }
    // A focus rectangle around the cell: the display differs from the
    // picture there, on each of its four sides, and nowhere else.
    void expectCueAround(int step, int channel, const char* when) {
        // Counts the pixels outside the cell and looks for at least one cue pixel on each side of
        // it. It does not ask for an unbroken line; the thickness along the whole side is measured
        // in the test of the cue's contrast.
        const RECT cell = cellPixels(step, channel);
        const std::vector<POINT> differing = screenDiffers();
        bool left = false, right = false, top = false, bottom = false;
        int outside = 0;
        for (const POINT& p : differing) {
            if (!PtInRect(&cell, p)) {
                ++outside;
                continue;
            }
            const int middleX = (cell.left + cell.right) / 2, middleY = (cell.top + cell.bottom) / 2;
            // A pixel near a corner belongs to two sides. The bands leave the corners out, so that
            // a top line alone, whose ends lie at the left and right edge, cannot pass for a left
            // or right one.
            left |= p.x < middleX && p.y > cell.top + 2 && p.y < cell.bottom - 3;
            right |= p.x > middleX && p.y > cell.top + 2 && p.y < cell.bottom - 3;
            top |= p.y < middleY && p.x > cell.left + 1 && p.x < cell.right - 2;
            bottom |= p.y > middleY && p.x > cell.left + 1 && p.x < cell.right - 2;
        }
        EXPECT_EQ(0, outside) << when << ": the display differs from the picture outside the cursor cell";
        EXPECT_TRUE(left && right && top && bottom)
            << when << ": no focus rectangle around step " << step << ", channel " << channel << " (" << differing.size()
            << " pixels differ)";
    }

    // A member, so the hook is in place before SetUp loads the window. It acts on what the test
    // program itself imports from user32.dll, which is where the window's code is linked in.
    testing_support::ImportHook beep_{GetModuleHandleW(nullptr), "user32.dll", "MessageBeep",
                                      reinterpret_cast<void*>(&countBeep)};
};

// ------------------------------------------------------------ the pane

TEST_P(GridKeys, F6EntersTheGridAndF6ShiftF6EscOrTabLeaveItForItsControl) {
    // F6, Shift+F6 and Esc go back to the control the grid was entered from, while Tab and
    // Shift+Tab go on to the one after or before it. Entered from Dim (three tabs), Tab wraps
    // round to Start; entered from Start, Shift+Tab wraps round to Dim.
    const struct {
        int tabs;  // from Start, before F6
        WPARAM leave;
        bool shift;
        const wchar_t* back;
    } cases[] = {
        {0, VK_F6, false, L"Start"},  {1, VK_F6, true, L"Help"},    {2, VK_ESCAPE, false, L"Receive"},
        {3, VK_TAB, false, L"Start"}, {2, VK_TAB, false, L"Dim"},   {2, VK_TAB, true, L"Help"},
        {0, VK_TAB, true, L"Dim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, then F6 and key " << c.leave << (c.shift ? " with Shift" : ""));
        // Each case counts its tabs from Start, wherever the case before left the focus.
        SetFocus(window_.startButton().hwnd());
        for (int i = 0; i < c.tabs; ++i) strike(VK_TAB);
        ASSERT_NO_FATAL_FAILURE(enterGrid());
        EXPECT_EQ(L"grid", focused());
        strike(c.leave, c.shift);
        EXPECT_EQ(c.back, focused());
        EXPECT_FALSE(window_.paneFocused());
    }
    // The grid is no tab stop: Tab walks the four buttons as before.
    SetFocus(window_.startButton().hwnd());
    // Four tabs come round to Start again, which they could not if the grid took one of them.
    for (const wchar_t* next : {L"Help", L"Receive", L"Dim", L"Start"}) {
        strike(VK_TAB);
        EXPECT_EQ(next, focused());
    }
    EXPECT_EQ(L"", handled()) << "moving the focus presses nothing";
    EXPECT_TRUE(host_->calls.empty());
}

TEST_P(GridKeys, TheGridAsksForArrowsAndCharactersOnlyWhileItHasTheFocus) {
    // IsDialogMessage sends this message to learn which keys it may use for itself. Without the
    // two bits a host loop that calls it would spend the arrows on moving among the controls; with
    // them set at other times the window would claim keys that the grid has no use for. Other bits
    // of the answer are masked out.
    const auto code = [&] { return SendMessageW(window_.hwnd(), WM_GETDLGCODE, 0, 0); };
    EXPECT_EQ(0, code() & (DLGC_WANTARROWS | DLGC_WANTCHARS));
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS, code() & (DLGC_WANTARROWS | DLGC_WANTCHARS));
    strike(VK_ESCAPE);
    EXPECT_EQ(0, code() & (DLGC_WANTARROWS | DLGC_WANTCHARS));
}

TEST_P(GridKeys, AMousePressEditsButMovesNoFocus) {
    const auto press = [&](int step, int channel) {
        // Posted and not sent, so that the press and the release reach the window through the
        // host's loop, as those of a real mouse do.
        const LPARAM cell = testing_support::cellCentre(step, channel);
        PostMessageW(window_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, cell);
        PostMessageW(window_.hwnd(), WM_LBUTTONUP, 0, cell);
        testing_support::runHostLoop(GetParam().loop, window_.hwnd());
    };
    // An empty cell pressed outside Dim mode becomes full, hence the level 2.
    press(5, 2);
    EXPECT_EQ(2, level(5, 2));
    EXPECT_EQ(L"Start", focused()) << "a press does not move the focus into the grid";
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    press(6, 3);
    EXPECT_EQ(2, level(6, 3));
    EXPECT_EQ(L"grid", focused()) << "nor out of it";
    EXPECT_EQ((GridCell{1, 1}), window_.cursorCell()) << "nor the cursor";
}

// ------------------------------------------------------------ the cursor

TEST_P(GridKeys, ArrowsHomeAndEndMoveTheCursorCellWithoutWrapping) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    EXPECT_EQ((GridCell{1, 1}), window_.cursorCell()) << "channel 1, step 1 after the load";
    // Each move starts where the one before ended. The first two push against the top left corner
    // and the fourth Down against channel 4, and the cell stays. Home and End keep the channel, as
    // from {60, 3} to {1, 3}; with Ctrl they go to the first and last cell of the whole grid.
    const struct {
        WPARAM key;
        bool control;
        GridCell to;
    } moves[] = {
        {VK_LEFT, false, {1, 1}},  {VK_UP, false, {1, 1}},      {VK_RIGHT, false, {2, 1}},  {VK_DOWN, false, {2, 2}},
        {VK_DOWN, false, {2, 3}},  {VK_DOWN, false, {2, 4}},    {VK_DOWN, false, {2, 4}},   {VK_END, false, {60, 4}},
        {VK_RIGHT, false, {60, 4}}, {VK_UP, false, {60, 3}},    {VK_HOME, false, {1, 3}},   {VK_END, true, {60, 4}},
        {VK_HOME, true, {1, 1}},   {VK_END, true, {60, 4}},     {VK_LEFT, false, {59, 4}},
    };
    for (const auto& m : moves) {
        strike(m.key, false, m.control);
        EXPECT_EQ(m.to, window_.cursorCell()) << "after key " << m.key << (m.control ? " with Ctrl" : "");
    }
    EXPECT_EQ(std::vector<int>(240, 0), pattern()) << "moving edits nothing";
    // Kept while the window stays loaded, back at the start after a load.
    strike(VK_ESCAPE);
    // Leaving the grid and coming back finds the cursor where the last move put it, at step 59 of
    // channel 4; only the load takes it back.
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    EXPECT_EQ((GridCell{59, 4}), window_.cursorCell());
    ASSERT_NO_FATAL_FAILURE(reload());
    EXPECT_EQ((GridCell{1, 1}), window_.cursorCell());
}

// ------------------------------------------------------------ editing

TEST_P(GridKeys, SpaceAndTheDigitsEditTheCursorCellAndSendNothing) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    strike(VK_RIGHT);
    strike(VK_DOWN);  // step 2, channel 2: dark yellow
    // The keys work on one cell in turn, each from the level the key before left. Full shows the
    // channel's colour in both halves, half only in the lower one, with the upper black. Space
    // turns whatever is lit off, and an empty cell to full or, in Dim mode, to half.
    const struct {
        WPARAM key;
        bool dim;  // the Dim mode at the key
        int level;
        COLORREF upper, lower;
    } keys[] = {
        {VK_SPACE, false, 2, plain[1], plain[1]},  // off -> full, as a press
        {VK_SPACE, false, 0, black, black},
        {'1', false, 1, black, plain[1]},
        {'2', false, 2, plain[1], plain[1]},
        {'1', false, 1, black, plain[1]},  // full -> half: painted off first, the upper half black
        {'0', false, 0, black, black},
        {VK_NUMPAD2, false, 2, plain[1], plain[1]},
        {VK_NUMPAD1, false, 1, black, plain[1]},
        {VK_NUMPAD0, false, 0, black, black},
        {VK_SPACE, true, 1, black, plain[1]},  // in Dim mode a press makes it half
        {VK_SPACE, true, 0, black, black},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(testing::Message() << "key " << k.key << (k.dim ? " in Dim mode" : ""));
        // Dim is a toggle, so it is clicked only when the mode has to change. The way out to the
        // button and back by F6 does not move the cursor, which stays on step 2, channel 2.
        if (window_.dimming() != k.dim) {
            SendMessageW(window_.dimButton().hwnd(), BM_CLICK, 0, 0);
            SetFocus(window_.dimButton().hwnd());
            ASSERT_NO_FATAL_FAILURE(enterGrid());
        }
        strike(k.key);
        EXPECT_EQ(k.level, level(2, 2));
        EXPECT_EQ(k.upper, cellUpper(2, 2));
        EXPECT_EQ(k.lower, cellLower(2, 2));
        // The first column starts at 200 and each is 125 wide, so this is the left outline of step
        // 2.
        EXPECT_EQ(white, at(200 + 125, rowAt(2))) << "the outline stays";
        std::vector<int> others = pattern();
        // Step 2 of channel 2 is at (2 - 1) * 60 + 2 - 1 = 61. With the edited cell cleared in the
        // copy, one comparison with zeros covers the other 239.
        others[60 + 1] = 0;
        EXPECT_EQ(std::vector<int>(240, 0), others) << "another cell changed";
    }
    EXPECT_TRUE(host_->calls.empty()) << "an edit sends no DMX";
    EXPECT_EQ(0, beeps);
}

// --------------------------------------------------------- the focus cue

TEST_P(GridKeys, TheFocusRectangleIsOnTheScreenOnlyWhileTheGridHasTheFocusAndCuesShow) {
    testing_support::runHostLoop(GetParam().loop, window_.hwnd());
    EXPECT_EQ(0u, screenDiffers().size()) << "the display shows the kept picture";
    // The picture before the grid ever had the focus, kept for the comparison at the end.
    const std::vector<COLORREF> before = picture();
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    expectCueAround(1, 1, "after F6");
    strike(VK_RIGHT);
    expectCueAround(2, 1, "after Right");

    // Hidden where the window's UI state hides focus cues, as the system
    // tells it; keyboard use shows them again.
    SendMessageW(window_.hwnd(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    EXPECT_EQ(0u, screenDiffers().size()) << "cues hidden";
    EXPECT_TRUE(window_.paneFocused());
    strike(VK_DOWN);
    expectCueAround(2, 2, "after Down");

    // Repainted under it by an edit and by the running light, it stays.
    strike(VK_SPACE);
    expectCueAround(2, 2, "after an edit");
    // The running light is switched on so that a tick repaints a column beneath the cue. The click
    // goes to a button, so the focus has to be brought back before the cue can be looked for.
    SendMessageW(window_.startButton().hwnd(), BM_CLICK, 0, 0);
    SetFocus(window_.startButton().hwnd());
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    // The tick is sent by hand, so the test knows which column is lit and need not wait for the
    // timer.
    SendMessageW(window_.hwnd(), WM_TIMER, window_.stepTimer().id(), 0);  // column 2 lit
    expectCueAround(2, 2, "after a tick on its column");
    // RDW_UPDATENOW has the whole client area painted before the call returns. The picture is laid
    // over everything, and the cue has to come back on top of it.
    RedrawWindow(window_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    expectCueAround(2, 2, "after an exposure");

    strike(VK_ESCAPE);
    EXPECT_EQ(0u, screenDiffers().size()) << "the grid has no focus";
    SendMessageW(window_.startButton().hwnd(), BM_CLICK, 0, 0);

    // The picture only ever changed by the edit and the tick, never by the
    // focus: without them it would be the same as before.
    ASSERT_NO_FATAL_FAILURE(reload());
    // Only the cursor has moved since the reload, and a move edits nothing, so every pixel has to
    // match the picture taken at the start.
    strike(VK_RIGHT);
    EXPECT_TRUE(before == picture()) << "the focus drew into the kept picture";
}

// WCAG's contrast ratio of two colours, from their relative luminance.
double contrast(COLORREF a, COLORREF b) {
    // Relative luminance, from 0 for black to 1 for white: each channel is made linear and
    // weighted, green most and blue least. Dark blue, RGB(0, 0, 128), comes to about 0.0722 *
    // 0.216 = 0.016.
    const auto luminance = [](COLORREF c) {
        const auto linear = [](int v) {
            // Scales 0..255 to 0..1. Near black the curve is a straight line: 10 gives 0.039 and
            // falls on it, 11 gives 0.043 and takes the power.
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(GetRValue(c)) + 0.7152 * linear(GetGValue(c)) + 0.0722 * linear(GetBValue(c));
    };
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // is at least 1. Black and white give 1.05 / 0.05 = 21. Dark blue gives about 16 against
    // white, but only about 1.3 against black, so a cue in a dark colour would not stand out from
    // a cell.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The system's focus border, set for the process and put back.
class FocusBorder {
public:
    // Reads the two values in force, so the object has to be made before the first call of set.
    FocusBorder() {
        SystemParametersInfoW(SPI_GETFOCUSBORDERWIDTH, 0, &wide_, 0);
        SystemParametersInfoW(SPI_GETFOCUSBORDERHEIGHT, 0, &high_, 0);
    }
    // A destructor, so the border is put back even when a failed ASSERT leaves the test halfway.
    ~FocusBorder() { set(wide_, high_); }
    // For these two settings the number itself travels in the pointer argument, not its address,
    // hence the casts. The last argument of 0 means that the change is neither saved in the user's
    // profile nor announced to the windows, so the test announces it itself. The height is left
    // alone if the width could not be set.
    static bool set(UINT wide, UINT high) {
        return SystemParametersInfoW(SPI_SETFOCUSBORDERWIDTH, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(wide)), 0) &&
               SystemParametersInfoW(SPI_SETFOCUSBORDERHEIGHT, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(high)), 0);
    }
    // Given as a SIZE of LONGs, to compare directly with the measured thickness: cx for the left
    // and right side, cy for the top and bottom.
    static SIZE now() {
        UINT wide = 0, high = 0;
        SystemParametersInfoW(SPI_GETFOCUSBORDERWIDTH, 0, &wide, 0);
        SystemParametersInfoW(SPI_GETFOCUSBORDERHEIGHT, 0, &high, 0);
        return {static_cast<LONG>(wide), static_cast<LONG>(high)};
    }

private:
    UINT wide_ = 0, high_ = 0;
};

// The cue as the display shows it over one cell: the pixels that differ
// from the kept picture. Its thickness on each side (the least, along
// the side), and its least contrast with the pixels beside it that are
// not the cue: on the outline's side and on the fill's.
struct CueSeen {
    // In pixels. A single gap in a side makes its value 0, because the least run along the side
    // counts.
    LONG left = 0, right = 0, top = 0, bottom = 0;
    // Contrast ratios as contrast() gives them, 1 for equal colours. Both have to hold, as a cue
    // that shows well against the outline may still vanish in the fill.
    double outside = 0, inside = 0;
};

// Stands beside CueSeen so that GoogleTest finds it, both for the failure messages and for
// PrintToString in the printed table.
std::ostream& operator<<(std::ostream& os, const CueSeen& cue) {
    return os << "width " << cue.left << "/" << cue.right << "/" << cue.top << "/" << cue.bottom << ", contrast "
              << cue.outside << " outside, " << cue.inside << " inside";
}

TEST_P(GridKeys, TheFocusCueStandsOutFromBothItsSidesOnEveryLookOfACell) {
    // The thickness in pixels depends on the display's scaling, so a run meant for another DPI
    // must name it here or stop at once. Without the variable 96 is expected; a text that is no
    // number reads as 0 and fails.
    const char* asked = std::getenv("BRISOLT_EXPECTED_DPI");
    ASSERT_EQ(asked != nullptr ? std::atoi(asked) : 96, testing_support::displayDpi()) << "the display's DPI";
    // Made before anything is changed, so that it remembers the border as it was.
    const FocusBorder restore;
    // Every level a cell can have, in the plain colour of an edit and, for the lit ones, in the
    // bright colour that receive mode gives. The two colours say how the halves must look before
    // the cue is measured, so that a wrong look is not mistaken for a weak cue.
    const struct Look {
        const char* name;
        int channel;
        int level;
        bool highlight;
        COLORREF upper, lower;
    } looks[] = {
        {"off", 1, 0, false, RGB(0, 0, 0), RGB(0, 0, 0)},
        {"half blue", 1, 1, false, RGB(0, 0, 0), RGB(0, 0, 128)},
        {"full blue", 1, 2, false, RGB(0, 0, 128), RGB(0, 0, 128)},
        {"half dark yellow", 2, 1, false, RGB(0, 0, 0), RGB(128, 128, 0)},
        {"full dark yellow", 2, 2, false, RGB(128, 128, 0), RGB(128, 128, 0)},
        {"half red", 3, 1, false, RGB(0, 0, 0), RGB(128, 0, 0)},
        {"full red", 3, 2, false, RGB(128, 0, 0), RGB(128, 0, 0)},
        {"half green", 4, 1, false, RGB(0, 0, 0), RGB(0, 128, 0)},
        {"full green", 4, 2, false, RGB(0, 128, 0), RGB(0, 128, 0)},
        {"half bright blue", 1, 1, true, RGB(0, 0, 0), RGB(0, 0, 255)},
        {"full bright blue", 1, 2, true, RGB(0, 0, 255), RGB(0, 0, 255)},
        {"half bright yellow", 2, 1, true, RGB(0, 0, 0), RGB(255, 255, 0)},
        {"full bright yellow", 2, 2, true, RGB(255, 255, 0), RGB(255, 255, 0)},
        {"half bright red", 3, 1, true, RGB(0, 0, 0), RGB(255, 0, 0)},
        {"full bright red", 3, 2, true, RGB(255, 0, 0), RGB(255, 0, 0)},
        {"half bright green", 4, 1, true, RGB(0, 0, 0), RGB(0, 255, 0)},
        {"full bright green", 4, 2, true, RGB(0, 255, 0), RGB(0, 255, 0)},
    };
    // This column has a neighbour on either side, where a cue that spilled over would be seen.
    constexpr int step = 4;

    // The cue over cell (step, channel), read back from the screen.
    const auto seeCue = [&](int channel) {
        testing_support::runHostLoop(GetParam().loop, window_.hwnd());
        const testing_support::WindowImage display = testing_support::WindowImage::onScreen(window_.hwnd());
        const RECT cell = cellPixels(step, channel);  // its outline included
        // A pixel counts as cue only if its colour differs from the picture's. Where the cue has
        // the very colour of what lies under it, it is not seen, and rightly so.
        const auto cue = [&](LONG x, LONG y) { return display.at(x, y) != window_.pixel(x, y); };
        int elsewhere = 0;
        for (LONG y = 0; y < pixels(1100); ++y)
            for (LONG x = 0; x < display.width(); ++x)
                if (cue(x, y) && !PtInRect(&cell, {x, y})) ++elsewhere;
        EXPECT_EQ(0, elsewhere) << "the display differs from the picture outside the cursor cell";
        // Across each side: the run of cue pixels from the outline inwards,
        // the least along the side (across a corner the run is longer).
        const auto run = [&](LONG x, LONG y, int dx, int dy) {
            while (!cue(x, y) && PtInRect(&cell, {x, y})) x += dx, y += dy;
            // The walk first passes over pixels that are not cue, then counts those that are. With
            // the outline at x = 10 and the cue at 11 and 12 it gives 2. If it meets no cue before
            // it leaves the box it gives 0, which becomes the least of that side and fails the
            // check.
            LONG length = 0;
            for (; cue(x, y); x += dx, y += dy) ++length;
            return length;
        };
        // Starts above every value that can be measured, so that the first one replaces it.
        CueSeen seen{LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX, 1e9, 1e9};
        // The first and last pixel line of the box are the outline, along which there may be no
        // cue to meet, so they are left out. The cue must then reach the very next line: a gap
        // between it and the outline would give a run of 0 there.
        for (LONG y = cell.top + 1; y < cell.bottom - 1; ++y) {
            seen.left = std::min(seen.left, run(cell.left, y, 1, 0));
            seen.right = std::min(seen.right, run(cell.right - 1, y, -1, 0));
        }
        for (LONG x = cell.left + 1; x < cell.right - 1; ++x) {
            seen.top = std::min(seen.top, run(x, cell.top, 0, 1));
            seen.bottom = std::min(seen.bottom, run(x, cell.bottom - 1, 0, -1));
        }
        // True for the outline's own pixels and for whatever lies beyond them. The right and
        // bottom of the box are exclusive, so the outline there is at right - 1 and bottom - 1.
        const auto onOutlineSide = [&](LONG x, LONG y) {
            return x <= cell.left || x >= cell.right - 1 || y <= cell.top || y >= cell.bottom - 1;
        };
        bool anyInside = false;
        for (LONG y = cell.top; y < cell.bottom; ++y)
            for (LONG x = cell.left; x < cell.right; ++x) {
                if (!cue(x, y)) continue;
                // Each cue pixel is compared with those of its four neighbours that are not cue.
                // Neighbours within the cue are passed over, as its own parts may well be of
                // different colours; only its borders with the outline and the fill are judged.
                for (const POINT beside : {POINT{x - 1, y}, POINT{x + 1, y}, POINT{x, y - 1}, POINT{x, y + 1}}) {
                    if (cue(beside.x, beside.y)) continue;
                    const double ratio = contrast(display.at(x, y), display.at(beside.x, beside.y));
                    // A reference, so that the smaller ratio lands in whichever of the two results
                    // the neighbour belongs to.
                    double& least = onOutlineSide(beside.x, beside.y) ? seen.outside : seen.inside;
                    least = std::min(least, ratio);
                    anyInside |= !onOutlineSide(beside.x, beside.y);
                }
            }
        // Had the cue covered the whole fill, no neighbour would be on the inner side, and the
        // untouched 1e9 would pass for a splendid contrast.
        EXPECT_TRUE(anyInside) << "the cue hides the whole cell";
        return seen;
    };
    // Each look on the cursor cell, shown with the focus cues, its thickness
    // at least `least` (width, height).
    std::optional<CueSeen> first;
    // Goes through all the looks on one column and measures the cue on each. `least.cx` is asked
    // of the left and right side, `least.cy` of the top and bottom. The table of results is
    // printed only on the run that asks for it.
    const auto everyLook = [&](SIZE least, bool report) {
        for (const Look& look : looks) {
            SCOPED_TRACE(look.name);
            // Highlighted: the whole row lit by receive mode; else the cell
            // alone edited, dark cells beside it.
            window_.enlightRow(static_cast<std::int16_t>(look.channel), 0);
            // The row has just been cleared, so nothing of the look before is left in it. A
            // highlighted look needs no digit key afterwards, and must not have one: an edit
            // paints plain.
            if (look.highlight) window_.enlightRow(static_cast<std::int16_t>(look.channel), look.level);
            // From the first cell, step - 1 times Right and channel - 1 times Down lead to the
            // cell, wherever the cursor was.
            strike(VK_HOME, false, true);
            for (int i = 1; i < step; ++i) strike(VK_RIGHT);
            for (int i = 1; i < look.channel; ++i) strike(VK_DOWN);
            ASSERT_EQ((GridCell{step, static_cast<std::int16_t>(look.channel)}), window_.cursorCell());
            // The level is the digit: '0' + 2 is the key '2'.
            if (!look.highlight) strike(static_cast<WPARAM>('0' + look.level));
            ASSERT_EQ(look.upper, cellUpper(step, look.channel)) << "the look's upper half";
            ASSERT_EQ(look.lower, cellLower(step, look.channel)) << "the look's lower half";
            const CueSeen cue = seeCue(look.channel);
            if (report) std::printf("%-20s %s\n", look.name, testing::PrintToString(cue).c_str());
            EXPECT_GE(cue.left, least.cx) << cue;
            EXPECT_GE(cue.right, least.cx) << cue;
            EXPECT_GE(cue.top, least.cy) << cue;
            EXPECT_GE(cue.bottom, least.cy) << cue;
            EXPECT_GE(cue.outside, 3.0) << cue;
            EXPECT_GE(cue.inside, 3.0) << cue;
            // Remembers the cue of the very first look only; the raised border is worked out from
            // it.
            if (!first) first = cue;
        }
    };
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    // The cue has to be as thick as the system's own border, yet never under two pixels, even
    // where that border is one.
    const SIZE system = FocusBorder::now();
    ASSERT_NO_FATAL_FAILURE(everyLook({std::max(2L, system.cx), std::max(2L, system.cy)}, true));

    // A system focus border wider and higher than the cue was: the cue
    // follows it as soon as the system says it changed.
    ASSERT_TRUE(first);
    // One pixel more than the cue just measured, whatever the display's scaling. If the cue was 2
    // wide, 3 is now asked for, and a cue that did not follow the setting fails.
    const SIZE raised{first->left + 1, first->top + 1};
    ASSERT_TRUE(FocusBorder::set(static_cast<UINT>(raised.cx), static_cast<UINT>(raised.cy)));
    ASSERT_EQ(raised.cx, FocusBorder::now().cx);
    // The setting was changed without an announcement, so the window learns of it from this
    // message.
    SendMessageW(window_.hwnd(), WM_SETTINGCHANGE, SPI_SETFOCUSBORDERWIDTH, 0);
    // The cursor still stands on the last look's cell, so this sees the cue redrawn where it was,
    // with no key and no change of focus to help it.
    const CueSeen changed = seeCue(looks[std::size(looks) - 1].channel);
    EXPECT_GE(changed.left, raised.cx) << changed;
    EXPECT_GE(changed.top, raised.cy) << changed;
    ASSERT_NO_FATAL_FAILURE(everyLook(raised, false));
}

// ------------------------------------------------------------ clipboard

TEST_P(GridKeys, CtrlCPutsThePatternOnTheClipboardAsFourLinesOfCodes) {
    // Other text goes in first, so a copy that did nothing could not pass on what an earlier test
    // left there.
    ASSERT_TRUE(testing_support::putOnClipboard(L"something else"));
    window_.enlightRow(3, 1);  // row 3 half
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    strike(VK_END);
    strike('2');  // step 60, channel 1 full
    strike(VK_DOWN);
    strike(VK_HOME);
    strike('1');  // step 1, channel 2 half
    strike('C', false, true);
    std::wstring expected = patternText({{60, 1, L'2'}, {1, 2, L'1'}});
    // The third line starts at 2 * 62 = 124, and all its sixty codes are half.
    expected.replace(124, 60, std::wstring(60, L'1'));
    EXPECT_EQ(expected, testing_support::clipboardText());
    EXPECT_EQ(4u * 62u, expected.size());
    EXPECT_EQ(0, beeps);
}

TEST_P(GridKeys, CtrlVTakesAPatternAsOneEditAndAnythingElseChangesNothingAndBeeps) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    strike('2');  // step 1, channel 1 full: pasted over with half
    // LF line ends, blanks at the ends of lines and around the whole text.
    std::wstring text = patternText({{1, 1, L'1'}, {30, 2, L'2'}, {60, 4, L'1'}}, L" \t\n");
    // Blank lines and spaces around the whole text are to be ignored, as are blanks before each
    // line end; the table further down shows that a blank line between two rows is not.
    ASSERT_TRUE(testing_support::putOnClipboard(L"\r\n  " + text + L"\r\n\r\n "));
    host_->clearCalls();
    strike('V', false, true);
    EXPECT_EQ(0, beeps);
    std::vector<int> expected(240, 0);
    // Step 1 of channel 1, step 30 of channel 2 and step 60 of channel 4, by the order in which
    // pattern() lists the cells. All the rest must be off, so the paste replaces the whole pattern
    // and does not add to it.
    expected[0] = 1;
    expected[60 + 29] = 2;
    expected[180 + 59] = 1;
    EXPECT_EQ(expected, pattern());
    EXPECT_EQ(black, cellUpper(1, 1)) << "full to half is painted off first";
    EXPECT_EQ(plain[0], cellLower(1, 1));
    EXPECT_EQ(plain[1], cellUpper(30, 2));
    EXPECT_EQ(plain[3], cellLower(60, 4));
    EXPECT_TRUE(host_->calls.empty()) << "a paste sends no DMX";

    const std::wstring good = patternText({{5, 3, L'2'}});
    std::wstring wrongDigit = good, shortLine = good;
    // Position 62 + 10 is step 11 of the second line, and 3 lies just past the codes 0 to 2.
    // Taking one character out at 62 * 2 leaves the third line with 59 codes.
    wrongDigit[62 + 10] = L'3';
    shortLine.erase(62 * 2, 1);
    const struct {
        const char* what;
        std::wstring text;
    } bad[] = {
        {"a wrong digit", wrongDigit},
        {"59 columns", shortLine},
        {"5 lines", good + std::wstring(60, L'0') + L"\r\n"},
        {"3 lines", good.substr(0, 62 * 3)},
        {"empty", L""},
        {"only blanks", L" \r\n\t "},
        {"a blank line inside", good.substr(0, 62) + L"\r\n" + good.substr(62)},
        {"a letter", L"Pattern"},
    };
    // Both the levels and the picture are compared after each refusal, since a text that is right
    // up to its last line must not be applied in part.
    const std::vector<COLORREF> shown = picture();
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        ASSERT_TRUE(testing_support::putOnClipboard(b.text));
        beeps = 0;
        strike('V', false, true);
        EXPECT_EQ(1, beeps) << "the standard beep";
        EXPECT_EQ(expected, pattern()) << "the pattern changed";
        EXPECT_TRUE(shown == picture()) << "the picture changed";
    }
    // No text on the clipboard at all.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Leaves the clipboard without any format, which is another case than the empty text in the
    // table above.
    EmptyClipboard();
    CloseClipboard();
    beeps = 0;
    strike('V', false, true);
    EXPECT_EQ(1, beeps);
    EXPECT_EQ(expected, pattern());

    // The paste was one edit: one undo takes it back whole.
    strike('Z', false, true);
    std::vector<int> before(240, 0);
    before[0] = 2;
    EXPECT_EQ(before, pattern());
    EXPECT_EQ(plain[0], cellUpper(1, 1));
}

// Another program's text rendered only when asked for: reading it waits
// for that program, and the window is closed meanwhile. The paste is of a
// window that is gone: nothing changes, no beep or message comes.
namespace closing {
// The window procedure gets nothing from the test but messages, so the window to close is handed
// to it here, before the clipboard is read.
frmTutorMain* window = nullptr;
LRESULT CALLBACK clipboardOwner(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_RENDERFORMAT) return DefWindowProcW(owner, message, wParam, lParam);
    // This runs inside the paste: the system sends WM_RENDERFORMAT while the window waits for the
    // clipboard's data. When that call returns, the paste goes on in a window that is already
    // unloaded.
    window->unload();
    // A well-formed pattern with one cell full. A paste that went on regardless would show in the
    // levels, where a bad text would only be refused.
    const std::wstring text = patternText({{1, 1, L'2'}});
    // One character more than the text for the terminating zero. The block has to be movable for
    // the clipboard, and it belongs to the system once SetClipboardData has taken it, so it is not
    // freed here. The clipboard is already open by the reader at this point, so it is not opened
    // again.
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    return 0;
}
}  // namespace closing

TEST_P(GridKeys, CtrlVOfAWindowClosedWhileTheClipboardIsReadChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    closing::window = &window_;
    WNDCLASSW kind{};
    kind.lpfnWndProc = &closing::clipboardOwner;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"DelayedClipboardOwner";
    // The test runs once for each host. From the second time on the class exists already and
    // registering it fails, which does no harm: the window is made from the class that is there.
    RegisterClassW(&kind);
    // A message-only window: it is never shown and takes no focus from the grid.
    const HWND owner = CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
    ASSERT_NE(nullptr, owner);
    ASSERT_TRUE(OpenClipboard(owner));
    // Emptying makes the window given to OpenClipboard the clipboard's owner, and the owner is the
    // one asked to render. It therefore has to come before the promise of the data.
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, nullptr);  // rendered when asked for
    CloseClipboard();
    strike('V', false, true);
    DestroyWindow(owner);
    // Without this the test could pass for the wrong reason, with the window still open and the
    // paste never having waited.
    EXPECT_FALSE(window_.loaded()) << "the clipboard's owner was not asked to render";
    EXPECT_EQ(std::vector<int>(240, 0), pattern());
    EXPECT_EQ(0, beeps) << "a beep for a window that is gone";
}

TEST_P(GridKeys, WhatCtrlCCopiesCtrlVPastesBack) {
    for (std::int16_t channel = 1; channel <= 4; ++channel) window_.enlightRow(channel, 1);
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    // Down stops at channel 4, so the full cells are steps 2 and 3 of channels 2 and 3 and then
    // steps 4 to 8 of channel 4, on a ground of half ones.
    for (int i = 0; i < 7; ++i) {
        strike(VK_RIGHT);
        strike(VK_DOWN);
        strike('2');
    }
    const std::vector<int> copied = pattern();
    strike('C', false, true);
    strike(VK_HOME, false, true);
    // Clears the first thirty steps of channel 1. Without a change in between, the paste could do
    // nothing and still pass.
    for (int i = 0; i < 30; ++i) {
        strike('0');
        strike(VK_RIGHT);
    }
    ASSERT_NE(copied, pattern());
    strike('V', false, true);
    EXPECT_EQ(copied, pattern());
    EXPECT_EQ(0, beeps);
}

// ------------------------------------------------------------ undo

TEST_P(GridKeys, UndoAndRedoWalkBackAndForthThroughTheEditsOfEveryPath) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    // The state before any edit, then one more after each. Undo and redo are checked against this
    // list, so every edit that makes a step must be followed by note().
    std::vector<std::vector<int>> seen{pattern()};
    const auto note = [&] { seen.push_back(pattern()); };
    strike(VK_SPACE);  // 1, 1 full
    note();
    window_.onMouseDown(platform::MouseButton::left, 0, static_cast<float>(columnMiddle(5)), static_cast<float>(rowAt(2)));  // 5, 2 full
    note();
    strike(VK_RIGHT);
    strike('1');  // 2, 1 half
    note();
    // Not noted, so if this key did make a step, the first undo of it would show no change and all
    // the comparisons after it would be one state off.
    strike('1');  // no change: no step
    ASSERT_TRUE(testing_support::putOnClipboard(patternText({{1, 1, L'1'}, {60, 4, L'2'}})));
    strike('V', false, true);
    note();
    // The same edit as a client of the accessible objects would ask for, here called through the
    // AccessibleGrid base.
    static_cast<accessibility::AccessibleGrid&>(window_).pressCell({10, 3});  // the default action
    note();
    // The start and five edits: Space, the mouse, a digit, the paste and the default action.
    ASSERT_EQ(6u, seen.size());
    for (size_t i = seen.size() - 1; i > 0; --i) {
        strike('Z', false, true);
        EXPECT_EQ(seen[i - 1], pattern()) << "undo back to state " << i - 1;
    }
    strike('Z', false, true);
    EXPECT_EQ(seen[0], pattern()) << "nothing more to undo";
    for (size_t i = 1; i < seen.size(); ++i) {
        strike('Y', false, true);
        EXPECT_EQ(seen[i], pattern()) << "redo to state " << i;
    }
    EXPECT_EQ(black, cellUpper(1, 1)) << "redone from full to half: painted off first";
    // A new edit after an undo: nothing left to redo.
    strike('Z', false, true);
    strike('Z', false, true);
    strike('2');
    const std::vector<int> now = pattern();
    strike('Y', false, true);
    EXPECT_EQ(now, pattern());
    EXPECT_TRUE(host_->calls.empty());
}

TEST_P(GridKeys, TheHistoryHoldsAHundredStepsAndStartsAnewAtLoad) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    // Receive mode's step first: a hundred edits later it is forgotten, as
    // the oldest edit would be.
    ASSERT_NO_FATAL_FAILURE(pressReceive());
    ASSERT_NO_FATAL_FAILURE(receive(0, 200));
    ASSERT_NO_FATAL_FAILURE(pressReceive());
    const std::vector<int> received = pattern();
    // One level reported for the channel fills the row to its last step.
    ASSERT_EQ(2, level(60, 1));
    strike(VK_DOWN);
    // Every one of the keys has to change something, or there would be fewer than a hundred steps.
    // A cell goes from off to full, half, full and half, then the cursor moves on: four changes in
    // each of 25 columns.
    for (int i = 0; i < 100; ++i) {
        strike(i % 2 ? '1' : '2');
        if (i % 4 == 3) strike(VK_RIGHT);
    }
    ASSERT_NE(received, pattern());
    for (int i = 0; i < 100; ++i) strike('Z', false, true);
    EXPECT_EQ(received, pattern()) << "a hundred edits undone";
    // Receive's step was the 101st from the end and has been dropped. If the history held one
    // more, this key would take the row away.
    strike('Z', false, true);
    EXPECT_EQ(received, pattern()) << "and no more";

    // A row a host sets through the window's enlightChannel while Receive
    // is off: a step of its own, as a paste is.
    strike('2');
    const std::vector<int> edited = pattern();
    ASSERT_HR(S_OK, window_.enlightChannel(3, 2));
    ASSERT_EQ(2, level(1, 3));
    strike('Z', false, true);
    EXPECT_EQ(edited, pattern()) << "the row taken back";
    strike('Z', false, true);
    EXPECT_EQ(received, pattern()) << "then the edit before it";

    // A load starts afresh.
    strike('1');
    // The edit just made must not be reachable afterwards: of the two undos that follow, the first
    // takes back the one new edit and the second finds nothing.
    ASSERT_NO_FATAL_FAILURE(reload());
    strike(VK_RIGHT);
    strike('2');
    strike('Z', false, true);
    strike('Z', false, true);
    EXPECT_EQ(std::vector<int>(240, 0), pattern());
    strike('Y', false, true);
    EXPECT_EQ(2, level(2, 1));
    // Several keys here had nothing left to undo, so running out of steps is silent. That differs
    // from Ctrl+Z during receive mode, which beeps.
    EXPECT_EQ(0, beeps);
}

// Receive on, levels received and a cell edited meanwhile, Receive off:
// the first Ctrl+Z brings back the pattern of before, the next ones the
// edits before it; Ctrl+Y goes forward again. Both repaint as an edit
// does: the cells they change plain, the others as they were.
TEST_P(GridKeys, ReceiveModeIsOneStepThatTheFirstCtrlZAfterItTakesBack) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    strike('2');  // 1, 1 full
    strike(VK_RIGHT);
    strike('1');  // 2, 1 half
    strike(VK_DOWN);
    strike('2');  // 2, 2 full
    const std::vector<int> before = pattern();

    ASSERT_NO_FATAL_FAILURE(pressReceive());
    // While it is on, its step is still being made: nothing to walk.
    strike('Z', false, true);
    strike('Y', false, true);
    EXPECT_EQ(2, beeps);
    EXPECT_EQ(before, pattern());
    ASSERT_NO_FATAL_FAILURE(receive(0, 200));  // row 1 full
    ASSERT_NO_FATAL_FAILURE(receive(1, 60));   // row 2 half
    // The row comes on and goes off again within receive mode, so it leaves no trace in the step,
    // which knows only the pattern at its start and at its end.
    ASSERT_NO_FATAL_FAILURE(receive(2, 200));  // row 3 full, and off again
    ASSERT_NO_FATAL_FAILURE(receive(2, 10));
    // Two moves from step 2 of channel 2 to channel 4, for a cell edited by hand while rows are
    // being received. It becomes part of the same step.
    strike(VK_DOWN);
    strike(VK_DOWN);
    strike('2');  // 2, 4 full
    // Row 1 full, row 2 half, row 3 off, and in row 4 only step 2, at 180 + 1.
    std::vector<int> received(240, 0);
    std::fill(received.begin(), received.begin() + 60, 2);
    std::fill(received.begin() + 60, received.begin() + 120, 1);
    received[180 + 1] = 2;
    ASSERT_EQ(received, pattern()) << "receive mode writes the rows as ever";
    ASSERT_NO_FATAL_FAILURE(pressReceive());

    strike('Z', false, true);
    EXPECT_EQ(before, pattern()) << "the pattern of before, exactly";
    // The first cell was full before Receive and is full in the received row too. The undo does
    // not touch it, so it keeps the bright blue of receive mode while its neighbours turn plain or
    // black.
    EXPECT_EQ(RGB(0, 0, 255), cellUpper(1, 1)) << "unchanged by the undo, as receive mode painted it";
    EXPECT_EQ(black, cellUpper(2, 1)) << "from full to half: painted off first";
    EXPECT_EQ(RGB(0, 0, 128), cellLower(2, 1));
    // From half to full: the upper half gets the plain colour, not the bright one that the row was
    // lit in.
    EXPECT_EQ(RGB(128, 128, 0), cellUpper(2, 2));
    EXPECT_EQ(black, cellUpper(5, 1));
    EXPECT_EQ(black, cellLower(2, 4));
    strike('Y', false, true);
    EXPECT_EQ(received, pattern()) << "the received one";
    // This cell was off and is full again. Receive mode had painted it bright; a redo paints it
    // plain, so the levels come back exactly but the highlight does not.
    EXPECT_EQ(RGB(0, 0, 128), cellUpper(5, 1)) << "plain, as an edit paints";
    EXPECT_EQ(black, cellUpper(2, 2));
    EXPECT_EQ(RGB(128, 128, 0), cellLower(2, 2));
    EXPECT_EQ(RGB(0, 128, 0), cellUpper(2, 4));
    strike('Z', false, true);
    EXPECT_EQ(before, pattern());
    // One undo for each of the three digit keys at the start, which Receive's step has not merged
    // or pushed out.
    for (int i = 0; i < 3; ++i) strike('Z', false, true);
    EXPECT_EQ(std::vector<int>(240, 0), pattern()) << "the edits before Receive, undone one by one";
    EXPECT_EQ(2, beeps);
}

// Nothing is lost around it either: a receive that leaves the pattern as
// it found it makes no step and keeps what can be redone; a load while
// Receive is on clears the history, and Receive's step starts from the
// pattern the load leaves.
TEST_P(GridKeys, AReceiveThatChangesNothingIsNoStepAndALoadStartsItsStepAfresh) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    strike('2');
    strike(VK_RIGHT);
    strike('2');
    // Leaves one edit to redo, which a new step in the history would throw away.
    strike('Z', false, true);  // 2, 1 to redo
    const std::vector<int> before = pattern();
    ASSERT_NO_FATAL_FAILURE(pressReceive());
    // Row 3 was off before, so switching it on and off again ends in the pattern it began with.
    ASSERT_NO_FATAL_FAILURE(receive(2, 200));
    ASSERT_NO_FATAL_FAILURE(receive(2, 0));
    ASSERT_NO_FATAL_FAILURE(pressReceive());
    ASSERT_EQ(before, pattern());
    strike('Y', false, true);
    EXPECT_EQ(2, level(2, 1)) << "the edit undone before Receive is redone";
    strike('Z', false, true);
    strike('Z', false, true);
    EXPECT_EQ(std::vector<int>(240, 0), pattern()) << "and the edits are undone, with no step between";

    strike('2');
    ASSERT_NO_FATAL_FAILURE(pressReceive());
    ASSERT_NO_FATAL_FAILURE(receive(1, 200));
    // The load comes in the middle of receive mode, with row 2 already received. That row is
    // cleared with the pattern and must not come back by way of the history.
    ASSERT_NO_FATAL_FAILURE(reload());
    ASSERT_TRUE(KavrelBrisolt::state.receiveMode) << "receive mode outlives the load";
    strike('Z', false, true);
    EXPECT_EQ(1, beeps) << "Receive's step is being made";
    ASSERT_NO_FATAL_FAILURE(receive(3, 200));  // row 4 full
    // Receive was on all through the load, so this press turns it off and closes the step. What
    // the step holds as its beginning is the empty pattern, and its end is row 4 alone.
    ASSERT_NO_FATAL_FAILURE(pressReceive());
    ASSERT_FALSE(KavrelBrisolt::state.receiveMode);
    std::vector<int> received(240, 0);
    std::fill(received.begin() + 180, received.end(), 2);
    ASSERT_EQ(received, pattern());
    strike('Z', false, true);
    EXPECT_EQ(std::vector<int>(240, 0), pattern()) << "the pattern the load left";
    strike('Z', false, true);
    EXPECT_EQ(std::vector<int>(240, 0), pattern()) << "nothing from before the load";
    strike('Y', false, true);
    EXPECT_EQ(received, pattern());
}

// While a reader is told of an edit, our thread handles the messages sent
// to it, a host's call among them: here a row set at the edit's first
// event. The edit is whole by then, the row is set over it, and in the
// history it comes after the edit: in receive mode both are part of its
// one step; with Receive off (a host's enlightChannel) the row is a step
// of its own.
TEST_P(GridKeys, ARowSetWhileAnEditIsToldComesAfterTheWholeEditInTheHistoryToo) {
    ASSERT_NO_FATAL_FAILURE(enterGrid());
    // The pattern with `cells` set (step, channel, level) and row `row` all `level`.
    const auto expected = [](std::vector<std::tuple<int, int, int>> cells, int row, int rowLevel) {
        // The row is filled in after the single cells and wins over them, as it does in the window
        // when it is set on top of the edit.
        std::vector<int> levels(240, 0);
        for (const auto& [step, channel, level] : cells) levels[static_cast<size_t>((channel - 1) * 60 + step - 1)] = level;
        for (int step = 1; step <= 60; ++step) levels[static_cast<size_t>((row - 1) * 60 + step - 1)] = rowLevel;
        return levels;
    };
    // Receives row `row` at `level` at the edit's first event.
    const auto receiveAtFirstEvent = [&](std::int16_t row, std::int32_t level, const std::function<void()>& act) {
        // Lets only the first event act. Setting the row gives events of its own, which come back
        // to this listener; without the flag it would go on setting rows from within them.
        bool received = false;
        {
            // The edit's first event: the table's, or a cell's (not the light's).
            testing_support::EventListener reader(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE,
                                                  [&](DWORD event, HWND window, LONG object, LONG child) {
                                                      // The listener covers the whole range between the
                                                      // two event kinds and hears other windows too, so
                                                      // everything that does not belong to this edit is
                                                      // turned away here. A change of value counts only if
                                                      // it names a child, that is, a cell.
                                                      if (received || window != window_.hwnd() || object != 1) return;
                                                      if (event != EVENT_OBJECT_REORDER && (event != EVENT_OBJECT_VALUECHANGE || child == 0)) return;
                                                      received = true;
                                                      window_.enlightRow(row, level);
                                                  });
            // This assertion leaves only the lambda, so the callers wrap it in
            // ASSERT_NO_FATAL_FAILURE. The inner block ends the listening as soon as the edit is
            // done, and later events set no rows.
            ASSERT_TRUE(reader.hooked());
            act();
        }
        ASSERT_TRUE(received) << "no event of the edit came";
    };

    ASSERT_NO_FATAL_FAILURE(pressReceive());
    // The second paste replaces the first entirely. Its cell at step 10 of channel 3 is half for a
    // moment, until the row, full, goes over it; what is left is row 3 and step 20 of channel 4.
    ASSERT_TRUE(testing_support::putOnClipboard(patternText({{1, 1, L'2'}, {5, 3, L'1'}})));
    strike('V', false, true);
    ASSERT_TRUE(testing_support::putOnClipboard(patternText({{10, 3, L'1'}, {20, 4, L'2'}})));
    ASSERT_NO_FATAL_FAILURE(receiveAtFirstEvent(3, 2, [&] { strike('V', false, true); }));
    EXPECT_EQ(expected({{20, 4, 2}}, 3, 2), pattern()) << "a paste: the row over the whole of it";
    ASSERT_NO_FATAL_FAILURE(pressReceive());
    strike('Z', false, true);
    EXPECT_EQ(std::vector<int>(240, 0), pattern()) << "the pastes and the row, all receive mode's step";
    strike('Y', false, true);
    EXPECT_EQ(expected({{20, 4, 2}}, 3, 2), pattern());

    // Receive is off by now, so this paste is a step of its own. It also empties row 3, which the
    // undo will bring back.
    ASSERT_TRUE(testing_support::putOnClipboard(patternText({{2, 1, L'2'}})));
    strike('V', false, true);
    ASSERT_EQ(expected({{2, 1, 2}}, 3, 0), pattern());
    // The undo puts back row 3 full and step 20 of channel 4; at its first event the row is set to
    // half. The row must end up half, and the undone paste can no longer be redone.
    ASSERT_NO_FATAL_FAILURE(receiveAtFirstEvent(3, 1, [&] { strike('Z', false, true); }));
    EXPECT_EQ(expected({{20, 4, 2}}, 3, 1), pattern()) << "an undo: the row over the whole of it";
    strike('Y', false, true);
    EXPECT_EQ(expected({{20, 4, 2}}, 3, 1), pattern()) << "the row, a new step, leaves nothing to redo";
    // The row alone goes back from half to full. Had it been taken into the undo, this key would
    // go straight to the empty pattern.
    strike('Z', false, true);
    EXPECT_EQ(expected({{20, 4, 2}}, 3, 2), pattern()) << "the row taken back";
    strike('Z', false, true);
    EXPECT_EQ(std::vector<int>(240, 0), pattern()) << "then receive mode's step";
}

// Every test of GridKeys runs once for each host. The name becomes part of the test's name, so it
// has to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, GridKeys, testing::ValuesIn(testing_support::keyboardHosts),
                         [](const auto& info) { return std::string(info.param.name); });

// -------------------------------------------- UI Automation's patterns

// Called on the providers directly: Wine's client side cannot ask for a
// pattern.
class GridPatterns : public GridKeys {
protected:
    // Returns a value, so it cannot use the ASSERT forms, which need a void function. If the
    // interface is missing, the failure is recorded and a null pointer comes back.
    static ComPtr<IRawElementProviderFragment> fragment(IUnknown* element) {
        ComPtr<IRawElementProviderFragment> result;
        EXPECT_HR(S_OK, element->QueryInterface(IID_PPV_ARGS(&result)));
        return result;
    }
    // Copies the identity out of the array the provider made, which is the caller's to destroy.
    // The bounds start as 0 and -1, so that an array whose bounds cannot be read gives an empty
    // list.
    static std::vector<LONG> runtimeId(IRawElementProviderFragment* element) {
        SAFEARRAY* id = nullptr;
        EXPECT_HR(S_OK, element->GetRuntimeId(&id));
        std::vector<LONG> parts;
        if (id == nullptr) return parts;
        LONG low = 0, high = -1;
        SafeArrayGetLBound(id, 1, &low);
        SafeArrayGetUBound(id, 1, &high);
        for (LONG i = low; i <= high; ++i) {
            LONG part = 0;
            SafeArrayGetElement(id, &i, &part);
            parts.push_back(part);
        }
        SafeArrayDestroy(id);
        return parts;
    }
    static std::wstring text(IUnknown* element, PROPERTYID property) {
        ComPtr<IRawElementProviderSimple> simple;
        EXPECT_HR(S_OK, element->QueryInterface(IID_PPV_ARGS(&simple)));
        VARIANT value;
        EXPECT_HR(S_OK, simple->GetPropertyValue(property, &value));
        // The text is copied before VariantClear frees it. A property the element does not have
        // comes back as another type and reads "(none)".
        std::wstring result = V_VT(&value) == VT_BSTR ? V_BSTR(&value) : L"(none)";
        VariantClear(&value);
        return result;
    }
    static LONG number(IUnknown* element, PROPERTYID property) {
        ComPtr<IRawElementProviderSimple> simple;
        EXPECT_HR(S_OK, element->QueryInterface(IID_PPV_ARGS(&simple)));
        VARIANT value;
        EXPECT_HR(S_OK, simple->GetPropertyValue(property, &value));
        // -1 stands for a property that is no number; the control types compared here are
        // positive.
        return V_VT(&value) == VT_I4 ? V_I4(&value) : -1;
    }
    // An element without the pattern has to answer S_OK with no provider, so a null result is a
    // valid answer and the tests use it as one. The name hides the base class's pattern(), which
    // lists the levels: a test of this suite that wants those has to call GridKeys::pattern().
    template <class Pattern>
    static ComPtr<Pattern> pattern(IUnknown* element, PATTERNID id) {
        ComPtr<IRawElementProviderSimple> simple;
        EXPECT_HR(S_OK, element->QueryInterface(IID_PPV_ARGS(&simple)));
        ComPtr<IUnknown> provider;
        EXPECT_HR(S_OK, simple->GetPatternProvider(id, &provider));
        ComPtr<Pattern> result;
        if (provider) {
            EXPECT_HR(S_OK, provider.As(&result));
        }
        return result;
    }
    // Walks there as a client would: the grid is the first child of the automation root. Null,
    // with a failure recorded, if the root cannot be walked.
    ComPtr<IRawElementProviderFragment> grid() {
        ComPtr<IRawElementProviderFragment> found;
        EXPECT_HR(S_OK, fragment(window_.accessibleObjects().automationRoot())->Navigate(NavigateDirection_FirstChild, &found));
        return found;
    }
    // The cell's box on the screen, its right and bottom outline its
    // neighbours'.
    UiaRect cellOnScreen(int step, int channel) {
        // Width and height are differences of converted edges, so that neighbouring boxes meet
        // without gap or overlap whatever the rounding. cellPixels() is one pixel larger each way,
        // because it takes the far outline in.
        POINT origin{0, 0};
        ClientToScreen(window_.hwnd(), &origin);
        const int x = testing_support::columnLeft(step), y = testing_support::rowTop(channel);
        return {static_cast<double>(origin.x + pixels(x)), static_cast<double>(origin.y + pixels(y)),
                static_cast<double>(pixels(x + 125) - pixels(x)), static_cast<double>(pixels(y + 200) - pixels(y))};
    }
};

TEST_P(GridPatterns, TheGridPatternFindsEveryCellAndEachCellItsPlaceInTheGrid) {
    window_.enlightRow(2, 1);  // row 2 half
    const ComPtr<IRawElementProviderFragment> table = grid();
    ASSERT_TRUE(table);
    EXPECT_EQ(L"Pattern", text(table.Get(), UIA_NamePropertyId));
    EXPECT_EQ(50028, number(table.Get(), UIA_ControlTypePropertyId)) << "DataGrid";
    // The 3 is UiaAppendRuntimeId, which tells UI Automation to complete the identity with that of
    // the window. The second number is the element's own: 0 for the grid, 1 to 240 for the cells.
    EXPECT_EQ((std::vector<LONG>{3, 0}), runtimeId(table.Get()));
    const ComPtr<IGridProvider> cells = pattern<IGridProvider>(table.Get(), UIA_GridPatternId);
    ASSERT_TRUE(cells);
    EXPECT_FALSE(pattern<IGridItemProvider>(table.Get(), UIA_GridItemPatternId)) << "the grid is no item";
    int count = 0;
    ASSERT_HR(S_OK, cells->get_RowCount(&count));
    EXPECT_EQ(4, count);
    ASSERT_HR(S_OK, cells->get_ColumnCount(&count));
    EXPECT_EQ(60, count);
    // Rows and columns count from 0 here, the names from 1. The identity is row * 60 + column + 1:
    // the first cell of channel 2 gives 60 + 0 + 1 = 61, and the last of channel 4 gives 180 + 59
    // + 1 = 240.
    const struct {
        int row, column;
        const wchar_t* name;
        const wchar_t* level;
        LONG id;
    } items[] = {
        {0, 0, L"Channel 1, step 1", L"off", 1},
        {0, 59, L"Channel 1, step 60", L"off", 60},
        {1, 0, L"Channel 2, step 1", L"half", 61},
        {3, 59, L"Channel 4, step 60", L"off", 240},
    };
    for (const auto& i : items) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(i.name)));
        ComPtr<IRawElementProviderSimple> item;
        ASSERT_HR(S_OK, cells->GetItem(i.row, i.column, &item));
        ASSERT_TRUE(item);
        EXPECT_EQ(i.name, text(item.Get(), UIA_NamePropertyId));
        EXPECT_EQ(i.level, text(item.Get(), UIA_ItemStatusPropertyId));
        EXPECT_EQ(50029, number(item.Get(), UIA_ControlTypePropertyId)) << "DataItem";
        EXPECT_EQ((std::vector<LONG>{3, i.id}), runtimeId(fragment(item.Get()).Get()));
        const ComPtr<IGridItemProvider> place = pattern<IGridItemProvider>(item.Get(), UIA_GridItemPatternId);
        ASSERT_TRUE(place);
        EXPECT_FALSE(pattern<IGridProvider>(item.Get(), UIA_GridPatternId));
        int value = -1;
        ASSERT_HR(S_OK, place->get_Row(&value));
        EXPECT_EQ(i.row, value);
        ASSERT_HR(S_OK, place->get_Column(&value));
        EXPECT_EQ(i.column, value);
        ASSERT_HR(S_OK, place->get_RowSpan(&value));
        EXPECT_EQ(1, value);
        ASSERT_HR(S_OK, place->get_ColumnSpan(&value));
        EXPECT_EQ(1, value);
        ComPtr<IRawElementProviderSimple> container;
        ASSERT_HR(S_OK, place->get_ContainingGrid(&container));
        // Compared by identity and not by pointer, since two provider objects may stand for one
        // element.
        EXPECT_EQ((std::vector<LONG>{3, 0}), runtimeId(fragment(container.Get()).Get()));
        UiaRect bounds{};
        ASSERT_HR(S_OK, fragment(item.Get())->get_BoundingRectangle(&bounds));
        const UiaRect expected = cellOnScreen(i.column + 1, i.row + 1);
        EXPECT_EQ(expected.left, bounds.left);
        EXPECT_EQ(expected.top, bounds.top);
        EXPECT_EQ(expected.width, bounds.width);
        EXPECT_EQ(expected.height, bounds.height);
    }
    // One past the end and one before the start, in each direction. The error has to come with the
    // out pointer null.
    for (const auto& [row, column] : {std::pair{4, 0}, std::pair{0, 60}, std::pair{-1, 0}, std::pair{0, -1}}) {
        ComPtr<IRawElementProviderSimple> none;
        EXPECT_HR(E_INVALIDARG, cells->GetItem(row, column, &none)) << row << ", " << column;
        EXPECT_FALSE(none);
    }
}

TEST_P(GridPatterns, ACellTakesTheFocusAndIsFoundAtItsPointAndThenGoneWithItsWindow) {
    ComPtr<IGridProvider> cells = pattern<IGridProvider>(grid().Get(), UIA_GridPatternId);
    ASSERT_TRUE(cells);
    ComPtr<IRawElementProviderSimple> item;
    ASSERT_HR(S_OK, cells->GetItem(2, 9, &item));  // channel 3, step 10
    ASSERT_HR(S_OK, fragment(item.Get())->SetFocus());
    // SetFocus only asks for the focus; the window takes it when the loop comes to it. Without
    // this line the checks below would be made too early.
    testing_support::runHostLoop(GetParam().loop, window_.hwnd());  // it moves the focus in its turn
    EXPECT_TRUE(window_.paneFocused());
    EXPECT_EQ((GridCell{10, 3}), window_.cursorCell());
    ComPtr<IRawElementProviderFragmentRoot> root;
    ASSERT_HR(S_OK, window_.accessibleObjects().automationRoot()->QueryInterface(IID_PPV_ARGS(&root)));
    ComPtr<IRawElementProviderFragment> focus;
    ASSERT_HR(S_OK, root->GetFocus(&focus));
    ASSERT_TRUE(focus);
    // Channel 3, step 10: 2 * 60 + 10.
    EXPECT_EQ((std::vector<LONG>{3, 130}), runtimeId(focus.Get()));
    strike(VK_ESCAPE);
    EXPECT_EQ(L"Start", focused()) << "entered another way, the grid gives the focus to Start";
    // Taking the address of a ComPtr releases what it held, so the cell from before cannot linger
    // here. No focus in the grid is no error: S_OK with a null element.
    ASSERT_HR(S_OK, root->GetFocus(&focus));
    EXPECT_FALSE(focus);

    // The provider is asked in screen coordinates, while the layout gives client ones.
    POINT centre{pixels(columnMiddle(60)), pixels(rowAt(4))};
    ClientToScreen(window_.hwnd(), &centre);
    ComPtr<IRawElementProviderFragment> found;
    ASSERT_HR(S_OK, root->ElementProviderFromPoint(centre.x, centre.y, &found));
    ASSERT_TRUE(found);
    EXPECT_EQ((std::vector<LONG>{3, 240}), runtimeId(found.Get()));

    // Gone with its window: not available, and nothing else.
    window_.unload();
    // The element is still held by the test and so outlives its window. Every call has to fail
    // with the code for an element that is not available, and has to leave its out value empty and
    // not as it was.
    ComPtr<IRawElementProviderSimple> simple;
    ASSERT_HR(S_OK, item.As(&simple));
    VARIANT value;
    EXPECT_HR(static_cast<HRESULT>(0x80040201), simple->GetPropertyValue(UIA_NamePropertyId, &value));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
    ComPtr<IRawElementProviderFragment> next;
    EXPECT_HR(static_cast<HRESULT>(0x80040201), fragment(item.Get())->Navigate(NavigateDirection_NextSibling, &next));
    EXPECT_FALSE(next);
    ComPtr<IRawElementProviderSimple> other;
    EXPECT_HR(static_cast<HRESULT>(0x80040201), cells->GetItem(0, 0, &other));
    // The same window object is loaded again, yet the old element stays dead. An element belongs
    // to one load and does not come to life in the next.
    window_.load();
    EXPECT_HR(static_cast<HRESULT>(0x80040201), simple->GetPropertyValue(UIA_NamePropertyId, &value))
        << "nor in the window's next load";
}

// UI Automation calls a provider on threads of its own: the answer is
// made on the window's thread, when it looks at its messages, never on
// the caller's beside it.
TEST_P(GridPatterns, ACallFromAnotherThreadIsAnsweredOnTheWindowsThread) {
    ComPtr<IRawElementProviderSimple> item;
    ASSERT_HR(S_OK, pattern<IGridProvider>(grid().Get(), UIA_GridPatternId)->GetItem(0, 1, &item));
    // Written on one thread and read on the other, hence atomic. The result and the name are plain
    // variables: they are written before the flag is set, and read here only once the loop has
    // seen it done.
    std::atomic<bool> answered{false};
    HRESULT hr = E_FAIL;
    std::wstring name;
    std::thread caller([&] {
        VARIANT value;
        hr = item->GetPropertyValue(UIA_NamePropertyId, &value);
        if (V_VT(&value) == VT_BSTR) name = V_BSTR(&value);
        VariantClear(&value);
        answered = true;
    });
    // A slow machine cannot spoil this check: a thread that has not started yet has not been
    // answered either. Only an answer given without the window's thread makes it fail.
    Sleep(300);  // the window's thread looks at no message meanwhile
    EXPECT_FALSE(answered) << "answered on the caller's thread";
    // Now the messages are looked at, the waiting call is answered, and the other thread can
    // finish.
    testing_support::runHostLoopUntilDone(GetParam().loop, window_.hwnd(), caller, answered);
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(L"Channel 1, step 2", name);
}

// As tests/entry_tests.cpp holds it for the interfaces of the type
// libraries, which these are not in: every member of the window's
// accessible objects and of its automation elements enters as one host
// call that names its interface.
TEST_P(GridPatterns, EveryMemberOfTheAccessibleObjectsEntersAsOneHostCallOfItsInterface) {
    // The name shows which member failed, and the interface is the one the entry has to be
    // recorded under.
    struct Call {
        std::string name;
        IID interfaceId;
        std::function<void()> call;
    };
    std::vector<Call> calls;
    // A child is named by a VARIANT holding a number; CHILDID_SELF, 0, means the object itself.
    const auto id = [](LONG child) {
        VARIANT v;
        V_VT(&v) = VT_I4;
        V_I4(&v) = child;
        return v;
    };
    // Only collects the calls; they are made in the loop at the end. The lambdas hold the object
    // by a plain pointer, without a reference, so the window has to stay loaded until that loop is
    // through. What the members return is ignored here, since only the way they are entered is
    // under test.
    const auto accessible = [&](const std::string& object, IAccessible* a, LONG child) {
        const auto add = [&](const char* member, std::function<void()> call) {
            calls.push_back({object + "." + member, IID_IAccessible, std::move(call)});
        };
        const VARIANT c = id(child);
        add("get_accParent", [=] { ComPtr<IDispatch> d; a->get_accParent(&d); });
        add("get_accChildCount", [=] { LONG n = 0; a->get_accChildCount(&n); });
        add("get_accChild", [=] { ComPtr<IDispatch> d; a->get_accChild(id(1), &d); });
        add("get_accName", [=] { BSTR t = nullptr; a->get_accName(c, &t); SysFreeString(t); });
        add("get_accValue", [=] { BSTR t = nullptr; a->get_accValue(c, &t); SysFreeString(t); });
        add("get_accDescription", [=] { BSTR t = nullptr; a->get_accDescription(c, &t); SysFreeString(t); });
        add("get_accRole", [=] { VARIANT v; a->get_accRole(c, &v); VariantClear(&v); });
        add("get_accState", [=] { VARIANT v; a->get_accState(c, &v); VariantClear(&v); });
        add("get_accHelp", [=] { BSTR t = nullptr; a->get_accHelp(c, &t); SysFreeString(t); });
        add("get_accHelpTopic", [=] { BSTR t = nullptr; LONG n = 0; a->get_accHelpTopic(&t, c, &n); SysFreeString(t); });
        add("get_accKeyboardShortcut", [=] { BSTR t = nullptr; a->get_accKeyboardShortcut(c, &t); SysFreeString(t); });
        add("get_accFocus", [=] { VARIANT v; a->get_accFocus(&v); VariantClear(&v); });
        add("get_accSelection", [=] { VARIANT v; a->get_accSelection(&v); VariantClear(&v); });
        add("get_accDefaultAction", [=] { BSTR t = nullptr; a->get_accDefaultAction(c, &t); SysFreeString(t); });
        add("accSelect", [=] { a->accSelect(SELFLAG_TAKEFOCUS, c); });
        add("accLocation", [=] { LONG x, y, w, h; a->accLocation(&x, &y, &w, &h, c); });
        add("accNavigate", [=] { VARIANT v; a->accNavigate(NAVDIR_NEXT, c, &v); VariantClear(&v); });
        add("accHitTest", [=] { VARIANT v; a->accHitTest(0, 0, &v); VariantClear(&v); });
        // Really presses the element. For the grid that is child 61, step 1 of channel 2, so calls
        // listed here may change the pattern for those after them.
        add("accDoDefaultAction", [=] { a->accDoDefaultAction(c); });
        add("put_accName", [=] { a->put_accName(c, nullptr); });
        add("put_accValue", [=] { a->put_accValue(c, nullptr); });
        // These four are called through an IAccessible pointer as well, but they are declared in
        // IDispatch, and that is the name the entry must bear.
        const auto dispatch = [&](const char* member, std::function<void()> call) {
            calls.push_back({object + "." + member, IID_IDispatch, std::move(call)});
        };
        dispatch("GetTypeInfoCount", [=] { UINT n = 0; a->GetTypeInfoCount(&n); });
        dispatch("GetTypeInfo", [=] { ComPtr<ITypeInfo> t; a->GetTypeInfo(0, 0, &t); });
        dispatch("GetIDsOfNames", [=] { LPOLESTR n = const_cast<LPOLESTR>(L"accName"); DISPID d = 0; a->GetIDsOfNames(IID_NULL, &n, 1, 0, &d); });
        dispatch("Invoke", [=] { DISPPARAMS p{}; a->Invoke(DISPID_ACC_NAME, IID_NULL, 0, DISPATCH_PROPERTYGET, &p, nullptr, nullptr, nullptr); });
        // The interface is asked for inside the counted call. QueryInterface must therefore not
        // count as a host call itself, or the tally would rise by two.
        const auto window = [&](const char* member, std::function<void(IOleWindow*)> call) {
            calls.push_back({object + "." + member, IID_IOleWindow, [=] {
                                 ComPtr<IOleWindow> w;
                                 a->QueryInterface(IID_PPV_ARGS(&w));
                                 call(w.Get());
                             }});
        };
        window("GetWindow", [](IOleWindow* w) { HWND h = nullptr; w->GetWindow(&h); });
        window("ContextSensitiveHelp", [](IOleWindow* w) { w->ContextSensitiveHelp(FALSE); });
    };
    accessible("client", window_.accessibleObjects().client(), CHILDID_SELF);
    accessible("grid", window_.accessibleObjects().table(), 61);

    const ComPtr<IRawElementProviderFragment> table = grid();
    ComPtr<IRawElementProviderSimple> item;
    ASSERT_HR(S_OK, pattern<IGridProvider>(table.Get(), UIA_GridPatternId)->GetItem(1, 0, &item));
    // Here the interfaces are fetched beforehand, and the lambdas keep their own counted
    // references, so the elements live as long as the list does.
    const auto element = [&](const std::string& object, IUnknown* e) {
        ComPtr<IRawElementProviderSimple> simple;
        ComPtr<IRawElementProviderFragment> part;
        e->QueryInterface(IID_PPV_ARGS(&simple));
        e->QueryInterface(IID_PPV_ARGS(&part));
        const auto add = [&](const char* member, REFIID iid, std::function<void()> call) {
            calls.push_back({object + "." + member, iid, std::move(call)});
        };
        add("GetPatternProvider", IID_IRawElementProviderSimple, [=] { ComPtr<IUnknown> p; simple->GetPatternProvider(UIA_GridPatternId, &p); });
        add("GetPropertyValue", IID_IRawElementProviderSimple, [=] { VARIANT v; simple->GetPropertyValue(UIA_NamePropertyId, &v); VariantClear(&v); });
        add("Navigate", IID_IRawElementProviderFragment, [=] { ComPtr<IRawElementProviderFragment> f; part->Navigate(NavigateDirection_Parent, &f); });
        add("GetRuntimeId", IID_IRawElementProviderFragment, [=] { SAFEARRAY* a = nullptr; part->GetRuntimeId(&a); if (a) SafeArrayDestroy(a); });
        add("get_BoundingRectangle", IID_IRawElementProviderFragment, [=] { UiaRect r; part->get_BoundingRectangle(&r); });
        add("SetFocus", IID_IRawElementProviderFragment, [=] { part->SetFocus(); });
        add("get_FragmentRoot", IID_IRawElementProviderFragment, [=] { ComPtr<IRawElementProviderFragmentRoot> r; part->get_FragmentRoot(&r); });
    };
    element("root", window_.accessibleObjects().automationRoot());
    element("grid", table.Get());
    element("cell", item.Get());
    // The host provider and the members of the fragment root exist on the root element alone, so
    // they are added apart from those that root, grid and cell share.
    ComPtr<IRawElementProviderSimple> root(window_.accessibleObjects().automationRoot());
    ComPtr<IRawElementProviderFragmentRoot> fragmentRoot;
    ASSERT_HR(S_OK, root.As(&fragmentRoot));
    calls.push_back({"root.get_HostRawElementProvider", IID_IRawElementProviderSimple, [=] { ComPtr<IRawElementProviderSimple> h; root->get_HostRawElementProvider(&h); }});
    calls.push_back({"root.ElementProviderFromPoint", IID_IRawElementProviderFragmentRoot, [=] { ComPtr<IRawElementProviderFragment> f; fragmentRoot->ElementProviderFromPoint(0, 0, &f); }});
    calls.push_back({"root.GetFocus", IID_IRawElementProviderFragmentRoot, [=] { ComPtr<IRawElementProviderFragment> f; fragmentRoot->GetFocus(&f); }});
    const ComPtr<IGridProvider> cells = pattern<IGridProvider>(table.Get(), UIA_GridPatternId);
    calls.push_back({"grid.GetItem", __uuidof(IGridProvider), [=] { ComPtr<IRawElementProviderSimple> i; cells->GetItem(0, 0, &i); }});
    calls.push_back({"grid.get_RowCount", __uuidof(IGridProvider), [=] { int n = 0; cells->get_RowCount(&n); }});
    calls.push_back({"grid.get_ColumnCount", __uuidof(IGridProvider), [=] { int n = 0; cells->get_ColumnCount(&n); }});
    const ComPtr<IGridItemProvider> place = pattern<IGridItemProvider>(item.Get(), UIA_GridItemPatternId);
    // The four members have the same signature, so one loop calls them through pointers to member
    // functions.
    for (const auto& [name, member] : std::initializer_list<std::pair<const char*, HRESULT (STDMETHODCALLTYPE IGridItemProvider::*)(int*)>>{
             {"get_Row", &IGridItemProvider::get_Row}, {"get_Column", &IGridItemProvider::get_Column},
             {"get_RowSpan", &IGridItemProvider::get_RowSpan}, {"get_ColumnSpan", &IGridItemProvider::get_ColumnSpan}}) {
        // A plain copy of the name bound by the loop, for the lambda to capture: C++17 does not
        // let a lambda capture a structured binding.
        const auto read = member;
        calls.push_back({std::string("cell.") + name, __uuidof(IGridItemProvider), [=] { int n = 0; (place.Get()->*read)(&n); }});
    }
    calls.push_back({"cell.get_ContainingGrid", __uuidof(IGridItemProvider), [=] { ComPtr<IRawElementProviderSimple> g; place->get_ContainingGrid(&g); }});

    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        // The tally is read right before and right after the call, with no message handled in
        // between. A difference of 0 means that the member is not counted as an entry, 2 that it
        // enters a second time on its way.
        const platform::EntryTally before = platform::entryTally();
        call.call();
        const platform::EntryTally after = platform::entryTally();
        EXPECT_EQ(before.hostCalls + 1, after.hostCalls) << "not one host call";
        EXPECT_TRUE(IsEqualIID(call.interfaceId, after.lastInterface)) << "not named by its own interface";
        // Calls such as SetFocus leave work behind for the loop. Done here, it stays out of the
        // count of the next call.
        testing_support::runHostLoop(GetParam().loop, window_.hwnd());  // what it set off, done
    }
}

// One host is enough here, as the providers are called directly and keys play only a small part.
// The tests of GridKeys are not run again by this, though the fixture derives from it.
INSTANTIATE_TEST_SUITE_P(Hosts, GridPatterns, testing::Values(testing_support::keyboardHosts[0]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
