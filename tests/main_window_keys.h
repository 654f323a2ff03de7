#pragma once
// What keystrokes on the running light's window did, as the keyboard
// tests read it.

#include "KavrelBrisolt.h"
#include "form.h"
#include "frmTutorMain.h"

#include <string>
#include <utility>

namespace testing_support {

// Which of the buttons has the focus, by its caption at load; "grid" when
// the window itself has it, as the grid has.
inline std::wstring focusedPart(mainwindow::frmTutorMain& window) {
    const HWND focus = GetFocus();
    const std::pair<platform::CommandButton*, const wchar_t*> buttons[] = {
        {&window.startButton(), L"Start"}, {&window.helpButton(), L"Help"},
        {&window.receiveButton(), L"Receive"}, {&window.dimButton(), L"Dim"}};
    for (const auto& [button, name] : buttons)
        if (button->hwnd() == focus) return name;
    if (focus != nullptr && focus == window.hwnd()) return L"grid";
    return focus == nullptr ? L"(nothing)" : L"(another window)";
}

// What the buttons' handlers have changed.
inline std::wstring handledButtons(mainwindow::frmTutorMain& window) {
    std::wstring seen;
    if (window.stepTimer().enabled()) seen += L"Start ";
    if (platform::loadedForms().size() > 1) seen += L"Help ";
    if (KavrelBrisolt::state.receiveMode) seen += L"Receive ";
    if (window.dimming()) seen += L"Dim ";
    return seen;
}

}  // namespace testing_support
