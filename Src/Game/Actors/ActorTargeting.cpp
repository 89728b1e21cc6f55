// The actor's sight: the once-a-second refresh of its target list, the
// order target, the memory of attackers with the alert of neighbours, and
// the fog reveal of a shooter.
#include <bit>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/TargetList.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
const TFixp kTgtFltMax = FixpFromBits(0x7F7FFFFFu);

CQSID TgtKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// m_uBits holds the bit pattern of a float, so it is reinterpreted and not converted. For 1.0 the
// bits are 0x3F800000; a numeric conversion would give 1065353216.
float TgtFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// Callback for RemoveOutsideArea in UpdateTargets. pArea must be the CMissionArea handed over with
// it; height is ignored.
bool InArea(const Vec3& kPoint, void* pArea)
{
    return static_cast<CMissionArea*>(pArea)->PointInPolygon(TgtFloat(kPoint.x), TgtFloat(kPoint.y), true);
}

CTarget SeenTarget(Actor& kActor)
{
    Vec3 kCentre{};
    kActor.GetCenter(kCentre);
    return CTarget(kActor.CMapObject::GetHandle(), kCentre, TFixp{}, TFixp{});
}

// "stealth_range" when it is present and 0 or more; else false.
bool StealthRange(Actor& kActor, TFixp& out)
{
    // Built once, on the first call, because this runs for each candidate in a sight refresh.
    static const CQSID s_sidStealthRange = TgtKey("stealth_range");
    fixp kValue;
    if (!kActor.GetVar(s_sidStealthRange, kValue) || kValue.m_xValue < TFixp{})
        return false;
    out = kValue.m_xValue;
    return true;
}

bool ViewedBy(BaseMap& kMap, int iFaction)
{
    // Factions 1 to 8 map to bits 0 to 7, so faction 3 tests mask 4. The range test must come
    // first, since faction 0 would shift by a negative count.
    return iFaction >= 1 && iFaction <= 8 && (kMap.GetViewingMask() & (1u << (iFaction - 1))) != 0;
}

// Both limits are exclusive: 1.0 is visible, while 0.51 and 1.01 are not.
bool IsVisibleAlpha(float fAlpha)
{
    return fAlpha > 0.51f && fAlpha < 1.01f;
}
}  // namespace

