// Fog of war: the explored bits of the viewing factions, the reveal counts
// of the sight sources and the afterglow after a cell leaves sight. What the
// display makes of them is BaseMapFogDisplay.cpp.
#include <algorithm>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapDisc.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "library/foundation/CQLog.h"

namespace
{
constexpr uint8_t AFTERGLOW_START = 255;
// Cells around every changed disc whose patches are marked.
constexpr int PATCH_MARK_MARGIN = 2;

bool IsFactionNumber(uint8_t ucFaction)
{
    return ucFaction >= 1 && ucFaction <= 8;
}
} // namespace

TFogSightHooks& BaseMap::FogSightHooks()
{
    static TFogSightHooks s_Hooks;
    return s_Hooks;
}

namespace
{
// Patch columns from x0 / P to (x1 + 1) / P + 1 (exclusive), rows likewise,
// clamped into the patch grid.
void MarkPatches(BaseMap& kMap, const int* piRect, bool CTerrainPatch::*pMark)
{
    const int P = kMap.GetPatchSize();
    if (P <= 0 || piRect[0] >= piRect[2] || piRect[1] >= piRect[3])
        return;
    const int px0 = std::max(piRect[0] / P, 0);
    const int py0 = std::max(piRect[1] / P, 0);
    const int px1 = std::min((piRect[2] + 1) / P + 1, kMap.GetPatchesX());
    const int py1 = std::min((piRect[3] + 1) / P + 1, kMap.GetPatchesY());
    for (int py = py0; py < py1; py++)
    {
        for (int px = px0; px < px1; px++)
        {
            if (CTerrainPatch* pPatch = kMap.GetPatchAt(px, py))
                pPatch->*pMark = true;
        }
    }
}
} // namespace

void BaseMap::MarkPatchesFogDirty(const int* piRect)
{
    MarkPatches(*this, piRect, &CTerrainPatch::m_bFogDirty);
}

void BaseMap::MarkPatchesAfterglow(const int* piRect)
{
    MarkPatches(*this, piRect, &CTerrainPatch::m_bAfterglow);
}

namespace
{
// The disc's rectangle grown by the margin on every side, not clamped.
void GrowDiscRect(const TDiscRect& kRect, int* piRect)
{
    piRect[0] = kRect.x0 - PATCH_MARK_MARGIN;
    piRect[1] = kRect.y0 - PATCH_MARK_MARGIN;
    piRect[2] = kRect.x1 + PATCH_MARK_MARGIN;
    piRect[3] = kRect.y1 + PATCH_MARK_MARGIN;
}
} // namespace

void BaseMap::MarkFactionArea(int iRadius, const TGridCell& kCentre, uint8_t ucFaction)
{
    if (!m_pucExploration || !IsFactionNumber(ucFaction))
        return;
    const uint8_t ucBit = static_cast<uint8_t>(1u << (ucFaction - 1));
    const TDiscRect rect = ForEachDiscCell(iRadius, kCentre, m_iVertX1, m_iVertY1, [&](int k) {
        if (!(m_puFlags[k] & CELL_NO_EXPLORE))
            m_pucExploration[k] |= ucBit;
    });
    int aiRect[4];
    GrowDiscRect(rect, aiRect);
    MarkPatchesFogDirty(aiRect);
}

void BaseMap::AddReveal(int iRadius, const TGridCell& kCentre)
{
    if (!m_pusRevealCounts)
        return;
    const TDiscRect rect = ForEachDiscCell(iRadius, kCentre, m_iVertX1, m_iVertY1, [&](int k) {
        // 16 bits: a count saturates rather than wrap to "not in sight".
        if (m_pusRevealCounts[k] != UINT16_MAX)
            m_pusRevealCounts[k]++;
    });
    int aiRect[4];
    GrowDiscRect(rect, aiRect);
    MarkPatchesFogDirty(aiRect);
}

namespace
{
// One sight source leaves one cell. A removal without its matching addition
// leaves the count at 0 and is logged the first time on a map.
void LowerRevealCount(uint16_t& rusCount, uint8_t& rucAfterglow, int& riUnderflows, int iCell)
{
    if (rusCount == 0)
    {
        if (riUnderflows++ == 0)
            LogPrintf("ERR", "BaseMap: sight removed from cell %d that no sight covers\r\n", iCell);
        return;
    }
    if (--rusCount == 0)
        rucAfterglow = AFTERGLOW_START;
}
} // namespace

