// CGroundUnitBehavior: walkers, crawlers and hovers to a destination. It
// plans a path on the navigation mesh, reserves a free destination cell near
// the target, follows the path with a look-ahead point, checks the next
// second of motion against the mesh and other objects and picks detours; the
// controller's velocity is set directly.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQLog.h"

namespace
{
// Counts the mesh searches started by RequestPath, for all units together. A search that fails is
// counted too, but a call that returns early for want of a mesh or owner is not.
uint32_t s_uPathRequests = 0;

TNavPoint NavOf(const Vec3& p)
{
    return TNavPoint{FloatOfFixp(p.x), FloatOfFixp(p.y), FloatOfFixp(p.z)};
}

// An index past the end yields the last point, so FollowPath may ask for segment + 1 while on the
// final segment. The path must hold at least one point; RequestPath keeps none with fewer than
// two.
Vec3 PathPoint(const TNavPath& path, uint32_t i)
{
    const TNavPathPoint& q = path.points[i < path.count ? i : path.count - 1];
    return Vec3{FixpOfFloat(q.x), FixpOfFloat(q.y), FixpOfFloat(q.z)};
}

struct TNearest
{
    TFixp m_xDistance;
    // Counted up towards zero at the path's end: -900 means 900 units still to go, which is why
    // FollowPath adds a distance to it to look ahead.
    TFixp m_xRemaining;
    uint32_t m_uSegment;
    Vec3 m_kPoint;
};

TNearest Nearest(const TNavPath& path, const Vec3& p, float fAccept)
{
    TNavPoint C{};
    float fRemaining = 0.0f;
    uint32_t uSegment = 0;
    const float fD = PathNearestPoint(path, NavOf(p), fAccept, &C, &fRemaining, &uSegment);
    return TNearest{FixpOfFloat(fD), FixpOfFloat(fRemaining), uSegment, MoveFromNav(C)};
}

// v toward d by |d| / speed seconds; a zero move within one unit.
void SteerAt(const Vec3& d, TFixp xSpeed, TFixp xStep, Vec3& v, TFixp& tt)
{
    const TFixp L = Vec3Length(d);
    if (L > g_fixpOne) {
        v = Vec3Mul(d, xSpeed / L);
        tt = L / xSpeed;
        // At extreme speeds the travel time falls to almost nothing, so the velocity is chosen to
        // cover d in exactly one step instead of shooting past it.
        if (FixpLess(tt, MoveK(1e-5f))) {
            v = Vec3Div(d, xStep);
            tt = xStep;
        }
    } else {
        v = Vec3{};
        tt = kMoveMax;
    }
}
}  // namespace

uint32_t CGroundUnitBehavior::GetPathRequestCount()
{
    return s_uPathRequests;
}

// The "none" and maximum values are markers read later: EnsurePath sees no planned goal, Update
// sees no deadline, and the first polygon lookup gets no previous position.
CGroundUnitBehavior::CGroundUnitBehavior()
    : m_kPathGoal(MoveNone()), m_kLastTarget(MoveNone()), m_xDeadline(kMoveMax), m_kLastPosition(MoveNone())
{
}

CGroundUnitBehavior::~CGroundUnitBehavior()
{
    FreePath();
}

void CGroundUnitBehavior::FreePath()
{
    if (m_pPath)
        FreeNavPath(m_pPath);
    // The null pointer is what makes EnsurePath plan again, and it makes a second call harmless.
    // m_kPathGoal is left to the caller.
    m_pPath = nullptr;
}

void CGroundUnitBehavior::ClearTarget()
{
    m_kTarget.m_uHandle = 0;
    m_kTarget.m_kPoint = MoveNone();
    m_kTarget.m_axData[0] = m_kTarget.m_axData[1] = g_fixpZero;
}

