#pragma once
// Geometry data made of triangles: a triangle count and the queries that
// triangle lists and strips answer in their own way.
#include <cstdint>

#include "engine/scene/NiGeometryData.h"

class NiTriBasedGeomData : public NiGeometryData
{
    NI_DECLARE_CLASS()
public:
    NiTriBasedGeomData() = default;
    NiTriBasedGeomData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor, Point2* pkTexture,
                       uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles);

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    virtual void SetActiveTriangleCount(uint16_t usCount);
    virtual uint16_t GetActiveTriangleCount() const;
    // The vertex indices of a triangle; nothing here.
    virtual void GetTriangleCorners(uint16_t usTriangle, uint16_t& usI0, uint16_t& usI1, uint16_t& usI2) const;
    // Strips (or triangles of a list), strip lengths (null for a list), the
    // index list and its length; nothing here.
    virtual void GetIndexLayout(uint16_t& usCount, const uint16_t*& pusLengths, const uint16_t*& pusIndices,
                                uint16_t& usIndexCount) const;

    uint16_t GetTriangleCount() const { return m_usTriangles; }
    void SetTriangleCount(uint16_t usTriangles) { m_usTriangles = usTriangles; }

protected:
    // Adds the face normal of triangle (P, Q, R) (its unit (Q - P) x (R - Q))
    // to each of the three normals; answers the face normal.
    Point3 AddFaceNormal(uint16_t usP, uint16_t usQ, uint16_t usR);
    // For loaders: false (and the load failed) when an index is not below
    // the vertex count.
    bool CheckIndices(NiSceneStream& stream, const uint16_t* pusIndices, uint32_t uiCount) const;

    uint16_t m_usTriangles = 0;
};
