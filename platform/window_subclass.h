#pragma once
// Windows of ours subclassed the system's way: SetWindowSubclass,
// DefSubclassProc and RemoveWindowSubclass, which let any number of
// subclasses share a window, each knowing only what stands behind it.
//
// They live in comctl32, which registers a score of window classes when
// it loads: Brisolt.dll does not import it, so that a host loading us
// does not pay for it, but loads it from the system folder when the
// first window is subclassed. We let go of it only when asked to
// (releaseCommonControls, from DllCanUnloadNow once nothing of ours is
// left), never while a window carries a subclass of ours: comctl32's
// procedure stands in front of that window's own.

#include <windows.h>

namespace platform {

// As SUBCLASSPROC, without commctrl.h's imports in sight.
using SubclassProcedure = LRESULT(CALLBACK*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR id, DWORD_PTR data);

// Puts `procedure` in front of the window's procedure and whatever other
// subclasses it has, once per window; `procedure` and `id` together name
// it. Fails when comctl32 cannot be loaded or lacks the functions.
void subclassWindow(HWND window, SubclassProcedure procedure, UINT_PTR id);
// From inside a subclass procedure: what stands behind it.
LRESULT nextSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// At the window's WM_NCDESTROY at the latest.
void removeSubclass(HWND window, SubclassProcedure procedure, UINT_PTR id) noexcept;

// Whether any window still carries a subclass of ours.
bool anySubclassStands() noexcept;
// Lets go of comctl32 unless a window still carries a subclass of ours;
// the next subclassWindow loads it again. Never from DllMain, where
// freeing a library is not allowed.
void releaseCommonControls() noexcept;

}  // namespace platform
