/*
 * Drives a COM plug-in from GoogleTest as a host would: the fixtures register it, create it with a
 * helper object, show its window and, once their references are gone, check that its DLL unloads.
 * One descriptor object serves a whole suite, so its rules are put back to defaults before each
 * test. Window members are called late-bound through invokeByName. Calls recorded on the host side
 * go through sentSteps, which checks their pattern and groups them into steps, and columnNumber
 * then packs each step into a four-bit number. The remaining helpers count GUI objects and turn
 * error codes into text.
 */
#include "test_support.h"

#include "HostSetup.h"
#include "dialog_answerer.h"
#include "host_loops.h"
#include "error.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <winternl.h>
#include <cstdio>
#include <cwctype>

namespace testing_support {

std::wstring binaryPath(const wchar_t* file) { return host::executableFolder() + file; }

// The flag is set only after the registration returns, so one that throws is tried again by the
// next suite.
void registerHostTypeLibrary() {
    static bool done = false;
    if (done) return;
    host::registerHostTypeLibrary(binaryPath(L"KavrelTypeLib.tlb"));
    done = true;
}

void registerPlugin() { host::registerServerDll(pluginPath()); }
void unregisterPlugin() { host::unregisterServerDll(pluginPath()); }

// GetModuleHandleW takes no reference on the module, so asking does not itself keep the library
// loaded.
bool pluginLoaded() { return GetModuleHandleW(L"Brisolt.dll") != nullptr; }

// Static, so every fixture derived from this one uses the same pointer; it is null outside a
// running suite.
host::DescriptorClass* FreshLibrary::descriptors_ = nullptr;

void FreshLibrary::SetUpTestSuite() {
    registerHostTypeLibrary();
    registerPlugin();
    descriptors_ = new host::DescriptorClass;
}

// Only the descriptor object goes away here; the registrations made in SetUpTestSuite are left in
// place.
void FreshLibrary::TearDownTestSuite() {
    delete descriptors_;
    descriptors_ = nullptr;
}

void FreshLibrary::SetUp() {
    // A delay of 0 asks COM to unload unused DLLs at once instead of after its usual waiting time,
    // so a library left idle by an earlier test is gone before the check.
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_FALSE(pluginLoaded()) << "the library must start fresh";
    *descriptors_->rules = host::DescriptorRules{};
}

// A fatal assertion leaves only the function it stands in, so a failure inside createPlugin has to
// be looked for here before plugin is used. The host state is handed back through the second
// parameter for the test to inspect.
void FreshLibrary::createInitialised(Microsoft::WRL::ComPtr<IKavrelPlugin>& plugin, std::shared_ptr<host::HostState>& host) {
    createPlugin(plugin);
    if (testing::Test::HasFatalFailure()) return;
    host = std::make_shared<host::HostState>();
    ASSERT_HR(S_OK, initWithStandInHelper(plugin.Get(), host));
}

// Goes from the plug-in to its module, then its descriptor, then the window object. Show is called
// before the handle is read, and a null handle afterwards is a fatal failure.
void FreshLibrary::showWindow(IKavrelPlugin* plugin, Microsoft::WRL::ComPtr<IDispatch>& window, HWND& handle) {
    Microsoft::WRL::ComPtr<IKavrelModule> module;
    ASSERT_HR(S_OK, plugin->QueryInterface(IID_PPV_ARGS(&module)));
    Microsoft::WRL::ComPtr<_ModuleDescriptor> descriptor;
    ASSERT_HR(S_OK, module->get_ModuleInfo(&descriptor));
    ASSERT_HR(S_OK, descriptor->get_Window(&window));
    ASSERT_HR(S_OK, invokeByName(window.Get(), L"Show", DISPATCH_METHOD).hr);
    handle = windowHandle(window.Get());
    ASSERT_NE(nullptr, handle);
}

// Call this only after every reference to the plug-in's objects has been released; one still held
// keeps the DLL loaded and fails the test.
void FreshLibrary::expectUnloads() {
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(pluginLoaded()) << "releasing everything lets the library unload";
}

// Each stage relies on the one before it, so set-up stops at the first fatal failure rather than
// going on with empty pointers.
void ShownPlugin::SetUp() {
    FreshLibrary::SetUp();
    if (HasFatalFailure()) return;
    createInitialised(plugin_, host_);
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showWindow(plugin_.Get(), window_, hwnd_));
    ASSERT_NO_FATAL_FAILURE(findButtons());
}

