// One event at a time, under hosts less kind than our own: a helper whose
// calls run a message loop for a while (as a host's modal wait does), a
// prompt held open, clicks and presses posted in the middle of a step, the
// window closed inside a step, the outer loop a plain GetMessage loop, and
// handlers that fail for real. Through the registered DLL only, real
// window messages, the picture read back from the window. Every test
// starts with the library freshly loaded.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "dialog_answerer.h"
#include "form.h"
#include "grid_colours.h"
#include "grid_places.h"
#include "test_support.h"
#include "twips.h"
#include "window_image.h"

#include <gtest/gtest.h>

#include <functional>

using Microsoft::WRL::ComPtr;
using namespace std::chrono_literals;
using testing_support::DialogAnswerer;
using testing_support::invokeByName;

namespace {

using testing_support::systemText;

using testing_support::black;
using testing_support::bright;
using testing_support::plain;
using testing_support::red;
using Clock = std::chrono::steady_clock;

using testing_support::cellCentre;
using testing_support::columnMiddle;
using testing_support::pixels;
using testing_support::rowAt;

// The host's outer loop: one that pumps with PeekMessage, or a plain
// GetMessage/DispatchMessage loop that knows nothing of our windows.
enum class Loop { peek, plain };
void PrintTo(Loop loop, std::ostream* os) { *os << (loop == Loop::peek ? "PeekMessage loop" : "GetMessage loop"); }

void runLoop(Loop loop, std::chrono::milliseconds duration) {
    if (loop == Loop::peek) {
        platform::pumpMessagesFor(duration);
        return;
    }
    // The timer only wakes the loop up: a loop inside a host's call may
    // take its messages.
    const Clock::time_point end = Clock::now() + duration;
    const UINT_PTR wakeUp = SetTimer(nullptr, 0, 50, nullptr);
    MSG message;
    while (Clock::now() < end && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, wakeUp);
}

class OneAtATime : public testing_support::ShownPlugin {
protected:
    void TearDown() override {
        if (host_) {
            host_->onChannel = nullptr;
            host_->pumpInSetChannel = host_->pumpInUserInteraction = 0ms;
        }
        ShownPlugin::TearDown();
    }

    void press(int step, int row) { SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, cellCentre(step, row)); }
    void postPress(int step, int row) { PostMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, cellCentre(step, row)); }
    void click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
    void postClick(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

    void pressColumnNumbers() {
        testing_support::pressColumnNumbers([&](int step, int row) { press(step, row); });
    }
    // The steps the host received, each checked to be whole and sent to
    // the channels from the start address on: the column each stood on.
    std::vector<int> stepsSent(LONG startAddress = 0) {
        std::vector<int> columns;
        for (const testing_support::SentStep& step : testing_support::sentSteps(host_->calls)) {
            EXPECT_EQ((std::array<LONG, 4>{startAddress, startAddress + 1, startAddress + 2, startAddress + 3}),
                      step.channels);
            columns.push_back(testing_support::columnNumber(step));
        }
        return columns;
    }

    enum class Look { off, half, full, lit, other };
    Look cellLook(int step, int row) {
        testing_support::WindowImage image(hwnd_);
        const int x = pixels(columnMiddle(step));
        const COLORREF upper = image.at(x, pixels(rowAt(row, 40))), lower = image.at(x, pixels(rowAt(row, 160)));
        if (upper == black && lower == black) return Look::off;
        if (upper == black && lower == plain[row - 1]) return Look::half;
        if (upper == plain[row - 1] && lower == plain[row - 1]) return Look::full;
        if (upper == bright[row - 1] && lower == bright[row - 1]) return Look::lit;
        return Look::other;
    }
    std::vector<int> redMarkers() {
        testing_support::WindowImage image(hwnd_);
        std::vector<int> steps;
        for (int step = 1; step <= 60; ++step)
            if (image.at(pixels(columnMiddle(step)), pixels(testing_support::markerMiddle)) == red)
                steps.push_back(step);
        return steps;
    }

    // The buttons by name.
    HWND& start_ = buttons_[0];
    HWND& help_ = buttons_[1];
    HWND& receive_ = buttons_[2];
    HWND& dim_ = buttons_[3];
};

