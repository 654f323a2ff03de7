// The running light's window, for real under Wine: the picture read back
// from the kept bitmap, buttons pressed and ticks delivered as window
// messages, DMX output through the stand-in host.

#include "KavrelBrisolt.h"
#include "StandInHost.h"
#include "clsKavrelPlugIn.h"
#include "dialog_answerer.h"
#include "frmTutorMain.h"
#include "grid_colours.h"
#include "known_state.h"
#include "main_window_keys.h"
#include "host_loops.h"
#include "manual_clock.h"
#include "test_support.h"
#include "window_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using mainwindow::frmTutorMain;

namespace {

using testing_support::black;
using testing_support::bright;
using testing_support::plain;
using testing_support::red;
using testing_support::white;
using testing_support::columnMiddle;
using testing_support::pixels;
using testing_support::rowAt;

// Fixture for the tests below, adding to the loaded window the ways a user acts on it. Buttons and
// ticks go through SendMessageW, which returns after the handler has run, so a test can check the
// picture and the recorded host calls on the very next line without pumping messages.
class MainWindow : public testing_support::LinkedMainWindow {
protected:
    // Positions are in twips, as for at(). Three colours matter here: red for the light's present
    // place, black for a marker that was erased, and the window's face colour for one never drawn
    // since loading. The tests rely on the difference between the last two.
    COLORREF marker(int step) const { return at(columnMiddle(step), testing_support::markerMiddle); }
    COLORREF face() const { return GetSysColor(COLOR_BTNFACE); }

    void click(platform::CommandButton& button) { SendMessageW(button.hwnd(), BM_CLICK, 0, 0); }
    std::wstring caption(platform::CommandButton& button) { return platform::windowText(button.hwnd()); }
    // One tick, as the system's timer delivers it.
    void tick() { SendMessageW(window_.hwnd(), WM_TIMER, window_.stepTimer().id(), 0); }
    // Calls the handler directly with a position in twips, skipping the conversion from mouse
    // message pixels, so a test can press on fractions of a twip. Tests of the conversion itself
    // send WM_LBUTTONDOWN instead.
    void press(float x, float y) { window_.onMouseDown(platform::MouseButton::left, 0, x, y); }
    // Steps count from 1 to 60 and channels from 1 to 4. A press toggles, so pressing the same
    // cell twice leaves it off.
    void pressCell(int step, int channel) {
        press(static_cast<float>(columnMiddle(step)), static_cast<float>(rowAt(channel)));
    }

