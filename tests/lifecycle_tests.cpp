// The library's life in a host's process: it unloads when nothing of it is
// left, comes back with all state fresh, never unloads under a window that
// still exists, and its windows come and go without leaving objects behind.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "dialog_answerer.h"
#include "form.h"
#include "grid_places.h"
#include "twips.h"
#include "test_support.h"
#include "window_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using Microsoft::WRL::ComPtr;
using namespace std::chrono_literals;
using testing_support::invokeByName;

namespace {

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

HRESULT canUnloadNow() {
    HMODULE dll = GetModuleHandleW(L"Brisolt.dll");
    if (dll == nullptr) return S_OK;
    auto entry = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    return entry();
}

using testing_support::pixels;
using testing_support::pluginLoaded;

// One host's hold on the plug-in: created by ProgID, initialised, its
// window taken from a descriptor.
struct Session {
    // By the registered class, or from that factory.
    explicit Session(IClassFactory* factory = nullptr) {
        if (factory != nullptr)
            EXPECT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&plugin)));
        else
            EXPECT_HR(S_OK, CoCreateInstance(CLSID_clsKavrelPlugIn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin)));
        ComPtr<IDispatch> helper;
        EXPECT_HR(S_OK, host::createHelper(host).As(&helper));
        BSTR none = nullptr;
        IDispatch* h = helper.Get();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_HR(S_OK, plugin->Init(&none, &none, &h, &ok));
        ComPtr<IKavrelModule> module;
        plugin.As(&module);
        ComPtr<_ModuleDescriptor> descriptor;
        EXPECT_HR(S_OK, module->get_ModuleInfo(&descriptor));
        EXPECT_HR(S_OK, descriptor->get_Window(&window));
    }
    HWND hwnd() { return testing_support::windowHandle(window.Get()); }
    void click(const wchar_t* caption) { SendMessageW(FindWindowExW(hwnd(), nullptr, nullptr, caption), BM_CLICK, 0, 0); }
    LONG message(LONG msg, LONG arg1, LONG arg2) {
        LONG result = -1;
        plugin->MessageHandle(&msg, &arg1, &arg2, &result);
        return result;
    }
    // The colour in the middle of cell (step, row).
    COLORREF cell(int step, int row) {
        testing_support::WindowImage image(hwnd());
        return image.at(pixels(testing_support::columnMiddle(step)), pixels(testing_support::rowAt(row)));
    }

    std::shared_ptr<host::HostState> host = std::make_shared<host::HostState>();
    ComPtr<IKavrelPlugin> plugin;
    ComPtr<IDispatch> window;
};

using Lifecycle = testing_support::FreshLibrary;

TEST_F(Lifecycle, UnloadsWhenAllIsReleasedAndComesBackFresh) {
    {
        Session session;
        {
            testing_support::DialogAnswerer answerer({L"Demo Plugin Configuration"}, {{L"10"}});
            VARIANT_BOOL ok = VARIANT_FALSE;
            ASSERT_HR(S_OK, session.plugin->Configure(&ok));
        }
        session.click(L"Receive");
        EXPECT_EQ(0, session.message(15, 10, 200));  // row 1 full, last level 200
        SendMessageW(session.hwnd(), WM_CLOSE, 0, 0);
    }
    EXPECT_HR(S_OK, canUnloadNow());
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_FALSE(pluginLoaded()) << "the library unloaded";

    Session fresh;
    ASSERT_TRUE(pluginLoaded());
    fresh.message(15, 0, 200);
    EXPECT_EQ(RGB(0, 0, 0), fresh.cell(30, 1)) << "receive mode is off again";
    fresh.click(L"Receive");
    fresh.message(15, 10, 200);
    EXPECT_EQ(RGB(0, 0, 0), fresh.cell(30, 1)) << "the start address is 0 again";
    fresh.message(15, 0, 200);
    EXPECT_EQ(RGB(0, 0, 255), fresh.cell(30, 1)) << "and the last level 0: 200 repaints";
    SendMessageW(fresh.hwnd(), WM_CLOSE, 0, 0);
}

