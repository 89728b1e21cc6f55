#pragma once
// One managed vertex buffer of a shared block list, carved into chunks from
// its write position on.
#include <cstdint>
#include <vector>

class GpuBuffer;
class NiDX9BufferBlockList;
struct NiDX9BufferChunk;

class NiDX9BufferBlock
{
public:
    NiDX9BufferBlockList* m_pkList = nullptr;
    uint32_t m_uiIndex = 0;                // in the list's block array
    GpuBuffer* m_pkBuffer = nullptr;       // held
    uint32_t m_uiCapacity = 0;
    uint32_t m_uiFVF = 0;
    uint32_t m_uiFlags = 0;
    uint32_t m_uiUsage = 0;
    uint32_t m_uiPool = 0;
    uint32_t m_uiWritePosition = 0;
    uint32_t m_uiFreeAfterWrite = 0;
    uint32_t m_uiFreeTotal = 0;
    std::vector<NiDX9BufferChunk*> m_kChunks;   // null entries are empty slots
    NiDX9BufferBlock* m_pkPrevFree = nullptr;
    NiDX9BufferBlock* m_pkNextFree = nullptr;
    bool m_bListedFree = false;
};
