/*
 * Runs the states a unit is in while its Lua program waits: sleeping, idling, moving, fighting,
 * being stunned or about to be destroyed. A Start first calls the base Start, which stores the
 * controller and makes the state current; actor, logic time and Lua call state are all reached
 * through that controller. Most starts then suspend the program with Yield, Update drives
 * UpdateLogic with the logic time, and Finish resumes the program with or without a result text.
 * Weapon and abilities are found through two replaceable query functions shared by all states.
 */
#include "Src/Game/Actors/ActorStates.h"

#include <cstring>

#include <lua.hpp>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/TScriptState.h"

// The unit's ability controller (Abilities.cpp).
IStateAbilities* AbilitiesOfActor(Actor& kActor);

namespace
{
// The largest finite float, used as "no limit", and negated as "long ago". The sleep and idle
// starts test for it before adding a duration, so the marker is stored unchanged.
const TFixp kStateMax = FixpFromBits(0x7F7FFFFFu);
const TFixp kStateOne = FixpFromInt(1);

bool s_bStateTrace = false;
bool s_bDetailTrace = false;

IStateWeapon* WeaponOfActor(Actor& kActor)
{
    // Null both without a weapon and with one that does not implement IStateWeapon.
    return dynamic_cast<IStateWeapon*>(kActor.GetWeapon());
}


// Never null, because the setters put the built-in query in place of a null one. The lookups below
// therefore call them unchecked.
TStateWeaponQuery s_pfnWeapon = &WeaponOfActor;
TStateAbilitiesQuery s_pfnAbilities = &AbilitiesOfActor;

CQString Text(TFixp x)
{
    return FixpToText(x);
}

CQString Text(const CQSID& s)
{
    return s.GetText();
}
}  // namespace

TStateWeaponQuery SetStateWeaponQuery(TStateWeaponQuery pfnQuery)
{
    TStateWeaponQuery pfnOld = s_pfnWeapon;
    s_pfnWeapon = pfnQuery ? pfnQuery : &WeaponOfActor;
    return pfnOld;
}

TStateAbilitiesQuery SetStateAbilitiesQuery(TStateAbilitiesQuery pfnQuery)
{
    TStateAbilitiesQuery pfnOld = s_pfnAbilities;
    s_pfnAbilities = pfnQuery ? pfnQuery : &AbilitiesOfActor;
    return pfnOld;
}

IStateWeapon* GetStateWeapon(Actor& kActor)
{
    return s_pfnWeapon(kActor);
}

IStateAbilities* FindStateAbilities(Actor& kActor)
{
    return s_pfnAbilities(kActor);
}

void SetActorStateTrace(bool bStates, bool bDetail)
{
    s_bStateTrace = bStates;
    s_bDetailTrace = bDetail;
}

bool ActorStateTraceOn()
{
    return s_bStateTrace && NetLogEnabled();
}

bool ActorDetailTraceOn()
{
    return s_bDetailTrace && NetLogEnabled();
}

// ------------------------------------------------------------------ base

CActorState::CActorState(const char* pszName) : m_sidName(pszName, true) {}

Actor* CActorState::GetActor() const
{
    return m_pController ? m_pController->GetActor() : nullptr;
}

TFixp CActorState::LogicTime() const
{
    // Zero without a controller, actor or map, so an end time computed then is simply the
    // duration.
    Actor* pActor = GetActor();
    return pActor && pActor->GetMap() ? pActor->GetMap()->GetLogicTime() : g_fixpZero;
}

void CActorState::Start(CLuaController* pController)
{
    m_pController = pController;
    if (pController)
        pController->SetCurrentState(this);
    // The same state object can be started again and again; members a derived Start does not reset
    // keep their values from the last run.
    ++m_iStartCount;
    if (ActorStateTraceOn())
        LogPrintf("NET", "STATE: %s, Time started: %s\r\n", Text(m_sidName).GetText(), Text(LogicTime()).GetText());
}

