// The plug-in in a host's hands, through the registered DLL only: module
// descriptors, the start-address prompt answered through its real
// windows, channel values delivered by MessageHandle and read back from
// the window's kept picture, and the light running on the system timer.
// Every test starts with the library freshly loaded.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "dialog_answerer.h"
#include "form.h"
#include "grid_colours.h"
#include "grid_places.h"
#include "host_loops.h"
#include "twips.h"
#include "test_support.h"
#include "window_image.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

using Microsoft::WRL::ComPtr;
using testing_support::DialogAnswer;
using testing_support::DialogAnswerer;
using testing_support::invokeByName;

namespace {

// The cast is needed because 0x800A0006 does not fit a positive HRESULT, which is a signed 32-bit
// type. The number goes with the text "Overflow", checked further down.
constexpr HRESULT overflow = static_cast<HRESULT>(0x800A0006);

using testing_support::black;
using testing_support::bright;
using testing_support::plain;

using testing_support::columnMiddle;
using testing_support::pixels;
using testing_support::rowAt;

enum class Cell { off, plainFull, plainHalf, brightFull, brightHalf, other };
void PrintTo(Cell c, std::ostream* os) {
    // The names are picked by enumerator value, so they must stand in the order of Cell. An
    // enumerator added without a name here would index past the end of the array.
    const char* names[] = {"off", "plain full", "plain half", "bright full", "bright half", "something else"};
    *os << names[static_cast<int>(c)];
}

// Base of the tests in this file. It holds the plug-in and its host, and fetches the window object
// and handle when a test first asks for them, so a test can also look at the library before its
// window is loaded.
class HostSession : public testing_support::FreshLibrary {
protected:
    void SetUp() override {
        FreshLibrary::SetUp();
        // A fatal failure in the base SetUp leaves that function alone, so without this check the
        // plug-in would be created on a library that is not ready.
        if (HasFatalFailure()) return;
        createInitialised(plugin_, host_);
    }

    void TearDown() override {
        // The close box unloads the window; then nothing holds the library.
        if (window_ != nullptr && IsWindow(window_)) SendMessageW(window_, WM_CLOSE, 0, 0);
        // All the references this fixture holds go before expectUnloads, since one left over would
        // keep the library in use and the check would fail. Resetting a pointer that a test has
        // already reset does nothing.
        windowObject_.Reset();
        plugin_.Reset();
        host_.reset();
        expectUnloads();
    }

    // Asks the plug-in for its module interface and takes a descriptor from that. The checks are
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failure the result may therefore be null.
    ComPtr<_ModuleDescriptor> moduleInfo() {
        ComPtr<IKavrelModule> module;
        EXPECT_HR(S_OK, plugin_.As(&module));
        ComPtr<_ModuleDescriptor> descriptor;
        EXPECT_HR(S_OK, module->get_ModuleInfo(&descriptor));
        return descriptor;
    }

    // The window as the host gets it, loaded and shown or not.
    IDispatch* windowObject() {
        // The first call takes the window from a descriptor that is dropped again at once, and
        // windowObject_ keeps the window afterwards. The caller gets a borrowed pointer, good
        // until windowObject_ is reset.
        if (!windowObject_) {
            ComPtr<_ModuleDescriptor> descriptor = moduleInfo();
            EXPECT_HR(S_OK, descriptor->get_Window(&windowObject_));
        }
        return windowObject_.Get();
    }
    HWND windowHandle() {
        // Asking for the handle also loads the window: a test that has just found no window titled
        // "Brisolt" can click its buttons straight after this. The handle is read anew on each
        // call, because a closed and reloaded window may have another one, and it is stored for
        // TearDown to close.
        window_ = testing_support::windowHandle(windowObject());
        return window_;
    }
    void show() { ASSERT_HR(S_OK, invokeByName(windowObject(), L"Show", DISPATCH_METHOD).hr); }

    // Finds the button by what it shows now, so the caption must match the present state: the
    // light's button reads "Start" or "Stop", and the receive button reads "Send" once receiving
    // is switched off again. A missing button ends this helper with a fatal failure but not the
    // calling test.
    void clickButton(const wchar_t* caption) {
        HWND button = FindWindowExW(windowHandle(), nullptr, nullptr, caption);
        ASSERT_NE(nullptr, button) << "no button " << testing::PrintToString(std::wstring(caption));
        // SendMessage returns when the click has been handled, so the caller can check its effect
        // on the next line.
        SendMessageW(button, BM_CLICK, 0, 0);
    }
    // Steps and rows count from 1. A press switches the cell: a dark one becomes full in the plain
    // colour, and a lit one, half or full, goes dark. Pressing twice therefore undoes the edit.
    void pressCell(int step, int row) {
        SendMessageW(windowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, testing_support::cellCentre(step, row));
    }

    struct Reply {
        HRESULT hr;
        LONG result;
    };
    Reply message(LONG msg, LONG arg1, LONG arg2) {
        // MessageHandle takes pointers, so it gets copies, and these are compared afterwards to
        // show that it left its arguments alone. The result starts at -1 so that a 0 must have
        // been written by the call.
        LONG m = msg, a = arg1, b = arg2, result = -1;
        const HRESULT hr = plugin_->MessageHandle(&m, &a, &b, &result);
        EXPECT_EQ(msg, m);
        EXPECT_EQ(arg1, a);
        EXPECT_EQ(arg2, b);
        return {hr, result};
    }

