#include "controls.h"

#include "type_info.h"
#include "window_errors.h"

namespace platform {

CommandButton::CommandButton(Form& form, std::wstring caption, TwipsRect place, std::function<void()> onClick)
    : FormPart(form),
      declaredCaption_(std::move(caption)),
      place_(place),
      onClick_(std::move(onClick)),
      caption_(declaredCaption_) {}

CommandButton::~CommandButton() {
    if (window_ != nullptr) DestroyWindow(window_);
}

void CommandButton::caption(std::wstring text) {
    if (window_ == nullptr) raiseNotLoaded();
    if (!SetWindowTextW(window_, text.c_str())) raiseLastError();
    caption_ = std::move(text);
}

void CommandButton::create(UINT id) {
    const Form& owner = form();
    // Both edges through the form's one mapping, so that buttons side by
    // side meet exactly.
    const int left = owner.toPixelsX(place_.left), right = owner.toPixelsX(place_.left + place_.width);
    const int top = owner.toPixelsY(place_.top), bottom = owner.toPixelsY(place_.top + place_.height);
    caption_ = declaredCaption_;
    window_ = CreateWindowExW(0, L"BUTTON", caption_.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                              left, top, right - left, bottom - top, owner.hwnd(),
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), this_module(), nullptr);
    if (window_ == nullptr) raiseLastError();
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

// The button went with its parent.
void CommandButton::forget() noexcept { window_ = nullptr; }

bool CommandButton::receive(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND || window_ == nullptr || reinterpret_cast<HWND>(lParam) != window_) return false;
    if (HIWORD(wParam) == BN_CLICKED && onClick_) onClick_();
    return true;
}

Timer::Timer(Form& form, UINT interval, std::function<void()> onTick)
    : FormPart(form), interval_(interval), onTick_(std::move(onTick)) {}

Timer::~Timer() {
    if (enabled_ && form().hwnd() != nullptr) KillTimer(form().hwnd(), id_);
}

void Timer::enabled(bool on) {
    const HWND window = form().hwnd();
    if (!on) {
        if (enabled_ && window != nullptr) KillTimer(window, id_);
        enabled_ = false;
        return;
    }
    if (window == nullptr) raiseNotLoaded();
    // Setting it again restarts the interval, as enabling anew should.
    if (SetTimer(window, id_, interval_, nullptr) == 0) raiseLastError();
    enabled_ = true;
}

void Timer::create(UINT id) {
    id_ = id;
    enabled_ = false;
}

// The system's timer went with the window.
void Timer::forget() noexcept { enabled_ = false; }

bool Timer::receive(UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_TIMER || wParam != id_) return false;
    tick();
    return true;
}

// A tick the queue still held when the timer was disabled is dropped.
void Timer::tick() {
    if (enabled_ && onTick_) onTick_();
}

}  // namespace platform
