// What tests read back from a descriptor, through its vtable and behind it.

#include "Collection.h"
#include "Descriptor.h"

namespace host {

using Microsoft::WRL::ComPtr;
using platform::unique_bstr;

// The cast is unchecked: the pointer has to come from a Descriptor of this process, not a proxy or
// another implementation.
std::vector<std::wstring> setOrder(_ModuleDescriptor* descriptor) {
    return static_cast<Descriptor*>(descriptor)->order();
}

DescriptorValues readDescriptor(_ModuleDescriptor* d) {
    using platform::checkCall;
    DescriptorValues values;
    // Passes a getter an empty BSTR holder and returns the text as a wstring; the holder frees the
    // BSTR even when checkCall throws.
    auto text = [](auto getter) {
        unique_bstr value;
        checkCall([&] { return getter(value.put()); });
        return value.str();
    };
    values.moduleGuid = text([&](BSTR* v) { return d->get_ModuleGuid(v); });
    values.moduleName = text([&](BSTR* v) { return d->get_ModuleName(v); });
    values.moduleDescription = text([&](BSTR* v) { return d->get_ModuleDescription(v); });
    values.moduleAuthor = text([&](BSTR* v) { return d->get_ModuleAuthor(v); });
    values.windowName = text([&](BSTR* v) { return d->get_WindowName(v); });
    // The members count from 1 and the array from 0, so Setting1 lands in settings[0] and Setting7
    // in settings[6].
    checkCall([&] { return d->get_Setting1(&values.settings[0]); });
    checkCall([&] { return d->get_Setting2(&values.settings[1]); });
    checkCall([&] { return d->get_Setting3(&values.settings[2]); });
    checkCall([&] { return d->get_Setting4(&values.settings[3]); });
    checkCall([&] { return d->get_Setting5(&values.settings[4]); });
    checkCall([&] { return d->get_Setting6(&values.settings[5]); });
    checkCall([&] { return d->get_Setting7(&values.settings[6]); });
    checkCall([&] { return d->get_Window(&values.window); });
    ComPtr<IDispatch> numbers;
    checkCall([&] { return d->get_MessageNumbers(&numbers); });
    // Unchecked as well: the object behind MessageNumbers has to be a Collection. numbers keeps it
    // alive while its lists are read.
    const auto* collection = static_cast<Collection*>(numbers.Get());
    values.messageNumberAdds = collection->addTypes();
    for (const auto& item : collection->items()) {
        // The type is taken as stored, before the conversion below, so a number passed as text
        // still shows as VT_BSTR here.
        values.messageNumberTypes.push_back(V_VT(static_cast<const VARIANT*>(&item)));
        platform::unique_variant number;
        // Converts into a separate VARIANT, so the stored element stays as it was; the const_cast
        // is there because the API takes a non-const source.
        platform::check(VariantChangeType(&number, const_cast<VARIANT*>(static_cast<const VARIANT*>(&item)), 0, VT_I4));
        values.messageNumbers.push_back(V_I4(&number));
    }
    return values;
}

}  // namespace host
