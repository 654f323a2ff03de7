/*
 * Holds what loaded forms have in common: the list of them, the form window class and one hidden
 * owner window. The owner is made on demand, and releaseSharedWhenUnused takes down both it and
 * the classes. That cleanup goes by the list, so a form still in it counts as loaded.
 */
#include "form_windows.h"

#include "control_classes.h"
#include "type_info.h"
#include "window_errors.h"

#include <algorithm>

namespace platform {

namespace {

// Of a system class, it needs no window procedure of ours; hidden, it is
// never seen.
HWND& hiddenOwnerWindow() {
    static HWND owner = nullptr;
    return owner;
}

}  // namespace

std::vector<Form*>& loadedList() {
    static auto* forms = new std::vector<Form*>;
    return *forms;
}

void registerFormClasses(WNDPROC form, WNDPROC button, WNDPROC staticControl) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = form;
    type.hInstance = thisModule();
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = formClass;
    // An earlier registration counts as success, so repeated calls are harmless.
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) raiseLastError();
    useControlProcedures(button, staticControl);
}

HWND hiddenOwner() {
    HWND& owner = hiddenOwnerWindow();
    if (owner == nullptr) {
        owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, thisModule(), nullptr);
        if (owner == nullptr) raiseLastError();
    }
    return owner;
}

void releaseSharedWhenUnused() noexcept {
    HWND& owner = hiddenOwnerWindow();
    const auto& forms = loadedList();
    // The owner can go while other forms stay loaded, if none of them is owned by it.
    if (owner != nullptr &&
        std::none_of(forms.begin(), forms.end(), [&](Form* form) { return GetWindow(form->hwnd(), GW_OWNER) == owner; })) {
        DestroyWindow(owner);
        // Null makes the next hiddenOwner call create a fresh window.
        owner = nullptr;
    }
    if (!forms.empty()) return;
    UnregisterClassW(formClass, thisModule());
    unregisterControlClasses();
}

// A copy, so loading or unloading forms cannot upset a caller's loop over it.
std::vector<Form*> loadedForms() { return loadedList(); }

std::wstring windowText(HWND window) {
    // One extra for the terminating null: "abc" needs 4, then shrinks to the 3 copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool anyFormLoaded() noexcept {
    try {
        return !loadedList().empty();
    } catch (...) {
        return false;  // the first load makes the list: without one, none was ever loaded
    }
}

}  // namespace platform