// The order of steps matters. Death and a stale attack target are handled on every call; the rest
// runs at most once a second. The list is first cleared or pruned, and then units in sight are
// added or have their expiry moved on.
void Actor::UpdateTargets()
{
    // An empty hull counts as dead only for an actor whose full hull is above zero, so one that
    // has no hull at all still gets targets.
    if (IsDead() || (m_fCurHull <= TFixp{} && m_fHull > TFixp{})) {
        ClearAttackTargets();
        return;
    }
    if (m_kAttackTarget.m_uHandle && !m_kAttackTarget.IsValid(TFixp{}, false)) {
        CTarget kEmpty;
        kEmpty.m_kPoint = Vec3{kTgtFltMax, TFixp{}, TFixp{}};
        m_kAttackTarget = kEmpty;
    }
    const TFixp xNow = Now();
    if (xNow - m_fTargetsRefreshTime < FixpFromInt(1))
        return;
    // Stamped before the early returns below, so an actor without a faction or a map also waits a
    // full second before trying again.
    m_fTargetsRefreshTime = xNow;
    CBaseFaction* pOwnFaction = GetFactionObject();
    if (!pOwnFaction || IFactionView::Get().GetTeam(*pOwnFaction) == 0 || !m_pMap)
        return;
    CTargetList* pList = GetTargetList(true);
    if (!pList)
        return;
    int_ kHoldFire;
    const bool bHoldFire = GetVar(TgtKey("hold_fire"), kHoldFire) && kHoldFire.m_iValue != 0;
    // An actor that cannot attack or holds its fire keeps no targets, unless it has an alert
    // controller, in which case it goes on looking.
    if ((!CanAttack() || bHoldFire) && !IActorWorld::Get().HasAlertController(*this)) {
        pList->Clear();
        return;
    }
    pList->RemoveExpired(xNow);
    TFixp xSight = FixpFromInt(2000);
    fixp kSight;
    // "range" is read only when "sight" is missing; with neither, the 2000 above stands.
    if (GetVar(TgtKey("sight"), kSight) || GetVar(TgtKey("range"), kSight))
        xSight = kSight.m_xValue;
    CMissionArea* pArea = nullptr;
    str kAreaName;
    if (GetVar(TgtKey("sight_area"), kAreaName)) {
        const CQString strArea = kAreaName.ToValueText();
        // An empty or unknown area name leaves pArea null, and then no area limit applies.
        pArea = strArea.IsEmpty() ? nullptr : m_pMap->FindMissionArea(strArea.GetText());
        if (pArea)
            pList->RemoveOutsideArea(&InArea, pArea);
    }
    // With zero sight nothing new is looked for, but entries already listed, such as remembered
    // attackers, stay until they expire. The area pruning above has still been done.
    if (xSight == TFixp{})
        return;
    // Two seconds against a refresh every second, so one late refresh does not lose a unit still
    // in sight. Seen at 10, an entry lasts until 12; seen again at 11, until 13.
    const TFixp xExpire = xNow + FixpFromInt(2);
    // Negative sight means no distance limit. The objects of each hostile faction are walked
    // instead of searching the map around the actor, and no allies are listed on this path.
    if (xSight < TFixp{}) {
        const bool bMob = Mob::DynamicCast(this) != nullptr;
        const uint8_t ucTeam = IFactionView::Get().GetTeam(*pOwnFaction);
        for (int iIndex = 1; iIndex <= 12; ++iIndex) {
            CBaseFaction* pFaction = m_pMap->GetFaction(static_cast<uint8_t>(iIndex));
            if (!pFaction || pFaction == pOwnFaction)
                continue;
            const uint8_t ucOther = IFactionView::Get().GetTeam(*pFaction);
            if (ucOther == 0 || ucOther == ucTeam)
                continue;
            for (CQObject* pObject : IFactionView::Get().GetObjects(*pFaction)) {
                Actor* pUnit = Actor::DynamicCast(pObject);
                if (!pUnit || !pUnit->IsTargetable())
                    continue;
                // A mob takes targets whatever their priority; for other actors a negative
                // priority rules the unit out.
                if (!bMob && pUnit->GetTargetPriority(this) < 0)
                    continue;
                TFixp xStealth{};
                // With unlimited sight the unit's stealth range is the one distance that can hide
                // it.
                if (StealthRange(*pUnit, xStealth) && DistanceBetweenObjects(*this, *pUnit) > xStealth)
                    continue;
                if (pArea && !pArea->Contains(*pUnit))
                    continue;
                pList->AddEnemy(SeenTarget(*pUnit), xExpire, true);
            }
        }
        return;
    }
    const Vec3& kPos = GetPosition();
    const float afCentre[3] = {TgtFloat(kPos.x), TgtFloat(kPos.y), TgtFloat(kPos.z)};
    // The search radius is 50 wider than the sight, and the exact distance test below trims the
    // enemies: with sight 300, a unit at 320 may be found here but is then rejected.
    CMap::CObjIterator kIterator(m_pMap, afCentre, TgtFloat(xSight + FixpFromInt(50)), &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = kIterator.Next()) {
        Actor* pOther = Actor::DynamicCast(pObject);
        if (!pOther || pOther == this || !pOther->IsTargetable())
            continue;
        // A listed unit only lapses later: its record is not made again.
        const uint32_t hOther = pOther->CMapObject::GetHandle();
        // Allies are listed as the search returns them; the distance, stealth, priority and area
        // tests below apply to enemies only.
        if (IsAlly(this, pOther)) {
            if (!pList->RefreshAlly(hOther, xExpire))
                pList->AddAlly(SeenTarget(*pOther), xExpire);
            continue;
        }
        if (!IsEnemy(this, pOther))
            continue;
        // Seen within the sight, and within its "stealth_range" when that is
        // shorter; beyond the sight the stealth range does not matter.
        const TFixp xDistance = DistanceBetweenObjects(*this, *pOther);
        if (xDistance > xSight)
            continue;
        TFixp xStealth{};
        if (StealthRange(*pOther, xStealth) && xStealth < xSight && xDistance > xStealth)
            continue;
        if (pOther->GetTargetPriority(this) < 0)
            continue;
        if (pArea && !pArea->Contains(*pOther))
            continue;
        if (!pList->RefreshEnemy(hOther, xExpire))
            pList->AddEnemy(SeenTarget(*pOther), xExpire, true);
    }
}

