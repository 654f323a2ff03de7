#pragma once
// What all forms share: their window classes (the form's and its
// controls'), the hidden window that owns the forms without a taskbar
// button, and the list of loaded forms.

#include "form.h"

#include <windows.h>

#include <vector>

namespace platform {

inline constexpr wchar_t formClass[] = L"BrisoltForm";

// Never destroyed: a form that outlives the list at process exit must
// still be able to leave it.
std::vector<Form*>& loadedList();

// The classes are ours only while a form is loaded: a DLL's classes
// outlive the DLL, and a later copy of it must not find a window procedure
// that is gone. The controls' classes are control_classes.h's, registered
// with their first control.
void registerFormClasses(WNDPROC form, WNDPROC button, WNDPROC staticControl);

// The owner of the forms without a taskbar button, made when first needed.
HWND hiddenOwner();

// Called once a form's window is gone, never from inside its destruction:
// destroying the owner destroys what it still owns.
void releaseSharedWhenUnused() noexcept;

}  // namespace platform
