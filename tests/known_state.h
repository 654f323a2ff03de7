#pragma once
// Where every test that links the plug-in's code starts, whatever the test
// before it left behind: the module state as the library starts it, and
// the shared main window loaded afresh with its own fields as a new
// window has them.

#include "KavrelBrisolt.h"
#include "StandInHost.h"
#include "clsKavrelPlugIn.h"
#include "dialog_answerer.h"
#include "frmTutorMain.h"
#include "grid_places.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

inline void startFromKnownState(mainwindow::frmTutorMain& window) {
    // Dim mode belongs to the window object and outlives a reload; its
    // button is the one way back, and the reload then restores its caption.
    window.load();
    if (window.dimming()) SendMessageW(window.dimButton().hwnd(), BM_CLICK, 0, 0);
    window.unload();
    window.put_ViewMode(0);
    KavrelBrisolt::state.reset();
    window.load();
    ASSERT_FALSE(window.dimming());
    ASSERT_EQ(0, window.viewModeValue());
    ASSERT_FALSE(window.stepTimer().enabled());
}

// A plug-in object of the linked code, initialised with the stand-in
// host's helper over a host state of its own.
inline void createLinkedPlugin(Microsoft::WRL::ComPtr<IKavrelPlugin>& plugin, std::shared_ptr<host::HostState>& host) {
    ASSERT_HR(S_OK, plugin::clsKavrelPlugIn::createInstance(IID_PPV_ARGS(&plugin)));
    host = std::make_shared<host::HostState>();
    ASSERT_HR(S_OK, initWithStandInHelper(plugin.Get(), host));
}

// The fixture of the tests on the shared main window of the linked code:
// each case starts from the known state with a linked plug-in of its own,
// and ends with the window unloaded and the module state reset. A modal
// message that comes up meanwhile is answered and fails the case.
class LinkedMainWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { registerHostTypeLibrary(); }

    void SetUp() override {
        startFromKnownState(window_);
        ASSERT_NO_FATAL_FAILURE(createLinkedPlugin(plugin_, host_));
        // A step that fails brings up a modal message: answered, so that
        // the test fails instead of waiting for a user.
        stray_.emplace(std::vector<std::wstring>{L"Brisolt4"}, std::vector<DialogAnswer>{});
    }
    void TearDown() override {
        window_.unload();
        KavrelBrisolt::state.reset();
        if (stray_) {
            stray_->expectNone();
            stray_.reset();
        }
    }

    // Where a place in twips lies by the formula, not by the window's own mapping.
    COLORREF at(int x, int y) const { return window_.pixel(pixels(x), pixels(y)); }
    // The colour inside a cell, a little away from its white outline.
    COLORREF cellUpper(int step, int channel) const { return at(columnMiddle(step), rowAt(channel, 40)); }
    COLORREF cellLower(int step, int channel) const { return at(columnMiddle(step), rowAt(channel, 160)); }
    // The whole kept picture, pixel by pixel.
    std::vector<COLORREF> picture() const {
        RECT client{};
        GetClientRect(window_.hwnd(), &client);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) pixels.push_back(window_.pixel(x, y));
        return pixels;
    }

    mainwindow::frmTutorMain& window_ = mainwindow::sharedMainWindow();
    Microsoft::WRL::ComPtr<IKavrelPlugin> plugin_;
    std::shared_ptr<host::HostState> host_;
    std::optional<DialogAnswerer> stray_;
};

}  // namespace testing_support
