// The work states: building a site, repairing, picking up an artifact and
// operating an object; the progress gauge that the timed ones show.
#include <cfloat>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "Src/Game/Data/CGameData.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
const TFixp kWorkFltMax = FixpFromBits(0x7F7FFFFFu);

IWorkSubjects g_WorkDefaultSubjects;
IWorkSubjects* g_pWorkSubjects = nullptr;

CQSID WorkKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The states keep ids instead of pointers and resolve them here on each use, so a target that has
// gone shows up as null rather than as a dangling pointer.
CMapObject* ObjectOf(uint32_t hObject)
{
    return hObject ? CMapObject::DynamicCast(FindObjectByID(hObject)) : nullptr;
}

Vec3 CentreOf(CWorldObject& kObject)
{
    Vec3 kCentre{};
    kObject.GetCenter(kCentre);
    return kCentre;
}

// Turns a unit toward a point (no turn for a null direction).
void TurnToward(Actor& kUnit, const Vec3& kFrom, const Vec3& kTo)
{
    const Vec3 kDirection = Vec3Sub(kTo, kFrom);
    if (kDirection.x == TFixp{} && kDirection.y == TFixp{} && kDirection.z == TFixp{})
        return;
    // Actors that are not units keep their direction.
    if (CastToUnit(&kUnit))
        kUnit.SetDirection(kDirection, Vec3{TFixp{}, TFixp{}, g_fixpOne});
}

bool IsLocalFaction(Actor& kActor)
{
    return kActor.GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot();
}
}  // namespace

// Installing null through SetCurrent brings the default subjects back.
IWorkSubjects& IWorkSubjects::Get()
{
    return g_pWorkSubjects ? *g_pWorkSubjects : g_WorkDefaultSubjects;
}

void IWorkSubjects::SetCurrent(IWorkSubjects* pSubjects)
{
    g_pWorkSubjects = pSubjects;
}

// A cross cast: the object must itself implement the interface, otherwise the answer is null.
IBuilding* IWorkSubjects::FindBuilding(CMapObject& kObject)
{
    return dynamic_cast<IBuilding*>(&kObject);
}

IArtifact* IWorkSubjects::FindArtifact(CMapObject& kObject)
{
    return dynamic_cast<IArtifact*>(&kObject);
}

// Also answers false when the loaded data is missing or is not a CGameData.
bool IWorkSubjects::PickUpItem(int iDropId, int iFaction, bool bLocalPlayerOnly, bool bPlaySound)
{
    CGameData* pData = dynamic_cast<CGameData*>(g_Data);
    return pData && pData->PickUpItem(iDropId, iFaction, bLocalPlayerOnly, bPlaySound);
}

// ------------------------------------------------------------------ build

int CBuildAS::Start(CLuaController* pController, uint32_t hSite, int iPhase)
{
    // A missing site or unit finishes the state at once and returns 0 instead of yielding. Whether
    // the object really is a construction site is first tested in UpdateLogic.
    CActorState::Start(pController);
    m_hSite = hSite;
    m_iPhase = iPhase;
    CMapObject* pSite = ObjectOf(hSite);
    Actor* pUnit = GetActor();
    if (!pSite || !pUnit) {
        Finish(nullptr);
        return 0;
    }
    TurnToward(*pUnit, CentreOf(*pUnit), CentreOf(*pSite));
    // Starting the clock here makes the first update count only the time since the start.
    m_fLastUpdate = LogicTime();
    return Yield();
}

// Passes the time since the last update to the site and lets its answer steer the state: 1 ends
// this phase, 2 ends the building, and other values keep the state running.
void CBuildAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    CMapObject* pSite = ObjectOf(m_hSite);
    IConstructionSite* pConstruction = pSite ? IWorkSubjects::Get().FindConstructionSite(*pSite) : nullptr;
    if (!pConstruction || !CastToUnit(GetActor())) {
        Finish("FAIL");
        return;
    }
    const TFixp xElapsed = xTime - m_fLastUpdate;
    m_fLastUpdate = xTime;
    const int iResult = pConstruction->UpdateProgress(xElapsed, m_iPhase);
    if (iResult == 1)
        Finish("NEXT_PHASE");
    else if (iResult == 2)
        Finish("FINISHED");
}

// ----------------------------------------------------------------- repair

int CRepairAS::Start(CLuaController* pController, uint32_t hTarget, TFixp xDuration)
{
    // Refuses a dead target as well as a missing one. The duration is a limit on the whole repair,
    // not an estimate of how long it takes.
    CActorState::Start(pController);
    m_hTarget = hTarget;
    CMapObject* pTarget = ObjectOf(hTarget);
    Actor* pUnit = GetActor();
    if (!pTarget || (pTarget->GetStateBits() & CMapObject::STATE_DEAD) != 0 || !pUnit) {
        Finish(nullptr);
        return 0;
    }
    TurnToward(*pUnit, CentreOf(*pUnit), CentreOf(*pTarget));
    m_fLastUpdate = LogicTime();
    m_fEndTime = LogicTime() + xDuration;
    return Yield();
}

