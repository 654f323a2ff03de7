// The help window, for real under Wine: opened and brought forward by the
// main window's Help button, closed by keys sent to the focused control,
// its picture read back from the kept bitmaps. The pixel numbers are for
// the test session's 96 dpi, 15 twips a pixel.

#include "KavrelBrisolt.h"
#include "StandInHost.h"
#include "clsKavrelPlugIn.h"
#include "frmAbout.h"
#include "frmTutorMain.h"
#include "help_button.h"
#include "known_state.h"
#include "host_loops.h"
#include "module_lifetime.h"
#include "pictures.h"
#include "test_support.h"
#include "window_image.h"

#include <gtest/gtest.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using helpwindow::frmAbout;

namespace {

// Used where the drawing code's exact colour is expected. Colours that follow the system's
// settings are asked for with GetSysColor instead, so they are no constants here.
constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF grey = RGB(128, 128, 128);

// The description as the help window shows it: two blanks after
// "Helligkeit", 29 after "werden.", one at the end.
const std::wstring description =
    L"Die 4 Zeilen entsprechen den Kan\u00e4len eines Dimmerpacks im Sekundentakt. Der Status kann durch Anklicken "
    L"der Felder gesetzt werden. Dabei wird mit dem linken Button gew\u00e4hlt, ob halbe oder volle Helligkeit  "
    L"verwendet wird. Im Textfeld muss die Startadresse eingegeben werden.                             Mit dem "
    L"Startbotton wird das Senden der DMX-Werte gestartet. ";

// Found by dynamic type among the forms loaded at this moment. The pointers own nothing, and a
// help window deletes itself once it is closed, so ask again after each close rather than keep an
// old result. An empty vector means that none is open.
std::vector<frmAbout*> helpWindows() {
    std::vector<frmAbout*> found;
    for (platform::Form* form : platform::loadedForms())
        if (auto* about = dynamic_cast<frmAbout*>(form)) found.push_back(about);
    return found;
}

// A control's place in its parent's client area.
RECT placeInParent(HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    // GetWindowRect answers in screen coordinates, which a null source window stands for here. The
    // count of 2 has the RECT converted as its two corner points.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// Each channel has to be within the tolerance by itself. With 24, an expected 128 accepts 104 to
// 152, while a channel that is 25 off fails even if the other two match. The channel bytes are
// promoted to int before the subtraction, so a negative difference does not wrap.
bool roughly(COLORREF expected, COLORREF actual, int tolerance) {
    return std::abs(GetRValue(expected) - GetRValue(actual)) <= tolerance &&
           std::abs(GetGValue(expected) - GetGValue(actual)) <= tolerance &&
           std::abs(GetBValue(expected) - GetBValue(actual)) <= tolerance;
}

std::string rgb(COLORREF color) {
    // The longest text, "RGB(255,255,255)", takes 16 characters and the terminating null.
    char text[24];
    std::snprintf(text, sizeof text, "RGB(%d,%d,%d)", GetRValue(color), GetGValue(color), GetBValue(color));
    return text;
}

// The bytes of an RCDATA resource of a module.
std::string resourceBytes(HMODULE module, const wchar_t* name) {
    const HRSRC found = FindResourceW(module, name, RT_RCDATA);
    // A name the module lacks gives an empty string, so callers check the size before they look at
    // the bytes.
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // Copied, because the resource's memory belongs to the module. ThePictureTravelsInTheLibrary
    // relies on this when it compares the bytes of a module that it frees afterwards.
    return std::string(bytes, SizeofResource(module, found));
}

using testing_support::keyData;

class HelpWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { testing_support::registerHostTypeLibrary(); }

    void SetUp() override {
        // Checked before anything else, since openHelp and the object count both rely on starting
        // from none. A failure here skips the test's body but not TearDown, which unloads the
        // leftover, so one leak does not spoil the tests that follow.
        ASSERT_TRUE(helpWindows().empty()) << "a help window left over";
        testing_support::startFromKnownState(main_);
        main_.show();
        // An assertion that fails inside a helper only ends the helper; this macro ends SetUp as
        // well, so that no test runs with plugin_ or host_ half made.
        ASSERT_NO_FATAL_FAILURE(testing_support::createLinkedPlugin(plugin_, host_));
        platform::pumpMessages();
        // Taken last, when the main window and the plug-in already hold their references. What is
        // added later can then be counted as help windows.
        references_ = platform::liveModuleReferences();
    }

    void TearDown() override {
        // The list is a copy, so the loop is not disturbed when unloading takes a form out of the
        // loaded ones.
        for (frmAbout* about : helpWindows()) about->unload();
        platform::pumpMessages();
        main_.unload();
        // The state is global to the process: a cell edited in one test, such as (5, 2), would
        // otherwise outlive it. It is reset after the main window has been unloaded.
        KavrelBrisolt::state.reset();
    }

    // Serves both for opening the window and for bringing it forward. The click is sent, so its
    // handler has finished when SendMessageW returns; pumping then handles what the handler left
    // in the queue.
    void clickHelp() {
        SendMessageW(main_.helpButton().hwnd(), BM_CLICK, 0, 0);
        platform::pumpMessages();
    }

    // Opens the help window through the Help button; the one there is.
    frmAbout& openHelp() {
        clickHelp();
        const auto open = helpWindows();
        // Throws because the ASSERT macros need a function that returns void. GoogleTest reports
        // the exception as a failure of the test. The reference that is returned holds only until
        // the window is closed.
        if (open.size() != 1) throw std::runtime_error("expected one help window, found " + std::to_string(open.size()));
        return *open[0];
    }

    // Help windows whose object has not freed itself yet.
    long liveHelpObjects() const { return platform::liveModuleReferences() - references_; }

    mainwindow::frmTutorMain& main_ = mainwindow::sharedMainWindow();
    ComPtr<IKavrelPlugin> plugin_;
    std::shared_ptr<host::HostState> host_;
    // The module's reference count at the end of SetUp, from which liveHelpObjects measures.
    long references_ = 0;
};

// ------------------------------------------------------------ what it shows

TEST_F(HelpWindow, HelpOpensItWithItsCaptionTextsAndTheDescription) {
    frmAbout& about = openHelp();
    // What the label shows, blank by blank.
    const std::wstring text = platform::windowText(about.descriptionLabel().hwnd());
    // Fatal, since text.back() below must not be called on an empty string.
    ASSERT_EQ(363u, text.size());
    EXPECT_NE(text.npos, text.find(L"Helligkeit  verwendet"));
    EXPECT_NE(text.npos, text.find(L"werden." + std::wstring(29, L' ') + L"Mit"));
    EXPECT_EQ(L' ', text.back());
    // One in "Kanälen" and one in "gewählt": the umlauts arrive as single characters.
    EXPECT_EQ(2, std::count(text.begin(), text.end(), L'\u00e4'));

    EXPECT_TRUE(IsWindowVisible(about.hwnd()));
    EXPECT_EQ(L"Info zu Brisolt4", platform::windowText(about.hwnd()));
    const struct {
        const char* name;
        HWND label;
        std::wstring text;
    } labels[] = {
        {"lblDescription", about.descriptionLabel().hwnd(), description},
        {"lblTitle", about.titleLabel().hwnd(), L"Kavrel Plugin Brisolt (Demo)"},
        {"lblVersion", about.versionLabel().hwnd(), L"Version 0.2 (Brisolt Project)"},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        const std::wstring shown = platform::windowText(l.label);
        // The lengths are compared separately because a lost or doubled blank is hard to see in
        // two long texts printed one above the other.
        EXPECT_EQ(l.text.size(), shown.size());
        EXPECT_EQ(l.text, shown);
    }
    EXPECT_EQ(L"OK", platform::windowText(about.okButton().hwnd()));
    EXPECT_EQ(1, liveHelpObjects());
}

TEST_F(HelpWindow, ControlsSitWhereDeclaredWithOKFirstAndDefault) {
    frmAbout& about = openHelp();
    // The rows must stay in the order in which the form creates its controls, as the loop below
    // walks the child windows in step with them. The pixels are the twips divided by 15, to the
    // nearest: 3945 / 15 = 263.
    const struct {
        const char* name;
        HWND control;
        LRESULT kind;  // as the dialog manager asks a control of its kind
        RECT pixels;
    } controls[] = {
        // 4245 -> 283, 3600 -> 240, 5505 -> 367, 3945 -> 263
        {"cmdOK", about.okButton().hwnd(), DLGC_BUTTON | DLGC_DEFPUSHBUTTON, {283, 240, 367, 263}},
        // at 240, 240, the picture's 55 x 55 pixels, not the declared 708 twips
        {"picIcon", about.icon().hwnd(), DLGC_STATIC, {16, 16, 71, 71}},
        // 1080 -> 72, 1125 -> 75, 4965 -> 331, 3255 -> 217
        {"lblDescription", about.descriptionLabel().hwnd(), DLGC_STATIC, {72, 75, 331, 217}},
        // 1050 -> 70, 240 -> 16, 4935 -> 329, 720 -> 48
        {"lblTitle", about.titleLabel().hwnd(), DLGC_STATIC, {70, 16, 329, 48}},
        // 780 -> 52, 1005 -> 67
        {"lblVersion", about.versionLabel().hwnd(), DLGC_STATIC, {70, 52, 329, 67}},
    };
    // The first child in the sibling order, which is also the order in which the dialog manager
    // moves through the controls. A control that is missing or added shifts all later rows, so
    // read the first failure first.
    HWND child = GetWindow(about.hwnd(), GW_CHILD);
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(child, c.control) << "creation (and so tab) order";
        child = GetWindow(child, GW_HWNDNEXT);
        // IsDialogMessage puts this same question to a control, so the answer decides whether
        // Enter finds a default button.
        EXPECT_EQ(c.kind, SendMessageW(c.control, WM_GETDLGCODE, 0, 0)) << "a default push button, or a static";
        const RECT place = placeInParent(c.control);
        EXPECT_EQ(c.pixels.left, place.left);
        EXPECT_EQ(c.pixels.top, place.top);
        EXPECT_EQ(c.pixels.right, place.right);
        EXPECT_EQ(c.pixels.bottom, place.bottom);
        const bool tabStop = GetWindowLongW(c.control, GWL_STYLE) & WS_TABSTOP;
        EXPECT_EQ(c.control == about.okButton().hwnd(), tabStop) << "only the button takes the focus";
    }
    // The button kinds are values in a small field and no separate flags, so the field is masked
    // out and compared as a whole.
    EXPECT_EQ(BS_DEFPUSHBUTTON, GetWindowLongW(about.okButton().hwnd(), GWL_STYLE) & BS_TYPEMASK);
    EXPECT_EQ(about.okButton().hwnd(), GetFocus()) << "the first control has the focus";
}

