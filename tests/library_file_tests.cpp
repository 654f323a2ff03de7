// Brisolt.dll as a file: a PE32 DLL with exactly the four server exports,
// no runtime DLL beyond the system's, its type library and version block.
// The package tests compile this file too, to hold the DLL a user gets to
// the same checks.

#include "Brisolt.h"
#include "KavrelTypeLib.h"
#include "owners.h"
#include "package_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// The choice is made at compile time, so one build of these tests looks at either the packaged DLL
// or the plug-in's own path, never at both.
std::wstring libraryFile() {
#ifdef BRISOLT_CHECK_PACKAGED_LIBRARY
    return testing_support::packagedPath(L"Brisolt.dll");
#else
    return testing_support::pluginPath();
#endif
}

// Maps the DLL anew for each case and reads its structures in place. What directory() and at()
// return points into that mapping, so it must not be used after TearDown.
class LibraryFile : public testing::Test {
protected:
    void SetUp() override {
        // This flag maps the sections without running DllMain or loading the imports, so the
        // headers can be read even if a dependency is absent. The layout is that of a loaded
        // image, which lets at() add an RVA straight to the base.
        image_ = LoadLibraryExW(libraryFile().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(nullptr, image_);
        base_ = reinterpret_cast<const BYTE*>(image_);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        // The 32-bit type is named outright because IMAGE_NT_HEADERS follows the bitness of the
        // test program, and the data directories lie at a different offset in a 64-bit image.
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
    }
    void TearDown() override { FreeLibrary(image_); }

    const IMAGE_DATA_DIRECTORY& directory(int index) const { return nt_->OptionalHeader.DataDirectory[index]; }
    template <class T>
    const T* at(DWORD rva) const {
        return reinterpret_cast<const T*>(base_ + rva);
    }

    HMODULE image_ = nullptr;
    const BYTE* base_ = nullptr;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

TEST_F(LibraryFile, IsA32BitDllWithExactlyTheFourServerExports) {
    EXPECT_EQ(IMAGE_NT_SIGNATURE, nt_->Signature);
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt_->FileHeader.Machine);
    EXPECT_TRUE(nt_->FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, nt_->OptionalHeader.Magic);

    const auto* exports = at<IMAGE_EXPORT_DIRECTORY>(directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    std::vector<std::string> names;
    // A table of RVAs, each leading to a name. The PE format keeps it sorted, so the expected list
    // is alphabetical and the comparison covers order as well as content.
    const auto* nameTable = at<DWORD>(exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.push_back(at<char>(nameTable[i]));
    EXPECT_EQ((std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                        "DllUnregisterServer"}),
              names);
    // Counts address slots, named or not: a fifth export without a name would make this 5 while
    // the list of names still matched.
    EXPECT_EQ(4u, exports->NumberOfFunctions) << "no export by ordinal only";
}

TEST_F(LibraryFile, NeedsOnlyTheSystemsDlls) {
    // Entries must be lower case, because each import is folded before the lookup: KERNEL32.dll is
    // found as kernel32.dll.
    const std::set<std::string> system = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
                                          "ole32.dll",    "oleaut32.dll", "user32.dll", "version.dll"};
    const auto& imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(0u, imports.VirtualAddress);
    // A descriptor with a zero Name ends the table. It lists load-time imports, so a DLL loaded
    // later by a call does not appear here.
    for (const auto* entry = at<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); entry->Name != 0; ++entry) {
        std::string name = at<char>(entry->Name);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(system.count(name)) << "imports " << name;
        // And the system has it, in its own folder.
        const HMODULE found = LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        EXPECT_NE(nullptr, found) << name << " is not in the system folder";
        if (found != nullptr) FreeLibrary(found);
    }
}

// The path holds the language and code page in hex: 0407 and 04B0, which is 1200 in decimal, the
// pair the Translation check below expects. A key that is not there gives "<missing>", so it
// cannot pass for one with an empty value.
std::wstring versionString(const std::vector<BYTE>& block, const wchar_t* key) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040704B0\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length)) return L"<missing>";
    return length == 0 ? std::wstring() : std::wstring(static_cast<const wchar_t*>(value));
}