    // The four levels the last step sent, from the recorded calls.
    std::array<LONG, 4> lastSent() const {
        const auto steps = testing_support::sentSteps(host_->calls);
        // A function that returns a value can't use the ASSERT macros, so an empty list is
        // reported as a plain failure and answered with four zeros. The test then goes on, and a
        // comparison with zero levels may still pass beside the reported failure.
        if (steps.empty()) {
            ADD_FAILURE() << "no step was sent";
            return {};
        }
        return steps.back().levels;
    }
};

// The pixel numbers written in the tests are for 96 dpi, 15 twips a pixel.
void require96Dpi() {
    // The ASSERT macros here leave this function, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, without which a test would go on with pixel
    // numbers that don't fit the display.
    const HDC screen = GetDC(nullptr);
    const int x = GetDeviceCaps(screen, LOGPIXELSX), y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(96, x) << "the display must have 96 dpi for these pixel numbers";
    ASSERT_EQ(96, y) << "the display must have 96 dpi for these pixel numbers";
}

// ------------------------------------------------------------ the picture

TEST_F(MainWindow, LoadPaintsTheFramedEmptyGridAndNoMarkers) {
    // The expected colours are read in twips through at(), so this table holds at other
    // resolutions too. The frame is sampled just outside the first and last grid lines: x 185 is
    // black and x 200 already white.
    const COLORREF background = face();
    const struct {
        int x, y;
        COLORREF color;
        const char* what;
    } points[] = {
        {185, 500, black, "frame, left"},       {7715, 500, black, "frame, right"},
        {1000, 225, black, "frame, top"},       {1000, 1055, black, "frame, bottom"},
        {150, 500, background, "left of the frame"}, {1000, 1100, background, "below the frame"},
        {200, 600, white, "first vertical"},    {7700, 600, white, "last vertical"},
        {325, 600, white, "inner vertical"},    {3950, 300, white, "inner vertical"},
        {1000, 240, white, "top line"},         {1000, 1040, white, "bottom line"},
        {1000, 440, white, "inner horizontal"}, {1000, 840, white, "inner horizontal"},
    };
    for (const auto& p : points) EXPECT_EQ(p.color, at(p.x, p.y)) << p.what << " at " << p.x << "," << p.y;
    for (int step = 1; step <= 60; ++step) {
        // Before any tick the marker places have the face colour, not black, because black appears
        // there first when the light leaves a column.
        EXPECT_EQ(face(), marker(step)) << step;
        for (int channel = 1; channel <= 4; ++channel) {
            EXPECT_EQ(black, cellUpper(step, channel)) << step << "," << channel;
            EXPECT_EQ(0, KavrelBrisolt::state.channelStatus(step, channel));
        }
    }
    // Every line one pixel wide: the pixel beside a grid line is black.
    EXPECT_EQ(black, window_.pixel(pixels(325) + 1, pixels(600)));
    EXPECT_EQ(black, window_.pixel(pixels(325) - 1, pixels(600)));
}

TEST_F(MainWindow, ButtonsSitWhereTheControlTableSaysInItsTabOrder) {
    ASSERT_NO_FATAL_FAILURE(require96Dpi());
    window_.show();
    // In tab order; twips / 15: 240, 1200, 855 x 375 -> 16, 80, 57 x 25.
    const struct {
        const char* name;
        const wchar_t* caption;
        RECT pixels;
    } table[] = {
        {"cmdStart", L"Start", {312, 80, 369, 105}},
        {"cmdHelp", L"Help", {456, 80, 513, 105}},
        {"cmdReceive", L"Receive", {384, 80, 441, 105}},
        {"cmdDimm", L"Dim", {16, 80, 73, 105}},
    };
    std::vector<HWND> buttons;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Finds the button by caption among the window's direct children, independent of the
        // window's own accessors. The captions must still be those set at load, so this has to
        // come before any click on Start, Dim or Receive.
        const HWND button = FindWindowExW(window_.hwnd(), nullptr, nullptr, row.caption);
        ASSERT_NE(nullptr, button) << "no button " << testing::PrintToString(std::wstring(row.caption));
        buttons.push_back(button);
        RECT place{};
        GetWindowRect(button, &place);
        // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points turns
        // both corners into client coordinates, which is what the table holds.
        MapWindowPoints(nullptr, window_.hwnd(), reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(row.pixels.left, place.left);
        EXPECT_EQ(row.pixels.top, place.top);
        EXPECT_EQ(row.pixels.right - row.pixels.left, place.right - place.left) << "width";
        EXPECT_EQ(row.pixels.bottom - row.pixels.top, place.bottom - place.top) << "height";
        EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & WS_TABSTOP);
    }
    // The window's children are these four, in this order, and Tab goes
    // round them in it, both ways.
    std::vector<HWND> children;
    // GetWindow walks the children in z-order, which is also the order the dialog functions use
    // for Tab. Comparing the whole list shows a wrong order as well as an extra child.
    for (HWND child = GetWindow(window_.hwnd(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    EXPECT_EQ(buttons, children);
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        // With four buttons, adding 3 modulo 4 is one step back. For Start, index 0, Tab has to
        // reach index 1, Help, and Shift+Tab index 3, Dim.
        EXPECT_EQ(buttons[(i + 1) % 4], GetNextDlgTabItem(window_.hwnd(), buttons[i], FALSE));
        EXPECT_EQ(buttons[(i + 3) % 4], GetNextDlgTabItem(window_.hwnd(), buttons[i], TRUE));
    }
    // The timer: 1000 ms, off at load.
    EXPECT_EQ(1000u, window_.stepTimer().interval());
    EXPECT_FALSE(window_.stepTimer().enabled());
}

TEST_F(MainWindow, CellsTakeTheirChannelsColourByStateAndHighlight) {
    for (int channel = 1; channel <= 4; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        // Plain, from the mouse: full, then (Dim mode) half on another step.
        pressCell(10, channel);
        // A full cell fills both halves and a half cell only the lower one, so the upper and lower
        // samples together tell the three states apart.
        EXPECT_EQ(plain[channel - 1], cellUpper(10, channel));
        EXPECT_EQ(plain[channel - 1], cellLower(10, channel));
        click(window_.dimButton());
        pressCell(11, channel);
        // The second click switches back to full, so the next channel's first press again gives a
        // full cell.
        click(window_.dimButton());
        EXPECT_EQ(black, cellUpper(11, channel)) << "a half cell keeps its upper half";
        EXPECT_EQ(plain[channel - 1], cellLower(11, channel));

        // Highlighted, a whole row at once: full, then half over full.
        window_.enlightRow(static_cast<std::int16_t>(channel), 2);
        // enlightRow paints the row across the columns; column 30 stands for the rest, as nothing
        // was pressed there.
        EXPECT_EQ(bright[channel - 1], cellUpper(30, channel));
        EXPECT_EQ(bright[channel - 1], cellLower(30, channel));
        window_.enlightRow(static_cast<std::int16_t>(channel), 1);
        // Painting half touches the lower half alone. After full the upper half therefore keeps
        // its old colour, while on a black cell, as in column 11 above, it stays black. Code that
        // wants a clean half cell has to paint it off first.
        EXPECT_EQ(bright[channel - 1], cellUpper(30, channel)) << "half over full leaves the old upper half";
        EXPECT_EQ(bright[channel - 1], cellLower(30, channel));
        window_.enlightRow(static_cast<std::int16_t>(channel), 0);
        EXPECT_EQ(black, cellUpper(30, channel)) << "off is black, highlighted or not";
        EXPECT_EQ(black, cellLower(30, channel));
        // The sample lies on the left line of column 30: x is 200 + 29 * 125 = 3825, and for
        // channel 1 y is 240 + 100 = 340, halfway down the row. Painting a cell off must not wipe
        // its outline.
        EXPECT_EQ(white, at(200 + 29 * 125, 240 + (channel - 1) * 200 + 100)) << "the outline stays";
    }
}

// Checks the far end of the grid, where rounding or counting errors in the column arithmetic add
// up. The left edge of column 60 is 200 + 59 * 125 = 7575.
TEST_F(MainWindow, LastCellAndMarkersSitExactlyWhereTheGridSays) {
    pressCell(60, 4);
    // The full cell spans x 7575..7700, y 840..1040; its edges are white.
    for (int x : {7590, 7680}) EXPECT_EQ(plain[3], at(x, 1000)) << x;
    for (int x : {7575, 7700}) EXPECT_EQ(white, at(x, 1000)) << x;
    EXPECT_EQ(black, at(7560, 1000)) << "the neighbour is untouched";

    click(window_.startButton());
    // Start puts the light on column 1 without drawing it, so 59 ticks lead to column 60 and the
    // next one wraps round to 1.
    for (int i = 0; i < 59; ++i) tick();  // the light stands on step 60
    // A marker begins 40 twips right of its column's left line and is 45 wide: 7575 + 40 = 7615 to
    // 7660 for column 60, and 240 to 285 for column 1.
    EXPECT_EQ(red, at(7615, 120));
    EXPECT_EQ(red, at(7660, 160));
    EXPECT_EQ(face(), at(7610, 140)) << "the marker is 45 twips wide";
    tick();  // and on step 1
    EXPECT_EQ(red, at(240, 120));
    EXPECT_EQ(red, at(285, 160));
    EXPECT_EQ(black, marker(60)) << "an erased marker stays black";
    EXPECT_EQ(black, marker(2));

    // The same places in pixels, sampled away from any edge: cell (60, 4)
    // spans 505..513 x 56..69, the markers of 60 and 1 507..510 and 16..19
    // x 8..10, the frame ends at 515.
    ASSERT_NO_FATAL_FAILURE(require96Dpi());
    // This array hides the pixels() function inside the test. Its points are client pixels already
    // and go to window_.pixel(), not through at(), which takes twips.
    const struct {
        int x, y;
        COLORREF color;
        const char* what;
    } pixels[] = {
        {509, 62, plain[3], "cell 60, 4"}, {500, 62, black, "cell 59, 4"}, {514, 62, black, "frame"},
        {517, 62, face(), "beside the frame"}, {509, 9, black, "marker 60, erased"}, {505, 9, face(), "between markers"},
        {17, 9, red, "marker 1"}, {14, 9, face(), "left of marker 1"},
    };
    for (const auto& p : pixels) EXPECT_EQ(p.color, window_.pixel(p.x, p.y)) << p.what << " at pixel " << p.x << "," << p.y;
}

// ------------------------------------------------------- the running light

TEST_F(MainWindow, TicksWalkColumnsTwoToSixtyThenOneAndSendEach) {
    // Writes the pattern straight into the shared state, without painting it. Each column gets one
    // cell, in row 1 + step % 4, at level 2 on odd steps and 1 on even ones; column 2 has row 3 at
    // half. The cells first appear when a tick draws their column.
    for (int step = 1; step <= 60; ++step) KavrelBrisolt::state.channelStatus(step, 1 + step % 4) = 1 + step % 2;
    EXPECT_EQ(L"Start", caption(window_.startButton()));
    click(window_.startButton());
    EXPECT_EQ(L"Stop", caption(window_.startButton()));
    EXPECT_TRUE(window_.stepTimer().enabled());
    EXPECT_TRUE(host_->calls.empty()) << "Start sends nothing";
    // Start sets the counters to column 1 but draws no marker for it, so the place still has the
    // face colour.
    EXPECT_EQ(face(), marker(1));

    // The columns the ticks reach, in order (the first after Start's column
    // 1 is 2), and each column's one set row and level by step % 4: half
    // (128) on even steps, full (255) on odd ones.
    const int walk[61] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                          23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                          44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 1,  2};
    const struct {
        int row;
        std::array<LONG, 4> levels;
    } column[4] = {{1, {128, 0, 0, 0}}, {2, {0, 255, 0, 0}}, {3, {0, 0, 128, 0}}, {4, {0, 0, 0, 255}}};
    for (int n = 0; n < 61; ++n) {
        // For the first tick the column left behind is 1, where Start put the light. From then on
        // it is the column before in the walk, which for column 1 is 60.
        const int step = walk[n], previous = n == 0 ? 1 : walk[n - 1];
        SCOPED_TRACE("tick " + std::to_string(n + 1) + ", step " + std::to_string(step));
        host_->clearCalls();
        tick();
        // A step is four rows of four host calls, and the fourth call of a row is its SetChannel.
        // Clearing the record before the tick makes the count belong to this step alone.
        ASSERT_EQ(16u, host_->calls.size());
        for (int channel = 1; channel <= 4; ++channel) {
            const bool on = channel == column[step % 4].row, wasOn = channel == column[previous % 4].row;
            // Reads the lower half because a half cell paints nothing else. The column just
            // reached has to be in the bright colours and the one just left back in the plain
            // ones.
            EXPECT_EQ(on ? bright[channel - 1] : black, cellLower(step, channel)) << channel;
            EXPECT_EQ(wasOn ? plain[channel - 1] : black, cellLower(previous, channel)) << channel;
        }
        EXPECT_EQ(column[step % 4].levels, lastSent());
        EXPECT_EQ(red, marker(step));
        // Holds for column 1 after the first tick as well: its marker was never red, but leaving
        // the column paints the place black.
        EXPECT_EQ(black, marker(previous));
    }

    click(window_.startButton());
    EXPECT_EQ(L"Start", caption(window_.startButton()));
    EXPECT_FALSE(window_.stepTimer().enabled());
    // The 61 ticks went once round and one further, so the light stands on column 2.
    EXPECT_EQ(red, marker(2)) << "Stop leaves the marker";
    EXPECT_EQ(bright[2], cellLower(2, 3)) << "and the highlight of step 2's row 3";
    host_->clearCalls();

    click(window_.startButton());  // starts over: the next column is 2 again
    tick();
    EXPECT_EQ(2, KavrelBrisolt::state.currentStep);
}

TEST_F(MainWindow, StopHoldsTheLightWhereItStandsUntilTheNextStartMovesOffIt) {
    // Column 10: full, half, full, off.
    pressCell(10, 1);
    // The presses before the Dim click give full cells and the one after it a half cell. Row 4 is
    // left off, so column 10 holds each of the three states.
    pressCell(10, 3);
    click(window_.dimButton());
    pressCell(10, 2);
    click(window_.dimButton());
    // Describes column 10 as the light shows it: bright where on, black where off, with the red
    // marker above. Row 2 is half, so its upper sample stays black. The same check runs after Stop
    // and again after each tick of the second round.
    const auto columnTenLit = [&] {
        EXPECT_EQ(bright[0], cellUpper(10, 1));
        EXPECT_EQ(black, cellUpper(10, 2));
        EXPECT_EQ(bright[1], cellLower(10, 2));
        EXPECT_EQ(bright[2], cellUpper(10, 3));
        EXPECT_EQ(black, cellUpper(10, 4));
        EXPECT_EQ(red, marker(10));
    };
    click(window_.startButton());
    // From column 1, nine ticks reach column 10.
    for (int i = 0; i < 9; ++i) tick();
    ASSERT_EQ(10, KavrelBrisolt::state.currentStep);

    click(window_.startButton());  // Stop
    host_->clearCalls();
    // Longer than the interval: the tick that was due never comes.
    platform::pumpMessagesFor(std::chrono::milliseconds(1500));
    EXPECT_TRUE(host_->calls.empty()) << "a tick after Stop";
    EXPECT_EQ(10, KavrelBrisolt::state.currentStep);
    // Stop leaves both counters alone; it is the next Start that sets them back.
    EXPECT_EQ(9, KavrelBrisolt::state.previousStep);
    {
        SCOPED_TRACE("stopped");
        columnTenLit();
    }

    click(window_.startButton());  // from the beginning: column 2 next
    // On these ticks the light is drawn from column 2 onwards while column 10 still looks lit from
    // the first round. A tick restores the column it has just left, and column 10 is not that
    // until the tick to 11. A change that cleared the old column at Start would fail here.
    for (int step = 2; step <= 10; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        tick();
        EXPECT_EQ(step, KavrelBrisolt::state.currentStep);
        columnTenLit();
    }
    tick();  // off column 10 at last
    EXPECT_EQ(plain[0], cellUpper(10, 1));
    EXPECT_EQ(black, cellUpper(10, 2));
    EXPECT_EQ(plain[1], cellLower(10, 2));
    EXPECT_EQ(plain[2], cellUpper(10, 3));
    EXPECT_EQ(black, marker(10));
    EXPECT_EQ(red, marker(11));
}

TEST_F(MainWindow, TermEnableAndDisableLeaveTheLightRunningAndSending) {
    // Each column gets one full cell, in row 1 + step % 4, so the levels sent show which column
    // went out.
    for (int step = 1; step <= 60; ++step) pressCell(step, 1 + step % 4);
    click(window_.startButton());
    tick();
    IDispatch* const helper = KavrelBrisolt::state.pluginHelper.Get();
    ASSERT_NE(nullptr, helper);
    const struct {
        const char* name;
        // Pointers to the interface's methods let one loop make all four calls. Their order
        // matters: Term comes once before Enable and once after Disable.
        HRESULT (STDMETHODCALLTYPE IKavrelPlugin::*member)(VARIANT_BOOL*);
        bool result;
    } calls[] = {
        {"Term", &IKavrelPlugin::Term, true},
        {"Enable", &IKavrelPlugin::Enable, true},
        {"Disable", &IKavrelPlugin::Disable, false},
        {"Term again", &IKavrelPlugin::Term, true},
    };
    int step = 2;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        const std::vector<COLORREF> before = picture();
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a zero after Disable was written by the
        // call.
        VARIANT_BOOL result = 7;
        ASSERT_HR(S_OK, (plugin_.Get()->*c.member)(&result));
        if (c.result) {
            EXPECT_NE(0, result);
        } else {
            EXPECT_EQ(0, result);
        }
        EXPECT_EQ(helper, KavrelBrisolt::state.pluginHelper.Get()) << "the helper stays set";
        EXPECT_TRUE(window_.stepTimer().enabled());
        EXPECT_EQ(L"Stop", caption(window_.startButton()));
        EXPECT_TRUE(before == picture()) << "the window is left as it was";

        host_->clearCalls();
        tick();
        // The light has to move exactly one column per tick across the calls, 3, 4, 5 and 6, with
        // no restart and no column left out.
        ++step;
        EXPECT_EQ(step, KavrelBrisolt::state.currentStep);
        const auto steps = testing_support::sentSteps(host_->calls);
        ASSERT_EQ(1u, steps.size()) << "all sixteen calls of the step";
        std::array<LONG, 4> levels{};
        // Rows count from 1 and this array from 0, so row 1 + step % 4 is index step % 4. Column 3
        // has row 4 set and is expected to send 255 at index 3.
        levels[step % 4] = 255;
        EXPECT_EQ((std::array<LONG, 4>{0, 1, 2, 3}), steps[0].channels);
        EXPECT_EQ(levels, steps[0].levels);
    }
}

