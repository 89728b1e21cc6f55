/*
 * Runs timed or lasting actor states: a rocket barrage, a shield, a bird's flight, a rain of
 * strikes, an officer's arrival and a repair drone's work. Start checks its input and either
 * yields, after which UpdateLogic drives the state against logic time, or returns early.
 * UpdateLogic ends a state through Finish, and the Cancel overrides undo what Start switched on or
 * paid. Access to birds, drones, stocks and effects goes through one replaceable hosts object. The
 * rain's source and the drone are kept as handles and looked up again when needed.
 */
#include "Src/Game/Actors/ActorSpecialStates.h"

#include <cstdio>

#include <lua.hpp>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
// Both serve as markers too: kSpecialMin in barrage means it has not begun, and kSpecialMax in the
// repair drone means its end time is not yet set.
const TFixp kSpecialMax = FixpFromBits(0x7F7FFFFFu);
const TFixp kSpecialMin = FixpFromBits(0xFF7FFFFFu);
const char* const kRandomTag = "Src/Game/ActorSpecialStates.cpp";

ISpecialStateHosts g_DefaultSpecialHosts;
ISpecialStateHosts* g_pSpecialHosts = nullptr;

CQSID SpecialKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Handle 0 stands for no object and is not looked up. The result can be null for other handles
// too, so callers test it.
CMapObject* SpecialObjectOf(uint32_t hObject)
{
    return hObject ? CMapObject::DynamicCast(FindObjectByID(hObject)) : nullptr;
}

CWorldObject::CController* ControllerById(Actor& kActor, const char* pszId)
{
    return kActor.FindControllerById(SpecialKey(pszId));
}

void SetControllerActive(Actor& kActor, const char* pszId, bool bOn)
{
    if (CWorldObject::CController* c = ControllerById(kActor, pszId))
        c->SetActive(bOn);
}

CFaction* FactionOfActor(Actor& kActor)
{
    // Null both when the actor has no faction and when its faction is not a CFaction.
    return dynamic_cast<CFaction*>(kActor.GetFactionObject());
}

CMovementController* MovementOf(CMapObject* pObject)
{
    return pObject ? dynamic_cast<CMovementController*>(pObject->GetMovementController()) : nullptr;
}

// Start and Cancel of the repair drone must ask for the same behavior, or the flight switched on
// by one would not be stopped by the other.
const int kDroneFlight = 9;
}  // namespace

// ----------------------------------------------------------------- hosts

ISpecialStateHosts& ISpecialStateHosts::Get()
{
    // Falls back to the default hosts, so callers can use the reference without a null test.
    return g_pSpecialHosts ? *g_pSpecialHosts : g_DefaultSpecialHosts;
}

void ISpecialStateHosts::SetCurrent(ISpecialStateHosts* pHosts)
{
    // Only the pointer is stored, so the caller keeps ownership and the hosts must stay alive
    // while they are set. Null brings the defaults back.
    g_pSpecialHosts = pHosts;
}

IBird* ISpecialStateHosts::FindBird(CMapObject& kObject)
{
    return dynamic_cast<IBird*>(&kObject);
}

IRainOfFire* ISpecialStateHosts::FindRainOfFire(CMapObject& kObject)
{
    return dynamic_cast<IRainOfFire*>(&kObject);
}

void ISpecialStateHosts::CreateEffect(CMapObject& kCreator, const CQSID& sidEffect, const Vec3& kAt)
{
    TEffectTarget kTarget;
    kTarget.m_kPos = kAt;
    // A named local, so that it lives through the Create call; a temporary would be destroyed
    // before it.
    CVarContextScope kScope(&kCreator);
    CEffect::Create(nullptr, sidEffect, &kCreator, nullptr, &kTarget);
}

IRepairDrone* ISpecialStateHosts::FindRepairDrone(CMapObject& kObject)
{
    return dynamic_cast<IRepairDrone*>(&kObject);
}

int ISpecialStateHosts::CountAttendingDrones(Actor& kActor)
{
    // Counts every linked object, whatever its kind.
    return static_cast<int>(kActor.GetLinkedObjects().size());
}

bool ISpecialStateHosts::IsOfficerSlotTaken(Actor& kActor, int iSlot)
{
    CFaction* pFaction = FactionOfActor(kActor);
    return pFaction && pFaction->GetOfficer(iSlot) != nullptr;
}

int ISpecialStateHosts::GetStock(Actor& kActor, int iWhich)
{
    CBaseFaction* pFaction = kActor.GetFactionObject();
    // Without a faction the stock is 0, so any positive cost is out of reach.
    if (!pFaction)
        return 0;
    // 1 selects m_iRes and every other value selects m_iPoints.
    return iWhich == 1 ? pFaction->GetRes().m_iRes : pFaction->GetRes().m_iPoints;
}