// ------------------------------------------------------ a host that waits

struct WaitCase {
    const char* name;
    std::chrono::milliseconds inUserInteraction, inSetChannel;
    int every;  // the wait comes at every n-th call of the member
    std::chrono::milliseconds run;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class HostThatWaits : public OneAtATime, public testing::WithParamInterface<WaitCase> {};

TEST_P(HostThatWaits, NoTickStartsInsideAnotherAndTheBeatGoesOn) {
    const WaitCase& c = GetParam();
    pressColumnNumbers();
    host_->pumpInUserInteraction = c.inUserInteraction;
    host_->pumpInSetChannel = c.inSetChannel;
    host_->pumpEvery = c.every;
    click(start_);
    const Clock::time_point started = Clock::now();
    host_->waitsEnd = started + c.run;
    platform::pumpMessagesFor(c.run);
    click(start_);
    ASSERT_EQ(L"Start", platform::windowText(start_));

    EXPECT_EQ(1, host_->deepestCalls) << "no host call ran inside another";
    const std::vector<int> steps = stepsSent();
    ASSERT_GE(steps.size(), 2u);
    for (size_t k = 0; k < steps.size(); ++k) EXPECT_EQ(static_cast<int>(k) + 2, steps[k]) << "step " << k;

    // No step before the first beat, a second after Start. On which beat
    // each step starts is checked to the millisecond, on a clock the test
    // sets, by mainwindow_tests' BeatThroughAHostThatWaits.
    for (size_t k = 0; k < steps.size(); ++k) {
        const double after = std::chrono::duration<double>(host_->calls[16 * k].at - started).count();
        EXPECT_GE(after, 0.7) << "step " << k << " began " << after << " s after Start";
    }

    // The picture shows the step last sent, and only that one.
    const int last = steps.back();
    EXPECT_EQ(std::vector<int>{last}, redMarkers());
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(last & (1 << (row - 1)) ? Look::lit : Look::off, cellLook(last, row)) << "row " << row;
        EXPECT_EQ((last - 1) & (1 << (row - 1)) ? Look::full : Look::off, cellLook(last - 1, row)) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HostThatWaits,
    testing::Values(WaitCase{"UserInteractionWaitsOnceAStep", 1500ms, 0ms, 4, 6500ms},
                    WaitCase{"SetChannelWaitsOnceAStep", 0ms, 1500ms, 4, 6500ms},
                    WaitCase{"EveryCallWaits", 300ms, 300ms, 1, 6000ms}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------- what comes during a step

class DuringAStep : public OneAtATime, public testing::WithParamInterface<Loop> {};

TEST_P(DuringAStep, ClicksAndPressesWaitUntilItHasEndedAndKeepTheirOrder) {
    click(receive_);  // on, so that a channel value repaints at once
    host_->pumpInSetChannel = 600ms;
    host_->pumpEvery = 4;
    host_->waitsEnd = Clock::now() + 2300ms;
    bool posted = false;
    std::vector<Look> seenInStep;
    HRESULT messageResult = E_FAIL;
    Look rowFourInStep = Look::other;
    host_->onChannel = [&](const host::ChannelEvent& event) {
        if (event.channel == 0 && !posted) {
            // Row 1 of the first step: the host waits after this call.
            posted = true;
            postPress(30, 2);
            postClick(dim_);
            postPress(31, 2);
        } else if (event.channel == 1 && posted && messageResult == E_FAIL) {
            // A host call meanwhile cannot wait: it runs at once.
            LONG msg = 15, channel = 3, level = 200, result = -1;
            messageResult = plugin_->MessageHandle(&msg, &channel, &level, &result);
            rowFourInStep = cellLook(45, 4);
        } else if (event.channel == 3 && posted && seenInStep.empty()) {
            seenInStep = {cellLook(30, 2), cellLook(31, 2)};
        }
    };
    click(start_);
    runLoop(GetParam(), 2300ms);
    host_->onChannel = nullptr;
    click(start_);

    ASSERT_TRUE(posted) << "no step was sent";
    EXPECT_HR(S_OK, messageResult);
    EXPECT_EQ(Look::lit, rowFourInStep) << "the channel value was shown inside the step";
    EXPECT_EQ((std::vector<Look>{Look::off, Look::off}), seenInStep) << "nothing was handled inside the step";
    EXPECT_EQ(1, host_->deepestCalls);
    EXPECT_FALSE(stepsSent().empty());
    // In order, each once: the first press full, then Dim, the second half.
    EXPECT_EQ(Look::full, cellLook(30, 2));
    EXPECT_EQ(Look::half, cellLook(31, 2));
}

INSTANTIATE_TEST_SUITE_P(Loops, DuringAStep, testing::Values(Loop::peek, Loop::plain),
                         [](const auto& info) { return info.param == Loop::peek ? "PeekLoop" : "PlainLoop"; });

TEST_F(OneAtATime, NoTickRunsInsideAConfigurePromptHeldOpen) {
    click(start_);
    platform::pumpMessagesFor(1300ms);
    ASSERT_EQ(1u, stepsSent().size()) << "one step before the prompt";
    const size_t before = host_->calls.size();

    // Dispatched by the prompt's own loop while it is open.
    postPress(20, 1);
    postClick(dim_);
    postPress(21, 1);
    std::vector<testing_support::SeenDialog> seen;
    {
        DialogAnswerer answerer({L"Demo Plugin Configuration", L"Brisolt4"}, {{L"7", IDOK, 3000ms}});
        VARIANT_BOOL result = VARIANT_FALSE;
        const Clock::time_point asked = Clock::now();
        ASSERT_HR(S_OK, plugin_->Configure(&result));
        EXPECT_EQ(VARIANT_TRUE, result);
        EXPECT_GE(Clock::now() - asked, 2900ms) << "the prompt was open for 3 s";
        seen = answerer.seen();
    }
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(before, host_->calls.size()) << "no step was sent while the prompt was open";
    EXPECT_EQ(1, host_->deepestCalls);
    EXPECT_EQ(Look::off, cellLook(20, 1)) << "the press waits for the prompt to end";

    platform::pumpMessagesFor(1300ms);
    EXPECT_EQ(Look::full, cellLook(20, 1));
    EXPECT_EQ(Look::half, cellLook(21, 1));
    // The light goes on, from the new start address.
    const auto& calls = host_->calls;
    ASSERT_GE(calls.size(), before + 16);
    EXPECT_EQ(7, calls[before + 3].values[0]);
    click(start_);
}

// ------------------------------------- the window closed inside a step

struct CloseCase {
    const char* name;
    bool showAgain;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ClosedInAStep : public OneAtATime, public testing::WithParamInterface<CloseCase> {};

TEST_P(ClosedInAStep, TheStepEndsWithoutPaintingOrAnError) {
    pressColumnNumbers();
    const HWND first = hwnd_;
    bool closed = false;
    host_->onChannel = [&](const host::ChannelEvent& event) {
        if (event.channel != 1 || closed) return;
        closed = true;
        SendMessageW(first, WM_CLOSE, 0, 0);
        if (GetParam().showAgain) invokeByName(window_.Get(), L"Show", DISPATCH_METHOD);
    };
    DialogAnswerer answerer({L"Brisolt4"}, {});
    click(start_);
    platform::pumpMessagesFor(1500ms);
    host_->onChannel = nullptr;

    ASSERT_TRUE(closed);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(16u, host_->calls.size()) << "the step was sent to its end";
    platform::pumpMessagesFor(1200ms);
    EXPECT_EQ(16u, host_->calls.size()) << "the light went with the window";
    EXPECT_TRUE(answerer.seen().empty()) << "no message";

    if (!GetParam().showAgain) {
        EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Brisolt"));
        return;
    }
    findWindow();
    ASSERT_NE(first, hwnd_);
    EXPECT_TRUE(IsWindowVisible(hwnd_));
    EXPECT_TRUE(redMarkers().empty()) << "a fresh load shows no marker";
    testing_support::WindowImage image(hwnd_);
    for (int step = 1; step <= 60; ++step)
        EXPECT_EQ(GetSysColor(COLOR_BTNFACE),
                  image.at(pixels(columnMiddle(step)), pixels(testing_support::markerMiddle)))
            << step;
    EXPECT_EQ(Look::off, cellLook(2, 2)) << "nor a lit column";
    EXPECT_EQ(L"Start", platform::windowText(start_));
}

INSTANTIATE_TEST_SUITE_P(Close, ClosedInAStep,
                         testing::Values(CloseCase{"Closed", false}, CloseCase{"ClosedAndShownAgain", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ failing handlers

// A button that refuses its new caption, as a window may.
WNDPROC buttonProcedure = nullptr;
LRESULT CALLBACK refusingCaption(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CallWindowProcW(buttonProcedure, window, message, wParam, lParam);
}

// No window captioned "Info", the help window as it is made, can be made.
LRESULT CALLBACK refusingHelpWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* made = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        if (!IS_INTRESOURCE(made->lpszName) && lstrcmpW(made->lpszName, L"Info") == 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct FailCase {
    const char* name;
    const wchar_t* button;  // by its caption
    DWORD error;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FailingHandler : public OneAtATime, public testing::WithParamInterface<FailCase> {};

TEST_P(FailingHandler, ShowsItsErrorOnceAndLeavesTheWindowUsable) {
    const FailCase& c = GetParam();
    const HWND button = FindWindowExW(hwnd_, nullptr, nullptr, c.button);
    ASSERT_NE(nullptr, button);
    HHOOK hook = nullptr;
    if (c.error == ERROR_NOT_ENOUGH_MEMORY) {
        hook = SetWindowsHookExW(WH_CBT, &refusingHelpWindow, nullptr, GetCurrentThreadId());
        ASSERT_NE(nullptr, hook);
    } else {
        buttonProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&refusingCaption)));
        ASSERT_NE(nullptr, buttonProcedure);
    }
    std::vector<testing_support::SeenDialog> seen;
    {
        DialogAnswerer answerer({L"Brisolt4"}, {});
        click(button);
        platform::pumpMessagesFor(200ms);
        seen = answerer.seen();
    }
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    if (buttonProcedure != nullptr)
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buttonProcedure));
    buttonProcedure = nullptr;

    ASSERT_EQ(1u, seen.size()) << "one message";
    EXPECT_EQ(systemText(HRESULT_FROM_WIN32(c.error)), seen[0].text);
    EXPECT_EQ(std::vector<std::wstring>{L"OK"}, seen[0].buttons);
    EXPECT_FALSE(systemText(HRESULT_FROM_WIN32(c.error)).empty());

    // The window and the host go on.
    ASSERT_TRUE(IsWindow(hwnd_));
    EXPECT_TRUE(IsWindowVisible(hwnd_));
    press(12, 3);
    EXPECT_EQ(Look::full, cellLook(12, 3));
    BSTR name = nullptr;
    ComPtr<_clsKavrelPlugIn> own;
    ASSERT_HR(S_OK, plugin_.As(&own));
    EXPECT_HR(S_OK, own->get_PluginName(&name));
    SysFreeString(name);
    if (c.error == ERROR_NOT_ENOUGH_MEMORY) {
        EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Info zu Brisolt4"));
        click(help_);
        const HWND about = FindWindowW(nullptr, L"Info zu Brisolt4");
        EXPECT_NE(nullptr, about) << "Help works again";
        if (about != nullptr) SendMessageW(about, WM_CLOSE, 0, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, FailingHandler,
    testing::Values(FailCase{"Start", L"Start", ERROR_ACCESS_DENIED}, FailCase{"Dim", L"Dim", ERROR_ACCESS_DENIED},
                    FailCase{"Receive", L"Receive", ERROR_ACCESS_DENIED},
                    FailCase{"Help", L"Help", ERROR_NOT_ENOUGH_MEMORY}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
