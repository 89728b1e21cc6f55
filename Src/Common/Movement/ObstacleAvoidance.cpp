// Obstacle avoidance: the circle sweeps in the ground plane, the detour
// points, AvoidObstacles for the ground unit and the cheaper sidestep of
// CAvoidUnitsBehavior. Heights are ignored.
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/collision/CQBroadphaseShape.h"

namespace
{
// Mostly compared with squared lengths, where it means a length of about 0.003. SidePoints' normal
// and the detour time in AvoidObstacles compare it with plain lengths.
constexpr TFixp kEps5 = MoveK(1e-5f);

// The map objects whose footprint boxes (swept by one second of their
// velocity) touch the box, in the map iterator's order.
void CollectObstacles(const Vec3& kMin, const Vec3& kMax, std::vector<CMapObject*>& vecOut)
{
    const TFixp xHalf = MoveK(0.5f);
    const Vec3 kMid{(kMin.x + kMax.x) * xHalf, (kMin.y + kMax.y) * xHalf, g_fixpZero};
    // The search circle reaches from the middle of the box to its corner and 2000 further. That
    // leaves room for objects standing outside which reach in by their size or motion; the exact
    // box test follows below.
    const TFixp xReach = FixpSqrt(MoveDist2D2(kMax, kMid)) + FixpFromInt(2000);
    const float afCentre[3] = {FloatOfFixp(kMid.x), FloatOfFixp(kMid.y), 0.0f};
    CMap::CObjIterator it(afCentre, FloatOfFixp(xReach), nullptr, true);
    while (CMapObject* pObject = it.Next()) {
        const Vec3 c = MoveOwnerCentre(*pObject);
        const TFixp r = MoveOwnerSize(*pObject);
        const Vec3 v = pObject->GetVelocity();
        // The span covered during one second, widened by the size. A centre at 100 with velocity
        // -50 and size 10 covers 40 to 110.
        const TFixp x0 = MoveMin(c.x, c.x + v.x) - r, x1 = MoveMax(c.x, c.x + v.x) + r;
        const TFixp y0 = MoveMin(c.y, c.y + v.y) - r, y1 = MoveMax(c.y, c.y + v.y) + r;
        // Only a real gap on one axis rules an object out; boxes that just touch are kept.
        if (FixpLess(x1, kMin.x) || x0 > kMax.x || FixpLess(y1, kMin.y) || y0 > kMax.y)
            continue;
        vecOut.push_back(pObject);
    }
}
}  // namespace

// Treats two moving circles as one point p moving by w against a circle around the origin, whose
// squared radius xR2 is that of the summed radii. For p = (-10, 0), w = (5, 0) and xR2 = 4, the
// closest approach is at 2 and the discriminant is 4 - 96/25 = 0.16, so contact comes at 2 - 0.4 =
// 1.6. The result has no time limit; callers must compare it with their own.
TCircleSweep CircleSweep(const Vec3& p, const Vec3& w, TFixp xR2)
{
    const TFixp pp = MoveSq2D(p);
    const TFixp ww = MoveSq2D(w);
    TCircleSweep r{false, kMoveMax, g_fixpZero, pp};
    // Without relative motion the distance never changes. An overlap then has no beginning and is
    // reported at -kMoveMax, which callers must raise to zero before using it as a time.
    if (FixpLess(ww, kEps5)) {
        if (FixpLessEqual(pp, xR2))
            r.m_bHit = true, r.m_xTime = -kMoveMax;
        return r;
    }
    const TFixp tc = -(p.x * w.x + p.y * w.y) / ww;
    // The circles are moving apart or are at their closest now. Contact is possible only if they
    // already overlap, and then it is at time zero.
    if (FixpLessEqual(tc, g_fixpZero)) {
        if (FixpLessEqual(pp, xR2))
            r.m_bHit = true, r.m_xTime = g_fixpZero;
        return r;
    }
    const Vec3 q{p.x + w.x * tc, p.y + w.y * tc, g_fixpZero};
    r.m_xApproachTime = tc;
    r.m_xClosest2 = MoveSq2D(q);
    if (r.m_xClosest2 > xR2)
        return r;
    // The contact times are tc plus and minus the root of this value; the smaller one is the
    // entry. It is negative for circles that already overlap, hence the raise to zero.
    const TFixp disc = tc * tc - (pp - xR2) / ww;
    // The distance check above already implies this, but rounding can push a bare graze below
    // zero, and the root must not be taken then. Such a graze counts as a miss.
    if (disc >= g_fixpZero) {
        TFixp t = tc - FixpSqrt(disc);
        if (FixpLess(t, g_fixpZero))
            t = g_fixpZero;
        r.m_bHit = true;
        r.m_xTime = t;
    }
    return r;
}

