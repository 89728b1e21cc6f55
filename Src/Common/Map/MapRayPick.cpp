// Ray picking on hardware floats: the mouse's pick with the "heights2"
// rule, and the projectiles' terrain hit for effects.
#include <cfloat>

#include "Src/Common/Map/MapRayPick.h"
#include "Src/Common/Terrain/MapTerrainHit.h"

namespace
{
// MapPickRay reads this once per call, so a change takes effect with the next pick.
bool s_bIgnoreHeights2 = false;

// On false, pfOut is left unset, so callers must return before they use it.
bool Normalised(const Point3& kDirection, float* pfOut)
{
    const float fLength = kDirection.Length();
    // Written as a negated test so that a NaN length is refused along with zero.
    if (!(fLength > 0.0f))
        return false;
    pfOut[0] = kDirection.x / fLength;
    pfOut[1] = kDirection.y / fLength;
    pfOut[2] = kDirection.z / fLength;
    return true;
}

// The pick's triangle test: the plane normal from the two edge vectors, not
// normalised.
bool HitPickTriangle(const float (*pCorners)[3], const int* piOrder, const float* pOrigin, const float* pDirection,
                     float& rt, float* pHit)
{
    // Both edges and the ray's origin are taken relative to the first corner, so the plane test
    // and PickInside work in the same local frame.
    const float* a = pCorners[piOrder[0]];
    float e1[3], e2[3], n[3], w[3];
    for (int i = 0; i < 3; i++)
    {
        e1[i] = pCorners[piOrder[1]][i] - a[i];
        e2[i] = pCorners[piOrder[2]][i] - a[i];
        w[i] = pOrigin[i] - a[i];
    }
    PickCross(e1, e2, n);
    const float fNd = PickDot(n, pDirection);
    // Refuses rays almost parallel to the plane, and NaN. As n is not normalised, fNd grows with
    // the triangle's area: a flat half of a 200 by 200 cell gives about 40000 either way for a
    // vertical unit ray. Both signs pass, so the plane may face toward the ray or away from it.
    if (!(fNd >= 1e-8f || fNd <= -1e-8f))
        return false;
    // Solves n . (origin + t direction - a) = 0. From 500 above flat ground looking straight down,
    // n . w is 40000 * 500 and fNd is -40000, so t is 500, a true distance because the direction
    // has unit length.
    const float t = -PickDot(n, w) / fNd;
    // A negative t is a plane behind the origin.
    if (!(t >= 0.0f))
        return false;
    float q[3], wq[3];
    for (int i = 0; i < 3; i++)
    {
        q[i] = pOrigin[i] + t * pDirection[i];
        wq[i] = q[i] - a[i];
    }
    // The outputs are written only after this last test, so a miss leaves rt and pHit as they
    // were.
    if (!PickInside(e1, e2, wq))
        return false;
    rt = t;
    for (int i = 0; i < 3; i++)
        pHit[i] = q[i];
    return true;
}

// The nearer hit of the cell's two triangles.
bool HitPickCell(int x, int y, const float (*pCorners)[3], const float* pOrigin, const float* pDirection,
                 float* pHit)
{
    bool bHit = false;
    float fBest = 0.0f;
    // Each piOrder holds three indices into pCorners. Both triangles are tried because a ray can
    // cross both halves of a folded cell; on equal t the first one stays.
    for (const int* piOrder : CellTriangles(x, y))
    {
        float t = 0.0f, afHit[3];
        if (HitPickTriangle(pCorners, piOrder, pOrigin, pDirection, t, afHit) && (!bHit || t < fBest))
        {
            bHit = true;
            fBest = t;
            for (int i = 0; i < 3; i++)
                pHit[i] = afHit[i];
        }
    }
    return bHit;
}
} // namespace

void SetMapPickIgnoresHeights2(bool bIgnore)
{
    s_bIgnoreHeights2 = bIgnore;
}

bool MapPickIgnoresHeights2()
{
    return s_bIgnoreHeights2;
}

