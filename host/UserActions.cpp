#include "UserActions.h"

#include "ConsoleOutput.h"
#include "form.h"
#include "gdi_owners.h"
#include "grid_geometry.h"

namespace host {

namespace {

constexpr wchar_t promptTitle[] = L"Demo Plugin Configuration";
// The prompt keeps asking until it likes the answer; a few times is enough
// to know it never will.
constexpr int mostAnswers = 5;

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct Dialog {
    HWND window = nullptr;
    HWND edit = nullptr;
    std::wstring text;  // its static texts
};

BOOL CALLBACK firstDialog(HWND window, LPARAM parameter) {
    if (!IsWindowVisible(window) || classOf(window) != L"#32770") return TRUE;
    reinterpret_cast<Dialog*>(parameter)->window = window;
    return FALSE;
}

BOOL CALLBACK readChild(HWND child, LPARAM parameter) {
    auto* dialog = reinterpret_cast<Dialog*>(parameter);
    const std::wstring kind = classOf(child);
    if (kind == L"Edit")
        dialog->edit = child;
    else if (kind == L"Static" && !(GetWindowLongW(child, GWL_STYLE) & SS_ICON) && !platform::windowText(child).empty())
        dialog->text += (dialog->text.empty() ? L"" : L" ") + platform::windowText(child);
    return TRUE;
}

// The first visible dialog of this thread.
Dialog findDialog() {
    Dialog found;
    EnumThreadWindows(GetCurrentThreadId(), &firstDialog, reinterpret_cast<LPARAM>(&found));
    if (found.window != nullptr) EnumChildWindows(found.window, &readChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

int toPixels(int twips, int logPixels) {
    const platform::unique_window_dc screen(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.get(), logPixels) : 96;
    return MulDiv(twips, dpi, 1440);
}

}  // namespace

std::wstring openDialogText() {
    const Dialog dialog = findDialog();
    return dialog.window ? platform::windowText(dialog.window) + L": " + dialog.text : std::wstring();
}

void clickCell(HWND window, int step, int row) {
    namespace grid = contract::grid;
    const int x = toPixels(grid::left + (step - 1) * grid::cellWidth + grid::cellWidth / 2, LOGPIXELSX);
    const int y = toPixels(grid::top + (row - 1) * grid::cellHeight + grid::cellHeight / 2, LOGPIXELSY);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void clickDiagonal(HWND window) {
    for (int step = 1; step <= contract::grid::steps; ++step) clickCell(window, step, (step - 1) % contract::grid::rows + 1);
}

// By its caption alone: the plug-in's buttons are of a class of its own.
bool pressButton(HWND window, const wchar_t* caption) {
    HWND button = FindWindowExW(window, nullptr, nullptr, caption);
    if (button == nullptr) return false;
    SendMessageW(button, BM_CLICK, 0, 0);
    return true;
}

PromptAnswerer::PromptAnswerer(HostWindow& window, std::wstring answer) : window_(window), answer_(std::move(answer)) {
    timer_ = window_.every(50, [this] { look(); });
}

PromptAnswerer::~PromptAnswerer() { window_.stop(timer_); }

void PromptAnswerer::look() {
    // Until the dialog answered last has gone: the next may get its handle.
    if (pending_ != nullptr && IsWindow(pending_) && IsWindowVisible(pending_)) return;
    pending_ = nullptr;
    const Dialog dialog = findDialog();
    if (dialog.window == nullptr) return;
    if (dialog.edit != nullptr && platform::windowText(dialog.window) == promptTitle) {
        if (answered_ == mostAnswers) {
            // The user may still answer it.
            if (!gaveUp_) printError(L"the plug-in keeps asking for its start address; it is left for you to answer");
            gaveUp_ = true;
            return;
        }
        ++answered_;
        SendMessageW(dialog.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer_.c_str()));
    } else {
        messages_.push_back(dialog.text);
        printLine(L"the plug-in said: " + dialog.text);
    }
    pending_ = dialog.window;
    PostMessageW(dialog.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace host
