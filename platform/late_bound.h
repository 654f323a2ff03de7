#pragma once
// Calls on automation objects by member name, resolved at the moment of
// each call: nothing about the object is cached from one call to the next.
// Failures throw platform::Error with the callee's own number and text.

#include "owners.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <initializer_list>

namespace platform {

// Arguments in the order the member declares them (left to right).
unique_variant invokeByName(IDispatch* object, const wchar_t* member, WORD flags,
                              std::initializer_list<VARIANT> arguments = {});

inline unique_variant callMethod(IDispatch* object, const wchar_t* member,
                                  std::initializer_list<VARIANT> arguments = {}) {
    return invokeByName(object, member, DISPATCH_METHOD, arguments);
}

inline unique_variant getProperty(IDispatch* object, const wchar_t* member) {
    return invokeByName(object, member, DISPATCH_PROPERTYGET);
}

// A property that must yield an object: Nothing raises "object not set",
// anything that is no object raises "object required".
Microsoft::WRL::ComPtr<IDispatch> getObjectProperty(IDispatch* object, const wchar_t* member);

// VARIANT builders for arguments.
VARIANT variantI4(LONG value) noexcept;
VARIANT variantI4Ref(LONG* value) noexcept;
VARIANT variantBool(bool value) noexcept;

}  // namespace platform
