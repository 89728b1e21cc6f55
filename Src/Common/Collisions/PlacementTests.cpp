/*
 * Decides whether a circle or a map object can stand at a place. Both tests walk the objects of
 * the surrounding patches, drop those that cannot matter, let a filter or the construction rules
 * give an answer, and compare shapes only when that answer is 1. Ground flatness is looked at
 * last, and only if no object blocks. The construction rules are one replaceable object shared by
 * the whole program.
 */
#include "Src/Common/Collisions/PlacementTests.h"

#include <algorithm>

#include "Src/Common/Collisions/CollisionShapes.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/collision/CQBroadphaseShape.h"

namespace
{
// Calls fn(object) for every object of the 3 x 3 patches around the point,
// rows outer, columns inner, each patch's list in order; false as soon as
// fn answers false.
template <class Fn>
bool PlacementForEachObject(BaseMap& kMap, const Vec3& kPoint, Fn&& fn)
{
    // A map without patches has nothing to offer, which counts as a walk that ran to its end.
    const int iPatchWorld = kMap.GetPatchWorldSizeInt();
    if (iPatchWorld <= 0 || kMap.GetPatchesX() <= 0 || kMap.GetPatchesY() <= 0)
        return true;
    const TFixp xPatch = FixpFromInt(iPatchWorld);
    const int px = FixpToIntTrunc(kPoint.x / xPatch);
    const int py = FixpToIntTrunc(kPoint.y / xPatch);
    // The upper ends are exclusive. On a map 6 patches wide, px = 0 gives columns 0 and 1, and px
    // = 5 gives 4 and 5. An object listed two patches away is not offered, however large the
    // radius.
    const int x0 = std::max(px - 1, 0), x1 = std::min(px + 2, kMap.GetPatchesX());
    const int y0 = std::max(py - 1, 0), y1 = std::min(py + 2, kMap.GetPatchesY());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            CTerrainPatch* pPatch = kMap.GetPatchAt(x, y);
            if (!pPatch)
                continue;
            // Null entries are passed on as well, so fn has to check for them first.
            for (CMapObject* pObject : pPatch->GetObjects())
                if (!fn(pObject))
                    return false;
        }
    return true;
}

// Step 3 of both tests after the absent and silent checks: the collision
// volume, the bounding spheres and "passable".
bool IsPlacementCandidate(CMapObject& kObject, uint32_t uFlags, const Vec3& kCentre, TFixp xRadius)
{
    // This flag lifts the model and "passable" conditions, but not the sphere test.
    const bool bEvery = (uFlags & PLACE_EVERY_OBJECT) != 0;
    if (!bEvery)
    {
        const TModelData* pModel = kObject.GetModel();
        if (!pModel || !(pModel->m_uFlags & TModelData::FLAG_COLLISION_BOUND))
            return false;
    }
    if (uFlags & PLACE_SPHERES_FIRST)
    {
        Vec3 c;
        TFixp r;
        kObject.GetCenter(c);
        kObject.GetRadius(r);
        const Vec3 d = Vec3Sub(c, kCentre);
        const TFixp xReach = r + xRadius;
        // Squared lengths avoid a root. With radii 3 and 2 the reach is 5: centres 5 apart stay
        // candidates (25 > 25 is false), centres 6 apart drop out (36 > 25).
        if (Vec3Dot(d, d) > xReach * xReach)
            return false;
    }
    static const CQSID s_sidPassable("passable");
    int iPassable = 0;
    // Only a value above zero lets the object be passed; without the property it still blocks.
    if (!bEvery && kObject.GetInt(s_sidPassable, iPassable) && iPassable > 0)
        return false;
    return true;
}

bool IsPlacementFlat(BaseMap& kMap, const Vec3& kPoint, TFixp xRadius, TFixp xLimit)
{
    TFixp xLowest, xHighest;
    GetTerrainHeightSpread(kMap, kPoint.x, kPoint.y, xRadius, xLowest, xHighest);
    // A spread equal to the limit is still flat. Without height data the lowest stays above the
    // highest, the difference is negative, and the ground passes.
    return !(xHighest - xLowest > xLimit);
}

// Null selects the default rules. The pointer is not owned, so the rules must outlive their time
// as the current ones.
IConstructionRules* s_pConstructionRules = nullptr;
}  // namespace