void CActorState::Cancel()
{
    // IsAbilityActive is true only with a controller and abilities, so the chain needs no further
    // checks. Cancel neither clears the current state nor resumes the program.
    if (IsAbilityActive())
        m_pController->GetAbilities()->StopAbility();
}

void CActorState::Finish(const char* pszResult)
{
    CLuaController* pController = m_pController;
    if (!pController)
        return;
    Actor* pOwner = pController->GetActor();
    if (ActorStateTraceOn())
        LogPrintf("NET", "STATE: %s, Time finished: %s, result: %s, Actor: %d\r\n", Text(m_sidName).GetText(),
                  Text(LogicTime()).GetText(), pszResult ? pszResult : "NULL",
                  pOwner ? static_cast<int>(pOwner->GetHandle()) : 0);
    // Must come before the resume: the program may start its next state inside ResumeScript, and
    // clearing afterwards would wipe that one out.
    pController->SetCurrentState(nullptr);
    lua_State* T = pController->GetThread();
    // Only a suspended program can be resumed. When a state finishes inside its own Start, the
    // program is still running, and clearing the current state is all that happens.
    if (!T || lua_status(T) != LUA_YIELD)
        return;
    if (pszResult) {
        lua_pushstring(T, pszResult);
        ResumeScript(T, 1);
    } else {
        ResumeScript(T, 0);
    }
}

void CActorState::Update(TFixp xTime)
{
    if (CanUpdate(xTime))
        UpdateLogic(xTime);
}

int CActorState::Yield()
{
    lua_State* L = m_pController ? m_pController->m_pCallState : nullptr;
    if (!L)
        return -1;
    // Lua requires lua_yield to be the return expression of the C function, so a Start has to do
    // all its work before it returns Yield().
    return lua_yield(L, 0);
}

int CActorState::PushResult(const char* pszResult)
{
    lua_State* L = m_pController ? m_pController->m_pCallState : nullptr;
    if (!L)
        return 0;
    lua_pushstring(L, pszResult);
    return 1;
}

bool CActorState::SaveVars(CQVarObject& kVars)
{
    IStateAbilities* pAbilities = m_pController ? m_pController->GetAbilities() : nullptr;
    // A null id is saved when no ability runs.
    const CQSID sidAbility = pAbilities && pAbilities->HasRunningAbility() ? pAbilities->GetRunningAbility() : CQSID();
    kVars.SetVar(CQSID("ability", true), sid(sidAbility));
    kVars.SetVar(CQSID("last_tick_time", true), fixp(m_fLastAbilityTick));
    return true;
}

// True means an ability is running, so the caller should leave the unit to it. Only a successful
// start moves the tick: after one at 10, a call at 10.5 returns false without asking and one at 11
// asks again, while a failed attempt may be repeated at once. Because the time test comes first,
// callers check IsAbilityActive beforehand.
bool CActorState::TryAbility(TFixp xTime, const CQSID* pTrigger)
{
    if (xTime - m_fLastAbilityTick < kStateOne)
        return false;
    IStateAbilities* pAbilities = m_pController ? m_pController->GetAbilities() : nullptr;
    if (!pAbilities)
        return false;
    if (pAbilities->HasRunningAbility())
        return true;
    if (!pAbilities->PerformAbility(pTrigger ? *pTrigger : m_sidName))
        return false;
    m_fLastAbilityTick = xTime;
    return true;
}

bool CActorState::IsAbilityActive()
{
    IStateAbilities* pAbilities = m_pController ? m_pController->GetAbilities() : nullptr;
    return pAbilities && pAbilities->HasRunningAbility();
}

void CActorState::UpdateAbilities(TFixp xTime)
{
    if (IStateAbilities* pAbilities = m_pController ? m_pController->GetAbilities() : nullptr)
        pAbilities->UpdateStateTime(m_sidName, xTime);
}

// ----------------------------------------------------------------- sleep

