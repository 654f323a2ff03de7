#pragma once
// What registering the server writes, and how it is taken away again.

#include <windows.h>

namespace plugin {

// The type library (from this DLL's resource), the class under its CLSID
// with this DLL as apartment-threaded in-process server, and its ProgID.
// A failure part way leaves the registry as it was before, and passes on
// the registry's own error.
void registerServer();

// Removes the class key and the ProgID key whole, with whatever another
// program put inside them, and unregisters the type library; what is
// already gone is fine.
// Every part is removed that can be; the error names what could not be.
void unregisterServer();

}  // namespace plugin
