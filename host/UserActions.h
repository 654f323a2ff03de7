#pragma once
// What the host does to the plug-in's windows as a user would, through the
// messages a user's mouse and keyboard produce: clicks into the running
// light's grid, presses its buttons, answers its start-address prompt.

#include "HostWindow.h"

#include <windows.h>

#include <string>
#include <vector>

namespace host {

// A left-button press at the centre of cell (step 1..60, row 1..4).
void clickCell(HWND window, int step, int row);
// At step s the row ((s - 1) mod 4) + 1: a light running down the rows.
void clickDiagonal(HWND window);
// BM_CLICK on the child button with this caption; false when there is none.
bool pressButton(HWND window, const wchar_t* caption);

// "title: text" of the first visible dialog of this thread, or "".
std::wstring openDialogText();

// While it lives, answers the plug-in's start-address prompt (the dialog
// titled "Demo Plugin Configuration" on this thread) with `answer`, and
// acknowledges any message the plug-in brings up meanwhile. It polls on a
// timer of the host window, which the prompt's modal loop dispatches.
class PromptAnswerer {
public:
    PromptAnswerer(HostWindow& window, std::wstring answer);
    ~PromptAnswerer();
    PromptAnswerer(const PromptAnswerer&) = delete;
    PromptAnswerer& operator=(const PromptAnswerer&) = delete;

    int answered() const noexcept { return answered_; }
    // The texts of the messages acknowledged.
    const std::vector<std::wstring>& messages() const noexcept { return messages_; }

private:
    void look();

    HostWindow& window_;
    std::wstring answer_;
    UINT_PTR timer_ = 0;
    HWND pending_ = nullptr;
    int answered_ = 0;
    bool gaveUp_ = false;
    std::vector<std::wstring> messages_;
};

}  // namespace host
