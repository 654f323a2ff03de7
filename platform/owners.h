#pragma once
// Small owners for the handles we hold: each frees its one kind of handle.

#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace platform {

class unique_bstr {
public:
    unique_bstr() noexcept = default;
    // A copy of the text.
    explicit unique_bstr(std::wstring_view text);
    // Takes over a string that the caller owns.
    static unique_bstr adopt(BSTR owned) noexcept {
        unique_bstr result;
        result.value_ = owned;
        return result;
    }
    unique_bstr(unique_bstr&& other) noexcept : value_(other.release()) {}
    unique_bstr& operator=(unique_bstr&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~unique_bstr() { SysFreeString(value_); }

    BSTR get() const noexcept { return value_; }
    BSTR* put() noexcept {
        reset();
        return &value_;
    }
    BSTR release() noexcept { return std::exchange(value_, nullptr); }
    void reset(BSTR owned = nullptr) noexcept { SysFreeString(std::exchange(value_, owned)); }
    UINT length() const noexcept { return SysStringLen(value_); }
    std::wstring str() const { return std::wstring(value_ ? value_ : L"", length()); }

private:
    BSTR value_ = nullptr;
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

class unique_hkey {
public:
    unique_hkey() noexcept = default;
    explicit unique_hkey(HKEY owned) noexcept : value_(owned) {}
    unique_hkey(unique_hkey&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    unique_hkey& operator=(unique_hkey&& other) noexcept {
        reset(std::exchange(other.value_, nullptr));
        return *this;
    }
    ~unique_hkey() { reset(); }

    HKEY get() const noexcept { return value_; }
    HKEY* put() noexcept {
        reset();
        return &value_;
    }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    void reset(HKEY owned = nullptr) noexcept {
        if (value_ != nullptr) RegCloseKey(value_);
        value_ = owned;
    }

private:
    HKEY value_ = nullptr;
};

}  // namespace platform
