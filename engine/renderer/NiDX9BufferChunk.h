#pragma once
// One range of a vertex buffer that a record streams its vertices into.
#include <cstdint>

class GpuBuffer;
class NiDX9BufferBlock;

struct NiDX9BufferChunk
{
    uint32_t m_uiIndex = 0;               // in its block's chunk array
    NiDX9BufferBlock* m_pkBlock = nullptr;
    GpuBuffer* m_pkBuffer = nullptr;      // held by the chunk's owner
    uint32_t m_uiOffset = 0;
    uint32_t m_uiLockFlags = 0;           // 0, NOOVERWRITE or DISCARD
    uint32_t m_uiSize = 0;
};
