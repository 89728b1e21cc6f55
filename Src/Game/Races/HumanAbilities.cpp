/*
 * Implements four abilities: a bomb released in flight, a repair crew sent to a damaged owner, an
 * upgrade that builds turrets in stages, and a shot that promotes its target. The first two are
 * controllers that work in UpdatePhase2 and read their settings from their own variables with
 * built-in defaults. The upgrade places its first models in Execute and its later stages in
 * UpdatePhase2. Other objects are remembered by handle and looked up again at each use, since they
 * can be gone by then. Waiting times are measured in the map's logic time, and random values are
 * drawn from the map.
 */
#include "Src/Game/Races/HumanAbilities.h"

#include <algorithm>

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapClamp.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Races/HumanUnits.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
const char* const kAbilitiesTag = "Src/Game/Humans";

CQSID AbilityKey(const char* pszName)
{
    return CQSID(pszName, true);
}

TFixp AbilityFixp(CQVarObject& kVars, const char* pszName, TFixp xDefault)
{
    fixp kValue;
    return kVars.GetVar(AbilityKey(pszName), kValue) ? kValue.m_xValue : xDefault;
}

// pbFound tells a variable that is absent from one that happens to hold the default value.
int AbilityInt(CQVarObject& kVars, const char* pszName, int iDefault, bool* pbFound = nullptr)
{
    int_ kValue;
    const bool bFound = kVars.GetVar(AbilityKey(pszName), kValue);
    if (pbFound)
        *pbFound = bFound;
    return bFound ? kValue.m_iValue : iDefault;
}

CQSID AbilitySid(CQVarObject& kVars, const char* pszName, const CQSID& sidDefault)
{
    sid kValue;
    return kVars.GetVar(AbilityKey(pszName), kValue) ? kValue.m_Sid : sidDefault;
}

CMapObject* AbilityObject(uint32_t h)
{
    return h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
}

bool AbilityHasEnemies(Actor* pActor)
{
    CTargetList* pList = pActor ? pActor->GetTargetList(false) : nullptr;
    return pList && !pList->GetEnemies().empty();
}
}  // namespace

// -------------------------------------------------------------- bomb drop

CDropBombController::CDropBombController()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

