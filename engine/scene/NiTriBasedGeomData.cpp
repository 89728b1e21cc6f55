/*
 * Keeps the triangle count of geometry data, gives default answers to the triangle queries, and
 * helps subclasses to build normals and check loaded indices. In the stream the count follows the
 * base class's part, and a subclass's own data comes after it.
 */
#include "engine/scene/NiTriBasedGeomData.h"

#include "engine/scene/NiSceneStream.h"

NiTriBasedGeomData::NiTriBasedGeomData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                                       Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod,
                                       uint16_t usTriangles)
    : NiGeometryData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, usTextureSets, usNBTMethod),
      m_usTriangles(usTriangles)
{
}

// The count is ignored here, and GetActiveTriangleCount keeps answering the full count.
void NiTriBasedGeomData::SetActiveTriangleCount(uint16_t)
{
}

uint16_t NiTriBasedGeomData::GetActiveTriangleCount() const
{
    return m_usTriangles;
}

// Leaves the references untouched, so a caller has to initialize them.
void NiTriBasedGeomData::GetTriangleCorners(uint16_t, uint16_t&, uint16_t&, uint16_t&) const
{
}

void NiTriBasedGeomData::GetIndexLayout(uint16_t&, const uint16_t*&, const uint16_t*&, uint16_t&) const
{
}

Point3 NiTriBasedGeomData::AddFaceNormal(uint16_t usP, uint16_t usQ, uint16_t usR)
{
    const Point3& kP = m_pkVertex[usP];
    const Point3& kQ = m_pkVertex[usQ];
    const Point3& kR = m_pkVertex[usR];
    // Same as (Q - P) x (R - P), as (Q - P) x (Q - P) is zero. P (0, 0, 0), Q (1, 0, 0), R (0, 1,
    // 0) give (0, 0, 1).
    Point3 kFace = (kQ - kP).Cross(kR - kQ);
    // At unit length each face weighs the same whatever its area. The vertex normals are only sums
    // until the caller unitizes them.
    Point3::UnitizeArray(&kFace, 1, sizeof(Point3));
    m_pkNormal[usP] += kFace;
    m_pkNormal[usQ] += kFace;
    m_pkNormal[usR] += kFace;
    return kFace;
}

bool NiTriBasedGeomData::CheckIndices(NiSceneStream& stream, const uint16_t* pusIndices, uint32_t uiCount) const
{
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // With 4 vertices, indices 0 to 3 pass and 4 fails the load. A count of 0 passes without
        // touching the pointer.
        if (pusIndices[i] >= m_usVertices)
        {
            stream.GetReader().Fail();
            return false;
        }
    }
    return true;
}

void NiTriBasedGeomData::LoadFromStream(NiSceneStream& stream)
{
    NiGeometryData::LoadFromStream(stream);
    stream.ReadU16(m_usTriangles);
}

void NiTriBasedGeomData::SaveToStream(NiSceneStream& stream)
{
    NiGeometryData::SaveToStream(stream);
    stream.WriteU16(m_usTriangles);
}

bool NiTriBasedGeomData::IsEqual(const NiObject* pOther) const
{
    return NiGeometryData::IsEqual(pOther) &&
           m_usTriangles == static_cast<const NiTriBasedGeomData*>(pOther)->m_usTriangles;
}

void NiTriBasedGeomData::AppendDebugLines(DebugLineList& lines) const
{
    NiGeometryData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTriBasedGeomData"));
    lines.Add(DebugTextUnsigned("m_usTriangles", m_usTriangles));
}

NI_IMPLEMENT_CLASS(NiTriBasedGeomData, NiGeometryData)
