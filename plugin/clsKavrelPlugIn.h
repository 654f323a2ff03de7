#pragma once
// The class the host creates. It holds nothing of its own: what the host
// hands over goes into the module state of KavrelBrisolt. Each member the
// host calls is an event of the plug-in (events.h).

#include "brisolt_library.h"
#include "com_object.h"
#include "kavrel_library.h"

namespace plugin {

class clsKavrelPlugIn final
    : public platform::ComObject<clsKavrelPlugIn, platform::Dual<_clsKavrelPlugIn, brisoltLibrary>,
                                 platform::Dual<IKavrelModule, contract::kavrelLibrary>,
                                 platform::Dual<IKavrelPlugin, contract::kavrelLibrary>> {
public:
    // The class factory's creation: a new object, its IUnknown at count 1.
    static HRESULT createInstance(REFIID riid, void** object) noexcept;

    // _clsKavrelPlugIn and IKavrelPlugin share this slot's signature, so
    // both interfaces reach the one member.
    HRESULT STDMETHODCALLTYPE get_PluginName(BSTR* Result) noexcept override;

    // IKavrelModule
    HRESULT STDMETHODCALLTYPE get_ModuleInfo(_ModuleDescriptor** Result) noexcept override;

    // IKavrelPlugin
    HRESULT STDMETHODCALLTYPE Disable(VARIANT_BOOL* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE Enable(VARIANT_BOOL* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE Configure(VARIANT_BOOL* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE Init(BSTR* CallingAppTitle, BSTR* MyFilename, IDispatch** KavrelPluginHelper,
                                   VARIANT_BOOL* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE MessageHandle(LONG* Msg, LONG* Arg1, LONG* Arg2, LONG* Result) noexcept override;
    HRESULT STDMETHODCALLTYPE Term(VARIANT_BOOL* Result) noexcept override;

private:
    BSTR _clsKavrelPlugIn_PluginName();
    VARIANT_BOOL IKavrelPlugin_Init(IDispatch* KavrelPluginHelper);
    VARIANT_BOOL IKavrelPlugin_Configure();
    LONG IKavrelPlugin_MessageHandle(LONG Msg, LONG Arg1, LONG Arg2);
    Microsoft::WRL::ComPtr<_ModuleDescriptor> IKavrelModule_ModuleInfo();
};

}  // namespace plugin
