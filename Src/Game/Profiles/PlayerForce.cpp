/*
 * Loads and saves the commander's experience for race 1 alone, finds the force's faction on the
 * current map, and turns experience into a level with two numbers from the game data. The level is
 * worked out at each call and not stored, so a change of experience has no second value to keep in
 * step.
 */
#include "Src/Game/Profiles/PlayerForce.h"

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
const CQSID& ForceXPName()
{
    static const CQSID s_sid("commander_xp", true);
    return s_sid;
}
} // namespace

bool CPlayerForce::LoadVars(CQVarObject& kSource)
{
    if (m_iRace == 1)
        kSource.GetInt(ForceXPName(), m_iCommanderXP);
    return true;
}

bool CPlayerForce::SaveVars(CQVarObject& kTarget)
{
    if (m_iRace == 1)
        kTarget.SetVar(ForceXPName(), int_(m_iCommanderXP));
    return true;
}

CBaseFaction* CPlayerForce::GetFaction() const
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? pMap->GetFaction(m_ucFaction) : nullptr;
}

int CPlayerForce::LevelFromXP(int iXP)
{
    const CQSID sidSection("commander_experience", true);
    int iBase = 0;
    int iPerLevel = 0;
    if (!g_Data || !g_Data->GetInt(CQSID("adv_base", true), sidSection, iBase) ||
        !g_Data->GetInt(CQSID("adv_per_level", true), sidSection, iPerLevel))
        return 0;
    // A step of 0 or less would divide by nothing: no level.
    if (iXP < iBase || iPerLevel <= 0)
        return 0;
    // The subtraction runs in 64 bits, so a negative base cannot overflow it. With base 100 and
    // step 50, 260 experience gives 160 / 50 = 3.
    const int64_t iLevel = (static_cast<int64_t>(iXP) - iBase) / iPerLevel;
    return iLevel > MAX_LEVEL ? MAX_LEVEL : static_cast<int>(iLevel);
}

void CPlayerForce::PostXPChanged(int iDelta)
{
    m_iCommanderXP += iDelta;
    IUIEvents::Send("COMMANDER_XP_CHANGED", {});
}

QCLASS_REGISTER(CPlayerForce, CQVarList)
