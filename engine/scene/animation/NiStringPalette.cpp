/*
 * Packs texts into one zero-filled byte buffer and hands out byte offsets in place of pointers,
 * since growth moves the buffer. AppendString writes at the used end and calls Grow until the text
 * fits. GetText turns an offset back into a pointer, which holds only until the next growth or
 * load. Offsets survive growth and a save and load, because the used bytes keep their places.
 */
#include "engine/scene/animation/NiStringPalette.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"

NI_IMPLEMENT_CLASS(NiStringPalette, NiObject)

NiStringPalette::NiStringPalette(uint32_t uiCapacity) : m_uiCapacity(uiCapacity)
{
    if (uiCapacity)
    {
        m_pcBuffer = static_cast<char*>(NiContainerAlloc(uiCapacity));
        std::memset(m_pcBuffer, 0, uiCapacity);
    }
}

NiStringPalette::~NiStringPalette()
{
    NiContainerFree(m_pcBuffer);
}

void NiStringPalette::Grow()
{
    // An empty palette takes one byte first, so that doubling moves it.
    const uint32_t uiOld = m_uiCapacity;
    const uint32_t uiNew = uiOld ? uiOld * 2 : 1;
    char* pcNew = static_cast<char*>(NiContainerAlloc(uiNew));
    // The zeroed tail matters to IsEqual, which compares the whole capacity and not just the used
    // bytes.
    std::memset(pcNew, 0, uiNew);
    if (uiOld)
        std::memcpy(pcNew, m_pcBuffer, uiOld);
    NiContainerFree(m_pcBuffer);
    m_pcBuffer = pcNew;
    m_uiCapacity = uiNew;
}

// No search is made for an equal text, so a repeated text gets a second offset. From an empty
// palette, "ab" needs 3 bytes, grows the capacity to 1, 2, then 4 and gets offset 0; "cd" then
// needs 6, grows it to 8 and gets offset 3.
uint32_t NiStringPalette::AppendString(const char* pcText)
{
    if (!pcText)
        return INVALID_OFFSET;
    const uint64_t uLength = std::strlen(pcText);
    const uint64_t uNeeded = (uint64_t)m_uiEnd + uLength + 1;
    // Offsets are 32-bit and INVALID_OFFSET means none: a palette never
    // reaches 2 GiB.
    if (uNeeded > 0x80000000u)
        return INVALID_OFFSET;
    // uNeeded is at most 0x80000000 here, so a capacity still below it can double without wrapping
    // 32 bits.
    while (m_uiCapacity < uNeeded)
        Grow();
    const uint32_t uiOffset = m_uiEnd;
    std::memcpy(m_pcBuffer + uiOffset, pcText, (size_t)uLength + 1);
    m_uiEnd = (uint32_t)uNeeded;
    return uiOffset;
}

const char* NiStringPalette::GetText(uint32_t uiOffset) const
{
    const uint32_t uiEnd = m_uiEnd < m_uiCapacity ? m_uiEnd : m_uiCapacity;
    // This also catches INVALID_OFFSET, as no 32-bit end exceeds it. An offset into the middle of
    // a text passes: with "ab" at 0, offset 1 gives "b".
    if (uiOffset >= uiEnd)
        return nullptr;
    // Offsets come from files: the text must end inside the used bytes.
    if (!std::memchr(m_pcBuffer + uiOffset, 0, uiEnd - uiOffset))
        return nullptr;
    return m_pcBuffer + uiOffset;
}

// ---------------------------------------------------------------------------
NiObject* NiStringPalette::CreateClone(NiCloneContext&)
{
    return this;
}

void NiStringPalette::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    uint32_t uiLength = 0;
    if (!stream.ReadCount(uiLength, 1))
        return;
    NiContainerFree(m_pcBuffer);
    m_pcBuffer = nullptr;
    m_uiCapacity = uiLength;
    m_uiEnd = 0;
    if (uiLength)
    {
        m_pcBuffer = static_cast<char*>(NiContainerAlloc(uiLength));
        stream.ReadBytes(m_pcBuffer, uiLength);
    }
    uint32_t uiEnd = 0;
    stream.ReadU32(uiEnd);
    // A used length past the bytes would make the next save read beyond them.
    if (uiEnd > uiLength)
    {
        stream.GetReader().Fail();
        uiEnd = uiLength;
    }
    m_uiEnd = uiEnd;
}

void NiStringPalette::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    // The used length goes out twice: the load takes the first as the byte count and the second as
    // the used end. Unused capacity is not written.
    stream.WriteU32(m_uiEnd);
    if (m_uiEnd)
        stream.WriteBytes(m_pcBuffer, m_uiEnd);
    stream.WriteU32(m_uiEnd);
}

bool NiStringPalette::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiStringPalette* pkOther = static_cast<const NiStringPalette*>(pOther);
    if (m_uiCapacity != pkOther->m_uiCapacity || m_uiEnd != pkOther->m_uiEnd)
        return false;
    return m_uiCapacity == 0 || std::memcmp(m_pcBuffer, pkOther->m_pcBuffer, m_uiCapacity) == 0;
}

NI_REGISTER_ANIMATION_LOADER("NiStringPalette", NiStringPalette)
