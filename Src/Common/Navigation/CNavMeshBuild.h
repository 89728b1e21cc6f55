#pragma once
// Building a navigation mesh from a map's grid: one vertex per grid corner,
// two triangles per cell optimised block by block, the final passes,
// compaction and the five anchors.
#include <cstdint>
#include <string>

#include "Src/Common/Map/MapGrid.h"

class CNavMesh;

// What the build reads of the map's grid.
class INavMeshGrid
{
public:
    virtual ~INavMeshGrid() = default;
    // W and H: cells along x and y; corners run from 0 to W and 0 to H.
    virtual int GetCellsX() const = 0;
    virtual int GetCellsY() const = 0;
    // The side of the square blocks the cells are added in.
    virtual int GetBlockSize() const = 0;
    virtual uint32_t GetCellFlags(int x, int y) const = 0;
    // The ground height of a corner as the map uses it for navigation.
    virtual float GetVertexHeight(int i, int j) const = 0;
    // The water basin's level at a corner minus its ground height, 0 without
    // a basin.
    virtual float GetWaterDepth(int i, int j) const = 0;
};

// Called by the build after its steps, for checks and statistics.
class INavMeshBuildObserver
{
public:
    virtual ~INavMeshBuildObserver() = default;
    // Both triangles of cell (x, y) are added, before their optimisation.
    virtual void OnCellAdded(CNavMesh& mesh, int x, int y, uint32_t uFirst, uint32_t uSecond)
    {
        (void)mesh, (void)x, (void)y, (void)uFirst, (void)uSecond;
    }
    virtual void OnCellOptimized(CNavMesh& mesh, int x, int y) { (void)mesh, (void)x, (void)y; }
    virtual void OnPass(CNavMesh& mesh) { (void)mesh; }
};

// Corners at least this deep under water block their cells.
constexpr float NAV_BLOCKING_WATER_DEPTH = 100.0f;

// Fills an empty mesh; returns the milliseconds it took.
uint32_t BuildNavMeshFromGrid(CNavMesh& mesh, const INavMeshGrid& grid, INavMeshBuildObserver* pObserver = nullptr);
// "NavMesh optimization passes: ..." after a build, "Cut: ..." after cutting.
std::string NavMeshStatsLine(const CNavMesh& mesh, bool bCut, uint32_t uMilliseconds);
