#include "module_lifetime.h"

namespace platform {
namespace {
std::atomic<long> objects{0};
std::atomic<long> locks{0};
}  // namespace

ModuleReference::ModuleReference() noexcept { ++objects; }
ModuleReference::ModuleReference(const ModuleReference&) noexcept { ++objects; }
ModuleReference::~ModuleReference() { --objects; }

void lock_module() noexcept { ++locks; }
void unlock_module() noexcept { --locks; }
long live_module_references() noexcept { return objects.load(); }
bool module_in_use(long keptByModule) noexcept { return objects.load() != keptByModule || locks.load() != 0; }

}  // namespace platform
