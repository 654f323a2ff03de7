// The grid's UI Automation elements of the linked window, counted: a
// reader in another process that walks every cell again and again gets
// the same elements, made on its first walk; and an element called while
// the window's thread is busy answers UIA_E_TIMEOUT within its bound.

#include "automation_api.h"
#include "child_process.h"
#include "frmTutorMain.h"
#include "known_state.h"
#include "test_support.h"
#include "ui_automation.h"

#include <gtest/gtest.h>
#include <uiautomationclient.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

class AutomationElements : public testing_support::LinkedMainWindow {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkedMainWindow::SetUp());
        window_.show();
        platform::pumpMessages();
    }
    std::wstring reader(const std::wstring& arguments) {
        return L"\"" + testing_support::binaryPath(L"accessible_reader.exe") + L"\" " + arguments + L" " +
               std::to_wstring(reinterpret_cast<INT_PTR>(window_.hwnd()));
    }
};

// Five walks: under Wine one takes 10 to 20 s (a dozen of its calls
// between the processes a cell, each of a few milliseconds), and one
// reader: several at once deadlock Wine's UI Automation itself in the
// process that provides the elements (its heap lock against its loader
// lock), also with a provider that has nothing of ours.
TEST_F(AutomationElements, RepeatedWalksOfEveryCellFromAnotherProcessMakeNoElementAfterTheFirst) {
    const unsigned long before = accessibility::automationElementsMade();
    testing_support::ChildProcess walker(reader(L"walk") + L" 5", true);
    ASSERT_TRUE(walker.waitFor("walked 1 ", std::chrono::seconds(300), true)) << walker.output();
    EXPECT_EQ((std::vector<std::string>{"walked 1 240"}), walker.lines("walked "));
    EXPECT_EQ(242ul, accessibility::automationElementsMade() - before) << "the root, the grid and 240 cells";
    walker.writeLine("on");
    EXPECT_EQ(0, walker.finish(std::chrono::seconds(600), true)) << walker.output();
    EXPECT_EQ((std::vector<std::string>{"walked 1 240", "walked 5 240"}), walker.lines("walked "));
    EXPECT_EQ(242ul, accessibility::automationElementsMade() - before) << "elements made after the first walk";
}

// A call from another thread, as UI Automation makes them, while this
// thread (the window's) sleeps: answered UIA_E_TIMEOUT after the bound of
// 3 s, not when the thread is back; then, the thread back, answered.
TEST_F(AutomationElements, AnElementCalledWhileTheWindowsThreadIsBusyAnswersTimeoutWithinItsBound) {
    IRawElementProviderSimple* cell = window_.accessibleObjects().automationCell({1, 1});
    const auto name = [&](HRESULT& hr, std::wstring& text, long& took) {
        const Clock::time_point start = Clock::now();
        VARIANT value;
        hr = cell->GetPropertyValue(UIA_NamePropertyId, &value);
        took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        text = V_VT(&value) == VT_BSTR ? V_BSTR(&value) : L"(none)";
        VariantClear(&value);
    };
    HRESULT hr = S_OK;
    std::wstring text;
    long took = 0;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        name(hr, text, took);
        done = true;
    });
    Sleep(5000);
    EXPECT_TRUE(done) << "the call waited for the window's thread";
    caller.join();
    EXPECT_EQ(testing_support::hresultText(static_cast<HRESULT>(0x80131505)), testing_support::hresultText(hr)) << "UIA_E_TIMEOUT";
    EXPECT_EQ(L"(none)", text);
    EXPECT_GE(took, 2900);
    EXPECT_LE(took, 4000);

    platform::pumpMessages();  // the late message
    done = false;
    std::thread again([&] {
        name(hr, text, took);
        done = true;
    });
    while (!done) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        platform::pumpMessages();
    }
    again.join();
    EXPECT_EQ(testing_support::hresultText(S_OK), testing_support::hresultText(hr));
    EXPECT_EQ(L"Channel 1, step 1", text);
}

}  // namespace
