#include "ModuleDescriptor.h"

#include "boundary.h"
#include "com_object.h"
#include "error.h"
#include "kavrel_library.h"
#include "owners.h"

#include <atomic>

namespace host {

using Microsoft::WRL::ComPtr;
using platform::com_boundary;
using platform::Error;
using platform::unique_bstr;

namespace {

std::atomic<long> descriptors{0};

[[noreturn]] void raise(HRESULT code, const wchar_t* text) { throw Error(code, text); }

// Error info on the thread after a call that succeeded.
void leaveErrorInfo(const wchar_t* member) noexcept {
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    wchar_t text[64] = L"left over by ";
    wcsncat(text, member, 63 - wcslen(text));
    if (FAILED(CreateErrorInfo(&create)) || FAILED(create->SetDescription(text)) || FAILED(create.As(&info))) return;
    SetErrorInfo(0, info.Get());
}

// ---------------------------------------------------------------- collection

constexpr DISPID idItem = DISPID_VALUE, idAdd = 1, idCount = 2;

class Collection final : public platform::ComObject<Collection, platform::Plain<IDispatch>> {
public:
    explicit Collection(std::shared_ptr<DescriptorRules> rules) : rules_(std::move(rules)) {}

    const std::vector<platform::unique_variant>& items() const { return items_; }
    const std::vector<std::vector<VARTYPE>>& addTypes() const { return addTypes_; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override {
        if (names == nullptr || ids == nullptr || count != 1 || names[0] == nullptr) return E_INVALIDARG;
        if (_wcsicmp(names[0], L"Add") == 0) *ids = idAdd;
        else if (_wcsicmp(names[0], L"Count") == 0) *ids = idCount;
        else if (_wcsicmp(names[0], L"Item") == 0) *ids = idItem;
        else return *ids = DISPID_UNKNOWN, DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) noexcept override {
        if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr)) return E_POINTER;
        if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        if (result) VariantInit(result);
        const HRESULT hr = com_boundary(IID_IDispatch, [&] {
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
                if (result) VariantCopyInd(result, &items_[at]);
                break;
            }
            default: raise(DISP_E_MEMBERNOTFOUND, L"No such member");
            }
        });
        if (SUCCEEDED(hr) || exception == nullptr) return hr;
        *exception = EXCEPINFO{};
        exception->scode = hr;
        exception->bstrSource = SysAllocString(L"Stand-in host");
        ComPtr<IErrorInfo> info;
        unique_bstr text;
        if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(text.put());
        exception->bstrDescription = text.release();
        return DISP_E_EXCEPTION;
    }

private:
    static bool omitted(const VARIANT& argument) {
        return V_VT(&argument) == VT_ERROR && V_ERROR(&argument) == DISP_E_PARAMNOTFOUND;
    }

    // Index 0-based of an index (1-based) or key argument.
    size_t position(VARIANT& argument) {
        VARIANT* value = &argument;
        while (V_VT(value) == (VT_VARIANT | VT_BYREF)) value = V_VARIANTREF(value);
        platform::unique_variant text;
        if ((V_VT(value) & VT_TYPEMASK) == VT_BSTR && SUCCEEDED(VariantChangeType(&text, value, 0, VT_BSTR))) {
            for (size_t i = 0; i < keys_.size(); ++i)
                if (keys_[i] == V_BSTR(&text)) return i;
            raise(0x800A0005, L"Invalid procedure call or argument");
        }
        platform::unique_variant index;
        if (FAILED(VariantChangeType(&index, value, 0, VT_I4))) raise(DISP_E_TYPEMISMATCH, L"Type mismatch");
        if (V_I4(&index) < 1 || static_cast<size_t>(V_I4(&index)) > items_.size())
            raise(0x800A0009, L"Subscript out of range");
        return static_cast<size_t>(V_I4(&index) - 1);
    }

    void add(DISPPARAMS& params) {
        // As the caller passed them, before anything is converted.
        std::vector<VARTYPE> types;
        for (UINT i = params.cArgs; i-- > 0;) types.push_back(V_VT(&params.rgvarg[i]));
        addTypes_.push_back(std::move(types));
        if (params.cArgs < 1 || params.cArgs > 4) raise(DISP_E_BADPARAMCOUNT, L"Add takes one to four arguments");
        if (rules_ && rules_->refuseAdd) raise(0x80040301, L"The host refused the message number");
        // DISPPARAMS run last first: Item is the last entry.
        auto arg = [&](UINT n) -> VARIANT* {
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
        size_t at = items_.size();
        if (VARIANT* before = arg(2)) at = position(*before);
        else if (VARIANT* after = arg(3)) at = position(*after) + 1;
        platform::unique_variant copy;
        if (FAILED(VariantCopyInd(&copy, item))) raise(DISP_E_TYPEMISMATCH, L"Type mismatch");
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
        keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
    }

    std::shared_ptr<DescriptorRules> rules_;
    std::vector<platform::unique_variant> items_;
    std::vector<std::wstring> keys_;
    std::vector<std::vector<VARTYPE>> addTypes_;
};

