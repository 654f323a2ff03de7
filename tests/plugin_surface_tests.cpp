// The plug-in as a host sees it: Brisolt.dll registered as regsvr32 would,
// the class created by its ProgID, every member reached by vtable and by
// name.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"
#include "StandInHost.h"
#include "com_object.h"
#include "owners.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using Microsoft::WRL::ComPtr;
using testing_support::invokeByName;

namespace {

// ---------------------------------------------------------------- registry

// Every value below the given HKEY_CLASSES_ROOT keys, as "path|name" -> data.
using RegistrySnapshot = std::map<std::wstring, std::wstring>;

// Walks depth first from one key and records it, its values and everything below it. A key that
// cannot be opened is left out without an error, so a tree that does not exist simply adds
// nothing.
void snapshotKey(HKEY parent, const std::wstring& path, RegistrySnapshot& out) {
    platform::unique_hkey key;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    out[path + L"|"];  // the key itself, even when it has no values
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        BYTE data[2048];
        // Both lengths go in as capacities and come back as the sizes found, so they are set
        // afresh for each value. The name is counted in characters, the data in bytes.
        DWORD nameLength = 512, dataLength = sizeof(data), type = 0;
        if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        // Text is compared by content only for REG_SZ. For the other types, REG_EXPAND_SZ among
        // them, the snapshot shows that the value exists but not what it holds.
        std::wstring text = type == REG_SZ ? std::wstring(reinterpret_cast<wchar_t*>(data)) : L"(binary)";
        // The default value has an empty name, so it lands on the entry made for the key itself:
        // "CLSID\{...}|" first maps to an empty string and then to the class's name.
        out[path + L"|" + std::wstring(name, nameLength)] = text;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLength = 512;
        if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // The recursion reopens each subkey by its full path from the same parent, so the map's
        // keys are complete paths that can be compared between snapshots.
        snapshotKey(parent, path + L"\\" + name, out);
    }
}

// The trees a COM server's registration may touch, and the top level.
RegistrySnapshot snapshotClassesRoot() {
    RegistrySnapshot snapshot;
    // These three trees are walked in full. Of the rest of HKEY_CLASSES_ROOT only the names of the
    // top-level keys are taken, below, which is enough to notice a new ProgID.
    for (const wchar_t* tree : {L"CLSID", L"TypeLib", L"Interface"}) snapshotKey(HKEY_CLASSES_ROOT, tree, snapshot);
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLength = 512;
        if (RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Indexing alone inserts the key with empty data. That is why the ProgID's row in the
        // expected table below has an empty string.
        snapshot[std::wstring(L"<root>\\") + name];
    }
    return snapshot;
}

