/*
 * Registers a class factory with COM while a DescriptorClass lives, so that creating
 * CLSID_ModuleDescriptor in this process yields a Descriptor. Factory and descriptors share the
 * same rules object.
 */
#include "Descriptor.h"

namespace host {

using Microsoft::WRL::ComPtr;

namespace {

class DescriptorFactory final : public platform::ComObject<DescriptorFactory, platform::Plain<IClassFactory>> {
public:
    explicit DescriptorFactory(std::shared_ptr<DescriptorRules> rules) : rules_(std::move(rules)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // Read at each call, so the rules can start or stop refusing creation after registration.
        if (FAILED(rules_->refuseCreation)) return rules_->refuseCreation;
        return platform::comBoundary(IID_IClassFactory, [&] {
            ComPtr<Descriptor> descriptor = Descriptor::create(rules_);
            if (!descriptor) throw std::bad_alloc();
            // QueryInterface gives the caller its own reference. If it fails, the local ComPtr
            // holds the last one and the descriptor is destroyed.
            platform::check(descriptor->QueryInterface(riid, object));
        });
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

private:
    std::shared_ptr<DescriptorRules> rules_;
};

}  // namespace

DescriptorClass::DescriptorClass() {
    ComPtr<DescriptorFactory> factory = DescriptorFactory::create(rules);
    if (!factory) throw std::bad_alloc();
    platform::check(CoRegisterClassObject(CLSID_ModuleDescriptor, static_cast<IClassFactory*>(factory.Get()),
                                          CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
}

DescriptorClass::~DescriptorClass() {
    // COM keeps a reference to the factory until this call; a zero cookie means nothing was
    // registered.
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
}

}  // namespace host
