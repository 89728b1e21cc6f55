// The small steering behaviours: seek, keep-on-mesh, altitude, slope, stop,
// the two linked behaviours, explore and direct control.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"

// ------------------------------------------------------------ mesh walks

namespace
{
// Carries the result out of the mesh walk; the crossing and the edge ends mean something only once
// m_bStopped is set.
struct TClearanceWalk
{
    bool m_bStopped = false;
    TNavPoint m_kCrossing{};
    TNavPoint m_kA{}, m_kB{};
};

// Lets the walk cross into open polygons and records the first edge that has none behind it; false
// is returned only after such a record.
bool ClearanceCallback(CNavMesh* pMesh, uint32_t, uint32_t uEdge, uint32_t uNext, const TNavPoint& kPoint,
                       void* pUser)
{
    if (!uEdge)
        return true;
    // uNext is 0 where nothing lies across the edge. Testing it first keeps polygon 0 away from
    // GetPoly, whose assert rejects it.
    if (uNext && pMesh->NavPolyIsOpen(uNext))
        return true;
    auto* pWalk = static_cast<TClearanceWalk*>(pUser);
    pWalk->m_bStopped = true;
    pWalk->m_kCrossing = kPoint;
    pWalk->m_kA = pMesh->GetNavVertex(uEdge);
    pWalk->m_kB = pMesh->GetEdgeEnd(uEdge);
    return false;
}
}  // namespace

// Returns true when the straight line is clear. The three outputs are written only on false, and
// they are in navigation cells, not world units.
bool MoveWalkClearance(CNavMesh& kMesh, const Vec3& kFrom, const Vec3& kTo, uint32_t uStartPoly, TNavPoint& kCrossing,
                       TNavPoint& kA, TNavPoint& kB)
{
    TClearanceWalk kWalk;
    kMesh.WalkLine(MoveToCells(kFrom), MoveToCells(kTo), &ClearanceCallback, &kWalk, uStartPoly);
    if (!kWalk.m_bStopped)
        return true;
    kCrossing = kWalk.m_kCrossing;
    kA = kWalk.m_kA;
    kB = kWalk.m_kB;
    return false;
}

// Tries the hinted polygon, then its neighbours, and searches the whole mesh only when both miss,
// since an owner rarely moves far between updates.
uint32_t MoveFindPolyFast(CNavMesh& kMesh, const Vec3& p, uint32_t uHint)
{
    const TNavPoint q = MoveToCells(p);
    // The hint may name a polygon removed since the last update, so it must be live before its
    // ring is read.
    if (uHint && kMesh.IsPolyLive(uHint)) {
        if (kMesh.PointInPoly(uHint, q))
            return uHint;
        const uint32_t uFirst = kMesh.GetPoly(uHint).firstEdge;
        uint32_t e = uFirst;
        // The guard bounds the ring walk to 64 edges; neighbours past that are left to the full
        // search below.
        for (uint32_t uGuard = 0; e && uGuard < 64; ++uGuard) {
            const uint32_t uLink = kMesh.GetEdge(e).link;
            if (uLink && kMesh.IsPolyLive(uLink) && kMesh.PointInPoly(uLink, q))
                return uLink;
            e = kMesh.GetEdge(e).next;
            if (e == uFirst)
                break;
        }
    }
    return kMesh.FindPoly(q, 0, g_kNavInvalidPoint);
}

