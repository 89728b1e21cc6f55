/*
 * Streams, clones, compares and prints a single boolean attached as extra data, stored in the file
 * as one byte after the base class's data.
 */
#include "engine/scene/NiBooleanExtraData.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiBooleanExtraData::CreateClone(NiCloneContext& context)
{
    NiBooleanExtraData* pClone = new NiBooleanExtraData(m_bValue);
    CopyMembers(pClone, context);
    return pClone;
}

void NiBooleanExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    uint8_t ucValue = 0;
    stream.ReadU8(ucValue);
    // A nonzero byte of whatever value counts as true, while saving writes exactly 1 or 0.
    m_bValue = ucValue != 0;
}

void NiBooleanExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteU8(m_bValue ? 1 : 0);
}

bool NiBooleanExtraData::IsEqual(const NiObject* pOther) const
{
    // The class test comes first because the cast depends on it; beyond that the value alone
    // decides.
    return IsSameClass(pOther) && static_cast<const NiBooleanExtraData*>(pOther)->m_bValue == m_bValue;
}

void NiBooleanExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextBool("m_bValue", m_bValue));
}

NI_IMPLEMENT_CLASS(NiBooleanExtraData, NiExtraData)
NI_REGISTER_LOADER("NiBooleanExtraData", NiBooleanExtraData)
