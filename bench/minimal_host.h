#pragma once
// A host's objects written by hand as cheaply as they can be correct: the
// helper a plug-in sends DMX through, and the module descriptor it fills.
// Beside the plug-in they cost next to nothing, so what a measurement with
// them shows is the plug-in's own share.

#include "KavrelTypeLib.h"

#include <windows.h>
#include <oaidl.h>

#include <vector>

namespace bench {

// MyStream, UserInteraction and SetChannel by name; MyStream yields the
// helper itself. Lives as long as the benchmark.
class MinimalHelper final : public IDispatch {
public:
    // Levels of the last SetChannel per channel 0..515, and how many came.
    LONG levels[516] = {};
    long setChannels = 0;
    // When set, the time of every fourth SetChannel (the end of a step).
    std::vector<double>* stepTimes = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --references_; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) noexcept override;

private:
    long references_ = 1;
};

// Registers a minimal ModuleDescriptor class for this process while it
// lives (the stand-in host's must not be registered at the same time).
class MinimalDescriptorClass {
public:
    MinimalDescriptorClass();
    ~MinimalDescriptorClass();
    MinimalDescriptorClass(const MinimalDescriptorClass&) = delete;
    MinimalDescriptorClass& operator=(const MinimalDescriptorClass&) = delete;

private:
    DWORD cookie_ = 0;
};

}  // namespace bench
