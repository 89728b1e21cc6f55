#pragma once
// The movement behaviours: seek, arrive, the ground unit with paths, cells
// and detours, keep-on-mesh, unit avoidance, altitude, slope, stop, the two
// linked behaviours, explore and direct control; and the obstacle sweeps
// they share. Every value is a TFixp; objects are visited in the map
// iterator's order.
#include <cstdint>

#include "Src/Common/Movement/MoveActorState.h"
#include "Src/Common/Movement/MovementController.h"

struct TNavPath;
class CNavMesh;
class CMapObject;

// ------------------------------------------------------------ obstacles

struct TCircleSweep
{
    bool m_bHit;
    TFixp m_xTime;          // first contact; FLT_MAX without, -FLT_MAX overlapping at rest
    TFixp m_xApproachTime;  // time of closest approach (0 when they separate)
    TFixp m_xClosest2;      // squared distance at closest approach
};
// A point at p moving by w per second against a circle of squared radius
// r2 at the origin (horizontal).
TCircleSweep CircleSweep(const Vec3& p, const Vec3& w, TFixp xR2);

struct TTwoPhaseSweep
{
    bool m_bHit;
    TFixp m_xTime;
    TFixp m_xApproachTime;
    TFixp m_xClosest2;
};
// Two movers that each stop after their own time.
TTwoPhaseSweep TwoPhaseSweep(const Vec3& kOwnStart, const Vec3& kOwnVelocity, TFixp xOwnTime,
                             const Vec3& kOtherStart, const Vec3& kOtherVelocity, TFixp xOtherTime, TFixp xR2);
// 0, 1 or 2 points (with 1 both outputs hold it).
int TangentPoints(const Vec3& kCentre, TFixp xR2, const Vec3& kFrom, Vec3& kOut1, Vec3& kOut2);
void SidePoints(const Vec3& kCentre, const Vec3& kFrom, const Vec3& kDir, TFixp xDist, Vec3& kOut1, Vec3& kOut2);

struct TDetour
{
    Vec3 m_kVelocity;
    TFixp m_xTime;   // to the detour point; FLT_MAX when not applicable
};

class CGroundUnitBehavior;

struct TAvoidResult
{
    TFixp m_xContactTime;    // FLT_MAX: nothing in the way
    TFixp m_xApproachTime;
    TFixp m_xClosest2;
    int m_iCount;            // detours written
};
// The first obstacle the owner touches moving with v for at most tt
// seconds, and up to two detours into pDetours when given.
TAvoidResult AvoidObstacles(CGroundUnitBehavior* pBehavior, CMovementController& c, const Vec3& v, TFixp tt,
                            TDetour* pDetours);

// --------------------------------------------------------- behaviours

class CSeekBehavior : public CMovementBehavior
{
public:
    int GetKind() const override { return MOVEBEHAVIOR_SEEK; }
    bool Update(CMovementController& c) override;
    void SetDest(const CTarget& t) override { m_kTarget = t; }
    CTarget m_kTarget;
};

class CArriveBehavior : public CMovementBehavior
{
public:
    CArriveBehavior();
    ~CArriveBehavior() override;
    int GetKind() const override { return MOVEBEHAVIOR_ARRIVE; }
    bool Update(CMovementController& c) override;
    void SetDest(const CTarget& t) override;

    static TFixp GetHoverAltitude(CWorldObject& kOwner);
    static TFixp GetMinAltitude(CWorldObject& kOwner);
    static void AdjustTargetHeight(CMovementController& c, Vec3& kPoint);
    bool FindPath(CMovementController& c);
    void EnsurePath(CMovementController& c);
    bool FollowPath(CMovementController& c);
    void FreePath();

    CTarget m_kTarget;
    IMoveActorState* m_pState = nullptr;
    TNavPath* m_pPath = nullptr;
    Vec3 m_kPathGoal;
    TFixp m_xDeadline;
    bool m_bFailWhenTargetLost = false;
    bool m_bKeepAfterArrival = false;

private:
    void Report(const char* pszResult);
};

// The approach toward the band [min, max] around a target at the horizontal
// offset d2 and edge distance dist: the wanted displacement and what remains.
void ArriveDistanceBand(const Vec3& d2, TFixp xDist, TFixp xMin, TFixp xMax, Vec3& kDesired, TFixp& xRemaining);

