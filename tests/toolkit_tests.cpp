// The window toolkit on real windows: messages sent as the system sends
// them, pictures read back from the kept bitmap. The pixel tables are for
// the test session's 96 dpi, 15 twips a pixel, rounded to the nearest.

#include "com_object.h"
#include "controls.h"
#include "events.h"
#include "form.h"
#include "manual_clock.h"
#include "host_loops.h"
#include "one_shot_timer.h"
#include "import_hook.h"
#include "owners.h"
#include "static_controls.h"
#include "test_support.h"
#include "window_thread.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::MouseButton;

namespace {

constexpr COLORREF red = RGB(255, 0, 0);
constexpr COLORREF green = RGB(0, 255, 0);
constexpr COLORREF blue = RGB(0, 0, 255);
// In the tables: whatever the platform's face colour is.
constexpr COLORREF face = CLR_INVALID;

// Asked for at each comparison, since the tables hold a marker and not the colour itself.
COLORREF faceColour() { return GetSysColor(COLOR_BTNFACE); }

// 7908 x 1668 twips is 527 x 111 pixels.
class TestForm : public platform::Form {
public:
    explicit TestForm(const wchar_t* caption = L"Toolkit test") : Form(caption, 7908, 1668) {}

    // Declared ahead of the ticking one, so a tick sent to the wrong id
    // lands here and is missed there.
    platform::Timer silent{*this, 50, [this] { ++silentTicks; }};
    // Counted before the fault is raised, so a tick whose handler throws still shows in the count.
    platform::Timer ticking{*this, 50, [this] {
                                ++ticks;
                                raiseFault();
                            }};
    // Count and log come first, then the test's own action, then the fault: either of the last two
    // may throw or unload the form, and the click must be on record by then.
    platform::CommandButton first{*this, L"First", {100, 1200, 1210, 375}, [this] {
                                      ++firstClicks;
                                      log.push_back("first");
                                      if (duringFirstClick) duringFirstClick();
                                      raiseFault();
                                  }};
    platform::CommandButton second{*this, L"Second", {1310, 1200, 1200, 375}, [this] {
                                       ++secondClicks;
                                       log.push_back("second");
                                   }};

    // Position in twips, as the form hands it to its handler, not in the pixels of the message.
    struct Press {
        MouseButton button;
        int shift;
        float x;
        float y;
    };

    int loads = 0;
    int ticks = 0;
    int silentTicks = 0;
    int firstClicks = 0;
    int secondClicks = 0;
    std::vector<Press> presses;
    std::vector<platform::Error> errors;
    // Runs parallel to errors: entry i belongs to errors[i], and onError fills both.
    std::vector<bool> errorsInsideEvent;  // whether each was reported before its event ended
    std::function<void()> fault;  // thrown from the handlers when set
    std::function<void()> duringFirstClick;
    std::vector<std::string> log;  // clicks and presses, in the order handled

private:
    // Despite the name a fault need not throw. A test also uses it to unload the form from inside
    // a click, so callers run it as their last step.
    void raiseFault() {
        if (fault) fault();
    }
    void onLoad() override { ++loads; }
    void onMouseDown(MouseButton button, int shift, float x, float y) override {
        presses.push_back({button, shift, x, y});
        // Logged as whole twips: a press in pixel column 3 reads "press 45".
        log.push_back("press " + std::to_string(static_cast<int>(x)));
        raiseFault();
    }
    void onError(const platform::Error& error) override {
        errors.push_back(error);
        errorsInsideEvent.push_back(platform::eventUnderWay());
    }
};

class Toolkit : public testing::Test {
protected:
    // The pixel tables hold at 96 dpi alone, so another resolution stops the case here rather than
    // in scattered pixel failures. An event left under way by an earlier test would hold back this
    // one's handlers, so that is checked too.
    void SetUp() override {
        HDC screen = GetDC(nullptr);
        const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        ASSERT_EQ(96, dpiX);
        ASSERT_EQ(96, dpiY);
        ASSERT_FALSE(platform::eventUnderWay());
        form.load();
        ASSERT_TRUE(form.loaded());
    }
    // Pumping after the unload takes messages still queued for this form out of the thread's queue
    // before the next case starts.
    void TearDown() override {
        form.unload();
        platform::pumpMessages();
    }

    void expectPixels(const std::vector<std::pair<POINT, COLORREF>>& expected) {
        for (const auto& [at, colour] : expected) {
            // CLR_INVALID is the tables' marker for the face colour, so a table cannot ask for a
            // point outside the picture, which pixel() answers with that same value; such a point
            // is checked directly.
            const COLORREF wanted = colour == face ? faceColour() : colour;
            EXPECT_EQ(wanted, form.pixel(at.x, at.y)) << "pixel " << at.x << "," << at.y;
        }
    }

    TestForm form;
};

TEST_F(Toolkit, LoadsHiddenWithAFixedBorderAndTheClientAreaInPixels) {
    const HWND window = form.hwnd();
    EXPECT_FALSE(form.visible());
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the masked value is compared
    // whole; a mere border would pass a test for non-zero.
    EXPECT_EQ(WS_CAPTION, style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_VISIBLE | WS_CHILD | WS_POPUP));
    EXPECT_EQ(L"Toolkit test", platform::windowText(window));
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(527, client.right);
    EXPECT_EQ(111, client.bottom);

    form.show();
    EXPECT_TRUE(form.visible());
    // Showing a loaded form must reuse its window: a second load would give another handle and
    // raise the load count to 2.
    EXPECT_EQ(window, form.hwnd());
    EXPECT_EQ(1, form.loads);
    form.hide();
    EXPECT_FALSE(form.visible());
    EXPECT_TRUE(form.loaded());
}

TEST_F(Toolkit, PictureStartsInTheFaceColourEdgeToEdge) {
    expectPixels({{{0, 0}, face}, {{526, 0}, face}, {{0, 110}, face}, {{526, 110}, face}, {{263, 55}, face}});
    // Columns run from 0 to 526, so 527 is the first one outside.
    EXPECT_EQ(CLR_INVALID, form.pixel(527, 0));
}

