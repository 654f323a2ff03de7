/*
 * Finds an interface's type library, takes the interface's type information from it and keeps both
 * until releaseTypeInfos. The first get() goes through load() to libraryOf, which tries the
 * libraries already kept, then the module's own resource, then the registry. Loaded entries are
 * chained through nextLoaded_, so letting go reaches each of them, and a later get() loads anew.
 * None of this state has a lock.
 */
#include "type_info.h"

#include <wrl/client.h>

#include <string>

namespace platform {

using Microsoft::WRL::ComPtr;

namespace {

// Kept so that further interfaces of the same library neither open the file nor ask the registry
// again.
struct LoadedLibrary {
    GUID id;
    ComPtr<ITypeLib> library;
};

// Like the entries: never destroyed, let go of by releaseTypeInfos. Made
// by the first load, so that letting go needs no memory.
std::vector<LoadedLibrary>* loadedLibraries = nullptr;
InterfaceTypeInfo* firstLoaded = nullptr;

std::vector<LoadedLibrary>& libraries() {
    if (loadedLibraries == nullptr) loadedLibraries = new std::vector<LoadedLibrary>;
    return *loadedLibraries;
}

HRESULT loadFromOwnResource(const TypeLibraryRef& wanted, ITypeLib** result) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(thisModule(), path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short and would name another file.
    if (length == 0 || length == MAX_PATH) return TYPE_E_CANTLOADLIBRARY;
    if (FindResourceW(thisModule(), MAKEINTRESOURCEW(wanted.resource), L"TYPELIB") == nullptr)
        return TYPE_E_CANTLOADLIBRARY;
    // The loader takes the first resource from the bare path, any other
    // from the path followed by its number.
    std::wstring file(path, length);
    // Resource 2 of a.dll is asked for as a.dll\2.
    if (wanted.resource != 1) file += L"\\" + std::to_wstring(wanted.resource);
    ComPtr<ITypeLib> library;
    HRESULT hr = LoadTypeLibEx(file.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (FAILED(hr)) return hr;
    // Compared before the release, which ends the life of `attributes`. A library with another
    // GUID counts as not found, which sends libraryOf on to the registry.
    const bool matches = IsEqualGUID(attributes->guid, wanted.id);
    library->ReleaseTLibAttr(attributes);
    if (!matches) return TYPE_E_CANTLOADLIBRARY;
    *result = library.Detach();
    return S_OK;
}

HRESULT libraryOf(const TypeLibraryRef& wanted, ITypeLib** result) {
    // Matched by GUID alone: once a library is kept, the version asked for plays no part.
    for (auto& loaded : libraries()) {
        if (IsEqualGUID(loaded.id, wanted.id)) return loaded.library.CopyTo(result);
    }
    ComPtr<ITypeLib> library;
    HRESULT hr = loadFromOwnResource(wanted, &library);
    if (FAILED(hr)) hr = LoadRegTypeLib(wanted.id, wanted.major, wanted.minor, LOCALE_NEUTRAL, &library);
    if (FAILED(hr)) return hr;
    // The list takes its own reference before ours is detached; should push_back throw, the ComPtr
    // still releases it.
    libraries().push_back({wanted.id, library});
    *result = library.Detach();
    return S_OK;
}

}  // namespace

// The function's own address identifies the module. The reference count is left unchanged, so
// callers owe no FreeLibrary.
HMODULE thisModule() noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

HRESULT InterfaceTypeInfo::load() noexcept {
    if (info_ != nullptr) return S_OK;
    try {
        ComPtr<ITypeLib> library;
        HRESULT hr = libraryOf(library_, &library);
        if (FAILED(hr)) return hr;
        hr = library->GetTypeInfoOfGuid(id_, &info_);
        if (FAILED(hr)) return hr;
        // Linked in only after success: a failed load leaves the entry off the list, and the next
        // get() tries again.
        nextLoaded_ = firstLoaded;
        firstLoaded = this;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;  // the list of libraries allocates; nothing else here throws
    }
}

HRESULT InterfaceTypeInfo::get(ITypeInfo** result) noexcept {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    const HRESULT hr = load();
    if (FAILED(hr)) return hr;
    // The entry keeps its own reference; this one is the caller's to release.
    info_->AddRef();
    *result = info_;
    return S_OK;
}

void InterfaceTypeInfo::release() noexcept {
    delete counts_;
    counts_ = nullptr;
    if (info_ != nullptr) info_->Release();
    info_ = nullptr;
}

void releaseTypeInfos() noexcept {
    for (InterfaceTypeInfo* entry = firstLoaded; entry != nullptr;) {
        // Read first, because the link is cleared below to leave the entry ready for another load.
        InterfaceTypeInfo* next = entry->nextLoaded_;
        entry->release();
        entry->nextLoaded_ = nullptr;
        entry = next;
    }
    firstLoaded = nullptr;
    if (loadedLibraries != nullptr) loadedLibraries->clear();
}

}  // namespace platform
