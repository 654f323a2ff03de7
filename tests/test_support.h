#pragma once
// Helpers shared by the tests: paths beside the test executable, the
// registrations a host makes, and calls by name written briefly.

#include "KavrelTypeLib.h"
#include "StandInHost.h"
#include "owners.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

std::wstring binaryPath(const wchar_t* file);
inline std::wstring pluginPath() { return binaryPath(L"Brisolt.dll"); }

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

}  // namespace testing_support

// Readable HRESULTs in failure messages.
#define EXPECT_HR(expected, actual) EXPECT_EQ(testing_support::hresultText(expected), testing_support::hresultText(actual))
#define ASSERT_HR(expected, actual) ASSERT_EQ(testing_support::hresultText(expected), testing_support::hresultText(actual))