void ISpecialStateHosts::PayCost(Actor& kActor, int iRes, int iPoints, bool bRefund)
{
    CFaction* pFaction = FactionOfActor(kActor);
    if (!pFaction)
        return;
    CRes kCost;
    kCost.m_iRes = iRes;
    kCost.m_iPoints = iPoints;
    if (bRefund)
        pFaction->RefundCost(kCost);
    else
        pFaction->PayCost(kCost);
}

// ------------------------------------------------------------ by name

int CDefaultAS::Start(CLuaController* pController, lua_State*)
{
    CActorState::Start(pController);
    return 0;
}

barrage::barrage() : CDefaultAS("barrage"), m_fEndTime(kSpecialMin) {}

int barrage::Start(CLuaController* pController, lua_State* L)
{
    // Reset first, so that after an early return Cancel finds the marker and leaves the
    // controllers alone.
    m_fEndTime = kSpecialMin;
    CActorState::Start(pController);
    Actor* pUnit = GetActor();
    if (!pUnit || !L)
        return 0;
    const Vec3 kPoint = ReadScriptPoint3(L, 3);
    // An x of kSpecialMax is taken as no point given.
    if (kPoint.x == kSpecialMax)
        return 0;
    m_kTarget = kPoint;
    Vec3 kCentre{};
    pUnit->GetCenter(kCentre);
    pUnit->SetDirection(Vec3Sub(kPoint, kCentre), Vec3{});
    TFixp xCost{};
    // The cost is taken once, before anything is switched; an actor without barrage_cost pays
    // nothing. On failure m_fEndTime is still kSpecialMin, so Cancel has nothing to restore.
    if (pUnit->GetFixp(SpecialKey("barrage_cost"), xCost) && !pUnit->UsePower(xCost)) {
        Finish(nullptr);
        return PushResult("FAIL");
    }
    TFixp xDuration{};
    // At time 100 a duration of 8 gives 108. Without a duration the end is kSpecialMax, and the
    // barrage lasts until the rockets or the power stop it.
    m_fEndTime = pUnit->GetFixp(SpecialKey("barrage_duration"), xDuration) ? LogicTime() + xDuration : kSpecialMax;
    const CTarget kTarget(0, kPoint, TFixp{}, TFixp{});
    // The target is recorded before the rockets are switched on, so they do not become active
    // without one.
    SetActorTargetRecord(&kTarget, *pUnit);
    SetControllerActive(*pUnit, "weapon", false);
    SetControllerActive(*pUnit, "rockets", true);
    return Yield();
}

void barrage::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    Actor* pUnit = GetActor();
    if (!pUnit) {
        Finish(nullptr);
        return;
    }
    CWorldObject::CController* pRockets = ControllerById(*pUnit, "rockets");
    TFixp xDrain{};
    // Ends at the end time itself, when the rockets are missing or switched off, or when power is
    // below one shot's drain. With a drain of 5, a power of 5 goes on and 4 ends it.
    if (!(m_fEndTime > xTime) || !pRockets || !pRockets->IsActive() ||
        (pRockets->GetFixp(SpecialKey("shoot_drain"), xDrain) && pUnit->GetCurPower() < xDrain))
        Finish(nullptr);
}

void barrage::Cancel()
{
    Actor* pUnit = GetActor();
    // Only a barrage that got past its cost has swapped the controllers, so only then are they
    // swapped back.
    if (m_fEndTime != kSpecialMin && pUnit) {
        SetActorTargetRecord(nullptr, *pUnit);
        SetControllerActive(*pUnit, "weapon", true);
        SetControllerActive(*pUnit, "rockets", false);
    }
    CActorState::Cancel();
}

shield_stance::~shield_stance()
{
    // Covers a state destroyed while it still holds its shield. Cancel sets the pointer to null,
    // so the reference is not released twice.
    if (m_pShield)
        m_pShield->Release();
}

int shield_stance::Start(CLuaController* pController, lua_State*)
{
    CActorState::Start(pController);
    Actor* pUnit = GetActor();
    CQVarObject* pDefinition = pUnit ? pUnit->GetDefinitionVars() : nullptr;
    CQVarObjectPtr spShield = pDefinition ? pDefinition->GetChild(SpecialKey("shield"), false) : CQVarObjectPtr();
    // Without a shield in the definition the state returns before yielding, and hold_fire is not
    // touched.
    if (!spShield)
        return 0;
    // A repeated Start gives up the earlier shield first, otherwise its reference would be lost
    // when the pointer is overwritten.
    if (m_pShield)
        m_pShield->Release();
    m_pShield = new CShieldController;
    // This is the state's own reference, given back in Cancel, in the destructor or by the next
    // Start.
    m_pShield->AddRef();
    m_pShield->Attach(pUnit, spShield.Get());
    pUnit->SetVar(SpecialKey("hold_fire"), int_(1));
    return Yield();
}

