// Failures as a host meets them, through the registered DLL: every error
// carries the number and text of the call that failed, never error info
// that an earlier, unrelated failure left on the thread. The host objects
// here are written unlike the stand-in host's: no type information, no
// ISupportErrorInfo, each call by name doing what its script says.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "HostSetup.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "dialog_answerer.h"
#include "dialogs.h"
#include "error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

using Microsoft::WRL::ComPtr;
using testing_support::DialogAnswerer;

namespace {

using testing_support::systemText;

// ------------------------------------------------------------ helpers

// Error info on this thread, as a failure nobody asked about leaves it.
void leaveErrorInfo(const wchar_t* text) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_HR(S_OK, CreateErrorInfo(&create));
    create->SetDescription(const_cast<LPOLESTR>(text));
    ComPtr<IErrorInfo> info;
    ASSERT_HR(S_OK, create.As(&info));
    SetErrorInfo(0, info.Get());
}

// The text of the error info on this thread, taken from it.
std::wstring takeErrorInfoText() {
    ComPtr<IErrorInfo> info;
    platform::unique_bstr text;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(text.put());
    return text.str();
}

constexpr wchar_t stale[] = L"A failure nobody asked about";

// One answer of a scripted object to one call.
struct Step {
    enum Kind {
        succeed,
        succeedLeavingErrorInfo,  // with error info left on the thread all the same
        fail,                     // returns `code`, with error info only if `text` is given
        raise,                    // DISP_E_EXCEPTION with scode `code`, wCode and description `text`
    } kind = succeed;
    HRESULT code = S_OK;
    WORD wCode = 0;
    std::wstring text;
};

// An automation object of the host's: any member name is known (but
// those in `unknownNames`), each Invoke takes the next step of the script
// (none left: success), and a property read yields the object itself.
class ScriptedObject final : public IDispatch {
public:
    std::vector<std::wstring> unknownNames;
    // Looking up a name succeeds yet leaves error info on the thread.
    bool carelessNames = false;
    std::deque<Step> script;
    std::vector<std::wstring> calls;

    static ComPtr<ScriptedObject> create() {
        ComPtr<ScriptedObject> object;
        *object.GetAddressOf() = new ScriptedObject;
        return object;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (carelessNames) leaveErrorInfo(L"left over by GetIDsOfNames");
        for (const auto& unknown : unknownNames)
            if (_wcsicmp(unknown.c_str(), names[0]) == 0) return ids[0] = DISPID_UNKNOWN, DISP_E_UNKNOWNNAME;
        for (size_t i = 0; i < names_.size(); ++i)
            if (_wcsicmp(names_[i].c_str(), names[0]) == 0) return ids[0] = static_cast<DISPID>(i + 1), S_OK;
        names_.emplace_back(names[0]);
        ids[0] = static_cast<DISPID>(names_.size());
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) override {
        calls.push_back(member >= 1 && static_cast<size_t>(member) <= names_.size() ? names_[member - 1] : L"?");
        Step step;
        if (!script.empty()) {
            step = script.front();
            script.pop_front();
        }
        switch (step.kind) {
        case Step::succeed:
        case Step::succeedLeavingErrorInfo:
            if (step.kind == Step::succeedLeavingErrorInfo) leaveErrorInfo(step.text.c_str());
            if (result != nullptr && (flags & DISPATCH_PROPERTYGET)) {
                V_VT(result) = VT_DISPATCH;
                V_DISPATCH(result) = this;
                AddRef();
            }
            return S_OK;
        case Step::fail:
            if (!step.text.empty()) leaveErrorInfo(step.text.c_str());
            return step.code;
        case Step::raise:
            *exception = EXCEPINFO{};
            exception->scode = step.code;
            exception->wCode = step.wCode;
            if (!step.text.empty()) exception->bstrDescription = SysAllocString(step.text.c_str());
            return DISP_E_EXCEPTION;
        }
        return E_UNEXPECTED;
    }

private:
    ScriptedObject() = default;
    ULONG references_ = 1;
    std::vector<std::wstring> names_;
};

