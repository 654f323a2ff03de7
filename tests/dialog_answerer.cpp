/*
 * Polls the desktop from a worker thread for visible dialogs of the thread that created the
 * object, and answers them one at a time. For each one, run() finds the window with findDialog,
 * gathers its contents with readChild, records them in seen_ under mutex_, and then posts the
 * button press. The destructor sets stop_, which the loops check, and joins the worker.
 */
#include "dialog_answerer.h"

#include "form.h"

namespace testing_support {

namespace {

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct Search {
    DWORD thread;
    const std::vector<std::wstring>* titles;
    HWND found;
};

BOOL CALLBACK findDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    // Returning TRUE goes on to the next window; FALSE, used on a match, ends the enumeration with
    // found set.
    if (GetWindowThreadProcessId(window, nullptr) != search->thread || !IsWindowVisible(window)) return TRUE;
    // "#32770" is the window class Windows gives its standard dialogs, message boxes included.
    if (classOf(window) != L"#32770") return TRUE;
    const std::wstring title = platform::windowText(window);
    for (const auto& wanted : *search->titles) {
        if (title == wanted) {
            search->found = window;
            return FALSE;
        }
    }
    return TRUE;
}

struct Children {
    SeenDialog* seen;
    HWND edit;
    std::vector<std::pair<HWND, int>> buttons;
};

BOOL CALLBACK readChild(HWND child, LPARAM parameter) {
    auto* children = reinterpret_cast<Children*>(parameter);
    const std::wstring kind = classOf(child);
    if (kind == L"Static") {
        if (GetWindowLongW(child, GWL_STYLE) & SS_ICON) {
            // A message box may keep an empty, hidden icon control.
            if (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0) children->seen->hasIcon = true;
        } else if (!platform::windowText(child).empty()) {
            if (!children->seen->text.empty()) children->seen->text += L'\n';
            children->seen->text += platform::windowText(child);
        }
    } else if (kind == L"Button") {
        children->seen->buttons.push_back(platform::windowText(child));
        children->buttons.emplace_back(child, GetDlgCtrlID(child));
    } else if (kind == L"Edit") {
        children->edit = child;
        children->seen->hasEdit = true;
        children->seen->editText = platform::windowText(child);
    }
    return TRUE;
}

}  // namespace

// worker_ is declared last in the class, so the members run() uses are initialised before the
// thread starts. GetCurrentThreadId() is evaluated on the constructing thread, whose dialogs are
// the ones to answer.
DialogAnswerer::DialogAnswerer(std::vector<std::wstring> titles, std::vector<DialogAnswer> answers)
    : titles_(std::move(titles)), answers_(std::move(answers)), thread_(GetCurrentThreadId()),
      worker_([this] { run(); }) {}

DialogAnswerer::~DialogAnswerer() {
    stop_ = true;
    worker_.join();
}

std::vector<SeenDialog> DialogAnswerer::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

void DialogAnswerer::run() {
    size_t next = 0;
    while (!stop_) {
        Search search{thread_, &titles_, nullptr};
        EnumWindows(&findDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) {
            Sleep(10);
            continue;
        }
        HWND dialog = search.found;
        Sleep(20);  // let it finish painting its controls
        SeenDialog seen;
        seen.title = platform::windowText(dialog);
        Children children{&seen, nullptr, {}};
        EnumChildWindows(dialog, &readChild, reinterpret_cast<LPARAM>(&children));
        // Answers go to dialogs with an edit field, in order; a message is
        // acknowledged with OK. A prompt beyond the answers gets "0", which
        // ends any prompt loop, so a failing test fails instead of hanging.
        DialogAnswer answer;
        // A dialog without an edit field keeps the default answer, IDOK at once, and uses up none
        // of the list. With two answers, a prompt, a message and a prompt get the first answer, OK
        // and the second answer.
        if (seen.hasEdit) answer = next < answers_.size() ? answers_[next++] : DialogAnswer{L"0", IDOK};
        // Sleeping in steps of 10 ms lets stop_ cut a long wait short. A wait of 25 ms takes three
        // steps.
        for (auto waited = std::chrono::milliseconds(0); waited < answer.wait && !stop_; waited += std::chrono::milliseconds(10))
            Sleep(10);
        // SendMessageW returns only after the field has handled the text, so it is in place before
        // the button press is posted.
        if (children.edit != nullptr) SendMessageW(children.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.type.c_str()));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the press, so when the modal call returns to the test, seen()
            // already includes this dialog.
            seen_.push_back(seen);
        }
        if (answer.button == 0) {
            // Posted, not sent, so the worker does not block while the dialog's thread handles the
            // closing.
            PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(answer.button, BN_CLICKED), 0);
        }
        // Until this one is gone: the next dialog may get the same handle.
        for (int i = 0; i < 500 && !stop_ && IsWindow(dialog) && IsWindowVisible(dialog); ++i) Sleep(10);
    }
}

}  // namespace testing_support
