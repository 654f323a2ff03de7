#pragma once
// The window classes a form makes its controls of: this module's own
// copies of the system's Button and Static classes (superclasses), whose
// procedure is the form's and hands every message on to the system's.
// So each control has the form's keys from the moment it is made, with
// nothing put in front of it per window and no library loaded for it;
// the system's procedure draws it and answers for it as ever, so that a
// client asking what kind of control it is (the dialog manager by
// WM_GETDLGCODE, accessibility by RealGetWindowClass on Windows and by
// WM_GETOBJECT) hears the system's kind; and a host may still subclass it.
//
// The classes are local to this module: registered with its instance
// handle, by which the system tells them from another module's classes of
// the same name (another plug-in built from this code has its own). A
// module's classes outlive the module, so they stand from the first
// control of their kind only until no form of it is loaded (form_windows.h).

#include <windows.h>

namespace platform {

// Of the system's Button and Static classes.
enum class ControlKind { button, staticControl };

// The procedures the classes are registered with, in front of the system
// classes' own; set before a control is made.
void useControlProcedures(WNDPROC buttonProcedure, WNDPROC staticProcedure) noexcept;
// The class a control of that kind is made of, with thisModule():
// registered with the first control of its kind, so that a form of
// buttons alone registers no class for labels.
const wchar_t* controlClass(ControlKind kind);
// Lets go of them; a class a window still has stays registered.
void unregisterControlClasses() noexcept;
// Whether any stands, with our procedure in it: the module must stay.
bool controlClassesRegistered() noexcept;

// The system class's procedure, for every message ours hands on.
LRESULT systemProcedure(ControlKind kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace platform