TEST_F(Lifecycle, AWindowThatExistsKeepsTheLibrary) {
    HWND window = nullptr;
    {
        Session session;
        window = session.hwnd();  // loaded, never shown
    }
    EXPECT_HR(S_FALSE, canUnloadNow()) << "its window procedure is the library's code";
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_TRUE(pluginLoaded());
    // It still works.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, testing_support::pressAt(1000, 300));
    testing_support::WindowImage image(window);
    EXPECT_EQ(RGB(0, 0, 128), image.at(pixels(1000), pixels(300)));

    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_HR(S_OK, canUnloadNow());
    expectUnloads();
}

// A button of a window, by its caption.
HWND buttonOf(HWND window, const wchar_t* caption) { return FindWindowExW(window, nullptr, nullptr, caption); }

// Tab on the Start button of a shown window moves the focus to Help, as
// the form's keys move it: asked of each window's own controls.
bool tabMovesOn(HWND window) {
    SetForegroundWindow(window);
    SetFocus(buttonOf(window, L"Start"));
    if (GetFocus() != buttonOf(window, L"Start")) return false;
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    return GetFocus() == buttonOf(window, L"Help");
}

bool classRegistered(HMODULE module, const std::wstring& name) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(module, name.c_str(), &info) != FALSE;
}

// The controls are of classes of the library's own, which come with its
// first window (no common controls library for them) and are gone before
// it may unload. A second library built from the same code, here a copy
// under another name, has classes of its own under the same names: each
// window's controls are its own library's, with its keys, and either
// library goes without taking the other's along.
TEST_F(Lifecycle, TheControlsClassesAreTheLibrarysOwnAndASecondCopyHasItsOwn) {
    ASSERT_EQ(nullptr, GetModuleHandleW(L"comctl32.dll")) << "nothing else in this process loads it";
    Session session;
    const HMODULE library = GetModuleHandleW(L"Brisolt.dll");
    ASSERT_NE(nullptr, library);
    ASSERT_HR(S_OK, invokeByName(session.window.Get(), L"Show", DISPATCH_METHOD).hr);
    const HWND window = session.hwnd();
    const HWND start = buttonOf(window, L"Start");
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(library), GetClassLongPtrW(start, GCLP_HMODULE));
    EXPECT_EQ(nullptr, GetModuleHandleW(L"comctl32.dll")) << "not with the window either";
    wchar_t name[64] = {};
    ASSERT_NE(0, GetClassNameW(start, name, 64));
    const std::wstring buttonClass = name;

    wchar_t path[MAX_PATH], folder[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(library, path, MAX_PATH));
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, folder));
    const std::wstring copy = std::wstring(folder) + L"BrisoltTwin.dll";
    ASSERT_TRUE(CopyFileW(path, copy.c_str(), FALSE));
    const HMODULE twin = LoadLibraryW(copy.c_str());
    ASSERT_NE(nullptr, twin);
    ASSERT_NE(library, twin);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto twinClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(twin, "DllGetClassObject")));
    const auto twinCanUnloadNow =
        reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(twin, "DllCanUnloadNow")));
    ASSERT_TRUE(twinClassObject != nullptr && twinCanUnloadNow != nullptr);
    {
        ComPtr<IClassFactory> factory;
        ASSERT_HR(S_OK, twinClassObject(CLSID_clsKavrelPlugIn, IID_PPV_ARGS(&factory)));
        Session second(factory.Get());
        ASSERT_HR(S_OK, invokeByName(second.window.Get(), L"Show", DISPATCH_METHOD).hr);
        const HWND other = second.hwnd();
        ASSERT_NE(window, other);
        const HWND otherStart = buttonOf(other, L"Start");
        ASSERT_NE(nullptr, otherStart);
        ASSERT_NE(0, GetClassNameW(otherStart, name, 64));
        EXPECT_EQ(buttonClass, name) << "the same name";
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(twin), GetClassLongPtrW(otherStart, GCLP_HMODULE)) << "its own library's class";
        EXPECT_NE(GetClassLongPtrW(start, GCLP_WNDPROC), GetClassLongPtrW(otherStart, GCLP_WNDPROC));
        EXPECT_TRUE(tabMovesOn(other));
        EXPECT_TRUE(tabMovesOn(window));
        SendMessageW(other, WM_CLOSE, 0, 0);
        ASSERT_FALSE(IsWindow(other));
        EXPECT_FALSE(classRegistered(twin, buttonClass)) << "gone with the copy's last window";
    }
    EXPECT_HR(S_OK, twinCanUnloadNow());
    ASSERT_TRUE(FreeLibrary(twin));
    EXPECT_EQ(nullptr, GetModuleHandleW(copy.c_str()));
    EXPECT_TRUE(classRegistered(library, buttonClass)) << "the first library keeps its own";
    EXPECT_TRUE(tabMovesOn(window));

    SendMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(window));
    EXPECT_FALSE(classRegistered(library, buttonClass)) << "gone with the last window, before the library may unload";
    session.window.Reset();
    session.plugin.Reset();
    EXPECT_HR(S_OK, canUnloadNow());
    EXPECT_EQ(nullptr, GetModuleHandleW(L"comctl32.dll"));
    expectUnloads();
    DeleteFileW(copy.c_str());
}

