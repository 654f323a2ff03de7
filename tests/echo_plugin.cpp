// A second plug-in for the host's tests, unlike ours in what a host must
// cope with: no window in its descriptor, no prompt in Configure, no
// dispatch by name (its interfaces answer through their vtables only),
// message 15 alone asked for. Each message 15 it gets it echoes to the
// host, channel + 256 at the same level (for channels 1..256), so a test
// reads in the host's DMX log that it received it.
// EchoPlugin.dll, ProgID EchoPlugin.clsKavrelPlugIn; registers itself
// (class key and ProgID, nothing else).

#include "KavrelTypeLib.h"
#include "error.h"
#include "late_bound.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <atomic>
#include <new>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;

// {3c5e8f0a-6b7d-4e21-9a4f-2d8c1b6e7f30}
const CLSID echoClass = {0x3c5e8f0a, 0x6b7d, 0x4e21, {0x9a, 0x4f, 0x2d, 0x8c, 0x1b, 0x6e, 0x7f, 0x30}};
constexpr wchar_t echoClassKey[] = L"CLSID\\{3C5E8F0A-6B7D-4E21-9A4F-2D8C1B6E7F30}";
constexpr wchar_t progId[] = L"EchoPlugin.clsKavrelPlugIn";

HINSTANCE module = nullptr;
std::atomic<long> objects{0}, locks{0};

// Every member's way out: an error of ours or the callee's becomes its HRESULT.
template <class Body>
HRESULT boundary(Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (const platform::Error& error) {
        return error.code();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

template <class I>
class NoDispatch : public I {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) noexcept override {
        return E_NOTIMPL;
    }
};

class EchoPlugin final : public NoDispatch<IKavrelPlugin>, public NoDispatch<IKavrelModule> {
public:
    EchoPlugin() { ++objects; }
    ~EchoPlugin() { --objects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IKavrelPlugin))
            *object = static_cast<IKavrelPlugin*>(this);
        else if (IsEqualIID(riid, IID_IKavrelModule))
            *object = static_cast<IKavrelModule*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Disable(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_FALSE); }
    HRESULT STDMETHODCALLTYPE Enable(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_TRUE); }
    HRESULT STDMETHODCALLTYPE Configure(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_TRUE); }
    HRESULT STDMETHODCALLTYPE Term(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_TRUE); }

    HRESULT STDMETHODCALLTYPE Init(BSTR*, BSTR*, IDispatch** helper, VARIANT_BOOL* Result) noexcept override {
        if (helper == nullptr || Result == nullptr) return E_POINTER;
        helper_ = *helper;
        *Result = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE MessageHandle(LONG* Msg, LONG* Arg1, LONG* Arg2, LONG* Result) noexcept override {
        if (Msg == nullptr || Arg1 == nullptr || Arg2 == nullptr || Result == nullptr) return E_POINTER;
        *Result = 0;
        if (*Msg != 15 || *Arg1 < 1 || *Arg1 > 256 || !helper_) return S_OK;
        return boundary([&] {
            LONG level = *Arg2;
            platform::callMethod(platform::getObjectProperty(helper_.Get(), L"MyStream").Get(), L"SetChannel",
                                 {platform::variantI4(*Arg1 + 256), platform::variantI4Ref(&level),
                                  platform::variantBool(true)});
        });
    }

    HRESULT STDMETHODCALLTYPE get_PluginName(BSTR* Result) noexcept override {
        if (Result == nullptr) return E_POINTER;
        *Result = SysAllocString(L"Echo test plug-in");
        return *Result ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_ModuleInfo(_ModuleDescriptor** Result) noexcept override {
        if (Result == nullptr) return E_POINTER;
        *Result = nullptr;
        return boundary([&] {
            ComPtr<_ModuleDescriptor> descriptor;
            platform::check(
                CoCreateInstance(CLSID_ModuleDescriptor, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&descriptor)));
            const auto text = [&](HRESULT (STDMETHODCALLTYPE _ModuleDescriptor::*put)(BSTR), const wchar_t* value) {
                BSTR copy = SysAllocString(value);
                const HRESULT hr = (descriptor.Get()->*put)(copy);
                SysFreeString(copy);
                platform::check(hr);
            };
            text(&_ModuleDescriptor::put_ModuleGuid, L"{9d2f4b61-0c3e-4a8d-b5e7-1f6a2c9d8e04}");
            text(&_ModuleDescriptor::put_ModuleName, L"Echo");
            text(&_ModuleDescriptor::put_ModuleAuthor, L"the host's tests");
            ComPtr<IDispatch> numbers;
            platform::check(descriptor->get_MessageNumbers(&numbers));
            platform::callMethod(numbers.Get(), L"Add", {platform::variantI4(15)});
            *Result = descriptor.Detach();
        });
    }

private:
    static HRESULT answer(VARIANT_BOOL* result, VARIANT_BOOL value) noexcept {
        if (result == nullptr) return E_POINTER;
        *result = value;
        return S_OK;
    }

    std::atomic<ULONG> references_{1};
    ComPtr<IDispatch> helper_;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* created = new (std::nothrow) EchoPlugin;
        if (created == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = created->QueryInterface(riid, object);
        created->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
        lock ? ++locks : --locks;
        return S_OK;
    }
} factory;

LSTATUS setText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) module = instance;
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return IsEqualCLSID(clsid, echoClass) ? factory.QueryInterface(riid, object) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return objects == 0 && locks == 0 ? S_OK : S_FALSE; }

HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
    const std::wstring classKey = echoClassKey;
    for (const LSTATUS status : {setText(classKey, nullptr, progId), setText(classKey + L"\\InprocServer32", nullptr, path),
                                 setText(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"),
                                 setText(classKey + L"\\ProgID", nullptr, progId),
                                 setText(std::wstring(progId) + L"\\CLSID", nullptr, echoClassKey + 6)})
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    return S_OK;
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
    for (const wchar_t* key : {echoClassKey, progId}) {
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

}  // extern "C"
