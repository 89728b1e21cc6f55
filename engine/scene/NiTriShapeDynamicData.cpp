/*
 * Keeps two active counts on top of an indexed triangle list's full arrays, so the list can be
 * partly used without reallocating. Loading and saving handle the counts right after the base
 * record, in the same order. Linking then holds them against the allocated sizes, and comparison
 * and debug output extend the base's results with them.
 */
#include "engine/scene/NiTriShapeDynamicData.h"

#include "engine/scene/NiSceneStream.h"

// Both active counts start at 0, so the layout reports no triangles until the caller sets them,
// whatever usTriangles says.
NiTriShapeDynamicData::NiTriShapeDynamicData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal,
                                             ColorA* pkColor, Point2* pkTexture, uint16_t usTextureSets,
                                             uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusTriList)
    : NiTriShapeData(DeferVertexCount(), usVertices, pkVertex, pkNormal, pkColor, pkTexture, usTextureSets,
                     usNBTMethod, usTriangles, pusTriList)
{
}

void NiTriShapeDynamicData::LoadFromStream(NiSceneStream& stream)
{
    NiTriShapeData::LoadFromStream(stream);
    stream.ReadU16(m_usActiveVertices);
    stream.ReadU16(m_usActiveTriangles);
}

void NiTriShapeDynamicData::LinkFromStream(NiSceneStream& stream)
{
    // A full array is allowed: with 100 vertices an active count of 100 passes and 101 fails the
    // stream.
    NiTriShapeData::LinkFromStream(stream);
    // Normals and the renderer walk the active parts of the arrays.
    if (m_usActiveVertices > m_usVertices || m_usActiveTriangles > m_usTriangles)
        stream.GetReader().Fail();
}

void NiTriShapeDynamicData::SaveToStream(NiSceneStream& stream)
{
    NiTriShapeData::SaveToStream(stream);
    stream.WriteU16(m_usActiveVertices);
    stream.WriteU16(m_usActiveTriangles);
}

bool NiTriShapeDynamicData::IsEqual(const NiObject* pOther) const
{
    if (!NiTriShapeData::IsEqual(pOther))
        return false;
    // Reached only once the base comparison has succeeded, which the cast relies on.
    const NiTriShapeDynamicData* pkOther = static_cast<const NiTriShapeDynamicData*>(pOther);
    return m_usActiveVertices == pkOther->m_usActiveVertices && m_usActiveTriangles == pkOther->m_usActiveTriangles;
}

void NiTriShapeDynamicData::AppendDebugLines(DebugLineList& lines) const
{
    NiTriShapeData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTriShapeDynamicData"));
    lines.Add(DebugTextUnsigned("m_usActiveVertices", m_usActiveVertices));
    lines.Add(DebugTextUnsigned("m_usActiveTriangles", m_usActiveTriangles));
}

NI_IMPLEMENT_CLASS(NiTriShapeDynamicData, NiTriShapeData)
NI_REGISTER_LOADER("NiTriShapeDynamicData", NiTriShapeDynamicData)
