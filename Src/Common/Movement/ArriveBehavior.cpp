// CArriveBehavior: brings a mover to a point, an object or a distance band
// around it. Flyers steer with forces through take-off, cruise and landing;
// ground movers follow a navigation-mesh path; near the target every mover
// brakes with its engine forces.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/SyncLog.h"
#include "library/foundation/CQLog.h"

// The path goal starts as "none", meaning no search has been made, and the deadline at the
// maximum, meaning no timeout.
CArriveBehavior::CArriveBehavior() : m_kPathGoal(MoveNone()), m_xDeadline(kMoveMax)
{
    m_kTarget.m_kPoint = Vec3{};
}

CArriveBehavior::~CArriveBehavior()
{
    FreePath();
}

// The behaviour owns m_pPath. Clearing the pointer lets this be called again, or by the
// destructor, without freeing twice.
void CArriveBehavior::FreePath()
{
    if (m_pPath)
        FreeNavPath(m_pPath);
    m_pPath = nullptr;
}

// Leaves the current path alone. EnsurePath later compares the new point with the one the path was
// made for and drops the path if they are too far apart.
void CArriveBehavior::SetDest(const CTarget& t)
{
    m_kTarget.m_uHandle = t.m_uHandle;
    m_kTarget.m_kPoint = t.m_kPoint;
    m_kTarget.m_axData[0] = t.m_axData[0];
    m_kTarget.m_axData[1] = t.m_axData[1];
    if (MoveLogOn())
        MoveLogPoint("CArriveBehavior::SetDest:tgt.m_ptTarget -> (%s, %s, %s)\r\n", m_kTarget.m_kPoint);
}

// Callers switch the behaviour off before reporting. The text is "FAIL" or "TIMEOUT", and null
// stands for a normal arrival.
void CArriveBehavior::Report(const char* pszResult)
{
    if (m_pState)
        m_pState->Finish(pszResult);
}

// The first call settles the value: without a stored one it takes the present height above ground,
// at least 200, and writes it back to the owner. A mover 150 up gets 200, one 320 up gets 320, and
// later changes of height have no effect on it.
TFixp CArriveBehavior::GetHoverAltitude(CWorldObject& kOwner)
{
    static const CQSID s_sid("hover_altitude", true);
    TFixp x;
    if (kOwner.GetFixp(s_sid, x))
        return x;
    const Vec3 p = MoveOwnerPos(kOwner);
    TFixp g = g_fixpZero;
    if (CMovementController* c = MoveControllerOf(kOwner))
        g = MoveGround(*c, p.x, p.y);
    x = MoveMax(p.z - g, FixpFromInt(200));
    kOwner.SetFixp(s_sid, x);
    return x;
}

// Like the hover altitude, a missing value is written back to the owner, here as a fixed 500.
TFixp CArriveBehavior::GetMinAltitude(CWorldObject& kOwner)
{
    static const CQSID s_sid("min_altitude", true);
    TFixp x;
    if (kOwner.GetFixp(s_sid, x))
        return x;
    x = FixpFromInt(500);
    kOwner.SetFixp(s_sid, x);
    return x;
}

// Changes the point in place, so the caller's target keeps the corrected height. Unbound movers
// are left out because they may go to any height.
void CArriveBehavior::AdjustTargetHeight(CMovementController& c, Vec3& kPoint)
{
    TMovementParams* pParams = c.GetMovementParams();
    CWorldObject* pOwner = c.GetOwner();
    if (!pParams || !pOwner || pParams->m_iMovementType == MOVEMENT_UNBOUND)
        return;
    const TFixp g = MoveGround(c, kPoint.x, kPoint.y);
    const TFixp h = kPoint.z - g;
    switch (pParams->m_iMovementType) {
    case MOVEMENT_WALK:
        kPoint.z = g;
        break;
    case MOVEMENT_HOVER:
        kPoint.z = g + GetHoverAltitude(*pOwner);
        break;
    case MOVEMENT_FLY: {
        const int32_t i = c.GetFlightPhase();
        // On the ground (0) or landing (3) the point sits on the ground plus the object's own
        // offset. In the other phases it is only lifted: over ground at 100, a point at 300 is 200
        // up, below the default 500, and moves to 600.
        if (i == 0 || i == 3) {
            TFixp xZ = g_fixpZero;
            if (CMapObject* pMapObject = MoveAsMapObject(pOwner))
                pMapObject->GetZOffset(xZ);
            kPoint.z = g + xZ;
        } else if (FixpLess(h, GetMinAltitude(*pOwner))) {
            kPoint.z = g + GetMinAltitude(*pOwner);
        }
        break;
    }
    default:
        break;
    }
}

