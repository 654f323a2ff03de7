#pragma once
// Owners for what we hold: a handle of any kind through unique_any, and
// the few things that need more than one call to free.
//
// Naming: platform/ names its types UpperCamelCase and its functions and
// variables lowerCamelCase. The owners here and in gdi_owners.h
// (unique_any, unique_bstr, unique_variant, unique_excepinfo, unique_hkey,
// unique_hdc, unique_hbitmap, unique_window_dc, selected_object, ...) keep
// WIL's names, members (get, put, release, reset) included: they are
// shaped after WIL's owners and read as its readers know them.

#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

// Owns one handle of type T and frees it with Close. A handle equal to
// Invalid is none: null for most kinds, -1 for those whose failure value
// it is (INVALID_HANDLE_VALUE of a file, INVALID_SOCKET). Freeing keeps
// the thread's last error, so that a failure reported after the owner has
// let go is still the failure's own. Moves, never copies.
template <class T, auto Close, std::intptr_t Invalid = 0>
class unique_any {
public:
    static T invalid() noexcept {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(Invalid);
        else
            return static_cast<T>(Invalid);
    }

    unique_any() noexcept = default;
    explicit unique_any(T owned) noexcept : value_(owned) {}
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    T get() const noexcept { return value_; }
    // For a call that hands out a new handle: the one held is freed first.
    T* put() noexcept {
        reset();
        return &value_;
    }
    T release() noexcept { return std::exchange(value_, invalid()); }
    void reset(T owned = invalid()) noexcept {
        if (const T old = std::exchange(value_, owned); old != invalid()) {
            const DWORD error = GetLastError();
            Close(old);
            SetLastError(error);
        }
    }
    explicit operator bool() const noexcept { return value_ != invalid(); }

private:
    T value_ = invalid();
};

using unique_hkey = unique_any<HKEY, &RegCloseKey>;
// A file from CreateFile, which fails with INVALID_HANDLE_VALUE.
using unique_hfile = unique_any<HANDLE, &CloseHandle, -1>;
// A handle that fails as null: a process, a thread, a pipe's end.
using unique_handle = unique_any<HANDLE, &CloseHandle>;

class unique_bstr : public unique_any<BSTR, &SysFreeString> {
public:
    unique_bstr() noexcept = default;
    // A copy of the text.
    explicit unique_bstr(std::wstring_view text);
    // Takes over a string that the caller owns.
    static unique_bstr adopt(BSTR owned) noexcept {
        unique_bstr result;
        result.reset(owned);
        return result;
    }

    UINT length() const noexcept { return SysStringLen(get()); }
    std::wstring str() const { return std::wstring(get() ? get() : L"", length()); }
};

class unique_variant : public VARIANT {
public:
    unique_variant() noexcept { VariantInit(this); }
    unique_variant(unique_variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
    unique_variant& operator=(unique_variant&& other) noexcept {
        if (this != &other) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = other;
            VariantInit(&other);
        }
        return *this;
    }
    ~unique_variant() { VariantClear(this); }

    VARIANT* put() noexcept {
        VariantClear(this);
        return this;
    }
    void reset() noexcept { VariantClear(this); }
};

// What an Invoke we call reports of a failure: its texts are ours to free,
// whatever the call answered.
class unique_excepinfo : public EXCEPINFO {
public:
    unique_excepinfo() noexcept : EXCEPINFO{} {}
    unique_excepinfo(const unique_excepinfo&) = delete;
    unique_excepinfo& operator=(const unique_excepinfo&) = delete;
    ~unique_excepinfo() { reset(); }

    // Every text freed, every field empty.
    void reset() noexcept {
        SysFreeString(bstrSource);
        SysFreeString(bstrDescription);
        SysFreeString(bstrHelpFile);
        static_cast<EXCEPINFO&>(*this) = EXCEPINFO{};
    }
};

}  // namespace platform
