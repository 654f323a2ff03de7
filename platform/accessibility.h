#pragma once
// The calls a window makes to answer assistive technology, into oleacc
// and uiautomationcore. Both are loaded from the system folder the first
// time a client asks a window for its objects: a host that runs no
// screen reader never loads them, and so never pays for them.

#include "automation_api.h"

#include <windows.h>
#include <oleacc.h>

namespace platform::accessibility {

// WM_GETOBJECT's answer for `object`; 0 when oleacc cannot be had.
LRESULT resultFromObject(REFIID riid, WPARAM wParam, IUnknown* object) noexcept;

// CreateStdAccessibleObject and AccessibleObjectFromWindow.
HRESULT standardObject(HWND window, LONG objectId, REFIID riid, void** object) noexcept;
HRESULT objectFromWindow(HWND window, DWORD objectId, REFIID riid, void** object) noexcept;

// UiaReturnRawElementProvider, UiaHostProviderFromHwnd.
LRESULT returnRawElementProvider(HWND window, WPARAM wParam, LPARAM lParam, IRawElementProviderSimple* provider) noexcept;
HRESULT hostProviderFromWindow(HWND window, IRawElementProviderSimple** provider) noexcept;

// Whether a UI Automation client has asked a window of ours for its
// provider (uiautomationcore is loaded then); loads nothing.
bool automationInUse() noexcept;

// A notification of `provider` (UiaRaiseNotificationEvent), for a change a
// client would otherwise hear of only in pieces, while UI Automation's
// clients listen (UiaClientsAreListening). Nothing while no client has
// asked any window of ours for its provider (uiautomationcore is not
// loaded then), and nothing where the system has no such call.
void raiseNotification(IRawElementProviderSimple* provider, automation::NotificationKind kind,
                       automation::NotificationProcessing processing, const wchar_t* text, const wchar_t* activity) noexcept;

// For a window going away: UI Automation lets go of what it holds of the
// window's providers. Nothing when it was never asked.
void releaseProviders(HWND window) noexcept;

}  // namespace platform::accessibility
