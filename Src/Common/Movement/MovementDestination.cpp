// The destination-cell search of ground units: rings of cells around the
// target, the side facing the unit first, for a free cell that the unit
// reaches in a straight line over the navigation mesh.
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Navigation/CNavMesh.h"

namespace
{
enum : int
{
    // Window of 32 cells to each side of the target, so an index runs from 0 to 64 and the table
    // holds 65 * 65 entries.
    STAMP_REACH = 32,
    STAMP_SIDE = 2 * STAMP_REACH + 1,
};

// Visited-cell stamps of the running ring search.
uint8_t s_aucStamps[STAMP_SIDE * STAMP_SIDE];
// An entry counts as visited only while it equals this number, so raising it forgets the previous
// search without touching the table.
uint8_t s_ucStampGeneration = 0;
TDestinationSearchStats s_kSearchStats{};
// Null selects DefaultStraightReach.
TStraightReachQuery s_pfnStraightReach = nullptr;

const TFixp kDestCell = FixpFromBits(0x43480000u);       // 200
const TFixp kDestHalfCell = FixpFromBits(0x42C80000u);   // 100
// Written to all three coordinates of the destination when a search fails; also stands in for the
// old squared distance when there is no destination.
constexpr TFixp kDestFltMax{0x7F7FFFFFu};
constexpr TFixp kDestDirEps{0x3727C5ACu};               // 1e-5
const TFixp kDestHalfSecond = FixpFromBits(0x3F000000u); // 0.5

BaseMap* DestMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

// Squared distance in the plane, z ignored; compare it with squared limits.
TFixp DestSq2D(const Vec3& a, const Vec3& b)
{
    const TFixp dx = b.x - a.x;
    const TFixp dy = b.y - a.y;
    return dx * dx + dy * dy;
}

void AdvanceStampGeneration()
{
    // The byte wraps to 0 after 255. Stamps left from earlier rounds would then match again as the
    // numbers repeat, so the table is cleared and counting resumes at 1, which keeps 0 for entries
    // never stamped.
    ++s_ucStampGeneration;
    if (s_ucStampGeneration == 0) {
        std::memset(s_aucStamps, 0, sizeof(s_aucStamps));
        s_ucStampGeneration = 1;
        ++s_kSearchStats.m_uStampClears;
    }
}

// The stamp entry of the candidate's cell offset, null outside the window.
uint8_t* StampOf(const Vec3& kCandidate, const Vec3& kTarget)
{
    // Offsets count from the target, not from the map's cell grid: dx 450 and dy -600 give 34 and
    // 29, entry 34 * 65 + 29 = 2239.
    const int dx = FixpToIntTrunc(kCandidate.x - kTarget.x) / 200 + STAMP_REACH;
    const int dy = FixpToIntTrunc(kCandidate.y - kTarget.y) / 200 + STAMP_REACH;
    if (dx < 0 || dx >= STAMP_SIDE || dy < 0 || dy >= STAMP_SIDE)
        return nullptr;
    return &s_aucStamps[dx * STAMP_SIDE + dy];
}

// What stays the same for all rings of one search. m_kDir is the unit direction from the target
// toward the unit, the zero angle of each ring.
struct TRingRequest
{
    Vec3 m_kFrom;
    uint32_t m_uFromPoly;
    Vec3 m_kTarget;
    Vec2 m_kDir;
};

// Tests one ring point and writes out only on success. The stamp is keyed by the raw point, while
// the free and reach tests use the snapped one. Only failures are stamped, since a success ends
// the search; a point outside the window is tested without a stamp.
bool TryCandidate(const TRingRequest& kRequest, const Vec3& kCandidate, TFixp xSnapDist, Vec3& out)
{
    ++s_kSearchStats.m_uCandidates;
    uint8_t* pStamp = StampOf(kCandidate, kRequest.m_kTarget);
    if (pStamp && *pStamp == s_ucStampGeneration) {
        ++s_kSearchStats.m_uSkipped;
        return false;
    }
    const Vec3 p = SnapToCellCentre(kCandidate, kRequest.m_kTarget, xSnapDist);
    if (MapCellIsFree(p) && IsReachableStraight(p, kRequest.m_kFrom, kRequest.m_uFromPoly)) {
        out = p;
        return true;
    }
    ++s_kSearchStats.m_uRejected;
    if (pStamp)
        *pStamp = s_ucStampGeneration;
    return false;
}

// One ring: angles 0, s, 2s, ... below the bound (or up to it when
// bInclusive), each as +a then -a from the direction toward the unit.
bool SearchRing(const TRingRequest& kRequest, TFixp r, TFixp xBound, bool bInclusive, TFixp xSnapDist, Vec3& out)
{
    // The step keeps neighbouring points about one cell apart: radius 200 gives a quarter of pi,
    // radius 1000 about 0.197. Radius 0 has a single point, and a step of half pi ends the
    // half-circle loop after angle 0.
    const TFixp s = r == g_fixpZero ? g_fixpHalfPi : FixpAtan2(kDestCell, r);
    // A step that is not positive would never bring the angle to the bound.
    if (!(s > g_fixpZero))
        return false;
    for (TFixp a = g_fixpZero; bInclusive ? FixpLessEqual(a, xBound) : FixpLess(a, xBound); a = a + s) {
        const TFixp c = FixpCos(a);
        const TFixp sn = FixpSin(a);
        const Vec2& d = kRequest.m_kDir;
        for (int iSide = 0; iSide < 2; ++iSide) {
            // Rotates the direction by +a, then by -a, so the points fan out evenly from the side
            // nearest the unit.
            const TFixp ss = iSide == 0 ? sn : -sn;
            const TFixp rx = d.x * c - d.y * ss;
            const TFixp ry = d.x * ss + d.y * c;
            const Vec3 kCandidate{kRequest.m_kTarget.x + r * rx, kRequest.m_kTarget.y + r * ry, kRequest.m_kTarget.z};
            if (TryCandidate(kRequest, kCandidate, xSnapDist, out))
                return true;
        }
    }
    return false;
}

bool DefaultStraightReach(BaseMap& kMap, const Vec3& kFrom, const Vec3& kTo, uint32_t uFromPoly)
{
    IMapNavMesh* pNav = kMap.GetNavMesh();
    CNavMesh* pMesh = pNav ? pNav->GetMesh() : nullptr;
    if (!pMesh)
        return true;
    const TNavPoint a{FloatOfFixp(kFrom.x), FloatOfFixp(kFrom.y), FloatOfFixp(kFrom.z)};
    const TNavPoint b{FloatOfFixp(kTo.x), FloatOfFixp(kTo.y), FloatOfFixp(kTo.z)};
    // A blocked polygon ends the walk.
    auto pfnFilter = [](CNavMesh* pWalked, uint32_t uPoly, uint32_t, uint32_t uNext, const TNavPoint&, void*) {
        // With uNext 0 the polygon uPoly is judged instead.
        const uint32_t n = uNext ? uNext : uPoly;
        return pWalked->IsPolyLive(n) && !(pWalked->GetPoly(n).flags & NAVPOLY_BLOCKED);
    };
    return pMesh->WalkLine(a, b, pfnFilter, nullptr, uFromPoly);
}
}  // namespace

