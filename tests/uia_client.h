#pragma once
// The client side of UI Automation that tests call, as uiautomationcore.dll
// exports it: MinGW declares none of it (and has no import library), so
// the calls are looked up by name.

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace testing_support::uia {

DECLARE_HANDLE(Node);

// The properties and directions used.
inline constexpr int runtimeIdProperty = 30000;
inline constexpr int controlTypeProperty = 30003;
inline constexpr int nameProperty = 30005;
inline constexpr int helpTextProperty = 30013;
inline constexpr int itemStatusProperty = 30026;
enum Direction { parent = 0, nextSibling = 1, previousSibling = 2, firstChild = 3, lastChild = 4 };

// UiaNodeFromHandle; null when it fails, with the failure in *hr.
Node nodeFromHandle(HWND window, HRESULT* hr = nullptr);
// UiaNavigate with the true condition; null when there is no element there.
Node navigate(Node from, Direction direction, HRESULT* hr = nullptr);
void release(Node node);
// UiaGetPropertyValue: a text, a number, or the runtime id's numbers.
std::wstring text(Node node, int property, HRESULT* hr = nullptr);
long number(Node node, int property, HRESULT* hr = nullptr);
std::vector<long> runtimeId(Node node, HRESULT* hr = nullptr);

// One line, "name|control type|item status|last runtime id", of an element.
std::wstring describe(Node node);

}  // namespace testing_support::uia
