/*
 * Takes two ground triangles through the Recast stages (heightfield, compact heightfield, regions,
 * contours, polygon mesh) and packs the result for Detour. Each stage reads the one before it, and
 * the intermediates are freed once their last reader is done. Blocked polygons are marked before
 * the regions are grown, which is what turns them into holes. The caller owns the returned mesh.
 */
#pragma once
// The peers' navigation mesh: a flat square of cells built through Recast into
// one Detour tile, with convex polygons (x, 0, z in cells) cut out as blocked.
// Recast works in (x, up, z) and in cells: a point (x, y) of the map in cells is its (x, z).
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include <cstdio>
#include <vector>

inline dtNavMesh* BuildFlatDetourMesh(int iCells, float fCellSize, const std::vector<std::vector<float>>& vecBlocked)
{
    rcContext ctx(false);
    rcConfig cfg{};
    cfg.cs = fCellSize;
    cfg.ch = 0.1f;
    cfg.walkableSlopeAngle = 45.0f;
    cfg.walkableHeight = 10;
    cfg.walkableClimb = 4;
    // With radius 0, and no erosion step below, the mesh reaches right up to the blocked polygons.
    cfg.walkableRadius = 0;
    cfg.maxEdgeLen = 0;
    cfg.maxSimplificationError = 0.5f;
    cfg.minRegionArea = 4;
    cfg.mergeRegionArea = 20;
    cfg.maxVertsPerPoly = 6;
    const float fSide = static_cast<float>(iCells);
    const float afMin[3] = {0.0f, -1.0f, 0.0f};
    const float afMax[3] = {fSide, 1.0f, fSide};
    rcVcopy(cfg.bmin, afMin);
    rcVcopy(cfg.bmax, afMax);
    // The grid follows from bounds and cell size: 64 cells at a size of 0.5 give 128 by 128
    // columns.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

    const float afVerts[] = {0, 0, 0, fSide, 0, 0, fSide, 0, fSide, 0, 0, fSide};
    // This winding makes the normals point to +y; the other way round the slope test would leave
    // the ground unwalkable.
    const int aiTris[] = {0, 2, 1, 0, 3, 2};
    unsigned char aucAreas[2] = {0, 0};
    rcHeightfield* pSolid = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *pSolid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, afVerts, 4, aiTris, 2, aucAreas);
    rcRasterizeTriangles(&ctx, afVerts, 4, aiTris, aucAreas, 2, *pSolid, cfg.walkableClimb);
    rcCompactHeightfield* pChf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *pSolid, *pChf);
    rcFreeHeightField(pSolid);
    for (const std::vector<float>& vecPoly : vecBlocked)
        rcMarkConvexPolyArea(&ctx, vecPoly.data(), static_cast<int>(vecPoly.size() / 3), -1.0f, 1.0f, RC_NULL_AREA,
                             *pChf);
    // The watershed partition in rcBuildRegions works on this distance field, so it has to come
    // first.
    rcBuildDistanceField(&ctx, *pChf);
    rcBuildRegions(&ctx, *pChf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
    rcContourSet* pCset = rcAllocContourSet();
    rcBuildContours(&ctx, *pChf, cfg.maxSimplificationError, cfg.maxEdgeLen, *pCset);
    rcPolyMesh* pMesh = rcAllocPolyMesh();
    rcBuildPolyMesh(&ctx, *pCset, cfg.maxVertsPerPoly, *pMesh);
    rcFreeCompactHeightfield(pChf);
    rcFreeContourSet(pCset);
    // A Detour query filter accepts a polygon only when they share a flag bit, so polygons left at
    // 0 could not be used.
    for (int i = 0; i < pMesh->npolys; i++)
        if (pMesh->areas[i] == RC_WALKABLE_AREA)
            pMesh->flags[i] = 1;

    dtNavMeshCreateParams params{};
    params.verts = pMesh->verts;
    params.vertCount = pMesh->nverts;
    params.polys = pMesh->polys;
    params.polyAreas = pMesh->areas;
    params.polyFlags = pMesh->flags;
    params.polyCount = pMesh->npolys;
    // Detour wants world units here, not voxels: 10 steps of 0.1 give 1.0, and the climb of 4
    // steps gives 0.4.
    params.nvp = pMesh->nvp;
    // The ground is flat: Detour makes the detail mesh from the polygons.
    params.walkableHeight = cfg.walkableHeight * cfg.ch;
    params.walkableRadius = 0.0f;
    params.walkableClimb = cfg.walkableClimb * cfg.ch;
    rcVcopy(params.bmin, pMesh->bmin);
    rcVcopy(params.bmax, pMesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* pData = nullptr;
    int iDataSize = 0;
    const bool bMade = dtCreateNavMeshData(&params, &pData, &iDataSize);
    std::printf("detour: %d polygons, %d vertices%s\n", pMesh->npolys, pMesh->nverts, bMade ? "" : " (failed)");
    rcFreePolyMesh(pMesh);
    dtNavMesh* pNav = dtAllocNavMesh();
    // DT_TILE_FREE_DATA hands pData to the mesh, which frees it with the tile; it must not be
    // freed here.
    pNav->init(pData, iDataSize, DT_TILE_FREE_DATA);
    return pNav;
}
