/*
 * Holds one side's identity and stock, and passes changes on to whoever has to show them. A change
 * in the stock runs from the record through its owner's OnResChanged to the installed events
 * object, which by default does nothing. Loading, Init and SetTeam all write the same bound team
 * entry, so the order in which they run decides the team. The ally and enemy tests at the end
 * compare nothing but those teams.
 */
#include "Src/Common/World/BaseFaction.h"

#include <cfloat>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFactionEvents.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID FactionKey(const char* pszName)
{
    return CQSID(pszName, true);
}

const CQSID& StartPosName()
{
    static const CQSID s_sid("start_pos", true);
    return s_sid;
}

const CQSID& IndexName()
{
    static const CQSID s_sid("index", true);
    return s_sid;
}

} // namespace

void IBaseFactionEvents::OnResChanged(CBaseFaction&)
{
}

void CBaseFaction::OnResChanged()
{
    IBaseFactionEvents::Get().OnResChanged(*this);
}

void CBaseFaction::CFactRes::OnChanged()
{
    // A record without an owner changes silently; this covers the time before the faction's
    // constructor body has run.
    if (m_pOwner)
        m_pOwner->OnResChanged();
}

// m_pEntries is declared ahead of the two bound members, so it is already null when they receive
// it. Declared after them, it would be reset once they had used it.
CBaseFaction::CBaseFaction() : m_kRes(nullptr), m_kTeam(m_pEntries, "team"), m_kName(m_pEntries, "name")
{
    // Set after construction: the record's own first notification has no
    // owner to reach.
    m_kRes.m_pOwner = this;
}

bool CBaseFaction::LoadVars(CQVarObject& kSource)
{
    char_ kIndex;
    // Read before the list so that the index is only the default team: an entry with index 3 and
    // no "team" gives team 3, while a "team" in the list replaces it. Without "index" both keep
    // their present values.
    if (kSource.GetVar(IndexName(), kIndex))
    {
        m_ucIndex = static_cast<uint8_t>(kIndex.m_cValue);
        m_kTeam.m_Value.m_cValue = kIndex.m_cValue;
    }
    const bool bLoaded = CQVarList::LoadVars(kSource);
    fixed3 kStart;
    if (kSource.GetVar(StartPosName(), kStart))
        SetVar(StartPosName(), kStart);
    return bLoaded;
}

bool CBaseFaction::SaveVars(CQVarObject& kTarget)
{
    const bool bSaved = CQVarList::SaveVars(kTarget);
    kTarget.SetVar(IndexName(), char_(static_cast<int8_t>(m_ucIndex)));
    return bSaved;
}

void CBaseFaction::ExportState(CQVarObject& kTarget)
{
    kTarget.SetVar(IndexName(), char_(static_cast<int8_t>(m_ucIndex)));
    if (CQVarObjectPtr spRes = kTarget.GetChild(FactionKey("res"), true))
        m_kRes.Write(*spRes);
}

void CBaseFaction::Init(uint8_t ucIndex, const char* pszName)
{
    m_ucIndex = ucIndex;
    SetTeam(ucIndex);
    SetName(pszName);
}

void CBaseFaction::SetTeam(uint8_t ucTeam)
{
    SetVar(FactionKey("team"), char_(static_cast<int8_t>(ucTeam)));
}

CQVarObjectPtr PvpSection(int iRace)
{
    if (!g_Data)
        return CQVarObjectPtr();
    CQVarObjectPtr spPvp = g_Data->GetSection(FactionKey("pvp"));
    if (!spPvp)
        return CQVarObjectPtr();
    static const char* const s_apszRaces[] = {"common", "humans", "mutants", "aliens"};
    // A race outside 1 to 3 takes slot 0, which also keeps the array access in range: 2 gives
    // "mutants", 7 gives "common".
    return spPvp->GetChild(FactionKey(s_apszRaces[iRace >= 1 && iRace <= 3 ? iRace : 0]), false);
}

void CBaseFaction::SetRace(uint8_t ucRace)
{
    m_ucRace = ucRace;
    CQVarObjectPtr spRace = PvpSection(ucRace);
    if (!spRace)
        return;
    // GetInt writes straight into the stock's field, so the notification has to be sent by hand.
    // At this moment the points still hold their earlier value; the call at the end announces
    // both.
    if (spRace->GetInt(FactionKey("start_res"), m_kRes.m_iRes))
        m_kRes.OnChanged();
    spRace->GetInt(FactionKey("unit_points"), m_kRes.m_iPoints);
    if (NetLogEnabled())
        LogPrintf("NET", "CBaseFaction::SetRace (%d), \r\n", m_kRes.m_iPoints);
    m_kRes.OnChanged();
}

void CBaseFaction::SetName(const char* pszName)
{
    SetVar(FactionKey("name"), str(CQString(pszName ? pszName : "")));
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

void CBaseFaction::GetColor(float afOut[3], lua_State* pState)
{
    // The fallback goes by index and not by team, so allies without a stored colour are still
    // looked up separately.
    if (CQVarObject::GetColor(FactionKey("color"), afOut))
        return;
    color kColor;
    GetPlayerColor(m_ucIndex, kColor, pState);
    kColor.GetFloats(3, afOut);
}

void CBaseFaction::SetColor(float r, float g, float b)
{
    const float afColor[3] = {r, g, b};
    SetFloat3(FactionKey("color"), afColor);
    // Without a current map the colour is only stored.
    BaseMap* pMap = IMapHost::GetCurrent() ? IMapHost::GetCurrent()->GetCurrentMap() : nullptr;
    if (!pMap)
        return;
    CMap::CObjIterator kObjects(pMap, nullptr, FLT_MAX, nullptr, false);
    while (CMapObject* pObject = kObjects.Next())
        pObject->ApplyFactionColor(g_afUseFactionColor);
}

bool IsAllyFaction(const CBaseFaction* pA, const CBaseFaction* pB)
{
    // Team 0 means no side: teams 2 and 2 are allies, 2 and 3 are enemies, and 0 with 0 or 2 is
    // neither. Both tests can therefore be false for the same pair.
    return pA && pB && pA->GetTeam() != 0 && pA->GetTeam() == pB->GetTeam();
}

bool IsEnemyFaction(const CBaseFaction* pA, const CBaseFaction* pB)
{
    return pA && pB && pA->GetTeam() != 0 && pB->GetTeam() != 0 && pA->GetTeam() != pB->GetTeam();
}

QCLASS_REGISTER(CBaseFaction, CQVarList)
QCLASS_REGISTER_NAMED(CBaseFaction::CFactRes, CRes, "CBaseFaction::CFactRes")
