#pragma once
// The two walks shared by every ray pick: patches along the ray, skipped
// unless the ray's height over the patch meets the patch's height range
// widened by 1.5, then the cells of each such patch. The cell test decides
// the hit; the first cell with one ends the walk.
#include <algorithm>
#include <cfloat>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapPickDebug.h"
#include "Src/Common/Map/MapGridWalker.h"
#include "Src/Common/Terrain/CTerrainPatch.h"

// Float bits as T.
template <class T>
T PickFromFloat(float f);
template <>
inline float PickFromFloat<float>(float f)
{
    return f;
}
template <>
inline TFixp PickFromFloat<TFixp>(float f)
{
    return FixpOfFloat(f);
}
inline float PickToFloat(float f)
{
    return f;
}
inline float PickToFloat(TFixp x)
{
    return FloatOfFixp(x);
}

// The patch's top: its highest height, or its highest raised height.
inline float PatchTop(const CTerrainPatch& kPatch)
{
    return std::max(kPatch.m_fMaxHeight, kPatch.m_fMaxTop);
}

template <class T>
void PickDebugBox(IMapPickDebug* pDebug, T x0, T y0, T z0, T x1, T y1, T z1, bool bPassed)
{
    if (!pDebug)
        return;
    const float afMin[3] = {PickToFloat(x0), PickToFloat(y0), PickToFloat(z0)};
    const float afMax[3] = {PickToFloat(x1), PickToFloat(y1), PickToFloat(z1)};
    pDebug->AddBox(afMin, afMax, bPassed);
}

// fnCell(x, y, entry, exit) -> true on a hit (the test keeps the point).
template <class T, class TCellTest>
bool WalkTerrain(BaseMap& kMap, const T* pOrigin, const T* pDirection, T tLimit, IMapPickDebug* pDebug,
                 TCellTest fnCell)
{
    using S = TPickScalar<T>;
    if (kMap.GetPatchCount() == 0 || !kMap.GetHeights())
        return false;
    if (kMap.GetMinHeight() == 1000000.0f || kMap.GetMaxHeight() == -1000000.0f)
        kMap.UpdatePatchBounds();
    // Raised heights can stand above the terrain's highest height.
    float fTop = kMap.GetMaxHeight();
    for (int i = 0; i < kMap.GetPatchCount(); i++)
    {
        if (const CTerrainPatch* pPatch = kMap.GetPatch(i))
            fTop = std::max(fTop, PatchTop(*pPatch));
    }
    const int P = kMap.GetPatchSize();
    const T tOne = S::FromInt(1);
    const T tMargin = S::Of(1.5);
    const T tCell = S::FromInt(BaseMap::CELL_SIZE);
    const T tNoLimit = S::Of(FLT_MAX);
    TGridWalker<T> outer;
    if (!outer.Start(pOrigin, pDirection, S::FromInt(P * BaseMap::CELL_SIZE), 0, 0, kMap.GetPatchesX(),
                     kMap.GetPatchesY(), PickFromFloat<T>(kMap.GetMinHeight()) - tOne, PickFromFloat<T>(fTop) + tOne,
                     tLimit))
        return false;
    do
    {
        const int px = outer.X();
        const int py = outer.Y();
        const CTerrainPatch* pPatch = kMap.GetPatchAt(px, py);
        if (!pPatch)
            continue;
        const T tLow = PickFromFloat<T>(pPatch->m_fMinHeight);
        const T tHigh = PickFromFloat<T>(PatchTop(*pPatch));
        const T ez = outer.Entry()[2];
        const T xz = outer.Exit()[2];
        const bool bPassed = (ez <= tHigh + tMargin || xz <= tHigh + tMargin) &&
                             (ez >= tLow - tMargin || xz >= tLow - tMargin);
        if (pDebug)
        {
            const T tPatch = S::FromInt(P * BaseMap::CELL_SIZE);
            PickDebugBox(pDebug, S::FromInt(px) * tPatch, S::FromInt(py) * tPatch, tLow, S::FromInt(px + 1) * tPatch,
                         S::FromInt(py + 1) * tPatch, tHigh, bPassed);
            const float afFrom[3] = {PickToFloat(outer.Entry()[0]), PickToFloat(outer.Entry()[1]), PickToFloat(ez)};
            const float afTo[3] = {PickToFloat(outer.Exit()[0]), PickToFloat(outer.Exit()[1]), PickToFloat(xz)};
            pDebug->AddSegment(afFrom, afTo);
        }
        if (!bPassed)
            continue;
        TGridWalker<T> inner;
        if (!inner.Start(pOrigin, pDirection, tCell, px * P, py * P, px * P + P, py * P + P, tLow - tOne,
                         tHigh + tOne, tNoLimit))
            continue;
        do
        {
            if (fnCell(inner.X(), inner.Y(), inner.Entry(), inner.Exit()))
                return true;
        } while (inner.Next());
    } while (outer.Next());
    return false;
}

// Skips a cell whose corners all lie more than 1.5 below both the ray's
// entry and exit heights in it, or more than 1.5 above both.
template <class T>
bool CellMissesHeights(T tEntryZ, T tExitZ, T tLowest, T tHighest)
{
    const T tMargin = TPickScalar<T>::Of(1.5);
    return (tEntryZ > tHighest + tMargin && tExitZ > tHighest + tMargin) ||
           (tEntryZ < tLowest - tMargin && tExitZ < tLowest - tMargin);
}

// The corners of cell (x, y) by the diagonal rule: for x mod 2 = y mod 2
// the diagonal runs from (1, 0) to (0, 1) and the triangles are (00, 01,
// 10), (11, 10, 01); otherwise from (0, 0) to (1, 1), with (00, 10, 11),
// (00, 11, 01). Corner numbers: 0 = (0, 0), 1 = (1, 0), 2 = (0, 1),
// 3 = (1, 1).
inline const int (&CellTriangles(int x, int y))[2][3]
{
    static const int s_aiEven[2][3] = {{0, 2, 1}, {3, 1, 2}};
    static const int s_aiOdd[2][3] = {{0, 1, 3}, {0, 3, 2}};
    return x % 2 == y % 2 ? s_aiEven : s_aiOdd;
}

template <class T>
T PickDot(const T* a, const T* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <class T>
void PickCross(const T* a, const T* b, T* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Inside when u in [0, 1], v >= 0 and u + v <= 1, from the edge vectors e1
// and e2 and w = point - first corner.
template <class T>
bool PickInside(const T* e1, const T* e2, const T* w)
{
    using S = TPickScalar<T>;
    const T d00 = PickDot(e1, e1);
    const T d01 = PickDot(e1, e2);
    const T d11 = PickDot(e2, e2);
    const T d20 = PickDot(w, e1);
    const T d21 = PickDot(w, e2);
    const T tDenom = d00 * d11 - d01 * d01;
    const T u = (d11 * d20 - d01 * d21) / tDenom;
    const T v = (d00 * d21 - d01 * d20) / tDenom;
    const T tZero = S::FromInt(0);
    const T tOne = S::FromInt(1);
    return u >= tZero && u <= tOne && v >= tZero && u + v <= tOne;
}