TEST_F(HelpWindow, LabelsWrapTheirTextInTheDefaultFontAndTheirColour) {
    frmAbout& about = openHelp();
    // The version label is expected in the system's button text colour, whatever that is set to,
    // while the other two are a fixed black.
    const struct {
        const char* name;
        platform::Label& label;
        COLORREF color;
        int lines;  // at least
    } labels[] = {
        {"lblDescription", about.descriptionLabel(), black, 6},
        {"lblTitle", about.titleLabel(), black, 1},
        {"lblVersion", about.versionLabel(), GetSysColor(COLOR_BTNTEXT), 1},
    };
    // A memory DC that only receives the colours the form sets; nothing is drawn into it.
    HDC dc = CreateCompatibleDC(nullptr);
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        const HWND label = l.label.hwnd();
        EXPECT_EQ(SS_LEFT, GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK) << "wraps at word breaks";
        EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
        // The colours the label paints with, as the label asks its form.
        SetTextColor(dc, RGB(1, 2, 3));
        // A static control sends this message to its parent before it paints. The parent sets the
        // colours in the DC and returns the brush for the background, so a zero would mean that it
        // supplied none.
        const LRESULT brush = SendMessageW(about.hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(label));
        EXPECT_EQ(l.color, GetTextColor(dc));
        EXPECT_EQ(GetSysColor(COLOR_BTNFACE), GetBkColor(dc));
        EXPECT_NE(0, brush);

        // The painted text: rows with ink, counted in bands of lines.
        const testing_support::WindowImage image(label);
        // A band is a run of neighbouring rows that each hold at least one pixel of exactly the
        // label's colour. Rows of blank, ink, ink, blank, ink give 2. Lines whose letters touch
        // would merge into one band, so the count is only compared as a minimum.
        int bands = 0;
        bool inLine = false;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width() && !ink; ++x) ink = image.at(x, y) == l.color;
            if (ink && !inLine) ++bands;
            inLine = ink;
        }
        EXPECT_GE(bands, l.lines);
    }
    DeleteDC(dc);
}