// Waits until the owner, on its way to an arrival target, is about to pass it, then creates the
// effect once and detaches. RESULT_NONE means the moment has not come; a dead owner ends the
// controller without a bomb.
int CDropBombController::UpdatePhase2(float)
{
    Actor* pOwner = CastToActor(m_pOwner);
    if (!pOwner || pOwner->IsDead())
        return RESULT_DETACH_TOO;
    auto* pMovement = dynamic_cast<CMovementController*>(pOwner->GetMovementController());
    auto* pArrive =
        pMovement ? static_cast<CArriveBehavior*>(pMovement->GetBehavior(MOVEBEHAVIOR_ARRIVE, true)) : nullptr;
    if (!pArrive || !pArrive->IsActive())
        return RESULT_NONE;
    Vec3 v = pOwner->GetVelocity();
    v.z = TFixp{};
    // Compared as squares: below a horizontal speed of 100 the controller keeps waiting.
    if (Vec3SqrLength(v) < FixpFromInt(10000))
        return RESULT_NONE;
    Vec3 kDest = pArrive->m_kTarget.m_kPoint;
    // Without a fixed point the target is an object, and its current position counts. If it cannot
    // be found, nothing is dropped in this step.
    if (!pArrive->m_kTarget.HasPoint()) {
        CMapObject* pTarget = AbilityObject(pArrive->m_kTarget.m_uHandle);
        if (!pTarget)
            return RESULT_NONE;
        kDest = pTarget->GetPosition();
    }
    // Looks ahead by a quarter of the velocity. With speed 400 along x and the target at 1000, an
    // owner at 850 is expected at 950, still before the target, so it waits; at 950 it is expected
    // at 1050, just past it, so the bomb falls.
    const Vec3 p = Vec3Add(pOwner->GetPosition(), Vec3Mul(v, FixpFromDouble(0.25)));
    Vec3 d = Vec3Sub(kDest, p);
    d.z = TFixp{};
    // The negative product means the expected point lies beyond the target. The length test drops
    // nothing when the target is already further behind than the velocity is long.
    if (!(Vec3SqrLength(d) <= Vec3SqrLength(v)) || !(Vec3Dot(d, v) < TFixp{}))
        return RESULT_NONE;
    const CQSID sidEffect = AbilitySid(*this, "effect", CQSID());
    BaseMap* pMap = pOwner->GetMap();
    if (!sidEffect.IsNull() && pMap) {
        Vec3 kPoint = kDest;
        const TFixp r = AbilityFixp(*this, "dispersion", FixpFromInt(500));
        // The hit point is moved by a drawn distance of up to r in a drawn direction, distance
        // first. As the distance itself is drawn evenly, hits gather near the middle. With 0 or
        // less the bomb hits the target point exactly and no draw is made.
        if (r > TFixp{}) {
            const TFixp a = TDamageInfo::RandomRange(pMap, TFixp{}, r, kAbilitiesTag, 951);
            const TFixp b = TDamageInfo::RandomRange(pMap, TFixp{}, FixpFromDouble(2.0 * 3.14159265358979323846),
                                                     kAbilitiesTag, 952);
            kPoint.x = kPoint.x + FixpSin(b) * a;
            kPoint.y = kPoint.y + FixpCos(b) * a;
        }
        // The shift can lead off the map, so the point is clamped before the ground height is read
        // there.
        ClampToMap(kPoint, *pMap);
        kPoint.z = pMap->GetGroundHeightExact(kPoint.x, kPoint.y);
        ISpecialStateHosts::Get().CreateEffect(*pOwner, sidEffect, kPoint);
    }
    if (IMoveActorState* pState = pArrive->m_pState) {
        // The pointer is cleared before Finish, so whatever runs from that call no longer finds
        // the state on the behaviour.
        pArrive->m_pState = nullptr;
        pState->Finish(nullptr);
    }
    return RESULT_DETACH_TOO;
}

// ------------------------------------------------------------ repair crew

CCrewController::CCrewController()
    : m_sidSpawn("Technician", true), m_sidProgram("PrgRepair", true), m_xHpThreshold(FixpFromInt(90)),
      m_xLowHpThreshold(FixpFromInt(25)), m_xLowHpHighThreshold(FixpFromInt(30)),
      m_xDeathCooldown(FixpFromInt(30)), m_xNextSpawn(FixpFromBits(0xFF7FFFFFu))
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

bool CCrewController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    char_ kNoCrew;
    // A nonzero "no_crew" on the owner refuses the controller before the base class has attached
    // anything.
    if (pOwner && pOwner->GetVar(AbilityKey("no_crew"), kNoCrew) && kNoCrew.m_cValue != 0)
        return false;
    if (!CController::Attach(pOwner, pParams))
        return false;
    // Each member serves as its own default, so a setting that is absent keeps the constructor's
    // value, such as 90 for "hp_threshold".
    m_sidSpawn = AbilitySid(*this, "spawn", m_sidSpawn);
    m_sidProgram = AbilitySid(*this, "program", m_sidProgram);
    m_iCount = AbilityInt(*this, "count", m_iCount);
    m_xHpThreshold = AbilityFixp(*this, "hp_threshold", m_xHpThreshold);
    m_iLowHpCount = AbilityInt(*this, "low_hp_count", m_iLowHpCount);
    m_xLowHpThreshold = AbilityFixp(*this, "low_hp_threshold", m_xLowHpThreshold);
    m_xLowHpHighThreshold = AbilityFixp(*this, "low_hp_high_threshold", m_xLowHpHighThreshold);
    m_xDeathCooldown = AbilityFixp(*this, "death_cooldown", m_xDeathCooldown);
    return true;
}