// ---------------------------------------------------------------- descriptor

class Descriptor final
    : public platform::ComObject<Descriptor, platform::Dual<_ModuleDescriptor, contract::kavrelLibrary>> {
public:
    explicit Descriptor(std::shared_ptr<DescriptorRules> rules)
        : rules_(std::move(rules)),
          messageNumbers_(rules_ && rules_->messageNumbers ? rules_->messageNumbers : createCollection(rules_)) {
        ++descriptors;
    }
    ~Descriptor() override { --descriptors; }

    const std::vector<std::wstring>& order() const { return order_; }

#define BRISOLT_TEXT_MEMBER(Name)                                                           \
    HRESULT STDMETHODCALLTYPE get_##Name(BSTR* Result) noexcept override {                  \
        return get(Result, [&] { *Result = unique_bstr(Name##_).release(); });              \
    }                                                                                       \
    HRESULT STDMETHODCALLTYPE put_##Name(BSTR Value) noexcept override {                    \
        return set(L## #Name, [&] { Name##_.assign(Value ? Value : L"", SysStringLen(Value)); }); \
    }
#define BRISOLT_NUMBER_MEMBER(Name)                                                         \
    HRESULT STDMETHODCALLTYPE get_##Name(LONG* Result) noexcept override {                  \
        return get(Result, [&] { *Result = Name##_; });                                     \
    }                                                                                       \
    HRESULT STDMETHODCALLTYPE put_##Name(LONG Value) noexcept override {                    \
        return set(L## #Name, [&] { Name##_ = Value; });                                    \
    }
    BRISOLT_TEXT_MEMBER(ModuleGuid)
    BRISOLT_TEXT_MEMBER(ModuleName)
    BRISOLT_TEXT_MEMBER(ModuleDescription)
    BRISOLT_TEXT_MEMBER(ModuleAuthor)
    BRISOLT_TEXT_MEMBER(WindowName)
    BRISOLT_NUMBER_MEMBER(Setting1)
    BRISOLT_NUMBER_MEMBER(Setting2)
    BRISOLT_NUMBER_MEMBER(Setting3)
    BRISOLT_NUMBER_MEMBER(Setting4)
    BRISOLT_NUMBER_MEMBER(Setting5)
    BRISOLT_NUMBER_MEMBER(Setting6)
    BRISOLT_NUMBER_MEMBER(Setting7)
#undef BRISOLT_TEXT_MEMBER
#undef BRISOLT_NUMBER_MEMBER

    HRESULT STDMETHODCALLTYPE get_Window(IDispatch** Result) noexcept override {
        return get(Result, [&] { Window_.CopyTo(Result); });
    }
    HRESULT STDMETHODCALLTYPE putref_Window(IDispatch* Value) noexcept override {
        return set(L"Window", [&] { Window_ = Value; });
    }
    HRESULT STDMETHODCALLTYPE get_MessageNumbers(IDispatch** Result) noexcept override {
        return get(Result, [&] { messageNumbers_.CopyTo(Result); });
    }

private:
    template <class T, class Body>
    HRESULT get(T* result, Body&& body) noexcept {
        return com_boundary(__uuidof(_ModuleDescriptor), [&] {
            platform::require_pointers(result);
            body();
        });
    }
    template <class Body>
    HRESULT set(const wchar_t* member, Body&& body) noexcept {
        constexpr HRESULT refused = 0x80040302;
        if (rules_ && rules_->refuse == member && !rules_->refuseWithErrorInfo) return refused;
        const HRESULT hr = com_boundary(__uuidof(_ModuleDescriptor), [&] {
            if (rules_ && rules_->refuse == member) throw Error(refused, std::wstring(L"The host refused ") + member);
            body();
            order_.push_back(member);
        });
        if (SUCCEEDED(hr) && rules_ && rules_->leaveErrorInfo == member) leaveErrorInfo(member);
        return hr;
    }

    std::shared_ptr<DescriptorRules> rules_;
    std::vector<std::wstring> order_;
    std::wstring ModuleGuid_, ModuleName_, ModuleDescription_, ModuleAuthor_, WindowName_;
    LONG Setting1_ = 0, Setting2_ = 0, Setting3_ = 0, Setting4_ = 0, Setting5_ = 0, Setting6_ = 0, Setting7_ = 0;
    ComPtr<IDispatch> Window_;
    ComPtr<IDispatch> messageNumbers_;
};

class DescriptorFactory final : public platform::ComObject<DescriptorFactory, platform::Plain<IClassFactory>> {
public:
    explicit DescriptorFactory(std::shared_ptr<DescriptorRules> rules) : rules_(std::move(rules)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (FAILED(rules_->refuseCreation)) return rules_->refuseCreation;
        return com_boundary(IID_IClassFactory, [&] {
            ComPtr<Descriptor> descriptor = Descriptor::create(rules_);
            if (!descriptor) throw std::bad_alloc();
            platform::check(descriptor->QueryInterface(riid, object));
        });
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

private:
    std::shared_ptr<DescriptorRules> rules_;
};

}  // namespace

ComPtr<IDispatch> createCollection(std::shared_ptr<DescriptorRules> rules) {
    ComPtr<Collection> collection = Collection::create(std::move(rules));
    if (!collection) throw std::bad_alloc();
    return ComPtr<IDispatch>(collection.Get());
}

long liveDescriptors() { return descriptors.load(); }

std::vector<std::wstring> setOrder(_ModuleDescriptor* descriptor) {
    return static_cast<Descriptor*>(descriptor)->order();
}

DescriptorValues readDescriptor(_ModuleDescriptor* d) {
    using platform::check_call;
    DescriptorValues values;
    auto text = [](auto getter) {
        unique_bstr value;
        check_call([&] { return getter(value.put()); });
        return value.str();
    };
    values.moduleGuid = text([&](BSTR* v) { return d->get_ModuleGuid(v); });
    values.moduleName = text([&](BSTR* v) { return d->get_ModuleName(v); });
    values.moduleDescription = text([&](BSTR* v) { return d->get_ModuleDescription(v); });
    values.moduleAuthor = text([&](BSTR* v) { return d->get_ModuleAuthor(v); });
    values.windowName = text([&](BSTR* v) { return d->get_WindowName(v); });
    check_call([&] { return d->get_Setting1(&values.settings[0]); });
    check_call([&] { return d->get_Setting2(&values.settings[1]); });
    check_call([&] { return d->get_Setting3(&values.settings[2]); });
    check_call([&] { return d->get_Setting4(&values.settings[3]); });
    check_call([&] { return d->get_Setting5(&values.settings[4]); });
    check_call([&] { return d->get_Setting6(&values.settings[5]); });
    check_call([&] { return d->get_Setting7(&values.settings[6]); });
    check_call([&] { return d->get_Window(&values.window); });
    ComPtr<IDispatch> numbers;
    check_call([&] { return d->get_MessageNumbers(&numbers); });
    const auto* collection = static_cast<Collection*>(numbers.Get());
    values.messageNumberAdds = collection->addTypes();
    for (const auto& item : collection->items()) {
        values.messageNumberTypes.push_back(V_VT(static_cast<const VARIANT*>(&item)));
        platform::unique_variant number;
        platform::check(VariantChangeType(&number, const_cast<VARIANT*>(static_cast<const VARIANT*>(&item)), 0, VT_I4));
        values.messageNumbers.push_back(V_I4(&number));
    }
    return values;
}

DescriptorClass::DescriptorClass() {
    ComPtr<DescriptorFactory> factory = DescriptorFactory::create(rules);
    if (!factory) throw std::bad_alloc();
    platform::check(CoRegisterClassObject(CLSID_ModuleDescriptor, static_cast<IClassFactory*>(factory.Get()),
                                          CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
}

DescriptorClass::~DescriptorClass() {
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
}

}  // namespace host
