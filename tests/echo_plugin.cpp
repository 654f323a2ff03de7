// A second plug-in for the host's tests, unlike ours in what a host must
// cope with: no window in its descriptor, no prompt in Configure, no
// dispatch by name (its interfaces answer through their vtables only),
// message 15 alone asked for. Each message 15 it gets it echoes to the
// host, channel + 256 at the same level (for channels 1..256), so a test
// reads in the host's DMX log that it received it.
// EchoPlugin.dll, ProgID EchoPlugin.clsKavrelPlugIn; registers itself
// (class key and ProgID, nothing else).

#include "KavrelTypeLib.h"
#include "boundary.h"
#include "com_object.h"
#include "error.h"
#include "late_bound.h"
#include "module_lifetime.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <string>

namespace {

using Microsoft::WRL::ComPtr;

// {3c5e8f0a-6b7d-4e21-9a4f-2d8c1b6e7f30}
const CLSID echoClass = {0x3c5e8f0a, 0x6b7d, 0x4e21, {0x9a, 0x4f, 0x2d, 0x8c, 0x1b, 0x6e, 0x7f, 0x30}};
// The class key's path. Its braced part must spell the same GUID as echoClass, and
// DllRegisterServer takes that part by skipping the first six characters, "CLSID\".
constexpr wchar_t echoClassKey[] = L"CLSID\\{3C5E8F0A-6B7D-4E21-9A4F-2D8C1B6E7F30}";
constexpr wchar_t progId[] = L"EchoPlugin.clsKavrelPlugIn";

// Set by DllMain when the DLL is loaded; DllRegisterServer needs it to ask for the DLL's own path
// rather than the program's.
HINSTANCE module = nullptr;

// Answers no call by name.
template <class I>
class NoDispatch : public platform::Plain<I> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        // A count of zero tells a caller that there is no type information to ask for, in keeping
        // with GetTypeInfo below.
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

// One object behind both interfaces. Init has to come before messages have any effect: it supplies
// the helper through which MessageHandle reaches the host.
class EchoPlugin final
    : public platform::ComObject<EchoPlugin, NoDispatch<IKavrelPlugin>, NoDispatch<IKavrelModule>> {
public:

    // These four answer a fixed value and change nothing: after Disable or Term the object still
    // holds its helper and still echoes.
    HRESULT STDMETHODCALLTYPE Disable(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_FALSE); }
    HRESULT STDMETHODCALLTYPE Enable(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_TRUE); }
    HRESULT STDMETHODCALLTYPE Configure(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_TRUE); }
    HRESULT STDMETHODCALLTYPE Term(VARIANT_BOOL* Result) noexcept override { return answer(Result, VARIANT_TRUE); }

    HRESULT STDMETHODCALLTYPE Init(BSTR*, BSTR*, IDispatch** helper, VARIANT_BOOL* Result) noexcept override {
        if (helper == nullptr || Result == nullptr) return E_POINTER;
        // The ComPtr takes its own reference, so the helper stays valid after this call; a second
        // Init releases the one before. A null helper is accepted and leaves MessageHandle without
        // effect.
        helper_ = *helper;
        *Result = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE MessageHandle(LONG* Msg, LONG* Arg1, LONG* Arg2, LONG* Result) noexcept override {
        if (Msg == nullptr || Arg1 == nullptr || Arg2 == nullptr || Result == nullptr) return E_POINTER;
        *Result = 0;
        // Whatever is not echoed still succeeds with result 0. The upper limit also keeps an echo
        // from being echoed: channel 1 goes out as 257 and 256 as 512, and both would be turned
        // away here if they came back as messages.
        if (*Msg != 15 || *Arg1 < 1 || *Arg1 > 256 || !helper_) return S_OK;
        return platform::comBoundary(IID_IKavrelPlugin, [&] {
            // SetChannel gets the level by reference, so it is given a local copy: a write through
            // it cannot reach the caller's Arg2.
            LONG level = *Arg2;
            // The temporary that holds MyStream lives until the end of this whole statement, so
            // the raw pointer from Get() is good for the call.
            platform::callMethod(platform::getObjectProperty(helper_.Get(), L"MyStream").Get(), L"SetChannel",
                                 {platform::variantI4(*Arg1 + 256), platform::variantI4Ref(&level),
                                  platform::variantBool(true)});
        });
    }

    HRESULT STDMETHODCALLTYPE get_PluginName(BSTR* Result) noexcept override {
        if (Result == nullptr) return E_POINTER;
        *Result = SysAllocString(L"Echo test plug-in");
        // The caller owns the string and frees it. The text is never null, so a null result can
        // only mean that memory ran out.
        return *Result ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_ModuleInfo(_ModuleDescriptor** Result) noexcept override {
        if (Result == nullptr) return E_POINTER;
        *Result = nullptr;
        // The descriptor stays in the ComPtr until every step has succeeded, and Detach then hands
        // its reference to the caller. A step that fails releases it and leaves *Result null.
        return platform::comBoundary(IID_IKavrelModule, [&] {
            ComPtr<_ModuleDescriptor> descriptor;
            platform::check(
                CoCreateInstance(CLSID_ModuleDescriptor, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&descriptor)));
            // The setter is passed as a member pointer so that one lambda serves all three texts.
            // The copy is freed before the check, so a failing setter does not leak it.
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
            // The same number that MessageHandle compares with; the two must change together.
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

    // Null until Init; the reference is released with the object.
    ComPtr<IDispatch> helper_;
};

// A factory for each client that asks; it, like each plug-in object,
// holds the module while it lives.
class Factory final : public platform::ComObject<Factory, platform::Plain<IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // This reference lasts only for the call. QueryInterface adds the client's own, so an
        // interface the object lacks leaves nothing behind: the new object goes when this pointer
        // does.
        const ComPtr<EchoPlugin> created = EchoPlugin::create();
        return created ? created->QueryInterface(riid, object) : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
        if (lock) {
            platform::lockModule();
            return S_OK;
        }
        // An unlock that unlockModule turns down is reported to the client instead of passing as
        // success.
        return platform::unlockModule() ? S_OK : E_UNEXPECTED;
    }
};

// Creates the key if it is missing; a null name sets the key's default value. The size is in bytes
// and includes the terminator: "Apartment", 9 characters, is stored as 20 bytes.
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
    if (!IsEqualCLSID(clsid, echoClass)) return CLASS_E_CLASSNOTAVAILABLE;
    // As in CreateInstance, the local reference goes at the end and the client keeps the one
    // QueryInterface gave it.
    const ComPtr<Factory> factory = Factory::create();
    return factory ? factory->QueryInterface(riid, object) : E_OUTOFMEMORY;
}

// S_FALSE keeps COM from unloading the DLL while objects or server locks still need its code.
HRESULT STDAPICALLTYPE DllCanUnloadNow() { return platform::moduleInUse() ? S_FALSE : S_OK; }

HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A length equal to the buffer's size means the path was cut short, and a shortened path must
    // not be registered.
    if (length == 0 || length == MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
    const std::wstring classKey = echoClassKey;
    // All five values are written while the list is built, before the first status is looked at;
    // the first failure in list order is the one returned. The last entry, echoClassKey + 6, is
    // the bare "{3C5E...}" that leads from the ProgID to the class.
    for (const LSTATUS status : {setText(classKey, nullptr, progId), setText(classKey + L"\\InprocServer32", nullptr, path),
                                 setText(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"),
                                 setText(classKey + L"\\ProgID", nullptr, progId),
                                 setText(std::wstring(progId) + L"\\CLSID", nullptr, echoClassKey + 6)})
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    return S_OK;
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
    for (const wchar_t* key : {echoClassKey, progId}) {
        // Removes the key with everything below it. A key that is not there counts as removed, so
        // unregistering twice, or after a partial registration, succeeds.
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

}  // extern "C"
