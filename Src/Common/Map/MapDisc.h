#pragma once
// The disc of whole cells around a centre cell that sight and exploration
// cover: the cells (x, y) of the rectangle [cx - r, cx + r] x [cy - r,
// cy + r] clipped to the grid with (cx - x)^2 + (cy - y)^2 <= r^2, rows in
// increasing y, cells in increasing x. 64-bit bounds and squares, so no
// radius or centre can wrap.
#include <algorithm>
#include <cstdint>

#include "Src/Common/Map/MapGrid.h"

struct TDiscRect
{
    int x0, y0, x1, y1;
};

// The clipped rectangle; empty (x0 >= x1 or y0 >= y1) when the disc misses
// the grid or the radius is negative.
inline TDiscRect DiscRect(int iRadius, const TGridCell& kCentre, int iEndX, int iEndY)
{
    const int64_t r = iRadius;
    TDiscRect rect;
    rect.x0 = static_cast<int>(std::clamp<int64_t>(int64_t(kCentre.x) - r, 0, iEndX));
    rect.y0 = static_cast<int>(std::clamp<int64_t>(int64_t(kCentre.y) - r, 0, iEndY));
    rect.x1 = static_cast<int>(std::clamp<int64_t>(int64_t(kCentre.x) + r + 1, 0, iEndX));
    rect.y1 = static_cast<int>(std::clamp<int64_t>(int64_t(kCentre.y) + r + 1, 0, iEndY));
    return rect;
}

// Calls fn(index) for every disc cell; iEndX = W + 1 is also the row stride.
template <class TFunction>
TDiscRect ForEachDiscCell(int iRadius, const TGridCell& kCentre, int iEndX, int iEndY, TFunction fn)
{
    const TDiscRect rect = DiscRect(iRadius, kCentre, iEndX, iEndY);
    if (iRadius < 0)
        return rect;
    const uint64_t uRadius2 = uint64_t(int64_t(iRadius) * int64_t(iRadius));
    for (int y = rect.y0; y < rect.y1; y++)
    {
        const int64_t dy = int64_t(kCentre.y) - y;
        const uint64_t uDy2 = uint64_t(dy * dy);
        for (int x = rect.x0; x < rect.x1; x++)
        {
            const int64_t dx = int64_t(kCentre.x) - x;
            if (uDy2 + uint64_t(dx * dx) <= uRadius2)
                fn(CellIndex(x, y, iEndX));
        }
    }
    return rect;
}
