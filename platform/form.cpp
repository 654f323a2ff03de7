#include "form.h"

#include "pictures.h"

#include "controls.h"
#include "events.h"
#include "type_info.h"
#include "window_errors.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace platform {

namespace {

constexpr wchar_t formClass[] = L"BrisoltForm";
// Fixed single border with a caption and a close box, nothing to resize,
// minimise or maximise. The picture is not painted over the controls.
constexpr DWORD formStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_CLIPCHILDREN;

DWORD exStyleOf(const FormOptions& options) {
    return options.border == FormBorder::fixedDialog ? WS_EX_DLGMODALFRAME : 0;
}

// Where a control's own window procedure is kept while ours stands in
// front of it.
constexpr wchar_t controlProcedureProperty[] = L"Brisolt.ControlProcedure";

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

// The owner of the forms without a taskbar button. Of a system class, it
// needs no window procedure of ours; hidden, it is never seen.
HWND& hiddenOwnerWindow() {
    static HWND owner = nullptr;
    return owner;
}

HWND hiddenOwner() {
    HWND& owner = hiddenOwnerWindow();
    if (owner == nullptr) {
        owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, this_module(), nullptr);
        if (owner == nullptr) raiseLastError();
    }
    return owner;
}

// Called once a form's window is gone, never from inside its destruction:
// destroying the owner destroys what it still owns.
void releaseSharedWhenUnused() noexcept {
    HWND& owner = hiddenOwnerWindow();
    const auto& forms = loadedList();
    if (owner != nullptr &&
        std::none_of(forms.begin(), forms.end(), [&](Form* form) { return GetWindow(form->hwnd(), GW_OWNER) == owner; })) {
        DestroyWindow(owner);
        owner = nullptr;
    }
    if (forms.empty()) UnregisterClassW(formClass, this_module());
}

bool isFormKey(WPARAM key) noexcept { return key == VK_RETURN || key == VK_ESCAPE; }

// The keys whose meaning is the form's, not the host's loop's: Enter and
// Esc also where the form has no button for them, which a dialog's loop
// would take as presses of the controls that happen to have the ids of OK
// and Cancel.
bool isNavigationKey(WPARAM key) noexcept { return key == VK_TAB || isFormKey(key); }

// A control that takes the key itself (a multi-line text box takes Enter,
// one that wants Tab takes Tab) keeps it.
bool controlWantsKey(WNDPROC own, HWND control, WPARAM key, LPARAM data) noexcept {
    MSG message{control, WM_KEYDOWN, key, data, 0, {}};
    const LRESULT code = CallWindowProcW(own, control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&message));
    return code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | (key == VK_TAB ? DLGC_WANTTAB : 0));
}

}  // namespace

FormPart::FormPart(Form& form, std::wstring name) : form_(form), name_(std::move(name)) {
    form.parts_.push_back(this);
}

FormPart::~FormPart() { std::erase(form_.parts_, this); }

void FormPart::setProperty(const std::wstring&, const std::wstring&) {
    runtime_error::raise_object_doesnt_support();
}

void FormPart::runHandler(std::function<void()> handler, bool waits) { form_.runHandler(std::move(handler), waits); }

Form::Entry::Entry(Form& form) noexcept : form_(form) { ++form_.entries_; }

Form::Entry::~Entry() {
    if (--form_.entries_ == 0 && form_.deleteWhenUnloaded_ && !form_.loaded()) delete &form_;
}

Form::Form(std::wstring caption, int clientWidth, int clientHeight, FormOptions options)
    : declaredCaption_(std::move(caption)),
      caption_(declaredCaption_),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight),
      options_(options) {}

Form::~Form() {
    if (!loaded()) return;
    // The window's last messages must not reach an object half destroyed.
    const HWND window = window_;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    forgetWindow();
    DestroyWindow(window);
    releaseSharedWhenUnused();
}

