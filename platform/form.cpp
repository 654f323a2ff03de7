#include "form.h"

#include "type_info.h"
#include "window_errors.h"

#include <windowsx.h>

#include <algorithm>
#include <new>

namespace platform {

namespace {

constexpr wchar_t formClass[] = L"BrisoltForm";
// Fixed single border with a caption and a close box, nothing to resize,
// minimise or maximise. The picture is not painted over the controls.
constexpr DWORD formStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_CLIPCHILDREN;
constexpr DWORD formExStyle = 0;

// Never destroyed: a form that outlives the list at process exit must
// still be able to leave it.
std::vector<Form*>& loadedList() {
    static auto* forms = new std::vector<Form*>;
    return *forms;
}

// The class is ours only while a form is loaded: a DLL's classes outlive
// the DLL, and a later copy of it must not find a window procedure that
// is gone.
void registerFormClass(WNDPROC procedure) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = this_module();
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = formClass;
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) raiseLastError();
}

void unregisterFormClassWhenUnused() noexcept {
    if (loadedList().empty()) UnregisterClassW(formClass, this_module());
}

}  // namespace

FormPart::FormPart(Form& form) : form_(form) { form.parts_.push_back(this); }

FormPart::~FormPart() { std::erase(form_.parts_, this); }

Form::Form(std::wstring caption, int clientWidth, int clientHeight)
    : caption_(std::move(caption)), clientWidth_(clientWidth), clientHeight_(clientHeight) {}

Form::~Form() {
    if (!loaded()) return;
    // The window's last messages must not reach an object half destroyed.
    const HWND window = window_;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    forgetWindow();
    DestroyWindow(window);
    unregisterFormClassWhenUnused();
}

void Form::load() {
    if (loaded()) return;
    registerFormClass(&Form::windowProcedure);
    const int width = toPixelsX(clientWidth_);
    const int height = toPixelsY(clientHeight_);
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, formStyle, FALSE, formExStyle);
    // WM_NCCREATE sets window_.
    if (CreateWindowExW(formExStyle, formClass, caption_.c_str(), formStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, this_module(),
                        this) == nullptr) {
        const DWORD error = GetLastError();
        unregisterFormClassWhenUnused();
        SetLastError(error);
        raiseLastError();
    }
    try {
        createPicture(width, height);
        UINT id = 0;
        for (FormPart* part : parts_) part->create(++id);
    } catch (...) {
        DestroyWindow(window_);
        unregisterFormClassWhenUnused();
        throw;
    }
    loadedList().push_back(this);
    onLoad();
}

void Form::unload() {
    if (!loaded()) return;
    // WM_NCDESTROY lets go of the rest.
    if (!DestroyWindow(window_)) raiseLastError();
    unregisterFormClassWhenUnused();
}

void Form::show() {
    load();
    ShowWindow(window_, SW_SHOW);
}

void Form::hide() {
    if (loaded()) ShowWindow(window_, SW_HIDE);
}

void Form::focus() {
    if (!loaded()) raiseNotLoaded();
    SetForegroundWindow(window_);
    SetFocus(window_);
}

bool Form::visible() const noexcept { return loaded() && IsWindowVisible(window_); }

void Form::line(int x1, int y1, int x2, int y2, COLORREF color) {
    const HDC dc = picture();
    const POINT from{toPixelsX(x1), toPixelsY(y1)};
    const POINT to{toPixelsX(x2), toPixelsY(y2)};
    SetDCPenColor(dc, color);
    MoveToEx(dc, from.x, from.y, nullptr);
    LineTo(dc, to.x, to.y);
    SetPixelV(dc, to.x, to.y, color);  // LineTo stops short of its end
    const RECT touched = pixelRect(x1, y1, x2, y2);
    InvalidateRect(window_, &touched, FALSE);
}

void Form::box(int x1, int y1, int x2, int y2, COLORREF color) {
    const HDC dc = picture();
    const RECT area = pixelRect(x1, y1, x2, y2);
    SetDCBrushColor(dc, color);
    FrameRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    InvalidateRect(window_, &area, FALSE);
}

void Form::filledBox(int x1, int y1, int x2, int y2, COLORREF color) {
    const HDC dc = picture();
    const RECT area = pixelRect(x1, y1, x2, y2);
    SetDCBrushColor(dc, color);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    InvalidateRect(window_, &area, FALSE);
}

