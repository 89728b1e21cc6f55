// The map grid's cells: world points to cells in the exact and the render
// form, the cell flag word, and the loader's views of the flag and
// exploration arrays.
#include <bit>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Terrain/CTerrainPatch.h"

namespace
{
// Steps 2 and 3 of both forms: integer division toward zero, then the
// clamp into [low, end - 1].
int32_t CellOfWhole(int iWhole, int iLow, int iEnd)
{
    const int iCell = iWhole / BaseMap::CELL_SIZE;
    if (iCell < iLow)
        return iLow;
    if (iCell >= iEnd)
        return iEnd - 1;
    return iCell;
}
} // namespace

TGridCell BaseMap::PointToCellExact(TFixp x, TFixp y) const
{
    return TGridCell{CellOfWhole(FixpToIntTrunc(x), m_iVertX0, m_iVertX1),
                     CellOfWhole(FixpToIntTrunc(y), m_iVertY0, m_iVertY1)};
}

// FloatToIntTrunc saturates as the exact form does, so both forms agree
// beyond the integer range too.
TGridCell BaseMap::PointToCell(float x, float y) const
{
    return TGridCell{CellOfWhole(FloatToIntTrunc(x), m_iVertX0, m_iVertX1),
                     CellOfWhole(FloatToIntTrunc(y), m_iVertY0, m_iVertY1)};
}

uint32_t BaseMap::GetCellFlags(const TGridCell& kCell) const
{
    if (!m_puFlags || !IsValidCell(kCell))
        return 0;
    return m_puFlags[CellToIndex(kCell)];
}

CTerrainPatch* BaseMap::GetPatchOfCell(const TGridCell& kCell) const
{
    if (m_iPatchSize <= 0 || m_iPatchesX <= 0 || m_iPatchesY <= 0)
        return nullptr;
    int px = kCell.x / m_iPatchSize;
    int py = kCell.y / m_iPatchSize;
    px = px < m_iPatchX0 ? m_iPatchX0 : (px >= m_iPatchX1 ? m_iPatchX1 - 1 : px);
    py = py < m_iPatchY0 ? m_iPatchY0 : (py >= m_iPatchY1 ? m_iPatchY1 - 1 : py);
    return GetPatchAt(px, py);
}

void BaseMap::SetCellExplorable(const TGridCell& kCell, bool bExplorable)
{
    if (!m_puFlags || !IsValidCell(kCell))
        return;
    uint32_t& ruFlags = m_puFlags[CellToIndex(kCell)];
    if (bExplorable)
        ruFlags &= ~static_cast<uint32_t>(CELL_NO_EXPLORE);
    else
        ruFlags |= CELL_NO_EXPLORE;
    if (CTerrainPatch* pPatch = GetPatchOfCell(kCell))
        pPatch->m_bFogDirty = true;
}

void BaseMap::SetCellWalkable(const TGridCell& kCell, bool bWalkable)
{
    if (!m_puFlags || !IsValidCell(kCell))
        return;
    uint32_t& ruFlags = m_puFlags[CellToIndex(kCell)];
    if (bWalkable)
        ruFlags &= ~static_cast<uint32_t>(CELL_BLOCKED);
    else
        ruFlags |= CELL_BLOCKED;
    if (CTerrainPatch* pPatch = GetPatchOfCell(kCell))
        pPatch->SetChanged(CTerrainPatch::CHANGED_PASSABILITY, true);
}

// The chunk stores each word little-endian, as the words lie in memory here.
static_assert(std::endian::native == std::endian::little, "the flags chunk is the flag words' memory");

uint8_t* BaseMap::GetCellFlagBytes() const
{
    return reinterpret_cast<uint8_t*>(m_puFlags);
}

size_t BaseMap::GetCellFlagByteCount() const
{
    return m_puFlags ? sizeof(uint32_t) * static_cast<size_t>(GetVertexCount()) : 0;
}

bool BaseMap::LoadExploration(const uint8_t* pData, size_t uSize)
{
    if (!m_pucExploration || !m_pucSimExploration || !pData ||
        uSize != static_cast<size_t>(GetVertexCount()))
        return false;
    std::memcpy(m_pucExploration, pData, uSize);
    std::memcpy(m_pucSimExploration, pData, uSize);
    return true;
}

namespace
{
constexpr bool SameBit(uint32_t a, uint32_t b)
{
    return a == b;
}
} // namespace

static_assert(SameBit(BaseMap::VF_NORMAL_CACHED, CELL_NORMAL_CACHED) && SameBit(BaseMap::VF_WATER_AREA, CELL_WATER) &&
                  SameBit(BaseMap::VF_WATER_PAINTED, CELL_WATER_SOURCE) && SameBit(BaseMap::VF_BLOCKED, CELL_BLOCKED) &&
                  SameBit(BaseMap::VF_SLOPE_X, CELL_NORMAL_AXIS_B) && SameBit(BaseMap::VF_SLOPE_Y, CELL_NORMAL_AXIS_C) &&
                  SameBit(BaseMap::VF_CLIFF, CELL_CREASE),
              "the terrain's flag names are the cell flags");