void shield_stance::UpdateLogic(TFixp xTime)
{
    // Nothing here ends the stance; it lasts until it is ended from outside.
    UpdateAbilities(xTime);
}

void shield_stance::Cancel()
{
    Actor* pUnit = GetActor();
    if (m_pShield) {
        // Others may still hold the shield after the release, so its link to this unit is cut
        // first. A shield that has another owner by now keeps that owner.
        if (pUnit && m_pShield->GetOwner() == pUnit)
            m_pShield->SetOwner(nullptr);
        m_pShield->Release();
        m_pShield = nullptr;
        if (pUnit)
            pUnit->SetVar(SpecialKey("hold_fire"), int_(0));
    }
    CActorState::Cancel();
}

// ------------------------------------------------------------------ bird

int CBirdAS::Start(CLuaController* pController, uint32_t hBird, TFixp xDuration)
{
    CActorState::Start(pController);
    m_hBird = hBird;
    m_fDuration = xDuration;
    m_fStartTime = LogicTime();
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CBirdAS: %d, duration: %s\r\n", static_cast<int>(hBird), FixpToText(xDuration).GetText());
    return Yield();
}

// Draws one point on each map border and takes the one farthest from kOld. Points sharing an x or
// y with kOld are skipped, which rules out the border the flock is on. On a 100 by 80 map with
// kOld at (100, 30), the x = 100 point is skipped; of (40, 80), (0, 50) and (70, 0), at distances
// of about 78, 102 and 42, (0, 50) wins. If every point is skipped the result is false and kOut is
// not written.
bool CBirdAS::PickBorderTarget(BaseMap& kMap, const Vec3& kOld, Vec3& kOut)
{
    const TFixp xWidth = kMap.GetWorldWidthExact();
    const TFixp xHeight = kMap.GetWorldHeightExact();
    // Drawn in this order, each under its own tag, into named locals.
    const TFixp y1 = TDamageInfo::RandomRange(&kMap, TFixp{}, xHeight, kRandomTag, __LINE__);
    const TFixp x2 = TDamageInfo::RandomRange(&kMap, TFixp{}, xWidth, kRandomTag, __LINE__);
    const TFixp y3 = TDamageInfo::RandomRange(&kMap, TFixp{}, xHeight, kRandomTag, __LINE__);
    const TFixp x4 = TDamageInfo::RandomRange(&kMap, TFixp{}, xWidth, kRandomTag, __LINE__);
    const Vec3 akCandidates[4] = {{xWidth, y1, kOld.z}, {x2, xHeight, kOld.z}, {TFixp{}, y3, kOld.z}, {x4, TFixp{}, kOld.z}};
    bool bFound = false;
    TFixp xBest{};
    for (const Vec3& k : akCandidates) {
        if (k.x == kOld.x || k.y == kOld.y)
            continue;
        const TFixp xDistance = Vec3Length(Vec3Sub(k, kOld));
        if (!bFound || xDistance > xBest) {
            bFound = true;
            xBest = xDistance;
            kOut = k;
        }
    }
    return bFound;
}

