#include "com_object.h"

namespace platform {

namespace {
bool readable(const VARIANT& argument, int depth) {
    if (!(V_VT(&argument) & VT_BYREF)) return true;
    if (V_BYREF(&argument) == nullptr) return false;
    // A variant behind a reference is checked in its turn, a few deep.
    if (V_VT(&argument) == (VT_VARIANT | VT_BYREF)) return depth < 4 && readable(*V_VARIANTREF(&argument), depth + 1);
    return true;
}
}  // namespace

HRESULT check_dispatch_params(const DISPPARAMS* params, UINT* arg_error) noexcept {
    if (params == nullptr) return E_POINTER;
    if (params->cArgs != 0 && params->rgvarg == nullptr) return E_POINTER;
    if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    if (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) return E_POINTER;
    for (UINT i = 0; i < params->cArgs; ++i) {
        if (!readable(params->rgvarg[i], 0)) {
            if (arg_error != nullptr) *arg_error = i;
            return DISP_E_TYPEMISMATCH;
        }
    }
    return S_OK;
}

HRESULT check_argument_count(ITypeInfo* info, DISPID member, WORD flags, const DISPPARAMS& params) noexcept {
    static const struct {
        WORD flag;
        INVOKEKIND kind;
    } kinds[] = {{DISPATCH_METHOD, INVOKE_FUNC},
                 {DISPATCH_PROPERTYGET, INVOKE_PROPERTYGET},
                 {DISPATCH_PROPERTYPUT, INVOKE_PROPERTYPUT},
                 {DISPATCH_PROPERTYPUTREF, INVOKE_PROPERTYPUTREF}};
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) return S_OK;
    const WORD functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    // Walked, not looked up by index: the runtime's index lookup does not
    // agree with GetFuncDesc on a dual interface's dispatch view.
    bool found = false, fits = false;
    for (WORD i = 0; i < functions && !fits; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(info->GetFuncDesc(i, &function))) continue;
        bool callable = false;
        for (const auto& kind : kinds) callable = callable || ((flags & kind.flag) && function->invkind == kind.kind);
        if (function->memid == member && callable) {
            found = true;
            UINT declared = 0, optional = 0;
            for (SHORT p = 0; p < function->cParams; ++p) {
                const USHORT paramFlags = function->lprgelemdescParam[p].paramdesc.wParamFlags;
                if (paramFlags & PARAMFLAG_FRETVAL) continue;
                ++declared;
                if (paramFlags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) ++optional;
            }
            if (function->cParamsOpt == -1) optional = declared;  // a trailing SAFEARRAY of VARIANTs
            fits = params.cArgs <= declared && params.cArgs + optional >= declared;
        }
        info->ReleaseFuncDesc(function);
    }
    // Unknown members and flags are the runtime's to answer.
    return !found || fits ? S_OK : DISP_E_BADPARAMCOUNT;
}

}  // namespace platform
