#pragma once
// Owners for GDI objects and device contexts, and a selection into a DC
// that is undone when its scope ends.

#include "owners.h"

#include <windows.h>

namespace platform {

// A DC made by CreateCompatibleDC.
using unique_hdc = unique_any<HDC, &DeleteDC>;
// A bitmap cannot be deleted while a DC holds it: free that DC first.
using unique_hbitmap = unique_any<HBITMAP, &DeleteObject>;
using unique_hbrush = unique_any<HBRUSH, &DeleteObject>;

// A window's DC from GetDC (the screen's for no window), given back with
// ReleaseDC, which needs the window as well.
class unique_window_dc {
public:
    explicit unique_window_dc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    unique_window_dc(const unique_window_dc&) = delete;
    unique_window_dc& operator=(const unique_window_dc&) = delete;
    ~unique_window_dc() {
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
    }

    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// Selects `object` into `dc` and puts back what it replaced when the scope
// ends. Declared after the owners of both, so it ends first.
class selected_object {
public:
    selected_object(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    selected_object(const selected_object&) = delete;
    selected_object& operator=(const selected_object&) = delete;
    ~selected_object() {
        if (previous_ != nullptr) SelectObject(dc_, previous_);
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace platform
