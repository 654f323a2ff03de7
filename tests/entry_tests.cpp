// Every way into the plug-in's code goes through the one entry of its
// kind: each member of every interface our objects answer, as the type
// libraries declare them, enters as one host call that names that
// interface; each click, press and tick of every form runs as one handler
// through the form's one path, and waits (a tick: is dropped) while
// another event is under way. A member or a handler added without its
// entry fails here.

#include "KavrelBrisolt.h"
#include "ModuleDescriptor.h"
#include "clsKavrelPlugIn.h"
#include "dialog_answerer.h"
#include "events.h"
#include "form.h"
#include "frmTutorMain.h"
#include "known_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

std::wstring nameOf(ITypeInfo* info, MEMBERID member) {
    platform::unique_bstr name;
    info->GetDocumentation(member, name.put(), nullptr, nullptr, nullptr);
    return name.str();
}

// The dual interfaces a type library declares.
std::vector<ComPtr<ITypeInfo>> dualInterfaces(ITypeLib* library) {
    std::vector<ComPtr<ITypeInfo>> found;
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* attributes = nullptr;
        if (FAILED(library->GetTypeInfo(i, &info)) || FAILED(info->GetTypeAttr(&attributes))) continue;
        const bool dual = attributes->typekind == TKIND_DISPATCH && (attributes->wTypeFlags & TYPEFLAG_FDUAL);
        info->ReleaseTypeAttr(attributes);
        if (dual) found.push_back(info);
    }
    return found;
}

// Arguments for a call of `function`, each of its declared type and
// empty (zero, null, a reference to zero or null), last first.
class EmptyArguments {
public:
    explicit EmptyArguments(const FUNCDESC& function) {
        for (SHORT p = function.cParams; p-- > 0;) {
            const ELEMDESC& element = function.lprgelemdescParam[p];
            if (element.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) continue;
            VARIANT argument;
            VariantInit(&argument);
            const TYPEDESC& type = element.tdesc;
            if (type.vt == VT_PTR) {
                storage_.emplace_back();
                V_VT(&argument) = static_cast<VARTYPE>(plainType(*type.lptdesc) | VT_BYREF);
                V_BYREF(&argument) = &storage_.back();
            } else {
                V_VT(&argument) = plainType(type);
            }
            arguments_.push_back(argument);
        }
    }

    DISPPARAMS params(bool put) {
        return {arguments_.empty() ? nullptr : arguments_.data(), put ? &putId_ : nullptr,
                static_cast<UINT>(arguments_.size()), put ? 1u : 0u};
    }

private:
    // An interface, as our interfaces pass them, is an IDispatch.
    static VARTYPE plainType(const TYPEDESC& type) {
        if (type.vt == VT_USERDEFINED || type.vt == VT_PTR) return VT_DISPATCH;
        return type.vt;
    }

    // What a by-reference argument points at: room for any of them, zero.
    std::deque<VARIANT> storage_;
    std::vector<VARIANT> arguments_;
    DISPID putId_ = DISPID_PROPERTYPUT;
};

WORD invokeFlags(INVOKEKIND kind) {
    switch (kind) {
    case INVOKE_PROPERTYGET: return DISPATCH_PROPERTYGET;
    case INVOKE_PROPERTYPUT: return DISPATCH_PROPERTYPUT;
    case INVOKE_PROPERTYPUTREF: return DISPATCH_PROPERTYPUTREF;
    default: return DISPATCH_METHOD;
    }
}

class EveryWayIn : public testing::Test {
protected:
    static void SetUpTestSuite() { testing_support::registerHostTypeLibrary(); }

    void SetUp() override {
        testing_support::startFromKnownState(window_);
        ASSERT_NO_FATAL_FAILURE(testing_support::createLinkedPlugin(plugin_, host_));
    }
    void TearDown() override {
        for (platform::Form* form : platform::loadedForms()) form->unload();
        KavrelBrisolt::state.reset();
    }

    mainwindow::frmTutorMain& window_ = mainwindow::sharedMainWindow();
    ComPtr<IKavrelPlugin> plugin_;
    std::shared_ptr<host::HostState> host_;
};

