#pragma once
// Under Wine, a process that ends while one of its threads is still being
// set up can die of a segmentation fault after main has returned: the
// signal that ends that thread finds its selectors not yet stored. A
// thread is past that set-up once it has run DLL_THREAD_ATTACH, which this
// unit watches for in every thread of the program. GoogleTest starts such
// a thread as a case first records a trace or a result, so a short case
// leaves it starting just as the program ends: the test programs end only
// once no thread of theirs is still starting.

#include <windows.h>

#include <optional>
#include <vector>

namespace testing_support {

// The threads of this process, other than the calling one, that have not
// yet run DLL_THREAD_ATTACH; nothing if they cannot be listed.
std::optional<std::vector<DWORD>> startingThreads();

// Waits until startingThreads() is empty; false (saying why on standard
// error) if the threads cannot be listed or some are still starting after
// `timeoutMs`.
bool waitUntilNoThreadIsStarting(DWORD timeoutMs);

}  // namespace testing_support