// The order matters: the window is closed and the host loop run while the plug-in's objects are
// still alive, then the references are dropped, and only then is unloading checked. IsWindow skips
// the close when the test has already destroyed the window or never got one.
void ShownPlugin::TearDown() {
    if (IsWindow(hwnd_)) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    runHostLoop(HostLoop::plain, nullptr);
    window_.Reset();
    plugin_.Reset();
    host_.reset();
    expectUnloads();
}

// Reads the handle again from the window object, then the buttons, since child handles found under
// an earlier window would be stale.
void ShownPlugin::findWindow() {
    hwnd_ = windowHandle(window_.Get());
    findButtons();
}

// The caption order fixes the indexes: buttons_[0] is Start and buttons_[3] is Dim. Only direct
// children of hwnd_ are searched, and the first one missing ends the search.
void ShownPlugin::findButtons() {
    const wchar_t* captions[] = {L"Start", L"Help", L"Receive", L"Dim"};
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = FindWindowExW(hwnd_, nullptr, nullptr, captions[i]);
        ASSERT_NE(nullptr, buttons_[i]) << "no button " << testing::PrintToString(std::wstring(captions[i]));
    }
}

void DialogAnswerer::expectNone() {
    for (const auto& dialog : seen()) ADD_FAILURE() << "a message came up: " << testing::PrintToString(dialog.text);
}

HWND windowHandle(IDispatch* window) {
    DispatchResult handle = invokeByName(window, L"hWnd", DISPATCH_PROPERTYGET);
    if (handle.hr != S_OK || V_VT(&handle.value) != VT_I4) {
        ADD_FAILURE() << "hWnd read " << testing::PrintToString(hresultText(handle.hr)) << " of type "
                      << V_VT(&handle.value) << ", not a VT_I4";
        return nullptr;
    }
    // Going through LONG_PTR widens the 32-bit value with its sign, the way Windows extends window
    // handles.
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I4(&handle.value)));
}

// Returns S_OK only if Init both succeeded and set its result to VARIANT_TRUE: a success code with
// any other result becomes E_FAIL, while a failure code is passed on unchanged.
HRESULT initWithStandInHelper(IKavrelPlugin* plugin, const std::shared_ptr<host::HostState>& host) {
    Microsoft::WRL::ComPtr<IDispatch> helper;
    const HRESULT made = host::createHelper(host).As(&helper);
    if (FAILED(made)) return made;
    platform::unique_bstr title(L"Test host"), file(L"Brisolt.dll");
    BSTR titleText = title.get(), fileText = file.get();
    IDispatch* helperRef = helper.Get();
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = plugin->Init(&titleText, &fileText, &helperRef, &result);
    return SUCCEEDED(hr) && result != VARIANT_TRUE ? E_FAIL : hr;
}

