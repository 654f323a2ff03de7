/*
 * Implements through IDispatch alone a 1-based list with optional keys, offering Add, Count and
 * Item. A late-bound caller turns a name into an id with GetIDsOfNames and passes it to Invoke,
 * which runs the member inside comBoundary, so that what add() or position() throws comes back as
 * an HRESULT or a filled EXCEPINFO. items_ and keys_ run in parallel, one entry per element at the
 * same index. addTypes_ is a separate log of calls and can be longer than both.
 */
#include "Collection.h"

#include "boundary.h"
#include "error.h"

namespace host {

using Microsoft::WRL::ComPtr;
using platform::comBoundary;
using platform::Error;
using platform::unique_bstr;

namespace {

constexpr DISPID idItem = DISPID_VALUE, idAdd = 1, idCount = 2;

[[noreturn]] void raise(HRESULT code, const wchar_t* text) { throw Error(code, text); }

}  // namespace

HRESULT Collection::GetTypeInfoCount(UINT* count) noexcept {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

// Any index is a bad one, in keeping with the count of 0 above; the out pointer is cleared first.
HRESULT Collection::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

// Takes one name at a time and ignores case, so "ADD" gives idAdd. Names of arguments cannot be
// resolved here, which fits Invoke refusing named arguments.
HRESULT Collection::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept {
    if (names == nullptr || ids == nullptr || count != 1 || names[0] == nullptr) return E_INVALIDARG;
    if (_wcsicmp(names[0], L"Add") == 0) *ids = idAdd;
    else if (_wcsicmp(names[0], L"Count") == 0) *ids = idCount;
    else if (_wcsicmp(names[0], L"Item") == 0) *ids = idItem;
    else return *ids = DISPID_UNKNOWN, DISP_E_UNKNOWNNAME;
    return S_OK;
}

HRESULT Collection::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT*) noexcept {
    if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr)) return E_POINTER;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    // Set to empty before the member runs, so a call that fails leaves a valid VARIANT behind.
    if (result) VariantInit(result);
    const HRESULT hr = comBoundary(IID_IDispatch, [&] {
        switch (member) {
        case idAdd: add(*params); break;
        case idCount:
            if (result) {
                V_VT(result) = VT_I4;
                V_I4(result) = static_cast<LONG>(items_.size());
            }
            break;
        case idItem: {
            if (params->cArgs != 1) raise(DISP_E_BADPARAMCOUNT, L"Item takes one argument");
            const size_t at = position(params->rgvarg[0]);
            // The caller gets a copy of its own; the element stays in the list.
            if (result) VariantCopyInd(result, &items_[at]);
            break;
        }
        default: raise(DISP_E_MEMBERNOTFOUND, L"No such member");
        }
    });
    if (SUCCEEDED(hr) || exception == nullptr) return hr;
    // The text goes with the exception; the thread keeps none of it.
    ComPtr<IErrorInfo> info;
    unique_bstr text;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(text.put());
    platform::fillExceptionInfo(*exception, hr, L"Stand-in host", text.get());
    return DISP_E_EXCEPTION;
}

bool Collection::omitted(const VARIANT& argument) {
    return V_VT(&argument) == VT_ERROR && V_ERROR(&argument) == DISP_E_PARAMNOTFOUND;
}

// A string is looked up as a key, anything else is converted to an index; both give a place in
// items_.
size_t Collection::position(VARIANT& argument) {
    VARIANT* value = &argument;
    while (V_VT(value) == (VT_VARIANT | VT_BYREF)) value = V_VARIANTREF(value);
    platform::unique_variant text;
    // The mask drops VT_BYREF, so a string by reference counts too. "2" is the key "2" here, not
    // the second element.
    if ((V_VT(value) & VT_TYPEMASK) == VT_BSTR && SUCCEEDED(VariantChangeType(&text, value, 0, VT_BSTR))) {
        for (size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i] == V_BSTR(&text)) return i;
        raise(0x800A0005, L"Invalid procedure call or argument");
    }
    platform::unique_variant index;
    if (FAILED(VariantChangeType(&index, value, 0, VT_I4))) raise(DISP_E_TYPEMISMATCH, L"Type mismatch");
    // Below 1 is tested first, since a negative number cast to size_t would be huge. With three
    // elements 1..3 pass and become 0..2.
    if (V_I4(&index) < 1 || static_cast<size_t>(V_I4(&index)) > items_.size())
        raise(0x800A0009, L"Subscript out of range");
    return static_cast<size_t>(V_I4(&index) - 1);
}

void Collection::add(DISPPARAMS& params) {
    // As the caller passed them, before anything is converted.
    std::vector<VARTYPE> types;
    // rgvarg holds the arguments backwards, so walking it from the end logs Add(item, key) as item
    // type, key type. This comes before the checks, so refused calls are logged as well.
    for (UINT i = params.cArgs; i-- > 0;) types.push_back(V_VT(&params.rgvarg[i]));
    addTypes_.push_back(std::move(types));
    if (params.cArgs < 1 || params.cArgs > 4) raise(DISP_E_BADPARAMCOUNT, L"Add takes one to four arguments");
    if (rules_ && rules_->refuseAdd) raise(0x80040301, L"The host refused the message number");
    // DISPPARAMS run last first: Item is the last entry.
    auto arg = [&](UINT n) -> VARIANT* {
        // For Add(item, key) cArgs is 2: arg(0) is rgvarg[1], arg(1) is rgvarg[0] and arg(2) is
        // null. A skipped optional argument gives null too.
        return n < params.cArgs && !omitted(params.rgvarg[params.cArgs - 1 - n]) ? &params.rgvarg[params.cArgs - 1 - n]
                                                                                    : nullptr;
    };
    VARIANT* item = arg(0);
    if (item == nullptr) raise(DISP_E_PARAMNOTOPTIONAL, L"Add needs an item");
    std::wstring key;
    if (VARIANT* k = arg(1)) {
        platform::unique_variant text;
        if (FAILED(VariantChangeType(&text, k, 0, VT_BSTR))) raise(DISP_E_TYPEMISMATCH, L"Type mismatch");
        key = V_BSTR(&text);
        for (const auto& existing : keys_)
            if (!key.empty() && existing == key) raise(0x800A01C9, L"This key is already associated with an element of this collection");
    }
    // Without a position the element goes to the end. Of three elements, before 2 gives index 1
    // and after 2 gives index 2; if both are passed, before wins.
    size_t at = items_.size();
    if (VARIANT* before = arg(2)) at = position(*before);
    else if (VARIANT* after = arg(3)) at = position(*after) + 1;
    // Copied before either list is touched, so an item that cannot be copied changes neither.
    platform::unique_variant copy;
    if (FAILED(VariantCopyInd(&copy, item))) raise(DISP_E_TYPEMISMATCH, L"Type mismatch");
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
}

ComPtr<IDispatch> createCollection(std::shared_ptr<DescriptorRules> rules) {
    ComPtr<Collection> collection = Collection::create(std::move(rules));
    if (!collection) throw std::bad_alloc();
    return ComPtr<IDispatch>(collection.Get());
}

}  // namespace host
