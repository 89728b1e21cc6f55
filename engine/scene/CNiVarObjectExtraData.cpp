/*
 * Clones, streams and compares extra data that refers to a property object. The object itself
 * stays out of the file: saving writes a zero word in its place, and loading skips that word and
 * leaves the pointer empty.
 */
#include "engine/scene/CNiVarObjectExtraData.h"

#include "engine/scene/NiSceneStream.h"

// The clone refers to the same property object, not to a copy.
NiObject* CNiVarObjectExtraData::CreateClone(NiCloneContext& context)
{
    CNiVarObjectExtraData* pClone = new CNiVarObjectExtraData(m_pvo.Get());
    CopyMembers(pClone, context);
    return pClone;
}

void CNiVarObjectExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    uint32_t uiDiscarded = 0;
    // Read only to move past the word; otherwise whatever follows would start four bytes early.
    stream.ReadU32(uiDiscarded);
    m_pvo = CQVarObjectPtr();
}

void CNiVarObjectExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteU32(0);
}

bool CNiVarObjectExtraData::IsEqual(const NiObject* pOther) const
{
    return IsSameClass(pOther) && static_cast<const CNiVarObjectExtraData*>(pOther)->m_pvo.Get() == m_pvo.Get();
}

void CNiVarObjectExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextString("m_pvo", m_pvo ? m_pvo->ToText() : nullptr));
}

NI_IMPLEMENT_CLASS(CNiVarObjectExtraData, NiExtraData)
NI_REGISTER_LOADER("CNiVarObjectExtraData", CNiVarObjectExtraData)
