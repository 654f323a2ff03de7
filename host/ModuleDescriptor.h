#pragma once
// The stand-in host's module descriptor, the object a plug-in fills in
// ModuleInfo, and the collection behind its MessageNumbers. The descriptor
// records the order in which its members were set, can refuse one of
// them, and counts its live instances, so tests see what the plug-in did
// and that it let go of what it built.

#include "KavrelTypeLib.h"

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

namespace host {

struct DescriptorRules {
    std::wstring refuse;     // a member whose setting fails ("" for none)
    bool refuseAdd = false;  // MessageNumbers.Add fails
    // Off, the refusal is told by its number alone, without error info.
    bool refuseWithErrorInfo = true;
    // A member whose setting succeeds yet leaves error info on the thread
    // ("left over by ModuleName"), as a careless callee does.
    std::wstring leaveErrorInfo;
    // Creating a descriptor fails with this, without error info (S_OK: it does not).
    HRESULT refuseCreation = S_OK;
    // Handed out by new descriptors as their MessageNumbers instead of a
    // collection of their own, when set.
    Microsoft::WRL::ComPtr<IDispatch> messageNumbers;
};

struct DescriptorRecord {
    std::vector<std::wstring> order;  // members in the order they were set
};

// The descriptor's members as they stand, read through its vtable.
struct DescriptorValues {
    std::wstring moduleGuid, moduleName, moduleDescription, moduleAuthor, windowName;
    LONG settings[7] = {};
    Microsoft::WRL::ComPtr<IDispatch> window;
    std::vector<LONG> messageNumbers;
    // The type of each item as the collection keeps it, and of each
    // argument of every Add call (first to last) as it arrived.
    std::vector<VARTYPE> messageNumberTypes;
    std::vector<std::vector<VARTYPE>> messageNumberAdds;
};
DescriptorValues readDescriptor(_ModuleDescriptor* descriptor);
std::vector<std::wstring> setOrder(_ModuleDescriptor* descriptor);

// Registers the ModuleDescriptor class for this process (as a host does),
// with the rules every new descriptor follows; revoked on destruction.
class DescriptorClass {
public:
    DescriptorClass();
    ~DescriptorClass();
    DescriptorClass(const DescriptorClass&) = delete;
    DescriptorClass& operator=(const DescriptorClass&) = delete;

    std::shared_ptr<DescriptorRules> rules = std::make_shared<DescriptorRules>();

private:
    DWORD cookie_ = 0;
};

// Descriptors alive in this process.
long liveDescriptors();

// An automation collection: Add(Item, [Key], [Before], [After]), Count and
// Item(index or key), the indices counted from 1.
Microsoft::WRL::ComPtr<IDispatch> createCollection(std::shared_ptr<DescriptorRules> rules = {});

}  // namespace host