// Sets the order target from an object, a point or both, and clears it when the handle finds no
// object and no point is given. Both outcomes return true, so the result does not tell them apart.
bool Actor::SetTarget(uint32_t hObject, const Vec3* pPoint)
{
    CWorldObject* pObject = hObject ? CWorldObject::DynamicCast(FindObjectByID(hObject)) : nullptr;
    if (pObject || pPoint) {
        m_bHasOrderTarget = true;
        m_kOrderTarget.m_uHandle = hObject;
        // A given point wins over the object's position. Without one, pObject cannot be null here,
        // because the outer condition needs at least one of the two.
        if (pPoint)
            m_kOrderTarget.m_kPoint = *pPoint;
        else
            pObject->GetPos(m_kOrderTarget.m_kPoint);
        return true;
    }
    m_kOrderTarget.m_uHandle = 0;
    m_kOrderTarget.m_kPoint = Vec3{};
    m_bHasOrderTarget = false;
    return true;
}

// Returns true when the attacker was newly listed or its entry renewed, and false when there is no
// target list, no attacker or the entry is still fresh. It does not create a missing list.
bool Actor::RememberAttacker(Actor* pAttacker, TFixp xAlertRadius, TFixp xRange, TFixp xDuration)
{
    if (!m_pTargetList || !pAttacker)
        return false;
    const TFixp xUntil = Now() + xDuration;
    const uint32_t hAttacker = pAttacker->CMapObject::GetHandle();
    if (TTargetEntry* pEntry = m_pTargetList->FindEnemy(hAttacker)) {
        // Limits how often repeated hits renew the entry and search for neighbours. With a
        // duration of 5, a hit at 10 sets 15; a hit at 10.5 compares 15 with 14.5 and stops, while
        // one at 11.5 compares 15 with 15.5 and renews.
        if (!(pEntry->m_fExpire < xUntil - FixpFromInt(1)))
            return false;
        pEntry->m_fExpire = xUntil;
    } else {
        m_pTargetList->AddEnemy(CTarget(hAttacker, pAttacker->GetPosition(), xRange, TFixp{}), xUntil, false);
    }
    if (!m_pMap)
        return true;
    const Vec3& kPos = GetPosition();
    const float afCentre[3] = {TgtFloat(kPos.x), TgtFloat(kPos.y), TgtFloat(kPos.z)};
    CMap::CObjIterator kIterator(m_pMap, afCentre, TgtFloat(xAlertRadius), &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = kIterator.Next()) {
        Actor* pOther = Actor::DynamicCast(pObject);
        // A neighbour needs a target list of its own and must be an enemy of the attacker; it need
        // not be an ally of this actor.
        if (!pOther || pOther == this || !pOther->m_pTargetList || !IsEnemy(pOther, pAttacker))
            continue;
        // Written straight into the neighbour's list and not through its RememberAttacker, so the
        // alert does not spread from neighbour to neighbour.
        pOther->m_pTargetList->AddEnemy(CTarget(hAttacker, pAttacker->GetPosition(), xRange, TFixp{}), xUntil, true);
    }
    return true;
}

// Tells whether this actor, hidden from the viewing factions, is firing at something they can see.
// It only gives the answer and leaves the reveal to the caller.
bool Actor::CheckFogReveal(const CTarget& kTarget)
{
    // A shooter of a viewing faction needs no reveal, and neither does one whose alpha already
    // makes it visible.
    if (!m_pMap || ViewedBy(*m_pMap, GetFaction()))
        return false;
    if (IsVisibleAlpha(GetAlpha()))
        return false;
    if (kTarget.m_uHandle) {
        CMapObject* pObject = CMapObject::DynamicCast(FindObjectByID(kTarget.m_uHandle));
        if (!pObject)
            return false;
        CWorldObject* pWorld = pObject;
        Actor* pActor = Actor::DynamicCast(pWorld);
        const int iFaction = pActor ? pActor->GetFaction() : pObject->GetFactionIndex();
        // The target must both belong to a viewing faction and be visible itself; a handle that no
        // longer finds a map object has already given false.
        return ViewedBy(*m_pMap, iFaction) && IsVisibleAlpha(pObject->GetAlpha());
    }
    // With no target object, the fog at the aimed point decides, and a value below 0.49 counts as
    // seen.
    return m_pMap->GetFogAtExact(kTarget.m_kPoint.x, kTarget.m_kPoint.y) < 0.49f;
}
