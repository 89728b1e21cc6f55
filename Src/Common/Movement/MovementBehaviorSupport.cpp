/*
 * Starts and cancels moves for an actor and gives the behaviours access to map, mesh, owner and
 * log that copes with absent parts. StartMove checks the order, wakes the actor's controller,
 * picks the arrive behaviour for fliers or the ground unit behaviour for the rest and hands it the
 * target; CancelMove later detaches the actor's state from both. Two query pointers kept here are
 * shared by all callers and let other code supply the busy test and the program names for the log.
 */
#include "Src/Common/Movement/MovementBehaviorSupport.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Movement/MoveActorState.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"

namespace
{
TMoveBusyQuery s_pfnBusy = nullptr;
}  // namespace

// Returns the query it replaces so that the caller can put it back; with null installed IsMoveBusy
// answers false.
TMoveBusyQuery SetMoveBusyQuery(TMoveBusyQuery pfnQuery)
{
    TMoveBusyQuery pfnOld = s_pfnBusy;
    s_pfnBusy = pfnQuery;
    return pfnOld;
}

bool IsMoveBusy(CWorldObject& kObject)
{
    return s_pfnBusy && s_pfnBusy(kObject);
}

namespace
{
TMoveProgramQuery s_pfnProgram = nullptr;
}

TMoveProgramQuery SetMoveProgramQuery(TMoveProgramQuery pfnQuery)
{
    TMoveProgramQuery pfnOld = s_pfnProgram;
    s_pfnProgram = pfnQuery;
    return pfnOld;
}

bool MoveLogOn()
{
    return NetLogEnabled() && GetSyncLogSwitch(SYNCLOG_MOVEMENT);
}

bool MoveObjectLogOn()
{
    return NetLogEnabled() && GetSyncLogSwitch(SYNCLOG_OBJECTS);
}

void MoveLogPoint(const char* pszFormat, const Vec3& p)
{
    // The three texts are temporaries that live until the end of this full expression, so their
    // pointers must not be kept for a later call.
    LogPrintf("NET", pszFormat, FixpToText(p.x).GetText(), FixpToText(p.y).GetText(), FixpToText(p.z).GetText());
}

void MoveLogOutsideMap(CWorldObject& kOwner, const Vec3& p, uint32_t uTarget)
{
    std::string strClass = "???", strProgram = "???", strState = "???";
    // A query that fails may already have written some of the strings, so all three go back to the
    // placeholder.
    if (s_pfnProgram && !s_pfnProgram(kOwner, strClass, strProgram, strState))
        strClass = strProgram = strState = "???";
    CMapObject* pMapObject = MoveAsMapObject(&kOwner);
    const CQString strName = kOwner.GetDefinitionId().GetText();
    LogPrintf("NET", "Move dest outside map: %d:%s(%d), pt: (%s,%s,%s), h: %d, prg %s.%s:%s\r\n",
              pMapObject ? pMapObject->GetFaction() : 0, strName.GetText() ? strName.GetText() : "",
              static_cast<int>(kOwner.GetObjectHandle()), FixpToText(p.x).GetText(), FixpToText(p.y).GetText(),
              FixpToText(p.z).GetText(), static_cast<int>(uTarget), strClass.c_str(), strProgram.c_str(),
              strState.c_str());
}

TFixp MoveOwnerSize(CWorldObject& kObject)
{
    TFixp x = g_fixpZero;
    kObject.GetSize(x);
    return x;
}

Vec3 MoveOwnerCentre(CWorldObject& kObject)
{
    Vec3 p{};
    kObject.GetCenter(p);
    return p;
}

Vec3 MoveOwnerPos(CWorldObject& kObject)
{
    Vec3 p{};
    kObject.GetPos(p);
    return p;
}

CMapObject* MoveAsMapObject(CWorldObject* pObject)
{
    return pObject ? CMapObject::DynamicCast(pObject) : nullptr;
}

bool MoveIsSilent(CWorldObject& kObject)
{
    return (kObject.GetStateWord() & 0x1u) != 0;
}

bool MoveHasHoles(CWorldObject& kObject)
{
    CMapObject* pMapObject = MoveAsMapObject(&kObject);
    // Starts as true so that the answer is yes only when the service both succeeds and clears the
    // flag.
    bool bEmpty = true;
    return pMapObject && IMapObjectServices::Get().GetHoles(*pMapObject, bEmpty) && !bEmpty;
}

bool MoveIsHidden(CWorldObject& kObject)
{
    CMapObject* pMapObject = MoveAsMapObject(&kObject);
    return pMapObject && pMapObject->IsHidden();
}

CNavMesh* MoveMesh(CMovementController& c)
{
    BaseMap* pMap = c.GetMap();
    IMapNavMesh* pNav = pMap ? pMap->GetNavMesh() : nullptr;
    return pNav ? pNav->GetMesh() : nullptr;
}

TFixp MoveLogicTime(CMovementController& c)
{
    BaseMap* pMap = c.GetMap();
    return pMap ? pMap->GetLogicTime() : g_fixpZero;
}

CWorldObject* MoveLiveObject(uint32_t uHandle)
{
    if (uHandle == 0)
        return nullptr;
    CWorldObject* p = CWorldObject::DynamicCast(FindObjectByID(uHandle));
    if (!p || (p->GetStateWord() & 0x8u))
        return nullptr;
    return p;
}

