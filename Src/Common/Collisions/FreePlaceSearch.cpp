/*
 * Looks for a free spot by testing candidates on widening rings around a point. Each candidate is
 * clamped to the map, checked against the navigation mesh, then against nearby objects through
 * IsPlaceFree, and last for flat ground. The map's cache holds the request, the start angle and
 * the ring reached, which lets a matching later call skip the inner rings. Because the cache
 * decides whether a random number is drawn, it is part of the lockstep state.
 */
#include "Src/Common/Collisions/FreePlaceSearch.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "library/foundation/CQRandom.h"

namespace
{
// The start angle's draw, tagged for the synchronisation log.
const char* const FREE_PLACE_RANDOM_TAG = "..\\Src\\Common\\Collisions";

// The upper bound is applied last, so it wins when the margins leave xLow above xHigh.
TFixp FreePlaceClamp(TFixp v, TFixp xLow, TFixp xHigh)
{
    if (FixpLess(v, xLow))
        v = xLow;
    if (v > xHigh)
        v = xHigh;
    return v;
}

// The radius may have grown since the last call, as rings too tight for a smaller radius offer
// nothing to a larger one. A smaller radius starts over, since it might fit further in.
bool IsSameFreePlaceRequest(const TFreePlaceCache& c, const Vec3& p, TFixp xRadius, TFixp xMin, TFixp xMax,
                            TFixp xClearance, uint32_t uFlags)
{
    return c.m_bValid && c.m_kPoint.x == p.x && c.m_kPoint.y == p.y && c.m_kPoint.z == p.z && c.m_xMinRing == xMin &&
           c.m_xMaxRing == xMax && c.m_xClearance == xClearance && c.m_uFlags == uFlags && xRadius >= c.m_xRadius;
}
}  // namespace

bool NavPolyIsOpen(uint32_t uPoly, const CNavMesh& kMesh)
{
    // Polygon 0 stands for no polygon, and m_uPolyHigh is itself a valid number.
    if (uPoly == 0 || uPoly > kMesh.m_uPolyHigh)
        return false;
    return kMesh.NavPolyIsOpen(uPoly);
}

TNavPoint NavMesh::GetPolygonVertex(const TNavPoly& kPoly, const CNavMesh& kMesh)
{
    return kMesh.GetNavVertex(kPoly.firstEdge);
}

