#pragma once
// How many objects of this module are alive and how many locks are held:
// the answer to DllCanUnloadNow. Every object counts itself through a
// ModuleReference member, so none can forget.

#include <atomic>

namespace platform {

class ModuleReference {
public:
    ModuleReference() noexcept;
    ModuleReference(const ModuleReference&) noexcept;
    ModuleReference& operator=(const ModuleReference&) noexcept { return *this; }
    ~ModuleReference();
};

void lock_module() noexcept;
void unlock_module() noexcept;
long live_module_references() noexcept;
// Objects beyond `keptByModule` (those the module holds for itself and
// nobody else does), or any lock.
bool module_in_use(long keptByModule = 0) noexcept;

}  // namespace platform
