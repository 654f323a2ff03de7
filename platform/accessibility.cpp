#include "accessibility.h"

#include <atomic>
#include <string>

namespace platform::accessibility {

namespace {

// A DLL of the system folder, never one beside the host or in its
// current folder; kept loaded for the process, as the system keeps it
// once anyone has used it.
HMODULE loadSystemLibrary(const wchar_t* name) noexcept {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    try {
        return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
    } catch (...) {
        return nullptr;
    }
}

// UI Automation calls come on threads of its own; loading happens once.
HMODULE oleacc() noexcept {
    static const HMODULE library = loadSystemLibrary(L"oleacc.dll");
    return library;
}

std::atomic<HMODULE> automationLibrary{nullptr};

HMODULE automation() noexcept {
    static const HMODULE library = [] {
        const HMODULE loaded = loadSystemLibrary(L"uiautomationcore.dll");
        automationLibrary = loaded;
        return loaded;
    }();
    return library;
}

template <class Function>
Function* entry(HMODULE library, const char* name) noexcept {
    return library == nullptr ? nullptr : reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

LRESULT resultFromObject(REFIID riid, WPARAM wParam, IUnknown* object) noexcept {
    using Call = LRESULT WINAPI(REFIID, WPARAM, LPUNKNOWN);
    auto* call = entry<Call>(oleacc(), "LresultFromObject");
    return call == nullptr ? 0 : call(riid, wParam, object);
}

HRESULT standardObject(HWND window, LONG objectId, REFIID riid, void** object) noexcept {
    using Call = HRESULT WINAPI(HWND, LONG, REFIID, void**);
    *object = nullptr;
    auto* call = entry<Call>(oleacc(), "CreateStdAccessibleObject");
    return call == nullptr ? E_NOTIMPL : call(window, objectId, riid, object);
}

HRESULT objectFromWindow(HWND window, DWORD objectId, REFIID riid, void** object) noexcept {
    using Call = HRESULT WINAPI(HWND, DWORD, REFIID, void**);
    *object = nullptr;
    auto* call = entry<Call>(oleacc(), "AccessibleObjectFromWindow");
    return call == nullptr ? E_NOTIMPL : call(window, objectId, riid, object);
}

LRESULT returnRawElementProvider(HWND window, WPARAM wParam, LPARAM lParam, IRawElementProviderSimple* provider) noexcept {
    using Call = LRESULT WINAPI(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
    auto* call = entry<Call>(automation(), "UiaReturnRawElementProvider");
    return call == nullptr ? 0 : call(window, wParam, lParam, provider);
}

HRESULT hostProviderFromWindow(HWND window, IRawElementProviderSimple** provider) noexcept {
    using Call = HRESULT WINAPI(HWND, IRawElementProviderSimple**);
    *provider = nullptr;
    auto* call = entry<Call>(automation(), "UiaHostProviderFromHwnd");
    return call == nullptr ? E_NOTIMPL : call(window, provider);
}

void releaseProviders(HWND window) noexcept {
    using Call = LRESULT WINAPI(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
    if (auto* call = entry<Call>(automationLibrary.load(), "UiaReturnRawElementProvider")) call(window, 0, 0, nullptr);
}

}  // namespace platform::accessibility
