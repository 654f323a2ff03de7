#pragma once
// Stands in for one function a module imports, for as long as the hook
// lives: its entry in the module's import table points at `replacement`.
// For what a test cannot see otherwise, such as a beep.

#include <windows.h>

namespace testing_support {

class ImportHook {
public:
    ImportHook(HMODULE module, const char* library, const char* function, void* replacement);
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
    ~ImportHook();

    // False when the module does not import the function by that name.
    bool active() const noexcept { return entry_ != nullptr; }
    // What the entry held before: the function itself. A test calls on
    // through this, not through the function's name, which may compile to
    // a stub that jumps through the very entry the hook rewrote.
    template <typename Function>
    Function original() const noexcept {
        return reinterpret_cast<Function>(original_);
    }

private:
    void** entry_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace testing_support
