/*
 * Keeps three atomic counts, for references, server locks and class factory references, and
 * reports the module as in use while one of them is not zero.
 */
#include "module_lifetime.h"

namespace platform {
namespace {
std::atomic<long> objects{0};
std::atomic<long> serverLocks{0};
std::atomic<long> factoryReferences{0};

std::atomic<long>& locksOf(ModuleLock kind) noexcept {
    return kind == ModuleLock::server ? serverLocks : factoryReferences;
}
}  // namespace

void holdModule() noexcept { ++objects; }
void releaseModule() noexcept { --objects; }

ModuleReference::ModuleReference() noexcept { holdModule(); }
ModuleReference::ModuleReference(const ModuleReference&) noexcept { holdModule(); }
ModuleReference::~ModuleReference() { releaseModule(); }

void lockModule(ModuleLock kind) noexcept { ++locksOf(kind); }

bool unlockModule(ModuleLock kind) noexcept {
    std::atomic<long>& locks = locksOf(kind);
    long held = locks.load();
    // A failed exchange loads the current count into held, so the test for zero runs again on it:
    // when two threads unlock a single lock, one gets true and the other false.
    do {
        if (held <= 0) return false;
    } while (!locks.compare_exchange_weak(held, held - 1));
    return true;
}

long liveModuleReferences() noexcept { return objects.load(); }

bool moduleInUse() noexcept {
    return objects.load() != 0 || serverLocks.load() != 0 || factoryReferences.load() != 0;
}

}  // namespace platform