void Form::load() {
    if (loaded()) return;
    registerFormClass(&Form::windowProcedure);
    const int width = toPixelsX(clientWidth_);
    const int height = toPixelsY(clientHeight_);
    const DWORD exStyle = exStyleOf(options_);
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, formStyle, FALSE, exStyle);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (options_.clientPosition) {
        x = toPixelsX(options_.clientPosition->x) + outer.left;
        y = toPixelsY(options_.clientPosition->y) + outer.top;
    }
    HWND owner = nullptr;
    try {
        if (!options_.showInTaskbar) owner = hiddenOwner();
    } catch (...) {
        releaseSharedWhenUnused();
        throw;
    }
    caption_ = declaredCaption_;
    // WM_NCCREATE sets window_.
    if (CreateWindowExW(exStyle, formClass, caption_.c_str(), formStyle, x, y, outer.right - outer.left,
                        outer.bottom - outer.top, owner, nullptr, this_module(), this) == nullptr) {
        const DWORD error = GetLastError();
        releaseSharedWhenUnused();
        SetLastError(error);
        raiseLastError();
    }
    try {
        createPicture(width, height);
        UINT id = 0;
        for (FormPart* part : parts_) part->create(++id);
        hookControls();
        if (defaultButton_ != nullptr && defaultButton_->hwnd() != nullptr)
            SendMessageW(defaultButton_->hwnd(), BM_SETSTYLE, BS_DEFPUSHBUTTON, FALSE);
    } catch (...) {
        DestroyWindow(window_);
        releaseSharedWhenUnused();
        throw;
    }
    loadedList().push_back(this);
    ++loadCount_;
    onLoad();
}

void Form::unload() {
    if (!loaded()) return;
    // A form that deletes itself does so once this has returned.
    const Entry entry(*this);
    // WM_NCDESTROY lets go of the rest.
    if (!DestroyWindow(window_)) raiseLastError();
    releaseSharedWhenUnused();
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
    // The form's WM_SETFOCUS passes the focus on to its control.
    if (!IsChild(window_, GetFocus())) SetFocus(window_);
}

bool Form::visible() const noexcept { return loaded() && IsWindowVisible(window_); }

void Form::caption(std::wstring text) {
    if (!loaded()) raiseNotLoaded();
    if (!SetWindowTextW(window_, text.c_str())) raiseLastError();
    caption_ = std::move(text);
}

void Form::nameControl(FormPart& part, std::wstring name) {
    if (&part.form() != this) throw Error(E_INVALIDARG, L"The control belongs to another form");
    part.name_ = std::move(name);
}

FormPart& Form::control(const std::wstring& name) const {
    for (FormPart* part : parts_)
        if (!part->name_.empty() && _wcsicmp(part->name_.c_str(), name.c_str()) == 0) return *part;
    runtime_error::raise_object_doesnt_support();
}

void Form::setControlProperty(const std::wstring& control, const std::wstring& property, const std::wstring& value) {
    this->control(control).setProperty(property, value);
}

void Form::line(int x1, int y1, int x2, int y2, COLORREF color) { line(x1, y1, x2, y2, color, 1); }

void Form::line(int x1, int y1, int x2, int y2, COLORREF color, int width) {
    const HDC dc = picture();
    const POINT from{toPixelsX(x1), toPixelsY(y1)};
    const POINT to{toPixelsX(x2), toPixelsY(y2)};
    const bool across = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
    width = std::max(width, 1);
    RECT touched = pixelRect(x1, y1, x2, y2);
    (across ? touched.bottom : touched.right) += width - 1;
    noteEdges(x1, y1, x2, y2);
    if (from.x == to.x || from.y == to.y) {
        // Straight across or down: the rectangle it covers.
        fill(touched, color);
    } else {
        SetDCPenColor(dc, color);
        for (int k = 0; k < width; ++k) {
            const int dx = across ? 0 : k, dy = across ? k : 0;
            MoveToEx(dc, from.x + dx, from.y + dy, nullptr);
            LineTo(dc, to.x + dx, to.y + dy);
            SetPixelV(dc, to.x + dx, to.y + dy, color);  // LineTo stops short of its end
        }
        GdiFlush();  // before the pixels are next written or read directly
    }
    invalidate(touched);
}

void Form::box(int x1, int y1, int x2, int y2, COLORREF color) {
    picture();
    const RECT area = pixelRect(x1, y1, x2, y2);
    noteEdges(x1, y1, x2, y2);
    fill({area.left, area.top, area.right, area.top + 1}, color);
    fill({area.left, area.bottom - 1, area.right, area.bottom}, color);
    fill({area.left, area.top, area.left + 1, area.bottom}, color);
    fill({area.right - 1, area.top, area.right, area.bottom}, color);
    invalidate(area);
}

void Form::filledBox(int x1, int y1, int x2, int y2, COLORREF color) {
    picture();
    const RECT area = pixelRect(x1, y1, x2, y2);
    noteEdges(x1, y1, x2, y2);
    fill(area, color);
    invalidate(area);
}