// A drawing, given in twips, and the pixels it must leave behind, both painted ones and their
// untouched neighbours.
struct DrawCase {
    const char* name;
    std::function<void(platform::Form&)> draw;
    std::vector<std::pair<POINT, COLORREF>> pixels;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class Drawing : public Toolkit, public testing::WithParamInterface<DrawCase> {};

TEST_P(Drawing, CoversThePixelsOfBothEnds) {
    GetParam().draw(form);
    expectPixels(GetParam().pixels);
}

// 200 -> 13, 300 -> 20, 325 -> 22 (21.67 rounded), 450 -> 30, 150 -> 10.
const std::vector<std::pair<POINT, COLORREF>> filled200to325{
    {{13, 20}, red}, {{22, 30}, red}, {{13, 30}, red}, {{22, 20}, red}, {{17, 25}, red},
    {{12, 25}, face}, {{23, 25}, face}, {{17, 19}, face}, {{17, 31}, face}};
// Both ends are painted: 300 twips is column 20, which is red, and 21 is not. GDI's own LineTo
// leaves out its end point, so a line built on it alone would stop at 19. The same table serves
// the line drawn backwards.
const std::vector<std::pair<POINT, COLORREF>> horizontalLine{
    {{0, 10}, red}, {{10, 10}, red}, {{20, 10}, red}, {{21, 10}, face}, {{0, 9}, face}, {{0, 11}, face}};

INSTANTIATE_TEST_SUITE_P(
    Shapes, Drawing,
    testing::Values(
        DrawCase{"FilledBox", [](auto& f) { f.filledBox(200, 300, 325, 450, red); }, filled200to325},
        DrawCase{"FilledBoxCornersReversed", [](auto& f) { f.filledBox(325, 450, 200, 300, red); }, filled200to325},
        DrawCase{"BoxOutlineLeavesItsInside",
                 [](auto& f) { f.box(325, 300, 200, 450, blue); },
                 {{{13, 20}, blue}, {{22, 30}, blue}, {{13, 25}, blue}, {{22, 25}, blue}, {{17, 20}, blue},
                  {{17, 30}, blue}, {{17, 25}, face}, {{14, 21}, face}, {{21, 29}, face}, {{12, 25}, face},
                  {{23, 25}, face}, {{17, 31}, face}}},
        DrawCase{"NeighbouringOutlinesShareOneColumn",
                 [](auto& f) {
                     // The right edge of the first box and the left edge of the second are both
                     // 325 twips, so both land in column 22; columns 21 and 23 on either side must
                     // stay in the face colour.
                     f.box(200, 300, 325, 450, blue);
                     f.box(325, 300, 450, 450, blue);
                 },
                 {{{13, 25}, blue}, {{22, 25}, blue}, {{30, 25}, blue}, {{21, 25}, face}, {{23, 25}, face},
                  {{29, 25}, face}, {{31, 25}, face}}},
        DrawCase{"NeighbouringFilledBoxesMeetWithoutAGap",
                 [](auto& f) {
                     // Column 22 belongs to both boxes and takes the colour of the one drawn last,
                     // so it is green while 21 stays red.
                     f.filledBox(200, 300, 325, 450, red);
                     f.filledBox(325, 300, 450, 450, green);
                 },
                 {{{21, 25}, red}, {{22, 25}, green}, {{30, 25}, green}, {{31, 25}, face}}},
        DrawCase{"HorizontalLine", [](auto& f) { f.line(0, 150, 300, 150, red); }, horizontalLine},
        DrawCase{"LineDrawnBackwards", [](auto& f) { f.line(300, 150, 0, 150, red); }, horizontalLine},
        DrawCase{"VerticalLine",
                 [](auto& f) { f.line(450, 0, 450, 300, red); },
                 {{{30, 0}, red}, {{30, 20}, red}, {{30, 21}, face}, {{29, 10}, face}, {{31, 10}, face}}},
        DrawCase{"DiagonalLine",
                 [](auto& f) { f.line(0, 0, 150, 150, red); },
                 {{{0, 0}, red}, {{5, 5}, red}, {{10, 10}, red}, {{11, 11}, face}, {{1, 0}, face}}},
        DrawCase{"LineOfOnePoint",
                 [](auto& f) { f.line(150, 150, 150, 150, red); },
                 {{{10, 10}, red}, {{9, 10}, face}, {{11, 10}, face}, {{10, 9}, face}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Toolkit, DrawingReachesTheScreenWhetherDrawnBeforeOrAfterShowing) {
    form.filledBox(0, 0, 150, 150, red);  // hidden
    form.show();
    // Lets the pending paint message through; until then the screen need not show what the kept
    // picture holds.
    platform::pumpMessages();
    form.filledBox(300, 0, 450, 150, blue);  // shown
    platform::pumpMessages();

    // Read from the window's own device context, since form.pixel() reads the kept picture and
    // would not notice a missing repaint. Column 5 lies in the box from 0 to 10, column 25 in the
    // one from 20 to 30.
    HDC screen = GetDC(form.hwnd());
    EXPECT_EQ(red, GetPixel(screen, 5, 5));
    EXPECT_EQ(blue, GetPixel(screen, 25, 5));
    EXPECT_EQ(faceColour(), GetPixel(screen, 50, 50));
    ReleaseDC(form.hwnd(), screen);
}

TEST_F(Toolkit, LoadingAgainStartsFromTheDeclaredState) {
    const HWND firstWindow = form.hwnd();
    // Picture, caption and timer are all moved away from their declared state, so that each has
    // something to lose in the unload.
    form.filledBox(0, 0, 7908, 1668, red);
    form.first.caption(L"Changed");
    form.ticking.enabled(true);

    form.unload();
    EXPECT_FALSE(form.loaded());
    EXPECT_FALSE(IsWindow(firstWindow));
    EXPECT_EQ(nullptr, form.first.hwnd());
    EXPECT_FALSE(form.ticking.enabled());

    form.load();
    EXPECT_EQ(2, form.loads);
    expectPixels({{{0, 0}, face}, {{263, 55}, face}, {{526, 110}, face}});
    EXPECT_EQ(L"First", platform::windowText(form.first.hwnd()));
    EXPECT_EQ(L"First", form.first.caption());
    EXPECT_FALSE(form.ticking.enabled());
    // Three intervals of 50 ms: a timer that had survived the unload would tick in this time.
    platform::pumpMessagesFor(150ms);
    EXPECT_EQ(0, form.ticks);
}

TEST_F(Toolkit, OnlyLoadedFormsAreListedInLoadOrder) {
    using List = std::vector<platform::Form*>;
    // Constructed but not loaded, so the next check must not see it yet.
    TestForm other(L"Other");
    EXPECT_EQ(List{&form}, platform::loadedForms());
    other.load();
    EXPECT_EQ((List{&form, &other}), platform::loadedForms());

    SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);  // the close box
    EXPECT_FALSE(form.loaded());
    EXPECT_EQ(List{&other}, platform::loadedForms());

    // Order follows the latest load, not construction: loaded again, form goes behind other.
    form.load();
    EXPECT_EQ((List{&other, &form}), platform::loadedForms());
    {
        // Leaves its scope while still loaded. Its destructor has to take it off the list, which
        // would otherwise keep a pointer to a form that is gone.
        TestForm shortLived(L"Short-lived");
        shortLived.load();
        EXPECT_EQ(3u, platform::loadedForms().size());
    }
    EXPECT_EQ((List{&other, &form}), platform::loadedForms());
}

// A mouse message as the system would send it, in pixels, and what the handler must be given for
// it, in twips.
struct PressCase {
    const char* name;
    UINT message;
    WPARAM keys;
    int x, y;  // pixels
    MouseButton button;
    int shift;
    float twipsX, twipsY;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class MousePresses : public Toolkit, public testing::WithParamInterface<PressCase> {};

TEST_P(MousePresses, ArriveWithTheirButtonKeysAndPositionInTwips) {
    const PressCase& c = GetParam();
    // Each coordinate travels as a 16-bit word, so -2 arrives as 0xFFFE and must be read back
    // signed: -30 twips, not 65534 times 15.
    SendMessageW(form.hwnd(), c.message, c.keys, MAKELPARAM(c.x, c.y));
    ASSERT_EQ(1u, form.presses.size());
    const auto& press = form.presses[0];
    EXPECT_EQ(c.button, press.button);
    EXPECT_EQ(c.shift, press.shift);
    EXPECT_FLOAT_EQ(c.twipsX, press.x);
    EXPECT_FLOAT_EQ(c.twipsY, press.y);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MousePresses,
    testing::Values(
        PressCase{"Left", WM_LBUTTONDOWN, MK_LBUTTON, 7, 3, MouseButton::left, 0, 105.0f, 45.0f},
        PressCase{"RightWithShift", WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, 0, 0, MouseButton::right,
                  platform::shiftKey, 0.0f, 0.0f},
        PressCase{"MiddleWithShiftAndControl", WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT | MK_CONTROL, 526, 110,
                  MouseButton::middle, platform::shiftKey | platform::controlKey, 7890.0f, 1650.0f},
        // Left of and above the client area, as while the mouse is captured.
        PressCase{"OutsideIsNegative", WM_LBUTTONDOWN, MK_LBUTTON, -2, -1, MouseButton::left, 0, -30.0f, -15.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the picture shows an edge, a press is on it; elsewhere at the
// pixel's centre, 15 twips a pixel.
struct EdgePressCase {
    // The press position expected after a drawing, which may differ from the pixel's own 15 twips
    // a pixel when an edge was drawn there.
    const char* name;
    std::function<void(platform::Form&)> draw;
    POINT pixel;
    float twipsX, twipsY;
};

void PrintTo(const EdgePressCase& c, std::ostream* os) { *os << c.name; }

class PressesOnThePicture : public Toolkit, public testing::WithParamInterface<EdgePressCase> {};

// Pixels are coarser than twips, so the form has to remember what was drawn. A line at 325 twips
// is painted in column 22 (21.67 rounded); a press there must report 325, while the column by
// itself would give 22 * 15 = 330. A column and a row are matched separately: on that line x is
// 325 and y, for row 5, is 75.
TEST_P(PressesOnThePicture, LandOnTheEdgeDrawnInTheirColumnAndRow) {
    const EdgePressCase& c = GetParam();
    c.draw(form);
    SendMessageW(form.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.pixel.x, c.pixel.y));
    ASSERT_EQ(1u, form.presses.size());
    EXPECT_FLOAT_EQ(c.twipsX, form.presses[0].x);
    EXPECT_FLOAT_EQ(c.twipsY, form.presses[0].y);
}

const auto nothing = [](platform::Form&) {};
const auto line325 = [](platform::Form& f) { f.line(325, 0, 325, 300, red); };   // column 22, rows 0..20
// 310 / 15 is 20.67 and 440 / 15 is 29.33, so neither horizontal edge falls on a whole pixel, and
// a press that missed the remembered edge would show as 315 or 435.
const auto box200 = [](platform::Form& f) { f.box(200, 310, 325, 440, blue); };  // columns 13..22, rows 21..29
// The right edge is 513.33 and the lower one 69.33 pixels, rounded down here, so a press on the
// corner must report more twips (7700, 1040) than the pixel's own 7695 and 1035.
const auto lastCell = [](platform::Form& f) { f.filledBox(7575, 840, 7700, 1040, green); };  // 505..513, 56..69

INSTANTIATE_TEST_SUITE_P(
    Shapes, PressesOnThePicture,
    testing::Values(
        EdgePressCase{"NothingDrawn", nothing, {22, 5}, 330.0f, 75.0f},
        EdgePressCase{"OnAVerticalLine", line325, {22, 5}, 325.0f, 75.0f},
        EdgePressCase{"LeftOfIt", line325, {21, 5}, 315.0f, 75.0f},
        EdgePressCase{"RightOfIt", line325, {23, 5}, 345.0f, 75.0f},
        EdgePressCase{"OnItsLowerEnd", line325, {22, 20}, 325.0f, 300.0f},
        EdgePressCase{"OnABoxsTopLeftCorner", box200, {13, 21}, 200.0f, 310.0f},
        EdgePressCase{"OnABoxsBottomRightCorner", box200, {22, 29}, 325.0f, 440.0f},
        EdgePressCase{"InsideABox", box200, {17, 25}, 255.0f, 375.0f},
        EdgePressCase{"JustInsideABox", box200, {14, 28}, 210.0f, 420.0f},
        EdgePressCase{"OnAFilledBoxsEdges", lastCell, {513, 69}, 7700.0f, 1040.0f},
        EdgePressCase{"InsideAFilledBox", lastCell, {512, 68}, 7680.0f, 1020.0f},
        EdgePressCase{"OnALineThatStartsOffThePicture",
                      [](platform::Form& f) { f.line(-120, 150, 300, 150, red); }, {0, 10}, 0.0f, 150.0f},
        EdgePressCase{"OnTheLastOfTwoEdgesInOneColumn",
                      [](platform::Form& f) {
                          f.line(320, 0, 320, 300, red);  // 21.3 and 20.7: both column 21
                          f.line(310, 0, 310, 300, blue);
                      },
                      {21, 5}, 310.0f, 75.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Toolkit, ANewPictureForgetsTheEdgesOfTheOldOne) {
    box200(form);
    form.unload();
    form.load();
    // The pixel of box200's lower right corner. A remembered edge would give 325 and 440; the new
    // picture has none, so 22 * 15 and 29 * 15 are expected.
    SendMessageW(form.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(22, 29));
    ASSERT_EQ(1u, form.presses.size());
    EXPECT_FLOAT_EQ(330.0f, form.presses[0].x);
    EXPECT_FLOAT_EQ(435.0f, form.presses[0].y);
}

TEST_F(Toolkit, ButtonsSitWhereDeclaredInDeclarationOrder) {
    struct Expected {
        const char* name;
        const platform::CommandButton& button;
        const wchar_t* caption;
        RECT pixels;  // relative to the client area
    };
    // Edges, not widths, are mapped: 100 -> 7, 1310 -> 87 (shared by both; a
    // width of 1210 alone would round to 81), 2510 -> 167, 1200 -> 80, 1575 -> 105.
    const Expected expected[] = {{"first", form.first, L"First", {7, 80, 87, 105}},
                                 {"second", form.second, L"Second", {87, 80, 167, 105}}};
    // Starts at the first child and follows the sibling chain below, so each expected button must
    // be the next window in that order.
    HWND child = GetWindow(form.hwnd(), GW_CHILD);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const HWND button = e.button.hwnd();
        EXPECT_EQ(child, button) << "creation (and so tab) order";
        child = GetWindow(child, GW_HWNDNEXT);
        EXPECT_EQ(e.caption, platform::windowText(button));
        EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & WS_TABSTOP);
        EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
        RECT place{};
        GetWindowRect(button, &place);
        // Two points, the rectangle's corners, turned from screen to client coordinates in one
        // call.
        MapWindowPoints(nullptr, form.hwnd(), reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(e.pixels.left, place.left);
        EXPECT_EQ(e.pixels.top, place.top);
        EXPECT_EQ(e.pixels.right, place.right);
        EXPECT_EQ(e.pixels.bottom, place.bottom);
    }
}

TEST_F(Toolkit, ClicksReachTheirOwnButtonsHandler) {
    // The button turns BM_CLICK into a WM_COMMAND to its parent; the second click below hands the
    // form that message directly, so both ways in are covered.
    SendMessageW(form.first.hwnd(), BM_CLICK, 0, 0);  // through the button itself
    EXPECT_EQ(1, form.firstClicks);
    EXPECT_EQ(0, form.secondClicks);

    SendMessageW(form.hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(form.second.hwnd()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(form.second.hwnd()));
    EXPECT_EQ(1, form.firstClicks);
    EXPECT_EQ(1, form.secondClicks);

    form.second.caption(L"Stop");
    EXPECT_EQ(L"Stop", platform::windowText(form.second.hwnd()));
    EXPECT_EQ(L"Stop", form.second.caption());
    EXPECT_EQ(L"First", platform::windowText(form.first.hwnd()));
}

// As an OK button closing its window does.
TEST_F(Toolkit, AClickMayUnloadTheFormOfItsButton) {
    // Destroys the window while its button is still handling the click. The form object and the
    // handler it owns live on, so the code that returns from the handler may touch the object but
    // must not count on the window.
    form.fault = [this] { form.unload(); };
    SendMessageW(form.first.hwnd(), BM_CLICK, 0, 0);
    platform::pumpMessages();
    EXPECT_EQ(1, form.firstClicks);
    EXPECT_FALSE(form.loaded());
    EXPECT_TRUE(form.errors.empty());
    // Cleared before the next click, which would otherwise unload the form again.
    form.fault = nullptr;
    form.load();
    SendMessageW(form.first.hwnd(), BM_CLICK, 0, 0);
    // The count belongs to the object and not to one load, so it goes on from 1 to 2.
    EXPECT_EQ(2, form.firstClicks);
}

// The timer's schedule read on a clock the test sets: each tick delivered
// at an exact time, and exactly where the next one is due then.
class TimerSchedule : public Toolkit {
protected:
    // The clock is checked before the form loads: without the hook, due times would come from real
    // time and tell nothing.
    void SetUp() override {
        ASSERT_TRUE(clock.hooked());
        Toolkit::SetUp();
    }
    // The time is counted from the clock's start, not from the previous tick. The clock is set
    // before the tick is delivered, because the timer works out its next due time from it.
    void tickAt(long long ms) {
        testing_support::ManualClock::set(testing_support::ManualClock::start + std::chrono::milliseconds(ms));
        testing_support::ManualClock::tick(form.ticking, form.hwnd());
    }
    // Uses the same origin as tickAt, so the two numbers can be compared directly.
    long long dueAt() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(form.ticking.due() -
                                                                     testing_support::ManualClock::start)
            .count();
    }

    testing_support::ManualClock clock;
};

TEST_F(TimerSchedule, TicksOnlyWhileEnabled) {
    EXPECT_FALSE(form.ticking.enabled());
    // A tick that reaches a timer not enabled must be ignored.
    tickAt(0);
    EXPECT_EQ(0, form.ticks) << "not enabled yet";
    form.ticking.enabled(true);
    EXPECT_TRUE(form.ticking.enabled());
    for (const long long at : {50, 100, 150}) tickAt(at);
    EXPECT_EQ(3, form.ticks);
    EXPECT_EQ(0, form.silentTicks);

    form.ticking.enabled(false);
    tickAt(200);  // the queue may still hold one
    EXPECT_EQ(3, form.ticks);
    EXPECT_EQ(0, form.silentTicks);
}

TEST_F(TimerSchedule, KeepsItsDueTimesWhateverTheTicksDo) {
    // The trace from enabling at 0: due 50; the tick at 50 makes it 100, the one at 103 makes it
    // 150 and not 153, the one at 180 makes it 200. At 330 the beats at 200, 250 and 300 are past,
    // one run stands for them and 350 is next. At 331 the tick counts as the beat at 350, so 400
    // follows. At 332 it is more than an interval early, and the schedule restarts at 332 + 50 =
    // 382.
    const struct {
        const char* what;
        long long at;   // ms after enabling
        long long due;  // the next tick due then
    } ticks[] = {
        {"on time", 50, 100},
        {"3 ms late: the schedule stays", 103, 150},
        {"30 ms late", 180, 200},
        {"two beats missed: skipped, not caught up", 330, 350},
        {"19 ms early: the beat at 350", 331, 400},
        {"sent 68 ms early: the schedule starts again from here", 332, 382},
        {"exactly on the new beat", 382, 432},
    };
    form.ticking.enabled(true);
    EXPECT_EQ(50, dueAt()) << "one interval after enabling";
    int ran = 0;
    // The rows build on one another: each due time rests on the ticks before it, so rows cannot be
    // moved or run alone.
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.what);
        tickAt(t.at);
        EXPECT_EQ(t.due, dueAt());
        EXPECT_EQ(++ran, form.ticks) << "every tick delivered runs its handler once";
    }

    // Enabled anew, the schedule starts one interval from then.
    form.ticking.enabled(false);
    testing_support::ManualClock::set(testing_support::ManualClock::start + 1000ms);
    // Counts from the moment of enabling, 1000 + 50, and not from the 432 left by the last tick
    // above.
    form.ticking.enabled(true);
    EXPECT_EQ(1050, dueAt());
}

TEST_F(TimerSchedule, DropsTheBeatsThatFallInsideAnEventAndGoesOn) {
    form.ticking.enabled(true);
    {
        // The event lasts as long as this object, so the closing brace ends it and the tick at 200
        // falls outside.
        const platform::EventUnderWay event;
        for (const long long at : {50, 100, 150}) tickAt(at);
        EXPECT_EQ(0, form.ticks) << "dropped, not run late";
        EXPECT_EQ(200, dueAt()) << "the beat goes on";
    }
    tickAt(200);
    EXPECT_EQ(1, form.ticks);
    EXPECT_EQ(250, dueAt());
}

// What a handler throws, the message that makes it run, and the error that must reach onError for
// it.
struct FaultCase {
    const char* name;
    std::function<void()> fault;
    std::function<void(TestForm&)> trigger;
    HRESULT code;
    std::wstring text;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class HandlerFaults : public Toolkit, public testing::WithParamInterface<FaultCase> {};

TEST_P(HandlerFaults, StayInsideTheWindowProcedureAndReachOnError) {
    const FaultCase& c = GetParam();
    // A C++ exception must not travel through the system's code that called the window procedure,
    // so the form has to turn whatever the handler throws into a platform::Error first. An Error
    // keeps its code and text; bad_alloc becomes E_OUTOFMEMORY; other types, even a plain number,
    // become E_UNEXPECTED.
    form.fault = c.fault;
    c.trigger(form);
    ASSERT_FALSE(form.errors.empty());
    EXPECT_EQ(c.code, form.errors[0].code());
    EXPECT_EQ(c.text, form.errors[0].text());
    EXPECT_TRUE(form.errorsInsideEvent[0]) << "a message about it is part of the event";

    // The form goes on working.
    form.fault = nullptr;
    SendMessageW(form.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    EXPECT_TRUE(form.loaded());
    // The last press, because the mouse case has already recorded one at pixel 2 before its
    // handler threw.
    EXPECT_EQ(15.0f, form.presses.back().x);
}

// Sends the form what a button would send it, without going through the button's own procedure.
const auto clickFirst = [](TestForm& f) {
    SendMessageW(f.hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(f.first.hwnd()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(f.first.hwnd()));
};
const auto pressMouse = [](TestForm& f) { SendMessageW(f.hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(2, 2)); };
// Sends the timer message itself instead of waiting for one. The timer has to be enabled for its
// handler to run, and is disabled again at once so that no real tick adds another error.
const auto letItTick = [](TestForm& f) {
    f.ticking.enabled(true);
    SendMessageW(f.hwnd(), WM_TIMER, f.ticking.id(), 0);
    f.ticking.enabled(false);
};

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerFaults,
    testing::Values(
        FaultCase{"ClickRaisingOurError", [] { throw platform::Error(0x80040201, L"refused"); }, clickFirst,
                  static_cast<HRESULT>(0x80040201), L"refused"},
        FaultCase{"ClickOutOfMemory", [] { throw std::bad_alloc(); }, clickFirst, E_OUTOFMEMORY, L"Out of memory"},
        FaultCase{"MousePressWithAForeignException", [] { throw std::runtime_error("foreign"); }, pressMouse,
                  E_UNEXPECTED, platform::messageOf(E_UNEXPECTED)},
        FaultCase{"TickThrowingANumber", [] { throw 42; }, letItTick, E_UNEXPECTED,
                  platform::messageOf(E_UNEXPECTED)}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ one event at a time

// A plain GetMessage/DispatchMessage loop, as a host may run, for a while.
void plainLoopFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // Wakes GetMessageW every 20 ms; with an empty queue it would otherwise block and the end time
    // would not be looked at. The loop may thus run a little past its duration.
    const UINT_PTR wakeUp = SetTimer(nullptr, 0, 20, nullptr);
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (std::chrono::steady_clock::now() < end && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, wakeUp);
}

// A way to have an event under way while the test does something else.
struct HoldCase {
    const char* name;
    // Runs `meanwhile` inside an event: a click's handler, or a call from
    // a host, which holds the event itself.
    std::function<void(TestForm&, std::function<void()> meanwhile)> hold;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class EventUnderWay : public Toolkit, public testing::WithParamInterface<HoldCase> {};

TEST_P(EventUnderWay, StartsNoHandlerAndTheWaitingOnesRunAfterInOrder) {
    form.ticking.enabled(true);
    // Starts at -1, so that a case whose callback did not run at all fails the check for 0.
    int ticksInside = -1;
    std::vector<std::string> logInside;
    GetParam().hold(form, [&] {
        const int ticksBefore = form.ticks;
        // The click case has already logged "first" when it gets here, so only entries from this
        // point on count as started inside.
        const size_t logged = form.log.size();
        const HWND window = form.hwnd();
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageW(form.second.hwnd(), BM_CLICK, 0, 0);
        SendMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));  // sent, not posted
        // The form's own loop runs here: it dispatches the two posted messages and the ticks, and
        // the handlers must still be held back.
        platform::pumpMessagesFor(300ms);  // six beats fall due
        ticksInside = form.ticks - ticksBefore;
        logInside.assign(form.log.begin() + static_cast<long>(logged), form.log.end());
        // Nothing else is to come that could run them.
        form.ticking.enabled(false);
    });
    EXPECT_EQ(0, ticksInside) << "the beats inside were dropped";
    EXPECT_TRUE(logInside.empty());

    plainLoopFor(100ms);
    // In the order they came: the sent press at once, the posted messages
    // when the loop inside dispatched them.
    ASSERT_GE(form.log.size(), 3u);
    // The last three entries, since the click case has its "first" in front of them. The press
    // sent to pixel 3 reads 45 and the posted one at pixel 2 reads 30, which tells the two apart.
    const std::vector<std::string> waited(form.log.end() - 3, form.log.end());
    EXPECT_EQ((std::vector<std::string>{"press 45", "press 30", "second"}), waited);
    EXPECT_EQ(1, form.secondClicks) << "once";
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventUnderWay,
    testing::Values(HoldCase{"ClickWhoseHandlerPumps",
                             [](TestForm& f, std::function<void()> meanwhile) {
                                 // Taken away again after the click: the callback refers to the
                                 // test's locals, and a later click must not run it once more.
                                 f.duringFirstClick = meanwhile;
                                 SendMessageW(f.first.hwnd(), BM_CLICK, 0, 0);
                                 f.duringFirstClick = nullptr;
                             }},
                    HoldCase{"HostCallThatPumps",
                             [](TestForm&, std::function<void()> meanwhile) {
                                 // Named, so it lives until meanwhile() has returned; an unnamed
                                 // temporary would end the event on this very line.
                                 const platform::EventUnderWay call;
                                 meanwhile();
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Toolkit, AClickBeforeTheLoopHasRunTheWaitingOnesGoesAfterThem) {
    {
        const platform::EventUnderWay call;
        // Waits, as an event is under way. By the next click the event is over but no loop has run
        // yet, so that click must queue behind this one instead of running at once, which would
        // log "first" before "second".
        SendMessageW(form.second.hwnd(), BM_CLICK, 0, 0);
    }
    SendMessageW(form.first.hwnd(), BM_CLICK, 0, 0);
    plainLoopFor(50ms);
    EXPECT_EQ((std::vector<std::string>{"second", "first"}), form.log);
}

TEST_F(Toolkit, AWaitingClickOfAWindowClosedMeanwhileIsDropped) {
    // Closed and loaded again while the event is under way, or after it,
    // before the loop came to the click: another load is none of its
    // business.
    for (bool closedAfter : {false, true}) {
        SCOPED_TRACE(closedAfter ? "closed after the event" : "closed inside the event");
        form.log.clear();
        {
            const platform::EventUnderWay call;
            // This click waits and belongs to the present load. The form is the same object after
            // unloading and loading, so the click has to be told apart by load and not by form.
            SendMessageW(form.first.hwnd(), BM_CLICK, 0, 0);
            if (!closedAfter) {
                form.unload();
                form.load();
            }
        }
        if (closedAfter) {
            form.unload();
            form.load();
        }
        // A click of the new load must still get through behind the dropped one.
        SendMessageW(form.second.hwnd(), BM_CLICK, 0, 0);
        plainLoopFor(50ms);
        EXPECT_EQ(std::vector<std::string>{"second"}, form.log);
    }
    SendMessageW(form.first.hwnd(), BM_CLICK, 0, 0);
    // One click in all: had either of the two dropped ones run, the count would be higher.
    EXPECT_EQ(1, form.firstClicks);
}

TEST(ToolkitUnloaded, WhatNeedsTheWindowFailsWithoutIt) {
    TestForm form;
    // Operations that need a window. Each must throw instead of quietly loading the form, which
    // the loop checks after each one.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"line", [&] { form.line(0, 0, 15, 15, red); }},
        {"box", [&] { form.box(0, 0, 15, 15, red); }},
        {"filledBox", [&] { form.filledBox(0, 0, 15, 15, red); }},
        {"pixel", [&] { form.pixel(0, 0); }},
        {"focus", [&] { form.focus(); }},
        {"caption", [&] { form.first.caption(L"x"); }},
        {"enable timer", [&] { form.ticking.enabled(true); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_THROW(operation(), platform::Error);
        EXPECT_FALSE(form.loaded());
    }
    // Turning off, hiding and unloading have nothing to do without a window and must pass without
    // an error. The load count then shows that nothing above loaded the form on the side.
    form.ticking.enabled(false);
    form.hide();
    form.unload();
    EXPECT_EQ(0, form.loads);
}

// The faces a window's frame and its dialogs draw with are there, not
// stood in for by another: the caption buttons are letters of Marlett (a
// stand-in face draws them as "0 1 r"), and the dialog font is Tahoma.
TEST(SystemFonts, TheCaptionButtonsAndDialogsHaveTheirOwnFaces) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(nullptr, screen);
    for (const wchar_t* face : {L"Marlett", L"Tahoma", L"MS Shell Dlg"}) {
        LOGFONTW wanted{};
        wanted.lfHeight = -11;
        wanted.lfCharSet = DEFAULT_CHARSET;
        wcscpy(wanted.lfFaceName, face);
        HFONT font = CreateFontIndirectW(&wanted);
        ASSERT_NE(nullptr, font);
        HGDIOBJ old = SelectObject(screen, font);
        wchar_t chosen[LF_FACESIZE] = {};
        // CreateFontIndirectW succeeds for a missing face too, as the system then picks another.
        // The name of the face actually selected is what tells.
        GetTextFaceW(screen, LF_FACESIZE, chosen);
        // The old font goes back in first, since a font must not be deleted while a device context
        // holds it.
        SelectObject(screen, old);
        DeleteObject(font);
        EXPECT_EQ(std::wstring(face), chosen);
    }
    ReleaseDC(nullptr, screen);
}

// Asks for a form's accessible object while the form is loading, as an
// in-context event hook on EVENT_OBJECT_CREATE does inside CreateWindowEx:
// for the form's window and for each of its controls as they come.
class AskedWhileLoading : public platform::Form {
public:
    AskedWhileLoading() : Form(L"Asked while loading", 4000, 1500) {}

    platform::CommandButton button{*this, L"Press", {100, 100, 1200, 375}, [] {}};
    std::vector<platform::LoadToken> asked;

private:
    // Records which load the question fell in and returns false, leaving the result untouched.
    bool onGetObject(WPARAM, LPARAM, LRESULT&) override {
        asked.push_back(thisLoad());
        return false;
    }
};

void CALLBACK askOnCreate(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD, DWORD) {
    // Only windows themselves count, not carets or other objects. The question goes to the root
    // window, so the creation of a button asks its form as well.
    if (object == OBJID_WINDOW && window != nullptr)
        SendMessageW(GetAncestor(window, GA_ROOT), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
}

// What an accessible object made then holds is the load's own token: it
// stands once the load is done, and only for that load.
TEST(ToolkitLoading, ATokenTakenWhileTheWindowIsMadeIsTheLoadsOwn) {
    AskedWhileLoading form;
    // In context and limited to this thread, the hook runs inside the creation call itself, so its
    // questions arrive before load() has returned.
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, GetModuleHandleW(nullptr), askOnCreate,
                                               GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_INCONTEXT);
    ASSERT_NE(nullptr, hook);
    form.load();
    // Taken off before the second load below, which then adds nothing to the recorded tokens.
    UnhookWinEvent(hook);
    ASSERT_TRUE(form.loaded());
    // At least two, since other windows made during the load may ask as well.
    ASSERT_LE(2u, form.asked.size()) << "asked as the window and as its button were made";
    for (const platform::LoadToken& token : form.asked) EXPECT_EQ(&form, token.form());
    const platform::LoadToken first = form.asked.front();
    form.unload();
    EXPECT_FALSE(first.current());
    form.load();
    EXPECT_FALSE(first.current()) << "a new load is not the one asked about";
    form.unload();
}

// Enter on the push button that has the focus is a click of it: the same
// handler, in its turn behind an event under way; once a keystroke, not
// again for the keyboard's repeats of a key held down, nor for the
// character the key also makes.
TEST_F(Toolkit, EnterOnTheFocusedButtonIsAClickOfItOnceAKeystroke) {
    form.show();
    SetForegroundWindow(form.hwnd());
    const HWND second = form.second.hwnd();
    SetFocus(second);
    ASSERT_EQ(second, GetFocus());
    const LPARAM down = testing_support::keyData(VK_RETURN);
    {
        const platform::EventUnderWay call;
        SendMessageW(second, WM_KEYDOWN, VK_RETURN, down);
        EXPECT_EQ(0, form.secondClicks) << "not while another event is under way";
    }
    plainLoopFor(50ms);
    EXPECT_EQ(1, form.secondClicks) << "its turn came";
    SendMessageW(second, WM_KEYDOWN, VK_RETURN, down | (LPARAM{1} << 30));  // held: the previous-state bit
    SendMessageW(second, WM_CHAR, '\r', down);
    SendMessageW(second, WM_KEYUP, VK_RETURN, testing_support::keyData(VK_RETURN, true));
    plainLoopFor(50ms);
    EXPECT_EQ(1, form.secondClicks) << "a repeat and the character press nothing";
    EXPECT_EQ(0, form.firstClicks);
    EXPECT_EQ(std::vector<std::string>{"second"}, form.log);
}

// ------------------------------------------------------------ controls' classes

// One control of each system class a form makes its controls of.
class ControlsForm : public platform::Form {
public:
    // Two buttons with a label between them: Tab is to go from the first button to the second,
    // past the label.
    ControlsForm() : Form(L"Controls test", 4000, 1500) {}

    platform::CommandButton button{*this, L"Press", {100, 100, 1200, 375}, [] {}};
    platform::Label label{*this, L"lblText", L"Text", {100, 600, 1200, 375}};
    platform::CommandButton other{*this, L"Other", {1400, 100, 1200, 375}, [] {}};
};

// Whether a dialog loop's IsDialogMessage would leave Tab to the control,
// as the form's keys ask it to.
bool leavesTabToTheControl(HWND control) {
    // Built as a dialog loop would: IsDialogMessage passes the key in wParam and the message it
    // holds in lParam.
    MSG tab{control, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    return SendMessageW(control, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTMESSAGE;
}

BOOL CALLBACK collectProperty(HWND, LPWSTR name, HANDLE, ULONG_PTR names) {
    // A property may be named by an atom instead of a string; the pointer is then a small number
    // and must not be read as text. Atom 43 is listed as "#43".
    reinterpret_cast<std::set<std::wstring>*>(names)->insert(
        IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : std::wstring(name));
    return TRUE;
}

std::set<std::wstring> propertiesOf(HWND window) {
    std::set<std::wstring> names;
    EnumPropsExW(window, &collectProperty, reinterpret_cast<LPARAM>(&names));
    return names;
}

// What a client asks a control to learn what kind of control it is: the
// dialog manager its dialog code, an accessibility client (oleacc, and UI
// Automation through it) its accessible object, and, of a class it does
// not know by name, the class index the system's procedure answers.
struct SeenAs {
    LRESULT dialogCode = 0;
    LRESULT classIndex = 0;
    HRESULT accessible = E_FAIL;
    LONG role = 0;
    LONG state = 0;
    std::wstring name;
    std::wstring defaultAction;
};

SeenAs seenAs(HWND window) {
    SeenAs seen;
    seen.dialogCode = SendMessageW(window, WM_GETDLGCODE, 0, 0);
    seen.classIndex = SendMessageW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_QUERYCLASSNAMEIDX));
    Microsoft::WRL::ComPtr<IAccessible> object;
    seen.accessible = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_PPV_ARGS(&object));
    if (!object) return seen;
    VARIANT self{};
    V_VT(&self) = VT_I4;
    V_I4(&self) = CHILDID_SELF;
    VARIANT value{};
    if (object->get_accRole(self, &value) == S_OK && V_VT(&value) == VT_I4) seen.role = V_I4(&value);
    VariantClear(&value);
    if (object->get_accState(self, &value) == S_OK && V_VT(&value) == VT_I4) seen.state = V_I4(&value);
    VariantClear(&value);
    platform::unique_bstr text;
    if (object->get_accName(self, text.put()) == S_OK) seen.name = text.str();
    platform::unique_bstr action;
    if (object->get_accDefaultAction(self, action.put()) == S_OK) seen.defaultAction = action.str();
    return seen;
}

// Each control is made of a class of this module's own whose procedure
// holds the form's keys and hands every message on to the system class's:
// nothing is put in front of the window, no library is loaded for it, and
// to every client it is of the system's kind, answering as a control of
// the system's class made alike does.
TEST(ToolkitControls, AreOfClassesOfTheirOwnThatEveryClientSeesAsTheSystemsWithTheFormsKeys) {
    ControlsForm form;
    form.load();
    EXPECT_EQ(nullptr, GetModuleHandleW(L"comctl32.dll")) << "no common controls for it";
    int children = 0;
    for (HWND child = GetWindow(form.hwnd(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        ++children;
    EXPECT_EQ(3, children);
    const struct {
        const platform::ControlPart& control;
        const wchar_t* systemClass;
    } controls[] = {{form.button, L"Button"}, {form.label, L"Static"}, {form.other, L"Button"}};
    // Hidden, as the form is.
    const HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr,
                                        GetModuleHandleW(L"user32.dll"), nullptr);
    ASSERT_NE(nullptr, parent);
    for (const auto& c : controls) {
        const HWND control = c.control.hwnd();
        const std::wstring text = platform::windowText(control);
        SCOPED_TRACE(testing::Message() << testing::PrintToString(text));
        wchar_t name[64] = {};
        ASSERT_NE(0, GetClassNameW(control, name, 64));
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetModuleHandleW(nullptr)), GetClassLongPtrW(control, GCLP_HMODULE))
            << "a class of the module the toolkit is linked into";
        EXPECT_EQ(GetClassLongPtrW(control, GCLP_WNDPROC), GetWindowLongPtrW(control, GWLP_WNDPROC))
            << "its class's procedure, nothing in front of it";
        EXPECT_TRUE(propertiesOf(control).empty()) << "nothing kept on the window";

        WNDCLASSEXW ours{}, system{};
        ours.cbSize = system.cbSize = sizeof ours;
        ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), name, &ours));
        ASSERT_TRUE(GetClassInfoExW(nullptr, c.systemClass, &system));
        EXPECT_EQ(0u, ours.style & CS_GLOBALCLASS) << "the module's own, under its instance";
        EXPECT_EQ(system.style & ~CS_GLOBALCLASS, ours.style);
        EXPECT_EQ(system.cbWndExtra, ours.cbWndExtra) << "the room the system's procedure keeps its state in";
        EXPECT_EQ(system.cbClsExtra, ours.cbClsExtra);
        EXPECT_EQ(system.hCursor, ours.hCursor);
        EXPECT_EQ(system.hbrBackground, ours.hbrBackground);

        // Made by the system's class alone, alike in style, text and font.
        const HWND reference = CreateWindowExW(0, c.systemClass, text.c_str(), GetWindowLongW(control, GWL_STYLE), 10,
                                               10, 80, 25, parent, nullptr, GetModuleHandleW(L"user32.dll"), nullptr);
        ASSERT_NE(nullptr, reference);
        SendMessageW(reference, WM_SETFONT, SendMessageW(control, WM_GETFONT, 0, 0), FALSE);
        const SeenAs expected = seenAs(reference), seen = seenAs(control);
        EXPECT_EQ(expected.dialogCode, seen.dialogCode);
        EXPECT_EQ(expected.classIndex, seen.classIndex);
        EXPECT_HRESULT_SUCCEEDED(seen.accessible);
        EXPECT_EQ(expected.accessible, seen.accessible);
        EXPECT_EQ(expected.role, seen.role);
        EXPECT_EQ(expected.state, seen.state);
        EXPECT_EQ(expected.name, seen.name);
        EXPECT_EQ(expected.defaultAction, seen.defaultAction);
        EXPECT_FALSE(leavesTabToTheControl(reference));
        EXPECT_TRUE(leavesTabToTheControl(control)) << "the form's keys, from the class";
        DestroyWindow(reference);
    }
    DestroyWindow(parent);
    form.unload();
}

using SetSubclassCall = BOOL WINAPI(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using RemoveSubclassCall = BOOL WINAPI(HWND, SUBCLASSPROC, UINT_PTR);
using NextSubclassCall = LRESULT WINAPI(HWND, UINT, WPARAM, LPARAM);

NextSubclassCall* hostsNext = nullptr;
RemoveSubclassCall* hostsRemove = nullptr;

// A subclass of a host's own (or a screen reader's), the system's way:
// counts the keys it sees in the int its data points to, and lets go at
// the window's end.
LRESULT CALLBACK countingKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR keys) {
    if (message == WM_KEYDOWN && keys != 0) ++*reinterpret_cast<int*>(keys);
    if (message == WM_NCDESTROY) hostsRemove(window, &countingKeys, id);
    return hostsNext(window, message, wParam, lParam);
}

// A host's subclass on a control and the form's keys each get the keys,
// the host's first; the host may take its own away again, or keep it to
// the control's end.
TEST(ToolkitControls, ShareAControlWithAHostsOwnSubclass) {
    ControlsForm form;
    form.show();
    ASSERT_EQ(nullptr, GetModuleHandleW(L"comctl32.dll"));
    // The host's, not the form's: loaded by the host, through its own calls.
    const HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(nullptr, comctl32);
    const auto set = reinterpret_cast<SetSubclassCall*>(reinterpret_cast<void*>(GetProcAddress(comctl32, "SetWindowSubclass")));
    hostsRemove = reinterpret_cast<RemoveSubclassCall*>(reinterpret_cast<void*>(GetProcAddress(comctl32, "RemoveWindowSubclass")));
    hostsNext = reinterpret_cast<NextSubclassCall*>(reinterpret_cast<void*>(GetProcAddress(comctl32, "DefSubclassProc")));
    ASSERT_TRUE(set != nullptr && hostsRemove != nullptr && hostsNext != nullptr);

    int keys = 0;
    ASSERT_TRUE(set(form.button.hwnd(), &countingKeys, 7, reinterpret_cast<DWORD_PTR>(&keys)));
    SetFocus(form.button.hwnd());
    ASSERT_EQ(form.button.hwnd(), GetFocus());
    SendMessageW(form.button.hwnd(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(1, keys) << "the host's subclass, in front";
    EXPECT_EQ(form.other.hwnd(), GetFocus()) << "and the form's keys behind it";
    EXPECT_TRUE(leavesTabToTheControl(form.button.hwnd()));

    EXPECT_TRUE(hostsRemove(form.button.hwnd(), &countingKeys, 7));
    SetFocus(form.button.hwnd());
    SendMessageW(form.button.hwnd(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(1, keys) << "the host's is gone";
    EXPECT_EQ(form.other.hwnd(), GetFocus()) << "the form's keys stay: they are the class's";

    ASSERT_TRUE(set(form.other.hwnd(), &countingKeys, 8, reinterpret_cast<DWORD_PTR>(&keys)));
    SendMessageW(form.other.hwnd(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(2, keys);
    EXPECT_EQ(form.button.hwnd(), GetFocus());
    form.unload();  // the host's subclass lets go at WM_NCDESTROY
    FreeLibrary(comctl32);
}

// The classes stand while any form is loaded, and not a moment longer: a
// module's classes outlive it, and a procedure of a module that is gone
// must not be left in one. The next form registers them anew.
TEST(ToolkitControls, TheirClassesStandWhileAFormIsLoadedAndComeBackWithTheNext) {
    std::wstring classes[2];
    {
        ControlsForm one, two;
        one.load();
        two.load();
        wchar_t name[64] = {};
        GetClassNameW(one.button.hwnd(), name, 64);
        classes[0] = name;
        GetClassNameW(one.label.hwnd(), name, 64);
        classes[1] = name;
        one.unload();
        EXPECT_TRUE(leavesTabToTheControl(two.button.hwnd())) << "the other form's controls keep their class";
        two.unload();
    }
    for (const std::wstring& name : classes) {
        SCOPED_TRACE(testing::PrintToString(name));
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &info)) << "gone with the last form";
        EXPECT_EQ(static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST), GetLastError());
    }
    ControlsForm again;
    again.load();
    EXPECT_TRUE(leavesTabToTheControl(again.button.hwnd())) << "registered anew with the next form";
    EXPECT_TRUE(leavesTabToTheControl(again.label.hwnd()));
}

// ---- a class the system refuses

decltype(&RegisterClassExW) realRegisterClassEx = nullptr;
int registrationToRefuse = 0;  // counted from 1; 0: none
std::vector<std::wstring> registeredNames;

ATOM WINAPI refusingRegisterClassEx(const WNDCLASSEXW* type) {
    registeredNames.push_back(IS_INTRESOURCE(type->lpszClassName) ? L"#" : type->lpszClassName);
    if (static_cast<int>(registeredNames.size()) == registrationToRefuse) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return realRegisterClassEx(type);
}

// Whichever of the form's and its controls' classes (three, in that order)
// is refused, the load
// fails with the system's reason, leaves no window and no class behind,
// and the next load has all it needs.
TEST(ToolkitControls, AClassTheSystemRefusesFailsTheLoadAndLeavesNoClassBehind) {
    for (int refused = 1; refused <= 3; ++refused) {
        SCOPED_TRACE(testing::Message() << "registration " << refused << " refused");
        ControlsForm form;
        registeredNames.clear();
        {
            testing_support::ImportHook hook(GetModuleHandleW(nullptr), "user32.dll", "RegisterClassExW",
                                             reinterpret_cast<void*>(&refusingRegisterClassEx));
            ASSERT_TRUE(hook.active());
            realRegisterClassEx = hook.original<decltype(&RegisterClassExW)>();
            registrationToRefuse = refused;
            try {
                form.load();
                ADD_FAILURE() << "the form loaded";
            } catch (const platform::Error& error) {
                EXPECT_EQ(static_cast<HRESULT>(0x80070008), error.code());
                EXPECT_EQ(testing_support::systemText(0x80070008), error.text());
            }
            registrationToRefuse = 0;
        }
        EXPECT_FALSE(form.loaded());
        EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Controls test")) << "no window left behind";
        EXPECT_EQ(static_cast<size_t>(refused), registeredNames.size()) << "nothing tried after the refusal";
        for (const std::wstring& name : registeredNames) {
            WNDCLASSEXW info{};
            info.cbSize = sizeof info;
            EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &info))
                << testing::PrintToString(name) << " is left registered";
        }
        form.load();
        EXPECT_TRUE(leavesTabToTheControl(form.button.hwnd()));
        form.unload();
    }
}

// ------------------------------------------------------------ owners

// A close that succeeds and clears the thread's last error, as some do.
BOOL WINAPI closeClearingTheError(HANDLE handle) {
    const BOOL closed = CloseHandle(handle);
    SetLastError(ERROR_SUCCESS);
    return closed;
}

// A file handle's failure value is INVALID_HANDLE_VALUE, not null: the
// owner holds none then and closes nothing; closing a real one keeps the
// last error, as a failure reported after the owner let go needs it.
TEST(Owners, AFileOwnerKnowsItsInvalidValueAndClosingKeepsTheLastError) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, folder));
    // With 0 as its number this call also creates the file, so it is there to be deleted at the
    // end.
    ASSERT_NE(0u, GetTempFileNameW(folder, L"bri", 0, path));

    platform::unique_hfile missing(
        CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const DWORD failure = GetLastError();
    EXPECT_FALSE(missing) << "INVALID_HANDLE_VALUE is no file";
    // The owner is empty, so nothing may be closed. A CloseHandle on the invalid value could
    // change the last error, which the next line would notice.
    missing.reset();
    EXPECT_EQ(failure, GetLastError());

    // The last template argument is the value that stands for no file. The closer wipes the last
    // error on purpose, so that keeping it can only be the owner's doing.
    platform::unique_any<HANDLE, &closeClearingTheError, -1> file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    // Kept as a plain copy, since the owner no longer knows the handle after reset() and the test
    // still has to ask whether it is closed.
    const HANDLE handle = file.get();
    SetLastError(ERROR_DISK_FULL);
    file.reset();
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError()) << "closing kept the failure's error";
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(handle, &flags)) << "the file was closed";
    // An emptied owner goes back to the file's own failure value and not to null, which would
    // count as a file.
    EXPECT_EQ(INVALID_HANDLE_VALUE, file.get());
    DeleteFileW(path);
}

// ------------------------------------------------------------ COM objects

class Counted final : public platform::ComObject<Counted, platform::Plain<IOleWindow>> {
public:
    // GetWindow enters as a host's call and answers this.
    HRESULT answer = S_OK;
    DWORD answeredOn = 0;

    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) noexcept override {
        // The member passed to hostCall belongs to IOleWindow, the interface that the error info
        // of a failure is expected to name.
        return hostCall(&IOleWindow::GetWindow, [&] {
            *window = nullptr;
            // Lets a test see on which thread the body ran, which need not be the one that called.
            answeredOn = GetCurrentThreadId();
            return answer;
        });
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) noexcept override { return E_NOTIMPL; }
};

struct ErrorInfoSeen {
    bool present = false;
    GUID interfaceId{};
    std::wstring source;
    std::wstring description;
};

// The thread's error info, taken from it.
ErrorInfoSeen takeErrorInfo() {
    ErrorInfoSeen seen;
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    // GetErrorInfo hands the info over and clears it from the thread, so a second call in a row
    // reports none present.
    if (GetErrorInfo(0, &info) != S_OK || !info) return seen;
    seen.present = true;
    info->GetGUID(&seen.interfaceId);
    platform::unique_bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    seen.source = source.str();
    seen.description = description.str();
    return seen;
}

void setErrorInfo(const wchar_t* description) {
    Microsoft::WRL::ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(S_OK, CreateErrorInfo(&create));
    create->SetDescription(const_cast<LPOLESTR>(description));
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, create.As(&info));
    SetErrorInfo(0, info.Get());
}

// A member that answers a failure as its HRESULT reports it as one thrown
// would be: its text, naming the interface; a success leaves the thread's
// error info alone.
TEST(ComObjects, AFailureAnsweredAsAnHresultSetsItsErrorInfo) {
    auto object = Counted::create();
    ASSERT_TRUE(object);
    // An older error is left on the thread first: the failing call must replace it, and the
    // succeeding one further down must leave it there.
    ASSERT_NO_FATAL_FAILURE(setErrorInfo(L"an older failure"));
    object->answer = static_cast<HRESULT>(0x800A0009);
    HWND window = nullptr;
    EXPECT_EQ(static_cast<HRESULT>(0x800A0009), object->GetWindow(&window));
    const ErrorInfoSeen failed = takeErrorInfo();
    EXPECT_TRUE(failed.present);
    EXPECT_TRUE(IsEqualGUID(IID_IOleWindow, failed.interfaceId));
    EXPECT_EQ(L"Brisolt", failed.source);
    EXPECT_EQ(L"Subscript out of range", failed.description);

    ASSERT_NO_FATAL_FAILURE(setErrorInfo(L"an older failure"));
    // S_FALSE is not S_OK but still a success, so it must not be treated as a failure to report.
    object->answer = S_FALSE;
    EXPECT_EQ(S_FALSE, object->GetWindow(&window));
    EXPECT_EQ(L"an older failure", takeErrorInfo().description);
}

// References taken and let go of on two threads at once, as UI Automation
// and the window's thread do: an object the module keeps holds the module
// exactly while someone else holds it, and an ordinary one until its end.
TEST(ComObjects, HoldTheModuleWhileOthersHoldThemWhateverTheThreads) {
    // Counts are compared with this starting value, since other objects of the process may hold
    // references too.
    const long before = platform::liveModuleReferences();
    auto kept = Counted::create();
    ASSERT_TRUE(kept);
    EXPECT_EQ(before + 1, platform::liveModuleReferences());
    // Gives back the count taken at creation: from before + 1 to before, until somebody else takes
    // a reference.
    kept->keptByModule();
    EXPECT_EQ(before, platform::liveModuleReferences()) << "the module's own reference keeps nothing";

    auto ordinary = Counted::create();
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(before + 1, platform::liveModuleReferences());

    // On each round the kept object may pass from held by the module alone to held by others and
    // back, and each passage changes the module's count. If two threads met there without care,
    // the count would end up off by some amount.
    const auto churn = [&] {
        for (int i = 0; i < 200000; ++i) {
            kept->AddRef();
            ordinary->AddRef();
            kept->Release();
            ordinary->Release();
        }
    };
    std::thread one(churn), other(churn);
    one.join();
    other.join();
    // Only the ordinary object counts now; the kept one is back to the module's own reference.
    EXPECT_EQ(before + 1, platform::liveModuleReferences());

    kept->AddRef();
    EXPECT_EQ(before + 2, platform::liveModuleReferences());
    kept->Release();
    EXPECT_EQ(before + 1, platform::liveModuleReferences());

    // The last two references of the ordinary one go on two threads at once.
    ordinary->AddRef();
    // Detach hands over the reference without releasing it. Two references are left, one for each
    // thread, so whichever release comes second must end the object, exactly once.
    Counted* const raw = ordinary.Detach();
    std::thread last([raw] { raw->Release(); });
    raw->Release();
    last.join();
    EXPECT_EQ(before, platform::liveModuleReferences());

    // Its count went back in keptByModule(), so ending the object must not subtract it a second
    // time.
    kept.Reset();
    EXPECT_EQ(before, platform::liveModuleReferences()) << "the kept object's end gives back nothing more";
}

// A call that UI Automation makes on a thread of its own runs on the
// window's thread; the error info it leaves there comes back to the
// caller's thread, and the window's thread keeps its own.
TEST_F(Toolkit, ACallCarriedToTheWindowsThreadBringsItsErrorInfoBack) {
    auto object = Counted::create();
    ASSERT_TRUE(object);
    object->answer = static_cast<HRESULT>(0x800A0009);
    ASSERT_NO_FATAL_FAILURE(setErrorInfo(L"the window thread's own"));

    std::atomic<bool> done{false};
    HRESULT result = S_OK;
    ErrorInfoSeen seen;
    std::thread caller([&] {
        const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        result = platform::onWindowThread(
            form.hwnd(),
            [&] {
                HWND window = nullptr;
                return object->GetWindow(&window);
            },
            E_HANDLE, E_ABORT, std::chrono::seconds(10));
        seen = takeErrorInfo();
        if (SUCCEEDED(initialised)) CoUninitialize();
        done = true;
    });
    while (!done) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        platform::pumpMessages();
    }
    caller.join();