bool FindFreePlace(BaseMap& kMap, const Vec3& kPoint, TFixp xRadius, Vec3& rkResult, TFixp xMinRing, TFixp xMaxRing,
                   TFixp xClearance, uint32_t uFlags, TPlaceFilter pfnFilter, void* pData)
{
    const TFixp xStep100 = FixpFromInt(100);
    const TFixp xFullTurn = g_fixpPi + g_fixpPi;

    // 1. The map's rectangle shrunk by radius + clearance + 100 on every side.
    const TFixp xMargin = xRadius + xClearance + xStep100;
    // With radius 50 and clearance 10 the margin is 160, so on a map 5000 wide x runs from 160 to
    // 4840.
    const TFixp xLowX = xMargin, xHighX = kMap.GetWorldWidthExact() - xMargin;
    const TFixp xLowY = xMargin, xHighY = kMap.GetWorldHeightExact() - xMargin;

    // 2. Go on with the remembered search, or start over with a fresh angle.
    TFreePlaceCache& c = kMap.GetFreePlaceCache();
    TFixp xRing;
    if (IsSameFreePlaceRequest(c, kPoint, xRadius, xMinRing, xMaxRing, xClearance, uFlags))
        xRing = c.m_xRing;
    else
    {
        c.m_bValid = true;
        c.m_kPoint = kPoint;
        c.m_xMinRing = xMinRing;
        c.m_xMaxRing = xMaxRing;
        c.m_xClearance = xClearance;
        c.m_uFlags = uFlags;
        // The map's generator advances only for a new request. An extra or missing draw on one
        // machine would shift every later draw from it.
        CQRandom* pRandom = kMap.BindRandom(FREE_PLACE_RANDOM_TAG, __LINE__);
        const float fAngle = pRandom ? RandomRangeF(*pRandom, 0.0f, FixpDetail::ToFloat(xFullTurn)) : 0.0f;
        c.m_xStartAngle = FixpDetail::FromFloat(fAngle);
        xRing = xMinRing;
    }
    // Stored on both paths: after searches with 40 and then 60, a request with 50 starts over.
    c.m_xRadius = xRadius;
    const TFixp xStart = c.m_xStartAngle;

    // 3. The start polygon, unless the mesh is left out.
    IMapNavMesh* pNav = (uFlags & FREE_PLACE_NO_NAVMESH) ? nullptr : kMap.GetNavMesh();
    CNavMesh* pMesh = pNav ? pNav->GetMesh() : nullptr;
    const TNavPoint kFromCells = MoveToCells(kPoint);
    const uint32_t uStartPoly = pMesh ? pMesh->FindPoly(kFromCells, 0, g_kNavInvalidPoint) : 0;

    // 4. Ring by ring.
    for (;; xRing = xRing + xStep100)
    {
        if (xRing > xMaxRing)
        {
            // A repeat of the failed request then tests just the ring at xMaxRing before it fails
            // again.
            c.m_xRing = xMaxRing;
            return false;
        }
        const bool bCentre = xRing == g_fixpZero;
        // The step is the angle that spans about 100 units on the ring: about eight candidates at
        // ring 100, about 63 at ring 1000. Ring 0 is the point itself, so a full turn as the step
        // tests it once.
        const TFixp xStep = bCentre ? xFullTurn : FixpAtan2(xStep100, xRing);
        for (TFixp a = g_fixpZero; FixpLess(a, xFullTurn); a = a + xStep)
        {
            TFixp x = kPoint.x, y = kPoint.y;
            if (!bCentre)
            {
                const TFixp xAngle = xStart + a;
                x = kPoint.x + FixpSin(xAngle) * xRing;
                y = kPoint.y + FixpCos(xAngle) * xRing;
            }
            // Candidates beyond the margin are moved to its edge, not dropped, so several may fall
            // on the same spot.
            x = FreePlaceClamp(x, xLowX, xHighX);
            y = FreePlaceClamp(y, xLowY, xHighY);

            if (pMesh)
            {
                // The mesh works in cells. Without FREE_PLACE_STRAIGHT_WALK only the polygon under
                // the candidate has to be open; whether it can be reached is not tested.
                const TNavPoint kToCells = MoveToCells(Vec3{x, y, kPoint.z});
                if (uFlags & FREE_PLACE_STRAIGHT_WALK)
                {
                    // Over open ground only, as the paths walk: a walk that
                    // may cross blocked polygons would accept spots inside
                    // obstacles.
                    if (!pMesh->WalkLine(kFromCells, kToCells, &PathWalkFilter, nullptr, uStartPoly))
                        continue;
                }
                else if (!NavPolyIsOpen(pMesh->FindPoly(kToCells, uStartPoly, kFromCells), *pMesh))
                    continue;
            }
            const TFixp z = kMap.GetGroundHeightExact(x, y);
            const Vec3 kCandidate{x, y, z};
            // Flatness is kept out of this call because IsPlaceFree would measure it over radius
            // plus clearance; the test below uses the radius alone.
            if (!IsPlaceFree(kMap, kCandidate, xRadius + xClearance, uFlags | PLACE_NO_FLATNESS, pfnFilter, pData))
                continue;
            if (!(uFlags & FREE_PLACE_NO_FLATNESS))
            {
                TFixp xLowest, xHighest;
                GetTerrainHeightSpread(kMap, x, y, xRadius, xLowest, xHighest);
                if (xHighest - xLowest > PlaceFlatnessLimit())
                    continue;
            }
            // The result is written on success only; a failed search leaves the caller's value as
            // it was.
            rkResult = kCandidate;
            c.m_xRing = xRing;
            return true;
        }
    }
}