void CBirdAS::UpdateLogic(TFixp xTime)
{
    Actor* pUnit = GetActor();
    IBird* pBird = pUnit ? ISpecialStateHosts::Get().FindBird(*pUnit) : nullptr;
    if (!pBird) {
        Finish("FAIL");
        return;
    }
    // The time limit comes before any mode: started at 100 with a duration of 20, the state ends
    // with OK at 120.
    if (!(xTime - m_fStartTime < m_fDuration)) {
        Finish("OK");
        return;
    }
    const int iMode = pBird->GetMode();
    // Mode 0 without a flock leaves pFlock null and matches neither branch, so only the bird's own
    // time is looked at below.
    if (IBirdsFlock* pFlock = iMode == 0 ? pBird->GetFlock() : nullptr) {
        const Vec3 kFlockTarget = pFlock->GetTarget();
        const Vec3 kOffset = pBird->GetOffset();
        // Height is dropped, so arrival is judged on the ground plane alone.
        const auto Flat = [](Vec3 v) {
            v.z = TFixp{};
            return v;
        };
        const Vec3 T = Flat(Vec3Add(kFlockTarget, kOffset));
        const Vec3 W = Flat(pBird->GetWaypoint());
        const Vec3 P = Flat(pUnit->GetPosition());
        // Arrived means closer than a tenth of the distance between waypoint and target: with 200
        // between them, the bird must be within 20.
        if (Vec3Length(Vec3Sub(P, T)) < FixpFromDouble(0.1) * Vec3Length(Vec3Sub(W, T))) {
            const TFixp xLeave = pFlock->GetLeaveTime();
            // A leave time of -1 lets the bird exit at its first arrival. Otherwise it exits only
            // after that time and gets a new border target until then.
            if (xLeave == FixpFromInt(-1) || xTime > xLeave) {
                if (ActorDetailTraceOn())
                    LogPrintf("NET", "CBird, UpdateLogic, PROCEED_EXIT, %x, %x, %x, %x\r\n", P.x.m_uBits, P.y.m_uBits,
                              T.x.m_uBits, T.y.m_uBits);
                Finish("PROCEED_EXIT");
                return;
            }
            Vec3 kNew{};
            if (BaseMap* pMap = pUnit->GetMap(); pMap && PickBorderTarget(*pMap, kFlockTarget, kNew)) {
                // The new target goes to the flock itself, while this bird's waypoint gets its own
                // offset added to keep its place beside the others.
                pFlock->SetTarget(kNew);
                pBird->SetWaypoint(Vec3Add(kNew, kOffset));
                return;
            }
        }
    } else if (iMode == 1) {
        // In submode 0 either height test ends the state; in other submodes only the low one does.
        const bool bDone = pBird->GetSubMode() == 0 ? (pBird->IsBelowHigh() || pBird->IsBelowLow())
                                                     : pBird->IsBelowLow();
        if (bDone) {
            Finish("OK");
            return;
        }
    }
    const TFixp xOwn = pBird->GetTimeValue();
    if (xOwn != TFixp{} && !(xTime > xOwn))
        Finish("OK");
}

// ---------------------------------------------------------- rain of fire

namespace
{
// The rain's draws carry the tag of the actor states' source.
const char* const kRainRandomTag = "Src/Game/ActorStates";

// The entry at (next draw mod count); one entry is taken without a draw.
template <class T>
const T* PickEntry(BaseMap* pMap, const std::vector<T>& vecList, const char* pszTag, int iLine)
{
    // The result points into the caller's list, so it is valid only while that list lives
    // unchanged.
    if (vecList.empty())
        return nullptr;
    if (vecList.size() == 1)
        return &vecList[0];
    // A draw of 7 on 3 entries takes index 1. Without a map the draw counts as 0 and the first
    // entry is taken.
    const uint32_t n = pMap ? pMap->GetRandom(pszTag, iLine) : 0u;
    return &vecList[n % vecList.size()];
}
}  // namespace

