/*
 * Carves vertex buffer ranges out of larger shared buffers. Allocate takes a block from the free
 * list, or creates one, and cuts a chunk at its write position; Release gives the chunk back and
 * may pull that position down again. The free list is sorted by the bytes left after the write
 * position, so a block is unlinked before it is reinserted under a changed value. Blocks and
 * chunks keep their slot index, which is why emptied slots become null instead of being erased.
 */
#include "engine/renderer/NiDX9BufferBlockList.h"

#include "engine/renderer/NiDX9BufferBlock.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9RecordPool.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
// Shared by all block lists, so a block record given back by one list can be reused by another.
NiDX9RecordPool<NiDX9BufferBlock> g_kBlockPool;

// Puts the value in the first null slot, or appends it, and returns the index. Other entries never
// move, so the indices stored in them stay right.
template <class T>
uint32_t FirstEmptySlot(std::vector<T*>& kSlots, T* pkValue)
{
    for (uint32_t i = 0; i < kSlots.size(); i++)
    {
        if (!kSlots[i])
        {
            kSlots[i] = pkValue;
            return i;
        }
    }
    kSlots.push_back(pkValue);
    return uint32_t(kSlots.size() - 1);
}
}

void NiDX9BufferBlockList::FreeBlockPool() { g_kBlockPool.FreeAll(); }

NiDX9BufferBlockList::NiDX9BufferBlockList(GpuDevice* pkDevice, uint32_t uiFormatKey, uint32_t uiFVF,
                                           uint32_t uiFlags)
    : m_uiFormatKey(uiFormatKey), m_uiFVF(uiFVF), m_uiFlags(uiFlags), m_pkDevice(pkDevice),
      m_uiUsage((uiFlags & FLAG_SOFTWARE_VP) ? GpuUsage::WRITEONLY | GpuUsage::SOFTWAREPROCESSING
                                             : GpuUsage::WRITEONLY)
{
    if (m_pkDevice)
        m_pkDevice->AddRef();
}

NiDX9BufferBlockList::~NiDX9BufferBlockList()
{
    for (NiDX9BufferBlock* pkBlock : m_kBlocks)
    {
        if (!pkBlock)
            continue;
        // DestroyBlock does not touch chunks, so those still handed out go back to their pool
        // first; their holders must not use them after this.
        for (NiDX9BufferChunk* pkChunk : pkBlock->m_kChunks)
            NiDX9BufferGroup::GiveChunk(pkChunk);
        pkBlock->m_kChunks.clear();
        // This only nulls the block's slot and leaves the array's size alone, so the loop over the
        // blocks stays valid.
        DestroyBlock(pkBlock);
    }
    if (m_pkDevice)
        m_pkDevice->Release();
}

uint32_t NiDX9BufferBlockList::GetBlockCount() const
{
    uint32_t uiCount = 0;
    for (NiDX9BufferBlock* pkBlock : m_kBlocks)
        uiCount += pkBlock != nullptr;
    return uiCount;
}

// Does nothing for a block that is not listed, so callers need not know whether a nearly full
// block was left out.
void NiDX9BufferBlockList::Unlink(NiDX9BufferBlock* pkBlock)
{
    if (!pkBlock->m_bListedFree)
        return;
    if (pkBlock->m_pkPrevFree)
        pkBlock->m_pkPrevFree->m_pkNextFree = pkBlock->m_pkNextFree;
    else
        m_pkFreeHead = pkBlock->m_pkNextFree;
    if (pkBlock->m_pkNextFree)
        pkBlock->m_pkNextFree->m_pkPrevFree = pkBlock->m_pkPrevFree;
    pkBlock->m_pkPrevFree = pkBlock->m_pkNextFree = nullptr;
    pkBlock->m_bListedFree = false;
}

// The block must not be listed already. Equal values are passed over: inserting 500 into 200, 500,
// 900 places it after the existing 500.
void NiDX9BufferBlockList::InsertOrdered(NiDX9BufferBlock* pkBlock)
{
    NiDX9BufferBlock* pkPrev = nullptr;
    NiDX9BufferBlock* pkNext = m_pkFreeHead;
    while (pkNext && pkNext->m_uiFreeAfterWrite <= pkBlock->m_uiFreeAfterWrite)
    {
        pkPrev = pkNext;
        pkNext = pkNext->m_pkNextFree;
    }
    pkBlock->m_pkPrevFree = pkPrev;
    pkBlock->m_pkNextFree = pkNext;
    if (pkPrev)
        pkPrev->m_pkNextFree = pkBlock;
    else
        m_pkFreeHead = pkBlock;
    if (pkNext)
        pkNext->m_pkPrevFree = pkBlock;
    pkBlock->m_bListedFree = true;
}

