#pragma once
// CMovementController: the velocity of an object that moves on its own and
// the logic step that moves it. A list of movement behaviours (by
// descending priority) produces forces or sets the velocity; the controller
// turns forces into velocity through the mass, clamps the speeds, integrates
// the position with the ground clamp of the movement type, keeps a reserved
// destination cell, turns the object toward its motion and, between logic
// steps, draws the model where it is heading. Every logic value is a TFixp.
#include <cstdint>
#include <list>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Movement/MoveTarget.h"
#include "Src/Common/Movement/MovementParams.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/FixpVector.h"

class BaseMap;
class CMovementController;

// The behaviour kinds.
enum EMovementBehaviorKind : int
{
    MOVEBEHAVIOR_SEEK = 0,
    MOVEBEHAVIOR_ARRIVE = 1,
    MOVEBEHAVIOR_GROUND_UNIT = 2,
    MOVEBEHAVIOR_KEEP_ON_MESH = 3,
    MOVEBEHAVIOR_AVOID_UNITS = 4,
    MOVEBEHAVIOR_ALTITUDE = 5,
    MOVEBEHAVIOR_SLOPE = 6,
    MOVEBEHAVIOR_STOP = 7,
    MOVEBEHAVIOR_LINKED_FORCE = 8,
    MOVEBEHAVIOR_LINKED_VELOCITY = 9,
    MOVEBEHAVIOR_EXPLORE = 10,
    MOVEBEHAVIOR_DIRECT_CONTROL = 11,
    MOVEBEHAVIOR_KINDS = 12,
};

class CMovementBehavior : public CQHeapObject
{
public:
    CMovementBehavior() = default;
    CMovementBehavior(const CMovementBehavior&) = delete;
    CMovementBehavior& operator=(const CMovementBehavior&) = delete;
    virtual ~CMovementBehavior() = default;

    virtual int GetPriority() const { return 100; }
    virtual int GetKind() const = 0;
    // True when the behaviour acted this step.
    virtual bool Update(CMovementController&) { return false; }
    // Kinds 0 to 2 take a target; kinds 8 and 9 an object handle. Others
    // ignore both.
    virtual void SetDest(const CTarget&) {}
    virtual void SetDestHandle(uint32_t) {}

    bool IsActive() const { return m_bActive; }
    void SetActive(bool bOn) { m_bActive = bOn; }

private:
    bool m_bActive = false;
};

// A new behaviour of the kind (inactive), or null for a kind above 11.
// The kinds' own steering lives with each kind.
CMovementBehavior* CreateMovementBehavior(unsigned uKind);

// What steers a directly controlled unit: set only by simulation events,
// never read from this machine's camera or input inside the tick. A record
// that is not active stands for no input.
struct TDirectControlInput
{
    bool m_bActive = false;        // a player controls this unit
    bool m_bHeadingMode = false;   // the unit faces where the camera looks
    int m_iSideways = 0;           // signs only; both 0 means no input
    int m_iForward = 0;
    Mat3 m_kCameraRotation{};      // the camera's world rotation
};

class CMovementController : public CWorldObject::CController
{
    QCLASS_DECLARE(CMovementController)

public:
    using TBehaviorList = std::list<CMovementBehavior*, CQSTLAllocator<CMovementBehavior*>>;
    enum : uint32_t
    {
        DIRTY_ALTITUDE = 0x1,
        DIRTY_SPEED = 0x2,
        DIRTY_SPEED_2D = 0x4,
        DIRTY_FRAME = 0x8,
        DIRTY_LOCAL_VELOCITY = 0x10,
        DIRTY_VELOCITY = DIRTY_SPEED | DIRTY_SPEED_2D | DIRTY_LOCAL_VELOCITY,
        DIRTY_TURNED = DIRTY_FRAME | DIRTY_LOCAL_VELOCITY,
    };

    CMovementController();
    ~CMovementController() override;

    static CQObject* CreateInstance();

    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase1(float fTime) override;
    int UpdatePhase2(float fTime) override;
    void PostUpdate(float fTime) override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;
    void Save(CQVarObject& target, bool bFull) override;

