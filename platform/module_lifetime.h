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

// The holds a client takes on the module: LockServer's locks, and its
// references to a class factory. Each kind is counted on its own and never
// below zero, so an unlock without its lock can neither wrap the count nor
// take away a hold that someone else still has.
enum class ModuleLock { server, classFactory };

void lockModule(ModuleLock kind = ModuleLock::server) noexcept;
// False, and nothing changes, when no lock of that kind is held.
bool unlockModule(ModuleLock kind = ModuleLock::server) noexcept;
long liveModuleReferences() noexcept;
// Objects beyond `keptByModule` (those the module holds for itself and
// nobody else does), or any lock.
bool moduleInUse(long keptByModule = 0) noexcept;

}  // namespace platform