// Repairs a building through its cost calculation and a unit through Heal. An object that counts
// as a building is never treated as a unit. The time limit is tested before any work, so the tick
// that reaches it repairs nothing.
void CRepairAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    CMapObject* pTarget = ObjectOf(m_hTarget);
    IBuilding* pBuilding = pTarget ? IWorkSubjects::Get().FindBuilding(*pTarget) : nullptr;
    Unit* pPatient = pBuilding ? nullptr : CastToUnit(pTarget);
    Actor* pRepairer = GetActor();
    if ((!pBuilding && !pPatient) || !CastToUnit(pRepairer)) {
        Finish("FAIL");
        return;
    }
    if (xTime >= m_fEndTime) {
        Finish("TIMEOUT");
        return;
    }
    const TFixp xElapsed = xTime - m_fLastUpdate;
    m_fLastUpdate = xTime;
    if (pBuilding) {
        // When the cost calculation answers false the state ends for lack of resources, without
        // asking whether repair is still needed.
        if (!pBuilding->CalcRepairCost(xElapsed))
            Finish("INSUFFICIENT_RESOURCES");
        else if (!pBuilding->NeedsRepair())
            Finish("FINISHED");
        return;
    }
    Actor* pUnit = pPatient;
    // The distance is measured between centres and exactly 150 is still in reach. Moving out of
    // reach counts as finished, not as a failure.
    if (pUnit->IsInteractive() || Vec3Length(Vec3Sub(CentreOf(*pUnit), CentreOf(*pRepairer))) > FixpFromInt(150)) {
        Finish("FINISHED");
        return;
    }
    // Restores a tenth of the full hull per unit of time: a hull of 500 over 0.5 gets 500 * 0.5 /
    // 10 = 25. No healer is passed, so nobody earns experience for it, but the patient's healing
    // modifier still applies.
    pUnit->Heal(pUnit->GetHull() * xElapsed / FixpFromInt(10), nullptr);
    if (pUnit->GetCurHull() >= pUnit->GetHull())
        Finish("FINISHED");
}

// ---------------------------------------------------------- timed states

bool GetProgressVar(const CQSID& sidName, TFixp xDuration, TFixp xEndTime, TFixp xNow, CQVariant& out)
{
    // Current progress is the time since the start, worked back from the end time: with duration
    // 10, end 110 and now 103 it is 103 - 110 + 10 = 3. It is not clamped, so it passes the
    // maximum once the end time is over.
    static const CQSID s_sidMax("max_progress", true);
    static const CQSID s_sidCur("cur_progress", true);
    if (sidName == s_sidMax)
        return out.AssignFrom(fixp(xDuration));
    if (sidName == s_sidCur)
        return out.AssignFrom(fixp(xNow - xEndTime + xDuration));
    return false;
}

// The two progress names are answered first; other names go on to the base class.
bool CTimedWorkAS::GetVar(CQSID sidName, CQVariant& out)
{
    return GetProgressVar(sidName, m_fDuration, m_fEndTime, LogicTime(), out) || CActorState::GetVar(sidName, out);
}

// Removes an earlier gauge first, so the state holds at most one and loses track of none.
void CTimedWorkAS::ShowProgress(CMapObject& kBound, const char* pszKind)
{
    RemoveProgress();
    m_pProgress = IWorkSubjects::Get().CreateProgressDisplay(kBound, pszKind, *this);
}

void CTimedWorkAS::RemoveProgress()
{
    if (m_pProgress)
        IWorkSubjects::Get().RemoveProgressDisplay(m_pProgress);
    // Clearing the pointer makes a second call harmless, which matters because both the normal end
    // and Cancel come through here.
    m_pProgress = nullptr;
}

// -------------------------------------------------------------- pick item

int CPickItemAS::Start(CLuaController* pController, uint32_t hArtifact)
{
    // The artifact's picker acts as a lock: it is tested here, set once the state is under way,
    // and cleared on completion or Cancel. Both refusals return 0 before the base start, so the
    // state never begins.
    CMapObject* pObject = ObjectOf(hArtifact);
    IArtifact* pArtifact = pObject ? IWorkSubjects::Get().FindArtifact(*pObject) : nullptr;
    if (!pArtifact)
        return 0;
    Actor* pUnit = pController ? pController->GetActor() : nullptr;
    if (pArtifact->GetPicker()) {
        // Only the local player's own unit reports that the artifact is busy; for other factions
        // the refusal is silent.
        if (pUnit && IsLocalFaction(*pUnit)) {
            IActionServices::Get().ShowErrorMessage("strobjbusy");
            IActionServices::Get().PlayInterfaceSound("data/speech/advisor/object busy.wav", 4);
        }
        return 0;
    }
    CActorState::Start(pController);
    m_hArtifact = hArtifact;
    // Used when there is no game data; otherwise the "consts" entry can replace it.
    m_fDuration = FixpFromInt(10);
    if (g_Data)
        g_Data->GetFixp(WorkKey("pick_item_duration"), WorkKey("consts"), m_fDuration);
    m_fEndTime = LogicTime() + m_fDuration;
    if (pUnit)
        TurnToward(*pUnit, pUnit->GetPosition(), pObject->GetPosition());
    ShowProgress(*pObject, "pickitem");
    pArtifact->SetPicker(pUnit);
    return Yield();
}

