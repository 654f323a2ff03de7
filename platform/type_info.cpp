#include "type_info.h"

#include "com_object.h"
#include "error.h"

#include <wrl/client.h>

#include <string>
#include <vector>

namespace platform {

using Microsoft::WRL::ComPtr;

namespace {

struct LoadedLibrary {
    GUID id;
    ComPtr<ITypeLib> library;
};
struct LoadedInterface {
    GUID id;
    ComPtr<ITypeInfo> info;
};

// One thread reaches these (the apartment's), so they need no lock. They
// are never destroyed: at process exit oleaut32 may be gone before us, so
// only releaseTypeInfos (called when the module may unload) lets go.
// Made by the first load, so that letting go needs no memory.
std::vector<LoadedLibrary>* loadedLibraries = nullptr;
std::vector<LoadedInterface>* loadedInterfaces = nullptr;

std::vector<LoadedLibrary>& libraries() {
    if (loadedLibraries == nullptr) loadedLibraries = new std::vector<LoadedLibrary>;
    return *loadedLibraries;
}
std::vector<LoadedInterface>& interfaces() {
    if (loadedInterfaces == nullptr) loadedInterfaces = new std::vector<LoadedInterface>;
    return *loadedInterfaces;
}

HRESULT loadFromOwnResource(const TypeLibraryRef& wanted, ITypeLib** result) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(thisModule(), path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return TYPE_E_CANTLOADLIBRARY;
    if (FindResourceW(thisModule(), MAKEINTRESOURCEW(wanted.resource), L"TYPELIB") == nullptr)
        return TYPE_E_CANTLOADLIBRARY;
    // The loader takes the first resource from the bare path, any other
    // from the path followed by its number.
    std::wstring file(path, length);
    if (wanted.resource != 1) file += L"\\" + std::to_wstring(wanted.resource);
    ComPtr<ITypeLib> library;
    HRESULT hr = LoadTypeLibEx(file.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (FAILED(hr)) return hr;
    const bool matches = IsEqualGUID(attributes->guid, wanted.id);
    library->ReleaseTLibAttr(attributes);
    if (!matches) return TYPE_E_CANTLOADLIBRARY;
    *result = library.Detach();
    return S_OK;
}

HRESULT libraryOf(const TypeLibraryRef& wanted, ITypeLib** result) {
    for (auto& loaded : libraries()) {
        if (IsEqualGUID(loaded.id, wanted.id)) return loaded.library.CopyTo(result);
    }
    ComPtr<ITypeLib> library;
    HRESULT hr = loadFromOwnResource(wanted, &library);
    if (FAILED(hr)) hr = LoadRegTypeLib(wanted.id, wanted.major, wanted.minor, LOCALE_NEUTRAL, &library);
    if (FAILED(hr)) return hr;
    try {
        libraries().push_back({wanted.id, library});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    *result = library.Detach();
    return S_OK;
}

}  // namespace

HMODULE thisModule() noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

HRESULT typeInfoOf(const TypeLibraryRef& library, REFIID interfaceId, ITypeInfo** result) noexcept {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    try {
        for (auto& loaded : interfaces()) {
            if (IsEqualGUID(loaded.id, interfaceId)) return loaded.info.CopyTo(result);
        }
        ComPtr<ITypeLib> lib;
        HRESULT hr = libraryOf(library, &lib);
        if (FAILED(hr)) return hr;
        ComPtr<ITypeInfo> info;
        hr = lib->GetTypeInfoOfGuid(interfaceId, &info);
        if (FAILED(hr)) return hr;
        interfaces().push_back({interfaceId, info});
        *result = info.Detach();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;  // the lists allocate; nothing else here throws
    }
}

ITypeInfo& typeInfoOf(const TypeLibraryRef& library, REFIID interfaceId) {
    ComPtr<ITypeInfo> info;
    check(typeInfoOf(library, interfaceId, &info));
    // The cache keeps the reference alive.
    return *info.Get();
}

void releaseTypeInfos() noexcept {
    releaseArgumentCounts();
    if (loadedInterfaces != nullptr) loadedInterfaces->clear();
    if (loadedLibraries != nullptr) loadedLibraries->clear();
}

}  // namespace platform
