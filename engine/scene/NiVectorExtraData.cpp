/*
 * Clones, streams, compares and prints a vector of four floats. Older files hold only three of
 * them, so loading picks the number by file version, while saving writes all four.
 */
#include "engine/scene/NiVectorExtraData.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VERSION_FOUR_COMPONENTS = NiStreamVersion(5, 0, 0, 14);
} // namespace

NiObject* NiVectorExtraData::CreateClone(NiCloneContext& context)
{
    // The components go in through the constructor; CopyMembers then adds the inherited state.
    NiVectorExtraData* pClone = new NiVectorExtraData(m_afVector[0], m_afVector[1], m_afVector[2], m_afVector[3]);
    CopyMembers(pClone, context);
    return pClone;
}

void NiVectorExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    const uint32_t uiComponents = stream.GetFileVersion() >= VERSION_FOUR_COMPONENTS ? 4 : 3;
    // A three-component file never reaches this element, so it is cleared first: 1, 2, 3 loads as
    // (1, 2, 3, 0), whatever the object held before.
    m_afVector[3] = 0.0f;
    for (uint32_t i = 0; i < uiComponents; i++)
        stream.ReadFloat(m_afVector[i]);
}

void NiVectorExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    for (float fComponent : m_afVector)
        stream.WriteFloat(fComponent);
}

bool NiVectorExtraData::IsEqual(const NiObject* pOther) const
{
    if (!IsSameClass(pOther))
        return false;
    // Exact comparison without tolerance; a NaN component makes the vectors unequal.
    const float* pf = static_cast<const NiVectorExtraData*>(pOther)->m_afVector;
    return pf[0] == m_afVector[0] && pf[1] == m_afVector[1] && pf[2] == m_afVector[2] && pf[3] == m_afVector[3];
}

void NiVectorExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextFormat("Vector = (%5.3f,%5.3f,%5.3f,%5.3f)", (double)m_afVector[0], (double)m_afVector[1],
                              (double)m_afVector[2], (double)m_afVector[3]));
}

NI_IMPLEMENT_CLASS(NiVectorExtraData, NiExtraData)
NI_REGISTER_LOADER("NiVectorExtraData", NiVectorExtraData)
