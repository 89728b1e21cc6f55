#pragma once
// The map grid's plain types: a cell coordinate, the per-cell flag bits and
// the index of a cell in every per-cell array. Cells are 200 world units on
// a side; valid cells run from 0 to W and 0 to H inclusive, one per grid
// vertex, so every per-cell array holds (W + 1) x (H + 1) entries.
#include <cstdint>

struct TGridCell
{
    int32_t x = 0;
    int32_t y = 0;
};

inline bool operator==(const TGridCell& a, const TGridCell& b)
{
    return a.x == b.x && a.y == b.y;
}

// The cell flag word. The values are those of the map file's "flags" chunk.
enum : uint32_t
{
    CELL_HOLE = 0x1,
    CELL_NORMAL_CACHED = 0x2,
    CELL_WATER = 0x4,
    CELL_WATER_SOURCE = 0x8,
    CELL_BLOCKED = 0x10,
    CELL_NORMAL_AXIS_B = 0x20,
    CELL_NORMAL_AXIS_C = 0x40,
    CELL_CREASE = 0x100,
    CELL_VEGETATION = 0x200,
    CELL_CLAIMED = 0x400,
    CELL_RESERVED = 0x800,
    CELL_NO_EXPLORE = 0x1000,
    CELL_MASK_LOW = 0x40000000,
    CELL_MASK_HIGH = 0x80000000,
};

// Row stride W + 1.
inline int CellIndex(int x, int y, int iRowStride)
{
    return y * iRowStride + x;
}
