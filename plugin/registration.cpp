#include "registration.h"

#include "Brisolt.h"
#include "error.h"
#include "owners.h"
#include "type_info.h"
#include "window_errors.h"

#include <wrl/client.h>

#include <optional>
#include <string>
#include <vector>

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
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(platform::thisModule(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) platform::raiseLastError();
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

std::wstring classKey() { return L"CLSID\\" + guidText(CLSID_clsKavrelPlugIn); }
std::wstring libraryKey() { return L"TypeLib\\" + guidText(LIBID_Brisolt); }
std::wstring interfaceKey() { return L"Interface\\" + guidText(IID__clsKavrelPlugIn); }

// ------------------------------------------------ a tree as it stood

struct ValueImage {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct SubkeyImage;

struct KeyImage {
    std::vector<ValueImage> values;
    // A vector may hold a type not yet complete; a pair may not.
    std::vector<SubkeyImage> subkeys;
};

struct SubkeyImage {
    std::wstring name;
    KeyImage image;
};

bool sameName(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

std::vector<std::wstring> subkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        const LSTATUS status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return names;
        checkRegistry(status);
        names.emplace_back(name, length);
    }
}

std::vector<ValueImage> valuesOf(HKEY key) {
    DWORD count = 0, longestName = 0, longestData = 0;
    checkRegistry(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                                   &longestData, nullptr, nullptr));
    std::vector<ValueImage> values;
    for (DWORD i = 0; i < count; ++i) {
        std::wstring name(longestName + 1, L'\0');
        DWORD nameLength = longestName + 1;
        ValueImage value;
        value.data.resize(longestData + 1);
        DWORD size = longestData + 1;
        checkRegistry(RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &value.type, value.data.data(), &size));
        name.resize(nameLength);
        value.name = std::move(name);
        value.data.resize(size);
        values.push_back(std::move(value));
    }
    return values;
}

// The key `name` below `parent` with everything in it; none if it is not there.
std::optional<KeyImage> capture(HKEY parent, const std::wstring& name) {
    unique_hkey key;
    const LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    checkRegistry(status);
    KeyImage image;
    image.values = valuesOf(key.get());
    for (const std::wstring& subkey : subkeyNames(key.get())) {
        std::optional<KeyImage> inner = capture(key.get(), subkey);
        if (inner) image.subkeys.push_back({subkey, std::move(*inner)});
    }
    return image;
}

void removeKey(HKEY parent, const std::wstring& name) noexcept {
    RegDeleteTreeW(parent, name.c_str());
    RegDeleteKeyW(parent, name.c_str());  // RegDeleteTreeW may only empty it
}

// Puts the key back as `image` shows it: what is not in the image goes,
// what is comes back. A key that was there and still is stays, so it
// keeps its kind (volatile or not). Best effort: it runs while a failure
// is on its way out, and that failure is the one to report.
void restore(HKEY parent, const std::wstring& name, const std::optional<KeyImage>& image) noexcept {
    try {
        if (!image) {
            removeKey(parent, name);
            return;
        }
        unique_hkey key;
        if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
            ERROR_SUCCESS)
            return;
        for (const std::wstring& subkey : subkeyNames(key.get())) {
            bool kept = false;
            for (const SubkeyImage& keptKey : image->subkeys) kept = kept || sameName(keptKey.name, subkey);
            if (!kept) removeKey(key.get(), subkey);
        }
        for (const SubkeyImage& subkey : image->subkeys) restore(key.get(), subkey.name, subkey.image);
        for (const ValueImage& value : valuesOf(key.get())) {
            bool kept = false;
            for (const ValueImage& old : image->values) kept = kept || sameName(old.name, value.name);
            if (!kept) RegDeleteValueW(key.get(), value.name.empty() ? nullptr : value.name.c_str());
        }
        for (const ValueImage& old : image->values)
            RegSetValueExW(key.get(), old.name.empty() ? nullptr : old.name.c_str(), 0, old.type, old.data.data(),
                           static_cast<DWORD>(old.data.size()));
    } catch (...) {
    }
}

// ------------------------------------------------ writing and removing

// One row a value: key under HKEY_CLASSES_ROOT, value name (nullptr for the
// default value), data.
struct RegistryRow {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
};

void createKey(const std::wstring& path, unique_hkey& key) {
    checkRegistry(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                  nullptr));
}