// Looks one time unit ahead along the velocity and bends it along the first closed edge. True
// means the slide fully replaced the velocity; false covers a clear path, a missing mesh or
// polygon, and a partial bend.
bool KeepVelocityOnMesh(CMovementController& c, uint32_t& uLastPoly)
{
    CNavMesh* pMesh = MoveMesh(c);
    CWorldObject* pOwner = c.GetOwner();
    if (!pMesh || !pOwner)
        return false;
    const Vec3 p = MoveOwnerPos(*pOwner);
    uLastPoly = MoveFindPolyFast(*pMesh, p, uLastPoly);
    if (!uLastPoly)
        return false;
    const Vec3 v = c.GetVelocity();
    TNavPoint X, A, B;
    if (MoveWalkClearance(*pMesh, p, Vec3Add(p, v), uLastPoly, X, A, B))
        return false;
    // Navigation cells are 200 world units wide, so the crossing is scaled back before it is
    // compared with the owner's position.
    const Vec3 kCross = Vec3Mul(MoveFromNav(X), FixpFromInt(200));
    const TFixp w = FixpSqrt(MoveDist2D2(kCross, p));
    // With z at zero the slide stays horizontal. The edge may remain in cells because its length
    // does not affect a projection.
    const Vec3 kEdge{FixpOfFloat(B.x - A.x), FixpOfFloat(B.y - A.y), g_fixpZero};
    Vec3 kSlide;
    Vec3ProjectOnto(v, kEdge, kSlide);
    const TFixp xSpeed = c.GetSpeed();
    // A slide along the edge is stretched to the full speed. Heading almost straight at the edge
    // leaves no usable direction, so the slide becomes zero and the owner halts there.
    if (Vec3SqrLength(kSlide) >= MoveK(0.1f))
        Vec3SetLength(kSlide, nullptr, xSpeed);
    else
        kSlide = Vec3{};
    const TFixp xStep = c.GetStepTime();
    // Within two steps of travel the slide takes over at once. At speed 400 and step 0.1 that
    // distance is 80.
    if (FixpLessEqual(w, FixpFromInt(2) * xStep * xSpeed)) {
        c.SetVelocity(kSlide);
        return true;
    }
    // n is the number of steps left to the edge, above 2 here. With 200 units to go at speed 400
    // and step 0.1 it is 5, so a fifth of the change is made now.
    const TFixp n = (w / xSpeed) / xStep;
    c.SetVelocity(Vec3Add(v, Vec3Div(Vec3Sub(kSlide, v), n)));
    return false;
}

// ---------------------------------------------------------------- seek

bool CSeekBehavior::Update(CMovementController& c)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    if (!pOwner || !pParams)
        return false;
    m_kTarget.IsValid(MoveK(0.1f), true);
    const Vec3 p = MoveOwnerPos(*pOwner);
    const Vec3 d = Vec3Sub(m_kTarget.m_kPoint, p);
    const TFixp d2 = Vec3SqrLength(d);
    // Arrival is a squared distance under 10, about 3.2 units. Leaving here also keeps the
    // division by the distance below away from zero.
    if (FixpLess(d2, FixpFromInt(10))) {
        SetActive(false);
        return false;
    }
    // The force is the wanted velocity minus the present one. For d = (30, 40, 0) and speed 100
    // the scale is 100 / 50 = 2, so the wanted velocity is (60, 80, 0).
    Vec3 steer = Vec3Sub(Vec3Mul(d, pParams->m_xSpeed / FixpSqrt(d2)), c.GetVelocity());
    if (pParams->m_iMovementType == 3) {
        const Vec3 q = Vec3Add(p, c.PredictPosition(MoveK(0.5f)));
        // Taking the lower of the present and predicted altitudes lets rising ground ahead count
        // before the owner is over it.
        const TFixp a = MoveMin(c.GetAltitude(), q.z - MoveGround(c, q.x, q.y));
        const TFixp xDeficit = a - CArriveBehavior::GetMinAltitude(*pOwner);
        // Squaring drops the sign, so the push is upward and grows quickly: 6 units too low adds
        // 36 / 4 = 9.
        if (FixpLess(xDeficit, g_fixpZero))
            steer.z = steer.z + xDeficit * xDeficit / FixpFromInt(4);
    }
    c.AddSteeringForce(steer);
    return true;
}

// -------------------------------------------------------- keep on mesh

bool CKeepOnMeshBehavior::Update(CMovementController& c)
{
    // Cleared before the early returns so that a block from an earlier update does not linger.
    // Update itself returns false on every path; the outcome is in m_bBlocked.
    m_bBlocked = false;
    TMovementParams* pParams = c.GetMovementParams();
    if (!pParams || pParams->m_iMovementType > 1 || !MoveMesh(c))
        return false;
    if (FixpLess(Vec3SqrLength(c.GetVelocity()), MoveK(0.1f)))
        return false;
    m_bBlocked = KeepVelocityOnMesh(c, m_uLastPoly);
    return false;
}

// ------------------------------------------------------------ altitude

