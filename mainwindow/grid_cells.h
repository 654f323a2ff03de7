#pragma once
// The grid's cells as the window names them to assistive technology: each
// one a name and a level it reads out. English, whatever the user's
// language: the window's other texts are English too.

#include "accessible_grid.h"

#include <cstdint>
#include <string>

namespace mainwindow {

using accessibility::GridCell;

inline std::wstring cellName(GridCell cell) {
    return L"Channel " + std::to_wstring(cell.channel) + L", step " + std::to_wstring(cell.step);
}

// As the cell is painted: a code other than 0 and 1 shows as full.
inline const wchar_t* levelName(std::int32_t level) noexcept {
    return level == 0 ? L"off" : level == 1 ? L"half" : L"full";
}

}  // namespace mainwindow