std::wstring guidText(REFGUID id) {
    // A GUID in braces is 38 characters, 39 with the terminator, so 40 is enough and the call
    // cannot run short.
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

std::wstring fullPluginPath() {
    wchar_t full[MAX_PATH];
    // Makes the path absolute against the current directory, so that it can be compared with the
    // path registration wrote.
    GetFullPathNameW(testing_support::pluginPath().c_str(), MAX_PATH, full, nullptr);
    return full;
}

TEST(Registration, WritesTheServerAndRemovesExactlyThatAgain) {
    // The host's type library goes in before the first snapshot, so its keys belong to the
    // baseline and are not taken for something the plug-in wrote.
    testing_support::registerHostTypeLibrary();
    // A plug-in still registered from an earlier run would make the baseline contain the very keys
    // this test expects to appear and vanish.
    testing_support::unregisterPlugin();
    const RegistrySnapshot before = snapshotClassesRoot();

    testing_support::registerPlugin();
    const RegistrySnapshot registered = snapshotClassesRoot();
    testing_support::registerPlugin();
    EXPECT_EQ(registered, snapshotClassesRoot()) << "registering twice must change nothing";

    const std::wstring clsid = L"CLSID\\" + guidText(CLSID_clsKavrelPlugIn);
    const std::wstring typelib = L"TypeLib\\" + guidText(LIBID_Brisolt) + L"\\1.0";
    const std::wstring iface = L"Interface\\" + guidText(IID__clsKavrelPlugIn);
    const std::wstring dll = fullPluginPath();
    const struct {
        std::wstring key;
        std::wstring data;
    } expected[] = {
        {clsid + L"|", L"Brisolt.clsKavrelPlugIn"},
        {clsid + L"\\InprocServer32|", dll},
        {clsid + L"\\InprocServer32|ThreadingModel", L"Apartment"},
        {clsid + L"\\ProgID|", L"Brisolt.clsKavrelPlugIn"},
        {clsid + L"\\TypeLib|", guidText(LIBID_Brisolt)},
        {L"<root>\\Brisolt.clsKavrelPlugIn", L""},
        {typelib + L"|", L"TutorialKavrel example for plugin"},
        {typelib + L"\\0\\win32|", dll},
        {iface + L"|", L"_clsKavrelPlugIn"},
        {iface + L"\\TypeLib|", guidText(LIBID_Brisolt)},
    };
    for (const auto& row : expected) {
        const auto found = registered.find(row.key);
        // Fatal on purpose: the next line reads through the iterator, which must not be the end of
        // the map.
        ASSERT_NE(registered.end(), found) << row.key;
        // Case is ignored because Windows paths may differ in it, for instance in the drive
        // letter, and still name the same file.
        EXPECT_TRUE(_wcsicmp(row.data.c_str(), found->second.c_str()) == 0) << row.key << " = " << found->second;
    }
    // The ProgID leads back to the class.
    CLSID fromProgId{};
    ASSERT_HR(S_OK, CLSIDFromProgID(L"Brisolt.clsKavrelPlugIn", &fromProgId));
    EXPECT_TRUE(IsEqualCLSID(CLSID_clsKavrelPlugIn, fromProgId));

    // Nothing outside our own keys was added.
    const std::wstring ownPrefixes[] = {clsid, L"TypeLib\\" + guidText(LIBID_Brisolt), iface,
                                        L"<root>\\Brisolt.clsKavrelPlugIn"};
    for (const auto& [key, value] : registered) {
        // Looks only at keys and values that are new. A change to one that stood there before
        // shows up in the comparison with the baseline after unregistering.
        if (before.count(key)) continue;
        bool ours = false;
        // A starts-with test: "CLSID\{...}\ProgID|" counts as ours because it begins with the
        // class key, whatever follows.
        for (const auto& prefix : ownPrefixes) ours = ours || key.compare(0, prefix.size(), prefix) == 0;
        EXPECT_TRUE(ours) << "registration wrote " << key;
    }

    testing_support::unregisterPlugin();
    EXPECT_EQ(before, snapshotClassesRoot()) << "unregistering must remove exactly what registering wrote";
    testing_support::unregisterPlugin();  // already gone: still fine
    EXPECT_EQ(before, snapshotClassesRoot());
    // Leaves the plug-in registered for the tests that run after this one.
    testing_support::registerPlugin();
}

// ----------------------------------------------------- the created object

class PluginSurface : public testing_support::FreshLibrary {
protected:
    // A failed ASSERT leaves only the function it stands in, so after each helper that may fail
    // the fixture has to ask whether to go on. Without that the As calls would work on an empty
    // object_.
    void SetUp() override {
        FreshLibrary::SetUp();
        if (HasFatalFailure()) return;
        createPlugin(object_);
        if (HasFatalFailure()) return;
        ASSERT_HR(S_OK, object_.As(&plugin_));
        ASSERT_HR(S_OK, object_.As(&own_));
    }

    ComPtr<IDispatch> dispatchOf(REFIID iid) {
        ComPtr<IUnknown> unknown;
        // Asks for one particular interface and not for IID_IDispatch, which would give the same
        // dispatch whichever interface a test wants to reach by name. If the query fails, the
        // failure is recorded and the pointer stays null.
        EXPECT_HR(S_OK, object_->QueryInterface(iid, reinterpret_cast<void**>(unknown.GetAddressOf())));
        ComPtr<IDispatch> dispatch;
        // A dual interface is its own IDispatch.
        dispatch = platform::adopt(static_cast<IDispatch*>(unknown.Detach()));
        return dispatch;
    }

    // Three pointers to one object, each with its own reference. The object lives until the last
    // of them, and of any a test takes besides, is released.
    ComPtr<IUnknown> object_;
    ComPtr<IKavrelPlugin> plugin_;
    ComPtr<_clsKavrelPlugIn> own_;
};

TEST_F(PluginSurface, PluginNameIsTheSameThroughEveryPath) {
    const std::wstring name = L"Kavrel Demo Plugin (Lauflicht)";
    platform::unique_bstr viaOwn, viaPlugin;
    ASSERT_HR(S_OK, own_->get_PluginName(viaOwn.put()));
    ASSERT_HR(S_OK, plugin_->get_PluginName(viaPlugin.put()));
    EXPECT_EQ(name, viaOwn.str());
    EXPECT_EQ(name, viaPlugin.str());

    ComPtr<IDispatch> plain;
    ASSERT_HR(S_OK, object_.As(&plain));
    // The first pointer is what a client gets that asks for plain IDispatch; the other two belong
    // to the dual interfaces. The name has to resolve on each of them.
    for (IDispatch* dispatch : {plain.Get(), dispatchOf(__uuidof(_clsKavrelPlugIn)).Get(),
                                dispatchOf(__uuidof(IKavrelPlugin)).Get()}) {
        auto result = invokeByName(dispatch, L"PluginName", DISPATCH_PROPERTYGET);
        ASSERT_HR(S_OK, result.hr);
        // The type is settled before the value is read, since V_BSTR on any other type would take
        // unrelated bits of the union for a string pointer.
        ASSERT_EQ(VT_BSTR, V_VT(&result.value));
        EXPECT_EQ(name, V_BSTR(&result.value));
    }
}

TEST_F(PluginSurface, FixedAnswersByVtableAndByName) {
    struct Case {
        const wchar_t* member;
        HRESULT (STDMETHODCALLTYPE IKavrelPlugin::*method)(VARIANT_BOOL*);
        VARIANT_BOOL expected;
    };
    // The three methods share one signature, so a pointer to member picks the vtable entry, and
    // the same row gives the name for the call through IDispatch.
    const Case cases[] = {{L"Disable", &IKavrelPlugin::Disable, VARIANT_FALSE},
                          {L"Enable", &IKavrelPlugin::Enable, VARIANT_TRUE},
                          {L"Term", &IKavrelPlugin::Term, VARIANT_TRUE}};
    ComPtr<IDispatch> dispatch = dispatchOf(__uuidof(IKavrelPlugin));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.member)));
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). A method that returned S_OK
        // without writing its result would therefore fail the comparison, even where false is
        // expected.
        VARIANT_BOOL result = 7;
        ASSERT_HR(S_OK, (plugin_.Get()->*c.method)(&result));
        EXPECT_EQ(c.expected, result);
        auto byName = invokeByName(dispatch.Get(), c.member, DISPATCH_METHOD);
        ASSERT_HR(S_OK, byName.hr);
        ASSERT_EQ(VT_BOOL, V_VT(&byName.value));
        EXPECT_EQ(c.expected, V_BOOL(&byName.value));
        EXPECT_HR(E_POINTER, (plugin_.Get()->*c.method)(nullptr));
    }
}

