/*
 * Calls a member of an automation object in two steps: its name is resolved to an id, then Invoke
 * runs with that id. getObjectProperty builds on this and reduces the forms in which a property
 * can return an object to one counted pointer. The variant builders make arguments that own
 * nothing and need no clearing.
 */
#include "late_bound.h"

#include "error.h"

#include <algorithm>
#include <vector>

namespace platform {

using Microsoft::WRL::ComPtr;

unique_variant invokeByName(IDispatch* object, const wchar_t* member, WORD flags,
                              std::initializer_list<VARIANT> arguments) {
    if (object == nullptr) runtime::raiseObjectNotSet();
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    checkCall([&] { return object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id); });

    // DISPPARAMS holds the arguments last first.
    std::vector<VARIANT> reversed(arguments.begin(), arguments.end());
    // These are bitwise copies, so the caller still owns whatever the arguments refer to.
    std::reverse(reversed.begin(), reversed.end());
    DISPID namedPut = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.cArgs = static_cast<UINT>(reversed.size());
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    // A property put must name its new value with DISPID_PROPERTYPUT, and named arguments come
    // first in the array. Given {index, value}, the reversed array is {value, index}, so the name
    // falls on the value.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.cNamedArgs = 1;
        params.rgdispidNamedArgs = &namedPut;
    }

    unique_variant result;
    unique_excepinfo exception;
    UINT argumentError = 0;
    // What the thread holds from before is no failure of this call.
    SetErrorInfo(0, nullptr);
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.put(),
                                      &exception, &argumentError);
    if (FAILED(hr)) raiseDispatchFailure(hr, exception);
    return result;
}

ComPtr<IDispatch> getObjectProperty(IDispatch* object, const wchar_t* member) {
    unique_variant value = getProperty(object, member);
    VARIANT* v = &value;
    // Some callees return a reference to another variant; one such level is followed.
    if (V_VT(v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(v) != nullptr) v = V_VARIANTREF(v);
    ComPtr<IDispatch> result;
    switch (V_VT(v)) {
    case VT_DISPATCH:
        // The assignment adds a reference, so the object outlives value, which is cleared on
        // return.
        result = V_DISPATCH(v);
        break;
    case VT_DISPATCH | VT_BYREF:
        if (V_DISPATCHREF(v) != nullptr) result = *V_DISPATCHREF(v);
        break;
    case VT_UNKNOWN:
        // A null pointer leaves result empty and ends as "object not set", not as "object
        // required".
        if (V_UNKNOWN(v) == nullptr) break;
        if (FAILED(V_UNKNOWN(v)->QueryInterface(IID_PPV_ARGS(&result)))) runtime::raiseObjectRequired();
        break;
    default:
        runtime::raiseObjectRequired();
    }
    if (!result) runtime::raiseObjectNotSet();
    return result;
}

VARIANT variantI4(LONG value) noexcept {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

// Only the address is stored, so the LONG must live until the call has returned.
VARIANT variantI4Ref(LONG* value) noexcept {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4 | VT_BYREF;
    V_I4REF(&v) = value;
    return v;
}

VARIANT variantBool(bool value) noexcept {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BOOL;
    // VARIANT_TRUE is -1, so a plain 1 would not compare equal to it.
    V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

}  // namespace platform
