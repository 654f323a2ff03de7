// The release as a user gets it: the two ZIPs of the release target, the
// program and its debug files, unpacked side by side by the fixture. They
// hold what a user copies and no tests; the binaries are stripped and name
// the debug file beside them; the DLL
// registers from the unpacked folder as regsvr32 would and is created by
// its ProgID; its host runs the plug-in beside it. (library_file_tests.cpp,
// compiled into this executable too, checks the packaged DLL's exports,
// imports, version block and type library.)
//
// Registering from the package points the class and the type libraries at
// the unpacked folder; each test puts the build tree's registration back,
// so the tests that follow find what they left.

#include "Brisolt.h"
#include "HostSetup.h"
#include "KavrelTypeLib.h"
#include "error.h"
#include "owners.h"
#include "child_process.h"
#include "package_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing_support::packagedPath;

extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace {

std::wstring fullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return length == 0 || length >= MAX_PATH ? path : std::wstring(full, length);
}

bool samePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

std::vector<BYTE> fileBytes(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::wstring classesRootValue(const std::wstring& key) {
    wchar_t data[MAX_PATH * 2];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"";
    return data;
}

std::wstring guidText(REFGUID id) {
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

// ------------------------------------------------------- a PE file's sections

// A NUL-terminated text of at most `room` bytes.
std::string text(const BYTE* at, size_t room) {
    const char* begin = reinterpret_cast<const char*>(at);
    return std::string(begin, strnlen(begin, room));
}

struct Section {
    std::string name;
    std::vector<BYTE> data;
};

struct PeFile {
    std::vector<Section> sections;
    DWORD symbols = 0;

    const Section* find(const std::string& name) const {
        for (const Section& section : sections)
            if (section.name == name) return &section;
        return nullptr;
    }
};

// Read from the file, not the mapped image: long section names such as
// ".gnu_debuglink" are "/n", an offset into the COFF string table, which
// follows the symbol table and is never mapped.
PeFile readPeFile(const std::wstring& path) {
    const std::vector<BYTE> bytes = fileBytes(path);
    PeFile pe;
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) {
        ADD_FAILURE() << "cannot read " << testing::PrintToString(path);
        return pe;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    const auto* headers = IMAGE_FIRST_SECTION(nt);
    const size_t strings = nt->FileHeader.PointerToSymbolTable + size_t{nt->FileHeader.NumberOfSymbols} * 18;
    pe.symbols = nt->FileHeader.NumberOfSymbols;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER& header = headers[i];
        Section section;
        section.name = text(header.Name, 8);
        if (section.name.size() > 1 && section.name[0] == '/') {
            const size_t at = strings + std::stoul(section.name.substr(1));
            if (at >= bytes.size()) {
                ADD_FAILURE() << "section name " << section.name << " beyond the file's end";
                continue;
            }
            section.name = text(bytes.data() + at, bytes.size() - at);
        }
        // Only what lies within the file: a debug file keeps the headers of
        // the sections it left out.
        size_t size = header.SizeOfRawData;
        if (header.Misc.VirtualSize != 0 && header.Misc.VirtualSize < size) size = header.Misc.VirtualSize;
        if (header.PointerToRawData != 0 && header.PointerToRawData < bytes.size()) {
            const auto start = bytes.begin() + header.PointerToRawData;
            section.data.assign(start, start + std::min(size, bytes.size() - size_t{header.PointerToRawData}));
        }
        pe.sections.push_back(std::move(section));
    }
    return pe;
}

// ------------------------------------------------- what the package holds

TEST(Package, HoldsWhatAUserCopiesAndNoTests) {
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(testing_support::packageFile().c_str()))
        << "the ZIP is named by the version";

    std::set<std::wstring> files;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(packagedPath(L"*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search) << "nothing unpacked in " << testing::PrintToString(packagedPath(L""));
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) files.insert(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The program's ZIP and its debug files' ZIP, unpacked side by side:
    // each debug file beside its binary (package_zips_test.sh checks which
    // ZIP holds what, and the README).
    EXPECT_EQ((std::set<std::wstring>{L"Brisolt.dll", L"Brisolt.dll.debug", L"KavrelTypeLib.tlb", L"LICENSE",
                                      L"README.txt", L"brisolt-host.exe", L"brisolt-host.exe.debug",
                                      L"screenshot.png"}),
              files);

    // The host's own contract library, not ours in its place.
    ComPtr<ITypeLib> contract;
    ASSERT_HR(S_OK, LoadTypeLibEx(packagedPath(L"KavrelTypeLib.tlb").c_str(), REGKIND_NONE, &contract));
    platform::unique_bstr name;
    ASSERT_HR(S_OK, contract->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr));
    EXPECT_EQ(L"KavrelTypeLib", name.str());
    TLIBATTR* attributes = nullptr;
    ASSERT_HR(S_OK, contract->GetLibAttr(&attributes));
    EXPECT_EQ(2, attributes->wMajorVerNum);
    EXPECT_EQ(1, attributes->wMinorVerNum);
    contract->ReleaseTLibAttr(attributes);
}

// Stripped: no symbols and no debug section; a .gnu_debuglink names the
// file beside it and carries its CRC-32, as a debugger checks it.
TEST(PackagedBinaries, AreStrippedAndLinkTheDebugFileBesideThem) {
    const struct {
        const wchar_t* binary;
        const wchar_t* debugFile;
        std::string link;
    } cases[] = {{L"Brisolt.dll", L"Brisolt.dll.debug", "Brisolt.dll.debug"},
                 {L"brisolt-host.exe", L"brisolt-host.exe.debug", "brisolt-host.exe.debug"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.binary)));
        const PeFile binary = readPeFile(packagedPath(c.binary));
        ASSERT_FALSE(binary.sections.empty());
        EXPECT_EQ(0u, binary.symbols) << "a symbol table";
        for (const Section& section : binary.sections)
            EXPECT_NE(0u, section.name.rfind(".debug", 0)) << "carries " << section.name;

        const Section* link = binary.find(".gnu_debuglink");
        ASSERT_NE(nullptr, link) << "no debug link";
        // The file's name, NUL, padding to 4 bytes, then the CRC-32, little-endian.
        const size_t crcAt = (c.link.size() + 1 + 3) / 4 * 4;
        ASSERT_EQ(crcAt + 4, link->data.size());
        EXPECT_EQ(c.link, text(link->data.data(), link->data.size()));
        DWORD linked = 0;
        std::memcpy(&linked, link->data.data() + crcAt, 4);

        const std::vector<BYTE> debug = fileBytes(packagedPath(c.debugFile));
        ASSERT_FALSE(debug.empty());
        EXPECT_EQ(RtlComputeCrc32(0, debug.data(), static_cast<INT>(debug.size())), linked)
            << "the link does not match the debug file beside it";
        const PeFile debugFile = readPeFile(packagedPath(c.debugFile));
        const Section* info = debugFile.find(".debug_info");
        ASSERT_NE(nullptr, info) << "the debug file holds no debug information";
        EXPECT_FALSE(info->data.empty());
    }
}

