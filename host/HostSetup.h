#pragma once
// What a host does before it can use a plug-in: register its own contract
// library, and register the plug-in's server the way regsvr32 does.

#include <string>

namespace host {

// The folder of the running executable, with a trailing backslash.
std::wstring executableFolder();

// Registers KavrelTypeLib.tlb from the given path.
void registerHostTypeLibrary(const std::wstring& path);

// Loads the DLL and calls its DllRegisterServer (or DllUnregisterServer).
void registerServerDll(const std::wstring& path);
void unregisterServerDll(const std::wstring& path);

}  // namespace host