int CSleepAS::Start(CLuaController* pController, TFixp xDuration, bool bIdleAfter)
{
    CActorState::Start(pController);
    m_bIdleAfter = bIdleAfter;
    m_fEndTime = xDuration == kStateMax ? kStateMax : LogicTime() + xDuration;
    return Yield();
}

void CSleepAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    // A running ability delays the end. A sleep due at 5 with an ability lasting until 7 finishes
    // in the first update that finds the ability gone.
    if (m_fEndTime <= xTime && !IsAbilityActive())
        Finish(nullptr);
}

void CSleepAS::Cancel()
{
    CActorState::Cancel();
    // Applies to a cancelled sleep only; one that runs out resumes the program without playing
    // idle here.
    if (m_bIdleAfter && m_pController)
        if (Actor* pOwner = GetActor())
            pOwner->PlayIdle(m_pController);
}

// ----------------------------------------------------------- auto-destroy

int CAutoDestroyAS::Start(CLuaController* pController, TFixp xDelay)
{
    CActorState::Start(pController);
    m_fEndTime = LogicTime() + xDelay;
    return Yield();
}

void CAutoDestroyAS::UpdateLogic(TFixp xTime)
{
    if (!(m_fEndTime <= xTime) || !m_pController)
        return;
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CController::KILLSELF: %s(%d)\r\n", "Src/Game/ActorStates.cpp", __LINE__);
    // The end is reported through the controller's update result. Finish is not called, so the
    // waiting program is not resumed from here.
    m_pController->SetUpdateResult(5);
}

// ------------------------------------------------------------------ idle

CIdleAS::CIdleAS() : CActorState("idle"), m_fNextAnimTime(-kStateMax), m_fLastAnimTime(-kStateMax) {}

int CIdleAS::Start(CLuaController* pController, TFixp xDuration)
{
    CActorState::Start(pController);
    Actor* pOwner = GetActor();
    if (pOwner)
        if (auto* pMovement = static_cast<CMovementController*>(pOwner->GetMovementController())) {
            // Stops whatever motion the unit still had. The cast relies on the movement controller
            // being a CMovementController.
            pMovement->SetVelocity(Vec3{});
        }
    const TFixp xNow = LogicTime();
    m_fWakeUpTime = xDuration == kStateMax ? kStateMax : xNow + xDuration;
    if (ActorDetailTraceOn()) {
        LogPrintf("NET", "CIdleAS: now:%s, wake:%s\r\n", Text(xNow).GetText(), Text(m_fWakeUpTime).GetText());
        LogPrintf("NET", "CIdleAS: anim:%s, target:%s\r\n", Text(m_sidIdleAnim).GetText(),
                  pOwner ? Text(pOwner->GetAnim()).GetText() : "");
    }
    // Going idle again must not restart an animation that is still playing. If one of length 4 was
    // chosen at 10, an idle started at 12 keeps it, provided the actor still plays it; from 14 on
    // a new choice is made. This works because the members outlive the previous idle.
    const bool bKeep = !m_sidIdleAnim.IsNull() && pOwner && pOwner->GetAnim() == m_sidIdleAnim &&
                       m_fNextAnimTime > xNow;
    if (!bKeep) {
        // An ability has precedence over an animation; one is chosen only when no ability is
        // running or starts.
        if (!TryAbility(xNow, nullptr))
            ChooseIdleAnim(xNow);
        else if (ActorDetailTraceOn())
            LogPrintf("NET", "CIdleAS: ability started\r\n");
    }
    return Yield();
}

void CIdleAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    // A running ability also holds back the wake-up, even when its time has passed.
    if (IsAbilityActive())
        return;
    if (m_fWakeUpTime > xTime) {
        // The animation is renewed strictly after its end, with abilities tried again at each such
        // moment.
        if (xTime > m_fNextAnimTime && !TryAbility(xTime, nullptr))
            ChooseIdleAnim(xTime);
        return;
    }
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CIdleAS: finish: now:%s, wake:%s\r\n", Text(xTime).GetText(),
                  Text(m_fWakeUpTime).GetText());
    Finish(nullptr);
}