    EXPECT_EQ(GetCurrentThreadId(), object->answeredOn) << "the body ran on the window's thread";
    EXPECT_EQ(static_cast<HRESULT>(0x800A0009), result);
    EXPECT_TRUE(seen.present) << "the caller's thread has the body's error info";
    EXPECT_TRUE(IsEqualGUID(IID_IOleWindow, seen.interfaceId));
    EXPECT_EQ(L"Brisolt", seen.source);
    EXPECT_EQ(L"Subscript out of range", seen.description);
    EXPECT_EQ(L"the window thread's own", takeErrorInfo().description);
}

// A window thread that looks at no messages for longer than the caller
// waits: the caller is answered `busy` once its time is up, and the body
// never runs, not when the thread comes back to its messages either; nor
// does a message whose number no request has.
TEST_F(Toolkit, ACallCarriedToABusyWindowThreadIsWithdrawnAfterItsTimeAndRunsNothingLate) {
    std::atomic<bool> done{false};
    bool ran = false;
    HRESULT result = S_OK;
    long took = 0;
    std::thread caller([&] {
        const auto start = std::chrono::steady_clock::now();
        result = platform::onWindowThread(
            form.hwnd(),
            [&] {
                ran = true;
                return S_OK;
            },
            E_HANDLE, E_ABORT, std::chrono::milliseconds(300));
        took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        done = true;
    });
    Sleep(1500);  // the window's thread, busy
    EXPECT_TRUE(done) << "the caller waited for the busy thread";
    caller.join();
    platform::pumpMessages();  // the late message
    EXPECT_FALSE(ran) << "the late message ran the withdrawn call";
    EXPECT_EQ(E_ABORT, result);
    EXPECT_GE(took, 290);
    EXPECT_LE(took, 1000);
    EXPECT_EQ(0, SendMessageW(form.hwnd(), platform::windowThreadMessage, 0, 12345));
}

