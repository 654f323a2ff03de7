#pragma once
// Answers the modal dialogs that the code under test brings up on this
// thread: a second thread waits for each dialog by its title, reads its
// texts, optionally types into its edit field, and presses a button.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct DialogAnswer {
    std::wstring type;           // text to put into the edit field, if it has one
    int button = IDOK;           // the button to press; 0 closes the dialog with the close box
    std::chrono::milliseconds wait{0};  // how long the dialog stays open before the answer
};

struct SeenDialog {
    std::wstring title;
    std::wstring text;           // the static texts, joined by '\n'
    std::vector<std::wstring> buttons;
    bool hasIcon = false;
    bool hasEdit = false;
    std::wstring editText;       // what the edit field held when the dialog came up
};

class DialogAnswerer {
public:
    // Answers dialogs titled one of `titles`: those with an edit field with
    // `answers`, in order; the others with OK.
    DialogAnswerer(std::vector<std::wstring> titles, std::vector<DialogAnswer> answers);
    ~DialogAnswerer();

    // The dialogs answered so far.
    std::vector<SeenDialog> seen();
    // Fails the test for each dialog answered so far, with its text: for
    // messages that must not come up. (In test_support.cpp, with the
    // GoogleTest it needs: the benchmarks use this class without it.)
    void expectNone();

private:
    void run();

    std::vector<std::wstring> titles_;
    std::vector<DialogAnswer> answers_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SeenDialog> seen_;
    DWORD thread_;
    std::thread worker_;
};

}  // namespace testing_support
