/*
 * Implements the COM objects a plug-in talks to, with just enough behaviour to answer its calls.
 * The plug-in reaches MinimalHelper by name: GetIDsOfNames turns a name into one of the ids and
 * Invoke switches on it, storing levels and optionally stamping the end of each step. Creating a
 * ModuleDescriptor goes through COM to descriptorFactory, which hands out a fresh
 * MinimalDescriptor while a MinimalDescriptorClass is alive. The descriptor stores texts, numbers
 * and a window reference, and makes its MinimalCollection on first request. Descriptors and
 * collections delete themselves at their last Release; the helper and the factory do not.
 */
#include "minimal_host.h"

#include "bench_support.h"

#include <new>

namespace bench {

namespace {

// GetIDsOfNames hands these out and Invoke switches on them, so the two must stay in step.
constexpr DISPID idMyStream = 1, idUserInteraction = 2, idSetChannel = 3;

// The value a by-value or by-reference VT_I4 argument holds.
bool longOf(const VARIANT& argument, LONG& value) {
    // The two forms a direct caller uses are read without a conversion; sendStepByName, for one,
    // passes the channel by value and the level by reference.
    if (V_VT(&argument) == VT_I4) return value = V_I4(&argument), true;
    if (V_VT(&argument) == (VT_I4 | VT_BYREF) && V_I4REF(&argument) != nullptr) return value = *V_I4REF(&argument), true;
    // Other types go through Automation's conversion, so a VT_I2 or a numeric string works too.
    // The result is a plain VT_I4 that owns nothing and needs no VariantClear. On failure value is
    // left as it was.
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&argument), 0, VT_I4))) return false;
    value = V_I4(&converted);
    return true;
}

// IDispatch without type information: a host's collection reached only
// by name (Add, Count, Item).
class MinimalCollection final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        // The count is kept in a local because the member is gone after delete.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override {
        // One name per call is accepted, so named arguments, which are looked up together with
        // their member, are refused.
        if (names == nullptr || ids == nullptr || count != 1 || names[0] == nullptr) return E_INVALIDARG;
        // Automation names do not depend on case, hence the case-insensitive comparison.
        if (_wcsicmp(names[0], L"Add") == 0) return *ids = 1, S_OK;
        if (_wcsicmp(names[0], L"Count") == 0) return *ids = 2, S_OK;
        // DISPID_VALUE marks Item as the default member, so a caller can index the collection
        // without naming it.
        if (_wcsicmp(names[0], L"Item") == 0) return *ids = DISPID_VALUE, S_OK;
        *ids = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) noexcept override {
        if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr)) return E_POINTER;
        // Done before any check below, so a failed call leaves an empty variant and not stale
        // data.
        if (result != nullptr) VariantInit(result);
        LONG value = 0;
        switch (member) {
        case 1:  // Add(Item, [Key], [Before], [After]): the item is the first argument
            // items_ has room for eight; a ninth Add is refused here before it could write past
            // the end.
            if (params->cArgs < 1 || params->cArgs > 4 || count_ == 8) return DISP_E_BADPARAMCOUNT;
            // DISPPARAMS holds arguments last first, so the first one has the highest index:
            // Add(7, key) arrives with cArgs 2 and the 7 in rgvarg[1]. Key, Before and After are
            // accepted but not used, so items stay in the order they were added.
            if (!longOf(params->rgvarg[params->cArgs - 1], value)) return DISP_E_TYPEMISMATCH;
            items_[count_++] = value;
            return S_OK;
        case 2:
            if (result != nullptr) V_VT(result) = VT_I4, V_I4(result) = count_;
            return S_OK;
        case DISPID_VALUE:
            if (params->cArgs != 1 || !longOf(params->rgvarg[0], value)) return DISP_E_BADPARAMCOUNT;
            // Indexes are 1-based as in Automation collections: with three items 1..3 are valid,
            // and 3 reads items_[2].
            if (value < 1 || value > count_) return DISP_E_BADINDEX;
            if (result != nullptr) V_VT(result) = VT_I4, V_I4(result) = items_[value - 1];
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // The creator holds the first reference; here that is the descriptor, which keeps it in
    // numbers_.
    ULONG references_ = 1;
    LONG items_[8] = {};
    LONG count_ = 0;
};

