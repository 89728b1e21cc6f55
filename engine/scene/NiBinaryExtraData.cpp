/*
 * Keeps a block of bytes with its length, and copies, streams and compares it by content. The
 * pointer and the size change together, so an empty object has a null pointer and size 0 after
 * SetData.
 */
#include "engine/scene/NiBinaryExtraData.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"

NiBinaryExtraData::~NiBinaryExtraData()
{
    NiContainerFree(m_pucData);
}

void NiBinaryExtraData::SetData(const uint8_t* pucData, uint32_t uiSize)
{
    // The old block goes first and both members are reset, so an early return leaves a consistent
    // empty object.
    NiContainerFree(m_pucData);
    m_pucData = nullptr;
    m_uiSize = 0;
    if (!pucData || uiSize == 0)
        return;
    m_pucData = static_cast<uint8_t*>(NiContainerAlloc(uiSize));
    std::memcpy(m_pucData, pucData, uiSize);
    m_uiSize = uiSize;
}

NiObject* NiBinaryExtraData::CreateClone(NiCloneContext& context)
{
    NiBinaryExtraData* pClone = new NiBinaryExtraData;
    CopyMembers(pClone, context);
    // SetData allocates a second block, so the clone and the source never free the same one.
    pClone->SetData(m_pucData, m_uiSize);
    return pClone;
}

void NiBinaryExtraData::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    uint32_t uiSize = 0;
    // A failed or zero count leaves the present data as it is.
    if (!stream.ReadCount(uiSize, 1) || uiSize == 0)
        return;
    NiContainerFree(m_pucData);
    m_pucData = static_cast<uint8_t*>(NiContainerAlloc(uiSize));
    m_uiSize = uiSize;
    stream.ReadBytes(m_pucData, uiSize);
}

void NiBinaryExtraData::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    // The length precedes the bytes because LoadFromStream sizes its block from it.
    stream.WriteU32(m_uiSize);
    stream.WriteBytes(m_pucData, m_uiSize);
}

bool NiBinaryExtraData::IsEqual(const NiObject* pOther) const
{
    if (!IsSameClass(pOther))
        return false;
    const NiBinaryExtraData* p = static_cast<const NiBinaryExtraData*>(pOther);
    // Size 0 is settled first, which keeps null pointers away from memcmp.
    return m_uiSize == p->m_uiSize && (m_uiSize == 0 || std::memcmp(m_pucData, p->m_pucData, m_uiSize) == 0);
}

void NiBinaryExtraData::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextUnsigned("m_uiSize", m_uiSize));
}

NI_IMPLEMENT_CLASS(NiBinaryExtraData, NiExtraData)
NI_REGISTER_LOADER("NiBinaryExtraData", NiBinaryExtraData)
