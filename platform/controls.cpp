#include "controls.h"

#include <algorithm>

#include "type_info.h"
#include "window_errors.h"

namespace platform {

ControlPart::~ControlPart() {
    if (window_ != nullptr) DestroyWindow(window_);
}

RECT ControlPart::pixelPlace(const TwipsRect& place) const noexcept {
    const Form& owner = form();
    return {owner.toPixelsX(place.left), owner.toPixelsY(place.top), owner.toPixelsX(place.left + place.width),
            owner.toPixelsY(place.top + place.height)};
}

void ControlPart::createWindow(ControlKind kind, const std::wstring& text, DWORD style, RECT pixels, UINT id) {
    window_ = CreateWindowExW(0, controlClass(kind), text.c_str(), WS_CHILD | WS_VISIBLE | style, pixels.left, pixels.top,
                              pixels.right - pixels.left, pixels.bottom - pixels.top, form().hwnd(),
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), thisModule(), nullptr);
    if (window_ == nullptr) raiseLastError();
}

void ControlPart::useDefaultFont() noexcept {
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

CaptionedControl::CaptionedControl(Form& form, std::wstring name, std::wstring caption)
    : ControlPart(form, std::move(name)), declaredCaption_(std::move(caption)), caption_(declaredCaption_) {}

void CaptionedControl::caption(std::wstring text) {
    if (hwnd() == nullptr) raiseNotLoaded();
    if (!SetWindowTextW(hwnd(), text.c_str())) raiseLastError();
    caption_ = std::move(text);
}

void CaptionedControl::setProperty(const std::wstring& property, const std::wstring& value) {
    if (_wcsicmp(property.c_str(), L"Caption") != 0) FormPart::setProperty(property, value);
    caption(value);
}

const std::wstring& CaptionedControl::startFromDeclaredCaption() noexcept {
    caption_ = declaredCaption_;
    return caption_;
}

CommandButton::CommandButton(Form& form, std::wstring caption, TwipsRect place, std::function<void()> onClick)
    : CaptionedControl(form, {}, std::move(caption)), place_(place), onClick_(std::move(onClick)) {}

void CommandButton::create(UINT id) {
    createWindow(ControlKind::button, startFromDeclaredCaption(), WS_TABSTOP | BS_PUSHBUTTON, pixelPlace(place_), id);
    useDefaultFont();
}

bool CommandButton::receive(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND || hwnd() == nullptr || reinterpret_cast<HWND>(lParam) != hwnd()) return false;
    if (HIWORD(wParam) == BN_CLICKED && onClick_) runHandler(onClick_, true);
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
    // Enabling anew starts the schedule afresh, one interval from now.
    const auto now = clock();
    due_ = now + std::chrono::milliseconds(interval_);
    arm(now);
    enabled_ = true;
}

void Timer::arm(std::chrono::steady_clock::time_point now) {
    using std::chrono::milliseconds;
    // Rounded up: a timer that fires early would shift the schedule.
    const auto wait = std::chrono::ceil<milliseconds>(due_ - now);
    const UINT delay = static_cast<UINT>(std::max<long long>(USER_TIMER_MINIMUM, wait.count()));
    if (SetTimer(form().hwnd(), id_, delay, nullptr) == 0) raiseLastError();
    period_ = delay;
}

// A system timer keeps beating at its period by itself; setting it again
// costs the host a round trip to the window system, so a tick does so only
// when the next beat would come more than a little off its due time (a
// period that was shortened to catch up, a tick delivered late, a timer
// whose beat drifts).
bool Timer::offSchedule(std::chrono::steady_clock::time_point now) const noexcept {
    constexpr auto tolerance = std::chrono::milliseconds(4);
    if (period_ != interval_) return true;
    const auto nextBeat = now + std::chrono::milliseconds(period_);
    return nextBeat > due_ + tolerance || nextBeat < due_ - tolerance;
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
    if (!enabled_) return;
    const auto now = clock();
    const auto interval = std::chrono::milliseconds(interval_);
    due_ += interval;
    if (due_ <= now) {
        // Late by a whole interval or more: on to the next beat still ahead.
        due_ += interval * ((now - due_) / interval + 1);
    } else if (due_ - now > interval + interval / 2) {
        // Delivered well ahead of its time (sent, not posted by the
        // system): the schedule starts again from here, not running ahead.
        due_ = now + interval;
    }
    // Re-armed before the handler runs, so that a handler that disables
    // the timer has the last word. A tick that falls due while another
    // event is under way is dropped, not run late: the beat goes on.
    if (offSchedule(now)) arm(now);
    if (onTick_) runHandler(onTick_, false);
}

}  // namespace platform