// The reference count a COM object reports after one AddRef/Release pair.
ULONG referencesOf(IUnknown* object) {
    // Release returns the count that is left, so an object held once goes to 2 and back, and 1 is
    // reported. Taking a reference first keeps the Release from being the last one.
    object->AddRef();
    return object->Release();
}

TEST_F(PluginSurface, InitTakesTheHelperAndLeavesItsArgumentsAlone) {
    auto state = std::make_shared<host::HostState>();
    ComPtr<IDispatch> helper;
    ASSERT_HR(S_OK, host::createHelper(state).As(&helper));
    // The count is measured and not assumed to be 1; what follows is checked only as a difference
    // from it.
    const ULONG alone = referencesOf(helper.Get());

    platform::unique_bstr title(L"Host"), file(L"Brisolt.dll");
    // Init takes the addresses of these copies, so if it replaced a string the owners above would
    // still free their own. The checks after the call compare pointers, not text.
    BSTR titleText = title.get(), fileText = file.get();
    IDispatch* helperRef = helper.Get();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_HR(S_OK, plugin_->Init(&titleText, &fileText, &helperRef, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(title.get(), titleText);
    EXPECT_EQ(file.get(), fileText);
    EXPECT_EQ(helper.Get(), helperRef);
    EXPECT_EQ(alone + 1, referencesOf(helper.Get())) << "the plug-in keeps one reference";

    // By name, with the arguments by reference as the contract declares.
    VARIANT byRef[3];
    // A by-reference VARIANT holds just the address of the caller's variable. It owns nothing, so
    // these need no clearing, and Init sees the same three variables as in the direct call.
    V_VT(&byRef[0]) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&byRef[0]) = &titleText;
    V_VT(&byRef[1]) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&byRef[1]) = &fileText;
    V_VT(&byRef[2]) = VT_DISPATCH | VT_BYREF;
    V_DISPATCHREF(&byRef[2]) = &helperRef;
    auto byName = invokeByName(dispatchOf(__uuidof(IKavrelPlugin)).Get(), L"Init", DISPATCH_METHOD,
                               {byRef[0], byRef[1], byRef[2]});
    ASSERT_HR(S_OK, byName.hr);
    ASSERT_EQ(VT_BOOL, V_VT(&byName.value));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&byName.value));
    EXPECT_EQ(alone + 1, referencesOf(helper.Get())) << "a second Init replaces, it does not add";

    // Bad calls change nothing: the helper stays held once.
    EXPECT_HR(E_POINTER, plugin_->Init(&titleText, &fileText, nullptr, &result));
    EXPECT_HR(E_POINTER, plugin_->Init(nullptr, &fileText, &helperRef, &result));
    EXPECT_HR(E_POINTER, plugin_->Init(&titleText, &fileText, &helperRef, nullptr));
    LONG notAnObject = 5;
    VARIANT wrong;
    // A reference to a LONG where Init takes a reference to an object. Which error comes back is
    // left open; what counts is that the call fails and the held helper is not dropped.
    V_VT(&wrong) = VT_I4 | VT_BYREF;
    V_I4REF(&wrong) = &notAnObject;
    auto mistyped = invokeByName(dispatchOf(__uuidof(IKavrelPlugin)).Get(), L"Init", DISPATCH_METHOD,
                                 {byRef[0], byRef[1], wrong});
    EXPECT_TRUE(FAILED(mistyped.hr));
    EXPECT_EQ(alone + 1, referencesOf(helper.Get()));

    // An empty helper is accepted, and lets go of the old one.
    IDispatch* empty = nullptr;
    // The slot is valid and its content is null, so this is a proper call without a helper. The
    // count falls from alone + 1 back to alone, which shows that the old reference was released.
    ASSERT_HR(S_OK, plugin_->Init(&titleText, &fileText, &empty, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(alone, referencesOf(helper.Get()));
}

TEST_F(PluginSurface, BadCallsAreAnsweredWithTheirErrors) {
    // The three interfaces are asked separately, since each has its own dispatch and could answer
    // a bad call differently.
    for (REFIID iid : {__uuidof(_clsKavrelPlugIn), __uuidof(IKavrelPlugin), __uuidof(IKavrelModule)}) {
        ComPtr<IDispatch> dispatch = dispatchOf(iid);
        LPOLESTR name = const_cast<LPOLESTR>(L"NoSuchMember");
        DISPID id = 0;
        EXPECT_HR(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
        // The attempt to write is made on the two interfaces through which PluginName is read in
        // the tests above.
        if (!IsEqualIID(iid, __uuidof(IKavrelModule))) {
            VARIANT text;
            V_VT(&text) = VT_BSTR;
            V_BSTR(&text) = const_cast<BSTR>(L"");
            EXPECT_HR(DISP_E_MEMBERNOTFOUND,
                      invokeByName(dispatch.Get(), L"PluginName", DISPATCH_PROPERTYPUT, {text}).hr)
                << "PluginName is read-only";
        }
        DISPPARAMS none{};
        // Any failure will do for this DISPID. The null DISPPARAMS on the next line must give
        // E_POINTER exactly.
        EXPECT_TRUE(FAILED(dispatch->Invoke(0x7fff, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr)));
        EXPECT_HR(E_POINTER, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
        UINT count = 0;
        EXPECT_HR(S_OK, dispatch->GetTypeInfoCount(&count));
        // COM allows 0 or 1 here; 1 says that type information can be had from the object.
        EXPECT_EQ(1u, count);
        EXPECT_HR(E_POINTER, dispatch->GetTypeInfoCount(nullptr));
    }
    EXPECT_HR(E_POINTER, own_->get_PluginName(nullptr));
    EXPECT_HR(E_POINTER, object_->QueryInterface(IID_IDispatch, nullptr));
    ComPtr<IUnknown> none;
    // IID_IClassFactory serves as an interface the object does not have: the factory is a separate
    // object.
    EXPECT_HR(E_NOINTERFACE, object_->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(none.GetAddressOf())));

    ComPtr<ISupportErrorInfo> errors;
    ASSERT_HR(S_OK, object_.As(&errors));
    for (REFIID iid : {__uuidof(_clsKavrelPlugIn), __uuidof(IKavrelPlugin), __uuidof(IKavrelModule)})
        EXPECT_HR(S_OK, errors->InterfaceSupportsErrorInfo(iid));
    // S_FALSE is a success code, so SUCCEEDED could not tell this answer from the S_OK above. The
    // exact value has to be compared.
    EXPECT_HR(S_FALSE, errors->InterfaceSupportsErrorInfo(IID_IClassFactory));
}

// A call by name with more or fewer arguments than its member takes is
// refused before the runtime converts any of them (it may keep an object
// it converted). Across the plug-in's interfaces, whose members share
// DISPIDs, the window's and the host's descriptor, whose properties have a
// get and a put under one DISPID; each call twice, so once from what was
// learnt of its type.
TEST_F(PluginSurface, CallsWithACountTheirMemberDoesNotTakeAreRefused) {
    // Declared ahead of the interface pointers, so it is destroyed only after they have let go of
    // their objects.
    host::DescriptorClass descriptors;
    ComPtr<IKavrelModule> module;
    ASSERT_HR(S_OK, object_.As(&module));
    ComPtr<_ModuleDescriptor> descriptor;
    // The chain runs from the plug-in to its descriptor, from there to the window, and from the
    // window to its tool interface. Each step needs the one before, so each is fatal.
    ASSERT_HR(S_OK, module->get_ModuleInfo(&descriptor));
    ComPtr<IDispatch> window;
    ASSERT_HR(S_OK, descriptor->get_Window(&window));
    ComPtr<IKavrelTool> tool;
    ASSERT_HR(S_OK, window.As(&tool));

    auto state = std::make_shared<host::HostState>();
    ComPtr<IDispatch> probe;
    ASSERT_HR(S_OK, host::createHelper(state).As(&probe));
    // Measured before the probe goes into any VARIANT, to be compared once all calls are done.
    const ULONG alone = referencesOf(probe.Get());

    VARIANT number;
    V_VT(&number) = VT_I4;
    V_I4(&number) = 0;
    VARIANT text;
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = const_cast<BSTR>(L"");
    VARIANT object;
    V_VT(&object) = VT_DISPATCH;
    // Lends the pointer without an AddRef. Copying a VARIANT into the table copies its bits and
    // counts nothing, so any rise in the probe's count comes from a call that kept it.
    V_DISPATCH(&object) = probe.Get();
    LONG values[3] = {};
    VARIANT byRef[3];
    for (int i = 0; i < 3; ++i) {
        // MessageHandle takes its arguments by reference, so each one needs a variable of its own
        // that outlives both rounds.
        V_VT(&byRef[i]) = VT_I4 | VT_BYREF;
        V_I4REF(&byRef[i]) = &values[i];
    }

    // DISP_E_BADPARAMCOUNT. The exact code matters: an error about an argument's type would mean
    // that the count was not what stopped the call.
    constexpr HRESULT refused = static_cast<HRESULT>(0x8002000E);
    // These owners keep the interfaces alive while the table below holds bare pointers to them.
    const ComPtr<IDispatch> pluginDispatch = dispatchOf(__uuidof(IKavrelPlugin)),
                            ownDispatch = dispatchOf(__uuidof(_clsKavrelPlugIn)),
                            moduleDispatch = dispatchOf(__uuidof(IKavrelModule));
    IDispatch* const plugin = pluginDispatch.Get();
    IDispatch* const own = ownDispatch.Get();
    IDispatch* const info = moduleDispatch.Get();
    IDispatch* const toolDispatch = tool.Get();
    IDispatch* const descriptorDispatch = descriptor.Get();
    const WORD method = DISPATCH_METHOD, get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT;
    // Rows for one member sit on both sides of the right count: MessageHandle is refused with 2
    // and 4 arguments and accepted with 3. For a property the flags decide: one argument is right
    // for putting ModuleName and one too many for getting it. Method and get together is what
    // callers send that cannot tell the two apart.
    const struct {
        IDispatch* target;
        const wchar_t* member;
        WORD flags;
        std::vector<VARIANT> arguments;
        HRESULT expected;
    } cases[] = {
        {plugin, L"Init", method, {}, refused},
        {plugin, L"Init", method, {object, object, object, object}, refused},
        {plugin, L"MessageHandle", method, {byRef[0], byRef[1]}, refused},
        {plugin, L"MessageHandle", method, {byRef[0], byRef[1], byRef[2]}, S_OK},
        {plugin, L"MessageHandle", method, {byRef[0], byRef[1], byRef[2], object}, refused},
        {plugin, L"Enable", method, {}, S_OK},
        {plugin, L"Enable", method, {number}, refused},
        {plugin, L"PluginName", get, {}, S_OK},
        {plugin, L"PluginName", method | get, {}, S_OK},
        {plugin, L"PluginName", get, {number}, refused},
        {own, L"PluginName", get, {object}, refused},
        {info, L"ModuleInfo", get, {object}, refused},
        {toolDispatch, L"AskToSaveProjectData", method, {}, S_OK},
        {toolDispatch, L"AskToSaveProjectData", method, {object}, refused},
        {toolDispatch, L"ViewMode", put, {number}, S_OK},
        {toolDispatch, L"ViewMode", put, {number, object}, refused},
        {descriptorDispatch, L"ModuleName", get, {}, S_OK},
        {descriptorDispatch, L"ModuleName", get, {text}, refused},
        {descriptorDispatch, L"ModuleName", put, {text}, S_OK},
        {descriptorDispatch, L"ModuleName", put, {text, text}, refused},
    };
    for (int round = 1; round <= 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << ": " << testing::PrintToString(std::wstring(c.member))
                                            << " with " << c.arguments.size() << " arguments, flags " << c.flags);
            EXPECT_HR(c.expected, invokeByName(c.target, c.member, c.flags, c.arguments).hr);
        }
    }
    EXPECT_EQ(alone, referencesOf(probe.Get())) << "no call kept the object it was given";
}

