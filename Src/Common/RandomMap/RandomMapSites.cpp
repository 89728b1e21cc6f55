// Sites for starting locations and deposits: how uneven a disc is, levelling
// a disc with a ramp back to the ground, and clearing detail objects.
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQLog.h"

namespace RandomMap
{
namespace
{
// The largest finite float. It starts the searches for a minimum, and as a height range it exceeds
// any ordinary limit, so it marks a place as unusable.
constexpr float kLargest = 3.4028235e38f;

// Whether the point (vertex units, which are the mesh's grid units) lies in
// an open polygon; true without a mesh.
bool IsOnOpenGround(BaseMap& kMap, int x, int y)
{
    IMapNavMesh* pMesh = kMap.GetNavMesh();
    if (!pMesh)
        return true;
    const uint32_t uPoly = pMesh->FindPoly(static_cast<float>(x), static_cast<float>(y));
    // Polygon 0 means that none was found, so a point outside the mesh does not count as open.
    return uPoly != 0 && pMesh->IsPolyOpen(uPoly);
}

// The distance is in vertices, not world units: offsets of 3 and 4 give 5. The squares are summed
// as integers, and the root is taken in fixed point.
TFixp VertexDistance(int x, int y, int cx, int cy)
{
    const int dx = x - cx;
    const int dy = y - cy;
    return FixpSqrt(FixpFromInt(dx * dx + dy * dy));
}

// The cliff terrain of the map's set and terrains of the kind "lava" become
// terrain 1; numbers the set does not list stay.
struct TTerrainFix
{
    explicit TTerrainFix(BaseMap& kMap)
    {
        IMapHost* pHost = IMapHost::GetCurrent();
        // Fills in the set name and kind that Apply uses later. On failure m_pHost stays null, and
        // Apply then returns its input unchanged.
        if (!pHost || !pHost->GetCurrentTerrainSetInfo(m_strSet, m_iKind))
            return;
        // If the set is not found, m_iCliff stays 0 and the cliff rule is off, while the lava rule
        // still works.
        if (CTerrainSet* pSet = ::FindTerrainSet(m_strSet.GetText(), m_iKind))
            m_iCliff = pSet->m_iCliffsLayer;
        m_pHost = pHost;
        (void)kMap;
    }
    uint8_t Apply(uint8_t ucTerrain) const
    {
        if (!m_pHost)
            return ucTerrain;
        // The test for a positive layer keeps terrain 0 from being taken for the cliff when no
        // cliff layer is known.
        if (m_iCliff > 0 && ucTerrain == m_iCliff)
            ucTerrain = 1;
        CQSID sidType;
        static const CQSID s_sidLava("lava", true);
        if (m_pHost->GetTerrainTextureType(m_strSet.GetText(), m_iKind, ucTerrain, sidType) && sidType == s_sidLava)
            ucTerrain = 1;
        return ucTerrain;
    }