TEST_F(MainWindow, TheSystemTimerDeliversTicks) {
    using namespace std::chrono;
    // The timer's schedule as each tick re-armed it, read while the tick
    // sends its first row.
    std::vector<steady_clock::time_point> dues;
    // Called from within SetChannel, when the call is already in the record. The lambda refers to
    // this test's local variables, so it is taken off the host again before they go.
    host_->onChannel = [&](const host::ChannelEvent&) {
        // The fourth call of a step is the SetChannel of its first row, so a count of 4, 20 or 36
        // means a step has just begun sending. By then the timer has its next due time, which is
        // what gets stored.
        if (host_->calls.size() % 16 == 4) dues.push_back(window_.stepTimer().due());
    };
    const auto before = steady_clock::now();
    click(window_.startButton());
    const auto after = steady_clock::now();
    const steady_clock::time_point first = window_.stepTimer().due();
    // In 2.6 seconds the beats at 1 and 2 seconds fall due. The limits below are wider because
    // this runs on the real clock and a busy machine may deliver late.
    platform::pumpMessagesFor(milliseconds(2600));
    click(window_.startButton());
    host_->onChannel = nullptr;
    const size_t ticks = host_->calls.size() / 16;
    EXPECT_GE(ticks, 1u);
    EXPECT_LE(ticks, 3u);
    EXPECT_EQ(0u, host_->calls.size() % 16);

    // The first tick is due one second after Start, each one after it a
    // whole number of seconds later (a beat missed is skipped, never moved).
    EXPECT_GE(first, before + milliseconds(1000));
    // Start happened somewhere between the two clock readings, so the first due time must lie one
    // interval after that span. The bounds need no allowance for a slow machine.
    EXPECT_LE(first, after + milliseconds(1000));
    ASSERT_EQ(ticks, dues.size());
    steady_clock::time_point previous = first;
    for (const auto& due : dues) {
        EXPECT_GT(due, previous);
        // Compares in nanoseconds so that drift can't hide: a timer re-armed from the moment a
        // tick was handled would be off by the delay, while one counted from Start stays on whole
        // seconds.
        EXPECT_EQ(0, duration_cast<nanoseconds>(due - first).count() % 1000000000LL)
            << duration_cast<microseconds>(due - first).count() << " us after the first";
        previous = due;
    }
}

// The beat through a host that waits inside a step (a modal wait that runs
// the message loop), on a clock the test sets: the system's timer would
// deliver a tick at every due time, also during the wait. Each step starts
// exactly on a beat counted from Start; the beats that fell inside a step
// are dropped, not caught up after it, and no step starts inside another.
struct BeatCase {
    const char* name;
    int waitIn;  // the SetChannel of each step (1..4) that waits; 0: every one
    std::chrono::milliseconds wait;
    // Also gives the number of steps expected before the run ends at 6500 ms.
    std::vector<long long> starts;  // ms after Start at which the steps began
};
// GoogleTest finds this by argument lookup and prints the case's name in failure messages; without
// it the struct would be shown as raw bytes.
void PrintTo(const BeatCase& c, std::ostream* os) { *os << c.name; }

