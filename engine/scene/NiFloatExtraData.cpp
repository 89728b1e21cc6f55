/*
 * Clones, streams, compares and prints one float on top of the extra-data base. Loading and saving
 * both run the base part first and then move the float, so the two agree on its place in the
 * stream.
 */
#include "engine/scene/NiFloatExtraData.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiFloatExtraData::CreateClone(NiCloneContext& context)
{
    NiFloatExtraData* pClone = new NiFloatExtraData(m_fValue);
    CopyMembers(pClone, context);
    return pClone;
}

void NiFloatExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    stream.ReadFloat(m_fValue);
}

void NiFloatExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteFloat(m_fValue);
}

bool NiFloatExtraData::IsEqual(const NiObject* pOther) const
{
    // The class test comes first because the cast depends on it.
    return IsSameClass(pOther) && static_cast<const NiFloatExtraData*>(pOther)->m_fValue == m_fValue;
}

void NiFloatExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextFloat("m_fValue", m_fValue));
}

NI_IMPLEMENT_CLASS(NiFloatExtraData, NiExtraData)
NI_REGISTER_LOADER("NiFloatExtraData", NiFloatExtraData)
