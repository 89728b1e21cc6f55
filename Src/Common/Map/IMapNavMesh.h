#pragma once
// The map's navigation mesh as the map's build and island removal use it:
// the build from the grid, the polygons with their open test, area, links
// and a scratch region number, point location and the pending passes.
// CMapNavMesh puts the real CNavMesh behind it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CNavMesh;
class INavMeshGrid;
class NiNode;

class IMapNavMesh
{
public:
    virtual ~IMapNavMesh() = default;

    // Fills the empty mesh from the grid (vertices, cells, passes, compaction,
    // seed points); the milliseconds it took.
    virtual uint32_t Build(const INavMeshGrid& kGrid) = 0;
    // "NavMesh optimization passes: ..." or "Cut: ...".
    virtual std::string StatsLine(bool bCut, uint32_t uMilliseconds) const = 0;
    virtual void SetBuildTime(uint32_t uMilliseconds) = 0;
    virtual bool HasPendingPolys() const = 0;
    // Runs the pending passes until one does no work and compacts; the
    // passes that did work.
    virtual uint32_t RunPendingPasses() = 0;
    // One pass of the marked polygons; the work done, 0 when finished.
    virtual uint32_t CollectMarkedPolys() = 0;

    // Polygons are numbered 1 .. GetPolyHigh.
    virtual uint32_t GetPolyHigh() const = 0;
    virtual bool IsPolyRemoved(uint32_t n) const = 0;
    virtual bool IsPolyOpen(uint32_t n) const = 0;
    virtual void BlockPoly(uint32_t n) = 0;
    // The polygon's area (binary32 over its edges).
    virtual float GetPolyArea(uint32_t n) const = 0;
    // The polygons across the edges of n (no zeros).
    virtual void GetLinkedPolys(uint32_t n, std::vector<uint32_t>& vecOut) const = 0;
    virtual int32_t GetRegion(uint32_t n) const = 0;
    virtual void SetRegion(uint32_t n, int32_t iRegion) = 0;
    // The polygon holding the point (cell units), 0 outside.
    virtual uint32_t FindPoly(float x, float y) = 0;

    // The display (a new node the caller holds), null when the mesh has none.
    virtual NiNode* BuildDebugGeometry() const { return nullptr; }
    // The real mesh, null for other meshes.
    virtual CNavMesh* GetMesh() { return nullptr; }

    // Makes the meshes the map builds (the real mesh unless replaced).
    using TFactory = std::unique_ptr<IMapNavMesh> (*)();
    static std::unique_ptr<IMapNavMesh> Create();
    static void SetFactory(TFactory pfnFactory);
};

// The map's grid as the mesh build reads it: the blocked bit of the cell's
// lower corner, heights of kind -2 and the water depth from the basins.
class BaseMap;
std::unique_ptr<INavMeshGrid> MakeNavMeshGrid(const BaseMap& kMap);