void GetTerrainHeightSpread(BaseMap& kMap, TFixp x, TFixp y, TFixp xRadius, TFixp& rxLowest, TFixp& rxHighest)
{
    // The extremes start the wrong way round so that the first vertex read replaces both.
    rxLowest = FixpNoHit();
    rxHighest = -FixpNoHit();
    if (!kMap.GetHeights())
        return;
    const TFixp e = xRadius + FixpFromInt(100);
    const TFixp xCell = FixpFromInt(BaseMap::CELL_SIZE);
    // Cell bounds: 0 .. W and 0 .. H.
    auto Cell = [xCell](TFixp v, int iMax) { return std::clamp(FixpToIntTrunc(v / xCell), 0, iMax); };
    // These are vertex indices, and a row of W cells has W + 1 vertices, so the clamp allows W
    // itself and the loops include their ends. A square reaching over the map's edge is cut to it.
    const int i0 = Cell(x - e, kMap.GetCellsX()), i1 = Cell(x + e, kMap.GetCellsX());
    const int j0 = Cell(y - e, kMap.GetCellsY()), j1 = Cell(y + e, kMap.GetCellsY());
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
        {
            // The navigation height: the heights2 layer over the ground
            // where it is set.
            const TFixp h = FixpDetail::FromFloat(kMap.GetVertexHeight(i, j, -2));
            if (h > rxHighest)
                rxHighest = h;
            if (FixpLess(h, rxLowest))
                rxLowest = h;
        }
}

bool IsPlaceFree(BaseMap& kMap, const Vec3& kPoint, TFixp xRadius, uint32_t uFlags, TPlaceFilter pfnFilter,
                 void* pData)
{
    const CQSSphere kQuery(kPoint, xRadius);
    bool bFree = true;
    PlacementForEachObject(kMap, kPoint, [&](CMapObject* pObject) {
        if (!pObject || (pObject->GetStateBits() & CMapObject::STATE_SILENT))
            return true;
        if (!IsPlacementCandidate(*pObject, uFlags, kPoint, xRadius))
            return true;
        const int iAnswer = pfnFilter ? pfnFilter(0, pObject, pData) : 1;
        // 0 ignores the object, 1 leaves it to the shapes, and any other answer blocks without a
        // shape being built.
        if (iAnswer == 0 || (iAnswer == 1 && !ObjectShapeHit(kQuery, *pObject)))
            return true;
        bFree = false;
        // Going on cannot make the place free again, as bFree is never set back; it only lets the
        // filter see the remaining objects.
        return (uFlags & PLACE_ALL_BLOCKERS) != 0;
    });
    if (bFree && !(uFlags & PLACE_NO_FLATNESS))
        bFree = IsPlacementFlat(kMap, kPoint, xRadius, PlaceFlatnessLimit());
    return bFree;
}

int IConstructionRules::CanBlock(CMapObject&, CMapObject&, void*)
{
    // By default each pair is decided by whether the shapes overlap.
    return 1;
}

IConstructionRules& IConstructionRules::Get()
{
    static IConstructionRules s_Default;
    return s_pConstructionRules ? *s_pConstructionRules : s_Default;
}

void IConstructionRules::SetCurrent(IConstructionRules* pRules)
{
    s_pConstructionRules = pRules;
}

bool IsObjectPlaceFree(CMapObject& kObject, uint32_t uFlags, std::vector<CMapObject*>* pBlockers, void* pState)
{
    BaseMap* pMap = kObject.GetMap();
    if (!pMap)
        return false;
    Vec3 kCentre;
    TFixp xRadius;
    kObject.GetCenter(kCentre);
    kObject.GetRadius(xRadius);
    IConstructionRules& kRules = IConstructionRules::Get();
    bool bFree = true;
    PlacementForEachObject(*pMap, kCentre, [&](CMapObject* pOther) {
        // The object is normally listed in one of these patches itself and would otherwise block
        // its own place.
        if (!pOther || pOther == &kObject || !IsPlacementCandidate(*pOther, uFlags, kCentre, xRadius))
            return true;
        const int iAnswer = kRules.CanBlock(kObject, *pOther, pState);
        if (iAnswer == 0 || (iAnswer == 1 && !ObjectsOverlap(kObject, *pOther)))
            return true;
        // Blockers are added to what the list already holds. Without PLACE_ALL_BLOCKERS the walk
        // stops after the first one.
        if (pBlockers)
            pBlockers->push_back(pOther);
        bFree = false;
        return (uFlags & PLACE_ALL_BLOCKERS) != 0;
    });
    if (bFree && !(uFlags & PLACE_NO_FLATNESS))
    {
        static const CQSID s_sidMaxDeltaHeight("max_delta_height");
        // The common limit is filled in first, so that it holds unless the object's own
        // max_delta_height replaces it.
        TFixp xLimit = PlaceFlatnessLimit();
        kObject.GetFixp(s_sidMaxDeltaHeight, xLimit);
        bFree = IsPlacementFlat(*pMap, kCentre, xRadius, xLimit);
    }
    return bFree;
}