// Takes over the order without touching the current path. EnsurePath drops that path on a later
// update if the new point lies too far from the goal it was planned for.
void CGroundUnitBehavior::SetDest(const CTarget& t)
{
    m_kTarget.m_uHandle = t.m_uHandle;
    m_kTarget.m_kPoint = t.m_kPoint;
    m_kTarget.m_axData[0] = t.m_axData[0];
    m_kTarget.m_axData[1] = t.m_axData[1];
    if (m_kTarget.HasPoint()) {
        IMapHost* pHost = IMapHost::GetCurrent();
        if (BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr)
            if (pMap->GetFlags()) {
                // Clamping works on a copy so that the log line can still show the point as it was
                // ordered.
                Vec3 kClamped = m_kTarget.m_kPoint;
                if (!MapClampPoint(*pMap, kClamped) && MoveLogOn() && m_pController && m_pController->GetOwner())
                    MoveLogOutsideMap(*m_pController->GetOwner(), m_kTarget.m_kPoint, m_kTarget.m_uHandle);
                m_kTarget.m_kPoint = kClamped;
            }
    }
    // A negative maximum range is a request for direct movement, not a distance: -1 sets m_bDirect
    // and leaves a range of 0.
    if (FixpLess(m_kTarget.m_axData[0], g_fixpZero)) {
        m_bDirect = true;
        m_kTarget.m_axData[0] = g_fixpZero;
    } else {
        m_bDirect = false;
    }
    if (MoveLogOn())
        MoveLogPoint("CGroundUnitBehavior::SetDest:tgt.m_ptTarget -> (%s, %s, %s)\r\n", m_kTarget.m_kPoint);
}

// Returns the seconds until velocity d, held from m_kLastPosition, meets the mesh edge, looking
// one second ahead. With d 300 long and the edge 150 away it gives sqrt(22500 / 90000) = 0.5. A
// clear walk, a near-zero d or no mesh gives kMoveMax. Update must refresh m_kLastPosition and
// m_uLastPoly first.
TFixp CGroundUnitBehavior::MeshClearance(const Vec3& d)
{
    if (FixpLess(MoveSq2D(d), MoveK(0.0001f)))
        return kMoveMax;
    CNavMesh* pMesh = m_pController ? MoveMesh(*m_pController) : nullptr;
    if (!pMesh)
        return kMoveMax;
    TNavPoint X, A, B;
    if (MoveWalkClearance(*pMesh, m_kLastPosition, Vec3Add(m_kLastPosition, d), m_uLastPoly, X, A, B))
        return kMoveMax;
    // The mesh works in cells of 200 world units, so the hit point is scaled back before it is
    // compared with a world position.
    const Vec3 kCross = Vec3Mul(MoveFromNav(X), FixpFromInt(200));
    return FixpSqrt(MoveDist2D2(kCross, m_kLastPosition) / MoveSq2D(d));
}

// Plans to the reserved cell if there is one, otherwise to the target point with a tolerance. The
// result may be false although a usable partial path was stored, so callers look at m_pPath
// instead.
bool CGroundUnitBehavior::RequestPath(CMovementController& c)
{
    CNavMesh* pMesh = MoveMesh(c);
    CWorldObject* pOwner = c.GetOwner();
    if (!pMesh || !pOwner)
        return false;
    TFixp xRadius = g_fixpZero;
    if (c.HasDestination()) {
        m_kPathGoal = c.GetDestination();
    } else {
        m_kPathGoal = m_kTarget.m_kPoint;
        // Without a reserved cell, touching range is close enough. Sizes of 100 and 150 with a
        // maximum range of 350 give 600 units, or a search radius of 3 cells.
        TFixp xReach = MoveOwnerSize(*pOwner) + m_kTarget.m_axData[0];
        if (CWorldObject* pTarget = MoveLiveObject(m_kTarget.m_uHandle))
            xReach = MoveOwnerSize(*pTarget) + xReach;
        xRadius = xReach / FixpFromInt(200);
    }
    if (MoveLogOn())
        LogPrintf("NET", "FindPath: (%s, %s, %s) -> (%s, %s, %s), r: %s\r\n", FixpToText(m_kLastPosition.x).GetText(),
                  FixpToText(m_kLastPosition.y).GetText(), FixpToText(m_kLastPosition.z).GetText(),
                  FixpToText(m_kPathGoal.x).GetText(), FixpToText(m_kPathGoal.y).GetText(),
                  FixpToText(m_kPathGoal.z).GetText(), FixpToText(xRadius).GetText());
    ++s_uPathRequests;
    TNavPath* pPath = nullptr;
    const bool bFound = pMesh->FindPath(MoveToCells(m_kPathGoal), MoveToCells(m_kLastPosition),
                                        FloatOfFixp(xRadius), &pPath, m_uLastPoly);
    if (!pPath || pPath->count < 2) {
        if (pPath)
            FreeNavPath(pPath);
        // With no usable path the unit's own position becomes both target and goal, which ends the
        // wish to go further. An existing m_pPath is not freed here.
        m_kTarget.m_kPoint = m_kLastPosition;
        m_kPathGoal = m_kLastPosition;
        return false;
    }
    // The points are converted before the path is stored because FollowPath measures against them
    // in world units.
    MovePathToWorld(c, *pPath);
    FreePath();
    m_pPath = pPath;
    return bFound;
}

