/*
 * Keeps one joining flag per vertex next to the inherited vertex data, and owns that array until
 * destruction. The number of flags is not stored apart: m_usVertices gives it, so the base class
 * has to set or read the vertex count before the flags are touched.
 */
#include "engine/scene/NiLinesData.h"

#include <cstring>

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

NiLinesData::NiLinesData() = default;

NiLinesData::NiLinesData(uint16_t usVertices, Point3* pkVertex, uint8_t* pucFlags)
    : NiGeometryData(usVertices, pkVertex, nullptr, nullptr, nullptr, 0, 0), m_pkFlags(pucFlags)
{
    if (!m_pkFlags)
        AllocateDefaultFlags();
}

NiLinesData::~NiLinesData()
{
    NiContainerFree(m_pkFlags);
}

void NiLinesData::AllocateDefaultFlags()
{
    // At least one byte is asked for, so an object without vertices still has an array. Four
    // vertices get 1, 0, 1, 0.
    m_pkFlags = static_cast<uint8_t*>(NiContainerAlloc(m_usVertices ? m_usVertices : 1));
    for (uint16_t i = 0; i < m_usVertices; i++)
        m_pkFlags[i] = (i % 2 == 0) ? 1 : 0;
}

bool NiLinesData::IsEqual(const NiObject* pOther) const
{
    if (!NiGeometryData::IsEqual(pOther))
        return false;
    const NiLinesData* pkOther = static_cast<const NiLinesData*>(pOther);
    // The default constructor leaves the flags null; two such objects match here, but null against
    // an array does not.
    if (!m_pkFlags || !pkOther->m_pkFlags)
        return !m_pkFlags == !pkOther->m_pkFlags;
    // Relies on the base comparison for equal vertex counts, as one count bounds both arrays.
    return std::memcmp(m_pkFlags, pkOther->m_pkFlags, m_usVertices) == 0;
}

void NiLinesData::AppendDebugLines(DebugLineList& lines) const
{
    NiGeometryData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiLinesData"));
    lines.Add(DebugTextPointer("m_pkFlags", m_pkFlags));
}

void NiLinesData::LoadFromStream(NiSceneStream& stream)
{
    NiGeometryData::LoadFromStream(stream);
    // The base load may have changed the vertex count, so the array is replaced; pointers taken
    // earlier from GetFlags end here.
    NiContainerFree(m_pkFlags);
    // The array always exists; a short file leaves it zero.
    m_pkFlags = static_cast<uint8_t*>(NiContainerAlloc(m_usVertices ? m_usVertices : 1));
    std::memset(m_pkFlags, 0, m_usVertices ? m_usVertices : 1);
    if (stream.GetReader().CanRead(m_usVertices, 1))
        stream.ReadBytes(m_pkFlags, m_usVertices);
}

void NiLinesData::SaveToStream(NiSceneStream& stream)
{
    NiGeometryData::SaveToStream(stream);
    stream.WriteBytes(m_pkFlags, m_usVertices);
}

NI_IMPLEMENT_CLASS(NiLinesData, NiGeometryData)
NI_REGISTER_LOADER("NiLinesData", NiLinesData)
