#pragma once
// Shared pieces of the navigation mesh tests: the consistency check run after
// every operation, a fixture grid of cell flags, heights and water depths,
// and an observer that checks the mesh during a build.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"

// Rings of three or more edges, one owner per edge, use lists equal to the
// rings, symmetric links (and a link wherever a twin exists), pendingCount,
// bits 5 and 6 clear, data 0, counts and free lists. A vertex without a use
// is free, except (bAllowUnused) the corners a build has not reached yet.
testing::AssertionResult NavMeshIsValid(const CNavMesh& mesh, bool bAllowUnused = false);
// Every corner of every live polygon turns left or goes straight.
testing::AssertionResult NavMeshIsConvex(const CNavMesh& mesh);

#define EXPECT_NAVMESH_VALID(mesh) EXPECT_TRUE(NavMeshIsValid(mesh))
#define ASSERT_NAVMESH_VALID(mesh) ASSERT_TRUE(NavMeshIsValid(mesh))

// Twice the signed area of a live polygon, in double precision.
double NavPolyTwiceArea(const CNavMesh& mesh, uint32_t uPoly);

struct NavTestGrid : INavMeshGrid
{
    NavTestGrid(int iW, int iH, int iBlock = 16);
    int GetCellsX() const override { return W; }
    int GetCellsY() const override { return H; }
    int GetBlockSize() const override { return iBlockSize; }
    uint32_t GetCellFlags(int x, int y) const override { return vecFlags[Index(x, y)]; }
    float GetVertexHeight(int i, int j) const override { return vecHeights[Index(i, j)]; }
    float GetWaterDepth(int i, int j) const override { return vecWater[Index(i, j)]; }
    size_t Index(int i, int j) const { return static_cast<size_t>(j) * static_cast<size_t>(W + 1) + static_cast<size_t>(i); }
    void Block(int x, int y) { vecFlags[Index(x, y)] |= CELL_BLOCKED; }

    int W, H, iBlockSize;
    std::vector<uint32_t> vecFlags;
    std::vector<float> vecHeights;
    std::vector<float> vecWater;
};

// Checks the mesh after every cell (or every n-th) and every pass.
struct NavCheckingObserver : INavMeshBuildObserver
{
    explicit NavCheckingObserver(int iEvery = 1) : m_iEvery(iEvery) {}
    void OnCellOptimized(CNavMesh& mesh, int x, int y) override;
    // Unused corners are allowed until the grid is filled.
    void OnPass(CNavMesh& mesh) override;
    int m_iEvery;
    int m_nCells = 0;
    int m_nChecks = 0;
    bool m_bFailed = false;
};

// Fixture grids: slope bands, blocked noise and rectangles from fixed draws,
// and a lake.
void AddSlopeBands(NavTestGrid& grid);
void AddNoise(NavTestGrid& grid, int iPercent, uint32_t uSeed);
void AddRects(NavTestGrid& grid, int nRects, uint32_t uSeed);
void AddLake(NavTestGrid& grid, int cx, int cy, int r);

struct GridCase
{
    const char* pszName;
    int iSize;
    int iNoisePercent;
    int nRects;
    bool bSlopes;
    bool bLake;
    uint32_t uSeed;
    int iCheckEvery;   // the full check after every n-th cell
};

std::ostream& operator<<(std::ostream& os, const GridCase& c);
NavTestGrid MakeGrid(const GridCase& c);
