#include "HostSetup.h"

#include "error.h"
#include "owners.h"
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
// One file under two names (a registered path may carry "\\?\" or another case).
bool sameFile(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::wstring* paths[] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const platform::unique_hfile file(CreateFileW(paths[i]->c_str(), 0,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, 0, nullptr));
        if (!file || !GetFileInformationByHandle(file.get(), &info[i])) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}
}  // namespace

Unregistered unregisterHostTypeLibrary(const std::wstring& path) {
    Microsoft::WRL::ComPtr<ITypeLib> library;
    check(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library));
    TLIBATTR* attributes = nullptr;
    check(library->GetLibAttr(&attributes));
    const TLIBATTR version = *attributes;
    library->ReleaseTLibAttr(attributes);
    platform::unique_bstr name;
    check(library->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr));

    Unregistered result{Unregistered::notRegistered,
                        name.str() + L" " + std::to_wstring(version.wMajorVerNum) + L"." +
                            std::to_wstring(version.wMinorVerNum),
                        {}};
    platform::unique_bstr registered;
    if (FAILED(QueryPathOfRegTypeLib(version.guid, version.wMajorVerNum, version.wMinorVerNum, version.lcid,
                                     registered.put())))
        return result;
    // Another copy of the host, or the real one, registered it: theirs to remove.
    if (!sameFile(registered.str(), path)) {
        result.outcome = Unregistered::registeredElsewhere;
        result.otherFile = registered.str();
        return result;
    }
    check(UnRegisterTypeLib(version.guid, version.wMajorVerNum, version.wMinorVerNum, version.lcid, version.syskind));
    result.outcome = Unregistered::removed;
    return result;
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
