#pragma once
// What registering the server writes, and how it is taken away again.

#include <windows.h>

namespace plugin {

// The type library (from this DLL's resource), the class under its CLSID
// with this DLL as apartment-threaded in-process server, and its ProgID.
void registerServer();

// Removes exactly what registerServer wrote; what is already gone is fine.
void unregisterServer();

}  // namespace plugin