class BeatThroughAHostThatWaits : public MainWindow, public testing::WithParamInterface<BeatCase> {
protected:
    // The clock is a member, so it exists before SetUp runs. If it could not take hold, the fatal
    // assertion ends SetUp before the window is loaded, and GoogleTest skips the test body.
    void SetUp() override {
        ASSERT_TRUE(clock_.hooked());
        MainWindow::SetUp();
    }
    testing_support::ManualClock clock_;
};

TEST_P(BeatThroughAHostThatWaits, EveryStepStartsOnABeatAndTheBeatsInsideAreDropped) {
    using testing_support::ManualClock;
    const BeatCase& c = GetParam();
    // Sets a pattern from which columnsSent can later tell, by the levels sent, which column each
    // step was.
    testing_support::pressColumnNumbers([&](int step, int row) { pressCell(step, row); });
    std::vector<long long> starts;
    int call = 0;
    host_->onChannel = [&](const host::ChannelEvent&) {
        ++call;
        // Numbers the SetChannel calls within their step: calls 1 to 4 are the first step, and
        // call 5 is 1 again. This works because no step starts inside another, which deepestCalls
        // checks below.
        const int inStep = (call - 1) % 4 + 1;
        if (inStep == 1) starts.push_back(ManualClock::elapsed());
        // The wait happens inside the host call, with the step unfinished, and beats falling due
        // meanwhile are delivered to the window there. With waitIn 0 each of the four calls waits,
        // so 300 ms becomes 1200 ms per step.
        if (c.waitIn == 0 || c.waitIn == inStep)
            ManualClock::beatUntil(window_.stepTimer(), window_.hwnd(), ManualClock::now() + c.wait);
    };
    click(window_.startButton());
    // Stops halfway between two beats, so no step is due at the very moment the run ends.
    ManualClock::beatUntil(window_.stepTimer(), window_.hwnd(), ManualClock::start + std::chrono::milliseconds(6500));
    host_->onChannel = nullptr;

    EXPECT_EQ(c.starts, starts);
    EXPECT_EQ(1, host_->deepestCalls) << "no host call ran inside another";
    const std::vector<int> columns = testing_support::columnsSent(host_->calls);
    ASSERT_EQ(c.starts.size(), columns.size());
    // Dropped beats hold the light back but skip no column. With starts at 1000, 3000 and 5000 the
    // columns sent are 2, 3 and 4.
    for (size_t k = 0; k < columns.size(); ++k)
        EXPECT_EQ(static_cast<int>(k) + 2, columns[k]) << "step " << k << ": one after another, none skipped";
    // The same in all cases, however long the waits. With 2500 ms in each step, the one begun at
    // 4000 ends at 6500, the beats at 5000 and 6000 are dropped, and the next is 7000.
    EXPECT_EQ(7000, std::chrono::duration_cast<std::chrono::milliseconds>(window_.stepTimer().due() -
                                                                          ManualClock::start)
                        .count())
        << "the next beat, a whole second on";
    click(window_.startButton());
}

// The starts follow from the beat and the time spent in a step. Four waits of 200 ms end at 1800,
// before the beat at 2000, so none is lost; four of 300 ms end at 2200, so the next step is at
// 3000. A wait ending exactly on a beat loses that beat too. A wait of 2500 ms from 1000 ends at
// 3500 and gives 4000.
INSTANTIATE_TEST_SUITE_P(
    Waits, BeatThroughAHostThatWaits,
    testing::Values(BeatCase{"NoWait", 0, std::chrono::milliseconds(0), {1000, 2000, 3000, 4000, 5000, 6000}},
                    BeatCase{"WaitsShorterThanTheRestOfTheBeat", 0, std::chrono::milliseconds(200),
                             {1000, 2000, 3000, 4000, 5000, 6000}},
                    BeatCase{"OneWaitAStepOverTheNextBeat", 1, std::chrono::milliseconds(1500), {1000, 3000, 5000}},
                    BeatCase{"AWaitEndingOnTheNextBeat", 4, std::chrono::milliseconds(1000), {1000, 3000, 5000}},
                    BeatCase{"EveryCallWaitsOverTheNextBeat", 0, std::chrono::milliseconds(300), {1000, 3000, 5000}},
                    BeatCase{"AWaitOverTwoBeats", 2, std::chrono::milliseconds(2500), {1000, 4000}}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through a failure at each of the sixteen host calls of a step, then through two wrong
// answers for the stream. A failing step must show one message, stop the timer and leave the
// drawing as far as it had got.
TEST_F(MainWindow, AFailingStepStopsTheLightAndSaysSoOnce) {
    struct Failure {
        int call;                    // 1..16 of the step; 0: MyStream answers wrongly
        host::StreamAnswer stream;
        const wchar_t* text;
    };
    std::vector<Failure> failures;
    for (int k = 1; k <= 16; ++k) failures.push_back({k, host::StreamAnswer::Object, L"The host has gone away"});
    failures.push_back({0, host::StreamAnswer::Nothing, L"Object variable or With block variable not set"});
    failures.push_back({0, host::StreamAnswer::Number, L"Object required"});
    // Row 2 is full in each column, so whether it went out can be read from one level, index 1.
    for (int step = 1; step <= 60; ++step) KavrelBrisolt::state.channelStatus(step, 2) = 2;
    stray_.reset();  // the messages are this test's own

    for (const Failure& f : failures) {
        SCOPED_TRACE(testing::Message() << "failing call " << f.call << ", stream answer " << int(f.stream));
        host_->failAt = 0;
        host_->streamAnswer = host::StreamAnswer::Object;
        // This click means Start only because the failure in the round before stopped the light.
        // If it had gone on running, the click would stop it and the checks below would fail.
        click(window_.startButton());
        tick();  // step 2 goes out
        host_->clearCalls();
        // Column 2 went out just before and left 255 at index 1, which would look like a level
        // sent by the failing step.
        host_->levels.fill(0);
        host_->failAt = f.call;
        host_->failText = f.text;
        host_->streamAnswer = f.stream;
        // Must exist before the tick: the message box runs inside SendMessageW, which can't return
        // until someone answers it.
        testing_support::DialogAnswerer answerer({L"Brisolt4"}, {});

        tick();
        // Gives a second message, or a further tick, time to turn up before the boxes are counted.
        platform::pumpMessagesFor(std::chrono::milliseconds(100));

        const auto seen = answerer.seen();
        ASSERT_EQ(1u, seen.size()) << "one message, once";
        EXPECT_EQ(f.text, seen[0].text);
        EXPECT_EQ(std::vector<std::wstring>{L"OK"}, seen[0].buttons);
        EXPECT_FALSE(window_.stepTimer().enabled());
        EXPECT_EQ(L"Start", caption(window_.startButton()));
        // Shows the order inside a tick: the counters advance and the column is drawn, then the
        // rows are sent, and the markers move last. An error while sending therefore leaves column
        // 3 bright under a marker still on 2.
        EXPECT_EQ(3, KavrelBrisolt::state.currentStep) << "the counters advanced";
        EXPECT_EQ(2, KavrelBrisolt::state.previousStep);
        EXPECT_EQ(bright[1], cellLower(3, 2)) << "the new column was drawn";
        EXPECT_EQ(red, marker(2)) << "the markers did not move";
        EXPECT_EQ(face(), marker(3));
        // With a wrong stream answer the step ends after its first call. Otherwise the failing
        // call is recorded too, so the count equals its number.
        EXPECT_EQ(f.call == 0 ? 1u : static_cast<size_t>(f.call), host_->calls.size()) << "the step ended there";
        // Rows whose SetChannel came before the failing call went out.
        const int sent = f.call == 0 ? 0 : (f.call - 1) / 4;
        // Row 2 is sent by call 8. If call 8 fails, (8 - 1) / 4 gives 1 finished row and the level
        // stays 0; if call 9 fails, it gives 2 and the level is 255.
        EXPECT_EQ(sent >= 2 ? 255 : 0, host_->levels[1]) << "channel 1 is row 2";
    }
}

// ------------------------------------------------------------ editing

TEST_F(MainWindow, PressesInsideTheStrictBoundsToggleTheirCell) {
    // The bounds are strict: x must lie between 200 and 7700 and y between 240 and 1040, with the
    // border values ignored. Inside, a press on a grid line belongs to the cell right of or below
    // it: (325 - 200) / 125 is 1, so step 2, while 324.9 is still step 1.
    const struct {
        float x, y;
        int step, channel;  // 0: ignored
    } cases[] = {
        {200, 500, 0, 0},   {7700, 500, 0, 0},  {1000, 240, 0, 0},  {1000, 1040, 0, 0},
        {185, 500, 0, 0},   {7800, 500, 0, 0},  {1000, 100, 0, 0},  {200.0001f, 500, 1, 2},
        {201, 241, 1, 1},   {7699, 1039, 60, 4}, {325, 440, 2, 2},  {324.9f, 439.9f, 1, 1},
        {7575, 840, 60, 4}, {3950, 640, 31, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.x << "," << c.y);
        // Empties the pattern so that each press starts from an off cell; otherwise a second press
        // on cell (60, 4) would turn it off.
        KavrelBrisolt::state.channelStatus.clear();
        press(c.x, c.y);
        // Counts the cells as well as checking their place, so a press that set its own cell and
        // another one fails.
        int set = 0;
        for (int step = 1; step <= 60; ++step)
            for (int channel = 1; channel <= 4; ++channel)
                if (KavrelBrisolt::state.channelStatus(step, channel) != 0) {
                    ++set;
                    EXPECT_EQ(c.step, step);
                    EXPECT_EQ(c.channel, channel);
                    EXPECT_EQ(2, KavrelBrisolt::state.channelStatus(step, channel));
                }
        EXPECT_EQ(c.step == 0 ? 0 : 1, set);
    }
}

// Sends whole gestures as window messages: down on one cell, a move to its neighbour with the
// button held, and up there. The edit belongs to the down message alone, with the same result for
// each button and with Shift or Ctrl held.
TEST_F(MainWindow, EveryMouseButtonEditsAtThePressOnly) {
    const struct {
        UINT down, up;
        WPARAM keys;
    } buttons[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
                   {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON | MK_SHIFT},
                   {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON | MK_CONTROL}};
    int step = 5;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.down);
        const LPARAM cell = testing_support::cellCentre(step, 3);
        const LPARAM next = testing_support::cellCentre(step + 1, 3);
        SendMessageW(window_.hwnd(), b.down, b.keys, cell);
        SendMessageW(window_.hwnd(), WM_MOUSEMOVE, b.keys, next);
        SendMessageW(window_.hwnd(), b.up, 0, next);
        EXPECT_EQ(2, KavrelBrisolt::state.channelStatus(step, 3));
        EXPECT_EQ(0, KavrelBrisolt::state.channelStatus(step + 1, 3)) << "dragging edits nothing";
        EXPECT_EQ(plain[2], cellUpper(step, 3));
        SendMessageW(window_.hwnd(), b.down, b.keys, cell);
        EXPECT_EQ(0, KavrelBrisolt::state.channelStatus(step, 3)) << "a second press clears it";
        EXPECT_EQ(black, cellUpper(step, 3));
        // Moves on by three so that the neighbour used for dragging is never a cell the next
        // button presses.
        step += 3;
    }
}

