#pragma once
// Whether the module may be unloaded: the answer to DllCanUnloadNow. It
// may not while an object of it is alive, a lock is held, or any of its
// code is running. Each counts itself through a ModuleReference that it
// holds, so none can forget: every object (com_object.h) as a member,
// every way into our code from outside (host calls, window procedures,
// handlers and ticks) for as long as it runs.

#include <atomic>

namespace platform {

class ModuleReference {
public:
    ModuleReference() noexcept;
    ModuleReference(const ModuleReference&) noexcept;
    ModuleReference& operator=(const ModuleReference&) noexcept { return *this; }
    ~ModuleReference();
};

// The same count taken and given back by hand, for a holder whose hold
// follows a count of its own (a COM object's references, com_object.h)
// rather than a lifetime. Each hold is given back exactly once.
void holdModule() noexcept;
void releaseModule() noexcept;

// The holds a client takes on the module: LockServer's locks, and its
// references to a class factory. Each kind is counted on its own and never
// below zero, so an unlock without its lock can neither wrap the count nor
// take away a hold that someone else still has.
enum class ModuleLock { server, classFactory };

void lockModule(ModuleLock kind = ModuleLock::server) noexcept;
// False, and nothing changes, when no lock of that kind is held.
bool unlockModule(ModuleLock kind = ModuleLock::server) noexcept;
long liveModuleReferences() noexcept;
// Any reference or any lock.
bool moduleInUse() noexcept;

}  // namespace platform
