/*
 * Carries a raw pointer through cloning, comparison and debug output, while streaming replaces it
 * with a placeholder word.
 */
#include "engine/scene/NiPtrExtraData.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiPtrExtraData::CreateClone(NiCloneContext& context)
{
    // The clone holds the same address, so both refer to one object that neither owns.
    NiPtrExtraData* pClone = new NiPtrExtraData(m_pValue);
    CopyMembers(pClone, context);
    return pClone;
}

void NiPtrExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    uint32_t uiDiscarded = 0;
    // The word is read only to move the stream past it to the data that follows.
    stream.ReadU32(uiDiscarded);
    m_pValue = nullptr;
}

void NiPtrExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    // An address must never reach a file.
    stream.WriteU32(0);
}

bool NiPtrExtraData::IsEqual(const NiObject* pOther) const
{
    return IsSameClass(pOther) && static_cast<const NiPtrExtraData*>(pOther)->m_pValue == m_pValue;
}

void NiPtrExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextPointer("m_pValue", m_pValue));
}

NI_IMPLEMENT_CLASS(NiPtrExtraData, NiExtraData)
NI_REGISTER_LOADER("NiPtrExtraData", NiPtrExtraData)
