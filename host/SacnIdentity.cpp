#include "SacnIdentity.h"

#include "error.h"
#include "window_errors.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <utility>

namespace host::sacn {

namespace {

// The stand-in host's name space for its CIDs, chosen once at random.
constexpr Cid nameSpace = {0x4f, 0xb8, 0xa7, 0xde, 0xd4, 0x85, 0x4d, 0xce,
                           0x85, 0x44, 0x80, 0x7b, 0xdf, 0x1a, 0x30, 0xe6};
constexpr int mostHosts = 64;

void checkStatus(NTSTATUS status, const wchar_t* what) {
    if (status < 0) throw platform::Error(HRESULT_FROM_NT(status), std::wstring(what) + L" failed");
}

// SHA-1 of the name space and the name.
std::array<std::uint8_t, 20> sha1(const Cid& space, const std::string& name) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    checkStatus(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0), L"SHA-1");
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::array<std::uint8_t, 20> digest{};
    NTSTATUS status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (status >= 0) {
        std::string input(space.begin(), space.end());
        input += name;
        status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()), 0);
        if (status >= 0) status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    checkStatus(status, L"SHA-1");
    return digest;
}

std::wstring mutexName(int number) { return L"Global\\Brisolt stand-in host sACN source " + std::to_wstring(number); }

}  // namespace

Cid nameBasedCid(const std::wstring& computer, int number) {
    const auto digest = sha1(nameSpace, platform::utf8(computer + L":" + std::to_wstring(number)));
    Cid cid{};
    std::copy(digest.begin(), digest.begin() + 16, cid.begin());
    cid[6] = static_cast<std::uint8_t>((cid[6] & 0x0F) | 0x50);  // version 5
    cid[8] = static_cast<std::uint8_t>((cid[8] & 0x3F) | 0x80);  // the variant of RFC 4122
    return cid;
}

std::wstring computerIdentity() {
    platform::unique_hkey key;
    wchar_t value[64] = {};
    DWORD size = sizeof value;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.put()) == ERROR_SUCCESS &&
        RegGetValueW(key.get(), nullptr, L"MachineGuid", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS &&
        value[0] != L'\0')
        return value;
    wchar_t name[256] = {};
    DWORD length = 256;
    if (GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, name, &length) && length != 0) return name;
    return L"this computer";
}

SourceIdentity::SourceIdentity() {
    for (int number = 1; number <= mostHosts; ++number) {
        platform::unique_handle mutex(CreateMutexW(nullptr, FALSE, mutexName(number).c_str()));
        // Taken: by a host of this user, or of another user (another
        // session) whose mutex keeps us out.
        if (GetLastError() == (mutex ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED)) continue;
        if (!mutex) platform::raiseLastError();
        held_ = std::move(mutex);
        number_ = number;
        cid_ = nameBasedCid(computerIdentity(), number);
        return;
    }
    throw platform::Error(HRESULT_FROM_WIN32(ERROR_TOO_MANY_NAMES),
                          L"more than " + std::to_wstring(mostHosts) + L" hosts send sACN on this computer");
}

}  // namespace host::sacn