bool MapPickRay(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, float fLimit, Point3& kPoint)
{
    float afDirection[3];
    if (!Normalised(kDirection, afDirection))
        return false;
    const float afOrigin[3] = {kOrigin.x, kOrigin.y, kOrigin.z};
    const float* pfHeights = kMap.GetHeights();
    // With a null pfRaised every corner stays plain and the raised surface is skipped.
    const float* pfRaised = s_bIgnoreHeights2 ? nullptr : kMap.GetHeights2();
    // Begin and End must stay paired around the walk, so no return may be put between them.
    IMapPickDebug* pDebug = kMap.IsPickDebugOn() ? kMap.GetPickDebug() : nullptr;
    if (pDebug)
        pDebug->Begin();
    // Filled by the callback through its capture, and read only when the walk reports a hit.
    float afHit[3];
    const bool bHit = WalkTerrain<float>(
        kMap, afOrigin, afDirection, fLimit, pDebug, [&](int x, int y, const float* pEntry, const float* pExit) {
            float afPlain[4][3], afRaised[4][3];
            // Corner k has its x step in bit 0 and its y step in bit 1: (0,0), (1,0), (0,1),
            // (1,1). The indices from CellTriangles refer to this order.
            const int aiDx[4] = {0, 1, 0, 1};
            const int aiDy[4] = {0, 0, 1, 1};
            bool bRaised = false;
            for (int k = 0; k < 4; k++)
            {
                const int iVertex = kMap.VertexIndex(x + aiDx[k], y + aiDy[k]);
                afPlain[k][0] = afRaised[k][0] = static_cast<float>(BaseMap::CELL_SIZE * (x + aiDx[k]));
                afPlain[k][1] = afRaised[k][1] = static_cast<float>(BaseMap::CELL_SIZE * (y + aiDy[k]));
                afPlain[k][2] = afRaised[k][2] = pfHeights[iVertex];
                // Only a strictly higher value raises a corner, so afRaised is nowhere below
                // afPlain.
                if (pfRaised && pfRaised[iVertex] > pfHeights[iVertex])
                {
                    afRaised[k][2] = pfRaised[iVertex];
                    bRaised = true;
                }
            }
            // The lowest plain and the highest raised corner together bound both surfaces.
            float fLowest = afPlain[0][2], fHighest = afRaised[0][2];
            // The span is measured among the raised corners alone: a cell lifted evenly from 0 to
            // 300 spans 0 and stays raised, while raised corners 0, 0, 0 and 250 span 250 and fall
            // back to the plain ones.
            float fRaisedLowest = afRaised[0][2];
            for (int k = 1; k < 4; k++)
            {
                fLowest = afPlain[k][2] < fLowest ? afPlain[k][2] : fLowest;
                fRaisedLowest = afRaised[k][2] < fRaisedLowest ? afRaised[k][2] : fRaisedLowest;
                fHighest = afRaised[k][2] > fHighest ? afRaised[k][2] : fHighest;
            }
            // A raised cell spanning 200 or more keeps its plain heights.
            if (bRaised && fHighest - fRaisedLowest >= 200.0f)
            {
                // fHighest still holds the raised top here, so it is taken again from the plain
                // corners.
                bRaised = false;
                fHighest = afPlain[0][2];
                for (int k = 1; k < 4; k++)
                    fHighest = afPlain[k][2] > fHighest ? afPlain[k][2] : fHighest;
            }
            // Raised cells are culled by the union of both surfaces, as a
            // miss of the raised one tests the plain one.
            const bool bMisses = CellMissesHeights(pEntry[2], pExit[2], fLowest, fHighest);
            // Culled cells are reported too, with the last argument false.
            if (pDebug)
            {
                PickDebugBox(pDebug, afPlain[0][0], afPlain[0][1], fLowest, afPlain[0][0] + 200.0f,
                             afPlain[0][1] + 200.0f, fHighest, !bMisses);
            }
            if (bMisses)
                return false;
            // A hit on the raised surface is taken without comparing its distance with the plain
            // one.
            if (bRaised && HitPickCell(x, y, afRaised, afOrigin, afDirection, afHit))
                return true;
            return HitPickCell(x, y, afPlain, afOrigin, afDirection, afHit);
        });
    if (pDebug)
        pDebug->End();
    if (bHit)
        kPoint = Point3(afHit[0], afHit[1], afHit[2]);
    return bHit;
}

bool MapPickCell(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell)
{
    Point3 kPoint;
    if (!MapPickRay(kMap, kOrigin, kDirection, FLT_MAX, kPoint))
        return false;
    // A hit at (450, 390) gives cell (2, 1). Both steps round toward zero, so an x of -50 gives 0,
    // not -1.
    kCell.x = FloatToIntTrunc(kPoint.x) / BaseMap::CELL_SIZE;
    kCell.y = FloatToIntTrunc(kPoint.y) / BaseMap::CELL_SIZE;
    return true;
}

bool MapPickCellRounded(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell)
{
    Point3 kPoint;
    if (!MapPickRay(kMap, kOrigin, kDirection, FLT_MAX, kPoint))
        return false;
    // An x of 450 gives 2.75 and so vertex 2, while 510 gives 3.05 and so vertex 3, although both
    // lie in cell 2.
    kCell.x = FloatToIntTrunc(kPoint.x / 200.0f + 0.5f);
    kCell.y = FloatToIntTrunc(kPoint.y / 200.0f + 0.5f);
    return true;
}

bool MapRayTerrainHit(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, float fLimit, Point3& kPoint)
{
    float afDirection[3];
    if (!Normalised(kDirection, afDirection))
        return false;
    const float afOrigin[3] = {kOrigin.x, kOrigin.y, kOrigin.z};
    // This has its own debug switch, apart from the one MapPickRay asks, but both draw through the
    // same debug object.
    IMapPickDebug* pDebug = kMap.IsTerrainHitDebugOn() ? kMap.GetPickDebug() : nullptr;
    if (pDebug)
        pDebug->Begin();
    float afHit[3];
    const bool bHit = RayTerrainHit<float>(kMap, afOrigin, afDirection, fLimit, pDebug, afHit);
    if (pDebug)
        pDebug->End();
    if (bHit)
        kPoint = Point3(afHit[0], afHit[1], afHit[2]);
    return bHit;
}
