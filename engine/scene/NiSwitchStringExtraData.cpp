/*
 * Adds a selected index to the inherited list of texts and carries it through cloning, streaming,
 * comparison and debug output. The index follows the texts in the stream, so loading and saving
 * must keep the same order.
 */
#include "engine/scene/NiSwitchStringExtraData.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiSwitchStringExtraData::CreateClone(NiCloneContext& context)
{
    // The clone starts at index -1 and takes the source's only if it names an existing text: of 3
    // texts, index 2 is copied and 3 is not.
    NiSwitchStringExtraData* pClone = new NiSwitchStringExtraData;
    // An index outside the copied texts selects nothing.
    if (CopyTextsTo(pClone, context) && m_iIndex >= 0 && (uint32_t)m_iIndex < GetSize())
        pClone->m_iIndex = m_iIndex;
    return pClone;
}

void NiSwitchStringExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiStringsExtraData::LoadFromStream(stream);
    stream.ReadI32(m_iIndex);
}

void NiSwitchStringExtraData::SaveToStream(NiSceneStream& stream)
{
    NiStringsExtraData::SaveToStream(stream);
    stream.WriteI32(m_iIndex);
}

bool NiSwitchStringExtraData::IsEqual(const NiObject* pOther) const
{
    return NiStringsExtraData::IsEqual(pOther) &&
           static_cast<const NiSwitchStringExtraData*>(pOther)->m_iIndex == m_iIndex;
}

void NiSwitchStringExtraData::AppendDebugLines(DebugLineList& lines) const
{
    NiStringsExtraData::AppendDebugLines(lines);
    lines.Add(DebugTextFormat("%s = %d", "m_iIndex", m_iIndex));
}

NI_IMPLEMENT_CLASS(NiSwitchStringExtraData, NiExtraData)
NI_REGISTER_LOADER("NiSwitchStringExtraData", NiSwitchStringExtraData)
