#pragma once
// What all forms share: their window class, the classes of their
// controls, the hidden window that owns the forms without a taskbar
// button, and the list of loaded forms.

#include "form.h"

#include <windows.h>

#include <vector>

namespace platform {

inline constexpr wchar_t formClass[] = L"BrisoltForm";

// Never destroyed: a form that outlives the list at process exit must
// still be able to leave it.
std::vector<Form*>& loadedList();

// The class is ours only while a form is loaded: a DLL's classes outlive
// the DLL, and a later copy of it must not find a window procedure that
// is gone.
void registerFormClass(WNDPROC procedure);

// The system classes the forms' controls are made of. Each is registered
// as a class of this module with the system's name and a procedure of
// ours in front of the system's: every control a form makes gets the
// form's keys first, with no window procedure swapped by hand and nothing
// kept in the control's window. Windows this module makes find its own
// class before the system's; the class name, which a host or a screen
// reader sees, is the system's. Registered with the form class, and gone
// with it.
enum class ControlClass { button, label };
void registerControlClasses(WNDPROC button, WNDPROC label);
// The system's own procedure of the class.
WNDPROC systemProcedure(ControlClass kind) noexcept;

// The owner of the forms without a taskbar button, made when first needed.
HWND hiddenOwner();

// Called once a form's window is gone, never from inside its destruction:
// destroying the owner destroys what it still owns.
void releaseSharedWhenUnused() noexcept;

}  // namespace platform
