/*
 * Sets up a faction's identity and compares teams. The start position is no field but a variable
 * in the faction's own list, under one shared name.
 */
#include "Src/Common/BaseFaction.h"

#include "library/foundation/CQVectorVariants.h"

namespace
{
const CQSID& StartPosName()
{
    static const CQSID s_sid("start_pos", true);
    return s_sid;
}
} // namespace

void CBaseFaction::Init(uint8_t ucIndex, const char* pszName)
{
    m_ucIndex = ucIndex;
    m_strName = pszName;
    // Factions 1 and 2 thus start on teams 1 and 2, as enemies; a team set before Init is
    // overwritten.
    m_ucTeam = ucIndex;
}

Vec3 CBaseFaction::GetStartPos()
{
    fixed3 kValue;
    if (!GetVar(StartPosName(), kValue))
        return Vec3{g_fixpZero, g_fixpZero, g_fixpZero};
    return Vec3{kValue.m_axValues[0], kValue.m_axValues[1], kValue.m_axValues[2]};
}

void CBaseFaction::SetStartPos(const Vec3& kPos)
{
    SetVar(StartPosName(), fixed3(kPos.x, kPos.y, kPos.z));
}

bool IsAllyFaction(const CBaseFaction* pA, const CBaseFaction* pB)
{
    // Teams 0 and 3 are neither allies nor enemies, and neither are two factions on team 0.
    return pA && pB && pA->GetTeam() != 0 && pA->GetTeam() == pB->GetTeam();
}

bool IsEnemyFaction(const CBaseFaction* pA, const CBaseFaction* pB)
{
    return pA && pB && pA->GetTeam() != 0 && pB->GetTeam() != 0 && pA->GetTeam() != pB->GetTeam();
}

QCLASS_REGISTER(CBaseFaction, CQVarList)
