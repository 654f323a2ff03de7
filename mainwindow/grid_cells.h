#pragma once
// The grid's cells as assistive technology knows them: each one a child
// id, a name and a level it reads out. English, whatever the user's
// language: the window's other texts are English too.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace mainwindow {

struct GridCell {
    std::int16_t step;
    std::int16_t channel;
    bool operator==(const GridCell&) const = default;
};

// The grid's own object id, with which it is asked for and its events
// are raised: ids above 0 are the window's to give.
inline constexpr LONG gridObjectId = 1;

// Row by row: (channel - 1) * 60 + step, 1..240.
inline LONG childIdOf(GridCell cell) noexcept { return (cell.channel - 1) * 60 + cell.step; }
inline std::optional<GridCell> cellOfChildId(LONG id) noexcept {
    if (id < 1 || id > 240) return std::nullopt;
    return GridCell{static_cast<std::int16_t>((id - 1) % 60 + 1), static_cast<std::int16_t>((id - 1) / 60 + 1)};
}

inline std::wstring cellName(GridCell cell) {
    return L"Channel " + std::to_wstring(cell.channel) + L", step " + std::to_wstring(cell.step);
}

// As the cell is painted: a code other than 0 and 1 shows as full.
inline const wchar_t* levelName(std::int32_t level) noexcept {
    return level == 0 ? L"off" : level == 1 ? L"half" : L"full";
}

}  // namespace mainwindow
