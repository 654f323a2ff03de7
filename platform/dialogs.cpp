#include "dialogs.h"

#include "error.h"
#include "module_lifetime.h"
#include "owners.h"
#include "window_errors.h"
#include "window_text.h"

#include <oleauto.h>

#include <cstring>
#include <vector>

namespace platform {

void messageBox(const std::wstring& text, const std::wstring& title) {
    // A failure that leaves no last error must not pass for an older one.
    SetLastError(ERROR_SUCCESS);
    // OK is its one answer (Esc answers OK too); a box that could not be
    // made answers 0, or -1 where its dialog could not be.
    if (MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_TASKMODAL | MB_SETFOREGROUND) != IDOK)
        raiseLastError();
}

namespace {

constexpr WORD promptId = 100;
constexpr WORD editId = 101;

// An in-memory dialog template: DLGTEMPLATE, then its items, each aligned
// to a DWORD, strings as UTF-16 with their terminators.
class DialogTemplate {
public:
    DialogTemplate(const std::wstring& title, DWORD style, short width, short height) {
        DLGTEMPLATE header{};
        header.style = style;
        header.cx = width;
        header.cy = height;
        append(&header, sizeof header);
        word(0);  // no menu
        word(0);  // the standard dialog class
        text(title);
        word(8);  // point size of the font that DS_SETFONT names
        text(L"MS Shell Dlg");
    }

    void item(WORD id, WORD systemClass, const std::wstring& caption, DWORD style, short x, short y, short cx,
              short cy) {
        align();
        DLGITEMTEMPLATE entry{};
        entry.style = style | WS_CHILD | WS_VISIBLE;
        entry.x = x;
        entry.y = y;
        entry.cx = cx;
        entry.cy = cy;
        entry.id = id;
        append(&entry, sizeof entry);
        word(0xFFFF);
        word(systemClass);
        text(caption);
        word(0);  // no creation data
        reinterpret_cast<DLGTEMPLATE*>(bytes_.data())->cdit++;
    }

    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    void append(const void* data, size_t size) {
        const size_t at = bytes_.size();
        bytes_.resize(at + size);
        std::memcpy(bytes_.data() + at, data, size);
    }
    void word(WORD value) { append(&value, sizeof value); }
    void text(const std::wstring& value) { append(value.c_str(), (value.size() + 1) * sizeof(wchar_t)); }
    void align() {
        while (bytes_.size() % sizeof(DWORD) != 0) bytes_.push_back(0);
    }

    std::vector<BYTE> bytes_;
};

struct InputState {
    const std::wstring* initial;
    std::wstring result;
};

INT_PTR CALLBACK inputProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    const ModuleReference running;
    try {
        switch (message) {
        case WM_INITDIALOG: {
            auto* state = reinterpret_cast<InputState*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetDlgItemTextW(dialog, editId, state->initial->c_str());
            HWND edit = GetDlgItem(dialog, editId);
            SendMessageW(edit, EM_SETSEL, 0, -1);
            SetFocus(edit);
            return FALSE;  // we set the focus ourselves
        }
        case WM_COMMAND: {
            auto* state = reinterpret_cast<InputState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            const WORD id = LOWORD(wParam);
            if (id == IDOK) {
                state->result = windowText(GetDlgItem(dialog, editId));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL) {  // also the close box and Esc
                state->result.clear();
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        }
    } catch (...) {
        EndDialog(dialog, IDCANCEL);
    }
    return FALSE;
}

}  // namespace

std::wstring inputBox(const std::wstring& prompt, const std::wstring& title, const std::wstring& initial) {
    // Dialog units; the layout of the classic input box: the prompt at the
    // top left, the buttons on the right, the edit field across the bottom.
    DialogTemplate layout(title, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 240,
                          86);
    layout.item(promptId, 0x0082 /* static */, prompt, SS_LEFT | SS_NOPREFIX, 7, 7, 170, 50);
    layout.item(IDOK, 0x0080 /* button */, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 184, 7, 50, 14);
    layout.item(IDCANCEL, 0x0080 /* button */, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 184, 25, 50, 14);
    layout.item(editId, 0x0081 /* edit */, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 64, 226, 14);

    InputState state{&initial, {}};
    SetLastError(ERROR_SUCCESS);
    const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(), GetActiveWindow(),
                                                   &inputProcedure, reinterpret_cast<LPARAM>(&state));
    if (answer == -1) raiseLastError();
    return answer == IDOK ? state.result : std::wstring();
}

std::optional<double> numberFromText(const std::wstring& text) {
    double value = 0;
    unique_bstr copy(text);
    if (FAILED(VarR8FromStr(copy.get(), LOCALE_USER_DEFAULT, 0, &value))) return std::nullopt;
    return value;
}

}  // namespace platform