TEST_F(MainWindow, DimButtonChoosesHalfOrFullForTheNextCellsTurnedOn) {
    // The first click leaves the caption at Dim and yet turns the mode on; afterwards the caption
    // names the mode in force. Tests that need the mode should ask dimming(), since the caption
    // Dim stands for both modes.
    const struct {
        const wchar_t* caption;
        bool dimming;
        int state;
    } presses[] = {{L"Dim", true, 1}, {L"Full", false, 2}, {L"Dim", true, 1}};
    EXPECT_EQ(L"Dim", caption(window_.dimButton()));
    EXPECT_FALSE(window_.dimming());
    int step = 1;
    for (const auto& p : presses) {
        click(window_.dimButton());
        EXPECT_EQ(p.caption, caption(window_.dimButton()));
        EXPECT_EQ(p.dimming, window_.dimming());
        pressCell(step, 1);
        EXPECT_EQ(p.state, KavrelBrisolt::state.channelStatus(step, 1));
        // An on cell is turned off whatever the mode; never half <-> full.
        click(window_.dimButton());
        pressCell(step, 1);
        EXPECT_EQ(0, KavrelBrisolt::state.channelStatus(step, 1));
        // Undoes the click above, so the next round starts in this row's mode and its own click
        // leads to the next row's.
        click(window_.dimButton());
        ++step;
    }
}

TEST_F(MainWindow, EditingTheLitColumnPaintsItPlainAndSendsNothing) {
    click(window_.startButton());
    tick();  // column 2 lit
    host_->clearCalls();
    // The press sets the state and paints with the plain colour, although the light stands on this
    // column and would have drawn it bright.
    pressCell(2, 1);
    EXPECT_TRUE(host_->calls.empty()) << "an edit sends nothing";
    EXPECT_EQ(plain[0], cellUpper(2, 1));
    tick();  // the light moves on to column 3 and repaints column 2 plain
    EXPECT_EQ(plain[0], cellUpper(2, 1));
    // Column 3 has no cell set, so the tick sends zeros; the edit of column 2 is not sent late
    // with it.
    EXPECT_EQ((std::array<LONG, 4>{0, 0, 0, 0}), lastSent());
    // From column 3, 57 ticks reach 60, the next one 1 and the last one 2.
    for (int i = 0; i < 59; ++i) tick();  // round again to column 2
    EXPECT_EQ(bright[0], cellUpper(2, 1));
    EXPECT_EQ((std::array<LONG, 4>{255, 0, 0, 0}), lastSent()) << "the edit goes out when the light comes back";
}

// --------------------------------------------------- presses, as seen