void writeRow(const RegistryRow& row) {
    unique_hkey key;
    createKey(row.key, key);
    checkRegistry(RegSetValueExW(key.get(), row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(row.data.c_str()),
                                 static_cast<DWORD>((row.data.size() + 1) * sizeof(wchar_t))));
}

bool keyExists(HKEY parent, const std::wstring& path) {
    unique_hkey key;
    return RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.put()) != ERROR_FILE_NOT_FOUND;
}

// ERROR_SUCCESS once the key is gone (or was never there), else the
// registry's reason why it is still there. What can go goes, also when
// some of it will not.
LSTATUS removeTree(HKEY parent, const std::wstring& path) {
    unique_hkey key;
    const LSTATUS opened = RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ | KEY_SET_VALUE, key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    const LSTATUS tree = RegDeleteTreeW(parent, path.c_str());
    RegDeleteKeyW(parent, path.c_str());  // RegDeleteTreeW may only empty it
    if (!keyExists(parent, path)) return ERROR_SUCCESS;
    // RegDeleteTreeW stops at the first part that will not go.
    LSTATUS inner = ERROR_SUCCESS;
    if (opened == ERROR_SUCCESS) {
        for (const std::wstring& subkey : subkeyNames(key.get())) {
            const LSTATUS status = removeTree(key.get(), subkey);
            if (inner == ERROR_SUCCESS) inner = status;
        }
        for (const ValueImage& value : valuesOf(key.get()))
            RegDeleteValueW(key.get(), value.name.empty() ? nullptr : value.name.c_str());
    }
    const LSTATUS last = RegDeleteKeyW(parent, path.c_str());
    if (!keyExists(parent, path)) return ERROR_SUCCESS;
    if (last != ERROR_SUCCESS && last != ERROR_FILE_NOT_FOUND) return last;
    if (inner != ERROR_SUCCESS) return inner;
    return tree != ERROR_SUCCESS ? tree : ERROR_ACCESS_DENIED;
}

}  // namespace

void registerServer() {
    const std::wstring path = modulePath();
    ComPtr<ITypeLib> library;
    check(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library));

    // Everything below is written into these trees; a failure part way
    // puts them back as they were.
    const std::wstring clsid = classKey();
    const std::wstring trees[] = {libraryKey(), interfaceKey(), clsid, progId};
    std::vector<std::optional<KeyImage>> before;
    for (const std::wstring& tree : trees) before.push_back(capture(HKEY_CLASSES_ROOT, tree));
    try {
        // RegisterTypeLib answers a refusing registry with a bare failure
        // of its own: the keys it fills are made first, so that the
        // registry's own error shows.
        for (const std::wstring& filled : {libraryKey() + L"\\1.0\\0\\win32", interfaceKey() + L"\\TypeLib"}) {
            unique_hkey key;
            createKey(filled, key);
        }
        check(RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(path.c_str()), nullptr));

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
    } catch (...) {
        for (size_t i = 0; i < std::size(trees); ++i) restore(HKEY_CLASSES_ROOT, trees[i], before[i]);
        throw;
    }
}

void unregisterServer() {
    // Each part is removed whatever became of the others; what stays is
    // reported, with the first failure's number.
    HRESULT first = S_OK;
    std::wstring left;
    auto stayed = [&](HRESULT code, const std::wstring& what) {
        if (SUCCEEDED(first)) first = code;
        left += (left.empty() ? L"" : L"; ") + what + L": " + platform::messageOf(code);
    };
    for (const std::wstring& key : {classKey(), std::wstring(progId)}) {
        if (const LSTATUS status = removeTree(HKEY_CLASSES_ROOT, key); status != ERROR_SUCCESS)
            stayed(HRESULT_FROM_WIN32(status), L"HKEY_CLASSES_ROOT\\" + key);
    }
    // UnRegisterTypeLib answers "invalid argument" for a library that is
    // not registered, so look first.
    if (keyExists(HKEY_CLASSES_ROOT, libraryKey() + L"\\1.0")) {
        if (const HRESULT hr = UnRegisterTypeLib(LIBID_Brisolt, 1, 0, LOCALE_NEUTRAL, SYS_WIN32); FAILED(hr))
            stayed(hr, L"the type library " + guidText(LIBID_Brisolt) + L" 1.0");
    }
    if (FAILED(first)) throw Error(first, L"Could not remove " + left);
}

}  // namespace plugin
