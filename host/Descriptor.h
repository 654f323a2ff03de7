/*
 * Holds the values a plug-in sets, and can be told by its rules to refuse a member or to leave
 * error info behind. Every getter goes through get() and every setter through set(), which keep
 * exceptions from crossing the COM boundary. set() also notes the member's name in order_, which
 * setOrder() reads back. The rules are shared, not copied, so a change to them reaches descriptors
 * that already exist.
 */
#pragma once
// Inside the stand-in host: the ModuleDescriptor object a plug-in fills,
// made by DescriptorClass's factory and read back by the inspectors.

#include "ModuleDescriptor.h"
#include "boundary.h"
#include "com_object.h"
#include "error.h"
#include "kavrel_library.h"
#include "owners.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

class Descriptor final
    : public platform::ComObject<Descriptor, platform::Dual<_ModuleDescriptor, contract::kavrelLibrary>> {
public:
    explicit Descriptor(std::shared_ptr<DescriptorRules> rules);
    ~Descriptor() override;

    const std::vector<std::wstring>& order() const { return order_; }

// Makes the getter and setter of a text member over the field Name_. The getter hands the caller a
// new BSTR to free. The setter takes the length from the BSTR, so embedded nulls survive, and a
// null BSTR, whose length is 0, stores an empty text.
#define BRISOLT_TEXT_MEMBER(Name)                                                           \
    HRESULT STDMETHODCALLTYPE get_##Name(BSTR* Result) noexcept override {                  \
        return get(Result, [&] { *Result = platform::unique_bstr(Name##_).release(); });    \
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
    // The order of these lines does not matter to callers, as overrides take the vtable slots the
    // interface lays down.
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
        // CopyTo adds a reference for the caller, or gives null while no window is set.
        return get(Result, [&] { Window_.CopyTo(Result); });
    }
    HRESULT STDMETHODCALLTYPE putref_Window(IDispatch* Value) noexcept override {
        // The ComPtr takes a reference to the new object and releases the old one; null clears the
        // window.
        return set(L"Window", [&] { Window_ = Value; });
    }
    HRESULT STDMETHODCALLTYPE get_MessageNumbers(IDispatch** Result) noexcept override {
        return get(Result, [&] { messageNumbers_.CopyTo(Result); });
    }

private:
    template <class T, class Body>
    HRESULT get(T* result, Body&& body) noexcept {
        // A null result pointer is to be caught before the body writes through it.
        return platform::comBoundary(__uuidof(_ModuleDescriptor), [&] {
            platform::requirePointers(result);
            body();
        });
    }
    template <class Body>
    HRESULT set(const wchar_t* member, Body&& body) noexcept {
        constexpr HRESULT refused = 0x80040302;
        // This refusal returns the bare code before comBoundary is entered, so no error text is
        // made. The other kind throws below and carries the text "The host refused ..." with the
        // same code.
        if (rules_ && rules_->refuse == member && !rules_->refuseWithErrorInfo) return refused;
        const HRESULT hr = platform::comBoundary(__uuidof(_ModuleDescriptor), [&] {
            if (rules_ && rules_->refuse == member)
                throw platform::Error(refused, std::wstring(L"The host refused ") + member);
            body();
            // Noted after the body, so a refused or failed call leaves no entry; a member set
            // twice appears twice.
            order_.push_back(member);
        });
        if (SUCCEEDED(hr) && rules_ && rules_->leaveErrorInfo == member) leaveErrorInfo(member);
        return hr;
    }
    // Error info on the thread after a call that succeeded.
    static void leaveErrorInfo(const wchar_t* member) noexcept;

    std::shared_ptr<DescriptorRules> rules_;
    std::vector<std::wstring> order_;
    // The macros paste an underscore to the member's name, so these fields have to keep exactly
    // that spelling.
    std::wstring ModuleGuid_, ModuleName_, ModuleDescription_, ModuleAuthor_, WindowName_;
    LONG Setting1_ = 0, Setting2_ = 0, Setting3_ = 0, Setting4_ = 0, Setting5_ = 0, Setting6_ = 0, Setting7_ = 0;
    Microsoft::WRL::ComPtr<IDispatch> Window_;
    // The constructor builds this from rules_, so it has to stay declared after that field.
    Microsoft::WRL::ComPtr<IDispatch> messageNumbers_;
};

}  // namespace host
