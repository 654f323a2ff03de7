/*
 * Serves the host's calls on the plug-in object. The interface methods run inside hostCall, check
 * the pointers they were given, and then either answer a constant or pass the values to a private
 * member that reports failure by throwing. The object keeps no state of its own: Init puts the
 * host's helper into KavrelBrisolt::state, and the message path reads the receive mode from there.
 * The module descriptor, Configure and the receive path all work on the one shared main window.
 */
#include "clsKavrelPlugIn.h"

#include "KavrelBrisolt.h"
#include "error.h"
#include "frmTutorMain.h"
#include "late_bound.h"
#include "owners.h"

#include <climits>

#include <wrl/client.h>

namespace plugin {

using Microsoft::WRL::ComPtr;
using platform::requirePointers;

namespace {
// The rows the engine repaints are the shared main window's.
KavrelBrisolt::ChannelRows& mainWindowRows() { return mainwindow::sharedMainWindow(); }
}  // namespace

HRESULT clsKavrelPlugIn::createInstance(REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The local reference keeps the object alive across QueryInterface and goes when this returns.
    // After success the caller's reference is the one left; after E_NOINTERFACE nothing holds the
    // object and it is destroyed.
    ComPtr<clsKavrelPlugIn> created = create();
    if (!created) return E_OUTOFMEMORY;
    return created->QueryInterface(riid, object);
}

// Makes a new string on each call and gives up ownership through release(), so whoever receives it
// has to free it with SysFreeString.
BSTR clsKavrelPlugIn::pluginName() { return platform::unique_bstr(L"Kavrel Demo Plugin (Lauflicht)").release(); }

HRESULT clsKavrelPlugIn::_clsKavrelPlugIn_PluginName(BSTR* Result) noexcept {
    // The member pointer tells hostCall which interface the call came through, so an error is
    // reported for _clsKavrelPlugIn here and for IKavrelPlugin in the twin below.
    return hostCall(&_clsKavrelPlugIn::get_PluginName, [&] {
        requirePointers(Result);
        *Result = pluginName();
    });
}

HRESULT clsKavrelPlugIn::IKavrelPlugin_PluginName(BSTR* Result) noexcept {
    return hostCall(&IKavrelPlugin::get_PluginName, [&] {
        requirePointers(Result);
        *Result = pluginName();
    });
}

// What identifies the running light to the host; never changes.
constexpr wchar_t moduleGuid[] = L"{23ed01d8-ca7f-42ce-bd0b-1342dfa7dbd8}";

ComPtr<_ModuleDescriptor> clsKavrelPlugIn::IKavrelModule_ModuleInfo() {
    using platform::checkCall;
    ComPtr<_ModuleDescriptor> descriptor;
    checkCall(
        [&] { return CoCreateInstance(CLSID_ModuleDescriptor, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&descriptor)); });
    _ModuleDescriptor* d = descriptor.Get();
    // The temporary string lives to the end of the full expression, so it is valid during the put_
    // call it is passed to and freed right after it.
    auto text = [](const wchar_t* value) { return platform::unique_bstr(value); };
    checkCall([&] { return d->put_ModuleGuid(text(moduleGuid).get()); });
    checkCall([&] { return d->put_ModuleName(text(L"Lauflicht Demo Plugin").get()); });
    checkCall([&] { return d->put_ModuleDescription(text(L"Simple GUI f\u00fcr Lauflichter").get()); });
    checkCall([&] { return d->put_ModuleAuthor(text(L"Brisolt Project").get()); });
    checkCall([&] { return d->put_Setting1(-1); });
    checkCall([&] { return d->put_Setting2(-1); });
    checkCall([&] { return d->put_Setting3(2); });
    checkCall([&] { return d->put_WindowName(text(L"frmTutorMain").get()); });
    mainwindow::frmTutorMain& window = mainwindow::sharedMainWindow();
    checkCall([&] { return d->putref_Window(static_cast<_frmTutorMain*>(&window)); });
    checkCall([&] { return d->put_Setting4(0); });
    checkCall([&] { return d->put_Setting5(0); });
    checkCall([&] { return d->put_Setting6(-1); });
    checkCall([&] { return d->put_Setting7(-1); });
    // The collection is known only as IDispatch, so Add is called by name. Of the two numbers
    // added, IKavrelPlugin_MessageHandle acts on 15; a 3 gets 0 back and changes nothing.
    ComPtr<IDispatch> messageNumbers;
    checkCall([&] { return d->get_MessageNumbers(&messageNumbers); });
    platform::callMethod(messageNumbers.Get(), L"Add", {platform::variantI4(3)});
    platform::callMethod(messageNumbers.Get(), L"Add", {platform::variantI4(15)});
    return descriptor;
}