bool CArriveBehavior::FindPath(CMovementController& c)
{
    CNavMesh* pMesh = MoveMesh(c);
    CWorldObject* pOwner = c.GetOwner();
    // Recorded before the early exits, so EnsurePath knows the goal of the latest search even if
    // that search failed.
    m_kPathGoal = m_kTarget.m_kPoint;
    if (!pMesh || !pOwner)
        return false;
    if (MoveLogOn()) {
        MoveLogPoint("FindPath: Target(%s, %s, %s)\r\n", MoveOwnerPos(*pOwner));
        MoveLogPoint("FindPath: CTarget(%s, %s, %s)\r\n", m_kTarget.m_kPoint);
    }
    TFixp xRadius = g_fixpZero;
    if (CWorldObject* pTarget = MoveLiveObject(m_kTarget.m_uHandle))
        xRadius = (MoveOwnerSize(*pTarget) + MoveOwnerSize(*pOwner) + m_kTarget.m_axData[0]) / FixpFromInt(200);
    TNavPath* pPath = nullptr;
    const bool bFound = pMesh->FindPath(MoveToCells(m_kTarget.m_kPoint), MoveToCells(MoveOwnerPos(*pOwner)),
                                        FloatOfFixp(xRadius), &pPath, 0);
    // A path needs two points to have a direction; a shorter one is freed and the previous path
    // stays untouched.
    if (!pPath || pPath->count < 2) {
        if (pPath)
            FreeNavPath(pPath);
        return false;
    }
    // Converted to world units before it is stored, since FollowPath measures it against world
    // positions.
    MovePathToWorld(c, *pPath);
    FreePath();
    m_pPath = pPath;
    return bFound;
}

// Leaves m_pPath ready for the current target, or null when there is no mesh or no path. After a
// failed search the pointer stays null, so the next update searches again.
void CArriveBehavior::EnsurePath(CMovementController& c)
{
    if (!MoveMesh(c)) {
        FreePath();
        return;
    }
    if (!MoveIsMax(m_kPathGoal.x)) {
        const TFixp xMax = m_kTarget.m_axData[0];
        // Small movements of the target keep the old path. With an allowed distance of 100, a
        // shift of 80 is ignored and one of 120 starts a new search; both sides are compared as
        // squares.
        if (Vec3SqrLength(Vec3Sub(m_kTarget.m_kPoint, m_kPathGoal)) > xMax * xMax) {
            FreePath();
            m_kPathGoal = MoveNone();
        }
    }
    if (!m_pPath)
        FindPath(c);
}