// Returns the previous query so that the caller can put it back; null restores the default walk.
TStraightReachQuery SetStraightReachQuery(TStraightReachQuery pfnQuery)
{
    TStraightReachQuery pfnOld = s_pfnStraightReach;
    s_pfnStraightReach = pfnQuery;
    return pfnOld;
}

const TDestinationSearchStats& GetDestinationSearchStats()
{
    return s_kSearchStats;
}

// Takes the centre of the candidate's cell, x 450 becoming 500, then pulls it toward kCentre if it
// lies beyond xMaxDist. With centre (1000, 1000) and limit 250, candidate (1250, 1000) snaps to
// (1300, 1100), 316 away, and ends near (1237, 1079). A pulled point is thus no longer a cell
// centre, and limit 0 yields kCentre itself.
Vec3 SnapToCellCentre(const Vec3& kCandidate, const Vec3& kCentre, TFixp xMaxDist)
{
    Vec3 p{FixpFromInt(FixpToIntTrunc(kCandidate.x / kDestCell)) * kDestCell + kDestHalfCell,
           FixpFromInt(FixpToIntTrunc(kCandidate.y / kDestCell)) * kDestCell + kDestHalfCell, kCentre.z};
    const TFixp xDist = FixpSqrt(DestSq2D(kCentre, p));
    if (xDist > xMaxDist) {
        const TFixp k = xMaxDist / xDist;
        p.x = kCentre.x + (p.x - kCentre.x) * k;
        p.y = kCentre.y + (p.y - kCentre.y) * k;
    }
    return p;
}