// Waits for the end time, then hands the item to the unit's faction and destroys the artifact on
// the map. The object is looked up on each tick because it can vanish during the wait.
void CPickItemAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    CMapObject* pObject = ObjectOf(m_hArtifact);
    IArtifact* pArtifact = pObject ? IWorkSubjects::Get().FindArtifact(*pObject) : nullptr;
    Actor* pUnit = GetActor();
    if (!pArtifact || !CastToUnit(pUnit)) {
        Finish("FAIL");
        return;
    }
    if (m_fEndTime > xTime)
        return;
    int_ kDrop(-1);
    pObject->GetVar(WorkKey("drop_id"), kDrop);
    if (IWorkSubjects::Get().PickUpItem(kDrop.m_iValue, pUnit->GetFaction(), true, false) && IsLocalFaction(*pUnit))
        IActionServices::Get().PlayInterfaceSound("data/speech/advisor/item taken.wav", 4);
    // The picker and the gauge are tied to the object, so both are released before it is
    // destroyed.
    pArtifact->SetPicker(nullptr);
    RemoveProgress();
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", __FILE__, __LINE__);
    // With the id cleared, a later Cancel finds no artifact and leaves the picker alone.
    m_hArtifact = 0;
    DestroyMapObject(pObject);
    Finish(nullptr);
}

// Frees the artifact so that another unit can pick it up.
void CPickItemAS::Cancel()
{
    CActorState::Cancel();
    RemoveProgress();
    if (CMapObject* pObject = ObjectOf(m_hArtifact))
        if (IArtifact* pArtifact = IWorkSubjects::Get().FindArtifact(*pObject))
            pArtifact->SetPicker(nullptr);
}

// --------------------------------------------------------- operate target

int COperateTargetAS::Start(CLuaController* pController, uint32_t hTarget, int iDuration)
{
    // A switch decides for itself whether the unit may use it and how long that takes; for other
    // targets iDuration counts. A missing target returns 0 before the base start, while a refused
    // switch finishes the state and pushes "CANCELED".
    m_bEnded = false;
    Actor* pTarget = CastToActor(ObjectOf(hTarget));
    if (!pTarget)
        return 0;
    CActorState::Start(pController);
    Actor* pUnit = GetActor();
    if (ISwitchUse* pSwitch = IWorkSubjects::Get().FindSwitch(*pTarget)) {
        if (!pUnit || !pSwitch->StartUse(*pUnit)) {
            Finish(nullptr);
            return PushResult("CANCELED");
        }
        pUnit->PlayAnim(pSwitch->GetUseAnim(), 0, kWorkFltMax, this);
        m_fDuration = pSwitch->GetUseDuration();
    } else {
        m_fDuration = FixpFromInt(iDuration);
    }
    m_hTarget = hTarget;
    m_fEndTime = LogicTime() + m_fDuration;
    if (pUnit)
        TurnToward(*pUnit, pUnit->GetPosition(), pTarget->GetPosition());
    ShowProgress(*pTarget, "pickitem");
    return Yield();
}

void COperateTargetAS::UpdateLogic(TFixp xTime)
{
    UpdateAbilities(xTime);
    Actor* pTarget = CastToActor(ObjectOf(m_hTarget));
    if (!pTarget || !CastToUnit(GetActor())) {
        m_bEnded = true;
        Finish("FAIL");
        return;
    }
    // A switch does not end by the clock here; its use ends through FinishUse.
    if (IWorkSubjects::Get().FindSwitch(*pTarget))
        return;
    if (m_fEndTime <= xTime) {
        m_bEnded = true;
        RemoveProgress();
        Finish("SUCCESS");
    }
}

// Marks the use as ended before finishing, so that a following Cancel does not end it a second
// time on the switch.
void COperateTargetAS::FinishUse(const char* pszResult)
{
    m_bEnded = true;
    RemoveProgress();
    Finish(pszResult);
}

void COperateTargetAS::Cancel()
{
    // For a switch target the unit goes back to idle in either case, but the switch is told of an
    // aborted use only if the use had not already ended.
    CActorState::Cancel();
    RemoveProgress();
    Actor* pTarget = CastToActor(ObjectOf(m_hTarget));
    ISwitchUse* pSwitch = pTarget ? IWorkSubjects::Get().FindSwitch(*pTarget) : nullptr;
    Actor* pUnit = GetActor();
    if (!pSwitch || !pUnit)
        return;
    pUnit->PlayIdle(this);
    if (!m_bEnded)
        pSwitch->EndUse(*pUnit, false);
}

// The second name is the base class, so the two timed states are linked to CActorState through
// CTimedWorkAS.
QCLASS_REGISTER(CBuildAS, CActorState)
QCLASS_REGISTER(CRepairAS, CActorState)
QCLASS_REGISTER_ABSTRACT(CTimedWorkAS, CActorState)
QCLASS_REGISTER(CPickItemAS, CTimedWorkAS)
QCLASS_REGISTER(COperateTargetAS, CTimedWorkAS)
