/*
 * Makes a map object's footprint impassable in two independent ways, reaching the map through
 * IMapHoles. For the navigation mesh, the object's box becomes a convex outline, the outline is
 * cut into the mesh, and the polygons inside it are flagged. The caller's outline list carries the
 * state between calls: building fills it only when it is empty, and opening empties it, so a moved
 * box must be opened before it is rebuilt. For the terrain, cell offsets are marked or cleared
 * around the object's cell while a rectangle gathers what has to be rebuilt afterwards.
 */
#include "Src/Common/World/MapObjectHoles.h"

#include <algorithm>

namespace
{
// While true, SetOutlinePassable leaves out the mesh optimisation that would follow a cut.
bool s_bNavObjectsStarting = false;

// Positive when v points to the left of u: (1,0) and (0,1) give 1.
float HoleCross(float ux, float uy, float vx, float vy)
{
    return ux * vy - uy * vx;
}

// cross(last - previous, p - previous) for the two last points of the list.
float HoleTurn(const std::vector<TNavPoint>& vec, const TNavPoint& p)
{
    // Needs two points in the list, as size() - 2 would wrap below zero; the callers' loop
    // conditions ensure that.
    const TNavPoint& a = vec[vec.size() - 2];
    const TNavPoint& b = vec.back();
    return HoleCross(b.x - a.x, b.y - a.y, p.x - a.x, p.y - a.y);
}

bool HoleDiffers(const TNavPoint& a, const TNavPoint& b)
{
    // Height counts too, so two points that differ only in z are both kept as hull corners.
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

float HoleQuantise(TFixp x)
{
    // Drops everything finer than 1/100 while still in TFixp: 1.234 becomes 123, then 1.23.
    const TFixp q = FixpFromInt(FixpToInt(FixpFromInt(100) * x)) / FixpFromInt(100);
    return FixpDetail::ToFloat(q);
}

void HoleOptimise(IMapHoles& kMap, CNavMesh& mesh)
{
    mesh.Optimize();
    if (kMap.IsNavMeshShown())
        kMap.RefreshNavMeshDisplay();
}
}

void SetNavObjectsStarting(bool bStarting)
{
    s_bNavObjectsStarting = bStarting;
}

bool AreNavObjectsStarting()
{
    return s_bNavObjectsStarting;
}

void NavConvexHull(std::vector<TNavPoint>& vecPoints)
{
    if (vecPoints.empty())
        return;
    std::vector<TNavPoint> pts = vecPoints;
    std::stable_sort(pts.begin(), pts.end(),
                     [](const TNavPoint& a, const TNavPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const size_t n = pts.size();
    const size_t iL0 = 0;
    size_t iL1 = 0;
    // L0 and L1 are the lowest and highest points at the smallest x, R0 and R1 those at the
    // greatest x. They differ only where the hull has a vertical side.
    while (iL1 + 1 < n && pts[iL1 + 1].x == pts[iL0].x)
        iL1++;
    const size_t iR1 = n - 1;
    size_t iR0 = iR1;
    while (iR0 > 0 && pts[iR0 - 1].x == pts[iR1].x)
        iR0--;
    const TNavPoint L0 = pts[iL0], L1 = pts[iL1], R0 = pts[iR0], R1 = pts[iR1];

    std::vector<TNavPoint> out{L1};
    if (HoleDiffers(L0, L1))
        out.push_back(L0);
    // The lower chain: points strictly below L0 -> R0.
    for (size_t i = iL1 + 1; i < iR0; i++)
    {
        const TNavPoint& p = pts[i];
        // The negated test also skips points exactly on the line L0 -> R0.
        if (!(HoleCross(R0.x - L0.x, R0.y - L0.y, p.x - L0.x, p.y - L0.y) < 0.0f))
            continue;
        // Zero counts as a bad turn, so collinear points go: after (0,0) and (1,-1), the point
        // (2,-2) gives 0 and removes (1,-1).
        while (out.size() > 1 && HoleTurn(out, p) <= 0.0f)
            out.pop_back();
        out.push_back(p);
    }
    // The chains' last points must turn left into R0 and back into L1 as
    // well, or a point left over inside makes the outline concave.
    while (out.size() > 1 && HoleTurn(out, R0) <= 0.0f)
        out.pop_back();
    out.push_back(R0);
    if (HoleDiffers(R0, R1))
        out.push_back(R1);
    // The upper chain: points strictly above R1 -> L1, right to left.
    const size_t uBase = out.size();
    // Testing before the decrement visits iR0 - 1 down to iL1 + 1 without wrapping the unsigned
    // index.
    for (size_t i = iR0; i-- > iL1 + 1;)
    {
        const TNavPoint& p = pts[i];
        if (!(HoleCross(L1.x - R1.x, L1.y - R1.y, p.x - R1.x, p.y - R1.y) < 0.0f))
            continue;
        // Stopping at uBase protects the finished lower chain and the right side.
        while (out.size() > uBase && HoleTurn(out, p) <= 0.0f)
            out.pop_back();
        out.push_back(p);
    }
    while (out.size() > uBase && HoleTurn(out, L1) <= 0.0f)
        out.pop_back();
    vecPoints.swap(out);
}

void ApplyHoleOutline(std::vector<TNavPoint>& vecOutline, const THoleBox& kBox)
{
    // An outline already present is kept, so that opening uses the same polygon that was cut.
    if (!vecOutline.empty())
        return;
    const TFixp x200 = FixpFromInt(200);
    const TFixp xOne = FixpFromInt(1);
    auto Half = [&](TFixp xExtent) {
        // An extent of 400 at scale 1 gives a half size of 2; an extent of 100 would give 0.5 and
        // is raised to 1.
        const TFixp h = xExtent * kBox.scale / x200;
        return h < xOne ? xOne : h;
    };
    const TFixp hx = Half(kBox.halfExtents.x);
    const TFixp hy = Half(kBox.halfExtents.y);
    const TFixp hz = Half(kBox.halfExtents.z);
    const Vec3 kCentre{kBox.centre.x / x200, kBox.centre.y / x200, kBox.centre.z / x200};
    const TFixp xZero = FixpFromInt(0);
    const TFixp aSx[4] = {xZero - hx, hx, hx, xZero - hx};
    const TFixp aSy[4] = {xZero - hy, xZero - hy, hy, hy};
    // Both levels are needed because a tilted box shows different x and y at its top and bottom;
    // the hull then keeps the silhouette.
    for (int iLevel = 0; iLevel < 2; iLevel++)
        for (int i = 0; i < 4; i++)
        {
            const Vec3 kCorner{aSx[i], aSy[i], iLevel ? hz : xZero - hz};
            const Vec3 p = Mat3MulVec(kBox.rotation, kCorner);
            vecOutline.push_back(
                {HoleQuantise(kCentre.x + p.x), HoleQuantise(kCentre.y + p.y), FixpDetail::ToFloat(kCentre.z)});
        }
    NavConvexHull(vecOutline);
}

void SetOutlinePassable(IMapHoles& kMap, std::vector<TNavPoint>& vecOutline, bool bBlock, bool bRebuild,
                        const int* piPassable)
{
    CNavMesh* pMesh = kMap.GetNavMesh();
    if (kMap.IsBeingDestroyed() || vecOutline.empty() || !pMesh)
        return;
    // The outline stays as it is here, even when opening.
    if (piPassable && *piPassable > 0)
    {
        if (bRebuild)
            HoleOptimise(kMap, *pMesh);
        return;
    }
    std::vector<uint32_t> vecInside, vecOutside;
    pMesh->CutOutline(vecOutline, vecInside, vecOutside, kMap.GetWorldWidth(), kMap.GetWorldHeight());
    for (uint32_t n : vecInside)
    {
        TNavPoly& p = pMesh->GetPoly(n);
        if (bBlock)
            p.flags |= NAVPOLY_BLOCKED;
        else
            p.flags &= static_cast<uint16_t>(~NAVPOLY_BLOCKED);
    }
    // The emptied list lets ApplyHoleOutline build a new one.
    if (!bBlock)
        vecOutline.clear();
    if (bRebuild && !AreNavObjectsStarting())
        HoleOptimise(kMap, *pMesh);
}

void ChangeOutlinePassable(IMapHoles& kMap, std::vector<TNavPoint>& vecOutline, const THoleBox& kBox,
                           const int* piOldPassable, int iNewPassable)
{
    // No rebuild is asked for here, so the mesh is optimised at most once, by the last call. Going
    // from 0 to 1 opens the polygons, builds a new outline and then just optimises.
    SetOutlinePassable(kMap, vecOutline, false, false, piOldPassable);
    ApplyHoleOutline(vecOutline, kBox);
    SetOutlinePassable(kMap, vecOutline, true, true, &iNewPassable);
}

void THoleRect::Extend(int x, int y)
{
    if (IsEmpty())
    {
        // The first cell sets both corners; taking the minimum with the initial zeros would pull
        // in cell 0. Cell (5,7) followed by (3,9) gives 3,7 to 5,9.
        rect[0] = rect[2] = x;
        rect[1] = rect[3] = y;
        return;
    }
    rect[0] = std::min(rect[0], x);
    rect[1] = std::min(rect[1], y);
    rect[2] = std::max(rect[2], x);
    rect[3] = std::max(rect[3], y);
}

void ModelHoleCell(const Vec3& kPosition, int& cx, int& cy)
{
    const TFixp x200 = FixpFromInt(200);
    // 399 gives cell 1, and -150 gives cell 0 rather than -1.
    cx = FixpToIntTrunc(kPosition.x / x200);
    cy = FixpToIntTrunc(kPosition.y / x200);
}

void MarkModelHoles(IMapHoles& kMap, const TModelHoleCells& kHoles, int cx, int cy, bool bSet, THoleRect& kRect)
{
    if (kHoles.offsets.size() < 2)
        return;
    if (kHoles.hasBounds)
    {
        kRect.Extend(cx + kHoles.bounds[0], cy + kHoles.bounds[1]);
        kRect.Extend(cx + kHoles.bounds[2], cy + kHoles.bounds[3]);
    }
    int iMinX, iMinY, iMaxX, iMaxY;
    kMap.GetCellBounds(iMinX, iMinY, iMaxX, iMaxY);
    // An odd value left at the end has no partner and is ignored.
    for (size_t i = 0; i + 1 < kHoles.offsets.size(); i += 2)
    {
        const int x = cx + kHoles.offsets[i];
        const int y = cy + kHoles.offsets[i + 1];
        // Without bounds the offsets themselves say what to rebuild.
        if (!kHoles.hasBounds)
            kRect.Extend(x, y);
        // Cells outside the map are skipped, although the rectangle may still reach past its edge.
        if (x >= iMinX && x < iMaxX && y >= iMinY && y < iMaxY)
            kMap.SetCellHole(x, y, bSet);
    }
}

void MoveModelHoles(IMapHoles& kMap, const TModelHoleCells& kHoles, const Vec3& kOld, const Vec3& kNew)
{
    THoleRect kRect;
    int cx, cy;
    ModelHoleCell(kOld, cx, cy);
    // Clearing has to come first, or cells shared by both places would lose their new mark. One
    // rectangle collects both places, so the terrain is rebuilt once.
    MarkModelHoles(kMap, kHoles, cx, cy, false, kRect);
    ModelHoleCell(kNew, cx, cy);
    MarkModelHoles(kMap, kHoles, cx, cy, true, kRect);
    if (!kRect.IsEmpty())
        kMap.RebuildTerrainRect(kRect.rect);
}

void ClearModelHoles(IMapHoles& kMap, const TModelHoleCells& kHoles, const Vec3& kPosition)
{
    THoleRect kRect;
    int cx, cy;
    ModelHoleCell(kPosition, cx, cy);
    MarkModelHoles(kMap, kHoles, cx, cy, false, kRect);
    if (!kRect.IsEmpty())
        kMap.RebuildTerrainRect(kRect.rect);
}