TEST_F(PluginSurface, FactoryMakesANewObjectEachTimeAndRefusesAggregation) {
    ComPtr<IClassFactory> factory;
    // Goes to the factory directly, so the answers checked below are those of its own
    // CreateInstance.
    ASSERT_HR(S_OK, CoGetClassObject(CLSID_clsKavrelPlugIn, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    ComPtr<IUnknown> first, second;
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&first)));
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&second)));
    // By COM's identity rule two IUnknown pointers differ exactly when the objects do, so
    // comparing these is enough.
    EXPECT_NE(first.Get(), second.Get());
    ComPtr<IUnknown> aggregated;
    // An outer object may ask only for IUnknown. This request does just that, so the refusal is
    // about aggregation and not about the interface.
    EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(first.Get(), IID_PPV_ARGS(&aggregated)));
    EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
    ComPtr<IUnknown> wrong;
    EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory,
                                                     reinterpret_cast<void**>(wrong.GetAddressOf())));
}

// ------------------------------------------------------------- unloading

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// Works only if no object of the plug-in is left over from an earlier test, because the server's
// answer covers the whole process.
TEST(Unloading, OnlyWhenNoObjectIsAliveAndNoLockIsHeld) {
    testing_support::registerHostTypeLibrary();
    testing_support::registerPlugin();
    // This reference of our own keeps the DLL mapped, so canUnload can still be called when COM
    // has nothing left in it.
    HMODULE dll = LoadLibraryW(testing_support::pluginPath().c_str());
    ASSERT_NE(nullptr, dll);
    auto canUnload = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_NE(nullptr, canUnload);

    ComPtr<IKavrelPlugin> plugin;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_clsKavrelPlugIn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin)));
    // S_FALSE means that the DLL is still in use, S_OK that it may go.
    EXPECT_HR(S_FALSE, canUnload());
    {
        // Another interface of the same object keeps it alive on its own.
        ComPtr<IKavrelModule> module;
        ASSERT_HR(S_OK, plugin.As(&module));
        // The second interface is taken before the first is released, so the count never reaches
        // zero in between. The object goes at the end of this block, and the next answer changes
        // to S_OK.
        plugin.Reset();
        EXPECT_HR(S_FALSE, canUnload());
    }
    EXPECT_HR(S_OK, canUnload());

    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, CoGetClassObject(CLSID_clsKavrelPlugIn, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    EXPECT_HR(S_FALSE, canUnload()) << "a held class factory";
    ASSERT_HR(S_OK, factory->LockServer(TRUE));
    // With the factory released, the lock is the one thing left that can hold the server.
    factory.Reset();
    EXPECT_HR(S_FALSE, canUnload()) << "a lock";
    // The lock belongs to the server and not to the factory pointer that set it, so a newly
    // fetched factory can take it off again.
    ASSERT_HR(S_OK, CoGetClassObject(CLSID_clsKavrelPlugIn, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    ASSERT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_OK, canUnload());
    // Comes after the last use of canUnload, which points into this module.
    FreeLibrary(dll);
}

}  // namespace
