// The in-process server's four exports, its class factory and DllMain.

#include "Brisolt.h"
#include "KavrelBrisolt.h"
#include "boundary.h"
#include "clsKavrelPlugIn.h"
#include "control_classes.h"
#include "form.h"
#include "frmTutorMain.h"
#include "module_lifetime.h"
#include "registration.h"
#include "type_info.h"

namespace {

struct ClassEntry {
    const CLSID& id;
    HRESULT (*create)(REFIID, void**) noexcept;
};

const ClassEntry classes[] = {
    {CLSID_clsKavrelPlugIn, &plugin::clsKavrelPlugIn::createInstance},
};

// One factory object per class, never freed; while a client holds it the
// module counts as in use.
class ClassFactory final : public IClassFactory {
public:
    explicit constexpr ClassFactory(const ClassEntry& entry) : entry_(entry) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        platform::lockModule(platform::ModuleLock::classFactory);
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        platform::unlockModule(platform::ModuleLock::classFactory);
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return entry_.create(riid, object);
    }
    // An unlock without its lock is refused and changes nothing.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
        if (lock) {
            platform::lockModule(platform::ModuleLock::server);
            return S_OK;
        }
        return platform::unlockModule(platform::ModuleLock::server) ? S_OK : E_UNEXPECTED;
    }

private:
    const ClassEntry& entry_;
};

ClassFactory factories[] = {ClassFactory(classes[0])};

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    // At process exit (reserved set) the host's objects may be gone already.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        KavrelBrisolt::abandonHostReferences();
        mainwindow::abandonSharedMainWindow();
    }
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < std::size(classes); ++i) {
        if (IsEqualCLSID(clsid, classes[i].id)) return factories[i].QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Our objects, our code still running (asking from inside a call of
    // ours or a window procedure of ours), a window that exists, and a
    // class of our controls still registered (its procedure is our code),
    // all hold us; the main window we keep for ourselves does not
    // (sharedMainWindow).
    if (platform::moduleInUse() || platform::anyFormLoaded() || platform::controlClassesRegistered()) return S_FALSE;
    // The caller may unload us now: let go of what only we hold. Not at
    // DLL_PROCESS_DETACH, where no library may be freed.
    platform::releaseTypeInfos();
    return S_OK;
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
    return platform::comBoundary(IID_NULL, [] { plugin::registerServer(); });
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return platform::comBoundary(IID_NULL, [] { plugin::unregisterServer(); });
}

}  // extern "C"