// A host's plain loop, GetMessage and DispatchMessage and nothing else,
// until `done` or the time is up.
void runPlainLoop(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const UINT_PTR wakeUp = SetTimer(nullptr, 0, 50, nullptr);
    const auto end = std::chrono::steady_clock::now() + limit;
    MSG message;
    while (!done() && std::chrono::steady_clock::now() < end && GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    KillTimer(nullptr, wakeUp);
}

// ------------------------------------------------ the plug-in in a host

class FailingHost : public testing_support::FreshLibrary {
protected:
    void SetUp() override {
        FreshLibrary::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_clsKavrelPlugIn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin_)));
        ASSERT_HR(S_OK, plugin_.As(&module_));
        SetErrorInfo(0, nullptr);
    }

    void TearDown() override {
        if (window_ != nullptr && IsWindow(window_)) SendMessageW(window_, WM_CLOSE, 0, 0);
        module_.Reset();
        plugin_.Reset();
        expectUnloads();
    }

    HRESULT init(IDispatch* helper) {
        BSTR none = nullptr;
        VARIANT_BOOL result = 7;
        const HRESULT hr = plugin_->Init(&none, &none, &helper, &result);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(VARIANT_TRUE, result);
        }
        return hr;
    }

    // The main window's handle, from a descriptor the stand-in host fills.
    HWND window() {
        ComPtr<_ModuleDescriptor> descriptor;
        EXPECT_HR(S_OK, module_->get_ModuleInfo(&descriptor));
        ComPtr<IDispatch> object;
        EXPECT_HR(S_OK, descriptor->get_Window(&object));
        window_ = testing_support::windowHandle(object.Get());
        return window_;
    }

    ComPtr<IKavrelPlugin> plugin_;
    ComPtr<IKavrelModule> module_;
    HWND window_ = nullptr;
};

// ModuleInfo calls the descriptor by vtable and its collection by name.
struct DescriptorCase {
    const char* name;
    bool staleBefore;              // the host calls with error info of its own on the thread
    std::wstring refuse;           // the member the descriptor refuses
    bool refuseWithErrorInfo;
    std::wstring leaveErrorInfo;   // the member that succeeds yet leaves error info
    HRESULT refuseCreation;
    std::vector<std::wstring> unknownNames;  // of the collection
    bool carelessNames;                      // its name lookups leave error info
    std::vector<Step> addScript;             // its answers to Add(3) and Add(15)
    HRESULT code;
    std::wstring text;
};

