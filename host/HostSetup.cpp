#include "HostSetup.h"

#include "error.h"

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

namespace host {

using platform::check;
using platform::Error;

std::wstring executableFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) check(HRESULT_FROM_WIN32(GetLastError()));
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

void registerHostTypeLibrary(const std::wstring& path) {
    Microsoft::WRL::ComPtr<ITypeLib> library;
    check(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &library));
}

namespace {
void callServerExport(const std::wstring& path, const char* name) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) check(HRESULT_FROM_WIN32(GetLastError()));
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (entry == nullptr) {
        FreeLibrary(module);
        throw Error(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), path + L" has no registration entry point");
    }
    const HRESULT hr = entry();
    FreeLibrary(module);
    check(hr);
}
}  // namespace

void registerServerDll(const std::wstring& path) { callServerExport(path, "DllRegisterServer"); }
void unregisterServerDll(const std::wstring& path) { callServerExport(path, "DllUnregisterServer"); }

}  // namespace host