namespace
{
// The closest approach within [0, t] of a sweep with no bound.
void ClampApproach(TCircleSweep& s, const Vec3& p, const Vec3& w, TFixp t)
{
    // Until the approach time the distance only shrinks, so if the motion ends earlier, the
    // closest point is at its end. The contact time is left alone and has to be checked by the
    // caller.
    if (s.m_xApproachTime > t) {
        s.m_xApproachTime = t;
        s.m_xClosest2 = MoveSq2D(Vec3{p.x + w.x * t, p.y + w.y * t, g_fixpZero});
    }
}
}  // namespace

// Sweeps two circles that may stop at different times, both counted from now. Up to the earlier
// stop both move; after it only the other one does. With an own time of 1 and another's time of 3,
// the first phase lasts 1 and the second 2.
TTwoPhaseSweep TwoPhaseSweep(const Vec3& kOwnStart, const Vec3& kOwnVelocity, TFixp xOwnTime,
                             const Vec3& kOtherStart, const Vec3& kOtherVelocity, TFixp xOtherTime, TFixp xR2)
{
    const TFixp t1 = MoveMin(xOwnTime, xOtherTime);
    const Vec3 p = MoveFlat(Vec3Sub(kOwnStart, kOtherStart));
    const Vec3 w = MoveFlat(Vec3Sub(kOwnVelocity, kOtherVelocity));
    TCircleSweep s1 = CircleSweep(p, w, xR2);
    ClampApproach(s1, p, w, t1);
    TTwoPhaseSweep r{false, kMoveMax, s1.m_xApproachTime, s1.m_xClosest2};
    // A contact later than t1 does not count here, because by then one of the two has stopped and
    // the relative velocity no longer holds.
    if (s1.m_bHit && FixpLessEqual(s1.m_xTime, t1)) {
        r.m_bHit = true;
        r.m_xTime = s1.m_xTime;
    }
    const bool bOwnGoesOn = xOwnTime > xOtherTime;
    const TFixp xRest = bOwnGoesOn ? xOwnTime - t1 : xOtherTime - t1;
    if (!(xRest > g_fixpZero))
        return r;
    // The one that stopped first stands from here on.
    const Vec3 p2{p.x + w.x * t1, p.y + w.y * t1, g_fixpZero};
    // Velocity is own minus other, so when the owner is the one standing, the other's motion
    // enters negated.
    const Vec3 w2 = MoveFlat(bOwnGoesOn ? kOwnVelocity : Vec3Negate(kOtherVelocity));
    TCircleSweep s2 = CircleSweep(p2, w2, xR2);
    ClampApproach(s2, p2, w2, xRest);
    // A contact in the first phase is earlier and wins. Times of the second phase start at its own
    // zero, so t1 is added; the maximum catches the -kMoveMax of a standing overlap.
    if (!r.m_bHit && s2.m_bHit && FixpLessEqual(s2.m_xTime, xRest)) {
        r.m_bHit = true;
        r.m_xTime = t1 + MoveMax(s2.m_xTime, g_fixpZero);
    }
    if (FixpLess(s2.m_xClosest2, r.m_xClosest2)) {
        r.m_xClosest2 = s2.m_xClosest2;
        r.m_xApproachTime = t1 + s2.m_xApproachTime;
    }
    return r;
}