// Steers by setting the velocity directly, not through forces. Update must have checked owner and
// parameters and made sure of a path before calling. Distances along the path are counted back
// from its end, so xRemaining is negative on the way and reaches 0 at the last point.
bool CArriveBehavior::FollowPath(CMovementController& c)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    auto* pKeep = static_cast<CKeepOnMeshBehavior*>(c.GetBehavior(MOVEBEHAVIOR_KEEP_ON_MESH, true));
    const bool bOnMesh = pKeep && pKeep->IsActive() && pKeep->m_bBlocked;
    const float fAccept = bOnMesh ? 0.0f : 50.0f;
    const Vec3 kCentre = MoveOwnerCentre(*pOwner);
    TNavPoint C{};
    float fRemaining = 0.0f;
    uint32_t uSegment = 0;
    TFixp D = FixpOfFloat(
        PathNearestPoint(*m_pPath, TNavPoint{FloatOfFixp(kCentre.x), FloatOfFixp(kCentre.y), FloatOfFixp(kCentre.z)},
                         fAccept, &C, &fRemaining, &uSegment));
    TFixp xRemaining = FixpOfFloat(fRemaining);
    // The path has ended. Update tests the distance to the target before coming here, so the
    // target is still out of reach: a point target ends with "FAIL", while an object may be waited
    // for in case it moves.
    if (FixpLessEqual(D, FixpFromInt(50)) && xRemaining >= g_fixpZero) {
        c.SetFlightPhase(0);
        c.SetVelocity(Vec3{});
        const bool bObject = m_kTarget.m_uHandle != 0;
        if ((!m_pState && bObject) || (m_bKeepAfterArrival && bObject))
            return true;
        SetActive(false);
        Report("FAIL");
        MovePlayStopSound(*pOwner);
        return true;
    }
    TFixp xLook = FixpFromInt(200);
    // The tolerance for straying from the path shrinks near its end, from 200 at -1000 to 50 at 0;
    // at -500 it is 125.
    if (xRemaining >= FixpFromInt(-1000))
        xLook = FloatRemap(MoveMin(xRemaining, g_fixpZero), FixpFromInt(-1000), g_fixpZero, FixpFromInt(200),
                           FixpFromInt(50));
    // Too far off the path, so a new one is sought. The old path is taken out of m_pPath first
    // because FindPath would free it, and it is put back if the search brings nothing.
    if (D > FixpFromInt(250)) {
        TNavPath* pOld = m_pPath;
        m_pPath = nullptr;
        FindPath(c);
        if (m_pPath) {
            FreeNavPath(pOld);
            D = FixpOfFloat(PathNearestPoint(
                *m_pPath, TNavPoint{FloatOfFixp(kCentre.x), FloatOfFixp(kCentre.y), FloatOfFixp(kCentre.z)}, fAccept,
                &C, &fRemaining, &uSegment));
            xRemaining = FixpOfFloat(fRemaining);
        } else {
            m_pPath = pOld;
        }
    }
    if (!m_pPath)
        return false;
    // Where the mover would be after one time unit at its present velocity; the segment nearest to
    // that place selects the corner to aim for.
    const Vec3 P = Vec3Add(kCentre, c.GetVelocity());
    uint32_t uSegment2 = 0;
    PathNearestPoint(*m_pPath, TNavPoint{FloatOfFixp(P.x), FloatOfFixp(P.y), FloatOfFixp(P.z)}, fAccept, nullptr,
                     nullptr, &uSegment2);
    Vec3 kAim{};
    bool bAim = false;
    if (bOnMesh) {
        // While blocked at the mesh edge it heads for the next corner, limited to the last point.
        // A corner closer than 1 gives no useful direction, so the aim is then taken from the path
        // distance below.
        const uint32_t i = std::min(uSegment2 + 1, m_pPath->count - 1);
        const TNavPathPoint& q = m_pPath->points[i];
        kAim = Vec3{FixpOfFloat(q.x), FixpOfFloat(q.y), FixpOfFloat(q.z)};
        bAim = !FixpLess(MoveDist2D2(kAim, kCentre), g_fixpOne);
    }
    if (!bAim) {
        // Aims one time unit of travel ahead: at speed 200 with -500 remaining, the aim lies at
        // -300. With -150 remaining the sum is 50, past the end, so the last point is used.
        const TFixp a = pParams->m_xSpeed + xRemaining;
        const TNavPoint q = a >= g_fixpZero ? TNavPoint{m_pPath->points[m_pPath->count - 1].x,
                                                         m_pPath->points[m_pPath->count - 1].y,
                                                         m_pPath->points[m_pPath->count - 1].z}
                                             : PathPointAtDistance(*m_pPath, FloatOfFixp(a));
        kAim = MoveFromNav(q);
    }
    Vec3 kDesired = MoveFlat(Vec3Sub(kAim, kCentre));
    const TFixp L = Vec3Length(kDesired);
    // The speed that would cover the distance in this one step. A distance of 10 with a step of
    // 0.1 needs 100; if the mover can do that it lands on the aim, otherwise its top speed
    // applies.
    TFixp sp = L / c.GetStepTime();
    const bool bReach = FixpLessEqual(sp, pParams->m_xSpeed);
    if (!bReach)
        sp = pParams->m_xSpeed;
    // A nearly zero vector is not scaled, which avoids dividing by a tiny length.
    if (L > MoveK(0.1f))
        kDesired = Vec3Mul(kDesired, sp / L);
    Vec3 v = c.GetVelocity();
    // Close to the aim or too far off the path, the new direction is taken at once, with the
    // vertical speed kept. Otherwise the velocity turns gradually: a step of 0.1 moves it 15
    // percent of the way.
    if (bReach || FixpLessEqual(xLook, D)) {
        v.x = kDesired.x;
        v.y = kDesired.y;
    } else {
        v = Vec3Add(v, Vec3Mul(Vec3Sub(kDesired, v), MoveK(1.5f) * c.GetStepTime()));
        // Blending two directions shortens the vector, so the speed is restored, unless the mover
        // was heading away from the aim.
        if (Vec3Dot(c.GetVelocity(), kDesired) > g_fixpZero)
            Vec3SetLength(v, nullptr, sp);
    }
    c.SetVelocity(v);
    if (xRemaining >= -c.GetSpeed())
        c.SetFlightPhase(3);
    else
        MoveAdvanceFlightPhase(c, pParams->m_xSpeed);
    return true;
}

