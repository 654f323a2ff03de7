#pragma once
// Type information for our dual interfaces: one entry per interface,
// loaded on first use and kept until the module may unload. A library is
// taken from this module's own TYPELIB resource when it is there,
// otherwise from the registry.

#include <windows.h>
#include <oaidl.h>

#include <vector>

namespace platform {

struct TypeLibraryRef {
    const GUID& id;
    WORD major;
    WORD minor;
    WORD resource = 1;  // its TYPELIB resource in this module, when it is there
};

// The entry of one dispatched interface: its type information, and how
// many arguments each of its members takes. Each Dual<I, Library> has its
// own (com_object.h), reached without a search. Reached by the
// apartment's one thread only; never destroyed, as at process exit
// oleaut32 may be gone before us: releaseTypeInfos lets go of it.
class InterfaceTypeInfo {
public:
    InterfaceTypeInfo(const TypeLibraryRef& library, REFIID id) noexcept : library_(library), id_(id) {}
    InterfaceTypeInfo(const InterfaceTypeInfo&) = delete;
    InterfaceTypeInfo& operator=(const InterfaceTypeInfo&) = delete;

    // A new reference to the interface's type information.
    HRESULT get(ITypeInfo** result) noexcept;

    // DISP_E_BADPARAMCOUNT when no member `member` callable with `flags`
    // takes that many arguments. Refused here, before the runtime converts
    // any argument: on that path it can keep a reference to an object
    // argument it converted. The members are read once and kept.
    HRESULT checkArgumentCount(DISPID member, WORD flags, const DISPPARAMS& params) noexcept;

private:
    friend void releaseTypeInfos() noexcept;

    // How a member may be called: the arguments it declares, and how many
    // of them may be left out.
    struct MemberCount {
        MEMBERID member;
        INVOKEKIND kind;
        UINT declared;
        UINT optional;
    };

    HRESULT load() noexcept;
    void release() noexcept;

    const TypeLibraryRef& library_;
    const IID& id_;
    ITypeInfo* info_ = nullptr;
    // Made once the members were read whole.
    std::vector<MemberCount>* counts_ = nullptr;
    // The entries loaded, in a list through them, for releaseTypeInfos.
    InterfaceTypeInfo* nextLoaded_ = nullptr;
};

// Lets go of every entry's type information and of the libraries.
void releaseTypeInfos() noexcept;

// The module (DLL or EXE) this code is linked into.
HMODULE thisModule() noexcept;

}  // namespace platform
