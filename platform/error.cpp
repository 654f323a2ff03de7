#include "error.h"

#include "owners.h"

#include <wrl/client.h>

#include <cwctype>
#include <new>

namespace platform {

using Microsoft::WRL::ComPtr;

std::string utf8(std::wstring_view text) {
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

Error::Error(HRESULT code, std::wstring text) : code_(code), text_(std::move(text)) {
    char number[16];
    wsprintfA(number, "0x%08lX ", static_cast<unsigned long>(code_));
    summary_ = number + utf8(text_);
}

namespace {
// The automation runtime's texts for its numbers that we raise: a callee
// may answer one of them by number alone.
const wchar_t* runtimeText(HRESULT code) noexcept {
    switch (code) {
    case runtime::overflow: return L"Overflow";
    case runtime::subscriptOutOfRange: return L"Subscript out of range";
    case runtime::objectNotSet: return L"Object variable or With block variable not set";
    case runtime::objectRequired: return L"Object required";
    case runtime::objectDoesntSupport: return L"Object doesn't support this property or method";
    }
    return nullptr;
}
}  // namespace

namespace runtime {
void raiseOverflow() { throw Error(overflow, runtimeText(overflow)); }
void raiseSubscriptOutOfRange() { throw Error(subscriptOutOfRange, runtimeText(subscriptOutOfRange)); }
void raiseObjectNotSet() { throw Error(objectNotSet, runtimeText(objectNotSet)); }
void raiseObjectRequired() { throw Error(objectRequired, runtimeText(objectRequired)); }
void raiseObjectDoesntSupport() { throw Error(objectDoesntSupport, runtimeText(objectDoesntSupport)); }
}  // namespace runtime

namespace {

// The system's message as it stands in its table, inserts and all.
std::wstring systemText(DWORD id) {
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
std::wstring fillInserts(const std::wstring& message, std::wstring_view subject) {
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

std::wstring systemMessage(HRESULT code, std::wstring_view subject) {
    std::wstring message;
    // The system's table knows a Win32 failure by its Win32 code; not
    // every one of them also under its HRESULT.
    if (HRESULT_FACILITY(code) == FACILITY_WIN32) message = systemText(HRESULT_CODE(code));
    if (message.empty()) message = systemText(static_cast<DWORD>(code));
    return fillInserts(message, subject);
}

std::wstring messageOf(HRESULT code, std::wstring_view subject) {
    if (const wchar_t* text = runtimeText(code)) return text;
    std::wstring text = systemMessage(code, subject);
    if (text.empty()) {
        if (const wchar_t* known = windowsText(code)) return known;
        wchar_t fallback[40];
        wsprintfW(fallback, L"Unknown error 0x%08lX", static_cast<unsigned long>(code));
        text = fallback;
    }
    return text;
}

void check(HRESULT code) {
    if (FAILED(code)) throw Error(code, messageOf(code));
}

namespace {
// The text of the error info on the thread, taken from it; empty if none.
std::wstring takeErrorInfoText() {
    ComPtr<IErrorInfo> info;
    unique_bstr description;
    if (GetErrorInfo(0, &info) == S_OK && info && SUCCEEDED(info->GetDescription(description.put())))
        return description.str();
    return {};
}
}  // namespace

void raiseReportedFailure(HRESULT code) {
    std::wstring text = takeErrorInfoText();
    throw Error(code, text.empty() ? messageOf(code) : std::move(text));
}

void raiseDispatchFailure(HRESULT code, unique_excepinfo& info) {
    if (code != DISP_E_EXCEPTION) raiseReportedFailure(code);
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    // An exception is a failure whatever its scode says.
    HRESULT reported = info.scode;
    if (SUCCEEDED(reported))
        reported = info.wCode != 0 ? MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, info.wCode) : E_FAIL;
    if (const UINT length = SysStringLen(info.bstrDescription); length != 0)
        throw Error(reported, std::wstring(info.bstrDescription, length));
    raiseReportedFailure(reported);
}

void fillExceptionInfo(EXCEPINFO& info, HRESULT code, const wchar_t* source, const wchar_t* description) noexcept {
    info = EXCEPINFO{};
    info.scode = code;
    info.bstrSource = SysAllocString(source);
    info.bstrDescription = SysAllocString(description);
}

void raiseInvalidPointer() { throw Error(E_POINTER, messageOf(E_POINTER)); }

namespace {
HRESULT report(REFGUID interfaceId, HRESULT code, const wchar_t* text) noexcept {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(interfaceId);
        create->SetSource(const_cast<LPOLESTR>(L"Brisolt"));
        create->SetDescription(const_cast<LPOLESTR>(text));
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
    }
    return code;
}
}  // namespace

HRESULT reportFailure(REFGUID interfaceId, HRESULT code) noexcept {
    try {
        return report(interfaceId, code, messageOf(code).c_str());
    } catch (...) {
        // Without a text, at least no older failure's is left to be read.
        SetErrorInfo(0, nullptr);
        return code;
    }
}

HRESULT currentExceptionToHresult(REFGUID interfaceId) noexcept {
    try {
        throw;
    } catch (const Error& error) {
        return report(interfaceId, error.code(), error.text().c_str());
    } catch (const std::bad_alloc&) {
        return report(interfaceId, E_OUTOFMEMORY, L"Out of memory");
    } catch (...) {
        try {
            return report(interfaceId, E_UNEXPECTED, messageOf(E_UNEXPECTED).c_str());
        } catch (...) {
            // Not even the text could be had.
            return report(interfaceId, E_UNEXPECTED, L"Unexpected failure");
        }
    }
}

}  // namespace platform