TEST(LibraryVersion, CarriesTheVersionBlock) {
    const std::wstring path = libraryFile();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(0u, size);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first: major 1 and minor 0 here, then build 0 and revision 43
    // below, so 1.0.0.43. The version strings further down write the same number as 1.00.0043 and
    // have to change with it.
    EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(43, 0), fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_DLL), fixed->dwFileType);
    EXPECT_EQ(static_cast<DWORD>(VOS__WINDOWS32), fixed->dwFileOS);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Length is in bytes: two WORDs make one language and code page pair. A second translation
    // would give 8.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0407, translation[0]);
    EXPECT_EQ(1200, translation[1]);

    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {{L"CompanyName", L"Brisolt Project"},   {L"ProductName", L"Brisolt4"},
                   {L"FileVersion", L"1.00.0043"},         {L"ProductVersion", L"1.00.0043"},
                   {L"InternalName", L"Brisolt"},          {L"OriginalFilename", L"Brisolt.dll"},
                   {L"OLESelfRegister", L""}};
    for (const auto& s : strings) EXPECT_EQ(s.value, versionString(block, s.key)) << s.key;
}

// ------------------------------------------------------- the type library

TEST(TypeLibrary, HoldsExactlyTheClassAndItsDefaultInterface) {
    // Must come first: the class refers to interfaces in the host's type library, and following
    // those references needs that library registered.
    testing_support::registerHostTypeLibrary();
    ComPtr<ITypeLib> library;
    // REGKIND_NONE reads the type library out of the DLL without registering it, so the test
    // leaves no entry for it behind.
    ASSERT_HR(S_OK, LoadTypeLibEx(libraryFile().c_str(), REGKIND_NONE, &library));

    TLIBATTR* attributes = nullptr;
    ASSERT_HR(S_OK, library->GetLibAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(LIBID_Brisolt, attributes->guid));
    EXPECT_EQ(1, attributes->wMajorVerNum);
    EXPECT_EQ(0, attributes->wMinorVerNum);
    library->ReleaseTLibAttr(attributes);
    platform::unique_bstr name, help;
    // Member id -1 asks for the name and help text of the library itself, not of a type in it.
    ASSERT_HR(S_OK, library->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr));
    EXPECT_EQ(L"Brisolt", name.str());
    EXPECT_EQ(L"TutorialKavrel example for plugin", help.str());
    // A dual interface counts once, so the class and its interface make 2. The vtable side is
    // reached through a reference below.
    ASSERT_EQ(2u, library->GetTypeInfoCount());

    // The default interface: hidden, dual, not extensible, automation, on IDispatch.
    ComPtr<ITypeInfo> own;
    ASSERT_HR(S_OK, library->GetTypeInfoOfGuid(IID__clsKavrelPlugIn, &own));
    TYPEATTR* ownAttributes = nullptr;
    ASSERT_HR(S_OK, own->GetTypeAttr(&ownAttributes));
    EXPECT_EQ(TKIND_DISPATCH, ownAttributes->typekind);
    const WORD dual = TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
    // Masked, so further flags on the dispatch side are accepted; the vtable side below is
    // compared exactly.
    EXPECT_EQ(dual, ownAttributes->wTypeFlags & dual);
    own->ReleaseTypeAttr(ownAttributes);
    ComPtr<ITypeInfo> vtablePart;
    HREFTYPE vtableRef = 0;
    // Index -1 on the dispatch side of a dual interface yields its vtable side, the same interface
    // described as TKIND_INTERFACE.
    ASSERT_HR(S_OK, own->GetRefTypeOfImplType(-1, &vtableRef));
    ASSERT_HR(S_OK, own->GetRefTypeInfo(vtableRef, &vtablePart));
    ASSERT_HR(S_OK, vtablePart->GetTypeAttr(&ownAttributes));
    EXPECT_EQ(TKIND_INTERFACE, ownAttributes->typekind);
    EXPECT_EQ(dual | TYPEFLAG_FOLEAUTOMATION, ownAttributes->wTypeFlags);
    // Inherited IUnknown and IDispatch methods are not counted. This is an ASSERT because function
    // 0 is fetched next.
    ASSERT_EQ(1, ownAttributes->cFuncs);
    vtablePart->ReleaseTypeAttr(ownAttributes);
    FUNCDESC* function = nullptr;
    ASSERT_HR(S_OK, vtablePart->GetFuncDesc(0, &function));
    EXPECT_EQ(INVOKE_PROPERTYGET, function->invkind);
    // A getter can be described in two ways: returning HRESULT with the BSTR behind a pointer in
    // its first parameter, or returning the BSTR directly. The type is taken from whichever form
    // is found.
    EXPECT_EQ(VT_BSTR, function->elemdescFunc.tdesc.vt == VT_HRESULT ? function->lprgelemdescParam[0].tdesc.lptdesc->vt
                                                                       : function->elemdescFunc.tdesc.vt);
    platform::unique_bstr member;
    ASSERT_HR(S_OK, vtablePart->GetDocumentation(function->memid, member.put(), nullptr, nullptr, nullptr));
    EXPECT_EQ(L"PluginName", member.str());
    vtablePart->ReleaseFuncDesc(function);

    // The class: creatable, its interfaces in order, two of them the host's.
    ComPtr<ITypeInfo> coclass;
    ASSERT_HR(S_OK, library->GetTypeInfoOfGuid(CLSID_clsKavrelPlugIn, &coclass));
    TYPEATTR* classAttributes = nullptr;
    ASSERT_HR(S_OK, coclass->GetTypeAttr(&classAttributes));
    EXPECT_EQ(TKIND_COCLASS, classAttributes->typekind);
    // An exact comparison: any flag besides "can create" fails.
    EXPECT_EQ(TYPEFLAG_FCANCREATE, classAttributes->wTypeFlags);
    ASSERT_EQ(3, classAttributes->cImplTypes);
    coclass->ReleaseTypeAttr(classAttributes);
    // The position in this table is the index in the class, so order is checked too. Only the
    // first entry carries the default flag.
    const struct {
        const IID* iid;
        const GUID* library;
        INT flags;
    } implemented[] = {{&IID__clsKavrelPlugIn, &LIBID_Brisolt, IMPLTYPEFLAG_FDEFAULT},
                       {&IID_IKavrelModule, &LIBID_KavrelTypeLib, 0},
                       {&IID_IKavrelPlugin, &LIBID_KavrelTypeLib, 0}};
    for (UINT i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        INT flags = -1;
        ASSERT_HR(S_OK, coclass->GetImplTypeFlags(i, &flags));
        EXPECT_EQ(implemented[i].flags, flags);
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> info;
        ASSERT_HR(S_OK, coclass->GetRefTypeOfImplType(i, &ref));
        ASSERT_HR(S_OK, coclass->GetRefTypeInfo(ref, &info));
        TYPEATTR* attr = nullptr;
        ASSERT_HR(S_OK, info->GetTypeAttr(&attr));
        EXPECT_TRUE(IsEqualIID(*implemented[i].iid, attr->guid));
        info->ReleaseTypeAttr(attr);
        ComPtr<ITypeLib> container;
        UINT index = 0;
        // The IID alone does not tell where an interface is defined. A copy declared in the
        // plug-in's own type library would pass the check above and fail on the library's GUID
        // here.
        ASSERT_HR(S_OK, info->GetContainingTypeLib(&container, &index));
        TLIBATTR* containerAttributes = nullptr;
        ASSERT_HR(S_OK, container->GetLibAttr(&containerAttributes));
        EXPECT_TRUE(IsEqualGUID(*implemented[i].library, containerAttributes->guid));
        // The reference must resolve to version 2.1 of the host's library; the plug-in's own
        // version was checked at the start.
        if (IsEqualGUID(LIBID_KavrelTypeLib, containerAttributes->guid)) {
            EXPECT_EQ(2, containerAttributes->wMajorVerNum);
            EXPECT_EQ(1, containerAttributes->wMinorVerNum);
        }
        container->ReleaseTLibAttr(containerAttributes);
    }
}

}  // namespace
