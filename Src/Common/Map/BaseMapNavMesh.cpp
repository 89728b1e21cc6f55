// The map's navigation mesh: the build from the terrain grid, the removal of
// the walkable islands nothing can reach, the protected polygons under the
// mission areas' corners and the behaviour paths' points, and the display.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <deque>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "Src/Common/Navigation/NavMeshDebugGeometry.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"

namespace
{
// Adapts the terrain to the navigation mesh and drives the mesh through the IMapNavMesh interface,
// whose maker can be swapped. BuildNavMesh reads the cells through a grid adapter, stores the new
// mesh on the map, cuts the objects in on request and runs the passes that cutting left pending.
// RemoveNavIslands then works on the polygons' region numbers: -1 marks a protected polygon, 0 an
// unvisited one, and positive numbers name the flooded regions. Mesh coordinates count cells, so
// world positions are divided by 200 on the way in and the display is scaled by 200 on the way
// out.
class CMapNavGrid : public INavMeshGrid
{
public:
    explicit CMapNavGrid(const BaseMap& kMap) : m_kMap(kMap) {}
    int GetCellsX() const override { return m_kMap.GetCellsX(); }
    int GetCellsY() const override { return m_kMap.GetCellsY(); }
    int GetBlockSize() const override { return m_kMap.GetPatchSize(); }
    uint32_t GetCellFlags(int x, int y) const override
    {
        const uint32_t* puFlags = m_kMap.GetFlags();
        return puFlags ? puFlags[m_kMap.VertexIndex(x, y)] : 0;
    }
    // Kind -2 takes the higher of the base height and the second height layer where that one is
    // set, the same surface GetGroundHeightExact stands on.
    float GetVertexHeight(int i, int j) const override { return m_kMap.GetVertexHeight(i, j, -2); }
    float GetWaterDepth(int i, int j) const override
    {
        // A dry vertex has depth 0. For a wet one the depth is level minus ground: level 50 over
        // ground 20 gives 30, and ground above the level gives a negative depth.
        if (!m_kMap.GetWaterLayer() || !m_kMap.IsWaterVertex(i, j))
            return 0.0f;
        return m_kMap.GetVertexWaterLevel(i, j) - m_kMap.GetVertexHeight(i, j, -2);
    }

private:
    // Borrowed, so the map must outlive the grid.
    const BaseMap& m_kMap;
};

// The real mesh.
class CMapNavMesh : public IMapNavMesh
{
public:
    uint32_t Build(const INavMeshGrid& kGrid) override { return BuildNavMeshFromGrid(m_kMesh, kGrid); }
    std::string StatsLine(bool bCut, uint32_t uMilliseconds) const override
    {
        return NavMeshStatsLine(m_kMesh, bCut, uMilliseconds);
    }
    void SetBuildTime(uint32_t uMilliseconds) override { m_kMesh.m_uBuildTime = uMilliseconds; }
    bool HasPendingPolys() const override { return m_kMesh.m_uPendingCount != 0; }
    // Repeats the optimising pass until one reports 0, then compacts once. The final pass that
    // reports 0 is not counted in the result.
    uint32_t RunPendingPasses() override
    {
        uint32_t uPasses = 0;
        while (m_kMesh.OptimizePass())
            uPasses++;
        m_kMesh.Compact();
        m_kMesh.m_uCutPasses = uPasses;
        return uPasses;
    }
    uint32_t CollectMarkedPolys() override { return m_kMesh.OptimizePass(); }
    uint32_t GetPolyHigh() const override { return m_kMesh.m_uPolyHigh; }
    bool IsPolyRemoved(uint32_t n) const override { return !m_kMesh.IsPolyLive(n); }
    bool IsPolyOpen(uint32_t n) const override { return m_kMesh.NavPolyIsOpen(n); }
    void BlockPoly(uint32_t n) override { m_kMesh.GetPoly(n).flags |= NAVPOLY_BLOCKED; }
    // Sums a signed trapezoid per edge while walking the edge ring. The unit square (0,0), (1,0),
    // (1,1), (0,1) gives 0 + 0 + 1 + 0 = 1; walked the other way round it would give -1. The walk
    // ends back at the first edge or at a next of 0.
    float GetPolyArea(uint32_t n) const override
    {
        float fArea = 0.0f;
        const uint32_t uFirst = m_kMesh.GetPoly(n).firstEdge;
        uint32_t uEdge = uFirst;
        do
        {
            const TNavPoint a = m_kMesh.GetNavVertex(uEdge);
            const TNavPoint b = m_kMesh.GetEdgeEnd(uEdge);
            fArea += (a.y + b.y) * (a.x - b.x) / 2.0f;
            uEdge = m_kMesh.GetEdge(uEdge).next;
        } while (uEdge && uEdge != uFirst);
        return fArea;
    }
    void GetLinkedPolys(uint32_t n, std::vector<uint32_t>& vecOut) const override
    {
        vecOut.clear();
        const uint32_t uFirst = m_kMesh.GetPoly(n).firstEdge;
        uint32_t uEdge = uFirst;
        do
        {
            // Link 0 means no neighbour across this edge. A neighbour that shares two edges is
            // listed twice, which the flood fill absorbs because it numbers a polygon on first
            // sight.
            if (const uint32_t uLink = m_kMesh.GetEdge(uEdge).link)
                vecOut.push_back(uLink);
            uEdge = m_kMesh.GetEdge(uEdge).next;
        } while (uEdge && uEdge != uFirst);
    }
    // The region lives in the polygon's unsigned data field; the casts bring -1 back as -1.
    int32_t GetRegion(uint32_t n) const override { return static_cast<int32_t>(m_kMesh.GetPoly(n).data); }
    void SetRegion(uint32_t n, int32_t iRegion) override { m_kMesh.GetPoly(n).data = static_cast<uint32_t>(iRegion); }
    uint32_t FindPoly(float x, float y) override { return m_kMesh.FindPoly({x, y, 0.0f}, 0, g_kNavInvalidPoint); }
    NiNode* BuildDebugGeometry() const override { return ::BuildDebugGeometry(m_kMesh); }
    CNavMesh* GetMesh() override { return &m_kMesh; }

private:
    CNavMesh m_kMesh;
};

std::unique_ptr<IMapNavMesh> MakeRealNavMesh()
{
    return std::make_unique<CMapNavMesh>();
}

IMapNavMesh::TFactory s_pfnNavMeshFactory = &MakeRealNavMesh;

// Without a host the clock reads 0, so the build times come out as 0.
uint32_t NavTickCount()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetTickCount() : 0;
}

