#include "accessibility.h"

#include "owners.h"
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

bool automationInUse() noexcept { return automationLibrary.load() != nullptr; }

void raiseNotification(IRawElementProviderSimple* provider, automation::NotificationKind kind,
                       automation::NotificationProcessing processing, const wchar_t* text, const wchar_t* activity) noexcept {
    const HMODULE library = automationLibrary.load();
    using Listening = BOOL WINAPI();
    auto* listening = libraryFunction<Listening>(library, "UiaClientsAreListening");
    if (listening == nullptr || !listening()) return;
    using Raise = HRESULT WINAPI(IRawElementProviderSimple*, int, int, BSTR, BSTR);
    auto* raise = libraryFunction<Raise>(library, "UiaRaiseNotificationEvent");
    if (raise == nullptr) return;
    try {
        const unique_bstr display(text), id(activity);
        raise(provider, static_cast<int>(kind), static_cast<int>(processing), display.get(), id.get());
    } catch (...) {
        // Out of memory: the notification is not given.
    }
}

void releaseProviders(HWND window) noexcept {
    using Call = LRESULT WINAPI(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
    if (auto* call = libraryFunction<Call>(automationLibrary.load(), "UiaReturnRawElementProvider")) call(window, 0, 0, nullptr);
}

}  // namespace platform::accessibility
