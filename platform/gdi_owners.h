#pragma once
// Owners for the GDI objects a form keeps: each frees its one kind.

#include <windows.h>

#include <utility>

namespace platform {

class unique_hdc {
public:
    unique_hdc() noexcept = default;
    explicit unique_hdc(HDC owned) noexcept : value_(owned) {}
    unique_hdc(unique_hdc&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    unique_hdc& operator=(unique_hdc&& other) noexcept {
        reset(std::exchange(other.value_, nullptr));
        return *this;
    }
    ~unique_hdc() { reset(); }

    HDC get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    void reset(HDC owned = nullptr) noexcept {
        if (value_ != nullptr) DeleteDC(value_);
        value_ = owned;
    }

private:
    HDC value_ = nullptr;
};

// A bitmap cannot be deleted while a DC holds it: free that DC first.
class unique_hbitmap {
public:
    unique_hbitmap() noexcept = default;
    explicit unique_hbitmap(HBITMAP owned) noexcept : value_(owned) {}
    unique_hbitmap(unique_hbitmap&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    unique_hbitmap& operator=(unique_hbitmap&& other) noexcept {
        reset(std::exchange(other.value_, nullptr));
        return *this;
    }
    ~unique_hbitmap() { reset(); }

    HBITMAP get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    void reset(HBITMAP owned = nullptr) noexcept {
        if (value_ != nullptr) DeleteObject(value_);
        value_ = owned;
    }

private:
    HBITMAP value_ = nullptr;
};

}  // namespace platform
