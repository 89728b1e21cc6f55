/*
 * Keeps one heap copy of a text, or null, as extra data in a scene. SetValue and LoadFromStream
 * replace the copy and the destructor frees it, while cloning goes through the constructor so that
 * two objects do not share one buffer.
 */
#include "engine/scene/NiStringExtraData.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"

NiStringExtraData::~NiStringExtraData()
{
    NiContainerFree(m_pString);
}

void NiStringExtraData::SetValue(const char* pcValue)
{
    NiContainerFree(m_pString);
    m_pString = NiStrDup(pcValue);
}

NiObject* NiStringExtraData::CreateClone(NiCloneContext& context)
{
    NiStringExtraData* pClone = new NiStringExtraData(m_pString);
    CopyMembers(pClone, context);
    return pClone;
}

void NiStringExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    NiContainerFree(m_pString);
    stream.ReadString(m_pString);
}

void NiStringExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteString(m_pString);
}

bool NiStringExtraData::IsEqual(const NiObject* pOther) const
{
    if (!IsSameClass(pOther))
        return false;
    const char* pcOther = static_cast<const NiStringExtraData*>(pOther)->m_pString;
    // With at least one side null, the pointers are equal only if both are null; strcmp must not
    // be given a null.
    if (!m_pString || !pcOther)
        return m_pString == pcOther;
    return std::strcmp(m_pString, pcOther) == 0;
}

void NiStringExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextString("m_pString", m_pString));
}

NI_IMPLEMENT_CLASS(NiStringExtraData, NiExtraData)
NI_REGISTER_LOADER("NiStringExtraData", NiStringExtraData)