TEST_F(Lifecycle, AThousandLoadsOfTheMainWindowLeaveNoObjects) {
    Session session;
    auto cycle = [&] {
        ASSERT_HR(S_OK, invokeByName(session.window.Get(), L"Show", DISPATCH_METHOD).hr);
        session.click(L"Start");
        SendMessageW(session.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, testing_support::pressAt(1000, 300));
        SendMessageW(session.hwnd(), WM_CLOSE, 0, 0);
    };
    for (int i = 0; i < 20; ++i) cycle();  // whatever is made once, made now
    const auto before = testing_support::guiObjects();
    for (int i = 0; i < 1000; ++i) cycle();
    platform::pumpMessages();
    EXPECT_EQ(before, testing_support::guiObjects());
}

// ------------------------------- a host that lets go while our code runs

// What a host does in the middle of our code: it closes our windows,
// releases every reference it holds and asks COM to unload what is unused.
// The library must stay: its code is still on the stack.
enum class Inside {
    // The light runs on the shown window; the host lets go inside the
    // SetChannel of a step.
    aTicksSetChannel,
    // Configure before the host has shown the window; a host timer, which
    // the prompt's own loop runs, lets go while the prompt is open.
    thePrompt,
};
enum class Besides { nothing, theHelpWindowOpen, aClickWaiting };
struct LetGoCase {
    const char* name;
    Inside inside;
    Besides besides;
};
void PrintTo(const LetGoCase& c, std::ostream* os) { *os << c.name; }

std::function<void()> hostTimerAction;
void CALLBACK hostTimer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (hostTimerAction) hostTimerAction();
}

class LetGoWhileRunning : public Lifecycle, public testing::WithParamInterface<LetGoCase> {};