// A one-shot timer fires once, when it was set to; set again for later, it
// fires then instead; stopped, not at all; and one that falls due while an
// event is under way runs once that event has ended, rather than never.
TEST(OneShotTimer, FiresOnceAtItsTimeAndWaitsOutAnEventUnderWay) {
    using namespace std::chrono_literals;
    struct AlarmForm : platform::Form {
        AlarmForm() : Form(L"Alarm", 1500, 1500), alarm(*this, [this] { ++fired; }) {}
        platform::OneShotTimer alarm;
        int fired = 0;
    } form;
    form.load();
    form.alarm.set(50ms);
    platform::pumpMessagesFor(300ms);
    EXPECT_EQ(1, form.fired);
    EXPECT_FALSE(form.alarm.set());
    platform::pumpMessagesFor(200ms);
    EXPECT_EQ(1, form.fired) << "once";

    form.alarm.set(50ms);
    form.alarm.set(500ms);
    platform::pumpMessagesFor(250ms);
    EXPECT_EQ(1, form.fired) << "set anew for later, it did not fire at the first time";
    platform::pumpMessagesFor(500ms);
    EXPECT_EQ(2, form.fired);

    form.alarm.set(50ms);
    form.alarm.stop();
    platform::pumpMessagesFor(300ms);
    EXPECT_EQ(2, form.fired) << "stopped";

    {
        const platform::EventUnderWay event;
        form.alarm.set(20ms);
        platform::pumpMessagesFor(200ms);
        EXPECT_EQ(2, form.fired) << "nothing starts inside an event";
    }
    platform::pumpMessagesFor(100ms);
    EXPECT_EQ(3, form.fired) << "run once the event had ended";
    form.unload();
}

}  // namespace