    // How a row looks in the kept picture, judged at two of its cells:
    // step 5, which each test first sets full by mouse (plain colour), and
    // step 40, untouched.
    enum class Row { untouched, off, half, full };
    // Rows count from 1 and the colour tables from 0, hence row - 1. The pressed cell at step 5
    // tells an untouched row from one painted off: without it both would be black at all the
    // sampled points.
    Row rowLook(int row) {
        testing_support::WindowImage image(windowHandle());
        // An offset of 40 lands in the upper half of a cell and 160 in the lower. A half-lit cell
        // is therefore black at 40 and coloured at 160, while a full one has the colour at both.
        auto at = [&](int step, int dy) { return image.at(pixels(columnMiddle(step)), pixels(rowAt(row, dy))); };
        const COLORREF edited = at(5, 40), upper = at(40, 40), lower = at(40, 160);
        if (edited == plain[row - 1] && upper == black && lower == black) return Row::untouched;
        if (edited == black && upper == black && lower == black) return Row::off;
        if (upper == black && lower == bright[row - 1] && at(5, 40) == black) return Row::half;
        if (upper == bright[row - 1] && lower == bright[row - 1] && edited == bright[row - 1]) return Row::full;
        // The failure is already recorded here, with the three colours in hex. The value returned
        // next only satisfies the return type and says nothing about the row.
        ADD_FAILURE() << "row " << row << " looks like nothing known: " << std::hex << edited << " " << upper << " "
                      << lower;
        return Row::untouched;
    }
    // Call this once, while the step 5 cells are dark. Because a press switches a cell, a second
    // call would turn them off again and rowLook could no longer recognise an untouched row.
    void editAllRows() {
        windowHandle();
        for (int row = 1; row <= 4; ++row) pressCell(5, row);
    }

    // How one cell looks in the kept picture, by its upper and lower half.
    Cell cellLook(int step, int row) {
        // Takes a new picture on each call, so it shows the paint state at that moment. A mix of
        // colours that fits none of the looks comes back as Cell::other instead of failing here,
        // and the caller's comparison then fails with a readable name.
        testing_support::WindowImage image(windowHandle());
        const int x = pixels(columnMiddle(step));
        const COLORREF upper = image.at(x, pixels(rowAt(row, 40))), lower = image.at(x, pixels(rowAt(row, 160)));
        if (upper == black && lower == black) return Cell::off;
        if (upper == plain[row - 1] && lower == plain[row - 1]) return Cell::plainFull;
        if (upper == black && lower == plain[row - 1]) return Cell::plainHalf;
        if (upper == bright[row - 1] && lower == bright[row - 1]) return Cell::brightFull;
        if (upper == black && lower == bright[row - 1]) return Cell::brightHalf;
        return Cell::other;
    }

    // Start, until `count` steps have gone out (a second each, and one to
    // spare), then Stop: the steps as the helper received them. A step that
    // fails brings up a message; it is answered, and fails the test.
    std::vector<testing_support::SentStep> runLight(size_t count) {
        // The watcher has to be in place before Start, because a message box would otherwise wait
        // for an answer while the loop below is running. It has no prepared answers, and
        // expectNone turns any dialog it met into a failure.
        DialogAnswerer stray({L"Brisolt4"}, {});
        clickButton(L"Start");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(count + 1);
        // One step counts as 16 recorded calls, so runLight(2) waits for 32 of them, or for three
        // seconds at most. Messages must be pumped meanwhile, since the timer that drives the
        // light is delivered through them. On a timeout fewer steps come back, so callers check
        // the size.
        while (host_->calls.size() < 16 * count && std::chrono::steady_clock::now() < end)
            platform::pumpMessagesFor(std::chrono::milliseconds(10));
        clickButton(L"Stop");
        stray.expectNone();
        // The host's call list is not cleared here, so a second run in the same test would also
        // return the steps of the first.
        return testing_support::sentSteps(host_->calls);
    }

    // Runs Configure, answering its dialogs in order.
    HRESULT configure(std::vector<DialogAnswer> answers, std::vector<testing_support::SeenDialog>* seen = nullptr) {
        // Configure does not return until its dialogs are closed, so the answerer must be watching
        // before the call. It looks for both titles: the prompt itself and the message boxes that
        // follow a refused answer.
        DialogAnswerer answerer({L"Demo Plugin Configuration", L"Brisolt4"}, std::move(answers));
        // Starts as false so that VARIANT_TRUE can only come from the call. It is judged on
        // success alone, because a failing Configure promises nothing about it.
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = plugin_->Configure(&result);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(VARIANT_TRUE, result);
        }
        // Filled on failure too, so a test can check which dialogs came up before an overflow.
        if (seen) *seen = answerer.seen();
        return hr;
    }

    ComPtr<IKavrelPlugin> plugin_;
    std::shared_ptr<host::HostState> host_;
    ComPtr<IDispatch> windowObject_;
    // The last handle windowHandle() gave out. It stays null in a test that never asked for it,
    // and TearDown then closes nothing.
    HWND window_ = nullptr;
};

// ------------------------------------------------------------ descriptors