bool CAltitudeBehavior::Update(CMovementController& c)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    if (!pOwner || !pParams)
        return false;
    const uint32_t uType = pParams->m_iMovementType;
    const Vec3 v = c.GetVelocity();
    const int32_t iPhase = c.GetFlightPhase();
    // In these two phases a spring pulls toward the object's z offset, using the altitude expected
    // half a time unit ahead. Offset 0, altitude 10 and v.z -4 give e = -8 and a force of -256.
    if (uType == 3 && (iPhase == 3 || iPhase == 0)) {
        TFixp xZOffset = g_fixpZero;
        if (CMapObject* pMapObject = MoveAsMapObject(pOwner))
            pMapObject->GetZOffset(xZOffset);
        const TFixp e = xZOffset - (c.GetAltitude() + v.z * MoveK(0.5f));
        if (!MoveZero(e))
            c.AddExternalForce(Vec3{g_fixpZero, g_fixpZero, FixpFromInt(32) * e});
        return true;
    }
    if (uType == 2 || uType == 3) {
        TFixp xTarget =
            uType == 2 ? CArriveBehavior::GetHoverAltitude(*pOwner) : CArriveBehavior::GetMinAltitude(*pOwner);
        TFixp xLook = MoveK(0.5f), k = FixpFromInt(100);
        const TFixp xCap = FixpFromInt(10000);
        // A nearly still flyer has its target moved one unit further the way it is already
        // drifting, with a shorter look ahead and a weaker pull, so it bobs gently about the
        // height.
        if (FixpLess(c.GetSpeed2D(), g_fixpOne)) {
            xTarget = v.z > g_fixpZero ? xTarget + g_fixpOne : xTarget - g_fixpOne;
            xLook = MoveK(0.1f);
            k = FixpFromInt(20);
        }
        const Vec3 q = Vec3Add(MoveOwnerPos(*pOwner), Vec3Mul(v, xLook));
        const TFixp a = MoveMin(c.GetAltitude(), q.z - MoveGround(c, q.x, q.y));
        const TFixp e = xTarget - a;
        if (MoveZero(e))
            return false;
        // The cap keeps a large error from launching the owner: an error of 150 with k = 100 asks
        // for 15000 and gets 10000.
        c.AddExternalForce(Vec3{g_fixpZero, g_fixpZero, FixpClamp(k * e, -xCap, xCap)});
        return true;
    }
    // Without gravity the behaviour stays active and idle, so it resumes if gravity is set later.
    if (MoveZero(pParams->m_xGravity))
        return false;
    if (uType == 1) {
        SetActive(false);
        return false;
    }
    if (uType == 0) {
        const TFixp xAlt = c.GetAltitude();
        if (FixpLessEqual(xAlt, g_fixpZero))
            return false;
        // Within 10 units of the ground and not rising, the owner is set down directly instead of
        // being pulled through the surface. A rising owner skips this, so a jump is not cancelled.
        if (FixpLessEqual(v.z, g_fixpZero) && FixpLessEqual(xAlt, FixpFromInt(10))) {
            Vec3 p = MoveOwnerPos(*pOwner);
            p.z = p.z - xAlt;
            pOwner->SetPos(p);
            c.MarkMoved();
            return false;
        }
    }
    c.AddExternalForce(Vec3{g_fixpZero, g_fixpZero, -(pParams->m_xMass * pParams->m_xGravity)});
    return true;
}

// --------------------------------------------------------------- slope

bool CSlopeBehavior::Update(CMovementController& c)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    BaseMap* pMap = c.GetMap();
    if (!pOwner || !pParams || !pMap || !pMap->GetFlags() || MoveZero(pParams->m_xGravity))
        return false;
    if (c.GetAltitude() > FixpFromInt(10) || FixpLess(c.GetSpeed(), FixpFromInt(10)))
        return false;
    Vec3 p = MoveOwnerPos(*pOwner);
    // The point is clamped before the normal is looked up, so an owner past the border still
    // samples terrain inside the map.
    MapClampPoint(*pMap, p);
    Vec3 n = pMap->GetTerrainNormalExact(p.x, p.y);
    Vec3Normalize(n);
    const TFixp g = pParams->m_xMass * pParams->m_xGravity;
    // This is a push of the owner's weight along the normal, less the weight itself. Flat ground
    // gives zero; n = (0.6, 0, 0.8) with g = 100 gives (60, 0, -20), which is downhill.
    c.AddExternalForce(Vec3{g * n.x, g * n.y, g * (n.z - g_fixpOne)});
    return true;
}

