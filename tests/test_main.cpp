// Every test runs on one thread in a single-threaded apartment, as a host
// runs its plug-ins.
#include "starting_threads.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

namespace {

// The program ends only once no thread of it is still starting (see
// starting_threads.h); one that never gets started fails the run.
int endingWith(int result) {
    if (!testing_support::waitUntilNoThreadIsStarting(30000)) return result ? result : 4;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The list of cases is read while building, where there is no display
    // for OLE's window.
    if (GTEST_FLAG_GET(list_tests)) return endingWith(RUN_ALL_TESTS());
    if (FAILED(OleInitialize(nullptr))) return endingWith(3);
    const int result = RUN_ALL_TESTS();
    OleUninitialize();
    return endingWith(result);
}
