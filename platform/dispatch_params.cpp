#include "com_object.h"

#include <vector>

namespace platform {

using Microsoft::WRL::ComPtr;

namespace {
bool readable(const VARIANT& argument, int depth) {
    if (!(V_VT(&argument) & VT_BYREF)) return true;
    if (V_BYREF(&argument) == nullptr) return false;
    // A variant behind a reference is checked in its turn, a few deep.
    if (V_VT(&argument) == (VT_VARIANT | VT_BYREF)) return depth < 4 && readable(*V_VARIANTREF(&argument), depth + 1);
    return true;
}
}  // namespace

HRESULT checkDispatchParams(const DISPPARAMS* params, UINT* argError) noexcept {
    if (params == nullptr) return E_POINTER;
    if (params->cArgs != 0 && params->rgvarg == nullptr) return E_POINTER;
    if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    if (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) return E_POINTER;
    for (UINT i = 0; i < params->cArgs; ++i) {
        if (!readable(params->rgvarg[i], 0)) {
            if (argError != nullptr) *argError = i;
            return DISP_E_TYPEMISMATCH;
        }
    }
    return S_OK;
}

namespace {

// Where a type's own members are read from: a dual interface's interface
// view, whose members are its own alone, rather than its dispatch view,
// which also lists IDispatch's, whose type information lives in another
// library that reading them would load (a file and its registry keys, at
// the window's first call by name).
ComPtr<ITypeInfo> ownMembers(ITypeInfo* info) {
    HREFTYPE view = 0;
    ComPtr<ITypeInfo> own;
    if (SUCCEEDED(info->GetRefTypeOfImplType(-1, &view)) && SUCCEEDED(info->GetRefTypeInfo(view, &own))) return own;
    return info;
}

// Every FUNCDESC of the type's own members, walked once: walked, not
// looked up by index, as the runtime's index lookup does not agree with
// GetFuncDesc on a dual interface's dispatch view. False when some of
// them could not be read.
template <class MemberCount>
bool readCounts(ITypeInfo* type, std::vector<MemberCount>& members) {
    const ComPtr<ITypeInfo> own = ownMembers(type);
    ITypeInfo* const info = own.Get();
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) return false;
    const WORD functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    bool whole = true;
    for (WORD i = 0; i < functions; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(info->GetFuncDesc(i, &function))) {
            whole = false;
            continue;
        }
        MemberCount count{function->memid, function->invkind, 0, 0};
        for (SHORT p = 0; p < function->cParams; ++p) {
            const USHORT paramFlags = function->lprgelemdescParam[p].paramdesc.wParamFlags;
            if (paramFlags & PARAMFLAG_FRETVAL) continue;
            ++count.declared;
            if (paramFlags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) ++count.optional;
        }
        if (function->cParamsOpt == -1) count.optional = count.declared;  // a trailing SAFEARRAY of VARIANTs
        info->ReleaseFuncDesc(function);
        members.push_back(count);
    }
    return whole;
}

}  // namespace

HRESULT InterfaceTypeInfo::checkArgumentCount(DISPID member, WORD flags, const DISPPARAMS& params) noexcept {
    static const struct {
        WORD flag;
        INVOKEKIND kind;
    } kinds[] = {{DISPATCH_METHOD, INVOKE_FUNC},
                 {DISPATCH_PROPERTYGET, INVOKE_PROPERTYGET},
                 {DISPATCH_PROPERTYPUT, INVOKE_PROPERTYPUT},
                 {DISPATCH_PROPERTYPUTREF, INVOKE_PROPERTYPUTREF}};
    try {
        const HRESULT loaded = load();
        if (FAILED(loaded)) return loaded;
        // Read anew each time while the type cannot be read whole.
        std::vector<MemberCount> partial;
        const std::vector<MemberCount>* members = counts_;
        if (members == nullptr) {
            if (readCounts(info_, partial)) {
                counts_ = new std::vector<MemberCount>(std::move(partial));
                members = counts_;
            } else {
                members = &partial;
            }
        }
        bool found = false, fits = false;
        for (const MemberCount& count : *members) {
            bool callable = false;
            for (const auto& kind : kinds) callable = callable || ((flags & kind.flag) && count.kind == kind.kind);
            if (count.member != member || !callable) continue;
            found = true;
            fits = fits || (params.cArgs <= count.declared && params.cArgs + count.optional >= count.declared);
        }
        // Unknown members and flags are the runtime's to answer.
        return !found || fits ? S_OK : DISP_E_BADPARAMCOUNT;
    } catch (...) {
        return E_OUTOFMEMORY;  // the lists allocate; nothing else here throws
    }
}

}  // namespace platform
