// relink_typelib IN.tlb REFERENCED.tlb OUT.tlb
//
// widl copies every interface that a coclass lists into the library it
// writes, even when the interface belongs to an importlib. A library so
// built would claim the host's interfaces as its own, and registering it
// would point the host's interface keys at us. This tool rewrites IN as
// OUT: every type of IN whose GUID REFERENCED defines is dropped, and each
// reference to it becomes an import reference into REFERENCED.

#include "owners.h"

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using platform::unique_bstr;

namespace {

struct Failure {
    const char* what;
    HRESULT hr;
};

void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw Failure{what, hr};
}

// A copy of a type's attributes, read and let go of at once (what they
// point to is not kept).
TYPEATTR attributesOf(ITypeInfo* info) {
    TYPEATTR* attributes = nullptr;
    check(info->GetTypeAttr(&attributes), "GetTypeAttr");
    const TYPEATTR copy = *attributes;
    info->ReleaseTypeAttr(attributes);
    return copy;
}

// The name and the documentation string of a member (MEMBERID_NIL: of the
// type, -1 of a library); either may be empty.
struct Documentation {
    unique_bstr name;
    unique_bstr doc;
};

template <class Documented>
Documentation documentationOf(Documented* documented, MEMBERID member) {
    Documentation found;
    check(documented->GetDocumentation(member, found.name.put(), found.doc.put(), nullptr, nullptr),
          "GetDocumentation");
    return found;
}

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
};

class Relinker {
public:
    Relinker(ITypeLib* input, ITypeLib* referenced, ICreateTypeLib2* output)
        : input_(input), referenced_(referenced), output_(output) {}

    void run() {
        copyLibraryAttributes();
        // Interfaces before the classes that list them.
        for (TYPEKIND pass : {TKIND_DISPATCH, TKIND_INTERFACE, TKIND_COCLASS}) {
            for (UINT i = 0; i < input_->GetTypeInfoCount(); ++i) {
                ComPtr<ITypeInfo> info;
                check(input_->GetTypeInfo(i, &info), "GetTypeInfo");
                const TYPEATTR attr = attributesOf(info.Get());
                const TYPEKIND kind = attr.typekind;
                const WORD flags = attr.wTypeFlags;
                if (kind != pass || isReferenced(attr.guid)) continue;
                if (kind == TKIND_COCLASS)
                    copyCoclass(info.Get());
                else if (kind == TKIND_DISPATCH && (flags & TYPEFLAG_FDUAL))
                    copyDualInterface(info.Get());
                else if (kind == TKIND_INTERFACE && !(flags & TYPEFLAG_FDUAL))
                    copyInterface(info.Get(), info.Get(), flags);
                else
                    throw Failure{"unsupported kind of type", E_NOTIMPL};
            }
        }
        check(output_->SaveAllChanges(), "SaveAllChanges");
    }

private:
    bool isReferenced(const GUID& guid) {
        ComPtr<ITypeInfo> found;
        return SUCCEEDED(referenced_->GetTypeInfoOfGuid(guid, &found));
    }

    void copyLibraryAttributes() {
        TLIBATTR* attr = nullptr;
        check(input_->GetLibAttr(&attr), "GetLibAttr");
        check(output_->SetGuid(attr->guid), "SetGuid");
        check(output_->SetVersion(attr->wMajorVerNum, attr->wMinorVerNum), "SetVersion");
        check(output_->SetLcid(attr->lcid), "SetLcid");
        check(output_->SetLibFlags(attr->wLibFlags), "SetLibFlags");
        input_->ReleaseTLibAttr(attr);
        const Documentation library = documentationOf(input_, -1);
        check(output_->SetName(library.name.get()), "SetName");
        if (library.doc) check(output_->SetDocString(library.doc.get()), "SetDocString");
    }