std::vector<CQSID> CIdleAS::IdleCandidates(const std::vector<CQSID>& vecNames)
{
    std::vector<CQSID> out;
    // The whole list is searched for the exact name first, so the position of "IDLE" does not
    // matter: "walk", "idle1", "IDLE" gives just "IDLE". Without it the result would be "idle1".
    // Both comparisons are case-sensitive.
    for (const CQSID& s : vecNames) {
        const CQString str = s.GetText();
        const char* psz = str.GetText();
        if (psz && std::strcmp(psz, "IDLE") == 0)
            return {s};
    }
    for (const CQSID& s : vecNames) {
        const CQString str = s.GetText();
        const char* psz = str.GetText();
        if (psz && std::strncmp(psz, "idle", 4) == 0 && out.size() < 20)
            out.push_back(s);
    }
    return out;
}

void CIdleAS::ChooseIdleAnim(TFixp xTime)
{
    Actor* pOwner = GetActor();
    if (!pOwner)
        return;
    std::vector<CQSID> vecNames;
    if (TModelData* pModel = pOwner->GetModel())
        for (CGBSequence* pSequence : pModel->m_aAnimData)
            if (pSequence)
                vecNames.push_back(pSequence->m_sidId);
    const std::vector<CQSID> vecCandidates = IdleCandidates(vecNames);
    if (vecCandidates.empty()) {
        // Without this delay a model that has no idle animation would be searched again at every
        // update.
        m_fNextAnimTime = xTime + FixpFromInt(2);
        if (ActorDetailTraceOn())
            LogPrintf("NET", "CIdleAS: anim:no idle, next:%s\r\n", Text(m_fNextAnimTime).GetText());
        return;
    }
    size_t uIndex = 0;
    // The map's generator is asked only when there is a real choice; an added or dropped draw
    // would change what later callers receive. A draw of 7 among 3 candidates picks index 1.
    // Without a map the first candidate is taken.
    if (vecCandidates.size() >= 2) {
        BaseMap* pMap = pOwner->GetMap();
        const uint32_t uDraw = pMap ? pMap->GetRandom("Src/Game/ActorStates.cpp", __LINE__) : 0u;
        uIndex = uDraw % vecCandidates.size();
    }
    m_sidIdleAnim = vecCandidates[uIndex];
    pOwner->PlayAnim(m_sidIdleAnim, -200, kStateMax, m_pController ? m_pController->GetThread() : nullptr);
    CAnimation* pAnim = pOwner->FindAnim(m_sidIdleAnim, true);
    // An animation that is not found counts as length 0, so the next later update chooses again.
    const TFixp xLength = pAnim ? pAnim->GetLength() : g_fixpZero;
    m_fNextAnimTime = xTime + xLength;
    m_fLastAnimTime = xTime;
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CIdleAS: anim:%s, next:%s, last:%s, anim length: %s\r\n", Text(m_sidIdleAnim).GetText(),
                  Text(m_fNextAnimTime).GetText(), Text(m_fLastAnimTime).GetText(), Text(xLength).GetText());
}

bool CIdleAS::SaveVars(CQVarObject& kVars)
{
    CActorState::SaveVars(kVars);
    kVars.SetVar(CQSID("wake_up_time", true), fixp(m_fWakeUpTime));
    kVars.SetVar(CQSID("next_anim_time", true), fixp(m_fNextAnimTime));
    kVars.SetVar(CQSID("last_anim_time", true), fixp(m_fLastAnimTime));
    kVars.SetVar(CQSID("anim", true), sid(m_sidIdleAnim));
    return true;
}

// ------------------------------------------------------------------ move