// ------------------------------------------------ registered from the package

// Puts back what the build tree had registered for the plug-in and the
// host's library, whatever the test left behind.
class BuildRegistrationKept {
public:
    BuildRegistrationKept()
        : server_(classesRootValue(serverKey())),
          contract_(classesRootValue(L"TypeLib\\" + guidText(LIBID_KavrelTypeLib) + L"\\2.1\\0\\win32")) {}

    ~BuildRegistrationKept() {
        try {
            host::unregisterServerDll(packagedPath(L"Brisolt.dll"));
            if (!server_.empty()) host::registerServerDll(server_);
            if (!contract_.empty()) host::registerHostTypeLibrary(contract_);
        } catch (const platform::Error& error) {
            ADD_FAILURE() << "restoring the build's registration: " << testing::PrintToString(error.text());
        }
        EXPECT_TRUE(samePath(server_, classesRootValue(serverKey())));
    }

    static std::wstring serverKey() { return L"CLSID\\" + guidText(CLSID_clsKavrelPlugIn) + L"\\InprocServer32"; }

private:
    std::wstring server_;
    std::wstring contract_;
};

std::wstring moduleOf(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return L"<no module>";
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length);
}

TEST(PackagedPlugin, RegistersFromItsFolderIsCreatedByItsProgIdAndUnregisters) {
    testing_support::registerHostTypeLibrary();
    BuildRegistrationKept kept;
    const std::wstring dll = fullPath(packagedPath(L"Brisolt.dll"));

    // As regsvr32 does it: LoadLibrary and DllRegisterServer.
    ASSERT_NO_THROW(host::registerServerDll(dll));
    CLSID clsid{};
    ASSERT_HR(S_OK, CLSIDFromProgID(L"Brisolt.clsKavrelPlugIn", &clsid));
    const std::wstring classKey = L"CLSID\\" + guidText(clsid);
    EXPECT_TRUE(samePath(dll, classesRootValue(classKey + L"\\InprocServer32")))
        << testing::PrintToString(classesRootValue(classKey + L"\\InprocServer32"));
    const std::wstring library = classesRootValue(classKey + L"\\TypeLib");
    EXPECT_TRUE(samePath(dll, classesRootValue(L"TypeLib\\" + library + L"\\1.0\\0\\win32")));

    {
        ComPtr<IKavrelPlugin> plugin;
        ASSERT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin)));
        const std::wstring code = moduleOf(*reinterpret_cast<void**>(plugin.Get()));  // where its vtable lives
        EXPECT_TRUE(samePath(dll, code)) << testing::PrintToString(code);
        platform::unique_bstr name;
        ASSERT_HR(S_OK, plugin->get_PluginName(name.put()));
        EXPECT_EQ(L"Kavrel Demo Plugin (Lauflicht)", name.str());

        ComPtr<IDispatch> byName;
        ASSERT_HR(S_OK, plugin.As(&byName));
        const auto read = testing_support::invokeByName(byName.Get(), L"PluginName", DISPATCH_PROPERTYGET);
        ASSERT_HR(S_OK, read.hr);
        ASSERT_EQ(VT_BSTR, V_VT(&read.value));
        EXPECT_STREQ(L"Kavrel Demo Plugin (Lauflicht)", V_BSTR(&read.value));
    }

    ASSERT_NO_THROW(host::unregisterServerDll(dll));
    CLSID gone{};
    EXPECT_NE(S_OK, CLSIDFromProgID(L"Brisolt.clsKavrelPlugIn", &gone));
    platform::unique_hkey key;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, key.put()));
}

// ------------------------------------------------------- the packaged host

TEST(PackagedHost, RunsThePluginBesideIt) {
    BuildRegistrationKept kept;
    testing_support::ChildProcess host(L"\"" + fullPath(packagedPath(L"brisolt-host.exe")) + L"\" --no-demo --seconds 1");
    const int status = host.finish(std::chrono::seconds(120));
    const std::string output = host.output();
    EXPECT_EQ(0, status) << output;
    const std::vector<std::string> all = host.lines();
    const std::set<std::string> lines(all.begin(), all.end());
    for (const char* expected :
         {"Init: True", "PluginName: Kavrel Demo Plugin (Lauflicht)",
          "ModuleInfo: Lauflicht Demo Plugin by Brisolt Project, window frmTutorMain, messages 3 15"})
        EXPECT_TRUE(lines.count(expected)) << expected << " missing from:\n" << output;
    // It registered the DLL beside it, not another one.
    EXPECT_TRUE(
        samePath(fullPath(packagedPath(L"Brisolt.dll")), classesRootValue(BuildRegistrationKept::serverKey())));
}

}  // namespace