COLORREF Form::pixel(int x, int y) const { return GetPixel(picture(), x, y); }

HDC Form::picture() const {
    if (!pictureDc_) raiseNotLoaded();
    return pictureDc_.get();
}

// As a RECT, whose right and bottom edges are outside it.
RECT Form::pixelRect(int x1, int y1, int x2, int y2) const noexcept {
    const int left = toPixelsX(x1), right = toPixelsX(x2);
    const int top = toPixelsY(y1), bottom = toPixelsY(y2);
    return {std::min(left, right), std::min(top, bottom), std::max(left, right) + 1, std::max(top, bottom) + 1};
}

// 32 bits a pixel whatever the display, so every colour reads back as drawn.
void Form::createPicture(int width, int height) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // top-down, like the client area
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap_) raiseLastError();
    pictureDc_.reset(CreateCompatibleDC(nullptr));
    if (!pictureDc_) raiseLastError();
    SelectObject(pictureDc_.get(), bitmap_.get());
    SelectObject(pictureDc_.get(), GetStockObject(DC_PEN));
    const RECT all{0, 0, width, height};
    FillRect(pictureDc_.get(), &all, GetSysColorBrush(COLOR_BTNFACE));
}

void Form::forgetWindow() noexcept {
    std::erase(loadedList(), this);
    for (FormPart* part : parts_) part->forget();
    pictureDc_.reset();
    bitmap_.reset();
    window_ = nullptr;
}

LRESULT CALLBACK Form::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    Form* form = nullptr;
    if (message == WM_NCCREATE) {
        form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->window_ = window;
    } else {
        form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->forgetWindow();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return form->handle(window, message, wParam, lParam);
    } catch (...) {
        form->reportError();
        return 0;
    }
}

LRESULT Form::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the picture covers the whole client area
    case WM_PRINTCLIENT:
        // Whoever asks (a screenshot, a test) gets the kept picture, also
        // of a hidden or covered window.
        if (pictureDc_)
            BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, toPixelsX(clientWidth_), toPixelsY(clientHeight_),
                   pictureDc_.get(), 0, 0, SRCCOPY);
        return 0;
    case WM_CLOSE:
        unload();
        return 0;
    case WM_LBUTTONDOWN:
        mouseDown(MouseButton::left, wParam, lParam);
        return 0;
    case WM_RBUTTONDOWN:
        mouseDown(MouseButton::right, wParam, lParam);
        return 0;
    case WM_MBUTTONDOWN:
        mouseDown(MouseButton::middle, wParam, lParam);
        return 0;
    case WM_COMMAND:
    case WM_TIMER:
        for (FormPart* part : parts_)
            if (part->receive(message, wParam, lParam)) return 0;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Form::reportError() noexcept {
    try {
        try {
            throw;
        } catch (const Error& error) {
            onError(error);
        } catch (const std::bad_alloc&) {
            onError(Error(E_OUTOFMEMORY, L"Out of memory"));
        } catch (...) {
            onError(Error(E_UNEXPECTED, message_of(E_UNEXPECTED)));
        }
    } catch (...) {
        // An error while reporting one has nowhere left to go.
    }
}

void Form::mouseDown(MouseButton button, WPARAM keys, LPARAM position) {
    int shift = 0;
    if (keys & MK_SHIFT) shift |= shiftKey;
    if (keys & MK_CONTROL) shift |= controlKey;
    if (GetKeyState(VK_MENU) < 0) shift |= altKey;
    const Dpi dpi = displayDpi();
    onMouseDown(button, shift, pixelsToTwips(GET_X_LPARAM(position), dpi.x),
                pixelsToTwips(GET_Y_LPARAM(position), dpi.y));
}

void Form::paint() {
    PAINTSTRUCT paint{};
    const HDC screen = BeginPaint(window_, &paint);
    if (screen == nullptr) return;
    const RECT& area = paint.rcPaint;
    if (pictureDc_)
        BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, pictureDc_.get(),
               area.left, area.top, SRCCOPY);
    EndPaint(window_, &paint);
}

std::vector<Form*> loadedForms() { return loadedList(); }

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that owns it
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void pumpMessagesFor(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    for (;;) {
        pumpMessages();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

}  // namespace platform
