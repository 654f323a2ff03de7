#pragma once
// The colours the running light's grid is painted in, as tests expect to
// read them back.

#include <windows.h>

namespace testing_support {

inline constexpr COLORREF black = RGB(0, 0, 0);
inline constexpr COLORREF white = RGB(255, 255, 255);
inline constexpr COLORREF red = RGB(255, 0, 0);
// Plain and highlighted colour of channel rows 1..4.
inline constexpr COLORREF plain[4] = {RGB(0, 0, 128), RGB(128, 128, 0), RGB(128, 0, 0), RGB(0, 128, 0)};
inline constexpr COLORREF bright[4] = {RGB(0, 0, 255), RGB(255, 255, 0), RGB(255, 0, 0), RGB(0, 255, 0)};

}  // namespace testing_support