    virtual void AddBehavior(CMovementBehavior* pBehavior);
    virtual CMovementBehavior* GetBehavior(int iKind, bool bNoCreate);
    // The displacement Move(dt) would make from the present position, without
    // moving; dt = FLT_MAX: the destination minus the position.
    virtual Vec3 PredictPosition(TFixp xDt);
    virtual bool UpdateBehaviors();
    virtual void ApplyForce(const Vec3& kForce, TFixp xDt);
    virtual void ClampVelocity();
    virtual void Move(TFixp xDt);
    virtual void CalcOrientation(const Vec3& kOldVelocity, const Vec3& kPosition, TFixp xDt);
    virtual void AnimateMovement(const Vec3& kOldVelocity, const Vec3& kPosition, TFixp xDt);

    const Mat3& GetMovementFrame();
    const Vec3& GetLocalVelocity();
    void AddSteeringForce(const Vec3& f) { m_kSteeringForce = Vec3Add(m_kSteeringForce, f); }
    void AddSteeringForceLocal(const Vec3& f) { m_kSteeringForceLocal = Vec3Add(m_kSteeringForceLocal, f); }
    void AddExternalForce(const Vec3& f) { m_kExternalForce = Vec3Add(m_kExternalForce, f); }
    void AddExternalForceLocal(const Vec3& f) { m_kExternalForceLocal = Vec3Add(m_kExternalForceLocal, f); }
    bool ReleaseReservedCell();
    static Vec3 PredictOffset(CWorldObject* pObject, TFixp xDt);

    TFixp GetAltitude();
    TFixp GetSpeed();
    TFixp GetSpeed2D();

    const Vec3& GetVelocity() const { return m_kVelocity; }
    void SetVelocity(const Vec3& v)
    {
        m_kVelocity = v;
        m_uCacheFlags |= DIRTY_VELOCITY;
    }
    // The speeds and the local velocity are read again.
    void MarkVelocityChanged() { m_uCacheFlags |= DIRTY_VELOCITY; }
    // The owner was moved by a behaviour: the altitude is read again.
    void MarkMoved() { m_uCacheFlags |= DIRTY_ALTITUDE; }
    TMovementParams* GetMovementParams() const { return m_pParams; }
    BaseMap* GetMap() const { return m_pMap; }
    const TBehaviorList& GetBehaviors() const { return m_lstBehaviors; }
    TFixp GetLastTime() const { return m_xLastTime; }
    TFixp GetStepTime() const { return m_xStepTime; }
    TFixp GetStopTime() const { return m_xStopTime; }
    void SetStopTime(TFixp x) { m_xStopTime = x; }
    uint32_t GetCacheFlags() const { return m_uCacheFlags; }
    int32_t GetFlightPhase() const { return m_iFlightPhase; }
    void SetFlightPhase(int32_t i) { m_iFlightPhase = i; }
    const Vec3& GetDestination() const { return m_kDestination; }
    void SetDestination(const Vec3& p) { m_kDestination = p; }
    bool HasDestination() const;
    const Vec3& GetLastVelocity() const { return m_kLastVelocity; }
    TFixp GetMoveStartTime() const { return m_xMoveStartTime; }
    TFixp GetMoveStopTime() const { return m_xMoveStopTime; }
    const Vec3& GetLastPosition() const { return m_kLastPosition; }
    const Vec3& GetSteeringForce() const { return m_kSteeringForce; }
    const Vec3& GetExternalForce() const { return m_kExternalForce; }
    TFixp GetRoll() const { return m_xRoll; }
    TFixp GetPitch() const { return m_xPitch; }

    // The direct-control record (set by simulation events).
    const TDirectControlInput& GetDirectControlInput() const { return m_kDirectInput; }
    void SetDirectControlInput(const TDirectControlInput& k) { m_kDirectInput = k; }

    // The destination search's cache (see FindDestinationCell).
    struct TSearchCache
    {
        TFixp m_xTime;
        Vec3 m_kTarget;
        TFixp m_xMin, m_xMax, m_xLimit;
    };
    TSearchCache& GetSearchCache() { return m_kSearch; }

