// Every test runs on one thread in a single-threaded apartment, as a host
// runs its plug-ins.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The list of cases is read while building, where there is no display
    // for OLE's window.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (FAILED(OleInitialize(nullptr))) return 3;
    const int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
