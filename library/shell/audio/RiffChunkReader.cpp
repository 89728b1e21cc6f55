/*
 * Walks a block of memory it does not own, so the block must outlive the reader. ReadChunkAt turns
 * eight header bytes into an id, offset and size; FindChunk repeats that from chunk to chunk, and
 * the value readers then take positions counted from the start of a found chunk's data.
 */
#include "library/shell/audio/RiffChunkReader.h"

#include <algorithm>

namespace
{
uint32_t LoadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

bool RiffChunkReader::ReadChunkAt(uint32_t uiAt, uint32_t uiEnd, RiffChunk& kChunk) const
{
    uiEnd = std::min(uiEnd, m_uiSize);
    // The first test keeps the subtraction in the second from wrapping.
    if (uiAt > uiEnd || uiEnd - uiAt < 8)
        return false;
    kChunk.m_uiId = LoadU32(m_pData + uiAt);
    kChunk.m_uiOffset = uiAt + 8;
    // A chunk at 12 that claims 100 bytes, with uiEnd at 50, has its data at 20 and is cut to 30.
    kChunk.m_uiSize = std::min(LoadU32(m_pData + uiAt + 4), uiEnd - kChunk.m_uiOffset);
    return true;
}

bool RiffChunkReader::FindChunk(uint32_t uiFrom, uint32_t uiEnd, uint32_t uiId, RiffChunk& kChunk) const
{
    uint32_t uiAt = uiFrom;
    RiffChunk kNext;
    while (ReadChunkAt(uiAt, uiEnd, kNext))
    {
        if (kNext.m_uiId == uiId)
        {
            kChunk = kNext;
            return true;
        }
        // Chunks are padded to an even size; 64 bits so the step cannot wrap.
        const uint64_t uiNext = uint64_t(kNext.m_uiOffset) + kNext.m_uiSize + (kNext.m_uiSize & 1);
        // Data at 20 with size 5 puts the next header at 26.
        if (uiNext > uiEnd)
            return false;
        uiAt = static_cast<uint32_t>(uiNext);
    }
    return false;
}

bool RiffChunkReader::ReadU16(const RiffChunk& kChunk, uint32_t uiAt, uint16_t& usValue) const
{
    const uint8_t* p = Bytes(kChunk, uiAt, 2);
    if (!p)
        return false;
    usValue = uint16_t(p[0] | (p[1] << 8));
    return true;
}

bool RiffChunkReader::ReadU32(const RiffChunk& kChunk, uint32_t uiAt, uint32_t& uiValue) const
{
    const uint8_t* p = Bytes(kChunk, uiAt, 4);
    if (!p)
        return false;
    uiValue = LoadU32(p);
    return true;
}

const uint8_t* RiffChunkReader::Bytes(const RiffChunk& kChunk, uint32_t uiAt, uint32_t uiBytes) const
{
    // A position equal to the size passes only for a request of zero bytes.
    if (uiAt > kChunk.m_uiSize || kChunk.m_uiSize - uiAt < uiBytes)
        return nullptr;
    return m_pData + kChunk.m_uiOffset + uiAt;
}
