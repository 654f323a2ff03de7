#pragma once
// Type information for our dual interfaces, loaded once per interface and
// kept until the module may unload. A library is taken from this module's
// own TYPELIB resource when it is there, otherwise from the registry.

#include <windows.h>
#include <oaidl.h>

namespace platform {

struct TypeLibraryRef {
    const GUID& id;
    WORD major;
    WORD minor;
    WORD resource = 1;  // its TYPELIB resource in this module, when it is there
};

HRESULT typeInfoOf(const TypeLibraryRef& library, REFIID interfaceId, ITypeInfo** result) noexcept;

// Throws when the library or the interface cannot be found.
ITypeInfo& typeInfoOf(const TypeLibraryRef& library, REFIID interfaceId);

void releaseTypeInfos() noexcept;

// The module (DLL or EXE) this code is linked into.
HMODULE thisModule() noexcept;

}  // namespace platform
