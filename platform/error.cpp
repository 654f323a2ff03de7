#include "error.h"

#include "owners.h"

#include <wrl/client.h>

#include <new>

namespace platform {

using Microsoft::WRL::ComPtr;

Error::Error(HRESULT code, std::wstring text) : code_(code), text_(std::move(text)) {
    char number[16];
    wsprintfA(number, "0x%08lX ", static_cast<unsigned long>(code_));
    summary_ = number;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text_.c_str(), static_cast<int>(text_.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text_.c_str(), static_cast<int>(text_.size()), utf8.data(), size, nullptr,
                        nullptr);
    summary_ += utf8;
}

namespace runtime_error {
void raise_overflow() { throw Error(overflow, L"Overflow"); }
void raise_subscript_out_of_range() { throw Error(subscript_out_of_range, L"Subscript out of range"); }
void raise_object_not_set() {
    throw Error(object_not_set, L"Object variable or With block variable not set");
}
void raise_object_required() { throw Error(object_required, L"Object required"); }
void raise_object_doesnt_support() {
    throw Error(object_doesnt_support, L"Object doesn't support this property or method");
}
}  // namespace runtime_error

std::wstring message_of(HRESULT code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) {
        wchar_t fallback[40];
        wsprintfW(fallback, L"Error 0x%08lX", static_cast<unsigned long>(code));
        text = fallback;
    }
    return text;
}

void check(HRESULT code) {
    if (SUCCEEDED(code)) return;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        unique_bstr description;
        if (SUCCEEDED(info->GetDescription(description.put())) && description.length() != 0)
            throw Error(code, description.str());
    }
    throw Error(code, message_of(code));
}

void raise_dispatch_failure(HRESULT code, EXCEPINFO& info) {
    if (code != DISP_E_EXCEPTION) {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        throw Error(code, message_of(code));
    }
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    auto source = unique_bstr::adopt(info.bstrSource);
    auto description = unique_bstr::adopt(info.bstrDescription);
    auto help = unique_bstr::adopt(info.bstrHelpFile);
    HRESULT reported = info.scode;
    if (reported == S_OK)
        reported = info.wCode != 0 ? MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, info.wCode) : E_FAIL;
    throw Error(reported, description.length() != 0 ? description.str() : message_of(reported));
}

void raise_invalid_pointer() { throw Error(E_POINTER, message_of(E_POINTER)); }

namespace {
HRESULT report(REFGUID interface_id, HRESULT code, const std::wstring& text) noexcept {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(interface_id);
        create->SetSource(const_cast<LPOLESTR>(L"Brisolt"));
        create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
    }
    return code;
}
}  // namespace

HRESULT current_exception_to_hresult(REFGUID interface_id) noexcept {
    try {
        throw;
    } catch (const Error& error) {
        return report(interface_id, error.code(), error.text());
    } catch (const std::bad_alloc&) {
        return report(interface_id, E_OUTOFMEMORY, L"Out of memory");
    } catch (...) {
        return report(interface_id, E_UNEXPECTED, message_of(E_UNEXPECTED));
    }
}

}  // namespace platform