// ---------------------------------------------------------------- stop

bool CStopBehavior::Update(CMovementController& c)
{
    // True is returned only when there was motion to cancel.
    if (Point3IsZero(c.GetVelocity()))
        return false;
    c.SetVelocity(Vec3{});
    return true;
}

// -------------------------------------------------------------- linked

bool CLinkedForceBehavior::Update(CMovementController& c)
{
    // The link is looked up again on each update, because the object may have gone. A lost link,
    // or one that is no link source, switches the behaviour off.
    CWorldObject* pLink = MoveLiveObject(m_uLink);
    auto* pSource = pLink ? dynamic_cast<IMoveLinkSource*>(pLink) : nullptr;
    if (!pSource || !c.GetOwner()) {
        SetActive(false);
        return true;
    }
    Vec3 f{};
    pSource->GetLinkedForce(*c.GetOwner(), f);
    c.AddSteeringForce(f);
    return true;
}

// Works like the linked force, but the source is handed the stored velocity and the result
// replaces the owner's velocity instead of adding to it.
bool CLinkedVelocityBehavior::Update(CMovementController& c)
{
    CWorldObject* pLink = MoveLiveObject(m_uLink);
    auto* pSource = pLink ? dynamic_cast<IMoveLinkSource*>(pLink) : nullptr;
    if (!pSource || !c.GetOwner()) {
        SetActive(false);
        return true;
    }
    pSource->GetFlockingVelocity(*c.GetOwner(), m_kLastVelocity);
    c.SetVelocity(m_kLastVelocity);
    return true;
}

// ------------------------------------------------------------- explore

CExploreBehavior::CExploreBehavior() : m_kSearchPoint(MoveNone()), m_kGoal(MoveNone()) {}

// Chooses the unexplored cell nearest to m_kOrigin, not to the owner, within a window around the
// owner, so exploring spreads outward from the origin.
void CExploreBehavior::FindUnexploredCell(CMovementController& c, const Vec3& kPosition, TFixp xSight, int iFaction)
{
    // The last result, even an empty one, is kept until the owner is 100 units from where it
    // searched. A maximum x marks that no search has run.
    if (!MoveIsMax(m_kSearchPoint.x) && FixpLess(MoveDist2D2(m_kSearchPoint, kPosition), FixpFromInt(10000)))
        return;
    m_kSearchPoint = kPosition;
    m_kGoal = MoveNone();
    BaseMap* pMap = c.GetMap();
    if (!pMap || !pMap->GetFlags())
        return;
    const TFixp xCell = FixpFromInt(200);
    // The window reaches five cells past sight: a sight of 2000 gives 10 + 5 = 15 cells each way,
    // cut off at the map borders below.
    const int r = FixpToIntTrunc(xSight / xCell) + 5;
    const int cx = FixpToIntTrunc(kPosition.x / xCell), cy = FixpToIntTrunc(kPosition.y / xCell);
    const int ox = FixpToIntTrunc(m_kOrigin.x / xCell), oy = FixpToIntTrunc(m_kOrigin.y / xCell);
    const int x0 = std::max(cx - r, 0), x1 = std::min(cx + r, pMap->GetCellsX() - 1);
    const int y0 = std::max(cy - r, 0), y1 = std::min(cy + r, pMap->GetCellsY() - 1);
    int64_t iBest = -1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (pMap->IsSimExplored(TGridCell{x, y}, static_cast<uint8_t>(iFaction)))
                continue;
            const int64_t dx = x - ox, dy = y - oy;
            const int64_t d = dx * dx + dy * dy;
            // The strict comparison keeps the first of equally near cells, the one with the lowest
            // y and then the lowest x, so ties resolve the same way on every run.
            if (iBest < 0 || d < iBest) {
                iBest = d;
                // The goal is the cell's low corner at the owner's height; cell (12, 3) gives
                // (2400, 600).
                m_kGoal = Vec3{FixpFromInt(x) * xCell, FixpFromInt(y) * xCell, kPosition.z};
            }
        }
}