bool IsReachableStraight(const Vec3& kPoint, const Vec3& kFrom, uint32_t uFromPoly)
{
    BaseMap* pMap = DestMap();
    if (!pMap)
        return false;
    // The query works in cell units, so both world points are divided by 200 first.
    const Vec3 kFromCells = Vec3Div(kFrom, kDestCell);
    const Vec3 kToCells = Vec3Div(kPoint, kDestCell);
    return s_pfnStraightReach ? s_pfnStraightReach(*pMap, kFromCells, kToCells, uFromPoly)
                              : DefaultStraightReach(*pMap, kFromCells, kToCells, uFromPoly);
}

bool RingSearch(const Vec3& kFrom, uint32_t uFromPoly, const Vec3& kTarget, TFixp xMinDist, TFixp xMaxDist,
                TFixp xLimit, Vec3& out)
{
    ++s_kSearchStats.m_uSearches;
    AdvanceStampGeneration();
    TRingRequest kRequest{kFrom, uFromPoly, kTarget, Vec2{}};
    Vec3 kDir{kFrom.x - kTarget.x, kFrom.y - kTarget.y, g_fixpZero};
    // A unit standing on the target gives no direction, so +x is used.
    if (FixpLess(Vec3Normalize(kDir), kDestDirEps))
        kDir = Vec3{g_fixpOne, g_fixpZero, g_fixpZero};
    kRequest.m_kDir = Vec2{kDir.x, kDir.y};

    // The first ring passes through the unit's own distance, clamped to the allowed range, so near
    // cells are tried first. The maximum is applied last and wins if the limits cross.
    TFixp r0 = FixpSqrt(DestSq2D(kTarget, kFrom));
    if (FixpLess(r0, xMinDist))
        r0 = xMinDist;
    if (r0 > xMaxDist)
        r0 = xMaxDist;

    // Outward, then inward, over the half circle facing the unit.
    for (TFixp r = r0;;) {
        if (SearchRing(kRequest, r, g_fixpHalfPi, false, xMaxDist, out))
            return true;
        // Checked after the ring, so the maximum itself is searched once: from 500 with maximum
        // 800 the radii are 500, 700, 800.
        if (r >= xMaxDist)
            break;
        r = r + kDestCell;
        if (r > xMaxDist)
            r = xMaxDist;
    }
    // Starts one cell inside r0, which the outward pass has covered: from 600 with minimum 0 the
    // radii are 400, 200, 0.
    if (FixpLess(xMinDist, r0)) {
        for (TFixp r = r0;;) {
            r = r - kDestCell;
            if (FixpLess(r, xMinDist))
                r = xMinDist;
            if (SearchRing(kRequest, r, g_fixpHalfPi, false, xMaxDist, out))
                return true;
            if (FixpLessEqual(r, xMinDist))
                break;
        }
    }
    // Widening over the whole circle.
    if (xLimit > xMaxDist) {
        for (TFixp r = xMaxDist;;) {
            r = r + kDestCell;
            if (r > xLimit)
                r = xLimit;
            // Snapping is now bounded by xLimit; with xMaxDist each wider point would be pulled
            // back inside the old range.
            if (SearchRing(kRequest, r, g_fixpPi, true, xLimit, out))
                return true;
            if (r >= xLimit)
                break;
        }
    }
    return false;
}