    // The type that `ref` of `from` names, as the output should see it.
    ComPtr<ITypeInfo> target(ITypeInfo* from, HREFTYPE ref) {
        ComPtr<ITypeInfo> info;
        check(from->GetRefTypeInfo(ref, &info), "GetRefTypeInfo");
        const GUID guid = attributesOf(info.Get()).guid;
        ComPtr<ITypeInfo> mapped;
        if (SUCCEEDED(referenced_->GetTypeInfoOfGuid(guid, &mapped))) return mapped;
        auto created = created_.find(guid);
        if (created != created_.end()) return created->second;
        return info;  // a third library (stdole): referenced as it is
    }

    HREFTYPE addReference(ICreateTypeInfo* to, ITypeInfo* from, HREFTYPE ref) {
        ComPtr<ITypeInfo> info = target(from, ref);
        HREFTYPE result = 0;
        check(to->AddRefTypeInfo(info.Get(), &result), "AddRefTypeInfo");
        return result;
    }

    void copyHeader(ITypeInfo* info, ICreateTypeInfo* created, WORD flags) {
        const TYPEATTR attr = attributesOf(info);
        check(created->SetGuid(attr.guid), "SetGuid");
        check(created->SetVersion(attr.wMajorVerNum, attr.wMinorVerNum), "SetVersion");
        check(created->SetTypeFlags(flags), "SetTypeFlags");
        const Documentation type = documentationOf(info, MEMBERID_NIL);
        if (type.doc) check(created->SetDocString(type.doc.get()), "SetDocString");
    }

    ComPtr<ICreateTypeInfo> createType(ITypeInfo* info, TYPEKIND kind) {
        const Documentation type = documentationOf(info, MEMBERID_NIL);
        ComPtr<ICreateTypeInfo> created;
        check(output_->CreateTypeInfo(type.name.get(), kind, &created), "CreateTypeInfo");
        return created;
    }

    void remember(const ComPtr<ICreateTypeInfo>& created, ITypeInfo* info) {
        ComPtr<ITypeInfo> asInfo;
        check(created.As(&asInfo), "QueryInterface ITypeInfo");
        created_[attributesOf(info).guid] = asInfo;
    }

    void copyDualInterface(ITypeInfo* dispatch) {
        HREFTYPE vtableRef = 0;
        check(dispatch->GetRefTypeOfImplType(-1, &vtableRef), "GetRefTypeOfImplType(-1)");
        ComPtr<ITypeInfo> vtable;
        check(dispatch->GetRefTypeInfo(vtableRef, &vtable), "GetRefTypeInfo");
        // The vtable half carries the complete flags (automation included).
        copyInterface(vtable.Get(), dispatch, attributesOf(vtable.Get()).wTypeFlags);
    }

    // TYPEDESCs that name user-defined types, remapped for the output.
    TYPEDESC remapType(const TYPEDESC& type, ITypeInfo* from, ICreateTypeInfo* to) {
        TYPEDESC copy = type;
        if (type.vt == VT_PTR || type.vt == VT_SAFEARRAY) {
            storage_.push_back(std::make_unique<TYPEDESC>(remapType(*type.lptdesc, from, to)));
            copy.lptdesc = storage_.back().get();
        } else if (type.vt == VT_USERDEFINED) {
            copy.hreftype = addReference(to, from, type.hreftype);
        }
        return copy;
    }