// Finds where the tangents from kFrom touch the circle and returns how many points there are. On 0
// the outputs are not written. For a centre at the origin, xR2 = 25 and kFrom = (10, 0) the points
// are (2.5, -4.33) and (2.5, 4.33).
int TangentPoints(const Vec3& kCentre, TFixp xR2, const Vec3& kFrom, Vec3& kOut1, Vec3& kOut2)
{
    const TFixp dx = kFrom.x - kCentre.x;
    const TFixp dy = kFrom.y - kCentre.y;
    const TFixp m = dx * dx + dy * dy;
    // From inside or on the circle there are no two tangents. The points on the circle at right
    // angles to the direction of kFrom are used instead: for radius 5 and kFrom = (3, 0) from the
    // centre, (0, 5) and (0, -5). At the centre itself there is no direction to turn, hence 0.
    if (FixpLessEqual(m, xR2)) {
        if (FixpLess(m, kEps5))
            return 0;
        const TFixp k = FixpSqrt(xR2 / m);
        kOut1 = Vec3{kCentre.x + k * -dy, kCentre.y + k * dx, kCentre.z};
        kOut2 = Vec3{kCentre.x - k * -dy, kCentre.y - k * dx, kCentre.z};
        return 2;
    }
    // t . diff = R2 and |t|^2 = R2: eliminate the coordinate along the longer
    // axis of diff, solve the quadratic in the other.
    const bool bXLonger = MoveAbs(dx) >= MoveAbs(dy);
    // Point divides by u. Taking the longer component keeps the divisor away from zero, and it
    // cannot be zero because m is larger than xR2 here.
    const TFixp u = bXLonger ? dx : dy;   // eliminated axis
    const TFixp o = bXLonger ? dy : dx;   // solved axis
    const TFixp a = m;
    const TFixp b = FixpFromInt(-2) * xR2 * o;
    // From ((R2 - t * o) / u)^2 + t^2 = R2, multiplied by u^2 and sorted by powers of t; the
    // factor of t^2 is o^2 + u^2, which is m.
    const TFixp c = xR2 * xR2 - xR2 * u * u;
    const TFixp disc = b * b - FixpFromInt(4) * a * c;
    if (FixpLess(disc, g_fixpZero))
        return 0;
    const TFixp sq = FixpSqrt(disc);
    const TFixp r1 = (-b - sq) / (FixpFromInt(2) * a);
    const TFixp r2 = (-b + sq) / (FixpFromInt(2) * a);
    auto Point = [&](TFixp t) {
        const TFixp e = (xR2 - t * o) / u;
        return bXLonger ? Vec3{kCentre.x + e, kCentre.y + t, kCentre.z} : Vec3{kCentre.x + t, kCentre.y + e, kCentre.z};
    };
    kOut1 = Point(r1);
    kOut2 = Point(r2);
    return disc == g_fixpZero ? 1 : 2;
}

// Drops a perpendicular from the centre onto the line through kFrom along kDir and returns the
// points xDist to either side of its foot P, the first on the centre's side. For centre (10, 2),
// kFrom (0, 0), kDir (1, 0) and xDist 5, P is (10, 0) and the points are (10, 5) and (10, -5).
void SidePoints(const Vec3& kCentre, const Vec3& kFrom, const Vec3& kDir, TFixp xDist, Vec3& kOut1, Vec3& kOut2)
{
    const Vec3 dir = MoveFlat(kDir);
    const TFixp dd = MoveSq2D(dir);
    // Without a direction the points lie on the line from kFrom through the centre, the first
    // xDist short of it and the second xDist beyond. If kFrom is the centre as well, the x axis
    // serves as the line.
    if (FixpLess(dd, kEps5)) {
        const Vec3 w = MoveFlat(Vec3Sub(kCentre, kFrom));
        const TFixp ww = MoveSq2D(w);
        if (FixpLess(ww, kEps5)) {
            kOut1 = Vec3{kCentre.x + xDist, kCentre.y, kCentre.z};
            kOut2 = Vec3{kCentre.x - xDist, kCentre.y, kCentre.z};
            return;
        }
        const Vec3 step = Vec3Mul(w, xDist / FixpSqrt(ww));
        kOut1 = Vec3{kCentre.x - step.x, kCentre.y - step.y, kCentre.z};
        kOut2 = Vec3{kCentre.x + step.x, kCentre.y + step.y, kCentre.z};
        return;
    }
    const Vec3 cf = MoveFlat(Vec3Sub(kCentre, kFrom));
    const TFixp k = (cf.x * dir.x + cf.y * dir.y) / dd;
    const Vec3 P{kFrom.x + dir.x * k, kFrom.y + dir.y * k, kCentre.z};
    Vec3 n{kCentre.x - P.x, kCentre.y - P.y, g_fixpZero};
    // The centre lies on the line, so there is no offset to scale; a normal of the direction takes
    // its place.
    if (FixpLess(FixpSqrt(MoveSq2D(n)), kEps5))
        n = Vec3{-dir.y, dir.x, g_fixpZero};
    Vec3SetLength(n, nullptr, xDist);
    kOut1 = Vec3{P.x + n.x, P.y + n.y, P.z};
    kOut2 = Vec3{P.x - n.x, P.y - n.y, P.z};
}

