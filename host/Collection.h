#pragma once
// Inside the stand-in host: the automation collection behind a
// descriptor's MessageNumbers (made by createCollection), which the
// inspectors read back.

#include "ModuleDescriptor.h"
#include "com_object.h"
#include "owners.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

class Collection final : public platform::ComObject<Collection, platform::Plain<IDispatch>> {
public:
    explicit Collection(std::shared_ptr<DescriptorRules> rules) : rules_(std::move(rules)) {}

    const std::vector<platform::unique_variant>& items() const { return items_; }
    const std::vector<std::vector<VARTYPE>>& addTypes() const { return addTypes_; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) noexcept override;

private:
    static bool omitted(const VARIANT& argument);
    // Index 0-based of an index (1-based) or key argument.
    size_t position(VARIANT& argument);
    void add(DISPPARAMS& params);

    std::shared_ptr<DescriptorRules> rules_;
    std::vector<platform::unique_variant> items_;
    std::vector<std::wstring> keys_;
    std::vector<std::vector<VARTYPE>> addTypes_;
};

}  // namespace host