TEST_F(FailingHost, ModuleInfoFailsWithTheFailingCallsOwnNumberAndText) {
    const Step leftOver{Step::succeedLeavingErrorInfo, S_OK, 0, L"left over by Add"};
    const DescriptorCase cases[] = {
        {"RefusalWithItsTextAfterTheHostsOwnFailure", true, L"ModuleAuthor", true, L"", S_OK, {}, false, {},
         static_cast<HRESULT>(0x80040302), L"The host refused ModuleAuthor"},
        {"RefusalWithoutTextAfterTheHostsOwnFailure", true, L"ModuleGuid", false, L"", S_OK, {}, false, {},
         static_cast<HRESULT>(0x80040302), L"Unknown error 0x80040302"},
        {"RefusalWithoutTextAfterACarelessSuccess", false, L"Setting3", false, L"ModuleName", S_OK, {}, false, {},
         static_cast<HRESULT>(0x80040302), L"Unknown error 0x80040302"},
        {"LeftoversAloneAreNoFailure", true, L"", true, L"Setting7", S_OK, {}, true, {leftOver, leftOver}, S_OK, L""},
        {"CreationRefusedWithoutText", true, L"", true, L"", static_cast<HRESULT>(0x80040303), {}, false, {},
         static_cast<HRESULT>(0x80040303), L"Unknown error 0x80040303"},
        {"AddFailsWithoutText", false, L"", true, L"", S_OK, {}, false,
         {leftOver, {Step::fail, static_cast<HRESULT>(0x80040304), 0, L""}}, static_cast<HRESULT>(0x80040304),
         L"Unknown error 0x80040304"},
        {"AddFailsWithoutTextAfterACarelessLookUp", false, L"", true, L"", S_OK, {}, true,
         {{Step::fail, static_cast<HRESULT>(0x80040307), 0, L""}}, static_cast<HRESULT>(0x80040307),
         L"Unknown error 0x80040307"},
        {"AddFailsWithItsOwnErrorInfo", true, L"", true, L"", S_OK, {}, true,
         {leftOver, {Step::fail, static_cast<HRESULT>(0x80040305), 0, L"The collection is full"}},
         static_cast<HRESULT>(0x80040305), L"The collection is full"},
        {"AddRaisesItsException", true, L"", true, L"", S_OK, {}, false,
         {leftOver, {Step::raise, static_cast<HRESULT>(0x80040306), 0, L"No more numbers"}},
         static_cast<HRESULT>(0x80040306), L"No more numbers"},
        {"ExceptionWithASuccessCode", false, L"", true, L"", S_OK, {}, false,
         {leftOver, {Step::raise, S_FALSE, 0, L"Refused, kindly"}}, E_FAIL, L"Refused, kindly"},
        {"ExceptionWithNoCodeAndNoText", true, L"", true, L"", S_OK, {}, true,
         {leftOver, {Step::raise, S_OK, 0, L""}}, E_FAIL, systemText(static_cast<DWORD>(E_FAIL))},
        {"ExceptionWithTheRuntimesNumberOnly", true, L"", true, L"", S_OK, {}, false, {{Step::raise, S_OK, 6, L""}},
         static_cast<HRESULT>(0x800A0006), L"Overflow"},
        {"ExceptionWithANumberAndAPositiveCode", false, L"", true, L"", S_OK, {}, false,
         {{Step::raise, 0x00040000, 1000, L"Too many numbers"}}, static_cast<HRESULT>(0x800A03E8),
         L"Too many numbers"},
        {"UnknownMemberAfterTheHostsOwnFailure", true, L"", true, L"", S_OK, {L"Add"}, false, {},
         static_cast<HRESULT>(0x80020006), L"Unknown name."},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        host::DescriptorRules& rules = *descriptors_->rules;
        rules = host::DescriptorRules{};
        rules.refuse = c.refuse;
        rules.refuseWithErrorInfo = c.refuseWithErrorInfo;
        rules.leaveErrorInfo = c.leaveErrorInfo;
        rules.refuseCreation = c.refuseCreation;
        ComPtr<ScriptedObject> numbers;
        if (!c.addScript.empty() || !c.unknownNames.empty() || c.carelessNames) {
            numbers = ScriptedObject::create();
            numbers->unknownNames = c.unknownNames;
            numbers->carelessNames = c.carelessNames;
            numbers->script.assign(c.addScript.begin(), c.addScript.end());
            rules.messageNumbers = numbers;
        }
        const long descriptorsBefore = host::liveDescriptors();
        if (c.staleBefore) leaveErrorInfo(stale);

        ComPtr<_ModuleDescriptor> descriptor;
        const HRESULT hr = module_->get_ModuleInfo(&descriptor);

        EXPECT_HR(c.code, hr);
        if (FAILED(c.code)) {
            EXPECT_EQ(c.text, takeErrorInfoText());
            EXPECT_EQ(nullptr, descriptor.Get());
            EXPECT_EQ(descriptorsBefore, host::liveDescriptors()) << "what was built is let go of";
        }
        if (numbers && c.unknownNames.empty()) {
            EXPECT_TRUE(numbers->script.empty()) << "every Add was called";
        }
        descriptor.Reset();
        rules.messageNumbers.Reset();
    }
}

// The step's calls by name, on a helper of this kind: a failure ends the
// tick with one message titled "Brisolt4" that shows the error's text.
struct TickCase {
    const char* name;
    bool carelessNames;
    std::vector<Step> script;  // per row: MyStream, UserInteraction, MyStream, SetChannel
    std::wstring text;
    std::vector<std::wstring> unknownNames = {};  // members the helper lacks
};