// Strikes lost members off the lists, then sends new ones if the cooldown has passed, health is
// low enough and neither the owner nor its creator has enemies.
int CCrewController::UpdatePhase2(float)
{
    Actor* pOwner = CastToActor(m_pOwner);
    if (!pOwner || pOwner->IsDead())
        return RESULT_DETACH_TOO;
    BaseMap* pMap = pOwner->GetMap();
    const TFixp xNow = pMap ? pMap->GetLogicTime() : TFixp{};
    // A copy is walked because the loop erases from m_Crew.
    const std::vector<uint32_t> vecCrew = m_Crew;
    for (uint32_t h : vecCrew) {
        Actor* pMember = CastToActor(AbilityObject(h));
        if (pMember && !pMember->IsDead())
            continue;
        // m_Crew holds everyone, and the other two lists split them by the reason they were
        // called. A lost handle must leave all three, or SpawnCrew would count it as still
        // present.
        for (std::vector<uint32_t>* pList : {&m_Crew, &m_Regular, &m_LowHp})
            pList->erase(std::remove(pList->begin(), pList->end(), h), pList->end());
        // "crew_despawned" counts members whose leaving is no loss. Each one uses up a count; any
        // further missing member starts the cooldown. With a count of 1 and two members gone, the
        // first brings it to 0 and the second delays the next crew.
        const int iDespawned = AbilityInt(*pOwner, "crew_despawned", 0);
        if (iDespawned > 0)
            pOwner->SetVar(AbilityKey("crew_despawned"), int_(iDespawned - 1));
        else
            m_xNextSpawn = xNow + m_xDeathCooldown;
    }
    if (m_xNextSpawn >= xNow)
        return RESULT_NONE;
    // An owner without maximum health calls nobody (the share would divide by 0).
    if (!(pOwner->GetHull() > TFixp{}))
        return RESULT_NONE;
    // The health share in percent: 45 of 60 gives 75, which is under the default threshold of 90
    // and so calls a crew.
    const TFixp xPercent = FixpFromInt(100) * pOwner->GetCurHull() / pOwner->GetHull();
    if (xPercent > m_xHpThreshold)
        return RESULT_NONE;
    bool bCreator = false;
    const int iCreator = AbilityInt(*pOwner, "creator", 0, &bCreator);
    if (AbilityHasEnemies(pOwner) ||
        (bCreator && AbilityHasEnemies(CastToActor(AbilityObject(static_cast<uint32_t>(iCreator))))))
        return RESULT_NONE;
    // The low-health crew comes on top of the regular one: with default thresholds 60 percent
    // calls the regular crew only, 20 percent calls both. The regular crew is told to stop at 100,
    // the extra one already at 30.
    SpawnCrew(m_iCount, m_Regular, FixpFromInt(100));
    if (xPercent <= m_xLowHpThreshold)
        SpawnCrew(m_iLowHpCount, m_LowHp, m_xLowHpHighThreshold);
    return RESULT_BUSY;
}

// Fills vecList up to n members, so with n 3 and one still alive two are made. A member that
// cannot be created is left out, and a later call tries again because the list is still short.
void CCrewController::SpawnCrew(int n, std::vector<uint32_t>& vecList, TFixp xStopAt)
{
    Actor* pOwner = CastToActor(m_pOwner);
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    if (!pMap || static_cast<int>(vecList.size()) >= n)
        return;
    bool bCreator = false;
    const int iCreator = AbilityInt(*pOwner, "creator", 0, &bCreator);
    // An owner that was itself created by another object sends its crew from that creator;
    // otherwise it is its own creator. If the creator no longer exists, nobody is sent.
    const uint32_t hCreator = bCreator ? static_cast<uint32_t>(iCreator) : pOwner->GetHandle();
    CMapObject* pCreator = AbilityObject(hCreator);
    if (!pCreator)
        return;
    CQVarList* pArgs = nullptr;
    if (!m_sidProgram.IsNull()) {
        pArgs = new CQVarList;
        // All members of this call share one argument list. The reference taken here is given back
        // after the loop, so a return added in between would leak it.
        pArgs->AddRef();
        pArgs->SetVar(AbilityKey("h"), int_(static_cast<int32_t>(pOwner->GetHandle())));
        pArgs->SetVar(AbilityKey("stop_at"), fixp(xStopAt));
        pArgs->SetVar(AbilityKey("h2"), int_(static_cast<int32_t>(hCreator)));
    }
    Vec3 kCentre{};
    pCreator->GetCenter(kCentre);
    TFixp xSize{};
    pOwner->GetSize(xSize);
    for (int i = static_cast<int>(vecList.size()); i < n; ++i) {
        Vec3 kSpot{};
        // The search starts at the creator's centre but uses the owner's size. If no free place is
        // found the member appears at the owner's position.
        if (!FindFreePlace(*pMap, kCentre, FixpFromInt(50), kSpot, xSize, FixpFromInt(10000), TFixp{}, 0, nullptr,
                           nullptr))
            kSpot = pOwner->GetPosition();
        CMapObject* pMade = CMapObject::Create(m_sidSpawn, kSpot, pOwner->GetFaction(), nullptr, "", nullptr, 0);
        if (!pMade)
            continue;
        pMade->SetVar(AbilityKey("creator"), int_(static_cast<int32_t>(hCreator)));
        if (Actor* pMember = CastToActor(pMade); pMember && pArgs)
            pMember->RunProgram(m_sidProgram, pArgs);
        m_Crew.push_back(pMade->GetHandle());
        vecList.push_back(pMade->GetHandle());
    }
    if (pArgs)
        pArgs->Release();
}

