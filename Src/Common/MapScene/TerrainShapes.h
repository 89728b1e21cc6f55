#pragma once
// Scene shapes from the patch builder's meshes: the splat and cliff-face
// shapes (positions, normals then bitangents then tangents, colours, two
// texture sets) and the position-only outline of the whole patch, named and
// tagged for the shaders and the accumulators.
#include <cstdint>

class CTerrainPatchBuilder;
class NiTriShape;
struct TSplatMesh;

enum : int32_t
{
    RENDER_CLASS_OUTLINE = 10,
    RENDER_CLASS_TERRAIN_SPLAT = 14,
    RENDER_CLASS_TERRAIN_CLIFF = 15,
};

// A splat or cliff-face shape of the mesh: data keep flags 9, consistency
// bits cleared. Null for an empty mesh.
NiTriShape* CreateTerrainMeshShape(const TSplatMesh& kMesh);
// Every vertex and triangle of the last build, positions only.
NiTriShape* CreateTerrainOutlineShape(const CTerrainPatchBuilder& kBuilder);
// "__TerrainSplat" with "sShader" = the shader name and "iSortCode" = the
// key (same-named data replaced), render class 14.
void TagTerrainSplat(NiTriShape* pShape, uint32_t uKey, const char* pszShader);
// "__TerrainCliff" with "sShader" and "iSortCode" = position << 17 | basin,
// render class 15.
void TagTerrainCliff(NiTriShape* pShape, uint16_t usMaterialPosition, uint16_t usBasin, const char* pszShader);
// The outline: "_Misc_Outline" through the shader registry when one exists,
// render class 10.
void TagTerrainOutline(NiTriShape* pShape);