TEST_F(EveryWayIn, EachMemberOfEachInterfaceEntersAsOneHostCallOfThatInterface) {
    host::DescriptorClass descriptors;  // for ModuleInfo
    // Configure and readBrisoltConfigurationData ask for the start address.
    testing_support::DialogAnswerer prompts({L"Demo Plugin Configuration"}, {{L"1"}, {L"1"}});
    // The libraries our objects' interfaces come from: this program's own
    // resources, as Brisolt.dll carries them, and the host's.
    std::vector<ComPtr<ITypeLib>> libraries(3);
    const std::wstring self = testing_support::binaryPath(L"entry_tests.exe");
    ASSERT_HR(S_OK, LoadTypeLibEx(self.c_str(), REGKIND_NONE, &libraries[0]));
    ASSERT_HR(S_OK, LoadTypeLibEx((self + L"\\2").c_str(), REGKIND_NONE, &libraries[1]));
    ASSERT_HR(S_OK, LoadRegTypeLib(LIBID_KavrelTypeLib, 2, 1, LOCALE_NEUTRAL, &libraries[2]));

    const struct {
        const char* name;
        IUnknown* object;
        std::vector<std::wstring> interfaces;
    } objects[] = {
        {"the plug-in", plugin_.Get(), {L"_clsKavrelPlugIn", L"IKavrelPlugin", L"IKavrelModule"}},
        {"the main window", static_cast<_frmTutorMain*>(&window_), {L"_frmTutorMain", L"IKavrelTool"}},
    };
    for (const auto& object : objects) {
        std::vector<std::wstring> answered;
        for (const auto& library : libraries) {
            for (const ComPtr<ITypeInfo>& type : dualInterfaces(library.Get())) {
                TYPEATTR* attributes = nullptr;
                ASSERT_HR(S_OK, type->GetTypeAttr(&attributes));
                const IID id = attributes->guid;
                const WORD functions = attributes->cFuncs;
                type->ReleaseTypeAttr(attributes);
                ComPtr<IDispatch> dispatch;
                if (FAILED(object.object->QueryInterface(id, reinterpret_cast<void**>(dispatch.GetAddressOf()))))
                    continue;
                const std::wstring interfaceName = nameOf(type.Get(), MEMBERID_NIL);
                answered.push_back(interfaceName);
                int members = 0;
                for (WORD i = 0; i < functions; ++i) {
                    FUNCDESC* function = nullptr;
                    ASSERT_HR(S_OK, type->GetFuncDesc(i, &function));
                    // IUnknown's and IDispatch's own, which are no host's calls.
                    if (function->wFuncFlags & FUNCFLAG_FRESTRICTED) {
                        type->ReleaseFuncDesc(function);
                        continue;
                    }
                    ++members;
                    const std::wstring member = nameOf(type.Get(), function->memid);
                    const WORD flags = invokeFlags(function->invkind);
                    EmptyArguments arguments(*function);
                    DISPPARAMS params = arguments.params(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF));
                    const platform::EntryTally before = platform::entryTally();
                    platform::unique_variant result;
                    platform::unique_excepinfo exception;
                    UINT argumentError = 0;
                    dispatch->Invoke(function->memid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.put(),
                                     &exception, &argumentError);
                    const platform::EntryTally after = platform::entryTally();
                    EXPECT_EQ(before.hostCalls + 1, after.hostCalls)
                        << testing::PrintToString(interfaceName + L"." + member) << " of " << object.name
                        << " entered as one host call";
                    EXPECT_TRUE(IsEqualIID(id, after.lastInterface))
                        << testing::PrintToString(interfaceName + L"." + member) << " of " << object.name
                        << " entered as a call of its own interface";
                    type->ReleaseFuncDesc(function);
                }
                EXPECT_LT(0, members) << testing::PrintToString(interfaceName);
            }
        }
        EXPECT_EQ(object.interfaces, answered) << object.name;
    }
    EXPECT_EQ(2u, prompts.seen().size()) << "both prompts came up";
}

// Every button of a form, as its window shows them.
std::vector<HWND> buttonsOf(const platform::Form& form) {
    std::vector<HWND> buttons;
    for (HWND child = GetWindow(form.hwnd(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (testing_support::isPushButton(child)) buttons.push_back(child);
    return buttons;
}

unsigned long handlersRun() { return platform::entryTally().handlers; }

TEST_F(EveryWayIn, EachClickPressAndTickOfEachFormRunsAsOneHandlerThatWaitsItsTurn) {
    window_.show();
    // The Help button opens the help window, whose buttons come next.
    std::vector<platform::Form*> forms{&window_};
    int clicked = 0;
    for (size_t f = 0; f < forms.size(); ++f) {
        for (const HWND button : buttonsOf(*forms[f])) {
            const unsigned long before = handlersRun();
            {
                const platform::EventUnderWay hostCall;
                SendMessageW(button, BM_CLICK, 0, 0);
                platform::pumpMessages();
                EXPECT_EQ(before, handlersRun()) << "a click waits while an event is under way";
            }
            platform::pumpMessages();
            EXPECT_EQ(before + 1, handlersRun()) << "the click ran once its turn came";
            ++clicked;
            window_.stepTimer().enabled(false);  // no tick of the light's among the clicks
            for (platform::Form* form : platform::loadedForms())
                if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
        }
    }
    EXPECT_EQ(5, clicked) << "Start, Help, Receive, Dim and the help window's OK";
    EXPECT_EQ(1u, platform::loadedForms().size()) << "OK closed the help window";

    const unsigned long beforePress = handlersRun();
    {
        const platform::EventUnderWay hostCall;
        SendMessageW(window_.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 30));
        platform::pumpMessages();
        EXPECT_EQ(beforePress, handlersRun()) << "a press waits";
    }
    platform::pumpMessages();
    EXPECT_EQ(beforePress + 1, handlersRun()) << "the press ran once its turn came";

    window_.stepTimer().enabled(true);
    const unsigned long beforeTick = handlersRun();
    SendMessageW(window_.hwnd(), WM_TIMER, window_.stepTimer().id(), 0);
    EXPECT_EQ(beforeTick + 1, handlersRun()) << "a tick runs as a handler";
    {
        const platform::EventUnderWay hostCall;
        SendMessageW(window_.hwnd(), WM_TIMER, window_.stepTimer().id(), 0);
    }
    platform::pumpMessages();
    EXPECT_EQ(beforeTick + 1, handlersRun()) << "a tick during another event is dropped";
}

}  // namespace