int CRainOfFireAS::Start(CLuaController* pController, uint32_t hSource)
{
    CActorState::Start(pController);
    CMapObject* pSource = SpecialObjectOf(hSource);
    ISpecialStateHosts& kHosts = ISpecialStateHosts::Get();
    IRainOfFire* pRain = pSource ? kHosts.FindRainOfFire(*pSource) : nullptr;
    TRainOfFireParams kParams;
    // Returns before the schedule is cleared or the times are set, so a failed start leaves those
    // members as they were.
    if (!pRain || !pRain->GetParams(kParams))
        return 0;
    BaseMap* pMap = pSource->GetMap();
    Vec3 kCentre{};
    pSource->GetPos(kCentre);
    m_lstEvents.clear();
    // The last end begins at the start time and is raised by strikes below. With no strikes, the
    // first update after the start finishes the state.
    m_fStartTime = m_fLastEndTime = LogicTime();

    int n = kParams.m_aiCount[0];
    if (kParams.m_aiCount[1] != kParams.m_aiCount[0]) {
        // A reversed or huge range would make the modulus zero or negative.
        const int64_t iSpan = int64_t(kParams.m_aiCount[1]) - kParams.m_aiCount[0] + 1;
        // The draw is made before the span is tested, so an unusable range still uses one up and
        // keeps the first count. For 3 to 6 the span is 4, and a draw of 10 gives 3 + 2 = 5.
        const uint32_t uDraw = pMap ? pMap->GetRandom(kRainRandomTag, 1886) : 0u;
        if (iSpan > 0 && iSpan <= 0x7FFFFFFF)
            n = kParams.m_aiCount[0] + static_cast<int>(uDraw % static_cast<uint32_t>(iSpan));
    }

    TRainOfFireEvent kLaunch;
    kLaunch.m_fFireTime = m_fStartTime;
    kLaunch.m_kPos = kCentre;
    if (const CQString* pModel = PickEntry(pMap, kParams.m_vecLaunchModels, kRainRandomTag, 1895))
        kLaunch.m_strModel = *pModel;
    // The model has to be chosen before this line, since its timing decides when the event ends.
    kLaunch.m_fEndTime = kLaunch.m_fFireTime + kHosts.GetModelTiming(kLaunch.m_strModel, kLaunch.m_sidMapAnim);
    if (const CQSID* pEffect = PickEntry(pMap, kParams.m_vecLaunchEffects, kRainRandomTag, 1906))
        kLaunch.m_sidEffect = *pEffect;
    // Without a model there is no launch event, yet its end time still serves as the base of the
    // strikes.
    if (!kLaunch.m_strModel.IsEmpty())
        m_lstEvents.push_back(kLaunch);

    // One first delay is shared by all strikes. With a start at 100, a launch timing of 3, a first
    // delay of 2 and a strike delay of 1.5, that strike fires at 106.5.
    const TFixp xBase =
        TDamageInfo::RandomRange(pMap, kParams.m_afFirstDelay[0], kParams.m_afFirstDelay[1], kRainRandomTag, 1913) +
        kLaunch.m_fEndTime;
    // If the list of strike models is empty, the strikes use the launch model.
    CQString strModel = kLaunch.m_strModel;
    for (int i = 0; i < n; ++i) {
        TRainOfFireEvent kStrike;
        // Delay, radius, angle, model and effect are drawn in this order for each strike.
        // Reordering them would hand each value a different draw.
        const TFixp xDelay = TDamageInfo::RandomRange(pMap, kParams.m_afStrikeDelay[0], kParams.m_afStrikeDelay[1],
                                                      kRainRandomTag, 1918);
        kStrike.m_fFireTime = xBase + xDelay;
        const TFixp xRadius =
            TDamageInfo::RandomRange(pMap, kParams.m_afRadius[0], kParams.m_afRadius[1], kRainRandomTag, 1922);
        const TFixp xAngle = TDamageInfo::RandomRange(pMap, TFixp{}, FixpFromDouble(6.283185307179586), kRainRandomTag,
                                                      1923);
        // Sine goes to x and cosine to y, so angle 0 with radius 10 lands at (x, y + 10). The
        // height is then read from the ground at that spot.
        kStrike.m_kPos.x = kCentre.x + FixpSin(xAngle) * xRadius;
        kStrike.m_kPos.y = kCentre.y + FixpCos(xAngle) * xRadius;
        kStrike.m_kPos.z = pMap ? pMap->GetGroundHeightExact(kStrike.m_kPos.x, kStrike.m_kPos.y) : TFixp{};
        if (const CQString* pModel = PickEntry(pMap, kParams.m_vecStrikeModels, kRainRandomTag, 1931))
            strModel = *pModel;
        kStrike.m_strModel = strModel;
        kStrike.m_fEndTime = kStrike.m_fFireTime + kHosts.GetModelTiming(kStrike.m_strModel, kStrike.m_sidMapAnim);
        if (const CQSID* pEffect = PickEntry(pMap, kParams.m_vecStrikeEffects, kRainRandomTag, 1942))
            kStrike.m_sidEffect = *pEffect;
        // Tested after the draws, so a strike that is dropped uses up as many as one that is kept.
        if (kStrike.m_strModel.IsEmpty())
            continue;
        m_lstEvents.push_back(kStrike);
        if (m_fLastEndTime < kStrike.m_fEndTime)
            m_fLastEndTime = kStrike.m_fEndTime;
    }
    m_hSource = hSource;
    return Yield();
}

void CRainOfFireAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    ISpecialStateHosts& kHosts = ISpecialStateHosts::Get();
    for (auto it = m_lstEvents.begin(); it != m_lstEvents.end();) {
        TRainOfFireEvent& kEvent = *it;
        if (!kEvent.m_bFired && xTime > kEvent.m_fFireTime) {
            // The map animation is preferred; the model is played when there is none or it could
            // not be spawned.
            if (kEvent.m_sidMapAnim.IsNull() || !SpawnMapAnim(kEvent.m_sidMapAnim, kEvent.m_kPos))
                kHosts.PlayModel(kEvent.m_strModel, kEvent.m_kPos);
            kEvent.m_bFired = true;
        }
        // A separate test, not an else, so after a long step an event can fire and end in the same
        // update.
        if (kEvent.m_bFired && xTime > kEvent.m_fEndTime) {
            // The source may be gone by now, so it is looked up again. The rain's owner is
            // preferred as creator of the effect, then the source itself. With neither, the effect
            // is skipped but the event is still removed.
            CMapObject* pSource = SpecialObjectOf(m_hSource);
            IRainOfFire* pRain = pSource ? kHosts.FindRainOfFire(*pSource) : nullptr;
            CMapObject* pCreator = pSource;
            if (pRain && pRain->GetOwnerHandle())
                if (CMapObject* pOwner = SpecialObjectOf(pRain->GetOwnerHandle()))
                    pCreator = pOwner;
            if (pCreator && !kEvent.m_sidEffect.IsNull())
                kHosts.CreateEffect(*pCreator, kEvent.m_sidEffect, kEvent.m_kPos);
            // kEvent must not be used after the erase. The iterator already stands on the next
            // event, so the step at the loop's end is skipped.
            it = m_lstEvents.erase(it);
            continue;
        }
        ++it;
    }
    if (xTime > m_fLastEndTime)
        Finish("OK");
}

