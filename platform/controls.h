#pragma once
// The controls a form declares as its members: command buttons and
// timers. Each comes to life with every load of its form, in its declared
// state, and is gone at unload; the C++ object stays.

#include "control_classes.h"
#include "form.h"
#include "twips.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace platform {

// A part that is a child window of its form (a button, a label): made at
// each load, gone with the form's window; a part that goes before its
// form takes its window along.
class ControlPart : public FormPart {
public:
    // Null while the form is not loaded.
    HWND hwnd() const noexcept { return window_; }

protected:
    using FormPart::FormPart;
    ~ControlPart() override;

    // Both edges through the form's one mapping, so that controls side by
    // side meet exactly.
    RECT pixelPlace(const TwipsRect& place) const noexcept;
    // A window of that kind (control_classes.h), visible, at `pixels` of
    // the form.
    void createWindow(ControlKind kind, const std::wstring& text, DWORD style, RECT pixels, UINT id);
    void useDefaultFont() noexcept;
    // The window went with its parent.
    void forget() noexcept override { window_ = nullptr; }

private:
    HWND window_ = nullptr;
};

// A control that shows a caption: the declared one at each load, another
// set while it is loaded, also by name ("Caption").
class CaptionedControl : public ControlPart {
public:
    // Needs the form loaded; the next load brings back the declared one.
    void caption(std::wstring text);
    const std::wstring& caption() const noexcept { return caption_; }
    void setProperty(const std::wstring& property, const std::wstring& value) override;

protected:
    CaptionedControl(Form& form, std::wstring name, std::wstring caption);
    // A load starts from the declared caption: it becomes the caption again,
    // and is what the new control is made with.
    const std::wstring& startFromDeclaredCaption() noexcept;

private:
    const std::wstring declaredCaption_;
    std::wstring caption_;
};

// A push button in the default GUI font. The tab order is the order of
// declaration.
class CommandButton : public CaptionedControl {
public:
    CommandButton(Form& form, std::wstring caption, TwipsRect place, std::function<void()> onClick);

private:
    void create(UINT id) override;
    bool receive(UINT message, WPARAM wParam, LPARAM lParam) override;

    const TwipsRect place_;
    const std::function<void()> onClick_;
};

// Ticks on the form's thread, through the form's messages, every interval
// while enabled. Disabled at each load. Ticks keep to a schedule of due
// times counted from the enabling, so a tick that runs late does not
// delay the ones after it; beats missed altogether are skipped, not
// delivered in a burst, and so is a beat that falls due while another
// event is under way (events.h).
class Timer : public FormPart {
public:
    Timer(Form& form, UINT interval, std::function<void()> onTick);
    ~Timer() override;

    // Enabling needs the form loaded; disabling never fails.
    void enabled(bool on);
    bool enabled() const noexcept { return enabled_; }
    UINT interval() const noexcept { return interval_; }
    // The WM_TIMER id on the form's window.
    UINT_PTR id() const noexcept { return id_; }
    // When the next tick is due; meaningful while enabled.
    std::chrono::steady_clock::time_point due() const noexcept { return due_; }

    // Test hook: the clock every Timer of this module keeps its schedule
    // by, the steady clock. Tests put their own here to deliver ticks at
    // times they set; nothing else changes it.
    static inline std::chrono::steady_clock::time_point (*clock)() = std::chrono::steady_clock::now;

private:
    void create(UINT id) override;
    void forget() noexcept override;
    bool receive(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Every tick passes here, and only here.
    void tick();
    // Sets the system timer to fire at the next due time, and every
    // `period` after that.
    void arm(std::chrono::steady_clock::time_point now);
    // After a tick at `now`: whether the system timer, left as it is,
    // would fire its next beat off the schedule.
    bool offSchedule(std::chrono::steady_clock::time_point now) const noexcept;

    const UINT interval_;
    const std::function<void()> onTick_;
    UINT_PTR id_ = 0;
    bool enabled_ = false;
    std::chrono::steady_clock::time_point due_;
    // The system timer's period as last set, in milliseconds.
    UINT period_ = 0;
};

}  // namespace platform