TEST_F(HelpWindow, PictureIsOurJpegAtItsOwnSize) {
    frmAbout& about = openHelp();
    platform::PictureBox& icon = about.icon();
    // The 55 pixels come from the picture itself: the declared 708 twips would give 708 / 15 = 47.
    EXPECT_EQ(55, icon.size().cx);
    EXPECT_EQ(55, icon.size().cy);
    RECT client{};
    GetClientRect(icon.hwnd(), &client);
    EXPECT_EQ(55, client.right);
    EXPECT_EQ(55, client.bottom);

    // The running light drawn into resources/help_icon.jpg; a JPEG's
    // colours come back only roughly.
    const struct {
        const char* what;
        int x, y;
        COLORREF color;
    } points[] = {
        {"background, top left", 2, 2, black},     {"background, bottom right", 52, 52, black},
        {"lamp 1", 8, 27, RGB(0, 0, 128)},         {"lamp 2", 21, 27, RGB(128, 128, 0)},
        {"lamp 3, lit", 34, 27, RGB(255, 0, 0)},   {"lamp 4", 47, 27, RGB(0, 128, 0)},
        {"marker over lamp 3", 34, 14, white},     {"below the lamps", 27, 40, black},
    };
    const testing_support::WindowImage painted(icon.hwnd());
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        const COLORREF kept = icon.pixel(p.x, p.y);
        // The tolerance is for the JPEG's losses only. Painting is a plain copy, so the next check
        // demands the very same colour.
        EXPECT_TRUE(roughly(p.color, kept, 24)) << rgb(kept);
        EXPECT_EQ(kept, painted.at(p.x, p.y)) << "painting copies the kept picture";
    }
    // Columns run from 0 to 54, so 55 is the first one outside the picture.
    EXPECT_EQ(CLR_INVALID, icon.pixel(55, 0));
    // The form's own bitmap at (50, 43), which lies under lamp 3, still has the background colour:
    // the picture is kept by the box and is not drawn into the form.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), about.pixel(16 + 34, 16 + 27)) << "the box keeps its own picture";
}