TEST_F(FailingHost, AFailingTickShowsTheFailingCallsOwnText) {
    const Step leftOver{Step::succeedLeavingErrorInfo, S_OK, 0, L"left over by MyStream"};
    const Step ok{};
    const TickCase cases[] = {
        {"CallFailsWithoutText", false, {leftOver, {Step::fail, static_cast<HRESULT>(0x80040210), 0, L""}},
         L"Unknown error 0x80040210"},
        {"CallFailsWithoutTextAfterACarelessLookUp", true,
         {ok, ok, ok, {Step::fail, static_cast<HRESULT>(0x80040212), 0, L""}},
         L"Unknown error 0x80040212"},
        {"CallFailsWithItsErrorInfo", true,
         {leftOver, ok, leftOver, {Step::fail, static_cast<HRESULT>(0x80040211), 0, L"Channel is locked"}},
         L"Channel is locked"},
        {"ExceptionWithASuccessCode", false, {leftOver, {Step::raise, 1, 0, L"The host is busy"}}, L"The host is busy"},
        {"ExceptionWithNothingInIt", false, {leftOver, ok, leftOver, {Step::raise, S_OK, 0, L""}},
         systemText(static_cast<DWORD>(E_FAIL))},
        // The name is refused before any call: Windows' words, not a number.
        {"HelperLacksAMember", false, {ok}, L"Unknown name.", {L"UserInteraction"}},
    };
    HWND main = window();
    HWND start = FindWindowExW(main, nullptr, nullptr, L"Start");
    ASSERT_NE(nullptr, start);
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ScriptedObject> helper = ScriptedObject::create();
        helper->script.assign(c.script.begin(), c.script.end());
        helper->carelessNames = c.carelessNames;
        helper->unknownNames = c.unknownNames;
        ASSERT_HR(S_OK, init(helper.Get()));
        DialogAnswerer answerer({L"Brisolt4"}, {});
        SendMessageW(start, BM_CLICK, 0, 0);

        runPlainLoop([&] { return !answerer.seen().empty() && helper->script.empty(); }, std::chrono::seconds(5));

        const auto seen = answerer.seen();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(c.text, seen[0].text);
        EXPECT_EQ(c.script.size(), helper->calls.size()) << "the tick ended at the failing call";
    }
}

// A fake that is an IUnknown and nothing more; any call beyond its three
// slots lands on a trap that counts it.
class UnknownOnly final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    virtual HRESULT STDMETHODCALLTYPE trap3(void*) { return ++trapped, E_UNEXPECTED; }
    virtual HRESULT STDMETHODCALLTYPE trap4(void*, void*, void*) { return ++trapped, E_UNEXPECTED; }
    virtual HRESULT STDMETHODCALLTYPE trap5(void*, void*, void*, void*, void*) { return ++trapped, E_UNEXPECTED; }
    virtual HRESULT STDMETHODCALLTYPE trap6(void*, void*, void*, void*, void*, void*, void*, void*) {
        return ++trapped, E_UNEXPECTED;
    }

    ULONG references = 1;
    int trapped = 0;
};

ULONG referencesOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST_F(FailingHost, InitWithAnObjectThatIsNoDispatchFailsAndKeepsTheHelper) {
    auto state = std::make_shared<host::HostState>();
    ComPtr<IDispatch> helper;
    ASSERT_HR(S_OK, host::createHelper(state).As(&helper));
    const ULONG alone = referencesOf(helper.Get());
    ASSERT_HR(S_OK, init(helper.Get()));

    UnknownOnly notADispatch;
    BSTR none = nullptr;
    IDispatch* lying = reinterpret_cast<IDispatch*>(&notADispatch);
    VARIANT_BOOL result = 7;
    EXPECT_HR(0x800A01A8, plugin_->Init(&none, &none, &lying, &result));
    EXPECT_EQ(L"Object required", takeErrorInfoText());
    EXPECT_EQ(7, result) << "no result is delivered";
    EXPECT_EQ(reinterpret_cast<IDispatch*>(&notADispatch), lying);

    // By name, the same object as an IDispatch by reference.
    VARIANT arguments[3];
    V_VT(&arguments[0]) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&arguments[0]) = &none;
    arguments[1] = arguments[0];
    V_VT(&arguments[2]) = VT_DISPATCH | VT_BYREF;
    V_DISPATCHREF(&arguments[2]) = &lying;
    IDispatch* pluginDispatch = plugin_.Get();  // a dual interface is its own IDispatch
    auto outcome = testing_support::invokeByName(pluginDispatch, L"Init", DISPATCH_METHOD,
                                                 {arguments[0], arguments[1], arguments[2]});
    EXPECT_HR(DISP_E_EXCEPTION, outcome.hr);
    EXPECT_HR(0x800A01A8, outcome.scode);
    EXPECT_EQ(L"Object required", outcome.description);

    EXPECT_EQ(0, notADispatch.trapped) << "never called through a vtable it does not have";
    EXPECT_EQ(1u, notADispatch.references) << "nothing of it is kept";
    EXPECT_EQ(alone + 1, referencesOf(helper.Get())) << "the helper from before stays";

    // And the light still goes out through that helper.
    HWND main = window();
    DialogAnswerer answerer({L"Brisolt4"}, {});
    SendMessageW(FindWindowExW(main, nullptr, nullptr, L"Start"), BM_CLICK, 0, 0);
    runPlainLoop([&] { return state->calls.size() >= 16; }, std::chrono::seconds(5));
    EXPECT_EQ(16u, state->calls.size());
    EXPECT_TRUE(answerer.seen().empty());
}

