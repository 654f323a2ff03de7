#pragma once
// Helpers shared by the tests: paths beside the test executable, the
// registrations a host makes, and calls by name written briefly.

#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "owners.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Readable HRESULTs in failure messages.
#define EXPECT_HR(expected, actual) EXPECT_EQ(testing_support::hresultText(expected), testing_support::hresultText(actual))
#define ASSERT_HR(expected, actual) ASSERT_EQ(testing_support::hresultText(expected), testing_support::hresultText(actual))

namespace testing_support {

std::wstring binaryPath(const wchar_t* file);
inline std::wstring pluginPath() { return binaryPath(L"Brisolt.dll"); }

// Whether Brisolt.dll is loaded in this process.
bool pluginLoaded();

// Registers KavrelTypeLib.tlb as the host's installer would; once a process.
void registerHostTypeLibrary();

// DllRegisterServer of Brisolt.dll, as regsvr32 would.
void registerPlugin();
void unregisterPlugin();

// Init through the host's interface, with a new stand-in helper on `host`,
// as a host does it; the result is Init's HRESULT.
HRESULT initWithStandInHelper(IKavrelPlugin* plugin, const std::shared_ptr<host::HostState>& host);

// The outcome of IDispatch::Invoke by name, with its exception info.
struct DispatchResult {
    HRESULT hr = E_FAIL;
    platform::unique_variant value;
    HRESULT scode = S_OK;          // EXCEPINFO::scode when hr is DISP_E_EXCEPTION
    std::wstring description;      // EXCEPINFO::bstrDescription
};

// Arguments in declaration order.
DispatchResult invokeByName(IDispatch* object, const wchar_t* member, WORD flags,
                            std::vector<VARIANT> arguments = {});

std::wstring hresultText(HRESULT hr);

// The handle of a window object, read from its hWnd property as a host
// reads it; a failing read or a value other than VT_I4 fails the test
// and gives null.
HWND windowHandle(IDispatch* window);

// Whether a window is a push button to the dialog manager, which asks the
// window itself (WM_GETDLGCODE), whatever its class is called.
bool isPushButton(HWND window);

// The system's own text for a message id, as FormatMessage has it (no
// inserts filled, the line end trimmed); empty where it has none.
std::wstring systemText(DWORD id);

// One step as the helper received it: per row 1..4 the channel and the
// level of its SetChannel.
struct SentStep {
    std::array<LONG, 4> channels{};
    std::array<LONG, 4> levels{};
};
// The steps among recorded calls, each call checked against the helper's
// contract before it is read: per row MyStream (property get, no
// arguments), UserInteraction (method, none), MyStream again, SetChannel
// (method; VT_I4, VT_I4 | VT_BYREF and VT_BOOL True). A call out of place,
// or calls that make no whole step, fail the test; the reading stops at
// the first call out of place.
std::vector<SentStep> sentSteps(const std::vector<host::RecordedCall>& calls);

// Column c of 1..15 holding c in binary, row r full for bit r - 1, made by
// `press(step, row)`: a step's four levels then tell which column was sent.
void pressColumnNumbers(const std::function<void(int step, int row)>& press);
// The column number a step's levels spell, and those of the steps among
// recorded calls (read by sentSteps).
int columnNumber(const SentStep& step);
std::vector<int> columnsSent(const std::vector<host::RecordedCall>& calls);

// How many GDI and USER objects the process holds (under Wine, which does
// not count them, the GDI handle table's used entries and the thread's
// windows).
struct GuiObjects {
    long gdi;
    long user;
    bool operator==(const GuiObjects&) const = default;
};
inline void PrintTo(const GuiObjects& c, std::ostream* os) { *os << "GDI " << c.gdi << ", USER " << c.user; }
GuiObjects guiObjects();

// ------------------------------------------------ the registered DLL

// The fixture of the tests that drive the registered Brisolt.dll as a
// host does: the host's type library and the plug-in registered, the
// stand-in ModuleDescriptor class offered, and each case begun with the
// library freshly loaded, so with every value of its state as new. A
// case ends with expectUnloads(), once it has let go of everything.
class FreshLibrary : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void expectUnloads();

    // The plug-in as a host creates it, by its ProgID.
    template <class I>
    static void createPlugin(Microsoft::WRL::ComPtr<I>& object) {
        CLSID clsid{};
        ASSERT_HR(S_OK, CLSIDFromProgID(L"Brisolt.clsKavrelPlugIn", &clsid));
        ASSERT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)));
    }

    // The plug-in created, and initialised with a stand-in helper on a new
    // host state, as a host hands it its helper.
    static void createInitialised(Microsoft::WRL::ComPtr<IKavrelPlugin>& plugin, std::shared_ptr<host::HostState>& host);
    // Its window from its module descriptor, shown by name as a host shows
    // it, and the window's handle.
    static void showWindow(IKavrelPlugin* plugin, Microsoft::WRL::ComPtr<IDispatch>& window, HWND& handle);

    static host::DescriptorClass* descriptors_;
};

// A case on the plug-in created, initialised and its window shown, as a
// host does it, with the window's buttons found by their captions at
// load. It ends closing the window with its close box and letting go of
// everything, and then the library unloads.
class ShownPlugin : public FreshLibrary {
protected:
    void SetUp() override;
    void TearDown() override;
    // The window's handle read again, and its buttons.
    void findWindow();
    void findButtons();

    Microsoft::WRL::ComPtr<IKavrelPlugin> plugin_;
    std::shared_ptr<host::HostState> host_;
    Microsoft::WRL::ComPtr<IDispatch> window_;
    HWND hwnd_ = nullptr;
    std::array<HWND, 4> buttons_{};  // Start, Help, Receive, Dim: the tab order
};

}  // namespace testing_support