void BaseMap::RemoveReveal(int iRadius, const TGridCell& kCentre)
{
    if (!m_pusRevealCounts)
        return;
    const TDiscRect rect = ForEachDiscCell(iRadius, kCentre, m_iVertX1, m_iVertY1, [&](int k) {
        LowerRevealCount(m_pusRevealCounts[k], m_pucLastSeen[k], m_iRevealUnderflows, k);
    });
    int aiRect[4];
    GrowDiscRect(rect, aiRect);
    MarkPatchesFogDirty(aiRect);
    MarkPatchesAfterglow(aiRect);
}

void BaseMap::RemoveRevealCell(const TGridCell& kCell)
{
    if (!m_pusRevealCounts || !IsValidCell(kCell))
        return;
    const int k = CellToIndex(kCell);
    LowerRevealCount(m_pusRevealCounts[k], m_pucLastSeen[k], m_iRevealUnderflows, k);
    if (CTerrainPatch* pPatch = GetPatchOfCell(kCell))
    {
        pPatch->m_bFogDirty = true;
        pPatch->m_bAfterglow = true;
    }
}

void BaseMap::AddRevealCell(const TGridCell& kCell)
{
    if (!m_pusRevealCounts || !IsValidCell(kCell))
        return;
    uint16_t& rusCount = m_pusRevealCounts[CellToIndex(kCell)];
    if (rusCount != UINT16_MAX)
        rusCount++;
    if (CTerrainPatch* pPatch = GetPatchOfCell(kCell))
        pPatch->m_bFogDirty = true;
}

void BaseMap::ExploreCell(const TGridCell& kCell, uint8_t ucSlot)
{
    if (!m_puFlags || !IsFactionNumber(ucSlot) || !IsValidCell(kCell))
        return;
    const int k = CellToIndex(kCell);
    if (m_puFlags[k] & CELL_NO_EXPLORE)
        return;
    const uint8_t ucBit = static_cast<uint8_t>(1u << (ucSlot - 1));
    if (m_pucExploration)
        m_pucExploration[k] |= ucBit;
    if (m_pucSimExploration)
        m_pucSimExploration[k] |= ucBit;
    if (CTerrainPatch* pPatch = GetPatchOfCell(kCell))
        pPatch->m_bFogDirty = true;
}

void BaseMap::ExpireAfterglow(int iRadius, const TGridCell& kCentre)
{
    if (!m_pucLastSeen)
        return;
    const TDiscRect rect = ForEachDiscCell(iRadius, kCentre, m_iVertX1, m_iVertY1, [&](int k) {
        if (m_pucLastSeen[k] > 0)
            m_pucLastSeen[k] = 1;
    });
    int aiRect[4];
    GrowDiscRect(rect, aiRect);
    MarkPatchesFogDirty(aiRect);
}

void BaseMap::ResetFogOfWar()
{
    if (!m_pusRevealCounts)
        return;
    const size_t n = static_cast<size_t>(GetVertexCount());
    std::memset(m_pusRevealCounts, 0, n * sizeof(uint16_t));
    std::memset(m_pucLastSeen, 0, n);
    const TFogSightHooks& kHooks = FogSightHooks();
    if (kHooks.m_pfnRestoreSight)
    {
        // Every map object of every faction, patch by patch; a copy of each
        // list, since registering sight may re-file an object.
        for (CTerrainPatch* pPatch : m_vecPatches)
        {
            if (!pPatch)
                continue;
            const CTerrainPatch::TObjectList lstObjects = pPatch->GetObjects();
            for (CMapObject* pObject : lstObjects)
                kHooks.m_pfnRestoreSight(this, pObject);
        }
    }
    if (kHooks.m_pfnClearAreaReveals)
        kHooks.m_pfnClearAreaReveals(this);
    const int aiAll[4] = {m_iVertX0, m_iVertY0, m_iVertX1, m_iVertY1};
    MarkPatchesFogDirty(aiAll);
}

void BaseMap::AddViewingFaction(uint8_t ucFaction)
{
    if (!IsFactionNumber(ucFaction))
        return;
    const uint8_t ucBit = static_cast<uint8_t>(1u << (ucFaction - 1));
    if (m_ucViewingMask & ucBit)
        return;
    m_ucViewingMask |= ucBit;
    ResetFogOfWar();
    BuildFogTexture();
}
