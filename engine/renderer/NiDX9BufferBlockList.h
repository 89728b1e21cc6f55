#pragma once
// The shared blocks of one format key: 64 KB managed buffers (or larger for
// a bigger range), with a free list ordered by the free bytes after each
// block's write position so that the first block that fits is the tightest.
#include <cstdint>
#include <vector>

class GpuDevice;
class NiDX9BufferBlock;
struct NiDX9BufferChunk;

class NiDX9BufferBlockList
{
public:
    enum : uint32_t
    {
        FLAG_SOFTWARE_VP = 0x80000000,
        // Blocks are made exactly as large as the range asked for.
        FLAG_EXACT_SIZE = 0x10000000,
        BLOCK_SIZE = 0x10000,
        RELIST_THRESHOLD = 128,
    };

    NiDX9BufferBlockList(GpuDevice* pkDevice, uint32_t uiFormatKey, uint32_t uiFVF, uint32_t uiFlags);
    ~NiDX9BufferBlockList();
    NiDX9BufferBlockList(const NiDX9BufferBlockList&) = delete;
    NiDX9BufferBlockList& operator=(const NiDX9BufferBlockList&) = delete;

    // A chunk of uiSize bytes, in a new block when bNewBlock; null when a
    // block cannot be created.
    NiDX9BufferChunk* Allocate(uint32_t uiSize, bool bNewBlock);
    // The chunk leaves its block; an emptied block is released.
    void Release(NiDX9BufferChunk* pkChunk);

    uint32_t GetBlockCount() const;
    NiDX9BufferBlock* GetBlock(uint32_t uiIndex) const { return m_kBlocks[uiIndex]; }
    uint32_t GetBlockSlots() const { return uint32_t(m_kBlocks.size()); }
    NiDX9BufferBlock* GetFreeHead() const { return m_pkFreeHead; }
    uint32_t GetUsage() const { return m_uiUsage; }

    static void FreeBlockPool();

private:
    NiDX9BufferBlock* CreateBlock(uint32_t uiSize);
    void DestroyBlock(NiDX9BufferBlock* pkBlock);
    void Unlink(NiDX9BufferBlock* pkBlock);
    // After the blocks with no more free bytes.
    void InsertOrdered(NiDX9BufferBlock* pkBlock);

    uint32_t m_uiFormatKey;
    uint32_t m_uiFVF;
    uint32_t m_uiFlags;
    GpuDevice* m_pkDevice;   // held
    uint32_t m_uiUsage;
    std::vector<NiDX9BufferBlock*> m_kBlocks;   // null entries are empty slots
    NiDX9BufferBlock* m_pkFreeHead = nullptr;
};
