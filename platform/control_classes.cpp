#include "control_classes.h"

#include "type_info.h"
#include "window_errors.h"

#include <atomic>

namespace platform {

namespace {

struct ControlClass {
    const wchar_t* system;
    const wchar_t* ours;
    WNDPROC procedure = nullptr;
    // The system's procedure, as its class said at our registration.
    WNDPROC systemProcedure = nullptr;
    bool registered = false;
};

// By ControlKind.
ControlClass classes[] = {{L"Button", L"BrisoltButton"}, {L"Static", L"BrisoltStatic"}};

// Read where the host asks DllCanUnloadNow, which may be another thread.
std::atomic<int> registeredCount{0};

ControlClass& classOf(ControlKind kind) noexcept { return classes[static_cast<int>(kind)]; }

void registerClass(ControlClass& type) {
    if (type.registered) return;
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    // Null: the system's class, whatever classes of that name others have.
    if (!GetClassInfoExW(nullptr, type.system, &info)) raiseLastError();
    type.systemProcedure = info.lpfnWndProc;
    // Everything else as the system's: its window bytes, cursor, brush and
    // styles, which its procedure relies on; but ours alone.
    info.lpfnWndProc = type.procedure;
    info.hInstance = thisModule();
    info.lpszClassName = type.ours;
    info.lpszMenuName = nullptr;
    info.style &= ~CS_GLOBALCLASS;
    if (RegisterClassExW(&info) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) raiseLastError();
    type.registered = true;
    ++registeredCount;
}

}  // namespace

void useControlProcedures(WNDPROC buttonProcedure, WNDPROC staticProcedure) noexcept {
    classOf(ControlKind::button).procedure = buttonProcedure;
    classOf(ControlKind::staticControl).procedure = staticProcedure;
}

const wchar_t* controlClass(ControlKind kind) {
    ControlClass& type = classOf(kind);
    registerClass(type);
    return type.ours;
}

void unregisterControlClasses() noexcept {
    for (ControlClass& type : classes) {
        if (!type.registered || !UnregisterClassW(type.ours, thisModule())) continue;
        type.registered = false;
        --registeredCount;
    }
}

bool controlClassesRegistered() noexcept { return registeredCount.load() != 0; }

LRESULT systemProcedure(ControlKind kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return CallWindowProcW(classOf(kind).systemProcedure, window, message, wParam, lParam);
}

}  // namespace platform