TEST_F(HostSession, EachModuleInfoIsANewDescriptorWithTheSameWindow) {
    ComPtr<_ModuleDescriptor> first = moduleInfo(), second = moduleInfo();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    // The order in which the plug-in sets the members, not just which ones it sets: Window comes
    // between WindowName and Setting4. Reordering the assignments in the plug-in fails this test
    // even if the values stay right.
    const std::vector<std::wstring> order = {L"ModuleGuid", L"ModuleName", L"ModuleDescription", L"ModuleAuthor",
                                             L"Setting1",   L"Setting2",   L"Setting3",          L"WindowName",
                                             L"Window",     L"Setting4",   L"Setting5",          L"Setting6",
                                             L"Setting7"};
    for (const auto& descriptor : {first, second}) {
        EXPECT_EQ(order, host::setOrder(descriptor.Get()));
        const host::DescriptorValues values = host::readDescriptor(descriptor.Get());
        EXPECT_EQ(L"{23ed01d8-ca7f-42ce-bd0b-1342dfa7dbd8}", values.moduleGuid);
        EXPECT_EQ(L"Lauflicht Demo Plugin", values.moduleName);
        EXPECT_EQ(L"Simple GUI f\u00fcr Lauflichter", values.moduleDescription);
        EXPECT_EQ(L"Brisolt Project", values.moduleAuthor);
        EXPECT_EQ(L"frmTutorMain", values.windowName);
        // Setting1 to Setting7 are compared as one list, so a mismatch prints all seven values at
        // once.
        EXPECT_EQ((std::vector<LONG>{-1, -1, 2, 0, 0, -1, -1}),
                  std::vector<LONG>(values.settings, values.settings + 7));
        EXPECT_EQ((std::vector<LONG>{3, 15}), values.messageNumbers);
        EXPECT_EQ((std::vector<VARTYPE>{VT_I4, VT_I4}), values.messageNumberTypes);
        EXPECT_EQ((std::vector<std::vector<VARTYPE>>{{VT_I4}, {VT_I4}}), values.messageNumberAdds)
            << "each Add with its number alone: no key, no position";
    }
    // Two interface pointers show whether they belong to the same object only when both are
    // IUnknown, so each window is queried for that before the comparison.
    ComPtr<IUnknown> window1, window2;
    host::readDescriptor(first.Get()).window.As(&window1);
    host::readDescriptor(second.Get()).window.As(&window2);
    EXPECT_EQ(window1.Get(), window2.Get()) << "one window for the library";
    ComPtr<IKavrelTool> tool;
    EXPECT_HR(S_OK, window1.As(&tool)) << "the window is the host's tool";
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Brisolt")) << "handing the window over does not load it";
}

TEST_F(HostSession, ADescriptorThatRefusesAMemberFailsModuleInfoAndIsReleased) {
    // The null at the end stands for a different refusal: the Add of a message number instead of
    // the setting of a member. With the 13 members that makes 14 passes.
    const wchar_t* members[] = {L"ModuleGuid", L"ModuleName", L"ModuleDescription", L"ModuleAuthor",
                                L"Setting1",   L"Setting2",   L"Setting3",          L"WindowName",
                                L"Window",     L"Setting4",   L"Setting5",          L"Setting6",
                                L"Setting7",   nullptr};
    ComPtr<IKavrelModule> module;
    ASSERT_HR(S_OK, plugin_.As(&module));
    for (const wchar_t* member : members) {
        // Both rules are written in each pass, so the refusal of the pass before does not carry
        // over.
        descriptors_->rules->refuse = member ? member : L"";
        descriptors_->rules->refuseAdd = member == nullptr;
        const std::wstring expected = member ? std::wstring(L"The host refused ") + member
                                             : L"The host refused the message number";
        SCOPED_TRACE(testing::PrintToString(expected));
        // Starts as a pointer that is not null, so finding null afterwards proves that the failing
        // call cleared it.
        _ModuleDescriptor* result = reinterpret_cast<_ModuleDescriptor*>(0x1);
        const HRESULT hr = module->get_ModuleInfo(&result);
        EXPECT_HR(member ? 0x80040302 : 0x80040301, hr);
        EXPECT_EQ(nullptr, result);
        ComPtr<IErrorInfo> info;
        // GetErrorInfo takes the error object away from the thread, so the text read here belongs
        // to this pass, and the call by name below has to supply its own description.
        ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
        platform::unique_bstr text;
        info->GetDescription(text.put());
        EXPECT_EQ(expected, text.str());
        EXPECT_EQ(0, host::liveDescriptors()) << "what was built is released";

        // By name, the same number and text.
        auto byName = invokeByName(static_cast<IDispatch*>(module.Get()), L"ModuleInfo", DISPATCH_PROPERTYGET);
        // Through IDispatch the return value only says that an exception occurred. The number and
        // the text travel in the exception record, where they must match the direct call.
        EXPECT_HR(DISP_E_EXCEPTION, byName.hr);
        EXPECT_HR(member ? 0x80040302 : 0x80040301, byName.scode);
        EXPECT_EQ(expected, byName.description);
    }
    EXPECT_HR(E_POINTER, module->get_ModuleInfo(nullptr));
}

// ------------------------------------------------------- channel values

struct ReceiveCase {
    const char* name;
    std::vector<std::pair<LONG, LONG>> messages;  // (channel, level), start address 10
    std::array<int, 4> rows;                      // how rows 1..4 look afterwards
};
void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class Receiving : public HostSession, public testing::WithParamInterface<ReceiveCase> {};

// These values must equal those of HostSession::Row, because the test compares the two as
// integers. Row is a protected member of the fixture, so the case table out here cannot name it.
enum : int { U = 0, O = 1, H = 2, F = 3 };  // untouched, off, half, full

TEST_P(Receiving, RepaintsARowWhenItsBandChanges) {
    // With start address 10, channels 10 to 13 are rows 1 to 4. The edit must come before the
    // messages, since rowLook compares against the pressed cell.
    ASSERT_HR(S_OK, configure({{L"10", IDOK}}));
    editAllRows();
    clickButton(L"Receive");  // on
    for (const auto& [channel, level] : GetParam().messages) {
        const Reply reply = message(15, channel, level);
        EXPECT_HR(S_OK, reply.hr);
        EXPECT_EQ(0, reply.result);
    }
    for (int row = 1; row <= 4; ++row)
        EXPECT_EQ(GetParam().rows[row - 1], static_cast<int>(rowLook(row))) << "row " << row;
}

