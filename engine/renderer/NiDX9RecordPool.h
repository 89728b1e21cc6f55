#pragma once
// Free-list pool of small renderer records that grows a fixed number of
// records at a time and gives its blocks back only when freed as a whole.
#include <cstddef>
#include <new>
#include <vector>

template <class T, size_t GROWTH = 32>
class NiDX9RecordPool
{
public:
    NiDX9RecordPool() = default;
    NiDX9RecordPool(const NiDX9RecordPool&) = delete;
    NiDX9RecordPool& operator=(const NiDX9RecordPool&) = delete;
    ~NiDX9RecordPool() { FreeAll(); }

    T* Take()
    {
        if (!m_pFree)
            Grow();
        Slot* pSlot = m_pFree;
        m_pFree = pSlot->pNext;
        m_uiLive++;
        return new (pSlot->acStorage) T();
    }
    void Give(T* pRecord)
    {
        if (!pRecord)
            return;
        pRecord->~T();
        Slot* pSlot = reinterpret_cast<Slot*>(pRecord);
        pSlot->pNext = m_pFree;
        m_pFree = pSlot;
        m_uiLive--;
    }
    // Records still taken are forgotten, not destroyed.
    void FreeAll()
    {
        for (Slot* pBlock : m_kBlocks)
            delete[] pBlock;
        m_kBlocks.clear();
        m_pFree = nullptr;
        m_uiLive = 0;
    }
    size_t GetLiveCount() const { return m_uiLive; }
    size_t GetCapacity() const { return m_kBlocks.size() * GROWTH; }

private:
    union Slot
    {
        Slot* pNext;
        alignas(T) unsigned char acStorage[sizeof(T)];
    };
    void Grow()
    {
        Slot* pBlock = new Slot[GROWTH];
        for (size_t i = 0; i < GROWTH; i++)
            pBlock[i].pNext = i + 1 < GROWTH ? &pBlock[i + 1] : m_pFree;
        m_pFree = pBlock;
        m_kBlocks.push_back(pBlock);
    }

    std::vector<Slot*> m_kBlocks;
    Slot* m_pFree = nullptr;
    size_t m_uiLive = 0;
};