// ------------------------------------------------------ perimeter defence

CPerimeterDefenseUpgradeAction::CPerimeterDefenseUpgradeAction()
    : m_xFirstStage(FixpFromBits(0x7F7FFFFFu)), m_xSecondStage(FixpFromBits(0x7F7FFFFFu))
{
}

// The list is emptied before anything is destroyed, so it holds no dying handles during the calls.
// Objects already gone are skipped.
void CPerimeterDefenseUpgradeAction::DestroyPlaced()
{
    const std::vector<uint32_t> vec = m_Placed;
    m_Placed.clear();
    for (uint32_t h : vec)
        if (CMapObject* p = AbilityObject(h))
            DestroyMapObject(p);
}

// Puts one object on each stored point. With a null definition these are plain models without the
// owner's faction, remembered in m_Placed for the next stage to remove. With a definition they are
// turrets of the owner's faction, which are not remembered and therefore stay.
void CPerimeterDefenseUpgradeAction::PlaceAtPoints(const CQString& strModel, const CQSID& sidDefinition)
{
    Actor* pOwner = m_pOwnerActor;
    if (!pOwner)
        return;
    Vec3 kCentre{};
    pOwner->GetCenter(kCentre);
    for (const Vec3& p : m_TurretPoints) {
        CMapObject* pMade =
            sidDefinition.IsNull()
                ? CMapObject::Create(CQSID(), p, 0, nullptr, strModel.GetText(), &CGameObject::s_ClassRecord, 0)
                : CMapObject::Create(sidDefinition, p, pOwner->GetFaction(), nullptr, "", nullptr, 0);
        if (!pMade)
            continue;
        // Each object faces straight away from the owner; without its z part the direction stays
        // level.
        Vec3 kAway = Vec3Sub(p, kCentre);
        kAway.z = TFixp{};
        pMade->SetDirection(kAway, Vec3{TFixp{}, TFixp{}, FixpFromInt(1)});
        if (sidDefinition.IsNull())
            m_Placed.push_back(pMade->GetHandle());
        else
            pMade->SetVar(AbilityKey("creator"), int_(static_cast<int32_t>(pOwner->GetHandle())));
    }
}

