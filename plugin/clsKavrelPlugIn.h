#pragma once
// The class the host creates. It holds nothing of its own: what the host
// hands over goes into the module state of KavrelBrisolt. Each member the
// host calls enters through hostCall (com_object.h).

#include "brisolt_library.h"
#include "com_object.h"
#include "kavrel_library.h"

namespace plugin {

// _clsKavrelPlugIn and IKavrelPlugin declare PluginName alike, and one
// override would serve both slots: each interface's slot leads to a member
// of its own, so that a call is served as, and reports errors for, the
// interface it came through.
class OwnInterfaceSlots : public platform::Dual<_clsKavrelPlugIn, brisoltLibrary> {
public:
    HRESULT STDMETHODCALLTYPE get_PluginName(BSTR* Result) noexcept final {
        return _clsKavrelPlugIn_PluginName(Result);
    }

protected:
    virtual HRESULT _clsKavrelPlugIn_PluginName(BSTR* Result) noexcept = 0;
};

class PluginInterfaceSlots : public platform::Dual<IKavrelPlugin, contract::kavrelLibrary> {
public:
    HRESULT STDMETHODCALLTYPE get_PluginName(BSTR* Result) noexcept final {
        return IKavrelPlugin_PluginName(Result);
    }

protected:
    virtual HRESULT IKavrelPlugin_PluginName(BSTR* Result) noexcept = 0;
};

class clsKavrelPlugIn final
    : public platform::ComObject<clsKavrelPlugIn, OwnInterfaceSlots,
                                 platform::Dual<IKavrelModule, contract::kavrelLibrary>, PluginInterfaceSlots> {
public:
    // The class factory's creation: a new object, its IUnknown at count 1.
    static HRESULT createInstance(REFIID riid, void** object) noexcept;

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
    // PluginName of each interface.
    HRESULT _clsKavrelPlugIn_PluginName(BSTR* Result) noexcept override;
    HRESULT IKavrelPlugin_PluginName(BSTR* Result) noexcept override;
    // What both answer.
    static BSTR pluginName();

    VARIANT_BOOL IKavrelPlugin_Init(IDispatch* KavrelPluginHelper);
    VARIANT_BOOL IKavrelPlugin_Configure();
    LONG IKavrelPlugin_MessageHandle(LONG Msg, LONG Arg1, LONG Arg2);
    Microsoft::WRL::ComPtr<_ModuleDescriptor> IKavrelModule_ModuleInfo();
};

}  // namespace plugin