TEST_F(HelpWindow, ThePictureTravelsInTheLibrary) {
    // The test program carries the resource too, which gives a copy to compare the library's with.
    const std::string ours = resourceBytes(GetModuleHandleW(nullptr), L"HELP_ICON");
    ASSERT_GT(ours.size(), 3u);
    // The length is given because these are raw bytes and no text.
    EXPECT_EQ(std::string("\xFF\xD8\xFF", 3), ours.substr(0, 3)) << "a JPEG";
    // Loaded as a data file, the library's code does not run and its resources can still be found.
    const HMODULE library = LoadLibraryExW(testing_support::pluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(ours, resourceBytes(library, L"HELP_ICON"));
    FreeLibrary(library);

    const auto picture = platform::loadPicture(ours.data(), ours.size());
    const SIZE size = platform::picturePixels(*picture.Get());
    EXPECT_EQ(55, size.cx);
    EXPECT_EQ(55, size.cy);
    // Starts from a value that no loaded picture has, so a get_Type that failed to write its
    // result would show up in the comparison.
    SHORT type = PICTYPE_UNINITIALIZED;
    picture->get_Type(&type);
    EXPECT_EQ(PICTYPE_BITMAP, type);
}

TEST_F(HelpWindow, TwoLinesMakeAnEtchedSeparator) {
    frmAbout& about = openHelp();
    // 3483 -> row 232; the grey line ends at 5450 -> 363, the white one,
    // two rows deep, at 5555 -> 370.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Both lines cover row 232, and the table fixes which one is on top: columns 0 to 363 are grey
    // and only 364 to 370 show the white beneath. Drawn in the opposite order, (0, 232) would be
    // white. The face-coloured points bound the lines to the right, above and below.
    const struct {
        int x, y;
        COLORREF color;
    } pixels[] = {
        {0, 232, grey},    {200, 232, grey},   {363, 232, grey},  {364, 232, white}, {370, 232, white},
        {371, 232, face},  {0, 233, white},    {200, 233, white}, {370, 233, white}, {371, 233, face},
        {200, 231, face},  {200, 234, face},   {381, 232, face},
    };
    // Compared as text, so that a failure prints the channels and not one decimal number.
    for (const auto& p : pixels)
        EXPECT_EQ(rgb(p.color), rgb(about.pixel(p.x, p.y))) << "pixel " << p.x << "," << p.y;
}

// ------------------------------------------------------------ its window

TEST_F(HelpWindow, IsAFixedDialogOwnedByNoneOfOursWithoutATaskbarButton) {
    frmAbout& about = openHelp();
    const HWND window = about.hwnd();
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    // WS_CAPTION consists of two bits, so the whole mask is compared; a test for non-zero would
    // already pass with a plain border.
    EXPECT_EQ(WS_CAPTION, style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU) << "a close box";
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD));
    EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);
    EXPECT_FALSE(exStyle & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW)) << "an owned window has no taskbar button";

    // Owned by a hidden window that is no form of ours, so it may lie
    // behind the main window.
    const HWND owner = GetWindow(window, GW_OWNER);
    ASSERT_NE(nullptr, owner);
    EXPECT_NE(main_.hwnd(), owner);
    EXPECT_FALSE(IsWindowVisible(owner));
    // The shown forms are all ruled out one by one, the help window among them, which leaves a
    // window made for owning alone.
    for (platform::Form* form : platform::loadedForms()) EXPECT_NE(form->hwnd(), owner);
    EXPECT_EQ(nullptr, GetWindow(main_.hwnd(), GW_OWNER)) << "the main window keeps its taskbar button";

    // 5736 x 4068 twips, the client area's corner at 2340, 1932.
    RECT client{};
    GetClientRect(window, &client);
    // 5736 / 15 = 382.4 and 4068 / 15 = 271.2, rounded to the nearest. The corner below follows
    // likewise: 1932 / 15 = 128.8 gives 129.
    EXPECT_EQ(382, client.right);
    EXPECT_EQ(271, client.bottom);
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    EXPECT_EQ(156, corner.x);
    EXPECT_EQ(129, corner.y);

    // What the mouse finds on the frame: a close box, no other box, no
    // icon, no edge to drag.
    RECT outer{};
    GetWindowRect(window, &outer);
    const int frame = GetSystemMetrics(SM_CXDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
    const int button = GetSystemMetrics(SM_CXSIZE);
    // The middle of the caption bar, in screen coordinates, as WM_NCHITTEST expects them.
    const int captionY = outer.top + GetSystemMetrics(SM_CYDLGFRAME) + caption / 2;
    // The points step left from the frame by one button width at a time, starting half a width in,
    // so each meets the middle of the place a box would take. HTCAPTION there means bare caption.
    // HTBORDER is the answer of a frame that cannot be dragged to another size. The right and
    // bottom edges are exclusive, hence the - 1.
    const struct {
        const char* where;
        POINT at;
        LRESULT hit;
    } hits[] = {
        {"close box", {outer.right - frame - button / 2, captionY}, HTCLOSE},
        {"where a maximise box would be", {outer.right - frame - button - button / 2, captionY}, HTCAPTION},
        {"where a minimise box would be", {outer.right - frame - 2 * button - button / 2, captionY}, HTCAPTION},
        {"where an icon would be", {outer.left + frame + 6, captionY}, HTCAPTION},
        {"bottom right corner", {outer.right - 1, outer.bottom - 1}, HTBORDER},
        {"left edge", {outer.left, (outer.top + outer.bottom) / 2}, HTBORDER},
    };
    for (const auto& h : hits)
        EXPECT_EQ(h.hit, SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(h.at.x, h.at.y))) << h.where;
}

