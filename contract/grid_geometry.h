#pragma once
// Where the running light's window draws its grid, in twips of its client
// area: what the window paints and hit-tests, and where the stand-in host's
// demo clicks its cells. One place, so that the two cannot drift apart.

namespace contract::grid {

inline constexpr int left = 200;
inline constexpr int top = 240;
inline constexpr int cellWidth = 125;
inline constexpr int cellHeight = 200;
inline constexpr int steps = 60;
inline constexpr int rows = 4;
inline constexpr int width = steps * cellWidth;   // 7500
inline constexpr int height = rows * cellHeight;  // 800

}  // namespace contract::grid
