/*
 * Lights the fog of war around an object for a span of logic time. SetFlareTarget renews the flare
 * an object already has or attaches a new one; attaching reaches SetOwner, which caches the map,
 * cell and start time and adds the first reveal. UpdatePhase2 then moves the reveal along with the
 * object until the time is up, and detaching runs SetOwner with null, which takes the last reveal
 * back. Removal has to name the radius and cell of the matching AddReveal, so both stay in
 * members.
 */
#include "Src/Common/Controllers/FlareController.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/GameObjectServices.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
uint8_t LocalSlot()
{
    return static_cast<uint8_t>(IGameObjectServices::Get().GetLocalPlayerSlot());
}

// The faction shares the local player's non-zero team.
bool IsTeammateOfPlayer(BaseMap& kMap, CBaseFaction* pFaction)
{
    CBaseFaction* pLocal = kMap.GetFaction(LocalSlot());
    return pFaction && pLocal && pLocal->GetTeam() != 0 && pLocal->GetTeam() == pFaction->GetTeam();
}
}  // namespace

CFlareController::CFlareController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2 | CONTROLLER_NOT_DUMPED;
}

CFlareController::CFlareController(TFixp xDuration, int iRadius, bool bTeamOnly, bool bMarkExplored)
    : m_iRadius(iRadius), m_bTeamOnly(bTeamOnly), m_bMarkExplored(bMarkExplored), m_xDuration(xDuration)
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2 | CONTROLLER_NOT_DUMPED;
}

void CFlareController::SetOwner(CWorldObject* pOwner)
{
    if (!pOwner)
    {
        if (m_pMap && m_bReveal && !m_pMap->IsTearingDown())
            m_pMap->RemoveReveal(m_iRadius, m_kCell);
        m_pObject = nullptr;
        m_pMap = nullptr;
        // Leaving the owner can release this controller: nothing may follow.
        CController::SetOwner(nullptr);
        return;
    }
    CController::SetOwner(pOwner);
    m_pObject = CMapObject::DynamicCast(pOwner);
    m_pMap = m_pObject ? m_pObject->GetMap() : nullptr;
    if (!m_pObject || !m_pMap)
        return;
    // Only game objects are tested for their team; another kind of map object reveals even with
    // m_bTeamOnly set. Team 0 never matches, so two factions on team 0 are not teammates.
    if (m_bTeamOnly && CGameObject::DynamicCast(m_pObject) &&
        !IsTeammateOfPlayer(*m_pMap, m_pMap->GetFaction(m_pObject->GetFactionIndex())))
        m_bReveal = false;
    m_kCell = m_pMap->PointToCellExact(m_pObject->GetPosition());
    m_xStartTime = m_pMap->GetLogicTime();
    static const CQSID s_sidRadius("radius", true);
    FLOAT kRadius(0.0f);
    // A radius variable on the object overrides the constructor's value. Adding 0.5 before
    // truncating rounds it: 4.5 becomes 5, 4.25 becomes 4.
    if (m_pObject->GetVar(s_sidRadius, kRadius))
        m_iRadius = FixpToIntTrunc(FixpOfFloat(kRadius.m_fValue) + FixpFromDouble(0.5));
    if (!m_bReveal)
        return;
    m_pMap->MarkFactionArea(m_iRadius + 1, m_kCell, LocalSlot());
    m_pMap->AddReveal(m_iRadius, m_kCell);
    m_pMap->ExpireAfterglow(m_iRadius, m_kCell);
}

void CFlareController::Renew(TFixp xDuration)
{
    m_xDuration = xDuration;
    if (m_pMap)
        m_xStartTime = m_pMap->GetLogicTime();
}

int CFlareController::UpdatePhase2(float)
{
    if (!m_pObject || !m_pMap)
        return RESULT_DETACH_TOO;
    // Strictly greater: a flare of duration 10 started at 100 still runs at 110 and ends at the
    // first update after that.
    if (m_pMap->GetLogicTime() - m_xStartTime > m_xDuration)
        return RESULT_DETACH_TOO;
    const TGridCell kCell = m_pMap->PointToCellExact(m_pObject->GetPosition());
    if (m_bReveal) {
        m_pMap->RemoveReveal(m_iRadius, m_kCell);
        m_pMap->AddReveal(m_iRadius, kCell);
    }
    if (m_bMarkExplored)
        m_pMap->MarkFactionArea(m_iRadius + 1, kCell, LocalSlot());
    m_kCell = kCell;
    return RESULT_BUSY;
}

void SetFlareTarget(CWorldObject* pObject, TFixp xDuration, int iRadius, bool bTeamOnly, bool bMarkExplored)
{
    if (!pObject)
        return;
    // An existing flare only gets the new duration; iRadius, bTeamOnly and bMarkExplored are
    // ignored for it.
    if (CFlareController* pFlare =
            CFlareController::DynamicCast(pObject->FindController(&CFlareController::s_ClassRecord))) {
        pFlare->Renew(xDuration);
        return;
    }
    CFlareController* pFlare = new CFlareController(xDuration, iRadius, bTeamOnly, bMarkExplored);
    // Holds the flare through Attach; afterwards the owner's list has its own reference.
    pFlare->AddRef();
    pFlare->Attach(pObject, nullptr);
    pFlare->Release();
}

QCLASS_REGISTER(CFlareController, CWorldObject::CController)
