// Scene shapes of the terrain patch meshes.
#include "Src/Common/MapScene/TerrainShapes.h"

#include "Src/Common/MapScene/TerrainPatchGeometry.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneArray.h"

namespace
{
// The normals' block holds normals, bitangents and tangents.
constexpr uint16_t kNbtMethod = 0x1000;
constexpr uint8_t kTerrainKeepFlags = 9;

// The old entry is removed first, so a shape can be tagged again and carry only the new value
// under that name.
void ReplaceExtraData(NiTriShape* pShape, const char* pszName, NiExtraData* pData)
{
    const CQSID sid(pszName, true);
    pShape->RemoveExtraData(sid);
    pShape->AddExtraDataNamed(sid, pData);
}
}   // namespace

// Copies the mesh into newly allocated scene arrays, so the shape does not depend on the builder's
// storage afterwards. Returns null for a mesh without vertices or triangles.
NiTriShape* CreateTerrainMeshShape(const TSplatMesh& kMesh)
{
    const uint32_t n = static_cast<uint32_t>(kMesh.vecSource.size());
    const uint32_t uTriangles = static_cast<uint32_t>(kMesh.vecIndices.size() / 3);
    // Both counts are passed on as 16-bit values, so anything above 65535 is refused rather than
    // cut short.
    if (n == 0 || uTriangles == 0 || n > 0xFFFF || uTriangles > 0xFFFF)
        return nullptr;
    Point3* pPositions = NewSceneArray<Point3>(n);
    // One block holds three runs of n vectors: normals, bitangents, tangents. With n = 4, vertex 1
    // uses entries 1, 5 and 9.
    Point3* pNormals = NewSceneArray<Point3>(3 * n);
    ColorA* pColors = NewSceneArray<ColorA>(n);
    // Both texture sets lie one after the other, the second starting at entry n; the 2 passed to
    // the shape data is their count.
    Point2* pTexture = NewSceneArray<Point2>(2 * n);
    uint16_t* pIndices = NewSceneArray<uint16_t>(3 * uTriangles);
    for (uint32_t i = 0; i < n; i++)
    {
        pPositions[i] = kMesh.vecPositions[i];
        pNormals[i] = kMesh.vecNormals[i];
        pNormals[n + i] = kMesh.vecBitangents[i];
        pNormals[2 * n + i] = kMesh.vecTangents[i];
        pColors[i].r = kMesh.vecColors[4 * i + 0];
        pColors[i].g = kMesh.vecColors[4 * i + 1];
        pColors[i].b = kMesh.vecColors[4 * i + 2];
        pColors[i].a = kMesh.vecColors[4 * i + 3];
        pTexture[i] = Point2(kMesh.vecUV0[2 * i], kMesh.vecUV0[2 * i + 1]);
        pTexture[n + i] = Point2(kMesh.vecUV1[2 * i], kMesh.vecUV1[2 * i + 1]);
    }
    for (uint32_t k = 0; k < 3 * uTriangles; k++)
        pIndices[k] = kMesh.vecIndices[k];
    NiTriShapeData* pData = new NiTriShapeData(static_cast<uint16_t>(n), pPositions, pNormals, pColors, pTexture, 2,
                                               kNbtMethod, static_cast<uint16_t>(uTriangles), pIndices);
    pData->SetKeepFlags(kTerrainKeepFlags);
    pData->SetConsistency(0);
    return new NiTriShape(pData);
}

// Uses the builder's whole working set, margin and cliff geometry included, with positions only.
// It reads the builder directly, so it must run before the next Build. A completely full triangle
// array of 65536 exceeds the 16-bit limit and gives null.
NiTriShape* CreateTerrainOutlineShape(const CTerrainPatchBuilder& kBuilder)
{
    const uint32_t n = static_cast<uint32_t>(kBuilder.GetVertexCount());
    const uint32_t uTriangles = static_cast<uint32_t>(kBuilder.GetTriangleCount());
    if (n == 0 || uTriangles == 0 || n > 0xFFFF || uTriangles > 0xFFFF)
        return nullptr;
    Point3* pPositions = NewSceneArray<Point3>(n);
    uint16_t* pIndices = NewSceneArray<uint16_t>(3 * uTriangles);
    for (uint32_t i = 0; i < n; i++)
        pPositions[i] = kBuilder.GetVertex(static_cast<int>(i)).kPos;
    for (uint32_t t = 0; t < uTriangles; t++)
        for (int c = 0; c < 3; c++)
            pIndices[3 * t + c] = kBuilder.GetTriangle(static_cast<int>(t))[c];
    NiTriShapeData* pData = new NiTriShapeData(static_cast<uint16_t>(n), pPositions, nullptr, nullptr, nullptr, 0, 0,
                                               static_cast<uint16_t>(uTriangles), pIndices);
    return new NiTriShape(pData);
}

// The splat key itself becomes the sort code; the cast to a signed integer keeps its bits. A null
// shader name is stored as an empty string.
void TagTerrainSplat(NiTriShape* pShape, uint32_t uKey, const char* pszShader)
{
    ReplaceExtraData(pShape, "sShader", new NiStringExtraData(pszShader ? pszShader : ""));
    ReplaceExtraData(pShape, "iSortCode", new NiIntegerExtraData(static_cast<int32_t>(uKey)));
    pShape->SetName("__TerrainSplat");
    pShape->SetRenderClass(RENDER_CLASS_TERRAIN_SPLAT);
}

void TagTerrainCliff(NiTriShape* pShape, uint16_t usMaterialPosition, uint16_t usBasin, const char* pszShader)
{
    ReplaceExtraData(pShape, "sShader", new NiStringExtraData(pszShader ? pszShader : ""));
    // The material position sits from bit 17 up, where a splat key has its material, and the basin
    // fills the low 16 bits. Position 1 and basin 3 give 131072 + 3 = 131075.
    const uint32_t uSortCode = (static_cast<uint32_t>(usMaterialPosition) << 17) | usBasin;
    ReplaceExtraData(pShape, "iSortCode", new NiIntegerExtraData(static_cast<int32_t>(uSortCode)));
    pShape->SetName("__TerrainCliff");
    pShape->SetRenderClass(RENDER_CLASS_TERRAIN_CLIFF);
}

void TagTerrainOutline(NiTriShape* pShape)
{
    // Without a shader registry the shape gets no shader here, but its render class is still set.
    if (NiShaderRegistry::GetRegistry())
        NiShaderRegistry::RetrieveShader(pShape, "_Misc_Outline", 0xFFFFFFFFu);
    pShape->SetRenderClass(RENDER_CLASS_OUTLINE);
}