// Levels below 25 are off, 25 to 127 half and 128 upwards full, and a row starts as if its last
// level had been 0. So in BandLimits 25 and 127 give half and 128 gives full, while 24 stays in
// the off band and row 4 keeps its edit. In the half cases the upper part of the pressed cell must
// end black, which shows that the old colour was cleared before the half was painted.
INSTANTIATE_TEST_SUITE_P(
    Bands, Receiving,
    testing::Values(
        ReceiveCase{"FirstLowLevelPaintsNothing", {{10, 24}}, {U, U, U, U}},
        ReceiveCase{"FirstHighLevelPaintsFull", {{10, 200}}, {F, U, U, U}},
        ReceiveCase{"FirstMiddleLevelPaintsOffThenHalf", {{11, 60}}, {U, H, U, U}},
        ReceiveCase{"BandLimits", {{10, 25}, {11, 127}, {12, 128}, {13, 24}}, {H, H, F, U}},
        ReceiveCase{"FullStaysFull", {{10, 200}, {10, 128}}, {F, U, U, U}},
        ReceiveCase{"FullToHalfPaintsOffFirst", {{12, 128}, {12, 100}}, {U, U, H, U}},
        ReceiveCase{"HalfStaysHalf", {{13, 100}, {13, 30}}, {U, U, U, H}},
        ReceiveCase{"HalfToOff", {{13, 100}, {13, 3}}, {U, U, U, O}},
        ReceiveCase{"ChannelsOutsideOurFourAreIgnored", {{9, 200}, {14, 200}, {-32768, 200}, {32767, 200}},
                    {U, U, U, U}},
        ReceiveCase{"IgnoredChannelsKeepTheLastValue", {{10, 200}, {9, 0}, {10, 255}}, {F, U, U, U}}),
    [](const auto& info) { return std::string(info.param.name); });

// A second level in the band of the first repaints nothing, although an
// edit in between made the row differ from what that band paints.
struct SameBandCase {
    const char* name;
    LONG first, second;
    Cell edited, rest;  // how cell 5 (edited) and cell 40 of the row look before the second level
};
void PrintTo(const SameBandCase& c, std::ostream* os) { *os << c.name; }

class SameBand : public HostSession, public testing::WithParamInterface<SameBandCase> {};

// The first level sets the band, the press makes cell 5 differ from what that band paints, and the
// second level must leave the difference standing. Channel 11 with start address 10 is row 2.
TEST_P(SameBand, PaintsNothingEvenAfterAnEdit) {
    const SameBandCase& c = GetParam();
    ASSERT_HR(S_OK, configure({{L"10", IDOK}}));
    windowHandle();
    clickButton(L"Receive");
    EXPECT_HR(S_OK, message(15, 11, c.first).hr);
    pressCell(5, 2);
    // These two are fatal because the checks after the second level prove nothing unless the edit
    // can first be seen.
    ASSERT_EQ(c.edited, cellLook(5, 2));
    ASSERT_EQ(c.rest, cellLook(40, 2));
    const Reply reply = message(15, 11, c.second);
    EXPECT_HR(S_OK, reply.hr);
    EXPECT_EQ(0, reply.result);
    EXPECT_EQ(c.edited, cellLook(5, 2)) << "no repaint over the edit";
    EXPECT_EQ(c.rest, cellLook(40, 2));
}