    IMapHost* m_pHost = nullptr;
    CQString m_strSet;
    int m_iKind = 0;
    int m_iCliff = 0;
};

// Centre and radius are in world units, 200 to a vertex. Kept objects are passed over in both
// modes; bRaisedOnly further limits the work to objects with a z offset above 10.
void EndObjectsNear(BaseMap& kMap, const float* pfCentre, float fRadius, bool bRaisedOnly)
{
    // Gathered first: ending an object takes it out of the patch list the
    // iterator walks.
    std::vector<CMapObject*, CQSTLAllocator<CMapObject*>> vecEnd;
    CMap::CObjIterator kIterator(&kMap, pfCentre, fRadius, nullptr, false);
    while (CMapObject* pObject = kIterator.Next())
    {
        if (bRaisedOnly)
        {
            TFixp xOffset;
            pObject->GetZOffset(xOffset);
            if (!(xOffset > 10))
                continue;
        }
        if (!pObject->IsKept())
            vecEnd.push_back(pObject);
    }
    // Ended and out of the map's lists; whoever holds a reference (the file
    // objects, a tile) lets it go with the map.
    for (CMapObject* pObject : vecEnd)
    {
        pObject->Done();
        kMap.RemoveObject(pObject);
    }
}
}  // namespace

// Highest minus lowest height over the vertices strictly inside the radius. The mesh is consulted
// for the centre alone, so closed ground elsewhere in the disc does not count here.
float GetHeightRange(BaseMap& kMap, int cx, int cy, int r)
{
    if (!IsOnOpenGround(kMap, cx, cy))
        return kLargest;
    // With radius 0 the strict test below would leave out even the centre, and the result would
    // come from the two start values.
    if (r == 0)
        return 0.0f;
    const float* pfHeights = kMap.GetHeights();
    float fMin = kLargest;
    float fMax = -kLargest;
    for (int x = cx - r; x <= cx + r; x++)
    {
        for (int y = cy - r; y <= cy + r; y++)
        {
            // For r = 2 the offset (1, 1) counts, since 2 < 4, but (2, 0) does not, which leaves
            // nine vertices. Vertices off the map are skipped.
            if (!kMap.IsInsideVertexRect(x, y) || (x - cx) * (x - cx) + (y - cy) * (y - cy) >= r * r)
                continue;
            const float h = pfHeights[kMap.VertexIndex(x, y)];
            fMin = h < fMin ? h : fMin;
            fMax = h > fMax ? h : fMax;
        }
    }
    return fMax - fMin;
}

// Levels the disc of radius a and ramps back to the old ground between a and b. The target height
// is settled in two reading passes before any height is written, so the result does not depend on
// the order of the vertices.
void FlattenSite(BaseMap& kMap, int cx, int cy, int a, int b, FixpNoise* /*pNoise*/)
{
    float* pfHeights = kMap.GetHeights();
    if (!pfHeights)
        return;
    float* pfHeights2 = kMap.GetHeights2();
    uint8_t* pucTerrains = kMap.GetTerrains();
    uint32_t* puFlags = kMap.GetFlags();
    const TFixp xA = FixpFromInt(a);
    const TFixp xB = FixpFromInt(b);
    const TFixp xOne = FixpFromInt(1);
    // Shared by all passes: visits the square of half side b around the centre, leaves out
    // vertices off the map and hands over the array index and the distance.
    auto ForSquare = [&](auto fnVisit) {
        for (int x = cx - b; x <= cx + b; x++)
            for (int y = cy - b; y <= cy + b; y++)
                if (kMap.IsInsideVertexRect(x, y))
                    fnVisit(x, y, kMap.VertexIndex(x, y), VertexDistance(x, y, cx, cy));
    };

    // 1. - 2.
    float fSum = 0.0f;
    int iCount = 0;
    ForSquare([&](int x, int y, int k, TFixp d) {
        if (d <= xA && IsOnOpenGround(kMap, x, y))
        {
            fSum = fSum + pfHeights[k];
            iCount++;
        }
    });
    // Without open ground inside a the mean is 0, and it stays the target if the rim search finds
    // nothing either.
    const float fMean = iCount > 0 ? fSum / static_cast<float>(iCount) : 0.0f;
    float fTarget = fMean;
    float fBest = kLargest;
    bool bFound = false;
    // Looks along the rim, within one vertex of a, for the open vertex whose height is closest to
    // the mean. With a = 16 that is a distance of 15 to 17. The site thus takes a height that
    // already occurs where it meets the ground; on a tie the first vertex visited wins.
    ForSquare([&](int x, int y, int k, TFixp d) {
        const TFixp xOff = d - xA;
        const TFixp xAbs = xOff < 0 ? -xOff : xOff;
        if (!(xAbs <= xOne) || !IsOnOpenGround(kMap, x, y))
            return;
        const float fDiff = pfHeights[k] - fMean;
        const float fAbs = fDiff < 0.0f ? -fDiff : fDiff;
        if (!bFound || fAbs < fBest)
        {
            fBest = fAbs;
            fTarget = pfHeights[k];
            bFound = true;
        }
    });

    // 3.
    const TTerrainFix kFix(kMap);
    ForSquare([&](int, int, int k, TFixp d) {
        if (d < xA)
        {
            pfHeights[k] = fTarget;
            if (pfHeights2)
                pfHeights2[k] = BaseMap::HEIGHTS2_UNSET;
            pucTerrains[k] = kFix.Apply(pucTerrains[k]);
            puFlags[k] |= VF_LEVELLED | BaseMap::VF_CLIFF;
        }
        else if (d < xB)
        {
            // Falls from 1 at a to 0 at b: for a = 16 and b = 20, distance 17 gives 0.75 and
            // distance 18 gives 0.5. This branch needs a <= d < b, so the divisor cannot be zero.
            const TFixp w = xOne - (d - xA) / (xB - xA);
            const float fWeight = FloatOfFixp(w);
            // With a target of 100, ground at 300 and weight 0.75, the new height is 150.
            pfHeights[k] = pfHeights[k] + fWeight * (fTarget - pfHeights[k]);
            if (pfHeights2)
                pfHeights2[k] = BaseMap::HEIGHTS2_UNSET;
            puFlags[k] |= BaseMap::VF_CLIFF;
            // The inner half of the ramp counts as levelled and loses the cliff flag set just
            // above. The comparison is strict, so a weight of exactly 0.5 stays with the outer
            // half.
            if (w > FixpFromDouble(0.5))
            {
                pucTerrains[k] = kFix.Apply(pucTerrains[k]);
                puFlags[k] |= VF_LEVELLED;
                puFlags[k] &= ~static_cast<uint32_t>(BaseMap::VF_CLIFF);
            }
        }
        else if (d < xB + xOne)
        {
            // The ring just outside the ramp keeps its height and terrain and receives the flag
            // alone.
            puFlags[k] |= BaseMap::VF_CLIFF;
        }
    });
    // The heights were written straight into the array, so values cached from the old ones have to
    // go.
    kMap.ClearHeightCaches();

    // 4.
    const float afCentre[3] = {200.0f * static_cast<float>(cx), 200.0f * static_cast<float>(cy), 0.0f};
    const float fRadius = 200.0f * static_cast<float>(b);
    EndObjectsNear(kMap, afCentre, fRadius, false);
    // Raised objects are removed up to 1000 units, or five vertices, beyond the ramp. For b = 20
    // the two radii are 4000 and 5000.
    EndObjectsNear(kMap, afCentre, fRadius + 1000.0f, true);

    // 5.
    const TFixp xR = FixpFromInt(200 * b);
    const Vec3 kCentre{FixpFromInt(200 * cx), FixpFromInt(200 * cy), FixpFromInt(0)};
    const TFixp axRect[4] = {kCentre.x - xR, kCentre.y - xR, kCentre.x + xR, kCentre.y + xR};
    for (const char* pszList : {"tree_objects", "bush_objects", "groundfog_objects"})
        ClearStartingLocation(kMap, axRect, kCentre, xR, CQSID(pszList, true));
}

// Deletes the entries of one detail set that lie both in the rectangle (low x, low y, high x, high
// y) and nearer to the centre than the radius. The rectangle also limits which buckets are
// searched.
void ClearStartingLocation(BaseMap& kMap, const TFixp* pxRect, const Vec3& kCentre, TFixp xRadius, CQSID sidListKey)
{
    TDetailSet* pSet = kMap.FindDetailSet(sidListKey);
    if (!pSet)
        return;
    const TFixp xBucket = FixpFromInt(3200);
    // Rounds up to give an exclusive upper bound: 6500 / 3200 gives 3, so buckets 0 to 2 are
    // searched, while 6400 gives 2.
    auto Upper = [&](TFixp x) {
        const TFixp q = x / xBucket;
        return FixpToIntTrunc(q) + (FixpFrac(q) != 0 ? 1 : 0);
    };
    // The high limit itself is allowed because the upper bounds are exclusive. A rectangle wholly
    // past the grid ends with equal bounds and an empty loop.
    auto Clip = [](int i, int iHigh) { return i < 0 ? 0 : (i > iHigh ? iHigh : i); };
    const int c0 = Clip(FixpToIntTrunc(pxRect[0] / xBucket), pSet->m_iColumns);
    const int r0 = Clip(FixpToIntTrunc(pxRect[1] / xBucket), pSet->m_iRows);
    const int c1 = Clip(Upper(pxRect[2]), pSet->m_iColumns);
    const int r1 = Clip(Upper(pxRect[3]), pSet->m_iRows);
    for (int c = c0; c < c1; c++)
    {
        for (int r = r0; r < r1; r++)
        {
            for (TDetailGroup& kGroup : pSet->Bucket(c, r))
            {
                auto& vecEntries = kGroup.m_vecEntries;
                // No increment here: after an erase the next entry has moved into slot i, so i
                // advances only when an entry stays.
                for (size_t i = 0; i < vecEntries.size();)
                {
                    const TDetailEntry& e = vecEntries[i];
                    const TFixp dx = e.m_xX - kCentre.x;
                    const TFixp dy = e.m_xY - kCentre.y;
                    // Entries are measured as if they stood at height 0; their own z offset does
                    // not enter the distance.
                    const TFixp dz = FixpFromInt(0) - kCentre.z;
                    const bool bInRect = pxRect[0] <= e.m_xX && e.m_xX <= pxRect[2] && pxRect[1] <= e.m_xY &&
                                         e.m_xY <= pxRect[3];
                    if (bInRect && FixpSqrt(dx * dx + dy * dy + dz * dz) < xRadius)
                    {
                        // Only the log line depends on the offset; the entry is deleted either
                        // way. The line has to come before the erase, which ends the validity of
                        // e.
                        if (e.m_xZOffset > 500)
                            DebugPrintf("Clearing a starting location: deleted an object with zoffset = %f\n",
                                        static_cast<double>(FloatOfFixp(e.m_xZOffset)));
                        vecEntries.erase(vecEntries.begin() + static_cast<std::ptrdiff_t>(i));
                        continue;
                    }
                    i++;
                }
            }
        }
    }
}
}  // namespace RandomMap