struct TNavRegion
{
    int32_t m_iNumber;
    uint32_t m_uCount;
    // FLT_MAX here is a marker, not an area: the region holds a protected polygon.
    float m_fArea;
};
} // namespace

std::unique_ptr<IMapNavMesh> IMapNavMesh::Create()
{
    return s_pfnNavMeshFactory ? s_pfnNavMeshFactory() : MakeRealNavMesh();
}

void IMapNavMesh::SetFactory(TFactory pfnFactory)
{
    // Null restores the real mesh.
    s_pfnNavMeshFactory = pfnFactory ? pfnFactory : &MakeRealNavMesh;
}

std::unique_ptr<INavMeshGrid> MakeNavMeshGrid(const BaseMap& kMap)
{
    return std::make_unique<CMapNavGrid>(kMap);
}

void IMapWorld::CutIntoNavMesh(BaseMap& /*kMap*/, CMapObject& kObject)
{
    std::vector<TNavPoint>* pOutline = kObject.GetHoles();
    if (!pOutline)
        return;
    // The outline of the old mesh goes; the new one is cut without
    // optimising (the build runs its passes afterwards).
    pOutline->clear();
    IMapObjectServices::Get().ApplyHoles(kObject);
    kObject.SetPassable(true, false);
}

void BaseMap::BuildNavMesh(bool bCutObjects)
{
    m_spNavMesh.reset();
    const uint32_t uStart = NavTickCount();
    std::shared_ptr<IMapNavMesh> spMesh(IMapNavMesh::Create());
    // Stored before the cutting starts: CutIntoNavMesh is handed the map and the object, not the
    // mesh.
    m_spNavMesh = spMesh;
    CMapNavGrid kGrid(*this);
    spMesh->Build(kGrid);
    const uint32_t uBuilt = NavTickCount();
    // Times the terrain build alone; the line after the cutting counts from uBuilt, and the stored
    // build time covers both. With ticks 1000, 1400 and 1500 these are 400, 100 and 500.
    DebugPrintf("%s", spMesh->StatsLine(false, uBuilt - uStart).c_str());
    if (bCutObjects)
    {
        IMapWorld& kWorld = IMapWorld::Get();
        for (CTerrainPatch* pPatch : m_vecPatches)
        {
            if (!pPatch)
                continue;
            // Copied: cutting may refile objects.
            std::vector<CMapObject*> vecObjects(pPatch->GetObjects().begin(), pPatch->GetObjects().end());
            for (CMapObject* pObject : vecObjects)
                kWorld.CutIntoNavMesh(*this, *pObject);
        }
        if (spMesh->HasPendingPolys())
        {
            spMesh->RunPendingPasses();
            DebugPrintf("%s", spMesh->StatsLine(true, NavTickCount() - uBuilt).c_str());
        }
    }
    spMesh->SetBuildTime(NavTickCount() - uStart);
    if (m_spNavMeshDisplay)
    {
        // The display shows the old mesh. It is dropped first because ShowNavMeshDebug returns
        // early while a display exists.
        m_spNavMeshDisplay = nullptr;
        ShowNavMeshDebug(true);
    }
}

void BaseMap::MarkNavPolyUnder(const Vec3& kPos)
{
    if (!m_spNavMesh)
        return;
    // World units to cells: 500 becomes 2.5.
    const float x = FixpDetail::ToFloat(kPos.x) / 200.0f;
    const float y = FixpDetail::ToFloat(kPos.y) / 200.0f;
    const uint32_t uPoly = m_spNavMesh->FindPoly(x, y);
    // Polygon 0 means none was found. A closed polygon is not marked, since the flood would not
    // enter it anyway.
    if (uPoly && m_spNavMesh->IsPolyOpen(uPoly))
        m_spNavMesh->SetRegion(uPoly, -1);
}

