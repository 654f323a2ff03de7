#pragma once
// The one error type inside Brisolt: an HRESULT and the text a user or an
// automation client is shown. Every COM method, export and window procedure
// catches it at the boundary (see boundary.h); nothing else traps errors.

#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <exception>
#include <string>
#include <string_view>

namespace platform {

class unique_excepinfo;

class Error : public std::exception {
public:
    Error(HRESULT code, std::wstring text);

    HRESULT code() const noexcept { return code_; }
    const std::wstring& text() const noexcept { return text_; }
    // "0x800A0009 Subscript out of range", for logs and test output.
    const char* what() const noexcept override { return summary_.c_str(); }

private:
    HRESULT code_;
    std::wstring text_;
    std::string summary_;
};

// The text in UTF-8, for what() and for logs and names that want bytes.
std::string utf8(std::wstring_view text);

// The automation runtime's own errors, with its numbers and texts.
namespace runtime {
inline constexpr HRESULT overflow = static_cast<HRESULT>(0x800A0006);
inline constexpr HRESULT subscriptOutOfRange = static_cast<HRESULT>(0x800A0009);
inline constexpr HRESULT objectNotSet = static_cast<HRESULT>(0x800A005B);
inline constexpr HRESULT objectRequired = static_cast<HRESULT>(0x800A01A8);
inline constexpr HRESULT objectDoesntSupport = static_cast<HRESULT>(0x800A01B6);

[[noreturn]] void raiseOverflow();
[[noreturn]] void raiseSubscriptOutOfRange();
[[noreturn]] void raiseObjectNotSet();
[[noreturn]] void raiseObjectRequired();
[[noreturn]] void raiseObjectDoesntSupport();
}  // namespace runtime

// The text for an HRESULT: the automation runtime's own for its numbers
// that we raise, else the system's (a Win32 failure looked up by its Win32
// code) with any insert such as %1 filled with `subject`, or "..." without
// one, else the one Windows gives (windowsText), else a text that names
// the number.
std::wstring messageOf(HRESULT code, std::wstring_view subject = {});

// What Windows' message table says for the COM, automation, type-library
// and class-registry failures a plug-in or its host meets, for a system
// whose table has no text for them; null for any other code.
const wchar_t* windowsText(HRESULT code) noexcept;

// The system's own description of a failure, its inserts filled with
// `subject`; empty where the system has none.
std::wstring systemMessage(HRESULT code, std::wstring_view subject = {});

// Throws for a failed HRESULT with the system's text. For calls that
// report no error info (Win32, the registry, conversions): error info on
// the thread then belongs to some earlier, unrelated failure.
void check(HRESULT code);

// Throws `code` with the text of the thread's error info, taking it, or
// else the system's. Only right after a call made with the error info
// cleared (as checkCall makes it).
[[noreturn]] void raiseReportedFailure(HRESULT code);

// Throws for a failure of an outgoing COM call: `call` makes the call and
// returns its HRESULT. The thread's error info is cleared first, so the
// text is the one this call left, else the system's.
template <class Call>
void checkCall(Call&& call) {
    SetErrorInfo(0, nullptr);
    const HRESULT code = call();
    if (FAILED(code)) raiseReportedFailure(code);
}

// Throws the error that a failed IDispatch::Invoke reported; made with the
// thread's error info cleared. An exception without a failure code fails
// all the same: with its wCode as the automation runtime numbers it
// (0x800A0000 + wCode), else E_FAIL.
[[noreturn]] void raiseDispatchFailure(HRESULT code, unique_excepinfo& info);

// For an Invoke that answers DISP_E_EXCEPTION: `info` emptied, then the
// failure's code, who raised it and its text (copies, which the caller of
// Invoke frees). Without a text bstrDescription stays empty; a copy that
// cannot be made stays empty too.
void fillExceptionInfo(EXCEPINFO& info, HRESULT code, const wchar_t* source, const wchar_t* description) noexcept;

[[noreturn]] void raiseInvalidPointer();

// Throws E_POINTER unless every pointer is set.
template <class... Pointers>
void requirePointers(Pointers*... pointers) {
    if ((!pointers || ...)) raiseInvalidPointer();
}

// Call inside a catch block: the caught exception as an HRESULT, with the
// thread's error info set to its text so an automation client sees both.
HRESULT currentExceptionToHresult(REFGUID interfaceId) noexcept;
// The same for a failure answered as an HRESULT: `code`, with the error
// info set to its text (messageOf).
HRESULT reportFailure(REFGUID interfaceId, HRESULT code) noexcept;

}  // namespace platform