// Tests the velocity v for the time tt and reports the first contact, with kMoveMax as contact
// time when nothing is in the way. If pDetours is given it needs room for two entries; m_iCount
// says how many were written.
TAvoidResult AvoidObstacles(CGroundUnitBehavior* pBehavior, CMovementController& c, const Vec3& v, TFixp tt,
                            TDetour* pDetours)
{
    TAvoidResult kResult{kMoveMax, kMoveMax, kMoveMax, 0};
    CWorldObject* pOwner = c.GetOwner();
    if (!pOwner)
        return kResult;
    const TFixp xSize = MoveOwnerSize(*pOwner);
    if (MoveZero(xSize))
        return kResult;
    const TFixp xSpeed = Vec3Length(v);
    if (FixpLess(xSpeed, FixpFromInt(10)) && IsMoveBusy(*pOwner))
        return kResult;

    const Vec3 kCentre = MoveOwnerCentre(*pOwner);
    // Obstacles are gathered for at most one second ahead, matching the one second by which
    // CollectObstacles sweeps them. The sweeps below still use the whole of tt.
    const TFixp xLook = MoveMin(tt, g_fixpOne);
    const Vec3 kEnd = Vec3Add(kCentre, Vec3Mul(v, xLook));
    const Vec3 kMin{MoveMin(kCentre.x, kEnd.x) - xSize, MoveMin(kCentre.y, kEnd.y) - xSize, FixpFromInt(-1000000)};
    const Vec3 kMax{MoveMax(kCentre.x, kEnd.x) + xSize, MoveMax(kCentre.y, kEnd.y) + xSize, FixpFromInt(1000000)};
    std::vector<CMapObject*> vecObjects;
    CollectObstacles(kMin, kMax, vecObjects);

    const uint32_t uTargetHandle = pBehavior ? pBehavior->m_kTarget.m_uHandle : 0;
    const uint32_t uOwnHandle = pOwner->GetObjectHandle();
    const bool bHasDest = c.HasDestination();
    const Vec3 kDest = c.GetDestination();

    bool bHit = false;
    Vec3 kHitCentre{}, kHitVelocity{};
    TFixp xHitSize = g_fixpZero;
    for (CMapObject* pObject : vecObjects) {
        // The object the unit is heading for must not count as an obstacle, or the unit would
        // steer around its own goal.
        if (pObject == pOwner || (uTargetHandle && pObject->GetHandle() == uTargetHandle))
            continue;
        const TFixp xOther = MoveOwnerSize(*pObject);
        if (MoveZero(xOther) || MoveIsSilent(*pObject) || pObject->IsHidden() || MoveHasHoles(*pObject))
            continue;
        CMovementController* pOther = MoveControllerOf(*pObject);
        if (pOther) {
            auto* pGround =
                static_cast<CGroundUnitBehavior*>(pOther->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, true));
            if (pGround && pGround->IsActive() && uOwnHandle && pGround->m_kTarget.m_uHandle == uOwnHandle)
                continue;
        }
        const Vec3 kOtherCentre = MoveOwnerCentre(*pObject);
        if (bHasDest) {
            // Obstacles this close to the destination are ignored, since avoiding them would keep
            // the unit from arriving. With an own size of 50 and another of 30 the distance is
            // 130.
            const TFixp xKeep = FixpFromInt(2) * xSize + xOther;
            if (FixpLessEqual(MoveDist2D2(kOtherCentre, kDest), xKeep * xKeep))
                continue;
        }
        const TFixp R = xSize + xOther;
        const Vec3 kOtherVelocity = pObject->GetVelocity();
        const TFixp xOtherTime = pOther ? pOther->GetStopTime() - pOther->GetLastTime() : kMoveMax;
        // A stop time of kMoveMax means no end and must stay kMoveMax; subtracting the last time
        // would make an ordinary number of it. Objects without a controller are also taken to move
        // on without end.
        const TFixp xOtherTimeUsed = MoveIsMax(pOther ? pOther->GetStopTime() : kMoveMax) ? kMoveMax : xOtherTime;
        const TTwoPhaseSweep s =
            TwoPhaseSweep(kCentre, v, tt, kOtherCentre, kOtherVelocity, xOtherTimeUsed, R * R);
        if (!s.m_bHit)
            continue;
        const TFixp t = FixpLess(s.m_xTime, g_fixpZero) ? g_fixpZero : s.m_xTime;
        // The earliest contact wins, then the smaller closest distance. On a full tie the first in
        // the iterator's order stays.
        if (!bHit || FixpLess(t, kResult.m_xContactTime) ||
            (t == kResult.m_xContactTime && FixpLess(s.m_xClosest2, kResult.m_xClosest2))) {
            bHit = true;
            kResult.m_xContactTime = t;
            kResult.m_xApproachTime = s.m_xApproachTime;
            kResult.m_xClosest2 = s.m_xClosest2;
            kHitCentre = kOtherCentre;
            kHitVelocity = kOtherVelocity;
            xHitSize = xOther;
        }
    }
    if (!bHit || !pDetours)
        return kResult;

    // 5 more than the contact distance, so that a detour passes clear of the obstacle and does not
    // graze it.
    const TFixp R5 = xSize + xHitSize + FixpFromInt(5);
    if (xSpeed > FixpFromInt(10)) {
        // The tangents are laid around the place where the obstacle will be at contact, not where
        // it is now.
        const Vec3 kWhere = Vec3Add(kHitCentre, Vec3Mul(kHitVelocity, kResult.m_xContactTime));
        Vec3 a, b;
        if (TangentPoints(kWhere, R5 * R5, kCentre, a, b) <= 0)
            return kResult;
        const TFixp xNow = c.GetSpeed();
        for (const Vec3& P : {a, b}) {
            Vec3 d = MoveFlat(Vec3Sub(P, kCentre));
            // When already moving, only directions that do not lead backward are offered; the
            // small negative bound tolerates rounding at right angles. Both may drop out, leaving
            // a contact without detours.
            if (FixpLess(xNow, FixpFromInt(10)) || Vec3Dot(c.GetVelocity(), d) >= MoveK(-0.02f)) {
                Vec3SetLength(d, nullptr, xSpeed);
                pDetours[kResult.m_iCount++] = TDetour{d, kMoveMax};
            }
        }
    } else {
        Vec3 a, b;
        // The unit is nearly standing, so it steps out of the line along which the obstacle moves.
        SidePoints(kHitCentre, kCentre, kHitVelocity, R5, a, b);
        for (const Vec3& Q : {a, b}) {
            Vec3 d = MoveFlat(Vec3Sub(Q, kCentre));
            const TFixp xLen = Vec3Length(d);
            // Fast enough to reach the point by the time of contact, up to the unit's own speed:
            // 60 away with contact in 0.5 asks for 120. The step time as lower bound prevents a
            // division by zero when contact is immediate.
            const TFixp xSp = MoveMin(xLen / MoveMax(kResult.m_xContactTime, c.GetStepTime()),
                                      c.GetMovementParams()->m_xSpeed);
            Vec3SetLength(d, nullptr, xSp);
            const TFixp xTime = FixpLessEqual(xLen, kEps5) ? kMoveMax : xLen / xSp;
            pDetours[kResult.m_iCount++] = TDetour{d, xTime};
        }
    }
    return kResult;
}

