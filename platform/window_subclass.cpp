/*
 * Calls comctl32's window subclassing functions through pointers looked up at run time.
 * subclassWindow loads the library when it is not there and counts each success in `standing`;
 * removeSubclass counts down, and releaseCommonControls frees the library only at zero. Loading,
 * counting and freeing share one exclusive lock, while nextSubclass, on the path of each message,
 * takes none.
 */
#include "window_subclass.h"

#include "error.h"
#include "system_library.h"
#include "window_errors.h"

#include <commctrl.h>

#include <atomic>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

namespace {

// The header spells the type out without commctrl.h; the build stops here if the two ever differ.
static_assert(std::is_same_v<SubclassProcedure, SUBCLASSPROC>);

using SetCall = BOOL WINAPI(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using RemoveCall = BOOL WINAPI(HWND, SUBCLASSPROC, UINT_PTR);
using NextCall = LRESULT WINAPI(HWND, UINT, WPARAM, LPARAM);

// Loading and letting go may happen on different threads (DllCanUnloadNow
// is asked where the host asks it); the message path reads only `next`,
// which stays while any subclass of ours does.
SRWLOCK lock = SRWLOCK_INIT;
HMODULE library = nullptr;
SetCall* set = nullptr;
RemoveCall* remove = nullptr;
std::atomic<NextCall*> next{nullptr};
// Changed under the lock, but atomic because anySubclassStands reads it without.
std::atomic<long> standing{0};

// Holds the lock for a scope, also when load() throws. An SRW lock cannot be taken again by the
// thread that holds it, so nothing called in that scope may create another Locked.
class Locked {
public:
    Locked() noexcept { AcquireSRWLockExclusive(&lock); }
    ~Locked() { ReleaseSRWLockExclusive(&lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Exported by name (by Wine, and by Windows since Vista); by the ordinal
// alone in the system folder's comctl32 before that.
void* function(HMODULE from, const char* name, WORD ordinal) noexcept {
    if (void* found = libraryFunction<void>(from, name)) return found;
    return reinterpret_cast<void*>(GetProcAddress(from, MAKEINTRESOURCEA(ordinal)));
}

// Under the lock.
void load() {
    if (library != nullptr) return;
    const HMODULE loaded = loadSystemLibrary(L"comctl32.dll");
    if (loaded == nullptr) {
        // Read before the message is built, as the calls made for it could overwrite the thread's
        // last error.
        const DWORD error = GetLastError();
        const HRESULT code = error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
        throw Error(code, L"The common controls library comctl32.dll cannot be loaded from the system folder: " +
                              messageOf(code, L"comctl32.dll"));
    }
    // The order matters: found[0] to found[2] are cast below by position. Each name stands twice,
    // narrow for the lookup and wide for the error text.
    const struct {
        const char* name;
        const wchar_t* text;
        WORD ordinal;
    } wanted[] = {{"SetWindowSubclass", L"SetWindowSubclass", 410},
                  {"RemoveWindowSubclass", L"RemoveWindowSubclass", 412},
                  {"DefSubclassProc", L"DefSubclassProc", 413}};
    void* found[std::size(wanted)] = {};
    for (size_t i = 0; i < std::size(wanted); ++i) {
        found[i] = function(loaded, wanted[i].name, wanted[i].ordinal);
        if (found[i] != nullptr) continue;
        FreeLibrary(loaded);
        throw Error(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                    std::wstring(L"The common controls library comctl32.dll in the system folder has no ") +
                        wanted[i].text);
    }
    set = reinterpret_cast<SetCall*>(found[0]);
    remove = reinterpret_cast<RemoveCall*>(found[1]);
    next = reinterpret_cast<NextCall*>(found[2]);
    // Set last, so a non-null `library` means that all three pointers are filled. A throw above
    // leaves the globals as they were.
    library = loaded;
}

}  // namespace

void subclassWindow(HWND window, SubclassProcedure procedure, UINT_PTR id) {
    const Locked locked;
    load();
    // Cleared so that a failure that sets no error is raised as E_FAIL, not as some earlier call's
    // error.
    SetLastError(ERROR_SUCCESS);
    if (!set(window, procedure, id, 0)) raiseLastError();
    ++standing;
}

LRESULT nextSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    // Needs no null test: the caller is inside a subclass procedure, so `next` was filled before
    // it, and it is not cleared while `standing` is above zero.
    return next.load(std::memory_order_acquire)(window, message, wParam, lParam);
}

void removeSubclass(HWND window, SubclassProcedure procedure, UINT_PTR id) noexcept {
    const Locked locked;
    // `remove` is null while comctl32 is not loaded. A subclass that is not found makes the call
    // return FALSE, so removing one twice lowers the count once.
    if (remove != nullptr && remove(window, procedure, id)) --standing;
}

bool anySubclassStands() noexcept { return standing.load() != 0; }

void releaseCommonControls() noexcept {
    const Locked locked;
    // Tested under the lock, so no subclassWindow can add a subclass between this test and the
    // freeing.
    if (library == nullptr || standing.load() != 0) return;
    set = nullptr;
    remove = nullptr;
    next = nullptr;
    FreeLibrary(std::exchange(library, nullptr));
}

}  // namespace platform