// The edited look follows from the press: after an off level the cell is dark and becomes plain
// full, after a half or full level it is lit and goes dark. The limit cases pair both ends of a
// band within 16 bits, such as 24 with -32768 and 128 with 32767.
INSTANTIATE_TEST_SUITE_P(
    Bands, SameBand,
    testing::Values(SameBandCase{"Off", 10, 3, Cell::plainFull, Cell::off},
                    SameBandCase{"OffAtItsLimits", 24, -32768, Cell::plainFull, Cell::off},
                    SameBandCase{"Half", 100, 30, Cell::off, Cell::brightHalf},
                    SameBandCase{"HalfAtItsLimits", 127, 25, Cell::off, Cell::brightHalf},
                    SameBandCase{"Full", 200, 130, Cell::off, Cell::brightFull},
                    SameBandCase{"FullAtItsLimits", 128, 32767, Cell::off, Cell::brightFull}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing the window loses its picture, but the last levels and the receive mode live on. After
// the reload the row is dark while its last level still counts as 200, so 200 again paints
// nothing, and 60, in the half band, paints.
TEST_F(HostSession, ReloadingTheWindowKeepsTheLastLevels) {
    ASSERT_HR(S_OK, configure({{L"10", IDOK}}));
    show();
    clickButton(L"Receive");
    EXPECT_HR(S_OK, message(15, 10, 200).hr);
    ASSERT_EQ(Cell::brightFull, cellLook(40, 1));

    SendMessageW(windowHandle(), WM_CLOSE, 0, 0);  // the close box
    ASSERT_EQ(nullptr, FindWindowW(nullptr, L"Brisolt")) << "the window unloaded";
    show();
    EXPECT_NE(nullptr, FindWindowExW(windowHandle(), nullptr, nullptr, L"Receive"));
    EXPECT_EQ(Cell::off, cellLook(40, 1)) << "the reload cleared the row";

    EXPECT_HR(S_OK, message(15, 10, 200).hr);
    EXPECT_EQ(Cell::off, cellLook(40, 1)) << "200 again is no change";
    EXPECT_EQ(Cell::off, cellLook(1, 1));
    EXPECT_HR(S_OK, message(15, 10, 60).hr);
    EXPECT_EQ(Cell::brightHalf, cellLook(40, 1)) << "receive mode is still on";
}

TEST_F(HostSession, ReceiveModeSwitchesWithTheButtonAndGatesMessage15) {
    ASSERT_HR(S_OK, configure({{L"10", IDOK}}));
    editAllRows();
    // The handle is kept because the caption changes with the mode: once receiving is off the
    // button reads "Send", and a search for "Receive" would not find it.
    HWND button = FindWindowExW(windowHandle(), nullptr, nullptr, L"Receive");
    ASSERT_NE(nullptr, button);

    EXPECT_HR(S_OK, message(15, 10, 200).hr);  // off: ignored
    EXPECT_HR(S_OK, message(3, 11, 200).hr);
    // 40000 does not fit 16 bits and overflows while receiving. Here the mode is off, so the
    // channel is not converted and the answer is a plain 0.
    EXPECT_EQ(0, message(15, 40000, 200).result) << "an impossible channel is harmless while off";
    EXPECT_EQ(static_cast<int>(Row::untouched), static_cast<int>(rowLook(1)));

    SendMessageW(button, BM_CLICK, 0, 0);  // on; the caption stays "Receive"
    EXPECT_EQ(L"Receive", platform::windowText(button));
    EXPECT_HR(S_OK, message(3, 11, 200).hr);
    EXPECT_EQ(static_cast<int>(Row::untouched), static_cast<int>(rowLook(2))) << "message 3 does nothing";
    EXPECT_HR(S_OK, message(15, 10, 200).hr);
    EXPECT_EQ(static_cast<int>(Row::full), static_cast<int>(rowLook(1)));

    SendMessageW(button, BM_CLICK, 0, 0);  // off again
    EXPECT_EQ(L"Send", platform::windowText(button));
    EXPECT_HR(S_OK, message(15, 11, 200).hr);
    EXPECT_EQ(static_cast<int>(Row::untouched), static_cast<int>(rowLook(2)));

    // Had this 3 been stored, row 1 would count as off, and the 140 below would repaint it and
    // light cell 5 again. That cell staying dark proves that 200 is still the level compared with.
    EXPECT_HR(S_OK, message(15, 10, 3).hr);  // ignored, so not kept either

    SendMessageW(button, BM_CLICK, 0, 0);  // on: compared with the level before it went off
    pressCell(5, 1);  // the full cell off: a repaint in the full band would show
    ASSERT_EQ(Cell::off, cellLook(5, 1));
    EXPECT_HR(S_OK, message(15, 10, 140).hr);
    EXPECT_EQ(Cell::off, cellLook(5, 1)) << "140 is in the band of 200";
    EXPECT_EQ(Cell::brightFull, cellLook(40, 1));
}

TEST_F(HostSession, MessageHandleAnswersZeroToEveryMessage) {
    ASSERT_HR(S_OK, configure({{L"10", IDOK}}));
    windowHandle();
    // The cases surround what the plug-in acts on: messages 14 and 16 beside 15, and channels 9
    // and 14 on either side of 10 to 13. The last one has values beyond 16 bits but carries
    // message 3, so it does not overflow.
    const struct {
        LONG msg, arg1, arg2;
    } messages[] = {
        {3, 12, 200},  {15, 12, 200}, {15, 12, 0},  {15, 9, 200},   {15, 14, 60},   {0, 0, 0},
        {1, 10, 200},  {14, 10, 200}, {16, 10, 200}, {-1, -1, -1}, {LONG_MAX, 10, 200}, {3, 40000, 70000},
    };
    ComPtr<IDispatch> byName(static_cast<IDispatch*>(plugin_.Get()));
    // The mode starts off and one click turns it on, so false has to come first.
    for (const bool receiving : {false, true}) {
        if (receiving) clickButton(L"Receive");
        for (const auto& m : messages) {
            SCOPED_TRACE(testing::Message() << (receiving ? "receiving: " : "sending: ") << m.msg << ", " << m.arg1
                                            << ", " << m.arg2);
            const Reply reply = message(m.msg, m.arg1, m.arg2);
            EXPECT_HR(S_OK, reply.hr);
            EXPECT_EQ(0, reply.result);

            LONG msg = m.msg, arg1 = m.arg1, arg2 = m.arg2;
            VARIANT arguments[3];
            LONG* values[3] = {&msg, &arg1, &arg2};
            for (int i = 0; i < 3; ++i) {
                // By-reference variants point at the locals above, which must outlive the call.
                // The variants own nothing, so there is nothing to clear afterwards.
                V_VT(&arguments[i]) = VT_I4 | VT_BYREF;
                V_I4REF(&arguments[i]) = values[i];
            }
            auto call = invokeByName(byName.Get(), L"MessageHandle", DISPATCH_METHOD,
                                     {arguments[0], arguments[1], arguments[2]});
            EXPECT_HR(S_OK, call.hr);
            EXPECT_EQ(VT_I4, V_VT(&call.value));
            EXPECT_EQ(0, V_I4(&call.value));
        }
    }
}

TEST_F(HostSession, LevelsAndChannelsBeyond16BitsFailWithOverflow) {
    ASSERT_HR(S_OK, configure({{L"10", IDOK}}));
    editAllRows();
    clickButton(L"Receive");

    // A channel outside 16 bits: nothing happens at all.
    Reply reply = message(15, 40000, 200);
    EXPECT_HR(overflow, reply.hr);
    EXPECT_EQ(static_cast<int>(Row::untouched), static_cast<int>(rowLook(1)));

    // A level outside 16 bits: the row is repainted, then it fails and the
    // last level stays what it was (0: so 200 next still repaints).
    reply = message(15, 10, 40000);
    EXPECT_HR(overflow, reply.hr);
    EXPECT_EQ(static_cast<int>(Row::full), static_cast<int>(rowLook(1)));
    // -100000 lies in the off band, like the starting level 0, so nothing is painted before the
    // conversion fails. The 40000 above moved row 1 to the full band and was therefore painted
    // first.
    reply = message(15, 11, -100000);
    EXPECT_HR(overflow, reply.hr);
    EXPECT_EQ(static_cast<int>(Row::untouched), static_cast<int>(rowLook(2))) << "below 25 is off, as the last level";
    // The press turns cell 5 dark. Judged against 0, 129 is a change to full and repaints it. Had
    // 40000 been kept, 129 would be in the same band, the cell would stay dark and rowLook would
    // report an unknown look.
    pressCell(5, 1);
    EXPECT_HR(S_OK, message(15, 10, 129).hr);
    EXPECT_EQ(static_cast<int>(Row::full), static_cast<int>(rowLook(1))) << "the failed 40000 was not kept";

    // The entry the failure keeps is the one before it, and the next level
    // is judged against that: row 4 full, an edit, the failure, then a
    // level in the full band paints nothing.
    EXPECT_HR(S_OK, message(15, 13, 200).hr);
    pressCell(5, 4);  // full, so it goes off
    ASSERT_EQ(Cell::off, cellLook(5, 4));
    EXPECT_HR(overflow, message(15, 13, 40000).hr);
    EXPECT_EQ(Cell::off, cellLook(5, 4)) << "40000 is in the band of 200";
    reply = message(15, 13, 150);
    EXPECT_HR(S_OK, reply.hr);
    EXPECT_EQ(0, reply.result);
    EXPECT_EQ(Cell::off, cellLook(5, 4)) << "judged against 200, not 40000";
    EXPECT_EQ(Cell::brightFull, cellLook(40, 4));

    ComPtr<IErrorInfo> info;
    message(15, 12, 70000);
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    platform::unique_bstr text;
    info->GetDescription(text.put());
    EXPECT_EQ(L"Overflow", text.str());
    LONG m = 15, a = 10;
    // The null stands where the level should be, and the call must refuse it. The same variable
    // serves as channel and result because only the error code is judged.
    EXPECT_HR(E_POINTER, plugin_->MessageHandle(&m, &a, nullptr, &a));
}

// The window's IDispatch reads its interface from Brisolt.dll itself: the
// interface the window is, with its members, in a library that no
// registration names.
TEST_F(HostSession, TheWindowsTypeInformationComesFromTheLibraryAndIsRegisteredNowhere) {
    IDispatch* window = windowObject();
    UINT count = 0;
    ASSERT_HR(S_OK, window->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    ComPtr<ITypeInfo> info;
    ASSERT_HR(S_OK, window->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
    TYPEATTR* attributes = nullptr;
    ASSERT_HR(S_OK, info->GetTypeAttr(&attributes));
    const GUID windowInterface = {0x8b5ff7ff, 0x4a60, 0x4516, {0x8f, 0x52, 0xad, 0xcd, 0x74, 0x1c, 0x2f, 0x15}};
    EXPECT_TRUE(IsEqualGUID(windowInterface, attributes->guid));
    EXPECT_EQ(TKIND_DISPATCH, attributes->typekind);
    // A dual interface is described by its dispatch side, so the kind is TKIND_DISPATCH and this
    // flag shows that it has a vtable as well.
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
    info->ReleaseTypeAttr(attributes);
    ComPtr<IUnknown> same;
    EXPECT_HR(S_OK, window->QueryInterface(windowInterface, reinterpret_cast<void**>(same.GetAddressOf())));

    ComPtr<ITypeLib> library;
    UINT index = 0;
    ASSERT_HR(S_OK, info->GetContainingTypeLib(&library, &index));
    TLIBATTR* libraryAttributes = nullptr;
    ASSERT_HR(S_OK, library->GetLibAttr(&libraryAttributes));
    // Copied before ReleaseTLibAttr, since the structure the GUID sits in is no longer valid after
    // that call.
    const GUID libraryId = libraryAttributes->guid;
    library->ReleaseTLibAttr(libraryAttributes);
    EXPECT_FALSE(IsEqualGUID(GUID{0xfdeaeef0, 0x5007, 0x461b, {0xbd, 0xde, 0xfc, 0xf7, 0x5b, 0x36, 0x0a, 0x66}},
                             libraryId))
        << "not in Brisolt.tlb";
    ComPtr<ITypeLib> registered;
    // LoadRegTypeLib finds libraries through the registry, so its failure shows that this
    // identifier is not registered there.
    EXPECT_TRUE(FAILED(LoadRegTypeLib(libraryId, 1, 0, LOCALE_NEUTRAL, &registered)));

    for (const wchar_t* name : {L"Show", L"Hide", L"Visible", L"hWnd", L"enlightChannel",
                                L"readBrisoltConfigurationData"}) {
        LPOLESTR n = const_cast<LPOLESTR>(name);
        DISPID id = DISPID_UNKNOWN;
        EXPECT_HR(S_OK, window->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id)) << name;
    }
}

// Rows run from 1 to 4. The row is checked before the window is loaded, so a bad one must leave no
// window behind, while a good one loads the window and paints the row.
TEST_F(HostSession, EnlightChannelByNameLoadsTheWindowFirst) {
    IDispatch* window = windowObject();
    VARIANT ch, status;
    V_VT(&ch) = VT_I2;
    V_VT(&status) = VT_I4;
    V_I4(&status) = 2;
    // A row that does not exist fails before the window that was never
    // loaded is loaded.
    for (const SHORT row : {SHORT(0), SHORT(5), SHORT(-1), SHORT(32767)}) {
        SCOPED_TRACE(row);
        V_I2(&ch) = row;
        auto outside = invokeByName(window, L"enlightChannel", DISPATCH_METHOD, {ch, status});
        EXPECT_HR(DISP_E_EXCEPTION, outside.hr);
        EXPECT_HR(0x800A0009, outside.scode);
        EXPECT_EQ(L"Subscript out of range", outside.description);
        EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Brisolt")) << "the window stays unloaded";
        // Reading Visible must not load the window either: the next pass again expects to find no
        // window titled "Brisolt".
        auto visible = invokeByName(window, L"Visible", DISPATCH_PROPERTYGET);
        ASSERT_EQ(VT_BOOL, V_VT(&visible.value));
        EXPECT_EQ(VARIANT_FALSE, V_BOOL(&visible.value));
    }
    V_I2(&ch) = 3;
    ASSERT_HR(S_OK, invokeByName(window, L"enlightChannel", DISPATCH_METHOD, {ch, status}).hr);
    // The picture is taken after the call. Status 2 paints the row full and bright, which is
    // sampled at the first step, one in the middle and step 60.
    testing_support::WindowImage image(windowHandle());
    for (int step : {1, 30, 60})
        EXPECT_EQ(bright[2], image.at(pixels(columnMiddle(step)), pixels(rowAt(3)))) << step;
    EXPECT_EQ(black, image.at(pixels(columnMiddle(1)), pixels(rowAt(2)))) << "other rows stay off";

    // The same refusal once more, now with the window loaded, so the range check does not depend
    // on that state.
    V_I2(&ch) = 5;
    auto outside = invokeByName(window, L"enlightChannel", DISPATCH_METHOD, {ch, status});
    EXPECT_HR(DISP_E_EXCEPTION, outside.hr);
    EXPECT_HR(0x800A0009, outside.scode);
    EXPECT_EQ(L"Subscript out of range", outside.description);
}

// ------------------------------------------------------------ the prompt

struct PromptCase {
    const char* name;
    std::vector<DialogAnswer> answers;
    std::vector<std::wstring> messages;  // the message boxes, in order
    std::optional<LONG> address;         // nullopt: Configure fails with overflow, the address in force stays
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class Prompting : public HostSession, public testing::WithParamInterface<PromptCase> {
protected:
    // The body is a method so that GermanPrompting can run it with its own cases, since a test
    // body written in TEST_P is not inherited.
    void answerThePrompt();
};

const std::wstring enterInteger = L"Please enter an integer for start address!";
const std::wstring lowerThan = L"Please insert a value lower than 252";

TEST_P(Prompting, KeepsAskingUntilTheAnswerIsAcceptable) { answerThePrompt(); }

void Prompting::answerThePrompt() {
    const PromptCase& c = GetParam();
    // An address in force before, which a refused answer must leave alone.
    ASSERT_HR(S_OK, configure({{L"17"}}));
    std::vector<testing_support::SeenDialog> seen;
    const HRESULT hr = configure(c.answers, &seen);
    EXPECT_HR(c.address ? S_OK : overflow, hr);

    std::vector<std::wstring> messages;
    // The title tells the two kinds of dialog apart. Prompts are checked on the spot, and the
    // message texts are collected and compared in order after the loop.
    for (const auto& dialog : seen) {
        if (dialog.title == L"Demo Plugin Configuration") {
            EXPECT_EQ(L"Start Address:", dialog.text);
            EXPECT_TRUE(dialog.hasEdit);
            EXPECT_EQ(L"", dialog.editText) << "every pass starts empty, not with the address in force";
            EXPECT_EQ((std::vector<std::wstring>{L"OK", L"Cancel"}), dialog.buttons);
        } else {
            messages.push_back(dialog.text);
            EXPECT_EQ((std::vector<std::wstring>{L"OK"}), dialog.buttons);
            EXPECT_FALSE(dialog.hasIcon);
        }
    }
    EXPECT_EQ(c.messages, messages);
    // Each answer uses up one prompt and each message adds one box. In AboveTheTopIsRefused four
    // answers and three messages make seven dialogs.
    EXPECT_EQ(c.answers.size() + c.messages.size(), seen.size());
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Brisolt")) << "the prompt leaves the window unloaded";

    // Where the light now sends, seen through the receive mapping (the
    // start address is row 1), or, for an address beyond 16-bit channels
    // and for the one kept after a failure, in the first step it sends.
    const LONG address = c.address.value_or(17);
    // Channels received by message 15 must fit 16 bits, so a start address below -32768 can be
    // seen only in what the light sends. After a failed Configure the first step must show 17 to
    // 20, the channels of the address set at the start.
    if (!c.address || address < -32768) {
        const auto steps = runLight(1);
        ASSERT_EQ(1u, steps.size());
        EXPECT_EQ((std::array<LONG, 4>{address, address + 1, address + 2, address + 3}), steps[0].channels);
        return;
    }
    editAllRows();
    clickButton(L"Receive");
    // The channel below the start address belongs to no row. The guard skips it when the address
    // is -32768, since the channel before that would overflow instead of being ignored.
    if (address - 1 >= -32768) {
        EXPECT_HR(S_OK, message(15, address - 1, 200).hr);
    }
    EXPECT_EQ(static_cast<int>(Row::untouched), static_cast<int>(rowLook(4)));
    EXPECT_HR(S_OK, message(15, address, 200).hr);
    EXPECT_EQ(static_cast<int>(Row::full), static_cast<int>(rowLook(1))) << "row 1 is channel " << address;
}

// The upper limit is tested before rounding, so 252.5 is refused although it would round down to
// 252, and 1e300 gets the message instead of an overflow. There is no such lower limit:
// -2147483649 passes and then fails the conversion to 32 bits. Rounding goes down and not toward
// zero, so -0.5 becomes -1. The lowest address is written as a subtraction because 2147483648 does
// not fit a 32-bit literal.
INSTANTIATE_TEST_SUITE_P(
    Answers, Prompting,
    testing::Values(
        PromptCase{"TopAddressIsTaken", {{L"252"}}, {}, 252},
        PromptCase{"AboveTheTopIsRefused", {{L"253"}, {L"252.5"}, {L"1e300"}, {L"7"}}, {lowerThan, lowerThan, lowerThan}, 7},
        PromptCase{"FractionsRoundDown", {{L"251.9"}}, {}, 251},
        PromptCase{"NegativeFractionsRoundTowardMinusInfinity", {{L"-0.5"}}, {}, -1},
        PromptCase{"ZeroAndNegativesAreTaken", {{L"-7"}}, {}, -7},
        PromptCase{"Zero", {{L"0"}}, {}, 0},
        PromptCase{"CancelAndCloseAskAgain", {{L"", IDCANCEL}, {L"12", IDCANCEL}, {L"", 0}, {L"9"}},
                   {enterInteger, enterInteger, enterInteger}, 9},
        PromptCase{"WordsAndEmptyTextAskAgain", {{L"abc"}, {L""}, {L"12abc"}, {L"3"}},
                   {enterInteger, enterInteger, enterInteger}, 3},
        PromptCase{"BelowThe32BitRangeOverflows", {{L"-2147483649"}}, {}, std::nullopt},
        PromptCase{"LowestAddress", {{L"-2147483648"}}, {}, -2147483647 - 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Run by ctest a second time under a German locale, where the decimal
// separator is the comma.
class GermanPrompting : public Prompting {};

TEST_P(GermanPrompting, ReadsNumbersAsTheLocaleWritesThem) {
    // Where the locale could not be set up these fail: a run that could
    // not read a decimal comma has not shown that it can.
    ASSERT_EQ(LANG_GERMAN, PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())))
        << "needs a German user locale (LC_ALL=de_DE.UTF-8)";
    wchar_t separator[4] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4);
    ASSERT_STREQ(L",", separator) << "the German decimal separator";
    answerThePrompt();
}

// The comma must be read as the decimal sign: 251,9 rounds down to 251, and 252,5 is refused while
// 252,0 is exactly the limit and is taken.
INSTANTIATE_TEST_SUITE_P(
    Answers, GermanPrompting,
    testing::Values(PromptCase{"DecimalComma", {{L"251,9"}}, {}, 251},
                    PromptCase{"NegativeDecimalComma", {{L"-0,5"}}, {}, -1},
                    PromptCase{"CommaAboveTheTop", {{L"252,5"}, {L"252,0"}}, {lowerThan}, 252}),
    [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------- end to end

TEST_F(HostSession, TheLightRunsAndMirrorsInTheHostsWindow) {
    ASSERT_HR(S_OK, configure({{L"10"}}));
    show();
    EXPECT_TRUE(IsWindowVisible(windowHandle()));
    // Column 2 is lit in row 1 and column 3 in row 2. The first step sent must therefore carry 255
    // on channel 10 alone, and the second 255 on channel 11 alone.
    pressCell(2, 1);
    pressCell(3, 2);
    const auto steps = runLight(2);
    ASSERT_GE(steps.size(), 2u);
    for (const auto& step : steps) EXPECT_EQ((std::array<LONG, 4>{10, 11, 12, 13}), step.channels);
    EXPECT_EQ((std::array<LONG, 4>{255, 0, 0, 0}), steps[0].levels) << "column 2 first";
    EXPECT_EQ((std::array<LONG, 4>{0, 255, 0, 0}), steps[1].levels);

    clickButton(L"Receive");
    // Channel 12 is row 3, and 90 lies in the half band, so that row is bright below and black
    // above. Channel 13 is row 4, and 255 fills it.
    EXPECT_HR(S_OK, message(15, 12, 90).hr);
    EXPECT_HR(S_OK, message(15, 13, 255).hr);
    testing_support::WindowImage image(windowHandle());
    EXPECT_EQ(bright[2], image.at(pixels(columnMiddle(21)), pixels(rowAt(3, 160))));
    EXPECT_EQ(black, image.at(pixels(columnMiddle(21)), pixels(rowAt(3, 40))));
    EXPECT_EQ(bright[3], image.at(pixels(columnMiddle(21)), pixels(rowAt(4, 40))));

    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"Brisolt.dll"), "DllCanUnloadNow")));
    // With the test's own references gone, the loaded window is what still holds the library, and
    // S_FALSE says that it may not be unloaded. TearDown then closes the window through the stored
    // handle before it expects the unload.
    windowObject_.Reset();
    plugin_.Reset();
    EXPECT_HR(S_FALSE, canUnload()) << "a loaded window keeps its code";
}

// Keys typed into a host's plain GetMessage/DispatchMessage loop.
TEST_F(HostSession, TheKeyboardWalksAndPressesTheButtonsInAPlainHostLoop) {
    using testing_support::strike;
    const testing_support::KeyboardHost typed{"typed", testing_support::KeyWay::typed, testing_support::HostLoop::plain};
    // GetFocus sees only the focus of the calling thread, so this works because the window lives
    // on the thread that runs the test.
    const auto focused = [] { return platform::windowText(GetFocus()); };
    show();
    const HWND window = windowHandle();
    SetForegroundWindow(window);
    // Runs the host's loop once so that messages from showing and activating the window are
    // handled before focus is read.
    testing_support::runHostLoop(testing_support::HostLoop::plain, nullptr);
    ASSERT_EQ(window, GetForegroundWindow());
    ASSERT_EQ(L"Start", focused()) << "the first in the tab order";

    // Four tab stops, and the last Tab wraps from Dim back to Start. The list below goes backwards
    // from there and stops on Help, where the Space key needs the focus to be.
    for (const wchar_t* next : {L"Help", L"Receive", L"Dim", L"Start"}) {
        strike(typed, VK_TAB);
        EXPECT_EQ(next, focused()) << "Tab";
    }
    for (const wchar_t* previous : {L"Dim", L"Receive", L"Help"}) {
        strike(typed, VK_TAB, true);
        EXPECT_EQ(previous, focused()) << "Shift+Tab";
    }
    strike(typed, VK_SPACE);
    const HWND help = FindWindowW(nullptr, L"Info zu Brisolt4");
    ASSERT_NE(nullptr, help) << "Space on Help opens the help window";
    EXPECT_EQ(help, GetForegroundWindow());
    EXPECT_EQ(L"OK", focused());
    strike(typed, VK_TAB);
    EXPECT_EQ(L"OK", focused()) << "its one tab stop";
    strike(typed, VK_ESCAPE);
    EXPECT_FALSE(IsWindow(help));

    SetForegroundWindow(window);
    testing_support::runHostLoop(testing_support::HostLoop::plain, nullptr);
    ASSERT_EQ(L"Help", focused()) << "back where it was";
    // One step back from Help is Start. The button changes its caption when pressed and keeps the
    // focus, so a second Space presses Stop and the light is not left running.
    strike(typed, VK_TAB, true);
    strike(typed, VK_SPACE);
    EXPECT_EQ(L"Stop", focused()) << "Space on Start starts the light";
    strike(typed, VK_SPACE);
    EXPECT_EQ(L"Start", focused());
}

}  // namespace
