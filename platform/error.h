#pragma once
// The one error type inside Brisolt: an HRESULT and the text a user or an
// automation client is shown. Every COM method, export and window procedure
// catches it at the boundary (see boundary.h); nothing else traps errors.

#include <windows.h>
#include <oaidl.h>

#include <exception>
#include <string>

namespace platform {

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

// The automation runtime's own errors, with its numbers and texts.
namespace runtime_error {
inline constexpr HRESULT overflow = static_cast<HRESULT>(0x800A0006);
inline constexpr HRESULT subscript_out_of_range = static_cast<HRESULT>(0x800A0009);
inline constexpr HRESULT object_not_set = static_cast<HRESULT>(0x800A005B);
inline constexpr HRESULT object_required = static_cast<HRESULT>(0x800A01A8);
inline constexpr HRESULT object_doesnt_support = static_cast<HRESULT>(0x800A01B6);

[[noreturn]] void raise_overflow();
[[noreturn]] void raise_subscript_out_of_range();
[[noreturn]] void raise_object_not_set();
[[noreturn]] void raise_object_required();
[[noreturn]] void raise_object_doesnt_support();
}  // namespace runtime_error

// The system's text for an HRESULT, or a generic one where it has none.
std::wstring message_of(HRESULT code);

// Throws for a failed HRESULT; the text comes from the calling thread's
// error info when the failing call left one, else from the system.
void check(HRESULT code);

// Throws the error that a failed IDispatch::Invoke reported.
[[noreturn]] void raise_dispatch_failure(HRESULT code, EXCEPINFO& info);

[[noreturn]] void raise_invalid_pointer();

// Throws E_POINTER unless every pointer is set.
template <class... Pointers>
void require_pointers(Pointers*... pointers) {
    if ((!pointers || ...)) raise_invalid_pointer();
}

// Call inside a catch block: the caught exception as an HRESULT, with the
// thread's error info set to its text so an automation client sees both.
HRESULT current_exception_to_hresult(REFGUID interface_id) noexcept;

}  // namespace platform
