/*
 * Copies text into a new BSTR and throws std::bad_alloc if that fails.
 */
#include "owners.h"

#include <new>

namespace platform {

unique_bstr::unique_bstr(std::wstring_view text)
    : unique_any(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (!*this) throw std::bad_alloc();
}

}  // namespace platform
