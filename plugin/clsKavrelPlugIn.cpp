#include "clsKavrelPlugIn.h"

#include "KavrelBrisolt.h"
#include "boundary.h"
#include "error.h"
#include "owners.h"

#include <wrl/client.h>

namespace plugin {

using Microsoft::WRL::ComPtr;
using platform::com_boundary;
using platform::require_pointers;

HRESULT clsKavrelPlugIn::createInstance(REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    ComPtr<clsKavrelPlugIn> created = create();
    if (!created) return E_OUTOFMEMORY;
    return created->QueryInterface(riid, object);
}

BSTR clsKavrelPlugIn::_clsKavrelPlugIn_PluginName() {
    return platform::unique_bstr(L"Kavrel Demo Plugin (Lauflicht)").release();
}

HRESULT clsKavrelPlugIn::get_PluginName(BSTR* Result) noexcept {
    return com_boundary(__uuidof(_clsKavrelPlugIn), [&] {
        require_pointers(Result);
        *Result = _clsKavrelPlugIn_PluginName();
    });
}

HRESULT clsKavrelPlugIn::get_ModuleInfo(_ModuleDescriptor** Result) noexcept {
    if (Result != nullptr) *Result = nullptr;
    return E_NOTIMPL;
}

HRESULT clsKavrelPlugIn::Disable(VARIANT_BOOL* Result) noexcept {
    return com_boundary(__uuidof(IKavrelPlugin), [&] {
        require_pointers(Result);
        *Result = VARIANT_FALSE;
    });
}

HRESULT clsKavrelPlugIn::Enable(VARIANT_BOOL* Result) noexcept {
    return com_boundary(__uuidof(IKavrelPlugin), [&] {
        require_pointers(Result);
        *Result = VARIANT_TRUE;
    });
}

HRESULT clsKavrelPlugIn::Configure(VARIANT_BOOL* Result) noexcept { return E_NOTIMPL; }

VARIANT_BOOL clsKavrelPlugIn::IKavrelPlugin_Init(IDispatch* KavrelPluginHelper) {
    KavrelBrisolt::pluginHelper = KavrelPluginHelper;
    return VARIANT_TRUE;
}

HRESULT clsKavrelPlugIn::Init(BSTR* CallingAppTitle, BSTR* MyFilename, IDispatch** KavrelPluginHelper,
                              VARIANT_BOOL* Result) noexcept {
    return com_boundary(__uuidof(IKavrelPlugin), [&] {
        require_pointers(CallingAppTitle, MyFilename, KavrelPluginHelper, Result);
        *Result = IKavrelPlugin_Init(*KavrelPluginHelper);
    });
}

HRESULT clsKavrelPlugIn::MessageHandle(LONG* Msg, LONG* Arg1, LONG* Arg2, LONG* Result) noexcept {
    return E_NOTIMPL;
}

HRESULT clsKavrelPlugIn::Term(VARIANT_BOOL* Result) noexcept {
    return com_boundary(__uuidof(IKavrelPlugin), [&] {
        require_pointers(Result);
        *Result = VARIANT_TRUE;
    });
}

}  // namespace plugin