void Form::noteEdges(int x1, int y1, int x2, int y2) noexcept {
    const auto note = [](std::vector<int>& edges, int pixel, int twips) {
        if (pixel >= 0 && static_cast<size_t>(pixel) < edges.size()) edges[static_cast<size_t>(pixel)] = twips;
    };
    note(columnEdges_, toPixelsX(x1), x1);
    note(columnEdges_, toPixelsX(x2), x2);
    note(rowEdges_, toPixelsY(y1), y1);
    note(rowEdges_, toPixelsY(y2), y2);
}

float Form::twipsAt(int pixel, const std::vector<int>& edges, int dpi) noexcept {
    if (pixel >= 0 && static_cast<size_t>(pixel) < edges.size() && edges[static_cast<size_t>(pixel)] != noEdge)
        return static_cast<float>(edges[static_cast<size_t>(pixel)]);
    return pixelsToTwips(pixel, dpi);
}

void Form::fill(RECT area, COLORREF color) noexcept {
    if (pixels_ == nullptr) return;
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, pixelsWide_);
    area.bottom = std::min<LONG>(area.bottom, pixelsHigh_);
    const DWORD value = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (LONG y = area.top; y < area.bottom; ++y) {
        DWORD* row = pixels_ + static_cast<size_t>(y) * static_cast<size_t>(pixelsWide_);
        std::fill(row + area.left, row + std::max(area.left, area.right), value);
    }
}

// A hidden window is repainted whole when it is shown, so only a visible
// one needs telling what changed.
void Form::invalidate(const RECT& area) noexcept {
    if (window_ == nullptr || !IsWindowVisible(window_)) return;
    if (batches_ == 0) {
        InvalidateRect(window_, &area, FALSE);
        return;
    }
    if (anyUnshown_) {
        UnionRect(&unshown_, &unshown_, &area);
    } else {
        unshown_ = area;
        anyUnshown_ = true;
    }
}

Form::DrawingBatch::DrawingBatch(Form& form) noexcept : form_(form) { ++form_.batches_; }

Form::DrawingBatch::~DrawingBatch() {
    if (--form_.batches_ != 0 || !form_.anyUnshown_) return;
    form_.anyUnshown_ = false;
    if (form_.window_ != nullptr) InvalidateRect(form_.window_, &form_.unshown_, FALSE);
}

COLORREF Form::pixel(int x, int y) const {
    picture();
    if (pixels_ == nullptr || x < 0 || y < 0 || x >= pixelsWide_ || y >= pixelsHigh_) return CLR_INVALID;
    const DWORD value = pixels_[static_cast<size_t>(y) * static_cast<size_t>(pixelsWide_) + static_cast<size_t>(x)];
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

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
    pixels_ = createKeptPicture(width, height, bitmap_, pictureDc_);
    pixelsWide_ = width;
    pixelsHigh_ = height;
    columnEdges_.assign(static_cast<size_t>(width), noEdge);
    rowEdges_.assign(static_cast<size_t>(height), noEdge);
    SelectObject(pictureDc_.get(), GetStockObject(DC_PEN));
}

void Form::forgetWindow() noexcept {
    std::erase(loadedList(), this);
    for (FormPart* part : parts_) part->forget();
    pictureDc_.reset();
    bitmap_.reset();
    pixels_ = nullptr;
    pixelsWide_ = pixelsHigh_ = 0;
    columnEdges_.clear();
    rowEdges_.clear();
    window_ = nullptr;
    focused_ = nullptr;
}

// Every control, whatever its kind, gets the form's keys first.
void Form::hookControls() {
    for (HWND control = GetWindow(window_, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        if (GetPropW(control, controlProcedureProperty) != nullptr) continue;
        const LONG_PTR own = GetWindowLongPtrW(control, GWLP_WNDPROC);
        if (!SetPropW(control, controlProcedureProperty, reinterpret_cast<HANDLE>(own))) raiseLastError();
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Form::controlProcedure));
    }
}

