#pragma once
// Where our code meets a caller that is not C++: a COM method, an export.
// The body runs to completion or its error becomes the HRESULT with the
// thread's error info set; no exception ever leaves.

#include "error.h"

namespace platform {

template <class Body>
HRESULT comBoundary(REFGUID interfaceId, Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return currentExceptionToHresult(interfaceId);
    }
}

}  // namespace platform
