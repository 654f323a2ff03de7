#include "HostSetup.h"

#include "error.h"
#include "window_errors.h"

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

namespace host {

using platform::check;
using platform::Error;

std::wstring executableFolder() {
    wchar_t path[MAX_PATH];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) platform::raiseLastError();
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

void registerHostTypeLibrary(const std::wstring& path) {
    Microsoft::WRL::ComPtr<ITypeLib> library;
    check(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &library));
}

namespace {
void callServerExport(const std::wstring& path, const char* name) {
    SetLastError(ERROR_SUCCESS);
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        const DWORD code = GetLastError();
        const HRESULT hr = code != ERROR_SUCCESS ? HRESULT_FROM_WIN32(code) : E_FAIL;
        throw Error(hr, platform::messageOf(hr, path));  // the message may name the file
    }
    struct Loaded {
        HMODULE module;
        ~Loaded() { FreeLibrary(module); }
    } loaded{module};
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (entry == nullptr)
        throw Error(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), path + L" has no registration entry point");
    platform::checkCall(entry);
}
}  // namespace

void registerServerDll(const std::wstring& path) { callServerExport(path, "DllRegisterServer"); }
void unregisterServerDll(const std::wstring& path) { callServerExport(path, "DllUnregisterServer"); }

}  // namespace host
