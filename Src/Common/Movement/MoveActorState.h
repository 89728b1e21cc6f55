#pragma once
// What movement needs of the actor state that started a move: the report of
// its end, and whether the actor is busy with something other than idling or
// moving. Actor states implement it; until they exist, tests stand in.
#include <cstdint>
#include <string>

#include "library/foundation/FixpVector.h"

class CWorldObject;

class IMoveActorState
{
public:
    virtual ~IMoveActorState() = default;
    // The move ended: null for success, "FAIL" or "TIMEOUT".
    virtual void Finish(const char* pszResult) = 0;
};

// True when the object's program has a current state that is neither the
// idle nor the move state (such units do not dodge while they barely move).
// Without a query no object is busy.
using TMoveBusyQuery = bool (*)(CWorldObject& kObject);
TMoveBusyQuery SetMoveBusyQuery(TMoveBusyQuery pfnQuery);
bool IsMoveBusy(CWorldObject& kObject);

// The names of the object's program for the movement log: its controller's
// class, its program and its current state. Without a query, or when the
// query answers false, the log shows "???" for each.
using TMoveProgramQuery = bool (*)(CWorldObject& kObject, std::string& strClass, std::string& strProgram,
                                   std::string& strState);
TMoveProgramQuery SetMoveProgramQuery(TMoveProgramQuery pfnQuery);

// The two operations of the repair drone class that its linked movers read.
class IMoveLinkSource
{
public:
    virtual ~IMoveLinkSource() = default;
    // The steering force the drone asks of this mover.
    virtual void GetLinkedForce(CWorldObject& kMover, Vec3& out) = 0;
    // The drone's flocking velocity.
    virtual void GetFlockingVelocity(CWorldObject& kMover, Vec3& out) = 0;
};

// A move order as the move state takes it.
struct TMoveOrder
{
    Vec3 m_kPoint;              // x FLT_MAX: no point
    uint32_t m_uTarget = 0;     // target object, 0 for none
    TFixp m_xMinRange;          // FLT_MAX counts as 0
    TFixp m_xMaxRange;
    TFixp m_xTimeout;           // seconds; 0 or less: none
};

// Starts the move as the move state does: the ground-unit behaviour for walk,
// crawl and hover, the arrive behaviour for fly and unbound, with the state
// told the result. "IMMOVABLE" without a movement controller or without a
// point or live target; null when the move started.
const char* StartMove(CWorldObject& kActor, const TMoveOrder& kOrder, IMoveActorState* pState);
// Detaches the state from the move as the move state's cancel does.
void CancelMove(CWorldObject& kActor);