class CGroundUnitBehavior : public CMovementBehavior
{
public:
    CGroundUnitBehavior();
    ~CGroundUnitBehavior() override;
    int GetKind() const override { return MOVEBEHAVIOR_GROUND_UNIT; }
    bool Update(CMovementController& c) override;
    void SetDest(const CTarget& t) override;

    void EnsurePath(CMovementController& c);
    bool RequestPath(CMovementController& c);
    bool FollowPath(CMovementController& c, Vec3& kGoal, Vec3& kNext);
    // Seconds before a move of d per second leaves the walkable mesh.
    TFixp MeshClearance(const Vec3& d);
    void FreePath();
    void ClearTarget();

    CMovementController* m_pController = nullptr;
    CTarget m_kTarget;
    IMoveActorState* m_pState = nullptr;
    TNavPath* m_pPath = nullptr;
    Vec3 m_kPathGoal;
    Vec3 m_kLastTarget;
    TFixp m_xDeadline;
    Vec3 m_kLastPosition;
    uint32_t m_uLastPoly = 0;
    bool m_bStopWhenTargetLost = false;
    bool m_bIntercept = false;
    bool m_bDirect = false;
    bool m_bNoAvoid = false;
    bool m_bLineClear = false;

    static uint32_t GetPathRequestCount();
};

class CKeepOnMeshBehavior : public CMovementBehavior
{
public:
    int GetPriority() const override { return -100; }
    int GetKind() const override { return MOVEBEHAVIOR_KEEP_ON_MESH; }
    bool Update(CMovementController& c) override;
    uint32_t m_uLastPoly = 0;
    bool m_bBlocked = false;
};

class CAvoidUnitsBehavior : public CMovementBehavior
{
public:
    int GetPriority() const override { return 500; }
    int GetKind() const override { return MOVEBEHAVIOR_AVOID_UNITS; }
    bool Update(CMovementController& c) override;
};

class CAltitudeBehavior : public CMovementBehavior
{
public:
    int GetPriority() const override { return -100; }
    int GetKind() const override { return MOVEBEHAVIOR_ALTITUDE; }
    bool Update(CMovementController& c) override;
};

class CSlopeBehavior : public CMovementBehavior
{
public:
    int GetPriority() const override { return -100; }
    int GetKind() const override { return MOVEBEHAVIOR_SLOPE; }
    bool Update(CMovementController& c) override;
};

class CStopBehavior : public CMovementBehavior
{
public:
    int GetPriority() const override { return 50; }
    int GetKind() const override { return MOVEBEHAVIOR_STOP; }
    bool Update(CMovementController& c) override;
};

class CLinkedForceBehavior : public CMovementBehavior
{
public:
    int GetKind() const override { return MOVEBEHAVIOR_LINKED_FORCE; }
    bool Update(CMovementController& c) override;
    void SetDestHandle(uint32_t u) override { m_uLink = u; }
    uint32_t m_uLink = 0;
    CTarget m_kTarget;
};

class CLinkedVelocityBehavior : public CMovementBehavior
{
public:
    int GetKind() const override { return MOVEBEHAVIOR_LINKED_VELOCITY; }
    bool Update(CMovementController& c) override;
    void SetDestHandle(uint32_t u) override { m_uLink = u; }
    uint32_t m_uLink = 0;
    Vec3 m_kLastVelocity{};
};

class CExploreBehavior : public CMovementBehavior
{
public:
    CExploreBehavior();
    int GetKind() const override { return MOVEBEHAVIOR_EXPLORE; }
    bool Update(CMovementController& c) override;
    // The goal for the owner at the position; FLT_MAX x 3 when none.
    void FindUnexploredCell(CMovementController& c, const Vec3& kPosition, TFixp xSight, int iFaction);
    // Measured from here; the owner's position when the behaviour is made
    // by the controller's factory (set again by whoever activates it).
    Vec3 m_kOrigin{};
    bool m_bOriginSet = false;
    Vec3 m_kSearchPoint;
    Vec3 m_kGoal;
};

class CDirectControlBehavior : public CMovementBehavior
{
public:
    int GetPriority() const override { return 500; }
    int GetKind() const override { return MOVEBEHAVIOR_DIRECT_CONTROL; }
    bool Update(CMovementController& c) override;
    IMoveActorState* m_pLink = nullptr;
    uint32_t m_uLastPoly = 0;
};

// Shared by keep-on-mesh and direct control: bends or stops the velocity
// before a mesh wall within one second; true when the wall is at most two
// steps away (the velocity then slides along it).
bool KeepVelocityOnMesh(CMovementController& c, uint32_t& uLastPoly);