// Bends the current velocity away from each object it would meet within a second. Every push
// changes w before the next object is tested, so the result depends on the iterator's order.
// Returns true only if a new velocity was set.
bool CAvoidUnitsBehavior::Update(CMovementController& c)
{
    CWorldObject* pOwner = c.GetOwner();
    TMovementParams* pParams = c.GetMovementParams();
    if (!pOwner || !pParams)
        return false;
    if (pParams->m_iMovementType == 0 && c.GetAltitude() > FixpFromInt(10))
        return false;
    const TFixp xSize = MoveOwnerSize(*pOwner);
    if (MoveZero(xSize))
        return false;
    TFixp xLimit = c.GetSpeed();
    TFixp xSpeedNow = xLimit;
    Vec3 w = c.GetVelocity();
    uint32_t uExcluded = 0;
    if (auto* pArrive = static_cast<CArriveBehavior*>(c.GetBehavior(MOVEBEHAVIOR_ARRIVE, false)))
        if (pArrive->IsActive())
            uExcluded = pArrive->m_kTarget.m_uHandle;

    const Vec3 kCentre = MoveOwnerCentre(*pOwner);
    const float afCentre[3] = {FloatOfFixp(kCentre.x), FloatOfFixp(kCentre.y), FloatOfFixp(kCentre.z)};
    const TFixp xStep = c.GetStepTime();
    bool bContact = false;
    CMap::CObjIterator it(afCentre, FloatOfFixp(FixpFromInt(2000) + xLimit), nullptr, true);
    while (CMapObject* pObject = it.Next()) {
        if (pObject == pOwner || (uExcluded && pObject->GetHandle() == uExcluded))
            continue;
        const TFixp xOther = MoveOwnerSize(*pObject);
        if (MoveZero(xOther) || MoveIsSilent(*pObject) || pObject->IsHidden() || MoveHasHoles(*pObject))
            continue;
        const Vec3 kOtherCentre = MoveOwnerCentre(*pObject);
        // Hovering, flying and unbound units pass over anything whose centre is lower than theirs.
        if (pParams->m_iMovementType >= 2 && FixpLess(kOtherCentre.z, kCentre.z))
            continue;
        const Vec3 kOtherVelocity = pObject->GetVelocity();
        // The owner's sphere moving by w against the other moving by its
        // velocity: the relative motion against the other standing.
        const CQSSphere kMoving(kCentre, xSize);
        const CQSSphere kFixed(kOtherCentre, xOther);
        // The end point is one second of relative motion away, so the fraction f from the sweep
        // also serves as the time to contact in seconds.
        const Vec3 kTo = Vec3Add(kCentre, Vec3Sub(w, kOtherVelocity));
        const TFixp f = CQSSphere::SphereSweep(&kMoving, &kFixed, kCentre, kTo);
        if (FixpLess(f, g_fixpZero))
            continue;
        bContact = true;
        // Lets a slow or standing unit get out of the way at up to half the speed of what is
        // coming: 300 allows 150.
        xLimit = MoveMax(xLimit, Vec3Length(kOtherVelocity) / FixpFromInt(2));
        const Vec3 o = MoveFlat(Vec3Sub(Vec3Add(kOtherCentre, Vec3Mul(kOtherVelocity, f)), kCentre));
        Vec3 kSide;
        // Leaves the part of the obstacle's offset that is at right angles to the motion. Negated,
        // it points to the side away from the obstacle.
        Vec3RemoveComponent(o, MoveFlat(w), kSide);
        kSide = Vec3Negate(kSide);
        const TFixp R = xSize + xOther;
        const TFixp xSideLen = Vec3Length(kSide);
        // The obstacle is straight ahead and offers no side, so the velocity turned by a quarter
        // gives one. Its length is still xSpeedNow, hence the scaling by R / xSpeedNow; this is
        // why xSpeedNow is renewed after each push.
        if (FixpLess(xSideLen, MoveK(0.1f)))
            kSide = MoveZero(xSpeedNow) ? Vec3{} : Vec3Mul(Vec3{-w.y, w.x, w.z}, R / xSpeedNow);
        else
            kSide = Vec3Mul(kSide, R / xSideLen);
        // The nearer the contact, the stronger the push, with 0.5 as the shortest time. For a step
        // of 0.05, R = 100 and f = 0.25 it is 100 * 0.05 / 0.5 = 10.
        w = Vec3Add(w, Vec3Mul(kSide, xStep / MoveMax(f, MoveK(0.5f))));
        xSpeedNow = Vec3Length(w);
    }
    if (!bContact)
        return false;
    if (FixpLess(xLimit, MoveK(0.1f)))
        if (CMovementBehavior* pStop = c.GetBehavior(MOVEBEHAVIOR_STOP, false))
            pStop->SetActive(true);
    // The pushes lengthen w; this brings it back, so that sidestepping changes the direction
    // without making the unit faster than the limit.
    Vec3SetLength(w, nullptr, MoveMin(pParams->m_xSpeed, xLimit));
    c.SetVelocity(w);
    return true;
}
