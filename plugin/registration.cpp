#include "registration.h"

#include "Brisolt.h"
#include "error.h"
#include "owners.h"
#include "type_info.h"

#include <wrl/client.h>

#include <string>

namespace plugin {

using Microsoft::WRL::ComPtr;
using platform::check;
using platform::Error;
using platform::unique_hkey;

namespace {

constexpr wchar_t progId[] = L"Brisolt.clsKavrelPlugIn";

std::wstring guidText(REFGUID id) {
    wchar_t text[40];
    if (StringFromGUID2(id, text, 40) == 0) throw Error(E_UNEXPECTED, L"Bad GUID");
    return text;
}

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(platform::this_module(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) check(HRESULT_FROM_WIN32(GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void checkRegistry(LSTATUS status) {
    if (status != ERROR_SUCCESS) check(HRESULT_FROM_WIN32(status));
}

// One row a value: key under HKEY_CLASSES_ROOT, value name (nullptr for the
// default value), data.
struct RegistryRow {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
};

void writeRow(const RegistryRow& row) {
    unique_hkey key;
    checkRegistry(RegCreateKeyExW(HKEY_CLASSES_ROOT, row.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  key.put(), nullptr));
    checkRegistry(RegSetValueExW(key.get(), row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(row.data.c_str()),
                                 static_cast<DWORD>((row.data.size() + 1) * sizeof(wchar_t))));
}

void deleteTree(const std::wstring& path) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) checkRegistry(status);
    // RegDeleteTreeW empties the key; the key itself goes with RegDeleteKeyW.
    const LSTATUS removed = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) checkRegistry(removed);
}

std::wstring classKey() { return L"CLSID\\" + guidText(CLSID_clsKavrelPlugIn); }

}  // namespace

void registerServer() {
    const std::wstring path = modulePath();
    ComPtr<ITypeLib> library;
    check(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library));
    check(RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(path.c_str()), nullptr));

    const std::wstring clsid = classKey();
    const RegistryRow rows[] = {
        {clsid, nullptr, progId},
        {clsid + L"\\InprocServer32", nullptr, path},
        {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {clsid + L"\\ProgID", nullptr, progId},
        {clsid + L"\\TypeLib", nullptr, guidText(LIBID_Brisolt)},
        {clsid + L"\\VERSION", nullptr, L"1.0"},
        {progId, nullptr, progId},
        {std::wstring(progId) + L"\\CLSID", nullptr, guidText(CLSID_clsKavrelPlugIn)},
    };
    for (const auto& row : rows) writeRow(row);
}

void unregisterServer() {
    deleteTree(classKey());
    deleteTree(progId);
    // UnRegisterTypeLib answers "invalid argument" for a library that is
    // not registered, so look first.
    unique_hkey version;
    const std::wstring versionKey = L"TypeLib\\" + guidText(LIBID_Brisolt) + L"\\1.0";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, versionKey.c_str(), 0, KEY_READ, version.put()) == ERROR_SUCCESS) {
        version.reset();
        check(UnRegisterTypeLib(LIBID_Brisolt, 1, 0, LOCALE_NEUTRAL, SYS_WIN32));
    }
}

}  // namespace plugin
