#include "starting_threads.h"

#include <tlhelp32.h>

#include <cstdio>
#include <set>

namespace testing_support {
namespace {

// Threads that have run DLL_THREAD_ATTACH and not yet DLL_THREAD_DETACH.
// Made at the first attach, which may come before static constructors, and
// never freed: threads attach and detach until the process ends.
SRWLOCK attachedLock = SRWLOCK_INIT;
std::set<DWORD>* attached;

void NTAPI onThreadAttachOrDetach(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH && reason != DLL_THREAD_DETACH) return;
    const DWORD id = GetCurrentThreadId();
    AcquireSRWLockExclusive(&attachedLock);
    if (!attached) attached = new std::set<DWORD>;
    if (reason == DLL_THREAD_ATTACH) attached->insert(id);
    else attached->erase(id);
    ReleaseSRWLockExclusive(&attachedLock);
}

}  // namespace
}  // namespace testing_support

// The executable's TLS callbacks run in every new thread once the loader has
// set it up, before its start routine; the linker keeps every .CRT$XL* entry.
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK brisolt_thread_attach_callback = testing_support::onThreadAttachOrDetach;

namespace testing_support {

std::optional<std::vector<DWORD>> startingThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot list this program's threads: error %lu\n", GetLastError());
        std::fflush(stderr);
        return std::nullopt;
    }
    std::vector<DWORD> starting;
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    AcquireSRWLockShared(&attachedLock);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        if (!attached || !attached->count(entry.th32ThreadID)) starting.push_back(entry.th32ThreadID);
    }
    ReleaseSRWLockShared(&attachedLock);
    CloseHandle(snapshot);
    return starting;
}

bool waitUntilNoThreadIsStarting(DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const std::optional<std::vector<DWORD>> listed = startingThreads();
        if (!listed) return false;
        const std::vector<DWORD>& starting = *listed;
        if (starting.empty()) return true;
        if (GetTickCount64() >= deadline) {
            std::fprintf(stderr, "%u thread(s) of this program still starting after %lu ms:", unsigned(starting.size()),
                         timeoutMs);
            for (DWORD id : starting) std::fprintf(stderr, " %lu", id);
            std::fprintf(stderr, "\n");
            std::fflush(stderr);
            return false;
        }
        Sleep(1);
    }
}

}  // namespace testing_support