// Keeps what it is given; the plug-in fills it through its vtable.
class MinimalDescriptor final : public _ModuleDescriptor {
public:
    // Runs from the last Release. Texts never set are null, which SysFreeString ignores. A
    // collection that a caller still holds survives this, since only the descriptor's own
    // reference is dropped.
    ~MinimalDescriptor() {
        for (BSTR text : texts_) SysFreeString(text);
        if (window_ != nullptr) window_->Release();
        if (numbers_ != nullptr) numbers_->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
            !IsEqualIID(riid, __uuidof(_ModuleDescriptor)))
            return E_NOINTERFACE;
        *object = static_cast<_ModuleDescriptor*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // The plug-in reaches the descriptor through its vtable only.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
        // Calls by name find nothing here; the typed methods below are the way in.
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) noexcept override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // Text properties share texts_ by slot: 0 guid, 1 name, 2 description, 3 author, 4 window
    // name. A getter and its setter must use the same slot.
    HRESULT STDMETHODCALLTYPE get_ModuleGuid(BSTR* r) noexcept override { return getText(0, r); }
    HRESULT STDMETHODCALLTYPE put_ModuleGuid(BSTR v) noexcept override { return putText(0, v); }
    HRESULT STDMETHODCALLTYPE get_ModuleName(BSTR* r) noexcept override { return getText(1, r); }
    HRESULT STDMETHODCALLTYPE put_ModuleName(BSTR v) noexcept override { return putText(1, v); }
    HRESULT STDMETHODCALLTYPE get_ModuleDescription(BSTR* r) noexcept override { return getText(2, r); }
    HRESULT STDMETHODCALLTYPE put_ModuleDescription(BSTR v) noexcept override { return putText(2, v); }
    HRESULT STDMETHODCALLTYPE get_ModuleAuthor(BSTR* r) noexcept override { return getText(3, r); }
    HRESULT STDMETHODCALLTYPE put_ModuleAuthor(BSTR v) noexcept override { return putText(3, v); }
    HRESULT STDMETHODCALLTYPE get_Setting1(LONG* r) noexcept override { return getLong(0, r); }
    // Settings are numbered from 1 and stored from 0, so Setting1 is settings_[0] and Setting7 is
    // settings_[6].
    HRESULT STDMETHODCALLTYPE put_Setting1(LONG v) noexcept override { return settings_[0] = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Setting2(LONG* r) noexcept override { return getLong(1, r); }
    HRESULT STDMETHODCALLTYPE put_Setting2(LONG v) noexcept override { return settings_[1] = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Setting3(LONG* r) noexcept override { return getLong(2, r); }
    HRESULT STDMETHODCALLTYPE put_Setting3(LONG v) noexcept override { return settings_[2] = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_WindowName(BSTR* r) noexcept override { return getText(4, r); }
    HRESULT STDMETHODCALLTYPE put_WindowName(BSTR v) noexcept override { return putText(4, v); }
    HRESULT STDMETHODCALLTYPE get_Window(IDispatch** r) noexcept override {
        if (r == nullptr) return E_POINTER;
        // With no window set, this succeeds and yields null. Otherwise the caller receives a
        // reference of its own to release.
        if ((*r = window_) != nullptr) window_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE putref_Window(IDispatch* v) noexcept override {
        // The new object is referenced before the old one is released. If both are the same object
        // and this holds its last reference, the other order would destroy it before it was stored
        // again. Null simply clears the property.
        if (v != nullptr) v->AddRef();
        if (window_ != nullptr) window_->Release();
        window_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Setting4(LONG* r) noexcept override { return getLong(3, r); }
    HRESULT STDMETHODCALLTYPE put_Setting4(LONG v) noexcept override { return settings_[3] = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Setting5(LONG* r) noexcept override { return getLong(4, r); }
    HRESULT STDMETHODCALLTYPE put_Setting5(LONG v) noexcept override { return settings_[4] = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Setting6(LONG* r) noexcept override { return getLong(5, r); }
    HRESULT STDMETHODCALLTYPE put_Setting6(LONG v) noexcept override { return settings_[5] = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Setting7(LONG* r) noexcept override { return getLong(6, r); }
    HRESULT STDMETHODCALLTYPE put_Setting7(LONG v) noexcept override { return settings_[6] = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_MessageNumbers(IDispatch** r) noexcept override {
        if (r == nullptr) return E_POINTER;
        // Created on first request and then kept, so later calls see the same collection with its
        // items. The reference from new stays with the descriptor; the AddRef below is the
        // caller's.
        if (numbers_ == nullptr && (numbers_ = new (std::nothrow) MinimalCollection) == nullptr) return E_OUTOFMEMORY;
        *r = numbers_;
        numbers_->AddRef();
        return S_OK;
    }

private:
    HRESULT getText(int i, BSTR* r) noexcept {
        if (r == nullptr) return E_POINTER;
        *r = SysAllocStringLen(texts_[i], SysStringLen(texts_[i]));
        return *r != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT putText(int i, BSTR v) noexcept {
        // The copy is made before the old text is freed, so running out of memory leaves the
        // property unchanged. The caller keeps ownership of v.
        BSTR copy = SysAllocStringLen(v, SysStringLen(v));
        if (copy == nullptr) return E_OUTOFMEMORY;
        SysFreeString(texts_[i]);
        texts_[i] = copy;
        return S_OK;
    }
    HRESULT getLong(int i, LONG* r) noexcept { return r == nullptr ? E_POINTER : (*r = settings_[i], S_OK); }

    ULONG references_ = 1;
    BSTR texts_[5] = {};
    LONG settings_[7] = {};
    IDispatch* window_ = nullptr;
    IDispatch* numbers_ = nullptr;
};

// One object serves for the whole process and has static storage, so its reference counts are
// constants and nothing deletes it.
class DescriptorFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* descriptor = new (std::nothrow) MinimalDescriptor;
        if (descriptor == nullptr) return E_OUTOFMEMORY;
        // The new descriptor starts with one reference and a successful QueryInterface makes it
        // two; the Release then leaves the caller's one. If the interface is not supported, the
        // same Release brings the count to zero and deletes the object, so both outcomes need no
        // separate cleanup.
        const HRESULT hr = descriptor->QueryInterface(riid, object);
        descriptor->Release();
        return hr;
    }
    // The factory lives in the process itself, so there is no server to keep loaded.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};

DescriptorFactory descriptorFactory;

}  // namespace

HRESULT MinimalHelper::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only the two base interfaces are offered, so a caller has to go through GetIDsOfNames and
    // Invoke.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT MinimalHelper::GetTypeInfoCount(UINT* count) noexcept {
    // A count of zero tells callers that there is no type information and that names must be
    // looked up.
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT MinimalHelper::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

// Follows the same rules as the collection: a single name, compared without regard to case.
HRESULT MinimalHelper::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept {
    if (names == nullptr || ids == nullptr || count != 1 || names[0] == nullptr) return E_INVALIDARG;
    if (_wcsicmp(names[0], L"MyStream") == 0) return *ids = idMyStream, S_OK;
    if (_wcsicmp(names[0], L"UserInteraction") == 0) return *ids = idUserInteraction, S_OK;
    if (_wcsicmp(names[0], L"SetChannel") == 0) return *ids = idSetChannel, S_OK;
    *ids = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT MinimalHelper::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, UINT*) noexcept {
    if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr)) return E_POINTER;
    if (result != nullptr) VariantInit(result);
    switch (member) {
    case idMyStream:
        // Tests the bit and not equality, because callers may combine DISPATCH_PROPERTYGET with
        // DISPATCH_METHOD.
        if (!(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0) return DISP_E_MEMBERNOTFOUND;
        if (result != nullptr) {
            V_VT(result) = VT_DISPATCH;
            // The helper is its own stream, so no object is created per read. Each read that
            // returns it adds a reference, which the caller must release, as sendStepByName does.
            V_DISPATCH(result) = this;
            AddRef();
        }
        return S_OK;
    case idUserInteraction:
        // Does nothing beyond checking that no arguments came.
        return params->cArgs == 0 ? S_OK : DISP_E_BADPARAMCOUNT;
    case idSetChannel: {
        if (params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
        LONG channel = 0, level = 0;
        // Arguments arrive last first: [2] is the channel, [1] the level, and [0], the flag, is
        // not read.
        if (!longOf(params->rgvarg[2], channel) || !longOf(params->rgvarg[1], level)) return DISP_E_TYPEMISMATCH;
        // A channel outside 0..515 is not stored, yet the call succeeds and still counts towards
        // the step below.
        if (channel >= 0 && channel < 516) levels[channel] = level;
        // Counting happens whether or not times are collected, because the increment comes first
        // in the condition. Calls 4, 8, 12 and so on add a time, which matches the four rows of a
        // step. Setting stepTimes in the middle of a step therefore makes its first entry the end
        // of that partial step.
        if (++setChannels % 4 == 0 && stepTimes != nullptr) stepTimes->push_back(now());
        return S_OK;
    }
    }
    return DISP_E_MEMBERNOTFOUND;
}

MinimalDescriptorClass::MinimalDescriptorClass() {
    // REGCLS_MULTIPLEUSE lets one registration serve any number of creations. COM must already be
    // initialised on this thread. If registration fails, cookie_ stays 0.
    CoRegisterClassObject(CLSID_ModuleDescriptor, &descriptorFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &cookie_);
}

MinimalDescriptorClass::~MinimalDescriptorClass() {
    // Must run before COM is uninitialised. After it new descriptors can no longer be created
    // through this registration, but those already handed out live on by their own counts.
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
}

}  // namespace bench