void CGroundUnitBehavior::EnsurePath(CMovementController& c)
{
    if (!MoveMesh(c)) {
        FreePath();
        return;
    }
    const bool bDest = c.HasDestination();
    const Vec3 kGoal = bDest ? c.GetDestination() : m_kTarget.m_kPoint;
    // A reserved cell must match the planned goal exactly, while a target may drift within its
    // maximum range. With a range of 500, a shift of 400 keeps the path. The shift is measured
    // from the planned goal, so small moves add up.
    const TFixp xTol = bDest ? g_fixpZero : m_kTarget.m_axData[0];
    if (!MoveIsMax(m_kPathGoal.x) && Vec3SqrLength(Vec3Sub(m_kPathGoal, kGoal)) > xTol * xTol) {
        FreePath();
        m_kPathGoal = MoveNone();
    }
    if (!m_pPath)
        RequestPath(c);
}

// Sets kGoal to the point to steer at and kNext to the next corner, which Update falls back on
// when the straight way leaves the mesh. False means there is no path or its end has been reached.
bool CGroundUnitBehavior::FollowPath(CMovementController& c, Vec3& kGoal, Vec3& kNext)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    const Vec3 p = MoveOwnerPos(*pOwner);
    if (!m_pPath) {
        kGoal = kNext = p;
        return false;
    }
    TNearest n = Nearest(*m_pPath, p, 50.0f);
    kNext = PathPoint(*m_pPath, n.m_uSegment + 1);
    // Close to the path with at most one unit left, the last corner is the goal, and the result
    // turns false once the unit is within one unit of it.
    if (FixpLessEqual(n.m_xDistance, FixpFromInt(50)) && n.m_xRemaining >= FixpFromInt(-1)) {
        kGoal = kNext;
        return MoveDist2D2(p, kNext) >= g_fixpOne;
    }
    if (n.m_xDistance > FixpFromInt(250)) {
        // The old path is detached before replanning because RequestPath frees m_pPath on success.
        // Left in place, it would be freed twice here. If planning fails, it is put back.
        TNavPath* pOld = m_pPath;
        m_pPath = nullptr;
        RequestPath(c);
        if (m_pPath) {
            FreeNavPath(pOld);
            n = Nearest(*m_pPath, p, 50.0f);
            kNext = PathPoint(*m_pPath, n.m_uSegment + 1);
        } else {
            m_pPath = pOld;
        }
    }
    if (!m_pPath) {
        kGoal = kNext = p;
        return false;
    }
    const Vec3 P = Vec3Add(p, c.GetVelocity());
    const TNearest n2 = Nearest(*m_pPath, P, 50.0f);
    // The allowed sideways error is 200 units, narrowing to 50 over the last 1000 units so that
    // the approach grows tighter. At 500 units to go it is 125.
    TFixp xLook = FixpFromInt(200);
    if (n.m_xRemaining >= FixpFromInt(-1000))
        xLook = FloatRemap(MoveMin(n.m_xRemaining, g_fixpZero), FixpFromInt(-1000), g_fixpZero, FixpFromInt(200),
                           FixpFromInt(50));
    // If one more second at the current velocity stays near the path and gains over half a
    // second's travel along it, the unit keeps its course. At speed 300 with -900 remaining, the
    // predicted spot must be beyond -750.
    if (FixpLessEqual(n2.m_xDistance, xLook) &&
        n2.m_xRemaining > n.m_xRemaining + pParams->m_xSpeed / FixpFromInt(2)) {
        kGoal = P;
        return true;
    }
    const TFixp a = n.m_xRemaining + pParams->m_xSpeed;
    if (a >= g_fixpZero) {
        kGoal = PathPoint(*m_pPath, m_pPath->count - 1);
    } else {
        const Vec3 q = MoveFromNav(PathPointAtDistance(*m_pPath, FloatOfFixp(a)));
        // The look-ahead point is shifted by the unit's own offset from the path, so it runs
        // alongside the path instead of being pulled onto the line.
        kGoal = Vec3Add(q, MoveFlat(Vec3Sub(p, n.m_kPoint)));
    }
    return true;
}

