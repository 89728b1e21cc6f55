#pragma once
// A triangle list refilled in place: only the first active vertices and
// triangles are in use, and every consumer reads only those.
#include <cstdint>

#include "engine/scene/NiTriShapeData.h"

class NiTriShapeDynamicData : public NiTriShapeData
{
    NI_DECLARE_CLASS()
public:
    NiTriShapeDynamicData() = default;
    // The bound is left zero until the owner sets it; both active counts 0.
    NiTriShapeDynamicData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                          Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles,
                          uint16_t* pusTriList);

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Stored as given.
    void SetActiveVertexCount(uint16_t usCount) override { m_usActiveVertices = usCount; }
    uint16_t GetActiveVertexCount() const override { return m_usActiveVertices; }
    void SetActiveTriangleCount(uint16_t usCount) override { m_usActiveTriangles = usCount; }
    uint16_t GetActiveTriangleCount() const override { return m_usActiveTriangles; }

protected:
    uint16_t GetLayoutTriangleCount() const override { return m_usActiveTriangles; }

    uint16_t m_usActiveVertices = 0;
    uint16_t m_usActiveTriangles = 0;
};
