#pragma once
// The machinery of our COM objects: reference counting, QueryInterface over
// the object's interface list, ISupportErrorInfo, and IDispatch served from
// each dual interface's own type information, so that a call by name and a
// vtable call always reach the same member.

#include "module_lifetime.h"
#include "type_info.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <atomic>
#include <new>
#include <type_traits>

namespace platform {

// Takes over a reference the caller owns. MinGW's ComPtr::Attach adds a
// reference of its own, so it must not be used for that.
template <class T>
Microsoft::WRL::ComPtr<T> adopt(T* owned) noexcept {
    Microsoft::WRL::ComPtr<T> result;
    *result.GetAddressOf() = owned;
    return result;
}

// Whether a call's parameter block can be read at all: its arrays where
// it counts entries, and a target behind every by-reference argument (the
// automation runtime would write through a null one). DISP_E_TYPEMISMATCH
// names the offending argument in *argError, when given.
HRESULT checkDispatchParams(const DISPPARAMS* params, UINT* argError) noexcept;

// DISP_E_BADPARAMCOUNT when no member `member` of `info` callable with
// `flags` takes that many arguments. Refused here, before the runtime
// converts any argument: on that path it can keep a reference to an
// object argument it converted. Each type's members are read once and
// kept, with a reference to the type, until releaseTypeInfos.
HRESULT checkArgumentCount(ITypeInfo* info, DISPID member, WORD flags, const DISPPARAMS& params) noexcept;

// Lets go of what checkArgumentCount keeps; part of releaseTypeInfos.
void releaseArgumentCounts() noexcept;

// IDispatch of the dual interface I, from I's entry in Library.
template <class I, const TypeLibraryRef& Library>
class Dual : public I {
public:
    using Interface = I;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) noexcept override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return typeInfoOf(Library, __uuidof(I), info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) noexcept override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (names == nullptr || ids == nullptr) return E_POINTER;
        ITypeInfo* info = nullptr;
        HRESULT hr = typeInfoOf(Library, __uuidof(I), &info);
        if (FAILED(hr)) return hr;
        hr = DispGetIDsOfNames(info, names, count, ids);
        info->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        HRESULT hr = checkDispatchParams(params, argError);
        if (FAILED(hr)) return hr;
        ITypeInfo* info = nullptr;
        hr = typeInfoOf(Library, __uuidof(I), &info);
        if (FAILED(hr)) return hr;
        hr = checkArgumentCount(info, member, flags, *params);
        if (FAILED(hr)) {
            info->Release();
            return hr;
        }
        // The runtime may write the argument's index without looking.
        UINT failed = 0;
        hr = DispInvoke(static_cast<I*>(this), info, member, flags, params, result, exception, &failed);
        if (argError != nullptr) *argError = failed;
        info->Release();
        return hr;
    }
};

// Marks a plain (non-dispatch) interface in an object's interface list.
template <class I>
class Plain : public I {
public:
    using Interface = I;
};

// An object with the interfaces First, Rest...: each an implementation
// (Dual<> or Plain<>) naming its Interface. Derived supplies the members.
template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest..., public ISupportErrorInfo {
public:
    // A new object held once by the result; empty when out of memory.
    template <class... Args>
    static Microsoft::WRL::ComPtr<Derived> create(Args&&... args) {
        return adopt(new (std::nothrow) Derived(std::forward<Args>(args)...));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // IDispatch only where the first interface is one.
        if (IsEqualIID(riid, IID_IUnknown) ||
            (IsEqualIID(riid, IID_IDispatch) && std::is_base_of_v<IDispatch, typename First::Interface>)) {
            *object = static_cast<typename First::Interface*>(this);
        } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else if (!find<First, Rest...>(riid, object)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --references_;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }
    ULONG references() const noexcept { return references_.load(); }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) noexcept override {
        void* ignored = nullptr;
        return find<First, Rest...>(riid, &ignored) ? S_OK : S_FALSE;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    template <class Impl, class... More>
    bool find(REFIID riid, void** object) noexcept {
        using I = typename Impl::Interface;
        if (IsEqualIID(riid, __uuidof(I))) {
            *object = static_cast<I*>(static_cast<Impl*>(this));
            return true;
        }
        if constexpr (sizeof...(More) != 0) return find<More...>(riid, object);
        return false;
    }

    std::atomic<ULONG> references_{1};
    ModuleReference moduleReference_;
};

}  // namespace platform
