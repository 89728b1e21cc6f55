/*
 * Keeps an owned array of timed texts in the order they were set or read. SetKeyCount must come
 * first to size the array, then SetKey or the load fills the slots; cloning goes the same way.
 * Each text is its own allocation, released by FreeKeys from both the destructor and SetKeyCount,
 * so pointers got from GetKeys or FindKey end with the next SetKeyCount.
 */
#include "engine/scene/animation/NiTextKeyExtraData.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationText.h"
#include "engine/scene/animation/NiBlendInterpolator.h"

NI_IMPLEMENT_CLASS(NiTextKeyExtraData, NiExtraData)

NiTextKeyExtraData::~NiTextKeyExtraData()
{
    FreeKeys();
}

void NiTextKeyExtraData::FreeKeys()
{
    // The texts go before the array, which holds the owning pointers to them.
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
        NiContainerFree(m_pkTextKeys[i].m_pcText);
    NiBlendDeleteArray(m_pkTextKeys, m_uiNumKeys);
    m_pkTextKeys = nullptr;
    m_uiNumKeys = 0;
}

void NiTextKeyExtraData::SetKeyCount(uint32_t uiCount)
{
    FreeKeys();
    m_pkTextKeys = NiBlendNewArray<TextKey>(uiCount);
    m_uiNumKeys = uiCount;
}

void NiTextKeyExtraData::SetKey(uint32_t uiIndex, float fTime, const char* pcText)
{
    // An index past the count is ignored: the array is not enlarged here.
    if (uiIndex >= m_uiNumKeys)
        return;
    TextKey& kKey = m_pkTextKeys[uiIndex];
    kKey.m_fTime = fTime;
    NiContainerFree(kKey.m_pcText);
    kKey.m_pcText = NiStrDup(pcText);
}

const NiTextKeyExtraData::TextKey* NiTextKeyExtraData::FindKey(const char* pcText) const
{
    if (!pcText)
        return nullptr;
    // Linear search in stored order, by case and full length: "start" finds neither "Start" nor
    // "start loop". A key without a text is passed over, since strcmp needs one.
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        if (m_pkTextKeys[i].m_pcText && std::strcmp(m_pkTextKeys[i].m_pcText, pcText) == 0)
            return &m_pkTextKeys[i];
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
NiObject* NiTextKeyExtraData::CreateClone(NiCloneContext& context)
{
    NiTextKeyExtraData* pkClone = new NiTextKeyExtraData;
    CopyMembers(pkClone, context);
    // Sized before the loop, as SetKey drops an index outside the count. SetKey duplicates the
    // text, so clone and source each free their own.
    pkClone->SetKeyCount(m_uiNumKeys);
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
        pkClone->SetKey(i, m_pkTextKeys[i].m_fTime, m_pkTextKeys[i].m_pcText);
    return pkClone;
}

void NiTextKeyExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    uint32_t uiCount = 0;
    // A key takes at least its time and its text length.
    if (!stream.ReadCount(uiCount, 8))
        return;
    // Releases the keys held before and leaves slots without texts for the reads below.
    SetKeyCount(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        stream.ReadFloat(m_pkTextKeys[i].m_fTime);
        stream.ReadString(m_pkTextKeys[i].m_pcText);
    }
}

void NiTextKeyExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteU32(m_uiNumKeys);
    // Time before text for each key, the order in which the load reads them back.
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        stream.WriteFloat(m_pkTextKeys[i].m_fTime);
        stream.WriteString(m_pkTextKeys[i].m_pcText);
    }
}

bool NiTextKeyExtraData::IsEqual(const NiObject* pOther) const
{
    if (!NiExtraData::IsEqual(pOther))
        return false;
    const NiTextKeyExtraData* pkOther = static_cast<const NiTextKeyExtraData*>(pOther);
    if (m_uiNumKeys != pkOther->m_uiNumKeys)
        return false;
    // Keys are compared slot by slot with exact times, so the same keys in another order count as
    // different.
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        if (m_pkTextKeys[i].m_fTime != pkOther->m_pkTextKeys[i].m_fTime ||
            !NiSameText(m_pkTextKeys[i].m_pcText, pkOther->m_pkTextKeys[i].m_pcText))
            return false;
    }
    return true;
}

void NiTextKeyExtraData::AppendDebugLines(DebugLineList& lines) const
{
    NiExtraData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
    lines.Add(DebugTextUnsigned("m_uiNumKeys", m_uiNumKeys));
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        char* pcTime = DebugTextFloat("Time", m_pkTextKeys[i].m_fTime);
        char* pcText = DebugTextString("Text", m_pkTextKeys[i].m_pcText);
        char* pcJoined = DebugTextFormat("%s : %s", pcTime, pcText);
        lines.Add(DebugTextFormat("%s = %s", "TextKey", pcJoined));
        // Only the three working strings are freed here; the line passed to lines.Add is not.
        NiContainerFree(pcTime);
        NiContainerFree(pcText);
        NiContainerFree(pcJoined);
    }
}

NI_REGISTER_ANIMATION_LOADER("NiTextKeyExtraData", NiTextKeyExtraData)