    // Behaviour passes run in this process (diagnostics).
    static uint32_t GetBehaviorPassCount();

private:
    // Direct control is on: the kind-11 behaviour is active. Its inputs come
    // from the record; no record means no input.
    bool IsUnderDirectControl();
    // Move's steps 3 to 5 from the position: the new point, and the step
    // length cut by the stop time.
    Vec3 Integrate(const Vec3& kPosition, TFixp& xDt, TFixp& xGround, bool& bGrounded);
    void MarkSelectiveUpdate();

    BaseMap* m_pMap = nullptr;
    TMovementParams* m_pParams = nullptr;   // held by its host
    TFixp m_xLastTime;
    TFixp m_xStepTime;
    TBehaviorList m_lstBehaviors;
    uint32_t m_uCacheFlags = 0x19;
    int32_t m_iFlightPhase = 0;
    Vec3 m_kVelocity{};
    TFixp m_xStopTime;
    TFixp m_xAltitude{};
    TFixp m_xSpeed{};
    TFixp m_xSpeed2D{};
    Mat3 m_kMovementFrame{};
    Vec3 m_kLocalVelocity{};
    TFixp m_xRoll{}, m_xRollTarget{}, m_xPitch{}, m_xPitchTarget{};
    Vec3 m_kLastPosition{};
    Vec3 m_kDestination;
    Vec3 m_kLastVelocity{};
    TFixp m_xMoveStartTime;
    TFixp m_xMoveStopTime;
    TSearchCache m_kSearch;
    Vec3 m_kLastDirection{};
    Vec3 m_kLastUp{};
    Vec3 m_kSteeringForce{};
    Vec3 m_kSteeringForceLocal{};
    Vec3 m_kExternalForce{};
    Vec3 m_kExternalForceLocal{};
    TDirectControlInput m_kDirectInput;
};

bool Point3IsZero(const Vec3& p);

// Cell reservation on the current map (the CELL_RESERVED bit; not counted:
// movers that reserve one cell share the bit, the first release clears it).
bool MapCellIsFree(const Vec3& p);
bool MapCellReserve(const Vec3& p);
bool MapCellRelease(const Vec3& p);
// True when the point lies on the map: 0 <= x < width and 0 <= y < height.
bool MapContainsPoint(const BaseMap& kMap, const Vec3& p);
// Clamps (x, y) into [0, width - 1] x [0, height - 1]; false when it did.
bool MapClampPoint(const BaseMap& kMap, Vec3& p);

// Called when a mover's velocity changed, so that its collider follows
// (the game objects' broadphase box); none until they install it.
using TMovementColliderHook = void (*)(CWorldObject& kOwner);
TMovementColliderHook SetMovementColliderHook(TMovementColliderHook pfnHook);

// ----------------------------------------------------- destination search

// True when out holds a reserved destination for the request: a free cell
// reachable in a straight line, within [minDist, maxDist] of the target
// (widened up to limit when limit > maxDist). Distances in world units.
bool FindDestinationCell(CMovementController& kController, const Vec3& kFrom, uint32_t uFromPoly,
                         const Vec3& kTarget, TFixp xMinDist, TFixp xMaxDist, TFixp xLimit, Vec3& out);
bool RingSearch(const Vec3& kFrom, uint32_t uFromPoly, const Vec3& kTarget, TFixp xMinDist, TFixp xMaxDist,
                TFixp xLimit, Vec3& out);
Vec3 SnapToCellCentre(const Vec3& kCandidate, const Vec3& kCentre, TFixp xMaxDist);
bool IsReachableStraight(const Vec3& kPoint, const Vec3& kFrom, uint32_t uFromPoly);

// The straight-line test over the navigation mesh (cell units); the paths
// code installs the walk with its filter. Without a query or a mesh every
// point counts as reachable.
using TStraightReachQuery = bool (*)(BaseMap& kMap, const Vec3& kFromCells, const Vec3& kToCells, uint32_t uFromPoly);
TStraightReachQuery SetStraightReachQuery(TStraightReachQuery pfnQuery);

struct TDestinationSearchStats
{
    uint32_t m_uSearches;
    uint32_t m_uStampClears;
    uint32_t m_uCandidates;
    uint32_t m_uSkipped;
    uint32_t m_uRejected;
};
const TDestinationSearchStats& GetDestinationSearchStats();
