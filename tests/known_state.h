#pragma once
// Where every test that links the plug-in's code starts, whatever the test
// before it left behind: the module state as the library starts it, and
// the shared main window loaded afresh with its own fields as a new
// window has them.

#include "KavrelBrisolt.h"
#include "StandInHost.h"
#include "clsKavrelPlugIn.h"
#include "frmTutorMain.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <memory>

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

}  // namespace testing_support
