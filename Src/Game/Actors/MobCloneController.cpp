/*
 * Lets a unit call up copies of itself when an enemy comes near, and makes those copies leave once
 * no enemy has been near for a while. One controller class plays both roles: a zero m_hTemplate
 * marks the summoner, whose m_iCount is the number of clones wanted, while a clone stores its
 * summoner's handle there and uses m_iCount as a countdown. SetOwner must run before UpdatePhase2
 * can do anything, since it sets the first check time. The two sides meet through the summoner's
 * m_vecClones and m_bActive, which the clones also write.
 */
#include "Src/Game/Actors/MobCloneController.h"

#include <algorithm>

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Mob.h"
#include "library/foundation/CQObjectIDTable.h"

namespace
{
// A clone's count falls by one per check without an enemy; below this
// (at the 16th such check) the clone leaves.
constexpr int32_t MOB_CLONE_LAST_COUNT = -14;
constexpr int MOB_CLONE_FACTIONS = 12;

// Gives zero when the owner is null, is no map object or is on no map.
TFixp CloneLogicTime(CWorldObject* pOwner)
{
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    return pMap ? pMap->GetLogicTime() : TFixp{};
}
}  // namespace

QCLASS_REGISTER(CMobCloneController, CWorldObject::CController)

CMobCloneController::CMobCloneController(int32_t iCount, uint32_t hTemplate)
    : m_iCount(iCount), m_xRangeSq(FixpFromInt(5000)), m_xNextCheck(FixpFromBits(0x7F7FFFFFu)), m_hTemplate(hTemplate)
{
    // The next check starts at the largest float, so updates do nothing until SetOwner gives a
    // real time.
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
    m_sidId = CQSID("mob_clone", true);
}

void CMobCloneController::SetOwner(CWorldObject* pOwner)
{
    CController::SetOwner(pOwner);
    if (!pOwner)
        return;
    TFixp xRange = FixpFromInt(5000);
    pOwner->GetFixp(CQSID("auto_activate_range", true), xRange);
    // Kept squared to match the squared distances in EnemyInRange: a range of 5000 is stored as
    // 25,000,000.
    m_xRangeSq = xRange * xRange;
    m_xNextCheck = CloneLogicTime(pOwner) + FixpFromInt(2);
}

bool CMobCloneController::EnemyInRange() const
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    const int iFaction = pOwner ? pOwner->GetFaction() : 0;
    CBaseFaction* pOwn = pMap && iFaction >= 1 && iFaction <= MOB_CLONE_FACTIONS
                             ? pMap->GetFaction(static_cast<uint8_t>(iFaction))
                             : nullptr;
    // Team 0 takes no part on either side: such an owner finds no enemies, and such factions are
    // skipped below.
    if (!pOwn || pOwn->GetTeam() == 0)
        return false;
    const Vec3 kAt = pOwner->GetPosition();
    for (int i = 1; i <= MOB_CLONE_FACTIONS; ++i) {
        CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(i));
        if (!pFaction || pFaction->GetTeam() == 0 || pFaction->GetTeam() == pOwn->GetTeam())
            continue;
        for (CQObject* pObject : pFaction->GetUnits()) {
            CMapObject* pUnit = CMapObject::DynamicCast(pObject);
            if (!pUnit || pUnit->IsSilent())
                continue;
            if (Vec3SqrLength(Vec3Sub(pUnit->GetPosition(), kAt)) <= m_xRangeSq)
                return true;
        }
    }
    return false;
}

void CMobCloneController::CallUpClones(Mob& kOwner)
{
    BaseMap* pMap = kOwner.GetMap();
    if (!pMap)
        return;
    // Each call makes one object at most: a refusal ends the round.
    while (static_cast<int32_t>(m_vecClones.size()) < m_iCount) {
        TFixp xRadius{};
        kOwner.GetRadius(xRadius);
        Vec3 kPlace = kOwner.GetPosition();
        Vec3 kFree{};
        // When no free place is found, the clone is made at the owner's own position.
        if (FindFreePlace(*pMap, kPlace, xRadius, kFree, g_fixpZero, FixpFromInt(10000), g_fixpZero, 0, nullptr,
                          nullptr))
            kPlace = kFree;
        CMapObject* pMade =
            CMapObject::Create(kOwner.GetDefinitionId(), kPlace, kOwner.GetFaction(), nullptr, "", nullptr, 0);
        if (!pMade)
            return;
        // The new object may already carry a controller of this class; it is turned into a
        // clone's, since left as a summoner's it could call up clones of its own.
        if (auto* pOwn = static_cast<CMobCloneController*>(pMade->FindController(&s_ClassRecord))) {
            pOwn->SetCount(0);
            pOwn->SetTemplate(kOwner.GetHandle());
        } else {
            CMobCloneController* pClone = new CMobCloneController(0, kOwner.GetHandle());
            // The temporary reference keeps the controller alive while SetOwner runs.
            pClone->AddRef();
            pClone->SetOwner(pMade);
            pClone->Release();
        }
        m_vecClones.push_back(pMade->GetHandle());
    }
}

int CMobCloneController::UpdatePhase2(float /*fTime*/)
{
    Mob* pOwner = Mob::DynamicCast(m_pOwner);
    const TFixp xNow = CloneLogicTime(m_pOwner);
    if (!pOwner || xNow < m_xNextCheck || pOwner->IsDead())
        return RESULT_NONE;
    m_xNextCheck = xNow + FixpFromInt(1);
    if (!m_hTemplate) {
        // Dropping dead and vanished clones makes room under m_iCount, so the next call makes only
        // the missing ones: with 3 wanted and 1 dead, one is made.
        std::erase_if(m_vecClones, [](uint32_t hClone) {
            CMapObject* pClone = hClone ? CMapObject::DynamicCast(FindObjectByID(hClone)) : nullptr;
            return !pClone || (pClone->GetStateBits() & CMapObject::STATE_DEAD);
        });
    }
    const bool bFound = EnemyInRange();
    if (m_hTemplate) {
        // An enemy in range restarts the countdown. Without one it runs from 0 to -15 over 15
        // checks, and the next check ends the clone.
        if (bFound)
            m_iCount = 0;
        else if (m_iCount < MOB_CLONE_LAST_COUNT)
            return RESULT_END_OBJECT;
        else
            --m_iCount;
        CMapObject* pSummoner = CMapObject::DynamicCast(FindObjectByID(m_hTemplate));
        auto* pMain = pSummoner ? static_cast<CMobCloneController*>(pSummoner->FindController(&s_ClassRecord)) : nullptr;
        if (pMain) {
            const uint32_t hOwn = pOwner->GetHandle();
            if (std::find(pMain->m_vecClones.begin(), pMain->m_vecClones.end(), hOwn) == pMain->m_vecClones.end())
                pMain->m_vecClones.push_back(hOwn);
            // While a clone keeps setting this, a summoner that sees an enemy finds no change and
            // calls up no replacements.
            pMain->m_bActive = true;
        }
        return RESULT_NONE;
    }
    // Only a change matters: clones are called when an enemy appears, not on each check while it
    // stays.
    if (bFound == m_bActive)
        return RESULT_NONE;
    if (!bFound) {
        m_bActive = false;
        return RESULT_NONE;
    }
    m_bActive = true;
    CallUpClones(*pOwner);
    return RESULT_BUSY;
}
