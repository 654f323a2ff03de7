#pragma once
// What a host does before it can use a plug-in: register its own contract
// library, and register the plug-in's server the way regsvr32 does.

#include <string>

namespace host {

// The folder of the running executable, with a trailing backslash.
std::wstring executableFolder();

// Registers KavrelTypeLib.tlb from the given path.
void registerHostTypeLibrary(const std::wstring& path);

// Takes back what registering the library at `path` wrote: its version's
// key under TypeLib and its interfaces' keys, but only while that version
// is registered from this very file. Says what it did.
struct Unregistered {
    enum { removed, notRegistered, registeredElsewhere } outcome;
    std::wstring library;    // "KavrelTypeLib 2.1"
    std::wstring otherFile;  // the file registered instead, for registeredElsewhere
};
Unregistered unregisterHostTypeLibrary(const std::wstring& path);

// Loads the DLL and calls its DllRegisterServer (or DllUnregisterServer).
void registerServerDll(const std::wstring& path);
void unregisterServerDll(const std::wstring& path);

}  // namespace host
