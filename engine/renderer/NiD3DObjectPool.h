#pragma once
// A free-list pool of objects made in blocks: the first block holds the
// starting number of objects and each further block twice as many as the
// one before. Objects are constructed once, handed out and taken back, and
// destroyed only with the pool.
#include <concepts>
#include <cstdint>
#include <cstring>

#include "engine/renderer/NiD3DPoolEntry.h"
#include "library/foundation/CQAllocator.h"

template <class T>
class NiD3DObjectPool : public CQHeapObject
{
public:
    explicit NiD3DObjectPool(uint32_t uiFirstBlock) : m_uiNextBlock(uiFirstBlock) {}
    ~NiD3DObjectPool()
    {
        for (uint32_t i = 0; i < m_uiBlockCount; i++)
            delete[] m_ppBlocks[i];
        QFree(m_ppBlocks);
        QFree(m_ppFree);
    }
    NiD3DObjectPool(const NiD3DObjectPool&) = delete;
    NiD3DObjectPool& operator=(const NiD3DObjectPool&) = delete;

    // The first free object; the last free one takes its place.
    T* Take()
    {
        if (m_uiFreeCount == 0)
            Grow();
        T* pObject = m_ppFree[0];
        m_ppFree[0] = m_ppFree[--m_uiFreeCount];
        if constexpr (FLAGGED)
            pObject->m_bPoolFree = false;
        return pObject;
    }
    // An object already free stays listed once.
    void Put(T* pObject)
    {
        if constexpr (FLAGGED)
        {
            if (pObject->m_bPoolFree)
                return;
        }
        else
        {
            for (uint32_t i = 0; i < m_uiFreeCount; i++)
            {
                if (m_ppFree[i] == pObject)
                    return;
            }
        }
        Append(pObject);
    }

    uint32_t GetFreeCount() const { return m_uiFreeCount; }
    uint32_t GetNextBlockSize() const { return m_uiNextBlock; }
    uint32_t GetBlockCount() const { return m_uiBlockCount; }
    // Each object of every block, free or handed out.
    template <class F>
    void ForEachObject(F&& fnVisit)
    {
        uint32_t uiSize = m_uiFirstBlock;
        for (uint32_t i = 0; i < m_uiBlockCount; i++, uiSize *= 2)
            for (uint32_t j = 0; j < uiSize; j++)
                fnVisit(m_ppBlocks[i][j]);
    }

private:
    static constexpr bool FLAGGED = std::derived_from<T, NiD3DPoolEntry>;

    void Grow()
    {
        if (m_uiBlockCount == 0)
            m_uiFirstBlock = m_uiNextBlock;
        T* pBlock = new T[m_uiNextBlock];
        for (uint32_t i = 0; i < m_uiNextBlock; i++)
            Append(&pBlock[i]);
        T** ppBlocks = static_cast<T**>(QAlloc(sizeof(T*) * (m_uiBlockCount + 1)));
        if (m_uiBlockCount)
            memcpy(ppBlocks, m_ppBlocks, sizeof(T*) * m_uiBlockCount);
        QFree(m_ppBlocks);
        m_ppBlocks = ppBlocks;
        m_ppBlocks[m_uiBlockCount++] = pBlock;
        m_uiNextBlock *= 2;
    }
    void Append(T* pObject)
    {
        if (m_uiFreeCount == m_uiFreeCapacity)
        {
            const uint32_t uiCapacity = m_uiFreeCapacity ? m_uiFreeCapacity * 2 : 1;
            T** ppFree = static_cast<T**>(QAlloc(sizeof(T*) * uiCapacity));
            if (m_uiFreeCount)
                memcpy(ppFree, m_ppFree, sizeof(T*) * m_uiFreeCount);
            QFree(m_ppFree);
            m_ppFree = ppFree;
            m_uiFreeCapacity = uiCapacity;
        }
        m_ppFree[m_uiFreeCount++] = pObject;
        if constexpr (FLAGGED)
            pObject->m_bPoolFree = true;
    }

    T** m_ppFree = nullptr;
    uint32_t m_uiFreeCapacity = 0;
    uint32_t m_uiFreeCount = 0;
    uint32_t m_uiNextBlock;
    uint32_t m_uiFirstBlock = 0;
    T** m_ppBlocks = nullptr;
    uint32_t m_uiBlockCount = 0;
};