// Runs one step: finds the unit's polygon, picks a goal, turns it into a velocity, checks that
// against mesh and obstacles, then either sets it or ends the move. False means the behaviour is
// idle or lacks an owner, parameters or mesh.
bool CGroundUnitBehavior::Update(CMovementController& c)
{
    m_pController = &c;
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    if (!pOwner || !pParams)
        return false;
    if (!m_pState && !m_kTarget.HasPoint() && MoveZero(c.GetSpeed())) {
        SetActive(false);
        return false;
    }
    CNavMesh* pMesh = MoveMesh(c);
    if (!pMesh)
        return false;
    if (!MoveIsMax(m_xDeadline) && FixpLessEqual(m_xDeadline, MoveLogicTime(c))) {
        if (m_pState)
            m_pState->Finish("TIMEOUT");
        return true;
    }
    const Vec3 p = MoveOwnerPos(*pOwner);
    const TFixp xSize = MoveOwnerSize(*pOwner);
    const TFixp xSpeed = pParams->m_xSpeed;
    const TFixp xStep = c.GetStepTime();
    // The previous polygon and position serve as hints, so this must run before m_kLastPosition is
    // overwritten. MeshClearance and RequestPath rely on both new values.
    m_uLastPoly = pMesh->FindPoly(MoveToCells(p), m_uLastPoly,
                                  MoveIsMax(m_kLastPosition.x) ? g_kNavInvalidPoint : MoveToCells(m_kLastPosition));
    m_kLastPosition = p;

    Vec3 kGoal{}, kNext = p;
    bool bMoving = true, bArrived = false, bUseSpeed = true;
    // Losing the target object drops the handle but keeps the point, so the unit carries on to it
    // unless m_bStopWhenTargetLost is set.
    if (!m_kTarget.IsValid(MoveK(0.5f), true)) {
        m_kTarget.m_uHandle = 0;
        if (m_bStopWhenTargetLost)
            kGoal = p, bMoving = false, bArrived = true;
    }
    if (!m_kTarget.HasPoint()) {
        kGoal = p, bMoving = false, bArrived = true;
    } else if (Vec3NotEqual(m_kTarget.m_kPoint, m_kLastTarget)) {
        // The cached line test belongs to one target point and has to be repeated for a new one.
        m_bLineClear = false;
        m_kLastTarget = m_kTarget.m_kPoint;
    }

    Vec3 v{};
    TFixp tt = kMoveMax;
    TFixp cl = kMoveMax;
    bool bSkipAvoid = m_bNoAvoid;
    // Direct movement ignores path, cell reservation and avoidance. Arrival shows as the zero
    // velocity SteerAt returns within one unit of the goal.
    if (m_bDirect) {
        if (bMoving)
            kGoal = m_kTarget.m_kPoint;
        c.ReleaseReservedCell();
        SteerAt(Vec3Sub(kGoal, p), xSpeed, xStep, v, tt);
        bMoving = false;
        bArrived = FixpLess(Vec3Length(v), g_fixpOne);
        bSkipAvoid = true;
    } else {
        CWorldObject* pTarget = MoveLiveObject(m_kTarget.m_uHandle);
        const TFixp xMax = m_kTarget.m_axData[0], xMin = m_kTarget.m_axData[1];
        bool bSearched = false, bFollowed = true;
        TFixp xDist = kMoveMax;
        if (bMoving) {
            xDist = pTarget ? DistanceBetweenObjects(*pOwner, *pTarget) : DistanceToObjectEdge(m_kTarget.m_kPoint, *pOwner);
            if (FixpLessEqual(xDist, xMax) && m_bIntercept && pTarget) {
                Vec3 tv = pTarget->GetVelocity();
                Vec3ClampLength(tv, nullptr, xSpeed);
                const Vec3 kTc = MoveOwnerCentre(*pTarget);
                m_kTarget.m_kPoint = kTc;
                // A positive dot product means the target is moving away. The goal is then where
                // its centre will be in one second, and the offset to it is used unscaled as
                // velocity: 100 units behind a target doing 200 gives 300.
                if (!Point3IsZero(tv) && Vec3Dot(Vec3Sub(kTc, MoveOwnerCentre(*pOwner)), tv) > g_fixpZero) {
                    kGoal = Vec3Add(kTc, tv);
                    kNext = p;
                    bMoving = false;
                    bUseSpeed = false;
                    c.ReleaseReservedCell();
                }
            }
        }
        if (bMoving) {
            if (FixpLessEqual(xDist, xMax + FixpFromInt(2000))) {
                const TFixp xReach = xSize + (pTarget ? MoveOwnerSize(*pTarget) : g_fixpZero);
                // Measured from the target object's centre: from the owner's, the
                // radius shrank with the owner's distance, and a unit coming from
                // afar searched only the target's own cell and stood inside it.
                const TFixp xAway =
                    FixpSqrt(MoveDist2D2(m_kTarget.m_kPoint, MoveOwnerCentre(pTarget ? *pTarget : *pOwner)));
                const TFixp xRadius = MoveMax(xReach + xMax - xAway - g_fixpOne, xMin);
                // Once found clear, the line is not tested again until the target point changes.
                // The walk is tested to the near rim of the allowed radius, not to the target
                // point itself.
                if (!m_bLineClear) {
                    if (FixpLessEqual(MoveDist2D2(m_kTarget.m_kPoint, p), xRadius * xRadius)) {
                        m_bLineClear = true;
                    } else {
                        Vec3 kWay = MoveFlat(Vec3Sub(p, m_kTarget.m_kPoint));
                        Vec3SetLength(kWay, nullptr, xRadius);
                        const Vec3 kEnd = Vec3Add(m_kTarget.m_kPoint, kWay);
                        m_bLineClear = pMesh->WalkLine(MoveToCells(p), MoveToCells(kEnd), &PathWalkFilter, nullptr,
                                                       m_uLastPoly);
                    }
                }
                const TFixp xLimit = m_bLineClear ? xRadius + FixpFromInt(2000) : xRadius;
                Vec3 kCell;
                // The search must come before EnsurePath, which plans to the controller's reserved
                // destination whenever one exists.
                FindDestinationCell(c, p, m_uLastPoly, m_kTarget.m_kPoint, xMin, xRadius, xLimit, kCell);
                bSearched = true;
            } else {
                c.ReleaseReservedCell();
            }
            EnsurePath(c);
            bFollowed = FollowPath(c, kGoal, kNext);
            if (!bFollowed) {
                ClearTarget();
                bArrived = true;
            }
        }
        // The path ended without a cell search in this update, so the unit looks for a free cell
        // around its own position and goes there before it counts as arrived.
        if (!bFollowed && !bSearched) {
            Vec3 kCell;
            if (FindDestinationCell(c, p, m_uLastPoly, p, g_fixpZero, g_fixpZero, xSize + FixpFromInt(2000), kCell)) {
                kGoal = kNext = kCell;
                bArrived = false;
            }
        }
        if (!bArrived) {
            const Vec3 d = Vec3Sub(kGoal, p);
            if (bUseSpeed) {
                SteerAt(d, xSpeed, xStep, v, tt);
            } else {
                v = d;
                tt = kMoveMax;
            }
            // On the last leg to its reserved cell the unit stops avoiding others once it is
            // within its own size of the cell, or when no target point is left.
            if (c.HasDestination() && FixpLessEqual(MoveDist2D2(kGoal, c.GetDestination()), g_fixpOne)) {
                const TFixp d2 = MoveDist2D2(p, c.GetDestination());
                if (!m_kTarget.HasPoint() || FixpLessEqual(d2, xSize * xSize))
                    bSkipAvoid = true;
                bArrived = FixpLessEqual(d2, g_fixpOne);
            }
            // When the goal is the next corner itself, the mesh check is skipped. Otherwise, if
            // the edge would be met within a second or before the goal, the unit turns to that
            // corner at the same speed.
            if (Vec3NotEqual(kGoal, kNext)) {
                cl = MeshClearance(v);
                if (FixpLessEqual(cl, MoveMin(g_fixpOne, tt))) {
                    const TFixp xLen = Vec3Length(v);
                    if (xLen > g_fixpOne) {
                        v = Vec3Sub(kNext, p);
                        Vec3SetLength(v, nullptr, xLen);
                        tt = xLen / xSpeed;
                    } else {
                        v = Vec3{};
                        tt = kMoveMax;
                    }
                    // The old clearance belonged to the discarded velocity and would otherwise
                    // lower the score that detours have to beat.
                    cl = kMoveMax;
                    bArrived = false;
                }
            }
        }
    }

    bool bDetour = false;
    if (!bSkipAvoid) {
        TDetour aDetours[2];
        const TAvoidResult r = AvoidObstacles(this, c, v, tt, aDetours);
        if (FixpLessEqual(r.m_xContactTime, g_fixpOne)) {
            // A velocity scores the earlier of its mesh and obstacle contact times. A detour must
            // at least equal the best score so far on both, and stay on the mesh for longer than
            // one step.
            TFixp xScore = MoveMin(cl, r.m_xContactTime);
            TFixp xClose = r.m_xClosest2;
            TFixp xChange = g_fixpZero;
            int iBest = -1;
            const Vec3 kNow = c.GetVelocity();
            for (int i = 0; i < r.m_iCount; ++i) {
                const Vec3& u = aDetours[i].m_kVelocity;
                const TFixp clU = MeshClearance(u);
                if (!(clU >= xScore && clU > xStep))
                    continue;
                const TAvoidResult ru = AvoidObstacles(this, c, u, aDetours[i].m_xTime, nullptr);
                const TFixp Tu = ru.m_xContactTime;
                if (!(Tu >= xScore))
                    continue;
                const TFixp m = MoveMin(clU, Tu);
                const TFixp xDiff = MoveSq2D(Vec3Sub(u, kNow));
                // Contact times that fall in the same step count as equal: with a step of 0.1,
                // both 0.52 and 0.58 give 5. The wider closest distance then decides, and after
                // that the smaller change of velocity.
                const bool bSame = FixpToIntTrunc(Tu / xStep) == FixpToIntTrunc(xScore / xStep);
                bool bWins;
                if (!bSame)
                    bWins = !(xDiff >= xChange && m == xScore);
                else if (FixpLess(ru.m_xClosest2, xClose))
                    bWins = false;
                else if (ru.m_xClosest2 > xClose)
                    bWins = true;
                else
                    bWins = !(xDiff >= xChange && m == xScore);
                if (bWins) {
                    xScore = m;
                    xClose = ru.m_xClosest2;
                    xChange = xDiff;
                    iBest = i;
                }
            }
            if (iBest >= 0) {
                const Vec3& u = aDetours[iBest].m_kVelocity;
                // A moving unit turns into the detour gradually, covering a tenth of the
                // difference with a step of 0.1. A standing one takes it at once.
                v = Point3IsZero(kNow) ? u : Vec3Add(kNow, Vec3Mul(Vec3Sub(u, kNow), xStep));
                tt = aDetours[iBest].m_xTime;
                bDetour = true;
            }
        }
    }

    // An arrived unit that is still dodging with a real velocity does not finish yet.
    if (bArrived && (!bDetour || (MoveZero(v.x) && MoveZero(v.y)))) {
        c.SetFlightPhase(0);
        c.SetVelocity(Vec3{});
        c.SetStopTime(kMoveMax);
        // The target is cleared before the state is told, so an order given from within Finish is
        // not wiped.
        ClearTarget();
        if (m_pState) {
            m_pState->Finish(nullptr);
            MovePlayStopSound(*pOwner);
        }
        return true;
    }
    c.SetVelocity(v);
    // The velocity is given an end time, one step plus the travel time after the controller's last
    // time.
    c.SetStopTime(c.GetLastTime() + xStep + tt);
    return true;
}
