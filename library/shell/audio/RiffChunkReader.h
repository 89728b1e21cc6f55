#pragma once
// Bounded walk over the chunks of a RIFF file held in memory. Every size read
// from the file is checked against the bytes that hold it: a chunk that
// claims more than its parent has left is cut to what is there.
#include <cstdint>

struct RiffChunk
{
    uint32_t m_uiId;       // four characters, first in the low byte
    uint32_t m_uiOffset;   // of the chunk's data
    uint32_t m_uiSize;     // of its data, cut to the bytes present
};

constexpr uint32_t RiffFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

class RiffChunkReader
{
public:
    RiffChunkReader(const uint8_t* pData, uint32_t uiSize) : m_pData(pData), m_uiSize(uiSize) {}

    // The top chunk; false when fewer than 8 bytes are there.
    bool ReadTopChunk(RiffChunk& kChunk) const { return ReadChunkAt(0, m_uiSize, kChunk); }
    // The first chunk with the id among those from uiFrom up to uiEnd.
    bool FindChunk(uint32_t uiFrom, uint32_t uiEnd, uint32_t uiId, RiffChunk& kChunk) const;
    // Little-endian values inside the chunk; false when they run past it.
    bool ReadU16(const RiffChunk& kChunk, uint32_t uiAt, uint16_t& usValue) const;
    bool ReadU32(const RiffChunk& kChunk, uint32_t uiAt, uint32_t& uiValue) const;
    // uiBytes bytes at uiAt inside the chunk, or null.
    const uint8_t* Bytes(const RiffChunk& kChunk, uint32_t uiAt, uint32_t uiBytes) const;

private:
    bool ReadChunkAt(uint32_t uiAt, uint32_t uiEnd, RiffChunk& kChunk) const;

    const uint8_t* m_pData;
    uint32_t m_uiSize;
};