CMovementController* MoveControllerOf(CWorldObject& kObject)
{
    return static_cast<CMovementController*>(kObject.GetMovementController());
}

TFixp MoveGround(CMovementController& c, TFixp x, TFixp y)
{
    BaseMap* pMap = c.GetMap();
    // Without the cell grid there is no ground to ask for, and the height counts as 0.
    if (!pMap || !pMap->GetFlags())
        return g_fixpZero;
    Vec3 q{x, y, g_fixpZero};
    MapClampPoint(*pMap, q);
    return pMap->GetGroundHeightExact(q.x, q.y);
}

void MovePathToWorld(CMovementController& c, TNavPath& kPath)
{
    // Scales the points in place, so a path may pass through here only once. A cell coordinate of
    // 2.5 becomes 500; the z found with the path is dropped for the ground height.
    for (uint32_t i = 0; i < kPath.count; ++i) {
        TNavPathPoint& q = kPath.points[i];
        const TFixp x = FixpOfFloat(q.x) * FixpFromInt(200), y = FixpOfFloat(q.y) * FixpFromInt(200);
        q.x = FloatOfFixp(x), q.y = FloatOfFixp(y), q.z = FloatOfFixp(MoveGround(c, x, y));
    }
}

void MoveAdvanceFlightPhase(CMovementController& c, TFixp xCruise)
{
    // At most one change per call: from phase 0 it takes at least two calls to reach 2, the second
    // only once the speed has reached xCruise. Phase 2 stays as it is.
    const int32_t i = c.GetFlightPhase();
    if (i == 0)
        c.SetFlightPhase(1);
    else if (i == 3)
        c.SetFlightPhase(2);
    else if (i == 1 && c.GetSpeed() >= xCruise)
        c.SetFlightPhase(2);
}

void MovePlayStopSound(CWorldObject& kObject)
{
    if (CGameObject* pGame = CGameObject::DynamicCast(&kObject))
        pGame->PlayEventSound("stop", 8);
}

const char* StartMove(CWorldObject& kActor, const TMoveOrder& kOrder, IMoveActorState* pState)
{
    CMovementController* c = MoveControllerOf(kActor);
    const bool bPoint = !MoveIsMax(kOrder.m_kPoint.x);
    // Refuses before anything is changed, so a failed start leaves a running move alone. Only the
    // x of the point tells whether there is one; without a point the target has to be a live
    // object.
    if (!c || !c->GetMovementParams() || (!bPoint && !MoveLiveObject(kOrder.m_uTarget)))
        return "IMMOVABLE";
    // UpdatePhase2 switches an idle controller off, so a new order has to switch it on again.
    c->SetActive(true);
    const bool bFlies = c->GetMovementParams()->m_iMovementType >= MOVEMENT_FLY;
    CMovementBehavior* pBehavior = c->GetBehavior(bFlies ? MOVEBEHAVIOR_ARRIVE : MOVEBEHAVIOR_GROUND_UNIT, false);
    // An unset range arrives as kMoveMax and must become 0, else the unit would take it for a huge
    // distance to keep.
    const TFixp xMax = MoveIsMax(kOrder.m_xMaxRange) ? g_fixpZero : kOrder.m_xMaxRange;
    const TFixp xMin = MoveIsMax(kOrder.m_xMinRange) ? g_fixpZero : kOrder.m_xMinRange;
    const CTarget kTarget(kOrder.m_uTarget, kOrder.m_kPoint, xMax, xMin);
    if (bFlies) {
        auto* pArrive = static_cast<CArriveBehavior*>(pBehavior);
        pArrive->m_pState = pState;
        pArrive->SetDest(kTarget);
    } else {
        auto* pGround = static_cast<CGroundUnitBehavior*>(pBehavior);
        pGround->m_pState = pState;
        pGround->SetDest(kTarget);
        // The deadline is an absolute logic time: a timeout of 5 at time 100 gives 105. Zero or a
        // negative timeout means no deadline.
        pGround->m_xDeadline = kOrder.m_xTimeout > g_fixpZero ? MoveLogicTime(*c) + kOrder.m_xTimeout : kMoveMax;
    }
    pBehavior->SetActive(true);
    if (MoveLogOn()) {
        MoveLogPoint("CMoveAS::Start: -> (%s, %s, %s)\r\n", kOrder.m_kPoint);
        DumpSyncObject(kOrder.m_uTarget ? MoveLiveObject(kOrder.m_uTarget) : nullptr);
    }
    return nullptr;
}

void CancelMove(CWorldObject& kActor)
{
    CMovementController* c = MoveControllerOf(kActor);
    if (!c)
        return;
    // Passing true keeps a cancel from creating behaviours the actor never used. Clearing m_pState
    // ends the link to the caller's state object, which may not outlive the move.
    if (auto* pArrive = static_cast<CArriveBehavior*>(c->GetBehavior(MOVEBEHAVIOR_ARRIVE, true)))
        pArrive->m_pState = nullptr;
    if (auto* pGround = static_cast<CGroundUnitBehavior*>(c->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, true))) {
        pGround->m_xDeadline = kMoveMax;
        pGround->m_pState = nullptr;
        pGround->ClearTarget();
    }
}