bool CExploreBehavior::Update(CMovementController& c)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    if (!pOwner || !pParams)
        return false;
    TFixp xSight = FixpFromInt(2000);
    pOwner->GetFixp(CQSID("sight", true), xSight);
    CMapObject* pMapObject = MoveAsMapObject(pOwner);
    const int iFaction = pMapObject ? pMapObject->GetFaction() : 0;
    const Vec3 p = MoveOwnerPos(*pOwner);
    FindUnexploredCell(c, p, xSight, iFaction);
    // No goal means nothing is left to explore in the window or there is no map to search, so the
    // owner halts and the behaviour ends.
    if (MoveIsMax(m_kGoal.x)) {
        c.SetVelocity(Vec3{});
        SetActive(false);
        return false;
    }
    const Vec3 d = MoveFlat(Vec3Sub(m_kGoal, p));
    const TFixp d2 = Vec3SqrLength(d);
    if (d2 >= FixpFromInt(10)) {
        c.SetVelocity(Vec3Mul(d, pParams->m_xSpeed / FixpSqrt(d2)));
        return true;
    }
    // The goal is reached; the behaviour ends but leaves the velocity as it is.
    SetActive(false);
    return false;
}

// ------------------------------------------------------ direct control

bool CDirectControlBehavior::Update(CMovementController& c)
{
    if (!m_pLink)
        return false;
    TMovementParams* pParams = c.GetMovementParams();
    if (!pParams)
        return false;
    c.SetStopTime(kMoveMax);
    const TDirectControlInput& in = c.GetDirectControlInput();
    const bool bInput = in.m_bActive && (in.m_iSideways != 0 || in.m_iForward != 0);
    const Vec3 v = c.GetVelocity();
    const TFixp xStep = c.GetStepTime();
    Vec3 F{};
    if (!bInput) {
        const TFixp s = c.GetSpeed2D();
        // Below speed 10 the owner is halted outright and the link is told that control has
        // finished, which also keeps s from being zero in the divisions below.
        if (FixpLess(s, FixpFromInt(10))) {
            c.SetVelocity(Vec3{});
            IMoveActorState* pLink = m_pLink;
            pLink->Finish(nullptr);
            return true;
        }
        // The brake is limited to the force that ends the motion in one step, since more would
        // reverse it. Mass 2, speed 20 and step 0.1 allow at most 400.
        const TFixp b = MoveMin(pParams->m_axForceY[1], pParams->m_xMass * s / xStep);
        F = Vec3{-(v.x * b / s), -(v.y * b / s), g_fixpZero};
    } else {
        // f is in the local frame, x sideways and y forward. Each direction has its own limit, and
        // the backward one also serves as the brake above.
        Vec3 f{};
        if (in.m_iSideways < 0)
            f.x = -pParams->m_axForceX[0];
        else if (in.m_iSideways > 0)
            f.x = pParams->m_axForceX[1];
        if (in.m_iForward < 0)
            f.y = -pParams->m_axForceY[1];
        else if (in.m_iForward > 0)
            f.y = pParams->m_axForceY[0];
        if (in.m_bHeadingMode) {
            f.x = -f.x;
            if (in.m_iForward != 0)
                f.x = f.x * FixpFromInt(10);
            const Mat3& m = in.m_kCameraRotation;
            // The rows of R are the camera matrix's columns in a new order: the third, the first
            // negated, then the second.
            const Mat3 R{{{m.m[0][2], m.m[1][2], m.m[2][2]},
                          {-m.m[0][0], -m.m[1][0], -m.m[2][0]},
                          {m.m[0][1], m.m[1][1], m.m[2][1]}}};
            F = Vec3Negate(Mat3MulVec(R, f));
        } else {
            if (in.m_iForward == 0)
                f.x = f.x / FixpFromInt(10);
            F = Vec3Negate(Mat3MulVec(Mat3Transpose(c.GetMovementFrame()), f));
        }
    }
    // Force over mass times the step is the change in velocity: 400 / 2 * 0.1 = 20, exactly what
    // the largest brake needs at speed 20.
    c.SetVelocity(Vec3Add(v, Vec3Mul(Vec3Div(F, pParams->m_xMass), xStep)));
    // The velocity is bent only after the input is applied, or the new force could still carry a
    // ground owner over a closed edge.
    if (pParams->m_iMovementType <= 1 && MoveMesh(c) && Vec3SqrLength(c.GetVelocity()) >= MoveK(0.1f))
        KeepVelocityOnMesh(c, m_uLastPoly);
    return true;
}