// Answers from the held reservation if it still fits, refuses a recent repeat, and otherwise gives
// up the old cell and searches anew. On false, out is either the old destination or left
// unwritten, so callers must test the result.
bool FindDestinationCell(CMovementController& kController, const Vec3& kFrom, uint32_t uFromPoly,
                         const Vec3& kTarget, TFixp xMinDist, TFixp xMaxDist, TFixp xLimit, Vec3& out)
{
    CMovementController::TSearchCache& kCache = kController.GetSearchCache();
    const bool bHad = kController.HasDestination();
    const Vec3 kOld = kController.GetDestination();
    const TFixp xMinSq = xMinDist * xMinDist;
    const TFixp xMaxSq = xMaxDist * xMaxDist;
    const TFixp xOldSq = bHad ? DestSq2D(kOld, kTarget) : kDestFltMax;

    // The current reservation still answers the request.
    if (bHad && xOldSq >= xMinSq && FixpLess(DestSq2D(kCache.m_kTarget, kTarget), FixpFromInt(40000))) {
        // A maximum of 0 asks for the target's own cell, so cells are compared instead of
        // distances.
        if (xMaxDist == g_fixpZero) {
            if (FixpToIntTrunc(kOld.x / kDestCell) == FixpToIntTrunc(kTarget.x / kDestCell) &&
                FixpToIntTrunc(kOld.y / kDestCell) == FixpToIntTrunc(kTarget.y / kDestCell)) {
                out = kOld;
                return true;
            }
        } else if (FixpLessEqual(xOldSq, xMaxSq + g_fixpOne)) {
            out = kOld;
            return true;
        }
    }
    // The same request again within half a second.
    const TFixp xNow = kController.GetLastTime() + kController.GetStepTime();
    // A smaller or equal limit counts as a repeat, since it asks for no wider search than the
    // cached one.
    if (FixpLess(xNow, kCache.m_xTime + kDestHalfSecond) && FixpLessEqual(DestSq2D(kCache.m_kTarget, kTarget), g_fixpOne) &&
        xMinDist == kCache.m_xMin && xMaxDist == kCache.m_xMax && FixpLessEqual(xLimit, kCache.m_xLimit)) {
        out = kOld;
        return false;
    }
    // Stored before the search, so a failure also holds back repeats.
    kCache.m_xTime = xNow;
    kCache.m_kTarget = kTarget;
    kCache.m_xMin = xMinDist;
    kCache.m_xMax = xMaxDist;
    kCache.m_xLimit = xLimit;

    // Released before searching, so that the unit's own reservation does not make its present cell
    // look taken.
    if (bHad)
        MapCellRelease(kOld);
    Vec3 kFound;
    if (!RingSearch(kFrom, uFromPoly, kTarget, xMinDist, xMaxDist, xLimit, kFound)) {
        // The old cell was released above, so the destination must not go on naming it.
        kController.SetDestination(Vec3{kDestFltMax, kDestFltMax, kDestFltMax});
        return false;
    }
    // The search had to widen past the maximum. The old cell is kept if it is no farther from the
    // maximum than the new one: with maximum 600, an old cell at 700 (gap 130000) beats a new one
    // at 800 (gap 280000).
    if (bHad && xOldSq >= xMinSq && DestSq2D(kFound, kTarget) > xMaxSq) {
        TFixp xOldGap = xOldSq - xMaxSq;
        if (FixpLess(xOldGap, g_fixpZero))
            xOldGap = -xOldGap;
        TFixp xNewGap = DestSq2D(kFound, kTarget) - xMaxSq;
        if (FixpLess(xNewGap, g_fixpZero))
            xNewGap = -xNewGap;
        if (FixpLessEqual(xOldGap, xNewGap))
            kFound = kOld;
    }
    kController.SetDestination(kFound);
    // Also needed when the old cell was kept, because its reservation was released before the
    // search.
    MapCellReserve(kFound);
    out = kFound;
    return true;
}