    void copyInterface(ITypeInfo* vtable, ITypeInfo* named, WORD flags) {
        ComPtr<ICreateTypeInfo> created = createType(named, TKIND_INTERFACE);
        copyHeader(named, created.Get(), flags);
        remember(created, named);

        const TYPEATTR attr = attributesOf(vtable);
        const WORD functions = attr.cFuncs;
        const WORD bases = attr.cImplTypes;
        for (UINT i = 0; i < bases; ++i) {
            HREFTYPE ref = 0;
            check(vtable->GetRefTypeOfImplType(i, &ref), "GetRefTypeOfImplType");
            check(created->AddImplType(i, addReference(created.Get(), vtable, ref)), "AddImplType");
        }
        for (UINT i = 0; i < functions; ++i) {
            FUNCDESC* source = nullptr;
            check(vtable->GetFuncDesc(i, &source), "GetFuncDesc");
            FUNCDESC copy = *source;
            std::vector<ELEMDESC> params(source->lprgelemdescParam, source->lprgelemdescParam + source->cParams);
            for (auto& param : params) param.tdesc = remapType(param.tdesc, vtable, created.Get());
            copy.lprgelemdescParam = params.empty() ? nullptr : params.data();
            copy.elemdescFunc.tdesc = remapType(source->elemdescFunc.tdesc, vtable, created.Get());
            copy.lprgscode = nullptr;
            copy.cScodes = 0;
            check(created->AddFuncDesc(i, &copy), "AddFuncDesc");

            unique_bstr names[64];
            BSTR read[64] = {};
            UINT count = 0;
            check(vtable->GetNames(source->memid, read, 64, &count), "GetNames");
            for (UINT n = 0; n < count; ++n) names[n] = unique_bstr::adopt(read[n]);
            check(created->SetFuncAndParamNames(i, read, count), "SetFuncAndParamNames");
            unique_bstr doc;
            if (SUCCEEDED(vtable->GetDocumentation(source->memid, nullptr, doc.put(), nullptr, nullptr)) && doc)
                check(created->SetFuncDocString(i, doc.get()), "SetFuncDocString");
            vtable->ReleaseFuncDesc(source);
        }
        check(created->LayOut(), "LayOut");
    }

    void copyCoclass(ITypeInfo* coclass) {
        ComPtr<ICreateTypeInfo> created = createType(coclass, TKIND_COCLASS);
        const TYPEATTR attr = attributesOf(coclass);
        const WORD flags = attr.wTypeFlags;
        const WORD interfaces = attr.cImplTypes;
        copyHeader(coclass, created.Get(), flags);
        for (UINT i = 0; i < interfaces; ++i) {
            HREFTYPE ref = 0;
            INT implFlags = 0;
            check(coclass->GetRefTypeOfImplType(i, &ref), "GetRefTypeOfImplType");
            check(coclass->GetImplTypeFlags(i, &implFlags), "GetImplTypeFlags");
            check(created->AddImplType(i, addReference(created.Get(), coclass, ref)), "AddImplType");
            check(created->SetImplTypeFlags(i, implFlags), "SetImplTypeFlags");
        }
        check(created->LayOut(), "LayOut");
        // Laying out marks a class dispatchable; keep the flags as declared.
        check(created->SetTypeFlags(flags), "SetTypeFlags");
    }

    ITypeLib* input_;
    ITypeLib* referenced_;
    ICreateTypeLib2* output_;
    std::map<GUID, ComPtr<ITypeInfo>, GuidLess> created_;
    std::vector<std::unique_ptr<TYPEDESC>> storage_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: relink_typelib IN.tlb REFERENCED.tlb OUT.tlb\n");
        return 2;
    }
    if (FAILED(CoInitialize(nullptr))) return 1;
    int status = 0;
    try {
        ComPtr<ITypeLib> input, referenced;
        check(LoadTypeLibEx(argv[1], REGKIND_NONE, &input), "loading IN");
        check(LoadTypeLibEx(argv[2], REGKIND_NONE, &referenced), "loading REFERENCED");
        DeleteFileW(argv[3]);
        ComPtr<ICreateTypeLib2> output;
        check(CreateTypeLib2(SYS_WIN32, argv[3], &output), "CreateTypeLib2");
        Relinker(input.Get(), referenced.Get(), output.Get()).run();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "relink_typelib: %s failed: 0x%08lX\n", failure.what,
                     static_cast<unsigned long>(failure.hr));
        status = 1;
    }
    CoUninitialize();
    return status;
}