TEST_P(LetGoWhileRunning, TheLibraryStaysUntilItsCodeHasReturned) {
    const LetGoCase& c = GetParam();
    auto session = std::make_unique<Session>();
    const std::shared_ptr<host::HostState> host = session->host;
    IKavrelPlugin* const plugin = session->plugin.Get();
    HWND window = nullptr, about = nullptr;
    if (c.inside == Inside::aTicksSetChannel) {
        ASSERT_HR(S_OK, invokeByName(session->window.Get(), L"Show", DISPATCH_METHOD).hr);
        window = session->hwnd();
    } else if (c.besides == Besides::aClickWaiting) {
        window = session->hwnd();  // loaded for the click, never shown
    }
    if (c.besides == Besides::theHelpWindowOpen) {
        session->click(L"Help");
        about = FindWindowW(nullptr, L"Info zu Brisolt4");
        ASSERT_NE(nullptr, about);
    }
    bool lettingGo = false, stayedInside = false;
    auto letGo = [&] {
        lettingGo = true;
        if (about != nullptr) SendMessageW(about, WM_CLOSE, 0, 0);
        if (window != nullptr) SendMessageW(window, WM_CLOSE, 0, 0);
        session.reset();
        CoFreeUnusedLibrariesEx(0, 0);
        stayedInside = pluginLoaded();
    };
    // Waits, as the step or the prompt is under way; a press and a click
    // of Start, on a window that will be gone when their turn comes.
    auto postClick = [&] {
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, testing_support::pressAt(1000, 300));
        PostMessageW(FindWindowExW(window, nullptr, nullptr, L"Start"), BM_CLICK, 0, 0);
    };
    testing_support::DialogAnswerer messages({L"Brisolt4"}, {});

    if (c.inside == Inside::aTicksSetChannel) {
        // Row 1's SetChannel runs the host's loop, which lets the posted
        // click in; row 2's lets go.
        if (c.besides == Besides::aClickWaiting) host->pumpInSetChannel = 100ms;
        host->pumpEvery = 4;
        host->onChannel = [&](const host::ChannelEvent& event) {
            if (event.channel == 0 && c.besides == Besides::aClickWaiting && !lettingGo) postClick();
            if (event.channel == 1 && !lettingGo) letGo();
        };
        session->click(L"Start");
        platform::pumpMessagesFor(1500ms);
        host->onChannel = nullptr;
        ASSERT_TRUE(lettingGo) << "no step was sent";
        EXPECT_EQ(16u, host->calls.size()) << "the step went on to its end";
    } else {
        testing_support::DialogAnswerer prompt({L"Demo Plugin Configuration"}, {{L"7", IDOK, 1500ms}});
        hostTimerAction = letGo;
        ASSERT_NE(0u, SetTimer(nullptr, 0, 300, &hostTimer));
        if (c.besides == Besides::aClickWaiting) postClick();
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_HR(S_OK, plugin->Configure(&result));
        EXPECT_EQ(VARIANT_TRUE, result);
        hostTimerAction = nullptr;
        ASSERT_TRUE(lettingGo) << "the host's timer did not come while the prompt was open";
        EXPECT_EQ(1u, prompt.seen().size());
        EXPECT_TRUE(host->calls.empty());
    }
    EXPECT_TRUE(stayedInside) << "the library was unloaded under its own code";
    // Past the next beat: a Start that ran would have sent by then, one
    // that ran in a running light stopped it.
    const size_t sent = host->calls.size();
    platform::pumpMessagesFor(1300ms);
    EXPECT_EQ(sent, host->calls.size()) << "no click ran on the window that is gone";
    EXPECT_TRUE(messages.seen().empty()) << "no message";
    EXPECT_HR(S_OK, canUnloadNow()) << "once its code has returned, nothing holds it";
    expectUnloads();
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, LetGoWhileRunning,
    testing::Values(LetGoCase{"InATicksSetChannel", Inside::aTicksSetChannel, Besides::nothing},
                    LetGoCase{"InATicksSetChannelWithTheHelpWindowOpen", Inside::aTicksSetChannel,
                              Besides::theHelpWindowOpen},
                    LetGoCase{"InATicksSetChannelWithAClickWaiting", Inside::aTicksSetChannel, Besides::aClickWaiting},
                    LetGoCase{"WhileThePromptIsOpen", Inside::thePrompt, Besides::nothing},
                    LetGoCase{"WhileThePromptIsOpenWithAClickWaiting", Inside::thePrompt, Besides::aClickWaiting}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