// Turns a distance into a move and the length still to go; a bound of 0 means no bound. At
// distance 30 with a minimum of 50 the move is 20 away from the target. At distance 300 with a
// maximum of 100 it is 205 towards it. Inside the band both results are zero.
void ArriveDistanceBand(const Vec3& d2, TFixp xDist, TFixp xMin, TFixp xMax, Vec3& kDesired, TFixp& xRemaining)
{
    const TFixp x5 = FixpFromInt(5);
    kDesired = d2;
    xRemaining = xDist;
    if (!MoveZero(xMin) && xMin > xDist) {
        Vec3SetLength(kDesired, nullptr, xMin - xDist);
        kDesired = Vec3Negate(kDesired);
        xRemaining = xMin - xDist;
    } else if (!MoveZero(xMax)) {
        if (xMax >= xDist) {
            kDesired = Vec3{};
            xRemaining = g_fixpZero;
        } else {
            // Aim 5 inside the band.
            Vec3SetLength(kDesired, nullptr, xDist - (xMax - x5));
            xRemaining = xDist - xMax + x5;
        }
    }
}

// Runs one step. It ends on timeout or a lost target, then sends flyers on a long or open-ended
// flight through the cruise part. Everyone else goes through the approach: measure the distance
// band, stop if inside, follow a path if walking or crawling, or else push and brake with forces.
bool CArriveBehavior::Update(CMovementController& c)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    if (!pOwner || !pParams)
        return false;
    const int32_t iType = pParams->m_iMovementType;
    // A walker more than 10 above the ground is not steered, and its deadline is not looked at in
    // that step.
    if (iType == MOVEMENT_WALK && c.GetAltitude() > FixpFromInt(10))
        return false;
    if (!MoveIsMax(m_xDeadline) && FixpLessEqual(m_xDeadline, MoveLogicTime(c))) {
        SetActive(false);
        Report("TIMEOUT");
        return true;
    }
    if (!m_kTarget.IsValid(g_fixpZero, true)) {
        // Without the handle the rest of the step treats the target as a plain point and heads for
        // its last stored position.
        m_kTarget.m_uHandle = 0;
        if (m_bFailWhenTargetLost) {
            c.SetVelocity(Vec3{});
            SetActive(false);
            Report("FAIL");
            return false;
        }
    }
    const bool bObject = m_kTarget.m_uHandle != 0;

    if (iType == MOVEMENT_FLY || iType == MOVEMENT_UNBOUND) {
        AdjustTargetHeight(c, m_kTarget.m_kPoint);
        const Vec3 p = MoveOwnerPos(*pOwner);
        const Vec3 d = Vec3Sub(m_kTarget.m_kPoint, p);
        Vec3 f{};
        GetForwardVector(*pOwner, f);
        const TFixp xDist = Vec3Length(d);
        if (iType == MOVEMENT_UNBOUND) {
            c.AddSteeringForce(d);
            return true;
        }
        // Only a point target nearer than 3000, with no wish to stay active, goes on to the
        // landing approach; other flights remain in the cruise part.
        if (bObject || m_bKeepAfterArrival || xDist >= FixpFromInt(3000)) {
            TFixp xMinSpeed = FixpFromInt(1000);
            pOwner->GetFixp(CQSID("min_speed", true), xMinSpeed);
            Vec3 kDesired = d;
            if (xDist > g_fixpOne) {
                const TFixp xCos = Vec3Dot(d, f) / xDist;
                if (xCos >= g_fixpZero) {
                    // With the target ahead, the steering vector is kept at least as long as the
                    // minimum speed, so a near target does not slow the flyer below it.
                    if (FixpLess(xDist, xMinSpeed))
                        Vec3SetLength(kDesired, nullptr, xMinSpeed);
                } else if (FixpLess(xDist, FixpFromInt(3000))) {
                    Vec3 kAcross;
                    Vec3RemoveComponent(d, f, kAcross);
                    // A target close behind cannot be reached by a tight turn, so the flyer pushes
                    // forward and away from the target's side until it has room.
                    kDesired = Vec3Sub(Vec3Mul(f, pParams->m_axForceY[0]), Vec3Mul(kAcross, FixpFromInt(2)));
                } else if (FixpLess(xCos, MoveK(-0.98f))) {
                    Vec3 x{};
                    GetXAxis(*pOwner, x);
                    kDesired = Vec3Add(d, Vec3Mul(x, pParams->m_axForceX[1]));
                }
            }
            const int32_t iPhase = c.GetFlightPhase();
            if (iPhase == 0) {
                c.SetFlightPhase(1);
            } else if (iPhase == 3 || (iPhase == 1 && c.GetSpeed() >= xMinSpeed)) {
                c.SetFlightPhase(2);
            }
            c.AddSteeringForce(kDesired);
            return true;
        }
    }

    // Approach.
    const Vec3 kCentre = MoveOwnerCentre(*pOwner);
    const Vec3 d2 = MoveFlat(Vec3Sub(m_kTarget.m_kPoint, kCentre));
    // Measured from edge to edge: centres 500 apart with sizes 50 and 100 leave 350. Overlapping
    // objects give a negative distance.
    TFixp xDist = Vec3Length(d2) - MoveOwnerSize(*pOwner);
    if (CWorldObject* pTarget = MoveLiveObject(m_kTarget.m_uHandle))
        xDist = xDist - MoveOwnerSize(*pTarget);
    Vec3 kDesired;
    TFixp xRemaining;
    ArriveDistanceBand(d2, xDist, m_kTarget.m_axData[1], m_kTarget.m_axData[0], kDesired, xRemaining);
    const TFixp x5 = FixpFromInt(5);
    // Matches the 5 that ArriveDistanceBand adds: just outside the maximum the remainder is still
    // above 5, so the mover does not stop before it has entered the band.
    if (FixpLessEqual(xRemaining, x5)) {
        c.SetFlightPhase(0);
        c.SetVelocity(Vec3{});
        if (!m_pState && bObject)
            return true;
        if (MoveObjectLogOn() && !MoveIsSilent(*pOwner) && GetSyncPlayMode() == 1) {
            const CQString strName = pOwner->GetDefinitionId().GetText();
            LogPrintf("NET", "[%.02f] ARRIVE: %s(%d), dist %.02f\r\n", static_cast<double>(FloatOfFixp(MoveLogicTime(c))),
                      strName.GetText() ? strName.GetText() : "", static_cast<int>(pOwner->GetObjectHandle()),
                      static_cast<double>(FloatOfFixp(xRemaining)));
        }
        // The behaviour stays active, so it sets off again if the target object leaves the band.
        if (m_bKeepAfterArrival || bObject)
            return true;
        SetActive(false);
        Report(nullptr);
        MovePlayStopSound(*pOwner);
        return true;
    }
    if (iType == MOVEMENT_WALK || iType == MOVEMENT_CRAWL) {
        EnsurePath(c);
        // Without a path the mover heads straight for the target with the forces below.
        if (m_pPath)
            return FollowPath(c);
    }
    if (FixpLessEqual(xRemaining, FixpFromInt(1000)))
        c.SetFlightPhase(3);
    else
        MoveAdvanceFlightPhase(c, pParams->m_xSpeed);

    const Mat3& M = c.GetMovementFrame();
    const Vec3 local = Mat3MulVec(M, kDesired);
    const Vec3 lv = c.GetLocalVelocity();
    const TFixp xBrake = pParams->m_axForceY[1], xThrust = pParams->m_axForceY[0];
    TFixp fy = g_fixpZero;
    // Forward is negative y in this frame, so a positive y means the goal lies behind and the
    // brake force, which points backwards, is applied.
    if (local.y > g_fixpZero) {
        fy = xBrake;
    } else if (!(MoveZero(local.y) && MoveZero(lv.y))) {
        // The braking distance, v * v / (2 * brake / mass). At speed 100 with brake 200 and mass 2
        // it is 10000 / 200 = 50: within 50 of the goal the mover brakes, farther out it thrusts.
        const TFixp s = lv.y * lv.y / (FixpFromInt(2) * xBrake / pParams->m_xMass);
        fy = FixpLessEqual(-local.y, s) ? xBrake : -xThrust;
    }
    if (fy == xBrake && !MoveZero(lv.y)) {
        // The force that would bring the forward speed to zero in this step. At speed 10 with mass
        // 2 and a step of 0.1 it is 200; a stronger brake is cut to that, or the mover would be
        // thrown backwards.
        const TFixp xLimit = -(pParams->m_xMass * lv.y / c.GetStepTime());
        if (FixpLess(xLimit, fy) && xLimit > g_fixpZero)
            fy = xLimit;
    }
    TFixp fx = g_fixpZero;
    const TFixp ay = MoveAbs(local.y), afy = MoveAbs(fy);
    if (!FixpLess(MoveAbs(local.x), g_fixpOne)) {
        fx = local.x;
        // Keeps the force pointing at the goal when y is at full strength. For a goal at (10, -50)
        // and a thrust of 200, x grows to 10 * 4 = 40, the same direction as before.
        if ((fy >= xBrake || FixpLessEqual(fy, -xThrust)) && g_fixpOne < ay && FixpLess(ay, afy))
            fx = fx * (afy / ay);
    }
    Vec3 F{fx, fy, g_fixpZero};
    Vec3ClampLength(F, nullptr, pParams->m_xForceTotal);
    // The transpose of a rotation is its inverse, so this turns the force back from the mover's
    // frame into the world.
    c.ApplyForce(Mat3MulVec(Mat3Transpose(M), F), c.GetStepTime());
    return true;
}