// Floods the open polygons into connected regions and blocks those not worth keeping: with
// protected regions these alone stay, otherwise the largest one does. Returns whether more than
// one region was found.
bool BaseMap::RemoveNavIslands()
{
    if (!m_spNavMesh)
        return false;
    IMapNavMesh& kMesh = *m_spNavMesh;
    IMapWorld& kWorld = IMapWorld::Get();
    if (m_spNamedThings)
    {
        auto protect = [&](const std::vector<int32_t>& vecIds) {
            for (int32_t iId : vecIds)
                if (CMapObject* pObject = kWorld.FindObjectById(iId))
                    MarkNavPolyUnder(pObject->GetPosition());
        };
        for (CMissionArea* pArea : m_spNamedThings->m_vecAreas)
            protect(pArea->m_vecIds);
        for (CBehaviorPath* pPath : m_spNamedThings->m_vecPaths)
            protect(pPath->m_vecIds);
    }

    const uint32_t uHigh = kMesh.GetPolyHigh();
    std::vector<TNavRegion> vecRegions;
    std::deque<uint32_t> queFlood;
    std::vector<uint32_t> vecLinks;
    for (uint32_t n = 1; n <= uHigh; n++)
    {
        if (kMesh.IsPolyRemoved(n) || kMesh.GetRegion(n) != 0 || !kMesh.IsPolyOpen(n))
            continue;
        // Numbers start at 1 because 0 stands for unvisited, so region r sits at index r - 1 of
        // vecRegions.
        TNavRegion kRegion{static_cast<int32_t>(vecRegions.size() + 1), 1, kMesh.GetPolyArea(n)};
        kMesh.SetRegion(n, kRegion.m_iNumber);
        queFlood.push_back(n);
        while (!queFlood.empty())
        {
            const uint32_t uPoly = queFlood.front();
            queFlood.pop_front();
            kMesh.GetLinkedPolys(uPoly, vecLinks);
            for (uint32_t uNext : vecLinks)
            {
                const int32_t iRegion = kMesh.GetRegion(uNext);
                // A region of -1 passes this test on purpose: a protected polygon is taken into
                // the region that reaches it.
                if (iRegion > 0 || kMesh.IsPolyRemoved(uNext) || !kMesh.IsPolyOpen(uNext))
                    continue;
                // Must be read before the region number overwrites the -1 below. From then on the
                // area stays at the marker and is no longer added to.
                if (iRegion == -1)
                    kRegion.m_fArea = FLT_MAX;
                // Numbered when queued, not when taken out, so a polygon reached from two sides
                // enters the queue once.
                kMesh.SetRegion(uNext, kRegion.m_iNumber);
                kRegion.m_uCount++;
                if (kRegion.m_fArea != FLT_MAX)
                    kRegion.m_fArea += kMesh.GetPolyArea(uNext);
                queFlood.push_back(uNext);
            }
        }
        vecRegions.push_back(kRegion);
    }

    std::vector<bool> vecKept(vecRegions.size() + 1, false);
    if (!vecRegions.empty())
    {
        std::vector<TNavRegion> vecSorted = vecRegions;
        // Areas of 12, 40 and 3 keep region 2; if region 3 is protected, it alone is kept. Being
        // stable, the sort settles a tie for the region found first.
        std::stable_sort(vecSorted.begin(), vecSorted.end(),
                         [](const TNavRegion& a, const TNavRegion& b) { return a.m_fArea > b.m_fArea; });
        if (vecSorted.front().m_fArea == FLT_MAX)
        {
            for (const TNavRegion& kRegion : vecSorted)
                if (kRegion.m_fArea == FLT_MAX)
                    vecKept[static_cast<size_t>(kRegion.m_iNumber)] = true;
        }
        else
            vecKept[static_cast<size_t>(vecSorted.front().m_iNumber)] = true;

        for (uint32_t n = 1; n <= uHigh; n++)
        {
            if (kMesh.IsPolyRemoved(n))
                continue;
            const int32_t iRegion = kMesh.GetRegion(n);
            // Still 0 means the flood did not enter it, as with a closed polygon; it is left as it
            // is.
            if (iRegion == 0)
                continue;
            // The negative test comes first because the region is used as an index after it.
            if (iRegion < 0 || !vecKept[static_cast<size_t>(iRegion)])
                kMesh.BlockPoly(n);
            // Back to unvisited, since a later run starts floods at polygons of region 0.
            kMesh.SetRegion(n, 0);
        }
    }
    return vecRegions.size() > 1;
}

void BaseMap::ShowNavMeshDebug(bool bOn)
{
    if (!bOn)
    {
        m_spNavMeshDisplay = nullptr;
        return;
    }
    if (!m_spNavMesh || m_spNavMeshDisplay)
        return;
    NiNode* pNode = m_spNavMesh->BuildDebugGeometry();
    if (!pNode)
        return;
    m_spNavMeshDisplay = pNode;
    pNode->SetScale(200.0f);
    pNode->Update(0.0f);
}
