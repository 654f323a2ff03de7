#include "registration.h"

#include "Brisolt.h"
#include "error.h"
#include "owners.h"
#include "type_info.h"
#include "window_errors.h"

#include <wrl/client.h>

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

// ------------------------------------------------ a tree as it stands

struct Value {
    std::wstring name;  // empty: the key's default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A key below HKEY_CLASSES_ROOT and its values.
struct Key {
    std::wstring path;
    std::vector<Value> values;
};

// Every key of a tree, each after the key it lies in.
using Tree = std::vector<Key>;

const wchar_t* valueName(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

std::vector<std::wstring> subkeysOf(HKEY key) {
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

std::vector<Value> valuesOf(HKEY key) {
    DWORD count = 0, longestName = 0, longestData = 0;
    checkRegistry(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                                   &longestData, nullptr, nullptr));
    std::vector<Value> values(count);
    for (DWORD i = 0; i < count; ++i) {
        Value& value = values[i];
        value.name.resize(longestName + 1);
        value.data.resize(longestData + 1);
        DWORD nameLength = longestName + 1, size = longestData + 1;
        checkRegistry(
            RegEnumValueW(key, i, value.name.data(), &nameLength, nullptr, &value.type, value.data.data(), &size));
        value.name.resize(nameLength);
        value.data.resize(size);
    }
    return values;
}

void captureInto(const std::wstring& path, Tree& tree) {
    unique_hkey key;
    const LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return;
    checkRegistry(status);
    tree.push_back({path, valuesOf(key.get())});
    for (const std::wstring& subkey : subkeysOf(key.get())) captureInto(path + L"\\" + subkey, tree);
}

// The tree at `path` as it stands now; empty when it is not there.
Tree capture(const std::wstring& path) {
    Tree tree;
    captureInto(path, tree);
    return tree;
}

bool exists(const std::wstring& path) {
    unique_hkey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_FILE_NOT_FOUND;
}

bool samePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

template <class Item>
bool holds(const std::vector<Item>& items, const std::wstring& name, std::wstring Item::*field) {
    for (const Item& item : items)
        if (samePath(item.*field, name)) return true;
    return false;
}

// Puts the tree at `path` back as `before` shows it: the keys that were
// not there go, children first; those that were keep their kind (volatile
// or not) and get back exactly their values. Best effort: it runs while a
// failure is on its way out, and that failure is the one to report.
void restore(const std::wstring& path, const Tree& before) noexcept {
    try {
        const Tree now = capture(path);
        for (auto key = now.rbegin(); key != now.rend(); ++key)
            if (!holds(before, key->path, &Key::path)) RegDeleteKeyW(HKEY_CLASSES_ROOT, key->path.c_str());
        for (const Key& old : before) {
            unique_hkey key;
            if (RegCreateKeyExW(HKEY_CLASSES_ROOT, old.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                nullptr) != ERROR_SUCCESS)
                continue;
            for (const Value& value : valuesOf(key.get()))
                if (!holds(old.values, value.name, &Value::name)) RegDeleteValueW(key.get(), valueName(value.name));
            for (const Value& value : old.values)
                RegSetValueExW(key.get(), valueName(value.name), 0, value.type, value.data.data(),
                               static_cast<DWORD>(value.data.size()));
        }
    } catch (...) {
    }
}

// Removes the tree at `path`, children first, as much of it as will go:
// ERROR_SUCCESS once it is gone (or was never there), else the registry's
// reason for the first key that stayed.
LSTATUS removeTree(const std::wstring& path) {
    Tree tree;
    try {
        tree = capture(path);
    } catch (const Error& error) {
        return HRESULT_CODE(error.code());
    }
    LSTATUS first = ERROR_SUCCESS;
    for (auto key = tree.rbegin(); key != tree.rend(); ++key) {
        const LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, key->path.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && first == ERROR_SUCCESS) first = status;
    }
    return first;
}

// One value registration writes: a key below HKEY_CLASSES_ROOT (made if
// it is not there), a value name (nullptr: the default value), the text.
struct Row {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
};

}  // namespace

void registerServer() {
    const std::wstring path = modulePath();
    ComPtr<ITypeLib> library;
    check(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library));
    const std::wstring clsid = classKey(), classId = guidText(CLSID_clsKavrelPlugIn);
    const Row rows[] = {
        {clsid, nullptr, progId},
        {clsid + L"\\InprocServer32", nullptr, path},
        {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {clsid + L"\\ProgID", nullptr, progId},
        {clsid + L"\\TypeLib", nullptr, guidText(LIBID_Brisolt)},
        {clsid + L"\\VERSION", nullptr, L"1.0"},
        {progId, nullptr, progId},
        {std::wstring(progId) + L"\\CLSID", nullptr, classId},
    };

    // Everything is written into these trees; a failure part way puts
    // them back as they were.
    const std::wstring trees[] = {libraryKey(), interfaceKey(), clsid, progId};
    std::vector<Tree> before;
    for (const std::wstring& tree : trees) before.push_back(capture(tree));
    try {
        // RegisterTypeLib answers a refusing registry with a bare failure
        // of its own: the keys it fills are made first, so that the
        // registry's own error shows.
        for (const std::wstring& filled : {libraryKey() + L"\\1.0\\0\\win32", interfaceKey() + L"\\TypeLib"}) {
            unique_hkey key;
            checkRegistry(RegCreateKeyExW(HKEY_CLASSES_ROOT, filled.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                          key.put(), nullptr));
        }
        check(RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(path.c_str()), nullptr));
        for (const Row& row : rows)
            checkRegistry(RegSetKeyValueW(HKEY_CLASSES_ROOT, row.key.c_str(), row.name, REG_SZ, row.data.c_str(),
                                          static_cast<DWORD>((row.data.size() + 1) * sizeof(wchar_t))));
    } catch (...) {
        for (size_t i = 0; i < std::size(trees); ++i) restore(trees[i], before[i]);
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
        if (const LSTATUS status = removeTree(key); status != ERROR_SUCCESS)
            stayed(HRESULT_FROM_WIN32(status), L"HKEY_CLASSES_ROOT\\" + key);
    }
    // UnRegisterTypeLib answers "invalid argument" for a library that is
    // not registered, so look first.
    if (exists(libraryKey() + L"\\1.0")) {
        if (const HRESULT hr = UnRegisterTypeLib(LIBID_Brisolt, 1, 0, LOCALE_NEUTRAL, SYS_WIN32); FAILED(hr))
            stayed(hr, L"the type library " + guidText(LIBID_Brisolt) + L" 1.0");
    }
    if (FAILED(first)) throw Error(first, L"Could not remove " + left);
}

}  // namespace plugin