int CMoveAS::Start(CLuaController* pController, const Vec3& kPoint, uint32_t hTarget, TFixp xMinRange,
                   TFixp xMaxRange, TFixp xTimeout)
{
    CActorState::Start(pController);
    Actor* pOwner = GetActor();
    TMoveOrder kOrder;
    kOrder.m_kPoint = kPoint;
    kOrder.m_uTarget = hTarget;
    kOrder.m_xMinRange = xMinRange;
    kOrder.m_xMaxRange = xMaxRange;
    kOrder.m_xTimeout = xTimeout;
    // The order carries this state along, so that the mover can end it through Finish. A nonzero
    // answer from StartMove means that the move was refused.
    if (!pOwner || StartMove(*pOwner, kOrder, this)) {
        // The program goes on at once: no move is left waiting for an end.
        if (pController && pController->GetCurrentState() == this)
            pController->SetCurrentState(nullptr);
        return PushResult("IMMOVABLE");
    }
    return Yield();
}

void CMoveAS::UpdateLogic(TFixp)
{
    // Arrival is not tested here. This only keeps the program from waiting for a unit that has
    // lost its actor or movement controller.
    Actor* pOwner = GetActor();
    if (!pOwner || !pOwner->GetMovementController())
        Finish("IMMOVABLE");
}

void CMoveAS::Cancel()
{
    CActorState::Cancel();
    if (Actor* pOwner = GetActor())
        CancelMove(*pOwner);
}

// ----------------------------------------------------------------- fight

CFightAS::CFightAS() : CActorState("fight"), m_fFightStartTime(-kStateMax) {}

int CFightAS::Start(CLuaController* pController, bool bSingleShot)
{
    CActorState::Start(pController);
    Actor* pOwner = GetActor();
    m_pWeapon = pOwner ? GetStateWeapon(*pOwner) : nullptr;
    if (!m_pWeapon)
        return PushResult("NOWEAPON");
    // A target needs an object handle; a record with only a point counts as no target.
    if (pOwner->GetAttackTarget().m_uHandle == 0)
        return PushResult("NOTARGET");
    m_bSingleShot = bSingleShot;
    m_iUpdateCount = 0;
    m_fFightStartTime = LogicTime();
    // The weapon gets a pointer back to this state without owning it; Cancel clears it.
    m_pWeapon->m_pFightState = this;
    CQSID sidAnim = m_pWeapon->m_spIdleAnim;
    if (sidAnim.IsNull())
        sidAnim = m_pWeapon->m_spShootAnim;
    if (sidAnim.IsNull())
        sidAnim = CQSID("idle", true);
    pOwner->PlayAnim(sidAnim, -180, kStateMax, this);
    if (!m_pWeapon->IsActive()) {
        m_pWeapon->UpdatePhase2(m_fFightStartTime);
        // The weapon's update may already have finished the fight. The program has not been
        // suspended yet, so it goes on with no result; yielding now would leave it waiting with no
        // state to wake it.
        if (!IsCurrent())
            return 0;
    }
    return Yield();
}

void CFightAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    if (!m_pWeapon || IsAbilityActive())
        return;
    IStateWeapon* pWeapon = m_pWeapon;
    // Read before the weapon is updated below, so the later tests judge the state in which this
    // update began.
    const bool bWaiting = pWeapon->m_eFireState == 4;
    // Counts only a shot made since the fight began, and only once the firing interval has passed.
    // With a start at 10, a shot at 12 and a rate of 3 it holds from 15 on; a shot at 9 never
    // counts.
    const bool bShotDone = pWeapon->m_fLastShot >= m_fFightStartTime && xTime >= pWeapon->m_fLastShot + pWeapon->m_fFireRate;
    // A weapon without bursts ends a single shot here, before it can be driven again. One with
    // bursts ends further down, once it is pausing between them.
    if (m_bSingleShot && bShotDone && pWeapon->m_nMaxBursts == 0) {
        Finish(nullptr);
        return;
    }
    if (!pWeapon->IsActive()) {
        pWeapon->UpdatePhase2(xTime);
        // The update can end the fight and resume the program, which may already have started
        // another state; nothing more may be done for this one.
        if (!IsCurrent())
            return;
        ++m_iUpdateCount;
    }
    if (bWaiting) {
        if (m_bSingleShot && bShotDone) {
            Finish(nullptr);
            return;
        }
    } else {
        static const CQSID s_sidShoot("shoot", true);
        // Abilities triggered by "shoot" get their chance only outside the pause between bursts.
        if (TryAbility(xTime, &s_sidShoot))
            return;
    }
    Actor* pOwner = GetActor();
    Actor* pTarget = pOwner ? CastToActor(FindObjectByID(pOwner->GetAttackTarget().m_uHandle)) : nullptr;
    // Checked anew in each update that gets this far, because the target may have vanished, become
    // untargetable or changed sides since the start.
    if (!pTarget || !pTarget->IsTargetable() || !IsEnemy(pOwner, pTarget)) {
        Finish("NOTARGET");
        return;
    }
    // The margin lets a target drift somewhat before the fight is given up: with a range of 500 it
    // ends beyond 1500.
    if (DistanceBetweenObjects(*pOwner, *pTarget) > pOwner->GetAttackRange(pTarget) + FixpFromInt(1000)) {
        Finish("OUTOFRANGE");
        return;
    }
    if (pWeapon->m_eFireState != 0)
        return;
    // An idle weapon ends the fight only if it was updated before. If the count is still 0, this
    // update merely marks it, and the fight ends at the next one that finds the weapon idle.
    if (m_iUpdateCount != 0)
        Finish(nullptr);
    else
        m_iUpdateCount = 1;
}

void CFightAS::Cancel()
{
    CActorState::Cancel();
    // Cleared so that the weapon does not keep pointing at a fight that is over.
    if (m_pWeapon)
        m_pWeapon->m_pFightState = nullptr;
    if (Actor* pOwner = GetActor())
        pOwner->PlayIdle(this);
}

// ------------------------------------------------------------------ stun

int CStunAS::Start(CLuaController* pController, TFixp xDuration)
{
    CActorState::Start(pController);
    m_fEndTime = LogicTime() + xDuration;
    // The interrupted program is kept in m_kSave until the stun is over; the destructor releases
    // the save. The start returns 0 rather than Yield.
    SavePrgState(pController, m_kSave);
    if (Actor* pOwner = GetActor())
        pOwner->PlayAnim(CQSID(), 100, kStateMax, pController ? pController->GetThread() : nullptr);
    return 0;
}

void CStunAS::UpdateLogic(TFixp xTime)
{
    // The stun ends by putting the saved program back instead of resuming one through Finish.
    if (m_fEndTime <= xTime)
        RestorePrgState(m_pController, m_kSave);
}

void CStunAS::Cancel()
{
    CActorState::Cancel();
    if (Actor* pOwner = GetActor())
        pOwner->PlayIdle(m_pController ? m_pController->GetThread() : nullptr);
}

void SetActorTargetRecord(const CTarget* pRecord, Actor& kActor)
{
    CTarget& kTarget = kActor.GetAttackTarget();
    if (pRecord) {
        CopyTargetRecord(kTarget, *pRecord);
        return;
    }
    // With handle 0 in the cleared record, a fight started afterwards answers "NOTARGET".
    kTarget = CTarget(0, Vec3{kStateMax, g_fixpZero, g_fixpZero}, g_fixpZero, g_fixpZero);
}

QCLASS_REGISTER_ABSTRACT(CActorState, CQVarObject)
QCLASS_REGISTER(CSleepAS, CActorState)
QCLASS_REGISTER(CAutoDestroyAS, CActorState)
QCLASS_REGISTER(CIdleAS, CActorState)
QCLASS_REGISTER(CMoveAS, CActorState)
QCLASS_REGISTER(CFightAS, CActorState)
QCLASS_REGISTER(CStunAS, CActorState)