// Starts the first stage and sets the times of the other two. It refuses while models from an
// earlier run are still standing. Without a map it returns true but places and schedules nothing.
bool CPerimeterDefenseUpgradeAction::Execute(CQVarList* pParams)
{
    if (!m_Placed.empty() || !CUpgradeAction::Execute(pParams))
        return false;
    Actor* pOwner = m_pOwnerActor;
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    if (!pMap)
        return true;
    int_ kCount(3);
    ReadDef("turret_count", kCount);
    TFixp xSize{};
    pOwner->GetSize(xSize);
    // The distance is measured from the owner's centre and grows with its size: size 100 puts the
    // ring at 500.
    const TFixp xRadius = xSize + FixpFromInt(400);
    Vec3 kCentre{};
    pOwner->GetCenter(kCentre);
    TFixp xAngle = TDamageInfo::RandomRange(pMap, TFixp{}, FixpFromInt(360), kAbilitiesTag, 1147);
    m_TurretPoints.clear();
    // A count below 1 places no turret (360 / count has no meaning then).
    if (kCount.m_iValue >= 1) {
        // Turrets stand at equal angles from a drawn start: four of them starting at 30 degrees
        // stand at 30, 120, 210 and 300. The points are kept, so later stages build on the same
        // spots.
        const TFixp xStep = FixpFromInt(360) / FixpFromInt(kCount.m_iValue);
        const TFixp xToRadians = FixpFromDouble(3.14159265358979323846) / FixpFromInt(180);
        for (int i = 0; i < kCount.m_iValue; ++i) {
            const TFixp xRadians = xAngle * xToRadians;
            Vec3 p{kCentre.x + FixpSin(xRadians) * xRadius, kCentre.y + FixpCos(xRadians) * xRadius, TFixp{}};
            p.z = pMap->GetGroundHeightExact(p.x, p.y);
            m_TurretPoints.push_back(p);
            xAngle = xAngle + xStep;
        }
    }
    str kModel;
    if (ReadDef("model1", kModel) && !kModel.m_Text.IsEmpty())
        PlaceAtPoints(kModel.m_Text, CQSID());
    fixp kFirst(FixpFromInt(1));
    ReadDef("duration1", kFirst);
    fixp kSecond(FixpFromInt(1));
    ReadDef("duration2", kSecond);
    m_xFirstStage = pMap->GetLogicTime() + kFirst.m_xValue;
    // The second time counts from the end of the first stage: at time 100 with durations 5 and 10
    // the stages change at 105 and 115.
    m_xSecondStage = m_xFirstStage + kSecond.m_xValue;
    return true;
}

// Runs the base class first and leaves the stages alone if that already ends the action. At most
// one stage changes per call, so if both times have passed the turrets come one call later.
int CPerimeterDefenseUpgradeAction::UpdatePhase2(float fTime)
{
    const int iResult = CUpgradeAction::UpdatePhase2(fTime);
    BaseMap* pMap = m_pOwnerActor ? m_pOwnerActor->GetMap() : nullptr;
    if (iResult >= RESULT_DETACH_TOO || !pMap)
        return iResult;
    const TFixp xNow = pMap->GetLogicTime();
    // This value marks a stage as not scheduled or already done; the constructor sets both times
    // to it.
    const TFixp xNone = FixpFromBits(0x7F7FFFFFu);
    if (m_xFirstStage != xNone && m_xFirstStage <= xNow) {
        m_xFirstStage = xNone;
        // The old models go even when "model2" is missing; the points then stay empty until the
        // turrets come.
        DestroyPlaced();
        str kModel;
        if (ReadDef("model2", kModel) && !kModel.m_Text.IsEmpty())
            PlaceAtPoints(kModel.m_Text, CQSID());
    } else if (m_xSecondStage != xNone && m_xSecondStage <= xNow) {
        m_xSecondStage = xNone;
        DestroyPlaced();
        sid kTurret;
        if (ReadDef("turret_id", kTurret) && !kTurret.m_Sid.IsNull())
            PlaceAtPoints(CQString(), kTurret.m_Sid);
        // The action is done after this stage whether or not a turret definition was found.
        m_bDone = true;
    }
    return iResult;
}

// ------------------------------------------------------- promotion shot

void PromoteTrooper::TargetHit()
{
    // Only a shot whose source is a Judge promotes; from any other source the hit has no effect
    // here.
    if (Judge* pJudge = Judge::DynamicCast(GetSourceObject()))
        pJudge->Promote(CastToActor(AbilityObject(m_kTarget.m_uHandle)));
}

QCLASS_REGISTER(PromoteTrooper, CInstantProjectile)
QCLASS_REGISTER(CPerimeterDefenseUpgradeAction, CUpgradeAction)
QCLASS_REGISTER(CDropBombController, CWorldObject::CController)
QCLASS_REGISTER(CCrewController, CWorldObject::CController)