// Every pixel of the grid and its frame pressed with real mouse messages,
// at the display's DPI: 96 in the ordinary run, 144 in the run with
// Wine's DPI raised. What each press should do is read off the kept
// picture: on a white border line it changes nothing, on an inner line it
// edits the cell right of or below it, inside a cell it edits that cell.
struct PictureCase {
    const char* name;
    // Draws on the freshly loaded window before the presses begin. It must leave the pattern empty
    // and the rows black, since the test expects a first press to turn a cell on.
    std::function<void(frmTutorMain&)> paint;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class PressesAsSeen : public MainWindow, public testing::WithParamInterface<PictureCase> {
protected:
    // Checks the display and the plug-in's own DPI before the window is loaded, so a run meant for
    // 144 dpi fails at once if the setting did not take hold. The environment variable names the
    // expected value; without it 96 is assumed.
    void SetUp() override {
        const char* asked = std::getenv("BRISOLT_EXPECTED_DPI");
        const int expected = asked != nullptr ? std::atoi(asked) : 96;
        HDC screen = GetDC(nullptr);
        const int seenX = GetDeviceCaps(screen, LOGPIXELSX), seenY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        ASSERT_EQ(expected, seenX) << "the display's DPI";
        ASSERT_EQ(expected, seenY);
        ASSERT_EQ(expected, platform::displayDpi().x) << "the DPI the plug-in works with";
        ASSERT_EQ(expected, platform::displayDpi().y);
        dpi_ = expected;
        MainWindow::SetUp();
    }

    // Where a one-pixel white line crosses the probe, column by column (or
    // row by row); -1 for a line wider than a pixel.
    std::vector<int> whiteLines(bool alongARow, int at) const {
        RECT client{};
        GetClientRect(window_.hwnd(), &client);
        const int length = alongARow ? client.right : client.bottom;
        std::vector<int> found;
        for (int p = 0; p < length; ++p) {
            // Pixels outside the client area count as not white, so a line on the very edge still
            // has a beginning. The parameter at hides the fixture's at() in here.
            const auto isWhite = [&](int q) {
                return q >= 0 && q < length && (alongARow ? window_.pixel(q, at) : window_.pixel(at, q)) == white;
            };
            // Records the first pixel of each white run. A run of two or more is entered as -1,
            // which keeps the number of lines right but fails the position check afterwards.
            if (isWhite(p) && !isWhite(p - 1)) found.push_back(isWhite(p + 1) ? -1 : p);
        }
        return found;
    }

    void pressPixel(int x, int y) {
        SendMessageW(window_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(window_.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }

    int dpi_ = 0;
};

TEST_P(PressesAsSeen, OnALineOrInsideACellEditWhatThePictureShows) {
    GetParam().paint(window_);
    RECT client{};
    GetClientRect(window_.hwnd(), &client);
    // Through the middle of channel 2 (y 540 of 1668), then down the
    // middle of the first column.
    const std::vector<int> columns = whiteLines(true, client.bottom * 540 / 1668);
    // Sixty columns have 61 lines. The count must hold before columns[0] and columns[1] are used
    // to place the second probe.
    ASSERT_EQ(61u, columns.size());
    const std::vector<int> rows = whiteLines(false, (columns[0] + columns[1]) / 2);
    ASSERT_EQ(5u, rows.size());
    // Where the grid says, to the nearest pixel: x = 200 + 125 i, y = 240 + 200 j.
    for (int i = 0; i <= 60; ++i) ASSERT_NEAR((200 + 125 * i) * dpi_ / 1440.0, columns[i], 0.51) << "line " << i;
    for (int j = 0; j <= 4; ++j) ASSERT_NEAR((240 + 200 * j) * dpi_ / 1440.0, rows[j], 0.51) << "line " << j;

    // The cell a pressed pixel belongs to, as seen; 0 on a border line or beyond.
    const auto cellOf = [](const std::vector<int>& lines, int p) {
        if (p <= lines.front() || p >= lines.back()) return 0;
        // upper_bound finds the first line beyond p, so the index is the number of lines at or
        // before it. A pixel on the second line gives 2, the cell to its right, and one pixel less
        // gives 1.
        return static_cast<int>(std::upper_bound(lines.begin(), lines.end(), p) - lines.begin());
    };
    std::vector<std::string> wrong;  // the first few
    int wrongPixels = 0;
    // Counts each wrong pixel but keeps only the first twenty texts, as one wrong rule could fail
    // for thousands of them.
    const auto note = [&](int x, int y, const std::string& what) {
        ++wrongPixels;
        if (wrong.size() < 20) wrong.push_back("pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + what);
    };
    const auto cell = [](int step, int channel) {
        return "step " + std::to_string(step) + ", channel " + std::to_string(channel);
    };
    const auto edited = [] {
        std::vector<std::pair<int, int>> on;
        for (int step = 1; step <= 60; ++step)
            for (int channel = 1; channel <= 4; ++channel)
                if (KavrelBrisolt::state.channelStatus(step, channel) != 0) on.emplace_back(step, channel);
        return on;
    };
    int presses = 0;
    // Starts and ends three pixels outside the border lines, so presses on the frame and beyond
    // are tried as well.
    for (int y = rows.front() - 3; y <= rows.back() + 3; ++y) {
        for (int x = columns.front() - 3; x <= columns.back() + 3; ++x) {
            const int step = cellOf(columns, x), channel = cellOf(rows, y);
            pressPixel(x, y);
            ++presses;
            const auto on = edited();
            if (step == 0 || channel == 0) {
                if (!on.empty()) {
                    note(x, y, "edited " + cell(on[0].first, on[0].second) + " on a border");
                    // Puts the state back after a wrong edit, so that the next pixel is judged on
                    // its own.
                    KavrelBrisolt::state.channelStatus.clear();
                }
                continue;
            }
            const std::vector<std::pair<int, int>> expected{{step, channel}};
            // Inside the cell, away from its outline.
            const int middleX = (columns[step - 1] + columns[step]) / 2;
            const int middleY = (rows[channel - 1] + rows[channel]) / 2;
            if (on != expected) {
                note(x, y, "expected " + cell(step, channel) + ", edited " +
                               (on.empty() ? std::string("none") : cell(on[0].first, on[0].second)));
                KavrelBrisolt::state.channelStatus.clear();
                continue;
            }
            if (window_.pixel(middleX, middleY) != plain[channel - 1]) note(x, y, "the cell was not painted on");
            // The second press checks the toggle and also restores an empty pattern and a black
            // cell for the next pixel. This is why the loop needs no clearing after a correct
            // press.
            pressPixel(x, y);
            if (!edited().empty()) note(x, y, "a second press did not clear the cell");
            if (window_.pixel(middleX, middleY) != black) note(x, y, "the cell was not painted off");
        }
    }
    EXPECT_EQ(0, wrongPixels) << "of " << presses << " pixels pressed, first:\n" << testing::PrintToString(wrong);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PressesAsSeen,
    testing::Values(PictureCase{"JustLoaded", [](frmTutorMain&) {}},
                    // Markers above every column, and every row painted half
                    // and then off: more edges inside the cells.
                    PictureCase{"AfterTheLightWentRoundAndEveryRowWasRepainted",
                                [](frmTutorMain& window) {
                                    SendMessageW(window.startButton().hwnd(), BM_CLICK, 0, 0);
                                    // Sixty ticks from column 1 pass through 2 to 60 and end on 1,
                                    // so each column has had its marker drawn. The click
                                    // afterwards stops the light, keeping real timer ticks out of
                                    // the presses.
                                    for (int i = 0; i < 60; ++i)
                                        SendMessageW(window.hwnd(), WM_TIMER, window.stepTimer().id(), 0);
                                    SendMessageW(window.startButton().hwnd(), BM_CLICK, 0, 0);
                                    for (std::int16_t channel = 1; channel <= 4; ++channel) {
                                        // Half and then off leaves the cells black again, as the
                                        // presses expect, but with both drawing steps done over
                                        // the old picture.
                                        window.enlightRow(channel, 1);
                                        window.enlightRow(channel, 0);
                                    }
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the keyboard

// Shown and active, as the host shows it, and run by a host's own loop.
class MainWindowKeys : public MainWindow, public testing::WithParamInterface<testing_support::KeyboardHost> {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        // Loaded afresh, now that the Dim mode is off: clicking the Dim
        // button gave it the focus.
        window_.unload();
        window_.show();
        window_.focus();
        // Runs a host loop once so that the messages from showing and activating the window are
        // handled before the check that it is in the foreground.
        testing_support::runHostLoop(testing_support::HostLoop::plain, nullptr);
        ASSERT_EQ(window_.hwnd(), GetForegroundWindow());
        ASSERT_FALSE(window_.dimming());
    }
    void TearDown() override {
        // The Help button opens a second form that outlives the test body. It is unloaded here,
        // while window_ is left to the base fixture, so the next test's count of loaded forms
        // starts right.
        for (platform::Form* form : platform::loadedForms())
            if (form != &window_) form->unload();
        MainWindow::TearDown();
    }
    void strike(WPARAM key, bool shift = false) { testing_support::strike(GetParam(), key, shift); }
    std::wstring focused() { return testing_support::focusedPart(window_); }
    std::wstring handled() { return testing_support::handledButtons(window_); }
};

TEST_P(MainWindowKeys, TabAndShiftTabWalkTheTabOrderRoundOneStepAKey) {
    ASSERT_EQ(L"Start", focused()) << "the first in the tab order has the focus";
    // Five keys on four buttons go past the end of the order, so the step from Dim back to Start
    // is covered. The loop ends on Help, from where Shift+Tab starts back and wraps the other way.
    for (const wchar_t* next : {L"Help", L"Receive", L"Dim", L"Start", L"Help"}) {
        strike(VK_TAB);
        EXPECT_EQ(next, focused()) << "Tab";
    }
    for (const wchar_t* previous : {L"Start", L"Dim", L"Receive", L"Help", L"Start"}) {
        strike(VK_TAB, true);
        EXPECT_EQ(previous, focused()) << "Shift+Tab";
    }
    EXPECT_EQ(L"", handled()) << "moving the focus presses nothing";
    EXPECT_TRUE(host_->calls.empty());
}

// Space and Enter press the button that has the focus, as a click does:
// once each (each press of Receive, Dim and Start turns it over, so a
// second press would undo the first); Esc presses nothing.
TEST_P(MainWindowKeys, SpaceAndEnterPressTheFocusedButtonOnceAndEscNothing) {
    // The rows build on each other: focus and modes carry over from one to the next. Two tabs from
    // Start reach Receive, one more Dim, and one more Start. The handled text follows the fixed
    // order in handledButtons, not the order of the presses.
    const struct {
        int tabs;  // from the button before
        const wchar_t* button;
        WPARAM key;
        const wchar_t* handled;  // by then
        const wchar_t* caption;  // of that button after the press
    } presses[] = {
        {2, L"Receive", VK_SPACE, L"Receive ", L"Receive"},
        {0, L"Receive", VK_RETURN, L"", L"Send"},
        {0, L"Receive", VK_RETURN, L"Receive ", L"Receive"},
        {1, L"Dim", VK_RETURN, L"Receive Dim ", L"Dim"},
        {0, L"Dim", VK_SPACE, L"Receive ", L"Full"},
        {1, L"Start", VK_RETURN, L"Start Receive ", L"Stop"},
        {0, L"Start", VK_RETURN, L"Receive ", L"Start"},
        {0, L"Start", VK_SPACE, L"Start Receive ", L"Stop"},
        {0, L"Start", VK_SPACE, L"Receive ", L"Start"},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << (p.key == VK_SPACE ? "Space" : "Enter") << " on "
                                        << testing::PrintToString(std::wstring(p.button)));
        for (int i = 0; i < p.tabs; ++i) strike(VK_TAB);
        ASSERT_EQ(p.button, focused());
        const std::wstring before = handled();
        // Esc is struck before each key, while the button under test has the focus, so a button
        // reacting to it would show up before the key's own effect.
        strike(VK_ESCAPE);
        EXPECT_EQ(before, handled()) << "Esc";
        strike(p.key);
        EXPECT_EQ(p.handled, handled());
        EXPECT_EQ(p.button, focused());
        EXPECT_EQ(p.caption, platform::windowText(GetFocus()));
    }
    // Help, last: it opens the help window, which takes the focus.
    strike(VK_TAB);
    ASSERT_EQ(L"Help", focused());
    strike(VK_ESCAPE);
    EXPECT_EQ(L"Receive ", handled()) << "Esc presses nothing here";
    strike(VK_RETURN);
    // Receive mode was left on by the rows above and stays on, so both words are expected.
    EXPECT_EQ(L"Help Receive ", handled());
    EXPECT_EQ(1u, platform::loadedForms().size() - 1) << "one help window";
    EXPECT_EQ(L"(another window)", focused());
}

// A key held down presses its button once, whichever key: the keyboard's
// repeats (the previous-state bit set) press nothing more.
TEST_P(MainWindowKeys, AHeldSpaceOrEnterPressesOnce) {
    strike(VK_TAB);
    strike(VK_TAB);
    ASSERT_EQ(L"Receive", focused());
    // Each key is tried once turning receive mode on and once turning it off, in the order Space,
    // Enter, Enter, Space. The state carries over, so a hold that did nothing would show in that
    // round.
    for (const auto& [key, handledAfter] : {std::pair{VK_SPACE, L"Receive "}, std::pair{VK_RETURN, L""},
                                            std::pair{VK_RETURN, L"Receive "}, std::pair{VK_SPACE, L""}}) {
        SCOPED_TRACE(key == VK_SPACE ? "Space" : "Enter");
        testing_support::hold(GetParam(), static_cast<WPARAM>(key), 2);
        EXPECT_EQ(handledAfter, handled());
        EXPECT_EQ(L"Receive", focused());
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, MainWindowKeys, testing::ValuesIn(testing_support::keyboardHosts),
                         [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------- the host's interface

TEST_F(MainWindow, ToolInterfaceChangesNothing) {
    // Sets nine cells, at steps 1, 8 and so on to 57, and a start address, so that a method that
    // cleared or reloaded the project would have something to lose.
    for (int step = 1; step <= 60; step += 7) pressCell(step, 1 + step % 4);
    KavrelBrisolt::state.startAddress = 33;
    std::vector<COLORREF> before;
    std::vector<std::int32_t> pattern;
    for (int step = 1; step <= 60; ++step)
        for (int channel = 1; channel <= 4; ++channel) {
            before.push_back(cellUpper(step, channel));
            pattern.push_back(KavrelBrisolt::state.channelStatus(step, channel));
        }

    ComPtr<IKavrelTool> tool;
    ASSERT_HR(S_OK, window_.QueryInterface(IID_PPV_ARGS(&tool)));
    EXPECT_HR(S_OK, tool->ClearProjectData());
    EXPECT_HR(S_OK, tool->LoadProjectData());
    EXPECT_HR(S_OK, tool->SaveProjectData());
    // Preset to true so that the false checked below must have been written by the call.
    VARIANT_BOOL ask = VARIANT_TRUE;
    EXPECT_HR(S_OK, tool->AskToSaveProjectData(&ask));
    EXPECT_EQ(VARIANT_FALSE, ask);
    EXPECT_HR(E_POINTER, tool->AskToSaveProjectData(nullptr));
    // The lowest LONG is written as a subtraction because the literal 0x80000000 is unsigned. The
    // mode is stored as given, with no range check.
    for (LONG mode : {LONG(-1), LONG(0), LONG(0x7fffffff), LONG(-0x7fffffff - 1)}) {
        EXPECT_HR(S_OK, tool->put_ViewMode(mode));
        EXPECT_EQ(mode, window_.viewModeValue());
    }

    // The dual interface is its own IDispatch (the object's IDispatch is
    // the window's own interface).
    ComPtr<IDispatch> byName(static_cast<IDispatch*>(tool.Get()));
    for (const wchar_t* member : {L"ClearProjectData", L"LoadProjectData", L"SaveProjectData"})
        EXPECT_HR(S_OK, testing_support::invokeByName(byName.Get(), member, DISPATCH_METHOD).hr);
    // Called by name without an argument, the method hands back its out parameter as the call's
    // result, a VT_BOOL.
    auto asked = testing_support::invokeByName(byName.Get(), L"AskToSaveProjectData", DISPATCH_METHOD);
    EXPECT_HR(S_OK, asked.hr);
    EXPECT_EQ(VT_BOOL, V_VT(&asked.value));
    EXPECT_EQ(VARIANT_FALSE, V_BOOL(&asked.value));
    VARIANT mode;
    V_VT(&mode) = VT_I4;
    V_I4(&mode) = -42;
    EXPECT_HR(S_OK, testing_support::invokeByName(byName.Get(), L"ViewMode", DISPATCH_PROPERTYPUT, {mode}).hr);
    EXPECT_EQ(-42, window_.viewModeValue());
    // ViewMode can be set but not read by name; the tests read it through viewModeValue() instead.
    EXPECT_HR(DISP_E_MEMBERNOTFOUND,
              testing_support::invokeByName(byName.Get(), L"ViewMode", DISPATCH_PROPERTYGET).hr);

    std::vector<COLORREF> after;
    size_t i = 0;
    for (int step = 1; step <= 60; ++step)
        for (int channel = 1; channel <= 4; ++channel) {
            after.push_back(cellUpper(step, channel));
            // The loops run in the same order as those that filled the pattern, so a single
            // running index matches the cells.
            EXPECT_EQ(pattern[i++], KavrelBrisolt::state.channelStatus(step, channel));
        }
    EXPECT_EQ(before, after);
    EXPECT_EQ(33, KavrelBrisolt::state.startAddress);
    EXPECT_FALSE(window_.stepTimer().enabled());
}

TEST_F(MainWindow, ItsOwnInterfaceShowsAndHidesIt) {
    // The fixture has already loaded the window, so it is unloaded first to see what each member
    // does to one that isn't.
    window_.unload();
    ComPtr<IDispatch> dispatch;
    ASSERT_HR(S_OK, window_.QueryInterface(IID_PPV_ARGS(&dispatch)));
    auto visible = testing_support::invokeByName(dispatch.Get(), L"Visible", DISPATCH_PROPERTYGET);
    ASSERT_HR(S_OK, visible.hr);
    ASSERT_EQ(VT_BOOL, V_VT(&visible.value));
    EXPECT_EQ(VARIANT_FALSE, V_BOOL(&visible.value));
    EXPECT_FALSE(window_.loaded()) << "asking does not load";

    ASSERT_HR(S_OK, testing_support::invokeByName(dispatch.Get(), L"Show", DISPATCH_METHOD).hr);
    EXPECT_TRUE(window_.loaded());
    EXPECT_TRUE(IsWindowVisible(window_.hwnd()));
    auto handle = testing_support::invokeByName(dispatch.Get(), L"hWnd", DISPATCH_PROPERTYGET);
    ASSERT_EQ(VT_I4, V_VT(&handle.value));
    // The handle is passed as a 32-bit integer. Window handles have 32 significant bits, so
    // comparing it with the pointer-sized value works in a 64-bit build too.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(window_.hwnd()), V_I4(&handle.value));
    EXPECT_EQ(L"Brisolt", platform::windowText(window_.hwnd()));
    // 7908 x 1668 twips at 96 dpi.
    ASSERT_NO_FATAL_FAILURE(require96Dpi());
    RECT client{};
    GetClientRect(window_.hwnd(), &client);
    // 7908 / 15 is 527.2 and 1668 / 15 is 111.2; the sizes are cut to whole pixels. This is the
    // client area, without caption and border.
    EXPECT_EQ(527, client.right);
    EXPECT_EQ(111, client.bottom);
    const LONG style = GetWindowLongW(window_.hwnd(), GWL_STYLE);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

    ASSERT_HR(S_OK, testing_support::invokeByName(dispatch.Get(), L"Hide", DISPATCH_METHOD).hr);
    // Hiding keeps the window loaded, and with it the picture; unloading is a separate step.
    EXPECT_FALSE(IsWindowVisible(window_.hwnd()));
    EXPECT_TRUE(window_.loaded());
    EXPECT_HR(DISP_E_UNKNOWNNAME, testing_support::invokeByName(dispatch.Get(), L"Paint", DISPATCH_METHOD).hr);
    VARIANT extra{};
    EXPECT_HR(DISP_E_BADPARAMCOUNT,
              testing_support::invokeByName(dispatch.Get(), L"Show", DISPATCH_METHOD, {extra}).hr);
}

// ------------------------------------------------------------ on screen

// What the display shows of the shown window after one pass of the host's
// loop: the kept picture, after a tick (with a helper that returns at once
// and with one that runs a message loop inside each SetChannel), after a
// band change, and after an exposure, once something else has been drawn
// over the window and the system asks for it again.
TEST_F(MainWindow, TheDisplayShowsTheKeptPictureAfterTicksBandChangesAndExposures) {
    const HWND window = window_.hwnd();
    RECT client{};
    GetClientRect(window, &client);
    // The grid and its markers, above the buttons.
    const int gridBottom = pixels(1100);
    auto expectDisplayShowsPicture = [&](const char* after) {
        // Takes one image of the screen and compares all the pixels with it. The first three
        // differences are reported with their place and the rest are counted, so a window that
        // shows nothing doesn't flood the log.
        const testing_support::WindowImage display = testing_support::WindowImage::onScreen(window);
        int differing = 0;
        for (int y = 0; y < gridBottom; ++y)
            for (int x = 0; x < client.right; ++x)
                if (display.at(x, y) != window_.pixel(x, y) && differing++ < 3)
                    ADD_FAILURE() << after << ": the display shows " << std::hex << display.at(x, y) << " at " << std::dec
                                  << x << "," << y << ", the picture " << std::hex << window_.pixel(x, y);
        EXPECT_EQ(0, differing) << after;
    };
    auto onDisplay = [&](int x, int y) {
        return testing_support::WindowImage::onScreen(window).at(pixels(x), pixels(y));
    };
    pressCell(2, 1);
    pressCell(3, 4);
    window_.show();
    // Brings the window to the top at a fixed place, since the test reads the real screen and
    // another window over it would be read instead.
    SetWindowPos(window, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
    for (int pass = 0; pass < 5; ++pass) platform::pumpMessagesFor(std::chrono::milliseconds(20));
    expectDisplayShowsPicture("showing");

    click(window_.startButton());
    for (const auto wait : {std::chrono::milliseconds(0), std::chrono::milliseconds(5)}) {
        SCOPED_TRACE(wait.count() ? "a helper that runs a message loop inside SetChannel" : "a helper that returns at once");
        host_->pumpInSetChannel = wait;
        for (int step = 0; step < 2; ++step) {
            // Posted, not sent as in tick(), so the tick arrives through the message loop as it
            // would in a host, and the painting it causes is done by the same pump.
            PostMessageW(window, WM_TIMER, window_.stepTimer().id(), 0);
            platform::pumpMessages();
            expectDisplayShowsPicture("a tick");
        }
    }
    host_->pumpInSetChannel = std::chrono::milliseconds(0);
    // Four ticks have gone out, two for each kind of helper, so the light stops on column 5.
    click(window_.startButton());
    // Step 5 lit, step 4 plain; row 4 of step 3 plain.
    EXPECT_EQ(testing_support::plain[0], onDisplay(columnMiddle(2), rowAt(1, 40)));
    EXPECT_EQ(testing_support::plain[3], onDisplay(columnMiddle(3), rowAt(4, 40)));
    EXPECT_EQ(testing_support::red, onDisplay(columnMiddle(5), testing_support::markerMiddle));

    window_.enlightRow(2, 2);
    platform::pumpMessages();
    expectDisplayShowsPicture("a band change");
    EXPECT_EQ(testing_support::bright[1], onDisplay(columnMiddle(31), rowAt(2, 40)));

    // Drawn over by something else, then exposed as the system exposes it.
    const HDC dc = GetDC(window);
    // Draws on the window alone and leaves the kept bitmap untouched, as another window passing
    // over it would.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(window, dc);
    platform::pumpMessages();
    // Makes sure the white really reached the screen; otherwise the check after the exposure would
    // pass without any repainting.
    ASSERT_EQ(white, onDisplay(columnMiddle(31), rowAt(2, 40))) << "drawing over the window";
    // Marks the client area as invalid without painting it. The next pump then delivers WM_PAINT,
    // which has to copy the kept picture back.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
    platform::pumpMessages();
    expectDisplayShowsPicture("an exposure");
    EXPECT_EQ(testing_support::bright[1], onDisplay(columnMiddle(31), rowAt(2, 40)));
}

TEST_F(MainWindow, ReloadingClearsThePatternAndRepaintsTheEmptyGrid) {
    pressCell(7, 2);
    click(window_.startButton());
    tick();
    // The window is unloaded with a cell set, the light running and the Dim mode on, so each of
    // these has to be reset by loading and not by the user beforehand.
    click(window_.dimButton());
    window_.unload();
    EXPECT_FALSE(window_.loaded());
    EXPECT_EQ(2, KavrelBrisolt::state.channelStatus(7, 2)) << "the pattern lives on in the module";
    // Loading is what empties the pattern, so code that unloads the window can still read it until
    // the next load.
    window_.load();
    EXPECT_EQ(0, KavrelBrisolt::state.channelStatus(7, 2));
    EXPECT_EQ(black, cellUpper(7, 2));
    EXPECT_EQ(black, cellUpper(2, 1));
    // The face colour, not the black of an erased marker, shows that the picture was made anew and
    // not just painted over.
    EXPECT_EQ(face(), marker(2));
    EXPECT_EQ(L"Start", caption(window_.startButton()));
    EXPECT_EQ(L"Dim", caption(window_.dimButton()));
    EXPECT_FALSE(window_.stepTimer().enabled());
}

}  // namespace
