/*
 * Finds the import table slot through which a loaded module calls one named function and swaps the
 * pointer in it; the destructor writes the old pointer back. The constructor walks the PE headers
 * in memory and stops at the first match. Without one, entry_ stays null and the destructor does
 * nothing.
 */
#include "import_hook.h"

#include <cstring>

namespace testing_support {

namespace {

// The page is made writable for the one store and then gets its former protection back, since
// import tables may lie in read-only memory.
void put(void** entry, void* value) {
    DWORD was = 0;
    VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &was);
    *entry = value;
    VirtualProtect(entry, sizeof(void*), was, &was);
}

}  // namespace

ImportHook::ImportHook(HMODULE module, const char* library, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        // The two arrays run in parallel: the loader overwrites the second with addresses, so
        // names can be read only from the first.
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            entry_ = reinterpret_cast<void**>(&addresses->u1.Function);
            original_ = *entry_;
            put(entry_, replacement);
            return;
        }
    }
}

ImportHook::~ImportHook() {
    if (entry_ != nullptr) put(entry_, original_);
}

}  // namespace testing_support