// The prompt refused by the host: a CBT hook that lets no dialog be made,
// leaving the last error it is given. After twenty refusals it lets them
// be, so a prompt that went on asking ends (answered "0") instead of
// hanging the test.
class RefusedDialogs {
public:
    explicit RefusedDialogs(DWORD lastError) {
        lastError_ = lastError;
        refused_ = 0;
        hook_ = SetWindowsHookExW(WH_CBT, &procedure, nullptr, GetCurrentThreadId());
    }
    ~RefusedDialogs() { UnhookWindowsHookEx(hook_); }
    bool active() const { return hook_ != nullptr; }
    int refused() const { return refused_; }

private:
    static LRESULT CALLBACK procedure(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND) {
            wchar_t type[16] = {};
            GetClassNameW(reinterpret_cast<HWND>(wParam), type, 16);
            if (std::wstring(type) == L"#32770" && refused_ < 20) {
                ++refused_;
                SetLastError(lastError_);
                return 1;
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline DWORD lastError_ = 0;
    static inline int refused_ = 0;
    HHOOK hook_ = nullptr;
};

TEST_F(FailingHost, ConfigureFailsWhenItsPromptCannotBeMade) {
    const struct {
        DWORD lastError;
        HRESULT code;
    } cases[] = {{ERROR_SUCCESS, E_FAIL}, {ERROR_ACCESS_DENIED, static_cast<HRESULT>(0x80070005)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastError);
        DialogAnswerer answerer({L"Demo Plugin Configuration", L"Brisolt4"}, {});
        RefusedDialogs refusing(c.lastError);
        ASSERT_TRUE(refusing.active());
        leaveErrorInfo(stale);  // no part of a Win32 failure
        VARIANT_BOOL result = 7;
        EXPECT_HR(c.code, plugin_->Configure(&result));
        EXPECT_EQ(systemText(static_cast<DWORD>(c.code)), takeErrorInfoText());
        EXPECT_EQ(7, result);
        EXPECT_EQ(1, refusing.refused()) << "the first failure ends the prompt";
    }
}

// ------------------------------------------------ the class factory

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

using ClassFactoryLocks = testing_support::FreshLibrary;

TEST_F(ClassFactoryLocks, AnUnlockWithoutItsLockIsRefusedAndChangesNothing) {
    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, CoGetClassObject(CLSID_clsKavrelPlugIn, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    HMODULE dll = GetModuleHandleW(L"Brisolt.dll");
    ASSERT_NE(nullptr, dll);
    auto canUnload = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_NE(nullptr, canUnload);

    for (int i = 0; i < 3; ++i) EXPECT_HR(E_UNEXPECTED, factory->LockServer(FALSE));
    EXPECT_HR(S_FALSE, canUnload()) << "the factory is still held";
    ASSERT_HR(S_OK, factory->LockServer(TRUE));
    ASSERT_HR(S_OK, factory->LockServer(FALSE));
    EXPECT_HR(E_UNEXPECTED, factory->LockServer(FALSE));
    ASSERT_HR(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_HR(S_FALSE, canUnload()) << "the lock holds it";
    ASSERT_HR(S_OK, CoGetClassObject(CLSID_clsKavrelPlugIn, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    ASSERT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_OK, canUnload()) << "nothing pins the library";
    expectUnloads();
}

// ------------------------------------------------ the toolkit's dialogs

TEST(ToolkitDialogs, FailWhenTheyCannotBeMadeWhateverTheLastError) {
    const struct {
        const char* name;
        std::function<void()> show;
    } dialogs[] = {{"message box", [] { platform::messageBox(L"Never shown", L"Brisolt4"); }},
                   {"input box", [] { platform::inputBox(L"Never asked", L"Brisolt4", L""); }}};
    for (const auto& dialog : dialogs) {
        for (const DWORD lastError : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_ACCESS_DENIED}}) {
            SCOPED_TRACE(testing::Message() << dialog.name << ", last error " << lastError);
            RefusedDialogs refusing(lastError);
            ASSERT_TRUE(refusing.active());
            std::optional<platform::Error> failure;
            try {
                dialog.show();
            } catch (const platform::Error& error) {
                failure = error;
            }
            ASSERT_TRUE(failure.has_value()) << "a dialog that was never made is no answer";
            const HRESULT expected = lastError == ERROR_SUCCESS ? E_FAIL : static_cast<HRESULT>(0x80070005);
            EXPECT_HR(expected, failure->code());
            EXPECT_EQ(systemText(static_cast<DWORD>(expected)), failure->text());
        }
    }
}

// ------------------------------------------------ texts of errors

TEST(ErrorTexts, AreTheSystemsOwnFilledInOrNameTheNumber) {
    const std::wstring inUse = systemText(10048);
    const std::wstring badFormat = systemText(ERROR_BAD_EXE_FORMAT);
    const struct {
        HRESULT code;
        std::wstring text;
    } cases[] = {
        // A Win32 failure by its Win32 code; this one Wine has no text for.
        {static_cast<HRESULT>(0x80072740), inUse.empty() ? L"Unknown error 0x80072740" : inUse},
        {static_cast<HRESULT>(0x80070005), systemText(ERROR_ACCESS_DENIED)},
        {static_cast<HRESULT>(0x80040201), L"Unknown error 0x80040201"},
        {static_cast<HRESULT>(0x800A0006), L"Overflow"},
        {static_cast<HRESULT>(0x800A01A8), L"Object required"},
        {static_cast<HRESULT>(0x800A005B), L"Object variable or With block variable not set"},
        // Where the system's table has none (Wine's), the text Windows gives.
        {static_cast<HRESULT>(0x80020006), L"Unknown name."},
        {static_cast<HRESULT>(0x80020003), L"Member not found."},
        {static_cast<HRESULT>(0x8002000E), L"Invalid number of parameters."},
        {static_cast<HRESULT>(0x8002801D), L"Library not registered."},
        {static_cast<HRESULT>(0x80029C4A), L"Error loading type library/DLL."},
        {static_cast<HRESULT>(0x80040154), L"Class not registered"},
        {static_cast<HRESULT>(0x800401F3), L"Invalid class string"},
        {static_cast<HRESULT>(0x80040110), L"Class does not support aggregation (or class object is remote)"},
        {static_cast<HRESULT>(0x80004002), L"No such interface supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing_support::hresultText(c.code));
        EXPECT_EQ(c.text, platform::messageOf(c.code));
    }
    // A message with an insert: filled with what it is about, else with
    // something that reads as a gap, never left as "%1".
    ASSERT_NE(std::wstring::npos, badFormat.find(L"%1")) << "the system's message for this code has an insert";
    std::wstring named = badFormat, unnamed = badFormat;
    named.replace(named.find(L"%1"), 2, L"C:\\plug-ins\\Broken.dll");
    unnamed.replace(unnamed.find(L"%1"), 2, L"...");
    EXPECT_EQ(named, platform::messageOf(static_cast<HRESULT>(0x800700C1), L"C:\\plug-ins\\Broken.dll"));
    EXPECT_EQ(unnamed, platform::messageOf(static_cast<HRESULT>(0x800700C1)));
}

// The stand-in host registering a file that is no DLL: the system's
// message names that file.
TEST(ErrorTexts, TheHostNamesTheFileItCannotLoad) {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, folder));
    const std::wstring path = std::wstring(folder) + L"brisolt-not-a-library.dll";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "plain text, no program", 22, &written, nullptr);
    CloseHandle(file);

    std::optional<platform::Error> failure;
    try {
        host::registerServerDll(path);
    } catch (const platform::Error& error) {
        failure = error;
    }
    DeleteFileW(path.c_str());
    ASSERT_TRUE(failure.has_value());
    EXPECT_HR(0x800700C1, failure->code()) << "ERROR_BAD_EXE_FORMAT";
    std::wstring expected = systemText(ERROR_BAD_EXE_FORMAT);
    ASSERT_NE(std::wstring::npos, expected.find(L"%1"));
    expected.replace(expected.find(L"%1"), 2, path);
    EXPECT_EQ(expected, failure->text());
}

}  // namespace
