// Registration against a registry that refuses part of it: keys that
// already stand there as volatile keys, under which no lasting key can be
// made, and a symbolic link that leads nowhere, which no tree deletion
// gets past. What registration wrote is taken back; what unregistration
// could not remove is named.

#include "Brisolt.h"
#include "error.h"
#include "owners.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <winternl.h>

#include <functional>
#include <map>
#include <optional>

namespace {

using testing_support::systemText;

std::wstring guidText(REFGUID id) {
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

const std::wstring classKey = L"CLSID\\" + guidText(CLSID_clsKavrelPlugIn);
const std::wstring progIdKey = L"Brisolt.clsKavrelPlugIn";
const std::wstring libraryKey = L"TypeLib\\" + guidText(LIBID_Brisolt);
const std::wstring interfaceKey = L"Interface\\" + guidText(IID__clsKavrelPlugIn);

// Every key and value of the trees registration touches: "path|" for a
// key, "path|name" -> type and data for a value.
using Snapshot = std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>>;

// Keeps the type and the raw bytes of each value, so a change of type or of binary data shows as
// well as one of text. A key that cannot be opened adds nothing.
void snapshotKey(const std::wstring& path, Snapshot& out) {
    platform::unique_hkey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    out[path + L"|"];
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        BYTE data[4096];
        DWORD nameLength = 256, size = sizeof data, type = 0;
        if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        // The default value's name is empty, so its data replaces the blank entry made for the key
        // above.
        out[path + L"|" + std::wstring(name, nameLength)] = {type, std::vector<BYTE>(data, data + size)};
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        snapshotKey(path + L"\\" + std::wstring(name, nameLength), out);
    }
}

Snapshot snapshot() {
    Snapshot all;
    // Trees that do not exist add nothing, so an empty map means that no part of the plug-in is
    // registered.
    for (const auto& tree : {classKey, progIdKey, libraryKey, interfaceKey}) snapshotKey(tree, all);
    return all;
}

// The map is sorted, so two such lists can be compared directly, and a mismatch is printed as
// readable paths.
std::vector<std::wstring> keysOf(const Snapshot& snapshot) {
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : snapshot) keys.push_back(key);
    return keys;
}

bool exists(const std::wstring& path) {
    platform::unique_hkey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

void createVolatile(const std::wstring& path, const wchar_t* value = nullptr, const wchar_t* name = nullptr) {
    platform::unique_hkey key;
    // A volatile key accepts only volatile subkeys, which is what makes a later lasting
    // registration fail below it. The call also opens a key that already exists.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr))
        << testing::PrintToString(path);
    if (value == nullptr) return;
    // A null name sets the key's default value. The size is in bytes and counts the terminator, as
    // REG_SZ requires.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                            static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))));
}

// A key that is a symbolic link to a key that does not exist.
constexpr wchar_t nowhere[] = L"\\Registry\\Machine\\Software\\Classes\\Brisolt.Nowhere";

void createDanglingLink(const std::wstring& path) {
    platform::unique_hkey key;
    // The link is volatile too, so it would not outlast a restart if a test died before removing
    // it.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                             REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                             key.put(), nullptr));
    // A link's target is a native registry path under this fixed value name, stored without a
    // terminator, unlike the text in createVolatile.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                            reinterpret_cast<const BYTE*>(nowhere),
                                            static_cast<DWORD>(wcslen(nowhere) * sizeof(wchar_t))));
}

void deleteLink(const std::wstring& path) {
    platform::unique_hkey key;
    // Opens the link itself; a normal open would follow it to the missing target and fail. When
    // there is no link the function just returns, so TearDown can call it after every test.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS | DELETE, key.put()) !=
        ERROR_SUCCESS)
        return;
    using NtDeleteKey = LONG(NTAPI*)(HANDLE);
    // Deletes through the open handle, since deleting by name would have to resolve the link
    // again.
    auto remove = reinterpret_cast<NtDeleteKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    EXPECT_EQ(0, remove(key.get()));
}

// Results are ignored because a missing key is the usual case; SetUp checks afterwards that
// nothing is left.
void deleteTrees() {
    for (const auto& tree : {classKey, progIdKey, libraryKey, interfaceKey}) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, tree.c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, tree.c_str());
    }
}

// The error a registration export answered, or none.
std::optional<platform::Error> failureOf(const std::function<void()>& call) {
    // Only the plug-in's own error type is turned into a value. Any other exception passes through
    // and fails the test.
    try {
        call();
    } catch (const platform::Error& error) {
        return error;
    }
    return std::nullopt;
}

