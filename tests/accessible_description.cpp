#include "accessible_description.h"

#include <cstdio>

namespace testing_support {

namespace {

std::wstring failure(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::wstring text(HRESULT hr, BSTR value) {
    std::wstring result = FAILED(hr) ? failure(hr) : value != nullptr ? std::wstring(value, SysStringLen(value)) : L"(none)";
    SysFreeString(value);
    return result;
}

std::wstring number(HRESULT hr, VARIANT& value) {
    std::wstring result = FAILED(hr) ? failure(hr) : V_VT(&value) == VT_I4 ? std::to_wstring(V_I4(&value)) : L"(none)";
    VariantClear(&value);
    return result;
}

}  // namespace

std::wstring describeAccessible(IAccessible* object, LONG child) {
    VARIANT id;
    V_VT(&id) = VT_I4;
    V_I4(&id) = child;
    BSTR name = nullptr, value = nullptr;
    VARIANT role, state;
    VariantInit(&role);
    VariantInit(&state);
    const HRESULT named = object->get_accName(id, &name), valued = object->get_accValue(id, &value);
    const HRESULT roled = object->get_accRole(id, &role), stated = object->get_accState(id, &state);
    return text(named, name) + L"|" + text(valued, value) + L"|" + number(roled, role) + L"|" + number(stated, state);
}

std::wstring describeEvent(HWND window, LONG object, LONG child) {
    IAccessible* found = nullptr;
    VARIANT id;
    VariantInit(&id);
    const HRESULT hr = AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child), &found, &id);
    std::wstring line = std::to_wstring(object) + L" " + std::to_wstring(child) + L"|";
    if (FAILED(hr) || found == nullptr) return line + failure(hr);
    line += describeAccessible(found, V_VT(&id) == VT_I4 ? V_I4(&id) : CHILDID_SELF);
    found->Release();
    return line;
}

}  // namespace testing_support
