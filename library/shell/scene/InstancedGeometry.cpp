/*
 * Bakes a number of copies of one triangle mesh into a single shape, so that a whole batch can be
 * drawn as one geometry. Size checks come first, then each vertex stream is filled copy after
 * copy, so vertex i of copy c sits at c times the vertex count plus i in every stream. The extra
 * texture set and the shifted triangle indices rely on that same layout. The arrays meet in one
 * new data object at the end, and the shape then gets the template's properties and extra data.
 */
#include "library/shell/scene/InstancedGeometry.h"

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneCopy.h"

NiTriShape* CreateInstancedGeometry(const NiTriShape* pkTemplate, uint32_t uiCount)
{
    const NiTriShapeData* pkData = pkTemplate ? DynamicCast<NiTriShapeData>(pkTemplate->GetModelData()) : nullptr;
    if (!pkData || !pkData->GetVertices() || !pkData->GetTriList() || uiCount == 0)
        return nullptr;
    const uint32_t uiVertices = pkData->GetVertexCount();
    const uint32_t uiTriangles = pkData->GetTriangleCount();
    // The products are taken in 64 bits, because a 32-bit product could wrap and pass the test. A
    // template of 24 vertices fits 2730 times (65520 vertices), while 2731 copies (65544) are
    // refused.
    if (pkData->GetTriListLength() < 3 * uiTriangles || uiVertices * (uint64_t)uiCount > 0xFFFF ||
        uiTriangles * (uint64_t)uiCount > 0xFFFF)
        return nullptr;
    const uint32_t uiAll = uiVertices * uiCount;
    const Transform& kWorld = pkTemplate->GetWorldTransform();

    Point3* pkVertex = NewSceneArray<Point3>(uiAll);
    for (uint32_t c = 0; c < uiCount; c++)
        for (uint32_t i = 0; i < uiVertices; i++)
            pkVertex[c * uiVertices + i] = kWorld.TransformPoint(pkData->GetVertices()[i]);

    // Normals, then binormals and tangents when the data has them, each a
    // block of one vector per vertex.
    Point3* pkNormal = nullptr;
    if (const Point3* pkSource = pkData->GetNormals())
    {
        // Source blocks are one template long, target blocks uiAll long. With 4 vertices and 3
        // copies, the binormal of vertex 1 in copy 2 goes from place 5 to place 12 + 8 + 1 = 21.
        const uint32_t uiBlocks = pkData->GetNBTMethod() ? 3 : 1;
        pkNormal = NewSceneArray<Point3>(uiBlocks * uiAll);
        for (uint32_t b = 0; b < uiBlocks; b++)
            for (uint32_t c = 0; c < uiCount; c++)
                for (uint32_t i = 0; i < uiVertices; i++)
                    pkNormal[b * uiAll + c * uiVertices + i] =
                        kWorld.m_Rotate.TransformVector(pkSource[b * uiVertices + i]);
    }

    ColorA* pkColor = nullptr;
    if (const ColorA* pkSource = pkData->GetColors())
    {
        pkColor = NewSceneArray<ColorA>(uiAll);
        for (uint32_t c = 0; c < uiCount; c++)
            for (uint32_t i = 0; i < uiVertices; i++)
                pkColor[c * uiVertices + i] = pkSource[i];
    }

    // The template's sets, then the copy numbers.
    const uint32_t uiSets = pkData->GetTextureSets();
    Point2* pkTexture = NewSceneArray<Point2>((uiSets + 1) * uiAll);
    for (uint32_t s = 0; s < uiSets; s++)
        for (uint32_t c = 0; c < uiCount; c++)
            for (uint32_t i = 0; i < uiVertices; i++)
                pkTexture[s * uiAll + c * uiVertices + i] = pkData->GetTextures()[s * uiVertices + i];
    // The copy number goes in the set after the template's own, so the existing set indices keep
    // their meaning.
    for (uint32_t c = 0; c < uiCount; c++)
        for (uint32_t i = 0; i < uiVertices; i++)
            pkTexture[uiSets * uiAll + c * uiVertices + i] = Point2(float(c), 0.0f);

    // Index 2 of a 4-vertex template becomes 14 in copy 3. The sum stays within 16 bits because
    // uiAll was checked above.
    uint16_t* pusList = NewSceneArray<uint16_t>(3 * uiTriangles * uiCount);
    for (uint32_t c = 0; c < uiCount; c++)
        for (uint32_t k = 0; k < 3 * uiTriangles; k++)
            pusList[c * 3 * uiTriangles + k] = uint16_t(pkData->GetTriList()[k] + c * uiVertices);

    NiTriShape* pkShape = new NiTriShape(new NiTriShapeData(uint16_t(uiAll), pkVertex, pkNormal, pkColor, pkTexture,
                                                            uint16_t(uiSets + 1), pkData->GetNBTMethod(),
                                                            uint16_t(uiTriangles * uiCount), pusList));
    CopyProperties(pkShape, pkTemplate, false);
    CopyExtraData(pkShape, pkTemplate, false);
    return pkShape;
}
