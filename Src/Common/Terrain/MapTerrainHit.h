/*
 * Finds where a ray first meets the terrain surface. RayTerrainHit hands WalkTerrain a test for
 * one cell; the walk supplies the cells along the ray and stops at the first one for which the
 * test is true. That test gathers the four corners, drops the cell when the ray passes clear above
 * or below them, and otherwise tries both triangles with HitScaledTriangle. Only the hit point
 * leaves through pHit, which is left alone when nothing is hit.
 */
#pragma once
// The projectiles' terrain hit, written once for hardware floats and for
// TFixp: corners at exact multiples of 200 with the vertex heights of kind
// -2, and a triangle test on coordinates scaled by 1/100 with the unit
// normal. Of the two triangles of a cell the nearer hit counts.
#include "Src/Common/Terrain/MapTerrainWalk.h"

// Cuts the ray with the triangle's plane, then lets PickInside decide whether the point lies
// within the edges. rt and pHit are written only on a hit, and rt counts in hundreds of world
// units: from z = 500 straight down at unit length onto z = 100 it is 4.
template <class T>
bool HitScaledTriangle(const T (*pCorners)[3], const int* piOrder, const T* pOrigin, const T* pDirection, T& rt,
                       T* pHit)
{
    using S = TPickScalar<T>;
    // Edges of 200 become 2, so a squared edge length is 4 instead of 40000 and the products in
    // PickInside stay small.
    const T tHundred = S::FromInt(100);
    T a[3], b[3], c[3], o[3];
    for (int i = 0; i < 3; i++)
    {
        a[i] = pCorners[piOrder[0]][i] / tHundred;
        b[i] = pCorners[piOrder[1]][i] / tHundred;
        c[i] = pCorners[piOrder[2]][i] / tHundred;
        o[i] = pOrigin[i] / tHundred;
    }
    T e1[3], e2[3], n[3], w[3];
    for (int i = 0; i < 3; i++)
    {
        e1[i] = b[i] - a[i];
        e2[i] = c[i] - a[i];
        w[i] = o[i] - a[i];
    }
    PickCross(e1, e2, n);
    const T tLength = S::Sqrt(PickDot(n, n));
    for (T& rn : n)
        rn = rn / tLength;
    const T tNd = PickDot(n, pDirection);
    const T tZero = S::FromInt(0);
    const T tEps = S::Of(1e-8);
    if (tNd < tEps && tNd > -tEps)
        return false;
    // A NaN slips through the comparison above and is caught by not being equal to itself.
    if (!(tNd == tNd))
        return false;
    const T t = -PickDot(n, w) / tNd;
    if (!(t >= tZero))
        return false;
    T q[3], wq[3];
    for (int i = 0; i < 3; i++)
    {
        q[i] = o[i] + t * pDirection[i];
        wq[i] = q[i] - a[i];
    }
    if (!PickInside(e1, e2, wq))
        return false;
    rt = t;
    for (int i = 0; i < 3; i++)
        pHit[i] = q[i] * tHundred;
    return true;
}

template <class T>
bool RayTerrainHit(BaseMap& kMap, const T* pOrigin, const T* pDirection, T tLimit, IMapPickDebug* pDebug, T* pHit)
{
    using S = TPickScalar<T>;
    return WalkTerrain<T>(kMap, pOrigin, pDirection, tLimit, pDebug, [&](int x, int y, const T* pEntry, const T* pExit) {
        T aCorners[4][3];
        const int aiDx[4] = {0, 1, 0, 1};
        const int aiDy[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; k++)
        {
            aCorners[k][0] = S::FromInt(BaseMap::CELL_SIZE * (x + aiDx[k]));
            aCorners[k][1] = S::FromInt(BaseMap::CELL_SIZE * (y + aiDy[k]));
            aCorners[k][2] = PickFromFloat<T>(kMap.GetVertexHeightByKind(x + aiDx[k], y + aiDy[k], -2));
        }
        T tLowest = aCorners[0][2], tHighest = aCorners[0][2];
        for (int k = 1; k < 4; k++)
        {
            if (aCorners[k][2] < tLowest)
                tLowest = aCorners[k][2];
            if (aCorners[k][2] > tHighest)
                tHighest = aCorners[k][2];
        }
        const bool bMisses = CellMissesHeights(pEntry[2], pExit[2], tLowest, tHighest);
        if (pDebug)
        {
            const T tCell = S::FromInt(BaseMap::CELL_SIZE);
            PickDebugBox(pDebug, aCorners[0][0], aCorners[0][1], tLowest, aCorners[0][0] + tCell,
                         aCorners[0][1] + tCell, tHighest, !bMisses);
        }
        if (bMisses)
            return false;
        bool bHit = false;
        T tBest{};
        for (const int* piOrder : CellTriangles(x, y))
        {
            T t{}, aHit[3];
            // Equal distances, as on the shared edge, keep the first triangle's point.
            if (HitScaledTriangle<T>(aCorners, piOrder, pOrigin, pDirection, t, aHit) && (!bHit || t < tBest))
            {
                bHit = true;
                tBest = t;
                for (int i = 0; i < 3; i++)
                    pHit[i] = aHit[i];
            }
        }
        return bHit;
    });
}