// Takes the arguments in natural reading order. They are not cleared here, so strings or objects
// inside them stay the caller's to free. If the name lookup fails, its error is returned and
// nothing is invoked.
DispatchResult invokeByName(IDispatch* object, const wchar_t* member, WORD flags, std::vector<VARIANT> arguments) {
    DispatchResult outcome;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    outcome.hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(outcome.hr)) return outcome;
    // DISPPARAMS holds arguments last first: {a, b, c} must be passed as {c, b, a}.
    std::reverse(arguments.begin(), arguments.end());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), nullptr, static_cast<UINT>(arguments.size()),
                      0};
    // A property put must name its new value with DISPID_PROPERTYPUT. The one named argument is
    // the first in the reversed array, so the caller puts the new value last and must pass at
    // least one argument.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    platform::unique_excepinfo exception;
    UINT argumentError = 0;
    outcome.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, outcome.value.put(), &exception,
                                &argumentError);
    if (outcome.hr == DISP_E_EXCEPTION) {
        // A server may put off filling in the exception details until asked, so this has to run
        // before scode and the description are read.
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        outcome.scode = exception.scode;
        if (exception.bstrDescription) outcome.description = exception.bstrDescription;
    }
    return outcome;
}

namespace {
// GetGuiResources is a stub under Wine (0, ERROR_CALL_NOT_IMPLEMENTED);
// there GDI objects are counted in the process's GDI handle table as Wine
// lays it out, trusted only when a brush made and deleted shows in it, and
// USER objects as the thread's windows.

#pragma pack(push, 1)
struct WineGdiEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;
    std::uint8_t type;  // 0: free
    std::uint8_t flags;
    std::uint64_t user;
};
#pragma pack(pop)
// The table is indexed by this stride: 8 + 4 + 2 + 1 + 1 + 8 = 24 bytes, with no padding. Any
// other size would misread every entry after the first.
static_assert(sizeof(WineGdiEntry) == 24);

std::optional<long> wineGdiObjects() {
    PROCESS_BASIC_INFORMATION process{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &process, sizeof process, nullptr) != 0)
        return std::nullopt;
    const auto* peb = reinterpret_cast<const BYTE*>(process.PebBaseAddress);
    // GdiSharedHandleTable of a 32-bit process's PEB.
    const auto* table = *reinterpret_cast<const WineGdiEntry* const*>(peb + 0x94);
    if (table == nullptr) return std::nullopt;
    const auto count = [table] {
        long used = 0;
        for (int i = 0; i < 0x10000; ++i) used += table[i].type != 0;
        return used;
    };
    const long before = count();
    const HBRUSH probe = CreateSolidBrush(RGB(1, 2, 3));
    const long with = count();
    DeleteObject(probe);
    // With 40 objects in use, the counts must run 40, 41, 40. Anything else, including another
    // thread making or deleting an object meanwhile, gives no result rather than a doubtful one.
    if (with != before + 1 || count() != before) return std::nullopt;
    return before;
}

BOOL CALLBACK countWindow(HWND window, LPARAM counter);
// Does not recurse, because EnumChildWindows already visits all descendants; going deeper here
// would count grandchildren more than once.
BOOL CALLBACK countChild(HWND, LPARAM counter) {
    ++*reinterpret_cast<long*>(counter);
    return TRUE;
}
BOOL CALLBACK countWindow(HWND window, LPARAM counter) {
    ++*reinterpret_cast<long*>(counter);
    EnumChildWindows(window, &countChild, counter);
    return TRUE;
}

}  // namespace

GuiObjects guiObjects() {
    // Zero can be a genuine count, so the last error is cleared first: only zero together with
    // ERROR_CALL_NOT_IMPLEMENTED leads to the fallback below.
    SetLastError(ERROR_SUCCESS);
    const long gdi = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    if (gdi != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
        return {gdi, static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS))};
    const std::optional<long> table = wineGdiObjects();
    if (!table) ADD_FAILURE() << "no way to count GDI objects here";
    long windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), &countWindow, reinterpret_cast<LPARAM>(&windows));
    // If the table could not be used, the GDI count is -1 and the test has already been marked as
    // failed.
    return {table.value_or(-1), windows};
}


