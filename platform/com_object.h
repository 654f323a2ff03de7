#pragma once
// The machinery of our COM objects: reference counting, QueryInterface over
// the object's interface list, ISupportErrorInfo, and IDispatch served from
// each dual interface's own type information, so that a call by name and a
// vtable call always reach the same member; and the one way in for every
// member a host calls (hostCall).

#include "boundary.h"
#include "host_call.h"
#include "module_lifetime.h"
#include "type_info.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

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

// IDispatch of the dual interface I, from I's entry in Library.
template <class I, const TypeLibraryRef& Library>
class Dual : public I {
public:
    using Interface = I;

    // I's one entry of type information.
    static InterfaceTypeInfo& typeInfo() noexcept {
        static InterfaceTypeInfo entry(Library, __uuidof(I));
        return entry;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) noexcept override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return typeInfo().get(info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) noexcept override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (names == nullptr || ids == nullptr) return E_POINTER;
        Microsoft::WRL::ComPtr<ITypeInfo> info;
        const HRESULT hr = typeInfo().get(&info);
        if (FAILED(hr)) return hr;
        return DispGetIDsOfNames(info.Get(), names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        HRESULT hr = checkDispatchParams(params, argError);
        if (FAILED(hr)) return hr;
        hr = typeInfo().checkArgumentCount(member, flags, *params);
        if (FAILED(hr)) return hr;
        Microsoft::WRL::ComPtr<ITypeInfo> info;
        hr = typeInfo().get(&info);
        if (FAILED(hr)) return hr;
        // The runtime may write the argument's index without looking.
        UINT failed = 0;
        hr = DispInvoke(static_cast<I*>(this), info.Get(), member, flags, params, result, exception, &failed);
        if (argError != nullptr) *argError = failed;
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
// (Dual<> or Plain<>) naming its Interface. Derived supplies the members,
// each of which a host calls entering through hostCall. While anyone holds
// it, the object holds the module.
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
    // The module is held while the count is above what the module keeps
    // (keptByModule): taken and given back where the count crosses that
    // line, by the thread whose step crossed it. References come and go on
    // any thread (UI Automation calls on its own), and once the count has
    // dropped the object may already be gone: nothing of it is read after.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        const ULONG kept = keptReferences_;
        const ULONG now = ++references_;
        if (kept != 0 && now == kept + 1) holdModule();
        return now;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG kept = keptReferences_;
        const ULONG left = --references_;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        } else if (left == kept) {
            releaseModule();
        }
        return left;
    }

    // For an object the module keeps for itself until it unloads: the one
    // reference the module holds keeps the module no longer; every other
    // reference still does. Called once, by the module's own holder, on
    // the thread that made the object, while that reference is its only one.
    void keptByModule() noexcept {
        keptReferences_ = 1;
        releaseModule();
    }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) noexcept override {
        void* ignored = nullptr;
        return find<First, Rest...>(riid, &ignored) ? S_OK : S_FALSE;
    }

protected:
    ComObject() noexcept { holdModule(); }
    // An ordinary object holds the module from its making to its end; one
    // the module keeps let go of it when the module's reference became its
    // only one.
    virtual ~ComObject() {
        if (keptReferences_ == 0) releaseModule();
    }

    // The one way in for a host's call of `member` of the interface I, the
    // interface it is declared in: `body` runs as an event of the plug-in
    // (events.h), with this object and the module held until it has
    // returned; its errors come back as the HRESULT with error info that
    // names I (boundary.h). Every member a host can call enters through it.
    template <class I, class Member, class Body>
    HRESULT hostCall(Member I::*member, Body&& body) noexcept {
        static_assert(std::is_base_of_v<I, Derived>, "a member of one of this object's interfaces");
        (void)member;
        const HostCallEntry entry(*static_cast<ISupportErrorInfo*>(this), __uuidof(I));
        return comBoundary(__uuidof(I), std::forward<Body>(body));
    }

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
    // Set once, before the object is shared.
    ULONG keptReferences_ = 0;
};

}  // namespace platform
