#include "error.h"

#include "owners.h"

#include <wrl/client.h>

#include <cwctype>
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

namespace {
// The automation runtime's texts for its numbers that we raise: a callee
// may answer one of them by number alone.
const wchar_t* runtime_text(HRESULT code) noexcept {
    switch (code) {
    case runtime_error::overflow: return L"Overflow";
    case runtime_error::subscript_out_of_range: return L"Subscript out of range";
    case runtime_error::object_not_set: return L"Object variable or With block variable not set";
    case runtime_error::object_required: return L"Object required";
    case runtime_error::object_doesnt_support: return L"Object doesn't support this property or method";
    }
    return nullptr;
}
}  // namespace

namespace runtime_error {
void raise_overflow() { throw Error(overflow, runtime_text(overflow)); }
void raise_subscript_out_of_range() { throw Error(subscript_out_of_range, runtime_text(subscript_out_of_range)); }
void raise_object_not_set() { throw Error(object_not_set, runtime_text(object_not_set)); }
void raise_object_required() { throw Error(object_required, runtime_text(object_required)); }
void raise_object_doesnt_support() { throw Error(object_doesnt_support, runtime_text(object_doesnt_support)); }
}  // namespace runtime_error

namespace {

// The system's message as it stands in its table, inserts and all.
std::wstring system_text(DWORD id) {
    wchar_t* buffer = nullptr;
    // Without IGNORE_INSERTS FormatMessage would read arguments we do not have.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    LocalFree(buffer);
    return text;
}

// What FormatMessage would make of the message given `subject` for every
// insert: %1..%99 (with or without a !format!) become the subject, the
// escapes become what they stand for, %0 ends the message.
std::wstring fill_inserts(const std::wstring& message, std::wstring_view subject) {
    const std::wstring_view insert = subject.empty() ? std::wstring_view(L"...") : subject;
    std::wstring text;
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] != L'%' || i + 1 == message.size()) {
            text += message[i];
            continue;
        }
        const wchar_t next = message[++i];
        if (next >= L'1' && next <= L'9') {
            if (i + 1 < message.size() && iswdigit(message[i + 1])) ++i;
            if (i + 1 < message.size() && message[i + 1] == L'!') {
                const size_t close = message.find(L'!', i + 2);
                i = close == std::wstring::npos ? message.size() - 1 : close;
            }
            text += insert;
        } else if (next == L'0') {
            break;
        } else if (next == L'n' || next == L'r' || next == L't') {
            text += L' ';
        } else {
            text += next;  // %% %. %! and %space stand for themselves
        }
    }
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    return text;
}

}  // namespace

std::wstring system_message(HRESULT code, std::wstring_view subject) {
    std::wstring message;
    // The system's table knows a Win32 failure by its Win32 code; not
    // every one of them also under its HRESULT.
    if (HRESULT_FACILITY(code) == FACILITY_WIN32) message = system_text(HRESULT_CODE(code));
    if (message.empty()) message = system_text(static_cast<DWORD>(code));
    return fill_inserts(message, subject);
}

std::wstring message_of(HRESULT code, std::wstring_view subject) {
    if (const wchar_t* text = runtime_text(code)) return text;
    std::wstring text = system_message(code, subject);
    if (text.empty()) {
        wchar_t fallback[40];
        wsprintfW(fallback, L"Unknown error 0x%08lX", static_cast<unsigned long>(code));
        text = fallback;
    }
    return text;
}

void check(HRESULT code) {
    if (FAILED(code)) throw Error(code, message_of(code));
}

namespace {
// The text of the error info on the thread, taken from it; empty if none.
std::wstring take_error_info_text() {
    ComPtr<IErrorInfo> info;
    unique_bstr description;
    if (GetErrorInfo(0, &info) == S_OK && info && SUCCEEDED(info->GetDescription(description.put())))
        return description.str();
    return {};
}
}  // namespace

void raise_reported_failure(HRESULT code) {
    std::wstring text = take_error_info_text();
    throw Error(code, text.empty() ? message_of(code) : std::move(text));
}

void raise_dispatch_failure(HRESULT code, unique_excepinfo& info) {
    if (code != DISP_E_EXCEPTION) raise_reported_failure(code);
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    // An exception is a failure whatever its scode says.
    HRESULT reported = info.scode;
    if (SUCCEEDED(reported))
        reported = info.wCode != 0 ? MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, info.wCode) : E_FAIL;
    if (const UINT length = SysStringLen(info.bstrDescription); length != 0)
        throw Error(reported, std::wstring(info.bstrDescription, length));
    raise_reported_failure(reported);
}

void fill_exception_info(EXCEPINFO& info, HRESULT code, const wchar_t* source, const wchar_t* description) noexcept {
    info = EXCEPINFO{};
    info.scode = code;
    info.bstrSource = SysAllocString(source);
    info.bstrDescription = SysAllocString(description);
}

void raise_invalid_pointer() { throw Error(E_POINTER, message_of(E_POINTER)); }

namespace {
HRESULT report(REFGUID interface_id, HRESULT code, const wchar_t* text) noexcept {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(interface_id);
        create->SetSource(const_cast<LPOLESTR>(L"Brisolt"));
        create->SetDescription(const_cast<LPOLESTR>(text));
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
        return report(interface_id, error.code(), error.text().c_str());
    } catch (const std::bad_alloc&) {
        return report(interface_id, E_OUTOFMEMORY, L"Out of memory");
    } catch (...) {
        try {
            return report(interface_id, E_UNEXPECTED, message_of(E_UNEXPECTED).c_str());
        } catch (...) {
            // Not even the text could be had.
            return report(interface_id, E_UNEXPECTED, L"Unexpected failure");
        }
    }
}

}  // namespace platform