// A step is 16 calls: four rows, each the same run of four calls, the last of which carries the
// values. With 35 calls a failure is reported, the first two steps are still decoded and the last
// three calls are ignored.
std::vector<SentStep> sentSteps(const std::vector<host::RecordedCall>& calls) {
    const struct {
        const wchar_t* member;
        WORD flags;
        std::vector<VARTYPE> types;
    } row[4] = {
        {L"MyStream", DISPATCH_PROPERTYGET, {}},
        {L"UserInteraction", DISPATCH_METHOD, {}},
        {L"MyStream", DISPATCH_PROPERTYGET, {}},
        {L"SetChannel", DISPATCH_METHOD, {VT_I4, VT_I4 | VT_BYREF, VT_BOOL}},
    };
    std::vector<SentStep> steps;
    if (calls.size() % 16 != 0) ADD_FAILURE() << calls.size() << " calls make no whole number of steps of 16";
    for (size_t first = 0; first + 16 <= calls.size(); first += 16) {
        SentStep step;
        for (size_t k = 0; k < 16; ++k) {
            const host::RecordedCall& call = calls[first + k];
            const auto& expected = row[k % 4];
            // The types first: they say how many values there are.
            const bool fits = call.member == expected.member && call.flags == expected.flags &&
                              call.types == expected.types && (k % 4 != 3 || call.values[2] != 0);
            if (!fits) {
                ADD_FAILURE() << "call " << first + k + 1 << " is " << testing::PrintToString(call.member)
                              << " (flags " << call.flags << ", argument types "
                              << testing::PrintToString(call.types) << ", values "
                              << testing::PrintToString(call.values) << "); expected "
                              << testing::PrintToString(std::wstring(expected.member)) << " (flags "
                              << expected.flags << ", argument types " << testing::PrintToString(expected.types)
                              << (k % 4 == 3 ? ", the last True" : "") << ")";
                // After a mismatch the grouping can't be relied on, so only the steps completed
                // before it are returned.
                return steps;
            }
            // k / 4 is the row: the call at k = 7 fills channels[1] and levels[1].
            if (k % 4 == 3) {
                step.channels[k / 4] = call.values[0];
                step.levels[k / 4] = call.values[1];
            }
        }
        steps.push_back(step);
    }
    return steps;
}

// Presses, for each step from 1 to 15, the rows whose bits are set in the step's number, row 1
// being the lowest bit. Step 5 is binary 0101, so rows 1 and 3 are pressed.
void pressColumnNumbers(const std::function<void(int step, int row)>& press) {
    for (int step = 1; step <= 15; ++step)
        for (int row = 1; row <= 4; ++row)
            if (step & (1 << (row - 1))) press(step, row);
}

// Uses the same bit order as pressColumnNumbers: levels 255, 0, 255, 0 give 1 + 4 = 5. A level
// other than 255 counts as off.
int columnNumber(const SentStep& step) {
    int column = 0;
    for (int row = 1; row <= 4; ++row)
        if (step.levels[row - 1] == 255) column |= 1 << (row - 1);
    return column;
}

// The result is shorter than expected when sentSteps stops at a mismatch, which it has then
// reported itself.
std::vector<int> columnsSent(const std::vector<host::RecordedCall>& calls) {
    std::vector<int> columns;
    for (const SentStep& step : sentSteps(calls)) columns.push_back(columnNumber(step));
    return columns;
}

// DLGC_BUTTON alone is not enough, since check boxes answer with it too; push buttons also say
// whether they are the default one.
bool isPushButton(HWND window) {
    const LRESULT code = SendMessageW(window, WM_GETDLGCODE, 0, 0);
    return (code & DLGC_BUTTON) && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
}

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes the function store a pointer it allocates, hence the cast
// and the LocalFree. For an unknown id the pointer stays null and the length 0, giving an empty
// string. Trailing white space is trimmed because system messages end in a line break.
std::wstring systemText(DWORD id) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    return text;
}

// The text is always ten characters, so 16 leaves room for the terminator; E_FAIL gives
// 0x80004005.
std::wstring hresultText(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace testing_support
