#pragma once
// What a screen reader reads of an accessible object, as one line, so
// that a test and a reader in another process compare the same text.

#include <windows.h>
#include <oleacc.h>

#include <string>

namespace testing_support {

// "name|value|role|state" of a child (CHILDID_SELF: the object itself);
// a part that cannot be read is "(none)", a failing call its HRESULT.
std::wstring describeAccessible(IAccessible* object, LONG child);

// The object an event names, resolved as a reader resolves it, then
// described: "object child|name|value|role|state".
std::wstring describeEvent(HWND window, LONG object, LONG child);

}  // namespace testing_support