LRESULT CALLBACK Form::controlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    const auto own = reinterpret_cast<WNDPROC>(reinterpret_cast<LONG_PTR>(GetPropW(control, controlProcedureProperty)));
    if (own == nullptr) return DefWindowProcW(control, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        RemovePropW(control, controlProcedureProperty);
        return CallWindowProcW(own, control, message, wParam, lParam);
    }
    // Null once the form is letting go of its window.
    Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(GetParent(control), GWLP_USERDATA));
    if (form != nullptr && message == WM_KEYDOWN && wParam == VK_TAB &&
        !controlWantsKey(own, control, wParam, lParam)) {
        form->tabFrom(control, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    if (form != nullptr && message == WM_KEYDOWN && isFormKey(wParam) && form->buttonForKey(wParam) != nullptr &&
        !controlWantsKey(own, control, wParam, lParam)) {
        // The press may unload the form, and this control with it.
        const Entry entry(*form);
        try {
            form->pressKey(wParam);
        } catch (...) {
            form->reportError();
        }
        return 0;
    }
    if (form != nullptr && message == WM_GETDLGCODE) {
        // A loop that runs IsDialogMessage over our window hands these
        // keys to the control, and so to the form, instead of acting on
        // them itself: each key has one meaning, whatever the loop.
        LRESULT code = CallWindowProcW(own, control, message, wParam, lParam);
        const auto* queued = reinterpret_cast<const MSG*>(lParam);
        if (queued != nullptr && queued->message == WM_KEYDOWN && isNavigationKey(queued->wParam))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    return CallWindowProcW(own, control, message, wParam, lParam);
}

CommandButton* Form::buttonForKey(WPARAM key) const noexcept {
    if (key == VK_ESCAPE) return cancelButton_;
    if (key != VK_RETURN || defaultButton_ == nullptr) return nullptr;
    // As in a dialog, Enter presses the push button that has the focus.
    const HWND focus = GetFocus();
    for (FormPart* part : parts_)
        if (auto* button = dynamic_cast<CommandButton*>(part); button != nullptr && focus != nullptr && button->hwnd() == focus)
            return button;
    return defaultButton_;
}

// As a dialog moves it: only to controls that are visible and enabled.
void Form::tabFrom(HWND control, bool backwards) noexcept {
    if (const HWND next = GetNextDlgTabItem(window_, control, backwards)) SetFocus(next);
}

// Through WM_COMMAND, as a click of the button goes.
bool Form::pressKey(WPARAM key) {
    CommandButton* button = buttonForKey(key);
    if (button == nullptr || button->hwnd() == nullptr || !IsWindowEnabled(button->hwnd())) return false;
    const HWND control = button->hwnd();
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return true;
}

void Form::focusControl() noexcept {
    HWND target = nullptr;
    if (focused_ != nullptr && IsChild(window_, focused_) && IsWindowVisible(focused_) && IsWindowEnabled(focused_))
        target = focused_;
    for (HWND control = GetWindow(window_, GW_CHILD); target == nullptr && control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        if ((style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE)) target = control;
    }
    if (target != nullptr) SetFocus(target);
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
    const Entry entry(*form);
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
    case WM_ACTIVATE:
        // The focus is still on the control that is losing it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus)) focused_ = focus;
        }
        break;  // activating sets the focus on the form, which passes it on
    case WM_SETFOCUS:
        focusControl();
        return 0;
    case WM_KEYDOWN:
        if (pressKey(wParam)) return 0;
        break;
    case WM_CTLCOLORSTATIC:
    case WM_DRAWITEM:
        for (FormPart* part : parts_) {
            LRESULT result = 0;
            if (part->answer(message, wParam, lParam, result)) return result;
        }
        break;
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
    case runDeferredEventsMessage:
        runDeferredEvents();
        return 0;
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
    const float x = twipsAt(GET_X_LPARAM(position), columnEdges_, dpi.x),
                y = twipsAt(GET_Y_LPARAM(position), rowEdges_, dpi.y);
    runHandler([this, button, shift, x, y] { onMouseDown(button, shift, x, y); }, true);
}

void Form::runHandler(std::function<void()> handler, bool waits) {
    runDeferredEvents();  // those that came first go first
    if (eventUnderWay()) {
        if (!waits) return;
        deferEvent(window_, [this, window = window_, handler = std::move(handler)] {
            // Only into the load it came to; the form may even be gone.
            const auto& forms = loadedList();
            if (std::find(forms.begin(), forms.end(), this) == forms.end() || window_ != window) return;
            const Entry entry(*this);
            try {
                handler();
            } catch (...) {
                reportError();
            }
        });
        return;
    }
    // The failure is reported inside the event: a message box it brings
    // up is part of it.
    const EventUnderWay event;
    try {
        handler();
    } catch (...) {
        reportError();
    }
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

bool anyFormLoaded() noexcept {
    try {
        return !loadedList().empty();
    } catch (...) {
        return false;  // the first load makes the list: without one, none was ever loaded
    }
}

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
