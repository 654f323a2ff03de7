#include "test_support.h"

#include "HostSetup.h"
#include "error.h"

#include <algorithm>
#include <cstdio>

namespace testing_support {

std::wstring binaryPath(const wchar_t* file) { return host::executableFolder() + file; }

void registerHostTypeLibrary() {
    static bool done = false;
    if (done) return;
    host::registerHostTypeLibrary(binaryPath(L"KavrelTypeLib.tlb"));
    done = true;
}

void registerPlugin() { host::registerServerDll(pluginPath()); }
void unregisterPlugin() { host::unregisterServerDll(pluginPath()); }

DispatchResult invokeByName(IDispatch* object, const wchar_t* member, WORD flags, std::vector<VARIANT> arguments) {
    DispatchResult outcome;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    outcome.hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(outcome.hr)) return outcome;
    std::reverse(arguments.begin(), arguments.end());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), nullptr, static_cast<UINT>(arguments.size()),
                      0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT argumentError = 0;
    outcome.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, outcome.value.put(), &exception,
                                &argumentError);
    if (outcome.hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        outcome.scode = exception.scode;
        if (exception.bstrDescription) outcome.description = exception.bstrDescription;
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return outcome;
}

GuiObjects guiObjects() {
    GuiObjects counted{GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
                       GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)};
    if (counted.gdi != 0 || counted.user != 0) return counted;
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    GuiObjects slots{LOWORD(reinterpret_cast<UINT_PTR>(brush)), LOWORD(reinterpret_cast<UINT_PTR>(window))};
    DestroyWindow(window);
    DeleteObject(brush);
    return slots;
}

std::wstring hresultText(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace testing_support