HRESULT clsKavrelPlugIn::get_ModuleInfo(_ModuleDescriptor** Result) noexcept {
    return hostCall(&IKavrelModule::get_ModuleInfo, [&] {
        requirePointers(Result);
        *Result = nullptr;
        *Result = IKavrelModule_ModuleInfo().Detach();
    });
}

// Disable and Enable only answer; they record nothing, so MessageHandle behaves the same after
// either.
HRESULT clsKavrelPlugIn::Disable(VARIANT_BOOL* Result) noexcept {
    return hostCall(&IKavrelPlugin::Disable, [&] {
        requirePointers(Result);
        *Result = VARIANT_FALSE;
    });
}

HRESULT clsKavrelPlugIn::Enable(VARIANT_BOOL* Result) noexcept {
    return hostCall(&IKavrelPlugin::Enable, [&] {
        requirePointers(Result);
        *Result = VARIANT_TRUE;
    });
}

VARIANT_BOOL clsKavrelPlugIn::IKavrelPlugin_Configure() {
    // The prompt is the shared window's public method, made on first use;
    // its failure comes back with the window's own number and text.
    mainwindow::frmTutorMain& window = mainwindow::sharedMainWindow();
    platform::checkCall([&] { return window.readBrisoltConfigurationData(); });
    return VARIANT_TRUE;
}

HRESULT clsKavrelPlugIn::Configure(VARIANT_BOOL* Result) noexcept {
    return hostCall(&IKavrelPlugin::Configure, [&] {
        requirePointers(Result);
        *Result = IKavrelPlugin_Configure();
    });
}

VARIANT_BOOL clsKavrelPlugIn::IKavrelPlugin_Init(IDispatch* KavrelPluginHelper) {
    // What arrives typed as IDispatch may be any object: only the answer
    // to QueryInterface is one we may call as IDispatch.
    ComPtr<IDispatch> helper;
    // A null helper is accepted and clears the stored one. An object that refuses IDispatch, or
    // claims success without giving a pointer, raises the error before the state is touched.
    if (KavrelPluginHelper != nullptr &&
        (FAILED(KavrelPluginHelper->QueryInterface(IID_PPV_ARGS(&helper))) || !helper))
        platform::runtime::raiseObjectRequired();
    KavrelBrisolt::state.pluginHelper = std::move(helper);
    return VARIANT_TRUE;
}

HRESULT clsKavrelPlugIn::Init(BSTR* CallingAppTitle, BSTR* MyFilename, IDispatch** KavrelPluginHelper,
                              VARIANT_BOOL* Result) noexcept {
    return hostCall(&IKavrelPlugin::Init, [&] {
        requirePointers(CallingAppTitle, MyFilename, KavrelPluginHelper, Result);
        *Result = IKavrelPlugin_Init(*KavrelPluginHelper);
    });
}

LONG clsKavrelPlugIn::IKavrelPlugin_MessageHandle(LONG Msg, LONG Arg1, LONG Arg2) {
    if (Msg == 15 && KavrelBrisolt::state.receiveMode) {
        // Checked before narrowing to 16 bits: 40000 would otherwise wrap to -25536 and name
        // another channel. With receive mode off the range is not looked at, and the answer is 0.
        if (Arg1 < SHRT_MIN || Arg1 > SHRT_MAX) platform::runtime::raiseOverflow();
        // mainWindowRows is passed as a function, not called here, so the shared window is fetched
        // only when receiveChannel asks for its rows.
        KavrelBrisolt::receiveChannel(static_cast<std::int16_t>(Arg1), Arg2, &mainWindowRows);
    }
    return 0;
}

HRESULT clsKavrelPlugIn::MessageHandle(LONG* Msg, LONG* Arg1, LONG* Arg2, LONG* Result) noexcept {
    return hostCall(&IKavrelPlugin::MessageHandle, [&] {
        requirePointers(Msg, Arg1, Arg2, Result);
        *Result = IKavrelPlugin_MessageHandle(*Msg, *Arg1, *Arg2);
    });
}

HRESULT clsKavrelPlugIn::Term(VARIANT_BOOL* Result) noexcept {
    return hostCall(&IKavrelPlugin::Term, [&] {
        requirePointers(Result);
        *Result = VARIANT_TRUE;
    });
}

}  // namespace plugin