NiDX9BufferBlock* NiDX9BufferBlockList::CreateBlock(uint32_t uiSize)
{
    // A request of 1000 bytes gets a 65536-byte block and one of 70000 gets 70000; with
    // FLAG_EXACT_SIZE the 1000-byte request gets just 1000.
    const uint32_t uiCapacity = (m_uiFlags & FLAG_EXACT_SIZE) || uiSize > BLOCK_SIZE ? uiSize : BLOCK_SIZE;
    GpuBuffer* pkBuffer = nullptr;
    // The buffer is created before a record is taken from the pool, so a failure leaves nothing to
    // undo.
    if (!m_pkDevice ||
        GpuFailed(m_pkDevice->CreateVertexBuffer(uiCapacity, m_uiUsage, m_uiFVF, GpuPool::MANAGED, &pkBuffer)))
        return nullptr;
    NiDX9BufferBlock* pkBlock = g_kBlockPool.Take();
    pkBlock->m_pkList = this;
    pkBlock->m_pkBuffer = pkBuffer;
    pkBlock->m_uiCapacity = uiCapacity;
    pkBlock->m_uiFVF = m_uiFVF;
    pkBlock->m_uiFlags = m_uiFlags;
    pkBlock->m_uiUsage = m_uiUsage;
    pkBlock->m_uiPool = GpuPool::MANAGED;
    pkBlock->m_uiFreeAfterWrite = pkBlock->m_uiFreeTotal = uiCapacity;
    pkBlock->m_uiIndex = FirstEmptySlot(m_kBlocks, pkBlock);
    return pkBlock;
}

// The block's chunks must be gone by now, because they point to it and to its buffer.
void NiDX9BufferBlockList::DestroyBlock(NiDX9BufferBlock* pkBlock)
{
    Unlink(pkBlock);
    m_kBlocks[pkBlock->m_uiIndex] = nullptr;
    if (pkBlock->m_pkBuffer)
        pkBlock->m_pkBuffer->Release();
    g_kBlockPool.Give(pkBlock);
}

NiDX9BufferChunk* NiDX9BufferBlockList::Allocate(uint32_t uiSize, bool bNewBlock)
{
    NiDX9BufferBlock* pkBlock = nullptr;
    if (!bNewBlock)
    {
        // The list ascends, so the first fit wastes least: with 300, 2000 and 60000 bytes free, a
        // request for 1000 takes the block with 2000.
        for (pkBlock = m_pkFreeHead; pkBlock && pkBlock->m_uiFreeAfterWrite < uiSize;)
            pkBlock = pkBlock->m_pkNextFree;
        if (pkBlock)
            Unlink(pkBlock);
    }
    if (!pkBlock)
        pkBlock = CreateBlock(uiSize);
    if (!pkBlock)
        return nullptr;

    NiDX9BufferChunk* pkChunk = NiDX9BufferGroup::TakeChunk();
    pkChunk->m_pkBlock = pkBlock;
    pkChunk->m_pkBuffer = pkBlock->m_pkBuffer;
    // The chunk starts at the old write position, so this has to be read before the position
    // advances below.
    pkChunk->m_uiOffset = pkBlock->m_uiWritePosition;
    pkChunk->m_uiSize = uiSize;
    pkChunk->m_uiIndex = FirstEmptySlot(pkBlock->m_kChunks, pkChunk);
    pkBlock->m_uiWritePosition += uiSize;
    pkBlock->m_uiFreeAfterWrite -= uiSize;
    pkBlock->m_uiFreeTotal -= uiSize;
    // A block with 128 bytes or fewer left stays off the list, which keeps searches short. It
    // remains in the block array and can be listed again by Release.
    if (pkBlock->m_uiFreeAfterWrite > RELIST_THRESHOLD)
        InsertOrdered(pkBlock);
    return pkChunk;
}

void NiDX9BufferBlockList::Release(NiDX9BufferChunk* pkChunk)
{
    NiDX9BufferBlock* pkBlock = pkChunk->m_pkBlock;
    pkBlock->m_kChunks[pkChunk->m_uiIndex] = nullptr;
    const uint32_t uiOldFree = pkBlock->m_uiFreeAfterWrite;
    // Only the chunk that ends at the write position can lower it. A gap in the middle counts in
    // the total free bytes but is not handed out yet.
    if (pkChunk->m_uiOffset + pkChunk->m_uiSize == pkBlock->m_uiWritePosition)
    {
        // The new position is the highest end among the remaining chunks. With chunks at 0-1000,
        // 1000-3000 and 3000-6000, releasing the middle one leaves 6000; releasing the last one
        // then drops it to 1000, which recovers both ranges.
        uint32_t uiEnd = 0;
        for (const NiDX9BufferChunk* pkOther : pkBlock->m_kChunks)
        {
            if (pkOther && pkOther->m_uiOffset + pkOther->m_uiSize > uiEnd)
                uiEnd = pkOther->m_uiOffset + pkOther->m_uiSize;
        }
        pkBlock->m_uiWritePosition = uiEnd;
        pkBlock->m_uiFreeAfterWrite = pkBlock->m_uiCapacity - uiEnd;
    }
    pkBlock->m_uiFreeTotal += pkChunk->m_uiSize;
    NiDX9BufferGroup::GiveChunk(pkChunk);
    // The sort value did not change, so the block keeps its place in the list, or stays off it.
    if (pkBlock->m_uiFreeAfterWrite == uiOldFree)
        return;
    Unlink(pkBlock);
    // All bytes are free again, so no chunk needs the buffer. Otherwise the block is listed
    // whatever its free size, without the threshold used by Allocate.
    if (pkBlock->m_uiFreeTotal == pkBlock->m_uiCapacity)
        DestroyBlock(pkBlock);
    else
        InsertOrdered(pkBlock);
}
