#pragma once
// Where the package tests find the release: the program's ZIP that the
// release target made, unpacked beside it with the debug files' ZIP by the
// tests' fixture.

#include "test_support.h"

#include <string>

namespace testing_support {

inline std::wstring packageFile() { return binaryPath(L"..\\package\\Brisolt-1.0.0.43-win32.zip"); }
inline std::wstring packagedPath(const wchar_t* file) {
    return binaryPath(L"..\\package\\unpacked\\Brisolt-1.0.0.43-win32\\") + file;
}

}  // namespace testing_support
