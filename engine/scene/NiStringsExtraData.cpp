/*
 * Owns an array of separately allocated texts and handles its copying, streaming, comparison and
 * release. An empty list is a null array with size 0, the state that Free restores and from which
 * SetArray and LoadFromStream rebuild. CopyTextsTo does the cloning work here and is open to
 * derived classes that add fields.
 */
#include "engine/scene/NiStringsExtraData.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"

NiStringsExtraData::~NiStringsExtraData()
{
    Free();
}

void NiStringsExtraData::Free()
{
    // The entries go first, since their pointers live in the array that is freed after them.
    for (uint32_t i = 0; m_ppcValue && i < m_uiSize; i++)
        NiContainerFree(m_ppcValue[i]);
    NiContainerFree(m_ppcValue);
    m_ppcValue = nullptr;
    m_uiSize = 0;
}

void NiStringsExtraData::SetArray(uint32_t uiSize, const char* const* ppcValues)
{
    Free();
    if (!ppcValues || uiSize == 0)
        return;
    m_ppcValue = static_cast<char**>(NiContainerAlloc(sizeof(char*) * (size_t)uiSize));
    for (uint32_t i = 0; i < uiSize; i++)
        m_ppcValue[i] = NiStrDup(ppcValues[i]);
    m_uiSize = uiSize;
}

bool NiStringsExtraData::CopyTextsTo(NiStringsExtraData* pDest, NiCloneContext& context) const
{
    CopyMembers(pDest, context);
    // SetArray duplicates each text, so source and copy can be freed independently; an empty
    // source leaves the copy's array null and the result false.
    pDest->SetArray(m_uiSize, m_ppcValue);
    return pDest->m_ppcValue != nullptr;
}

NiObject* NiStringsExtraData::CreateClone(NiCloneContext& context)
{
    NiStringsExtraData* pClone = new NiStringsExtraData;
    CopyTextsTo(pClone, context);
    return pClone;
}

void NiStringsExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    Free();
    // Each text takes at least its 4-byte length.
    uint32_t uiSize = 0;
    // A failed or zero count leaves the list empty, as Free left it.
    if (!stream.ReadCount(uiSize, 4) || uiSize == 0)
        return;
    m_ppcValue = static_cast<char**>(NiContainerAlloc(sizeof(char*) * (size_t)uiSize));
    // Each entry starts as null, so none holds an indeterminate pointer before ReadString reaches
    // it.
    std::memset(m_ppcValue, 0, sizeof(char*) * (size_t)uiSize);
    m_uiSize = uiSize;
    for (uint32_t i = 0; i < uiSize; i++)
        stream.ReadString(m_ppcValue[i]);
}

void NiStringsExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    const uint32_t uiSize = m_ppcValue ? m_uiSize : 0;
    stream.WriteU32(uiSize);
    for (uint32_t i = 0; i < uiSize; i++)
        stream.WriteString(m_ppcValue[i]);
}

bool NiStringsExtraData::IsEqual(const NiObject* pOther) const
{
    if (!IsSameClass(pOther))
        return false;
    const NiStringsExtraData* p = static_cast<const NiStringsExtraData*>(pOther);
    if (m_uiSize != p->m_uiSize || (m_ppcValue == nullptr) != (p->m_ppcValue == nullptr))
        return false;
    for (uint32_t i = 0; m_ppcValue && i < m_uiSize; i++)
    {
        const char* pcA = m_ppcValue[i];
        const char* pcB = p->m_ppcValue[i];
        // A null on either side compares the pointers, which differ unless both are null; two
        // texts are compared by content.
        if (!pcA || !pcB ? pcA != pcB : std::strcmp(pcA, pcB) != 0)
            return false;
    }
    return true;
}

void NiStringsExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextUnsigned("m_uiSize", m_uiSize));
    for (uint32_t i = 0; m_ppcValue && i < m_uiSize; i++)
        lines.Add(DebugTextString("m_ppcValue[i]", m_ppcValue[i]));
}

NI_IMPLEMENT_CLASS(NiStringsExtraData, NiExtraData)
NI_REGISTER_LOADER("NiStringsExtraData", NiStringsExtraData)
