/*
 * Turns a map grid into an optimised navigation mesh. Grid corners become vertices first, in an
 * order that lets a cell compute its vertex numbers instead of searching for them. Cells are then
 * added block by block under restricted optimisation, followed by unrestricted passes over the
 * whole mesh until one finds no work. Compaction renumbers the result, and the anchors are placed
 * last so that they are resolved against the final polygons.
 */
#include "Src/Common/Navigation/CNavMeshBuild.h"

#include <cstdio>

#include "Src/Common/Navigation/CNavMesh.h"
#include "platform/os/OSTime.h"

namespace
{
uint16_t BuildCellFlags(const INavMeshGrid& grid, int x, int y)
{
    if (grid.GetCellFlags(x, y) & CELL_BLOCKED)
        return NAVPOLY_BLOCKED;
    for (int dy = 0; dy <= 1; dy++)
        for (int dx = 0; dx <= 1; dx++)
            if (grid.GetWaterDepth(x + dx, y + dy) >= NAV_BLOCKING_WATER_DEPTH)
                return NAVPOLY_BLOCKED;
    return 0;
}

void BuildCell(CNavMesh& mesh, const INavMeshGrid& grid, int x, int y, INavMeshBuildObserver* pObserver)
{
    // Corner (i, j) has number j * (W + 1) + i + 1, which holds only when the vertices were added
    // row by row to an empty mesh. With W = 4, cell (2, 1) gives uRow = 5 and the corners 8, 9, 13
    // and 14.
    const uint32_t uRow = static_cast<uint32_t>(grid.GetCellsX()) + 1;
    const uint32_t q00 = static_cast<uint32_t>(y) * uRow + static_cast<uint32_t>(x) + 1;
    const uint32_t q10 = q00 + 1;
    const uint32_t q01 = q00 + uRow;
    const uint32_t q11 = q01 + 1;
    const uint16_t usFlags = BuildCellFlags(grid, x, y);
    uint32_t uFirst, uSecond;
    // The diagonal alternates with the parity of the cell.
    if ((x + y) % 2 == 0)
    {
        uFirst = mesh.AddTriangle(q00, q10, q01, usFlags);
        uSecond = mesh.AddTriangle(q10, q11, q01, usFlags);
    }
    else
    {
        uFirst = mesh.AddTriangle(q00, q10, q11, usFlags);
        uSecond = mesh.AddTriangle(q11, q01, q00, usFlags);
    }
    if (pObserver)
        pObserver->OnCellAdded(mesh, x, y, uFirst, uSecond);
    mesh.OptimizePoly(uFirst);
    // Optimising the first triangle can merge the second one away, so its number is checked before
    // use.
    if (mesh.IsPolyLive(uSecond))
        mesh.OptimizePoly(uSecond);
    if (pObserver)
        pObserver->OnCellOptimized(mesh, x, y);
}
}

uint32_t BuildNavMeshFromGrid(CNavMesh& mesh, const INavMeshGrid& grid, INavMeshBuildObserver* pObserver)
{
    const uint32_t uStart = OSTickCount();
    const int W = grid.GetCellsX();
    const int H = grid.GetCellsY();
    // A block size of zero or less becomes 1, as the block loops would otherwise not advance.
    const int iBlock = grid.GetBlockSize() > 0 ? grid.GetBlockSize() : 1;
    mesh.m_uOptimizePasses = 0;
    for (int j = 0; j <= H; j++)
        for (int i = 0; i <= W; i++)
            mesh.AddVertex({static_cast<float>(i), static_cast<float>(j), grid.GetVertexHeight(i, j) / 200.0f});

    // Cells still to be added name their corners by vertex number, so vertices on the border of
    // the part built so far have to stay.
    mesh.m_uOptions = NAVOPT_KEEP_BORDER | NAVOPT_NO_SPREAD;
    for (int by = 0; by < H; by += iBlock)
        for (int bx = 0; bx < W; bx += iBlock)
        {
            for (int y = by; y < by + iBlock && y < H; y++)
                for (int x = bx; x < bx + iBlock && x < W; x++)
                    BuildCell(mesh, grid, x, y, pObserver);
            if (mesh.m_uPendingCount)
                while (mesh.OptimizePass())
                {
                    mesh.m_uOptimizePasses++;
                    if (pObserver)
                        pObserver->OnPass(mesh);
                }
        }

    mesh.m_uOptions = 0;
    // With the restrictions lifted, polygons already finished inside their blocks can have work
    // again, so all live ones are marked.
    for (uint32_t n = 1; n <= mesh.m_uPolyHigh; n++)
        if (mesh.IsPolyLive(n))
            mesh.MarkPoly(n, NAVPOLY_SIMPLIFY | NAVPOLY_MERGE);
    for (;;)
    {
        mesh.m_uOptimizePasses++;
        // The last pass, which finds nothing, is counted here too, unlike in the block loop above.
        const uint32_t uWork = mesh.OptimizePass();
        if (pObserver)
            pObserver->OnPass(mesh);
        if (!uWork)
            break;
    }

    mesh.Compact();
    if (pObserver)
        pObserver->OnPass(mesh);

    // Integer division keeps the anchors on grid corners: W = 10 gives x = 2 and 7, and 5 for the
    // centre.
    const int aiX[2] = {W / 4, W * 3 / 4};
    const int aiY[2] = {H / 4, H * 3 / 4};
    for (int iy = 0; iy < 2; iy++)
        for (int ix = 0; ix < 2; ix++)
            mesh.AddAnchor({static_cast<float>(aiX[ix]), static_cast<float>(aiY[iy]), 0.0f});
    mesh.AddAnchor({static_cast<float>(W / 2), static_cast<float>(H / 2), 0.0f});
    mesh.ResolveAnchors();
    mesh.m_uBuildTime = OSTickCount() - uStart;
    return mesh.m_uBuildTime;
}

std::string NavMeshStatsLine(const CNavMesh& mesh, bool bCut, uint32_t uMilliseconds)
{
    char acLine[160];
    std::snprintf(acLine, sizeof(acLine), "%s optimization passes: %d, vertices: %d, polygons: %d, edges: %d, build time: %dms\n",
                  bCut ? "Cut:" : "NavMesh", static_cast<int>(bCut ? mesh.m_uCutPasses : mesh.m_uOptimizePasses),
                  static_cast<int>(mesh.m_uVertexLive), static_cast<int>(mesh.m_uPolyLive),
                  static_cast<int>(mesh.m_uEdgeLive), static_cast<int>(uMilliseconds));
    return std::string(acLine);
}
