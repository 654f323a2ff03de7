// A test program whose one case starts threads as its last step, as
// GoogleTest does when a short case first records a trace: the program then
// ends while they may still be starting. Run many times by
// tests/exit_test.sh, which checks that each run ends as its case did.
#include <gtest/gtest.h>

#include <windows.h>

namespace {

DWORD WINAPI waitForever(void*) {
    Sleep(INFINITE);
    return 0;
}

TEST(ExitProbe, StartsThreadsAsItEnds) {
    for (int i = 0; i < 16; ++i) {
        const HANDLE thread = CreateThread(nullptr, 0, waitForever, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, thread) << GetLastError();
        CloseHandle(thread);
    }
}

}  // namespace
