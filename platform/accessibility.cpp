#include "accessibility.h"

#include "system_library.h"

#include <atomic>

namespace platform::accessibility {

namespace {

// Kept loaded for the process, as the system keeps them once anyone has
// used them. UI Automation calls come on threads of its own; loading
// happens once.
HMODULE oleacc() noexcept {
    static const HMODULE library = loadSystemLibrary(L"oleacc.dll");
    return library;
}

// Null until first used; releaseProviders reads it without loading it.
std::atomic<HMODULE> automationLibrary{nullptr};

HMODULE automation() noexcept {
    static const bool loaded = [] {
        automationLibrary = loadSystemLibrary(L"uiautomationcore.dll");
        return true;
    }();
    (void)loaded;
    return automationLibrary.load();
}

}  // namespace

LRESULT resultFromObject(REFIID riid, WPARAM wParam, IUnknown* object) noexcept {
    using Call = LRESULT WINAPI(REFIID, WPARAM, LPUNKNOWN);
    auto* call = libraryFunction<Call>(oleacc(), "LresultFromObject");
    return call == nullptr ? 0 : call(riid, wParam, object);
}

HRESULT standardObject(HWND window, LONG objectId, REFIID riid, void** object) noexcept {
    using Call = HRESULT WINAPI(HWND, LONG, REFIID, void**);
    *object = nullptr;
    auto* call = libraryFunction<Call>(oleacc(), "CreateStdAccessibleObject");
    return call == nullptr ? E_NOTIMPL : call(window, objectId, riid, object);
}

HRESULT objectFromWindow(HWND window, DWORD objectId, REFIID riid, void** object) noexcept {
    using Call = HRESULT WINAPI(HWND, DWORD, REFIID, void**);
    *object = nullptr;
    auto* call = libraryFunction<Call>(oleacc(), "AccessibleObjectFromWindow");
    return call == nullptr ? E_NOTIMPL : call(window, objectId, riid, object);
}

LRESULT returnRawElementProvider(HWND window, WPARAM wParam, LPARAM lParam, IRawElementProviderSimple* provider) noexcept {
    using Call = LRESULT WINAPI(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
    auto* call = libraryFunction<Call>(automation(), "UiaReturnRawElementProvider");
    return call == nullptr ? 0 : call(window, wParam, lParam, provider);
}

HRESULT hostProviderFromWindow(HWND window, IRawElementProviderSimple** provider) noexcept {
    using Call = HRESULT WINAPI(HWND, IRawElementProviderSimple**);
    *provider = nullptr;
    auto* call = libraryFunction<Call>(automation(), "UiaHostProviderFromHwnd");
    return call == nullptr ? E_NOTIMPL : call(window, provider);
}

void releaseProviders(HWND window) noexcept {
    using Call = LRESULT WINAPI(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
    if (auto* call = libraryFunction<Call>(automationLibrary.load(), "UiaReturnRawElementProvider")) call(window, 0, 0, nullptr);
}

}  // namespace platform::accessibility
