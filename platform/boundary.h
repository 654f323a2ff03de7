#pragma once
// Where our code meets a caller that is not C++: a COM method, an export.
// The body runs to completion or its error becomes the HRESULT with the
// thread's error info set; no exception ever leaves.

#include "error.h"

#include <type_traits>

namespace platform {

// A body that answers an HRESULT of its own (S_FALSE, a code that is no
// error of ours) has it returned as it is; a failing one with the error
// info set to its text, as for a thrown one.
template <class Body>
HRESULT comBoundary(REFGUID interfaceId, Body&& body) noexcept {
    try {
        if constexpr (std::is_same_v<std::invoke_result_t<Body>, HRESULT>) {
            const HRESULT code = body();
            return FAILED(code) ? reportFailure(interfaceId, code) : code;
        } else {
            body();
            return S_OK;
        }
    } catch (...) {
        return currentExceptionToHresult(interfaceId);
    }
}

}  // namespace platform