// ------------------------------------------------------- officer teleport

CTeleportOfficerAS::CTeleportOfficerAS() : CActorState("teleport_officer"), m_fDuration(FixpFromInt(10)) {}

CTeleportOfficerAS::~CTeleportOfficerAS()
{
    // The display was created with a reference to this state, so it must not outlive it.
    RemoveProgress();
}

int CTeleportOfficerAS::Start(CLuaController* pController, int iSlot, const CQString& strUnit)
{
    CActorState::Start(pController);
    // Cleared before any early return, so that Cancel can't refund the payment of an earlier run.
    m_bDone = m_bPaid = false;
    m_aiCost[0] = m_aiCost[1] = 0;
    Actor* pActor = GetActor();
    if (!pActor)
        return 0;
    ISpecialStateHosts& kHosts = ISpecialStateHosts::Get();
    // A negative slot asks for the first free one: with 0 and 1 taken and 2 free it becomes 2. If
    // all are taken it stays at OFFICER_SLOTS, which is refused below. A slot named by the caller
    // is not tested for being taken until the time is up.
    if (iSlot < 0) {
        iSlot = CFaction::OFFICER_SLOTS;
        for (int i = 0; i < CFaction::OFFICER_SLOTS; ++i)
            if (!kHosts.IsOfficerSlotTaken(*pActor, i)) {
                iSlot = i;
                break;
            }
    }
    m_iSlot = iSlot;
    m_strUnit = strUnit;
    m_fStartTime = LogicTime();
    m_fEndTime = m_fStartTime + m_fDuration;
    // The program hears why it could not start.
    if (m_iSlot > CFaction::OFFICER_SLOTS - 1) {
        Finish(nullptr);
        return PushResult("INVALID_SLOT");
    }
    int iRes = 0;
    int iPoints = 0;
    kHosts.GetUnitCost(strUnit, iRes, iPoints);
    // Only positive costs are compared, and a cost equal to the stock is accepted: 50 from a stock
    // of 50 passes.
    if ((iRes > 0 && iRes > kHosts.GetStock(*pActor, 1)) || (iPoints > 0 && iPoints > kHosts.GetStock(*pActor, 2))) {
        if (pActor->GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot())
            kHosts.NotifyNotEnoughRes(*pActor);
        Finish(nullptr);
        return PushResult("NOT_RES");
    }
    kHosts.PayCost(*pActor, iRes, iPoints, false);
    // The amounts are kept for Cancel, so that a refund returns exactly what was charged here.
    m_aiCost[0] = iRes;
    m_aiCost[1] = iPoints;
    m_bPaid = true;
    // An older display is taken down before its pointer is overwritten.
    RemoveProgress();
    m_pProgress = IWorkSubjects::Get().CreateProgressDisplay(*pActor, "pickitem", *this);
    PostTeleportOfficerEvent("BEGIN", -1);
    return Yield();
}

void CTeleportOfficerAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    if (m_fEndTime > xTime) {
        // Percent of the way: started at 100 and ending at 110, time 104 gives 40. The branch runs
        // only before the end time, so it stays below 100.
        const TFixp xPart = FixpFromInt(100) * (xTime - m_fStartTime) / (m_fEndTime - m_fStartTime);
        PostTeleportOfficerEvent("PROGRESS", FixpToIntTrunc(xPart));
        return;
    }
    Actor* pActor = GetActor();
    ISpecialStateHosts& kHosts = ISpecialStateHosts::Get();
    // The slot is tested again because another officer may have taken it during the wait. m_bDone
    // is still false here, which leaves the refund to Cancel.
    if (!pActor || kHosts.IsOfficerSlotTaken(*pActor, m_iSlot)) {
        Finish("INVALID_SLOT");
        return;
    }
    if (Actor* pOfficer = kHosts.BringOfficer(*pActor, m_iSlot, m_strUnit)) {
        CQString strRace;
        CQString strReact("teleport_officer");
        // The race picks the reaction: a race of "elf" gives teleport_officer_elf, and an officer
        // without one gets the plain name.
        if (pOfficer->GetStr(strRace, SpecialKey("race")) && !strRace.IsEmpty())
            strReact.Append("_").AppendString(strRace);
        CreateReact(pOfficer, CQSID(strReact.GetText(), true), TFixp{}, false);
    }
    // Set before Finish, so that a Cancel from then on posts END and skips the refund.
    m_bDone = true;
    Finish(nullptr);
}

