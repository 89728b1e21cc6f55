/*
 * Hands out screen elements that are constructed in place inside large raw blocks. Take draws on
 * the free array and has AddBlock refill it when it is empty; Return puts an element back. Blocks
 * are released only when the pool is destroyed, so element addresses stay valid until then, and
 * elements still taken out are destroyed with it.
 */
#include "engine/scene/ScreenElementPool.h"

#include <new>

#include "engine/scene/NiContainers.h"
#include "engine/scene/ScreenElement.h"

// One allocation: this header, then m_uiCount elements.
struct ScreenElementPool::Block
{
    uint32_t m_uiCount;
    Block* m_pkNext;

    ScreenElement* Elements() { return reinterpret_cast<ScreenElement*>(this + 1); }
};

ScreenElementPool* ScreenElementPool::ms_pkPool = nullptr;

void ScreenElementPool::Create()
{
    if (!ms_pkPool)
        ms_pkPool = new ScreenElementPool;
}

void ScreenElementPool::Destroy()
{
    delete ms_pkPool;
    ms_pkPool = nullptr;
}

ScreenElementPool& ScreenElementPool::Get()
{
    Create();
    return *ms_pkPool;
}

ScreenElementPool::~ScreenElementPool()
{
    NiContainerFree(m_ppkFree);
    while (m_pkBlocks)
    {
        // The link lies inside the block, so it is read before the block is freed. The elements
        // were made by placement new and need explicit destructor calls.
        Block* pkNext = m_pkBlocks->m_pkNext;
        for (uint32_t i = 0; i < m_pkBlocks->m_uiCount; i++)
            m_pkBlocks->Elements()[i].~ScreenElement();
        NiContainerFree(m_pkBlocks);
        m_pkBlocks = pkNext;
    }
}

uint32_t ScreenElementPool::GetBlockCount() const
{
    uint32_t uiCount = 0;
    for (const Block* p = m_pkBlocks; p; p = p->m_pkNext)
        uiCount++;
    return uiCount;
}

void ScreenElementPool::PushFree(ScreenElement* pkElement)
{
    if (m_uiFreeCount == m_uiFreeCapacity)
    {
        // Capacity runs 1, 2, 4, 8, so the first block of eight elements grows the array four
        // times.
        const uint32_t uiCapacity = m_uiFreeCapacity ? 2 * m_uiFreeCapacity : FIRST_FREE_CAPACITY;
        ScreenElement** ppkFree = static_cast<ScreenElement**>(NiContainerAlloc(sizeof(ScreenElement*) * uiCapacity));
        for (uint32_t i = 0; i < m_uiFreeCount; i++)
            ppkFree[i] = m_ppkFree[i];
        NiContainerFree(m_ppkFree);
        m_ppkFree = ppkFree;
        m_uiFreeCapacity = uiCapacity;
    }
    m_ppkFree[m_uiFreeCount++] = pkElement;
}

void ScreenElementPool::AddBlock()
{
    const uint32_t uiCount = m_uiNextBlockSize;
    Block* pkBlock = static_cast<Block*>(NiContainerAlloc(sizeof(Block) + sizeof(ScreenElement) * (size_t)uiCount));
    pkBlock->m_uiCount = uiCount;
    pkBlock->m_pkNext = m_pkBlocks;
    m_pkBlocks = pkBlock;
    for (uint32_t i = 0; i < uiCount; i++)
        PushFree(new (&pkBlock->Elements()[i]) ScreenElement);
    // Blocks hold 8, 16, then 32 elements; three of them make 56.
    m_uiNextBlockSize *= 2;
}

ScreenElement* ScreenElementPool::Take()
{
    if (!m_uiFreeCount)
        AddBlock();
    ScreenElement* pkElement = m_ppkFree[0];
    // With A, B, C free, A is taken and C, B remain. With one element left, the slot is copied
    // onto itself and the count drops to 0.
    m_ppkFree[0] = m_ppkFree[--m_uiFreeCount];
    return pkElement;
}

void ScreenElementPool::Return(ScreenElement* pkElement)
{
    if (!pkElement)
        return;
    // The search costs time in proportion to the free list, but without it an element returned
    // twice could be handed to two takers.
    for (uint32_t i = 0; i < m_uiFreeCount; i++)
    {
        if (m_ppkFree[i] == pkElement)
            return;
    }
    PushFree(pkElement);
}
