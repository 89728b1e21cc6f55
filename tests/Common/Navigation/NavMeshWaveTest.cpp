/*
 * Floods a navigation mesh outward from a seed point and checks which polygons the wave enters and
 * what it leaves behind. A flood runs through WaveStart, then WaveStep until it returns 2 or more,
 * then WaveClear. A callback judges the front edges: 0 enters the polygon beyond, 1 refuses it,
 * and a value such as 7 stops the flood and comes back from WaveStep, which returns 3 once nothing
 * is left to enter. Small tests use a hand-built fan of four triangles; the last floods noisy
 * grids and compares the area with GridOpenCellsFrom, which counts cells without using the mesh.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "Src/Common/Navigation/CNavMeshWave.h"
#include "tests/Common/Navigation/NavMeshTestSupport.h"
#include "tests/DeterminismRecord.h"

namespace
{
int WaveRefuseAll(TNavWave&, TNavFrontEntry&)
{
    return 1;
}

// Enters open polygons and sums their areas in double precision.
struct WaveDoubleArea
{
    double dArea = 0.0;
    int nEntered = 0;
};

// The seed's own polygon does not come through here, so a test that wants the whole flooded area
// adds that polygon itself. The wave's userData must point at a WaveDoubleArea.
int WaveSumOpen(TNavWave& wave, TNavFrontEntry& entry)
{
    const uint32_t q = wave.mesh->GetEdge(entry.edge).link;
    if (!wave.mesh->NavPolyIsOpen(q))
        return 1;
    WaveDoubleArea* pSum = static_cast<WaveDoubleArea*>(wave.userData);
    pSum->dArea += NavPolyTwiceArea(*wave.mesh, q) / 2.0;
    pSum->nEntered++;
    return 0;
}

int WaveStopAtTwo(TNavWave& wave, TNavFrontEntry&)
{
    // The seed counts as visited, so the first call sees 1 and enters; the second sees 2 and stops
    // before a third polygon joins.
    return wave.visited.size() >= 2 ? 7 : 0;
}

// A square of four triangles around its centre.
void MakeWaveFan(CNavMesh& mesh)
{
    for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}})
        mesh.AddVertex(p);
    // Vertices are numbered from 1 in the order added: 1 to 4 are the corners, 5 the centre. Each
    // triangle has one side on the square's border and shares the other two.
    mesh.AddTriangle(1, 2, 5, 0);
    mesh.AddTriangle(2, 3, 5, 0);
    mesh.AddTriangle(3, 4, 5, 0);
    mesh.AddTriangle(4, 1, 5, 0);
    for (uint32_t p = 1; p <= 4; p++)
        mesh.UnmarkPoly(p);
}

// Open cells reachable from the seed over shared sides.
int GridOpenCellsFrom(const NavTestGrid& grid, int sx, int sy)
{
    std::vector<bool> seen(static_cast<size_t>(grid.W * grid.H), false);
    std::deque<std::pair<int, int>> queue{{sx, sy}};
    // Cells are marked when queued, not when taken out, so a cell with several open neighbours is
    // counted once. The seed itself is not tested: it must be open and inside the grid.
    seen[static_cast<size_t>(sy * grid.W + sx)] = true;
    int n = 0;
    while (!queue.empty())
    {
        const auto [x, y] = queue.front();
        queue.pop_front();
        n++;
        const int aiD[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : aiD)
        {
            const int nx = x + d[0], ny = y + d[1];
            if (nx < 0 || ny < 0 || nx >= grid.W || ny >= grid.H || (grid.GetCellFlags(nx, ny) & CELL_BLOCKED))
                continue;
            const size_t i = static_cast<size_t>(ny * grid.W + nx);
            if (!seen[i])
            {
                seen[i] = true;
                queue.push_back({nx, ny});
            }
        }
    }
    return n;
}
}

TEST(NavMeshWave, EmptyMeshHasNoFront)
{
    CNavMesh mesh;
    TNavWave wave;
    EXPECT_EQ(WaveStart({1, 1, 0}, wave, mesh, 0), nullptr);
    EXPECT_EQ(WaveStep(wave), 3);
    WaveClear(wave);
    EXPECT_EQ(mesh.m_uActiveWaves, 0u);
}

TEST(NavMeshWave, RefusingEveryEdgeEndsWithoutEntering)
{
    CNavMesh mesh;
    MakeWaveFan(mesh);
    TNavWave wave;
    ASSERT_NE(WaveStart({1, 0.5f, 0}, wave, mesh, 0, &WaveRefuseAll), nullptr);
    EXPECT_EQ(wave.frontSize, 3u);
    // One step works through all three refusals, as a refused edge does not end it. The second
    // call finds nothing to enter but still adds to steps.
    EXPECT_EQ(WaveStep(wave), 3);
    EXPECT_EQ(wave.visited.size(), 1u);
    EXPECT_EQ(WaveStep(wave), 3);
    EXPECT_EQ(wave.steps, 2u);
    WaveClear(wave);
    EXPECT_NAVMESH_VALID(mesh);
}

TEST(NavMeshWave, EntriesOnOneEdgeFromBothSidesCancel)
{
    CNavMesh mesh;
    MakeWaveFan(mesh);
    TNavWave wave;
    WaveDoubleArea sum;
    ASSERT_NE(WaveStart({1, 0.5f, 0}, wave, mesh, 0, &WaveSumOpen, &sum), nullptr);
    int r;
    // Entering a triangle takes one edge off the front and adds two, so the size goes 3, 4, 5, 6.
    // The fourth triangle's last inner side is already waiting from its other neighbour; the two
    // entries drop out and leave 6 - 2 = 4.
    while ((r = WaveStep(wave)) < 2)
        ASSERT_EQ(r, 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(wave.visited.size(), 4u);
    EXPECT_EQ(sum.nEntered, 3);
    // Only the square's four sides remain on the front.
    EXPECT_EQ(wave.frontSize, 4u);
    // The last entry counted before it cancelled.
    EXPECT_EQ(wave.maxFrontSize, 6u);
    EXPECT_EQ(wave.maxLevel, 2u);
    for (uint32_t p = 1; p <= 4; p++)
        EXPECT_TRUE(mesh.GetPoly(p).flags & NAVPOLY_CLOSED_SET);
    WaveClear(wave);
    EXPECT_NAVMESH_VALID(mesh);
    EXPECT_EQ(mesh.m_uActiveWaves, 0u);
}

TEST(NavMeshWave, StopValueEndsTheFlood)
{
    CNavMesh mesh;
    MakeWaveFan(mesh);
    TNavWave wave;
    ASSERT_NE(WaveStart({1, 0.5f, 0}, wave, mesh, 0, &WaveStopAtTwo), nullptr);
    EXPECT_EQ(WaveStep(wave), 0);
    EXPECT_EQ(WaveStep(wave), 7);
    EXPECT_EQ(wave.visited.size(), 2u);
}

TEST(NavMeshWave, FloodedAreaIsTheOpenAreaAroundTheSeed)
{
    const struct
    {
        int iSize, iNoise;
        uint32_t uSeed;
    } aCases[] = {{24, 25, 3}, {40, 30, 4}, {32, 10, 5}};
    for (const auto& c : aCases)
    {
        NavTestGrid grid(c.iSize, c.iSize, 8);
        AddNoise(grid, c.iNoise, c.uSeed);
        CNavMesh mesh;
        BuildNavMeshFromGrid(mesh, grid);
        DeterminismDraw draw(c.uSeed);
        for (int k = 0; k < 6; k++)
        {
            const int sx = draw.Next() % c.iSize;
            const int sy = draw.Next() % c.iSize;
            if (grid.GetCellFlags(sx, sy) & CELL_BLOCKED)
                continue;
            const TNavPoint kSeed{sx + 0.5f, sy + 0.5f, 0};
            TNavWave wave;
            WaveDoubleArea sum;
            ASSERT_NE(WaveStart(kSeed, wave, mesh, 0, &WaveSumOpen, &sum), nullptr);
            while (WaveStep(wave) < 2)
            {
            }
            // Adds the seed polygon, which the callback did not see, before WaveClear ends the
            // wave. Grid cells are unit squares, so the area equals a number of cells.
            sum.dArea += NavPolyTwiceArea(mesh, wave.poly) / 2.0;
            WaveClear(wave);
            EXPECT_NEAR(sum.dArea, GridOpenCellsFrom(grid, sx, sy), 1e-6) << c.iSize << " seed (" << sx << ", " << sy << ")";

            // The map's region callback labels, counts and sums the same.
            TNavRegionTally tally;
            tally.region = 5;
            ASSERT_NE(WaveStart(kSeed, wave, mesh, 0, &NavRegionWaveCallback, &tally), nullptr);
            while (WaveStep(wave) < 2)
            {
            }
            // Kept across WaveClear because the area check below still needs the seed polygon.
            const uint32_t uStart = wave.poly;
            WaveClear(wave);
            EXPECT_EQ(tally.count, static_cast<uint32_t>(sum.nEntered));
            EXPECT_NEAR(tally.area + NavPolyArea(mesh, uStart), GridOpenCellsFrom(grid, sx, sy), 1e-2);
            uint32_t nLabelled = 0;
            for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
            {
                // The seed polygon gets no label, so the number matches tally.count exactly.
                // Labels are wiped because the next seed floods the same mesh with region 5 again.
                nLabelled += mesh.GetPoly(p).data == 5;
                mesh.GetPoly(p).data = 0;
            }
            EXPECT_EQ(nLabelled, tally.count);
            ASSERT_NAVMESH_VALID(mesh);
        }
    }
}