void CTeleportOfficerAS::Cancel()
{
    CActorState::Cancel();
    RemoveProgress();
    if (m_bDone) {
        PostTeleportOfficerEvent("END", -1);
        return;
    }
    PostTeleportOfficerEvent("CANCEL", -1);
    Actor* pActor = GetActor();
    if (m_bPaid && pActor)
        ISpecialStateHosts::Get().PayCost(*pActor, m_aiCost[0], m_aiCost[1], true);
    // Cleared after the refund, so a second Cancel does not pay it again.
    m_bPaid = false;
}

bool CTeleportOfficerAS::GetVar(CQSID sidName, CQVariant& out)
{
    // Progress names are answered first and all others go to the base state.
    return GetProgressVar(sidName, m_fDuration, m_fEndTime, LogicTime(), out) || CActorState::GetVar(sidName, out);
}

void CTeleportOfficerAS::PostTeleportOfficerEvent(const char* pszAction, int iValue)
{
    Actor* pActor = GetActor();
    if (!pActor || pActor->GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return;
    // Slots count from 0 here and from 1 in the event, so slot 0 is sent as 1. A negative iValue
    // leaves argValue out.
    IUIEvents::TArgs args{{"argSlot", double(m_iSlot + 1)}};
    if (iValue >= 0)
        args.emplace_back("argValue", double(iValue));
    IUIEvents::SendText("UNIT_TELEPORTOFFICER", {{"argAction", pszAction}}, args);
}

void CTeleportOfficerAS::RemoveProgress()
{
    if (m_pProgress)
        IWorkSubjects::Get().RemoveProgressDisplay(m_pProgress);
    // Set to null so that Start, Cancel and the destructor can each call this without removing a
    // display twice.
    m_pProgress = nullptr;
}

// ----------------------------------------------------------- repair drone

CRepairDroneAS::CRepairDroneAS() : CActorState("repairdrone"), m_fEndTime(kSpecialMax) {}

// f is the owner's hull ratio and c the number of drones attending it. Above half the owner wants
// one drone, between a quarter and half two, below a quarter three. At 0.4 one attending drone
// gives true and two give false. The bounds are strict, so exactly 0.25, 0.5 or 1 gives false.
bool CRepairDroneAS::OwnerNeedsDrone(TFixp f, int c)
{
    const TFixp xHalf = FixpFromDouble(0.5);
    const TFixp xQuarter = FixpFromDouble(0.25);
    const TFixp xOne = FixpFromInt(1);
    return (xHalf < f && f < xOne && c < 1) || (xQuarter < f && f < xHalf && c < 2) || (f < xQuarter && c < 3);
}

int CRepairDroneAS::Start(CLuaController* pController, uint32_t hDrone)
{
    CActorState::Start(pController);
    m_hDrone = hDrone;
    // Zero means the repair clock has not started; UpdateLogic starts it at the first damaged
    // target.
    m_fLastRepair = TFixp{};
    m_fEndTime = kSpecialMax;
    CMapObject* pDrone = SpecialObjectOf(hDrone);
    if (pDrone && ISpecialStateHosts::Get().FindRepairDrone(*pDrone))
        if (CMovementController* c = MovementOf(pDrone))
            if (CMovementBehavior* pFlight = c->GetBehavior(kDroneFlight, true); pFlight && !pFlight->IsActive())
                pFlight->SetActive(true);
    return Yield();
}

void CRepairDroneAS::Retarget(IRepairDrone& kDrone, uint32_t hTarget)
{
    // Keeping the same target does nothing, so calling this on every update does not clear and set
    // it again.
    if (kDrone.GetTargetHandle() == hTarget)
        return;
    kDrone.ClearTarget();
    kDrone.SetTarget(hTarget);
}

void CRepairDroneAS::UpdateLogic(TFixp xTime)
{
    CMapObject* pDroneObject = SpecialObjectOf(m_hDrone);
    IRepairDrone* pDrone = pDroneObject ? ISpecialStateHosts::Get().FindRepairDrone(*pDroneObject) : nullptr;
    // The cast means that only a Unit counts as owner. A missing drone, a missing owner and an
    // owner of another class all end in FAIL.
    Actor* pOwner = pDrone ? Unit::DynamicCast(SpecialObjectOf(pDrone->GetOwnerHandle())) : nullptr;
    if (!pOwner) {
        Finish("FAIL");
        return;
    }
    // The lifetime runs from the first update, not from Start: first updated at 50 with 30 to
    // live, the drone ends once time is past 80.
    if (m_fEndTime == kSpecialMax)
        m_fEndTime = xTime + pDrone->GetTimeToLive();
    if (m_fEndTime < xTime || pDrone->IsFinished()) {
        Finish("FAIL");
        return;
    }
    // A hull of zero would divide by zero, so the ratio is then taken as 0.
    const TFixp xRatio = pOwner->GetHull() > TFixp{} ? pOwner->GetCurHull() / pOwner->GetHull() : TFixp{};
    // The owner's need comes before any current target, and nothing is repaired in an update that
    // ends here.
    if (OwnerNeedsDrone(xRatio, ISpecialStateHosts::Get().CountAttendingDrones(*pOwner))) {
        Retarget(*pDrone, pOwner->GetHandle());
        return;
    }
    Actor* pTarget = CastToActor(SpecialObjectOf(pDrone->GetTargetHandle()));
    if (pTarget && pTarget->GetHull() != pTarget->GetCurHull()) {
        Vec3 kDronePos{};
        pDroneObject->GetPos(kDronePos);
        if (pTarget != pOwner) {
            // The state's sight is asked for first and its range second, with 2000 set before
            // either is read.
            TFixp xRange = FixpFromInt(2000);
            if (!GetFixp(SpecialKey("sight"), xRange))
                GetFixp(SpecialKey("range"), xRange);
            Vec3 kOwnerPos{};
            pOwner->GetPos(kOwnerPos);
            // The leash is measured from owner to drone, not to the target. A drone that strays
            // too far is sent back to its owner.
            if (Vec3Length(Vec3Sub(kOwnerPos, kDronePos)) > xRange) {
                Retarget(*pDrone, pOwner->GetHandle());
                return;
            }
        }
        // The first sight of a damaged target only starts the clock: with a tick of 2, seen at 10,
        // the first repair comes after 12.
        if (m_fLastRepair == TFixp{})
            m_fLastRepair = xTime;
        Vec3 kTargetPos{};
        pTarget->GetPos(kTargetPos);
        // Reach is twice the heal radius, so a radius of 50 repairs up to 100 away. Out of reach
        // the clock is left alone, so a repair that is due happens as soon as the target is near
        // enough.
        if (xTime - m_fLastRepair > pDrone->GetTickTime() &&
            Vec3Length(Vec3Sub(kTargetPos, kDronePos)) <= FixpFromInt(2) * pDrone->GetHealRadius()) {
            m_fLastRepair = xTime;
            pDrone->Repair(*pTarget);
        }
        // A damaged target is kept even when no repair was due.
        return;
    }
    // Reached with no target or an undamaged one. If the search finds nothing, the drone goes back
    // to its owner.
    uint32_t hFound = pDrone->FindTargets();
    if (!hFound)
        hFound = pOwner->GetHandle();
    Retarget(*pDrone, hFound);
}

void CRepairDroneAS::Cancel()
{
    CActorState::Cancel();
    CMapObject* pDrone = SpecialObjectOf(m_hDrone);
    if (!pDrone || !ISpecialStateHosts::Get().FindRepairDrone(*pDrone))
        return;
    if (CMovementController* c = MovementOf(pDrone)) {
        // Undoes the flight from Start, then resets the destination so that the drone does not
        // keep its last one.
        if (CMovementBehavior* pFlight = c->GetBehavior(kDroneFlight, true))
            pFlight->SetActive(false);
        c->SetDestination(Vec3{});
        c->MarkVelocityChanged();
    }
}

// CDefaultAS is registered as abstract because it only serves as a base, here for barrage and
// shield_stance.
QCLASS_REGISTER_ABSTRACT(CDefaultAS, CActorState)
QCLASS_REGISTER(barrage, CDefaultAS)
QCLASS_REGISTER(shield_stance, CDefaultAS)
QCLASS_REGISTER(CBirdAS, CActorState)
QCLASS_REGISTER(CRainOfFireAS, CActorState)
QCLASS_REGISTER(CTeleportOfficerAS, CActorState)
QCLASS_REGISTER(CRepairDroneAS, CActorState)