struct BringForwardCase {
    const char* name;
    bool behindTheMainWindow;
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it, a failure
// would show the struct's raw bytes.
void PrintTo(const BringForwardCase& c, std::ostream* os) { *os << c.name; }

class SecondHelp : public HelpWindow, public testing::WithParamInterface<BringForwardCase> {};

TEST_P(SecondHelp, BringsTheOpenWindowForwardAsItIs) {
    frmAbout& about = openHelp();
    const HWND window = about.hwnd();
    // Marked, to see that the description is not set again.
    about.setControlProperty(L"lblDescription", L"Caption", L"as it was");
    if (GetParam().behindTheMainWindow) {
        main_.focus();
        // Makes sure that the window really is behind, or this case would pass without anything
        // being brought forward.
        ASSERT_EQ(main_.hwnd(), GetForegroundWindow());
        ASSERT_NE(window, GetForegroundWindow());
    }

    clickHelp();
    ASSERT_EQ(1u, helpWindows().size()) << "no second window";
    EXPECT_EQ(&about, helpWindows()[0]);
    EXPECT_EQ(window, about.hwnd());
    EXPECT_EQ(1, liveHelpObjects());
    EXPECT_EQ(L"as it was", platform::windowText(about.descriptionLabel().hwnd()));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(window, GetForegroundWindow());
    EXPECT_EQ(window, GetActiveWindow());
    EXPECT_EQ(about.okButton().hwnd(), GetFocus());
    // In front of the main window.
    bool mainBelow = false;
    // GW_HWNDNEXT gives the next window below, so the walk goes down from the help window and ends
    // at the main window or, with null, at the bottom.
    for (HWND w = GetWindow(window, GW_HWNDNEXT); w != nullptr && !mainBelow; w = GetWindow(w, GW_HWNDNEXT))
        mainBelow = w == main_.hwnd();
    EXPECT_TRUE(mainBelow);
}

INSTANTIATE_TEST_SUITE_P(Help, SecondHelp,
                         testing::Values(BringForwardCase{"InFront", false}, BringForwardCase{"BehindTheMainWindow", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ closing

struct CloseCase {
    const char* name;
    // One way to close the window. It may delete the form it is given before it returns.
    std::function<void(frmAbout&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class Closing : public HelpWindow, public testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, UnloadsItAndFreesItThenHelpOpensAFreshOne) {
    frmAbout& about = openHelp();
    // Both handles are read now, because the form that could tell them will be gone after the
    // close.
    const HWND window = about.hwnd();
    const HWND owner = GetWindow(window, GW_OWNER);
    // Several of the ways act on GetFocus() and ignore the form they are given, so they depend on
    // this.
    ASSERT_EQ(about.okButton().hwnd(), GetFocus());

    GetParam().close(about);  // `about` may be gone from here on
    platform::pumpMessages();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(helpWindows().empty());
    EXPECT_EQ(0, liveHelpObjects()) << "the object freed itself";
    EXPECT_FALSE(IsWindow(owner)) << "the hidden owner goes with the last window it owns";
    EXPECT_TRUE(main_.visible());

    frmAbout& again = openHelp();
    EXPECT_NE(window, again.hwnd());
    // The description has to be set for each new window, not only for the first.
    EXPECT_EQ(description, platform::windowText(again.descriptionLabel().hwnd()));
    EXPECT_EQ(L"Info zu Brisolt4", platform::windowText(again.hwnd()));
    EXPECT_EQ(again.okButton().hwnd(), GetFocus());
}

// A key to the control that has the focus: sent, as a window procedure
// gets it; posted, through the test's message loop (which translates);
// typed, through the system's input; or through a loop that runs
// IsDialogMessage, as a host's loop may.
void sendKey(WPARAM key) { SendMessageW(GetFocus(), WM_KEYDOWN, key, keyData(key)); }
// Only queues the messages; the caller has to pump afterwards. Both go to the control that has the
// focus now, before the key has had its effect.
void postKey(WPARAM key) {
    PostMessageW(GetFocus(), WM_KEYDOWN, key, keyData(key));
    PostMessageW(GetFocus(), WM_KEYUP, key, keyData(key, true));
}
// SendInput names no window: the system delivers the key to whatever has the focus in the
// foreground, and does so with some delay. That is why messages are pumped for 100 ms and not just
// until the queue is empty.
void typeKey(WPARAM key) {
    INPUT input[2] = {};
    for (INPUT& i : input) {
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = static_cast<WORD>(key);
    }
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
    platform::pumpMessagesFor(std::chrono::milliseconds(100));
}
void dialogKey(frmAbout& about, WPARAM key) {
    // Built by hand, since no loop fetches this message. IsDialogMessage turns Enter into a press
    // of the default button and Esc into IDCANCEL, and returns non-zero when it has dealt with the
    // message itself.
    MSG message{GetFocus(), WM_KEYDOWN, key, keyData(key), static_cast<DWORD>(GetMessageTime()), {}};
    EXPECT_TRUE(IsDialogMessageW(about.hwnd(), &message));
}

// The cases reach the close by different routes: through the button, the keyboard, the system
// menu's command and a direct call. All must end in the same state, so a new way of closing needs
// only a new row.
INSTANTIATE_TEST_SUITE_P(
    Ways, Closing,
    testing::Values(CloseCase{"OKClicked", [](frmAbout& a) { SendMessageW(a.okButton().hwnd(), BM_CLICK, 0, 0); }},
                    CloseCase{"EnterSent", [](frmAbout&) { sendKey(VK_RETURN); }},
                    CloseCase{"EscSent", [](frmAbout&) { sendKey(VK_ESCAPE); }},
                    CloseCase{"EnterPosted", [](frmAbout&) { postKey(VK_RETURN); }},
                    CloseCase{"EscPosted", [](frmAbout&) { postKey(VK_ESCAPE); }},
                    CloseCase{"EnterTyped", [](frmAbout&) { typeKey(VK_RETURN); }},
                    CloseCase{"EscTyped", [](frmAbout&) { typeKey(VK_ESCAPE); }},
                    CloseCase{"EnterThroughIsDialogMessage", [](frmAbout& a) { dialogKey(a, VK_RETURN); }},
                    CloseCase{"EscThroughIsDialogMessage", [](frmAbout& a) { dialogKey(a, VK_ESCAPE); }},
                    CloseCase{"CloseBox", [](frmAbout& a) { SendMessageW(a.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
                    CloseCase{"Unload", [](frmAbout& a) { a.unload(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpWindow, OtherKeysLeaveItOpen) {
    frmAbout& about = openHelp();
    // Sent straight to the control, Tab passes by any dialog loop and arrives as an ordinary key.
    for (WPARAM key : {WPARAM('A'), WPARAM(VK_TAB), WPARAM(VK_F1)}) sendKey(key);
    SendMessageW(about.hwnd(), WM_KEYDOWN, 'A', keyData('A'));
    platform::pumpMessages();
    EXPECT_EQ(1u, helpWindows().size());
    EXPECT_TRUE(IsWindow(about.hwnd()));
}

class HelpWindowKeys : public HelpWindow, public testing::WithParamInterface<testing_support::KeyboardHost> {};

// Its one tab stop is OK: Tab and Shift+Tab come round to it again.
TEST_P(HelpWindowKeys, TabKeepsTheFocusOnOKAndSpaceEnterOrEscCloseIt) {
    // Each key closes the window, so every round opens a new one and reads its handles afresh.
    for (WPARAM key : {VK_SPACE, VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(testing::Message() << "closing key " << key);
        frmAbout& about = openHelp();
        const HWND window = about.hwnd();
        const HWND ok = about.okButton().hwnd();
        ASSERT_EQ(ok, GetFocus());
        // Forward, back and forward again, so that the focus is also seen to come round after a
        // change of direction.
        for (bool shift : {false, true, false}) {
            testing_support::strike(GetParam(), VK_TAB, shift);
            EXPECT_EQ(ok, GetFocus()) << (shift ? "Shift+Tab" : "Tab");
            ASSERT_TRUE(IsWindow(window)) << "moving the focus presses nothing";
        }
        // Nothing is pumped after this, so the close must be complete, and the object freed, by
        // the time strike returns.
        testing_support::strike(GetParam(), key);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(helpWindows().empty());
        EXPECT_EQ(0, liveHelpObjects());
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HelpWindowKeys, testing::ValuesIn(testing_support::keyboardHosts),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ beside it

TEST_F(HelpWindow, TheMainWindowKeepsWorkingWhileItIsOpen) {
    frmAbout& about = openHelp();
    const HWND window = about.hwnd();

    // A press on a cell edits it.
    const LPARAM cell = testing_support::cellCentre(5, 2);
    SendMessageW(main_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, cell);
    SendMessageW(main_.hwnd(), WM_LBUTTONUP, 0, cell);
    EXPECT_EQ(2, KavrelBrisolt::state.channelStatus(5, 2));

    // Start, a tick that sends a step, Stop.
    SendMessageW(main_.startButton().hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(L"Stop", platform::windowText(main_.startButton().hwnd()));
    EXPECT_TRUE(main_.stepTimer().enabled());
    // The tick is sent by hand, and the test runs no message loop between Start and Stop. The
    // timer's own ticks therefore cannot slip in, and the step and the 16 calls are those of
    // exactly one tick.
    SendMessageW(main_.hwnd(), WM_TIMER, main_.stepTimer().id(), 0);
    EXPECT_EQ(2, KavrelBrisolt::state.currentStep);
    EXPECT_EQ(16u, host_->calls.size());
    SendMessageW(main_.startButton().hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(L"Start", platform::windowText(main_.startButton().hwnd()));
    EXPECT_FALSE(main_.stepTimer().enabled());

    // Enter and Esc on the main window are none of the help window's.
    main_.focus();
    sendKey(VK_RETURN);
    sendKey(VK_ESCAPE);
    platform::pumpMessages();
    ASSERT_EQ(1u, helpWindows().size());
    EXPECT_EQ(window, helpWindows()[0]->hwnd());
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(HelpWindow, EachWindowGetsItsFocusedControlBack) {
    frmAbout& about = openHelp();
    // Giving the focus to a control also activates its window. The dim button is chosen because it
    // is not the one that would get the focus by default.
    SetFocus(main_.dimButton().hwnd());
    ASSERT_EQ(main_.hwnd(), GetActiveWindow());
    about.focus();
    EXPECT_EQ(about.hwnd(), GetForegroundWindow());
    EXPECT_EQ(about.okButton().hwnd(), GetFocus());
    main_.focus();
    EXPECT_EQ(main_.hwnd(), GetForegroundWindow());
    EXPECT_EQ(main_.dimButton().hwnd(), GetFocus()) << "not the first button, the one that had the focus";
}

TEST_F(HelpWindow, KeepsTheLibraryLoadedWhileItIsOpen) {
    frmAbout& about = openHelp();
    // The main window's object is shared and outlives its unloading, so the reference count can
    // still return to the baseline at the end. TearDown unloads it a second time, which unload()
    // must put up with.
    main_.unload();
    // DllCanUnloadNow refuses while any form is loaded.
    EXPECT_EQ(std::vector<platform::Form*>{&about}, platform::loadedForms());
    SendMessageW(about.okButton().hwnd(), BM_CLICK, 0, 0);
    platform::pumpMessages();
    EXPECT_TRUE(platform::loadedForms().empty());
    EXPECT_EQ(0, liveHelpObjects());
}

TEST_F(HelpWindow, NamedPropertiesReachOnlyWhatExists) {
    platform::Form& about = openHelp();
    about.setControlProperty(L"LBLDESCRIPTION", L"caption", L"names regardless of case");
    EXPECT_EQ(L"names regardless of case", platform::windowText(helpWindows()[0]->descriptionLabel().hwnd()));
    const struct {
        const char* name;
        const wchar_t* control;
        const wchar_t* property;
    } unknown[] = {
        {"no such control", L"lblNothing", L"Caption"},
        {"no such property", L"lblTitle", L"Colour"},
        {"a button's property that does not exist", L"cmdOK", L"Colour"},
    };
    for (const auto& u : unknown) {
        SCOPED_TRACE(u.name);
        // A missing control and a missing property must raise the same error; ADD_FAILURE is
        // reached only if the call throws nothing.
        try {
            about.setControlProperty(u.control, u.property, L"x");
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& error) {
            EXPECT_HR(static_cast<HRESULT>(0x800A01B6), error.code());
            EXPECT_EQ(L"Object doesn't support this property or method", error.text());
        }
    }
    // The failed calls have left the title as it was.
    EXPECT_EQ(L"Kavrel Plugin Brisolt (Demo)", platform::windowText(helpWindows()[0]->titleLabel().hwnd()));
    about.setControlProperty(L"cmdok", L"Caption", L"Close");
    // Searches the child windows by caption, which shows that the new text reached the button's
    // real window.
    EXPECT_EQ(helpWindows()[0]->okButton().hwnd(), FindWindowExW(about.hwnd(), nullptr, nullptr, L"Close"));
}

// The help window's way of freeing itself, on a form of its own whose
// handler goes on after unloading it.
struct SelfDeletingSeen {
    // Kept outside the form, because it is read after the form has been deleted.
    bool deleted = false;
    bool aliveAfterUnload = false;
};

class SelfDeleting final : public platform::Form {
public:
    explicit SelfDeleting(SelfDeletingSeen& seen) : Form(L"Self-deleting", 1500, 1500), seen_(seen) {}
    ~SelfDeleting() override { seen_.deleted = true; }

    platform::CommandButton close{*this, L"Close", {0, 0, 750, 375}, [this] {
                                      // The point of the test: this handler belongs to a member of
                                      // the form, and the next statement still uses `this`. If
                                      // unload() deleted the object at once, that statement would
                                      // touch freed memory, so deletion has to wait until the
                                      // handler has returned.
                                      unload();
                                      seen_.aliveAfterUnload = !seen_.deleted && !loaded();
                                  }};

private:
    // Initialised after the button, whose handler reads it only when clicked. What it refers to
    // must outlive the form.
    SelfDeletingSeen& seen_;
};

struct SelfDeleteCase {
    const char* name;
    std::function<void(SelfDeleting&)> end;
    // Whether the button's handler does the unloading. In the other cases it does not run, so
    // aliveAfterUnload stays false.
    bool byItsHandler;
};

void PrintTo(const SelfDeleteCase& c, std::ostream* os) { *os << c.name; }

class SelfDeletingForm : public testing::TestWithParam<SelfDeleteCase> {};

TEST_P(SelfDeletingForm, DeletesItselfOnceTheLastCallIntoItHasReturned) {
    SelfDeletingSeen seen;
    auto* form = new SelfDeleting(seen);
    form->show();
    // From here on the form owns itself, so the test has no delete and must not use the pointer
    // after the end.
    form->deleteWhenUnloaded();
    const HWND window = form->hwnd();
    GetParam().end(*form);
    // No messages are pumped first: the form must already be gone when the outermost call into it
    // returns, not at some later turn of a message loop.
    EXPECT_TRUE(seen.deleted);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetParam().byItsHandler, seen.aliveAfterUnload) << "the object outlived the handler that unloaded it";
}

// The last case destroys the window without calling unload(), and the object must be freed all the
// same.
INSTANTIATE_TEST_SUITE_P(
    Ends, SelfDeletingForm,
    testing::Values(
        SelfDeleteCase{"ItsHandlerUnloadsIt", [](SelfDeleting& f) { SendMessageW(f.close.hwnd(), BM_CLICK, 0, 0); }, true},
        SelfDeleteCase{"CloseBox", [](SelfDeleting& f) { SendMessageW(f.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
        SelfDeleteCase{"Unload", [](SelfDeleting& f) { f.unload(); }, false},
        SelfDeleteCase{"WindowDestroyed", [](SelfDeleting& f) { DestroyWindow(f.hwnd()); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpWindow, AThousandOpenAndCloseCyclesLeaveNoObjectsBehind) {
    // A lambda that returns nothing, as ASSERT_EQ requires. The assertion ends only the current
    // cycle, so the loop below asks HasFatalFailure() to stop early.
    const auto cycle = [this] {
        clickHelp();
        const auto open = helpWindows();
        ASSERT_EQ(1u, open.size());
        SendMessageW(open[0]->okButton().hwnd(), BM_CLICK, 0, 0);
        platform::pumpMessages();
    };
    cycle();  // what is made once, on first use
    // Counted after one full cycle, so that things created once and kept are in both counts. The
    // counts must then match exactly; even one object lost in each cycle would add up to 1000.
    const auto before = testing_support::guiObjects();
    for (int i = 0; i < 1000 && !HasFatalFailure(); ++i) cycle();
    EXPECT_EQ(before, testing_support::guiObjects());
    EXPECT_EQ(0, liveHelpObjects());
}

}  // namespace
