// What a registered plug-in DLL says it is, for the generator's test to
// compare two plug-ins by: every type library among its resources with
// each type it defines and each library it refers to, and, created by its
// ProgID as a host creates it, its PluginName and its module's GUID.
//   new_plugin_identity.exe DLL PROGID
// One line each, GUIDs in small letters without braces:
//   library GUID NAME MAJOR.MINOR
//   type GUID KIND NAME              (KIND: interface, dispatch, coclass, ...)
//   refers GUID NAME MAJOR.MINOR     (a library whose types it uses)
//   PluginName TEXT
//   ModuleGuid TEXT
// Status 1, with the failure on standard error, when any of it cannot be read.

#include "KavrelTypeLib.h"
#include "ModuleDescriptor.h"

#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwctype>
#include <set>
#include <stdexcept>
#include <string>

using Microsoft::WRL::ComPtr;

namespace {

void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw std::runtime_error(std::string(what) + " failed: 0x" + [hr] {
        char text[16];
        std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(hr));
        return std::string(text);
    }());
}

std::wstring guidText(REFGUID id) {
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    std::wstring plain(text + 1, text + 37);
    for (wchar_t& c : plain) c = static_cast<wchar_t>(std::towlower(c));
    return plain;
}

void line(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    std::printf("%s\n", bytes.c_str());
}

std::wstring libraryLine(ITypeLib* library) {
    TLIBATTR* attributes = nullptr;
    check(library->GetLibAttr(&attributes), "GetLibAttr");
    const TLIBATTR copy = *attributes;
    library->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    check(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), "GetDocumentation");
    std::wstring text = guidText(copy.guid) + L" " + (name ? name : L"") + L" " + std::to_wstring(copy.wMajorVerNum) +
                        L"." + std::to_wstring(copy.wMinorVerNum);
    SysFreeString(name);
    return text;
}

const wchar_t* kindName(TYPEKIND kind) {
    switch (kind) {
    case TKIND_INTERFACE: return L"interface";
    case TKIND_DISPATCH: return L"dispatch";
    case TKIND_COCLASS: return L"coclass";
    case TKIND_ENUM: return L"enum";
    case TKIND_RECORD: return L"record";
    case TKIND_MODULE: return L"module";
    case TKIND_ALIAS: return L"alias";
    case TKIND_UNION: return L"union";
    default: return L"other";
    }
}

// The libraries of the types `info` builds on (its base and implemented
// interfaces) that are not `own`.
void referredLibraries(ITypeInfo* info, const TYPEATTR& type, REFGUID own, std::set<std::wstring>& referred) {
    for (UINT i = 0; i < type.cImplTypes; ++i) {
        HREFTYPE reference = 0;
        ComPtr<ITypeInfo> other;
        ComPtr<ITypeLib> library;
        UINT index = 0;
        if (FAILED(info->GetRefTypeOfImplType(i, &reference)) || FAILED(info->GetRefTypeInfo(reference, &other)) ||
            FAILED(other->GetContainingTypeLib(&library, &index)))
            continue;
        TLIBATTR* attributes = nullptr;
        if (FAILED(library->GetLibAttr(&attributes))) continue;
        const bool foreign = !IsEqualGUID(attributes->guid, own);
        library->ReleaseTLibAttr(attributes);
        if (foreign) referred.insert(libraryLine(library.Get()));
    }
}

void describeLibraries(const std::wstring& dll) {
    int found = 0;
    for (int resource = 1;; ++resource) {
        ComPtr<ITypeLib> library;
        if (FAILED(LoadTypeLibEx((dll + L"\\" + std::to_wstring(resource)).c_str(), REGKIND_NONE, &library))) break;
        ++found;
        TLIBATTR* attributes = nullptr;
        check(library->GetLibAttr(&attributes), "GetLibAttr");
        const GUID own = attributes->guid;
        library->ReleaseTLibAttr(attributes);
        line(L"library " + libraryLine(library.Get()));
        std::set<std::wstring> referred;
        for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
            ComPtr<ITypeInfo> info;
            TYPEATTR* type = nullptr;
            check(library->GetTypeInfo(i, &info), "GetTypeInfo");
            check(info->GetTypeAttr(&type), "GetTypeAttr");
            BSTR name = nullptr;
            library->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
            line(L"type " + guidText(type->guid) + L" " + kindName(type->typekind) + L" " + (name ? name : L""));
            SysFreeString(name);
            referredLibraries(info.Get(), *type, own, referred);
            info->ReleaseTypeAttr(type);
        }
        for (const auto& other : referred) line(L"refers " + other);
    }
    if (found == 0) throw std::runtime_error("the DLL holds no type library");
}

std::wstring text(_ModuleDescriptor* descriptor, HRESULT (STDMETHODCALLTYPE _ModuleDescriptor::*getter)(BSTR*)) {
    BSTR value = nullptr;
    check((descriptor->*getter)(&value), "reading the descriptor");
    std::wstring copy = value ? value : L"";
    SysFreeString(value);
    return copy;
}

void describePlugin(const std::wstring& progId) {
    host::DescriptorClass descriptors;
    CLSID clsid{};
    check(CLSIDFromProgID(progId.c_str(), &clsid), "CLSIDFromProgID");
    ComPtr<IKavrelPlugin> plugin;
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&plugin)), "CoCreateInstance");
    BSTR name = nullptr;
    check(plugin->get_PluginName(&name), "PluginName");
    line(L"PluginName " + std::wstring(name ? name : L""));
    SysFreeString(name);
    ComPtr<IKavrelModule> module;
    check(plugin.As(&module), "QueryInterface(IKavrelModule)");
    ComPtr<_ModuleDescriptor> descriptor;
    check(module->get_ModuleInfo(&descriptor), "ModuleInfo");
    line(L"ModuleGuid " + text(descriptor.Get(), &_ModuleDescriptor::get_ModuleGuid));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: new_plugin_identity DLL PROGID\n");
        return 2;
    }
    if (FAILED(OleInitialize(nullptr))) return 1;
    int status = 0;
    try {
        describeLibraries(argv[1]);
        describePlugin(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "new_plugin_identity: %s\n", error.what());
        status = 1;
    }
    std::fflush(stdout);
    CoFreeUnusedLibrariesEx(0, 0);
    OleUninitialize();
    return status;
}
