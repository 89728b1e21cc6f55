// The simulation's explored mask: marked by lockstep code for every faction,
// so it is the same on every machine whatever each one views.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapDisc.h"

void BaseMap::MarkSimExplored(int iRadius, const TGridCell& kCentre, uint8_t ucFaction)
{
    if (!m_pucSimExploration || ucFaction < 1 || ucFaction > 8)
        return;
    const uint8_t ucBit = static_cast<uint8_t>(1u << (ucFaction - 1));
    ForEachDiscCell(iRadius, kCentre, m_iVertX1, m_iVertY1, [&](int k) {
        if (!(m_puFlags[k] & CELL_NO_EXPLORE))
            m_pucSimExploration[k] |= ucBit;
    });
}

bool BaseMap::IsSimExplored(const TGridCell& kCell, uint8_t ucFaction) const
{
    if (!m_pucSimExploration || ucFaction < 1 || ucFaction > 8 || !IsValidCell(kCell))
        return false;
    return (m_pucSimExploration[CellToIndex(kCell)] >> (ucFaction - 1)) & 1u;
}