class RefusingRegistry : public testing::Test {
protected:
    // Unregistering comes first for the normal case, then the trees are deleted by force in case
    // an earlier run left keys that it does not remove.
    void SetUp() override {
        testing_support::registerHostTypeLibrary();
        testing_support::unregisterPlugin();
        deleteTrees();
        ASSERT_TRUE(snapshot().empty()) << "nothing of the plug-in is registered";
    }
    void TearDown() override {
        // The link has to go before the trees, because their deletion stops at it. This also runs
        // when the test has failed, so a trap cannot spoil the next one.
        deleteLink(classKey + L"\\Trap");
        deleteTrees();
        testing_support::registerPlugin();  // as the other tests expect it
    }
};

struct RefusalCase {
    const char* name;
    std::function<void()> arrange;  // what stands in the registry before
};
// Lets the test framework print a case by its name and not as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RegistrationRefused : public RefusingRegistry, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RegistrationRefused, LeavesTheRegistryAsItWasAndAnswersWithTheRegistrysError) {
    GetParam().arrange();
    // Taken after the arranging, so the keys that cause the refusal belong to the state that has
    // to be restored.
    const Snapshot before = snapshot();

    const auto failure = failureOf(testing_support::registerPlugin);

    ASSERT_TRUE(failure.has_value()) << "registration went through";
    // The Win32 error wrapped as an HRESULT: 1021 is 0x3FD, which gives 0x800703FD.
    EXPECT_HR(0x800703FD, failure->code()) << "ERROR_CHILD_MUST_BE_VOLATILE";
    EXPECT_EQ(systemText(ERROR_CHILD_MUST_BE_VOLATILE), failure->text());
    const Snapshot after = snapshot();
    EXPECT_EQ(keysOf(before), keysOf(after));
    // Comparing whole maps also catches a value that was overwritten and not put back, which the
    // list of keys would miss.
    EXPECT_TRUE(before == after) << "every value as it was";
}

// The first four cases each block a different tree, so registration fails at different points and
// has a different amount to take back.
INSTANTIATE_TEST_SUITE_P(
    VolatileKeys, RegistrationRefused,
    testing::Values(RefusalCase{"ProgId", [] { createVolatile(progIdKey); }},
                    RefusalCase{"Class", [] { createVolatile(classKey); }},
                    RefusalCase{"TypeLibrary", [] { createVolatile(libraryKey); }},
                    RefusalCase{"Interface", [] { createVolatile(interfaceKey); }},
                    // A registration of an older copy, all of it volatile: the
                    // new one fails below the class key and the old stays whole.
                    RefusalCase{"OverAnOlderRegistration",
                                [] {
                                    createVolatile(classKey, L"Brisolt.clsKavrelPlugIn");
                                    // The older path differs from the one being registered, so the
                                    // test would notice if it had been overwritten.
                                    createVolatile(classKey + L"\\InprocServer32", L"C:\\older\\Brisolt.dll");
                                    createVolatile(progIdKey, L"Brisolt.clsKavrelPlugIn");
                                    createVolatile(progIdKey + L"\\CLSID", guidText(CLSID_clsKavrelPlugIn).c_str());
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefusingRegistry, UnregistrationRemovesWhatItCanAndNamesWhatItCouldNot) {
    testing_support::registerPlugin();
    // The trap sits below the class key of a complete registration, so one tree resists while the
    // other three can go.
    createDanglingLink(classKey + L"\\Trap");

    const auto failure = failureOf(testing_support::unregisterPlugin);

    ASSERT_TRUE(failure.has_value()) << "unregistration claimed to have removed everything";
    EXPECT_HR(0x80070005, failure->code());
    // The message names the tree that stayed and carries the system's own text for the error.
    EXPECT_EQ(L"Could not remove HKEY_CLASSES_ROOT\\" + classKey + L": " + systemText(ERROR_ACCESS_DENIED),
              failure->text());
    EXPECT_FALSE(exists(progIdKey));
    EXPECT_FALSE(exists(libraryKey));
    EXPECT_FALSE(exists(interfaceKey));
    // Of the class key only the link is left.
    EXPECT_EQ(std::vector<std::wstring>{classKey + L"|"}, keysOf(snapshot()));
    CLSID clsid{};
    EXPECT_HR(0x800401F3, CLSIDFromProgID(L"Brisolt.clsKavrelPlugIn", &clsid)) << "CO_E_CLASSSTRING";

    deleteLink(classKey + L"\\Trap");
    // Unregistration can be repeated after a partial failure: the three trees already gone are no
    // error, and the class key now follows them.
    EXPECT_FALSE(failureOf(testing_support::unregisterPlugin).has_value()) << "the rest goes now";
    EXPECT_TRUE(snapshot().empty());
}

}  // namespace
