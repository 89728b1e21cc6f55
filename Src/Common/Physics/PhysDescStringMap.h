#pragma once
// Text-keyed hash map with open addressing: a key's slot is the sum of its
// bytes modulo the capacity, a taken slot sends the search to the next one.
// Capacity 31 on the first insertion when made empty; once more than half the
// slots are taken the map is rebuilt with 2 * capacity - 1 slots (31, 61, 121).
#include <cstdint>
#include <new>
#include <utility>

#include "Src/Common/Physics/PhysDescString.h"
#include "library/foundation/CQAllocator.h"

template <class V>
class PhysDescStringMap
{
public:
    // A capacity of 1 or 2 would leave no free slot after growing: 3 is taken.
    explicit PhysDescStringMap(uint32_t uCapacity = 31) : m_uCapacity(uCapacity && uCapacity < 3 ? 3 : uCapacity) {}
    PhysDescStringMap(const PhysDescStringMap&) = delete;
    PhysDescStringMap& operator=(const PhysDescStringMap&) = delete;
    ~PhysDescStringMap() { Release(); }

    uint32_t GetCapacity() const { return m_uCapacity; }
    uint32_t GetCount() const { return m_uCount; }

    // The key's value slot; a new key gets an empty value.
    V& FindOrInsert(const char* pszKey)
    {
        if (!m_uCapacity)
            m_uCapacity = 31;
        if (!m_pSlots)
            m_pSlots = MakeSlots(m_uCapacity);
        uint32_t i = Probe(pszKey);
        if (!m_pSlots[i].m_bUsed)
        {
            m_pSlots[i].m_bUsed = true;
            m_pSlots[i].m_strKey = pszKey;
            m_pSlots[i].m_kValue = V();
            m_uCount++;
            if (m_uCount > m_uCapacity / 2)
            {
                Rebuild(2 * m_uCapacity - 1);
                i = Probe(pszKey);
            }
        }
        return m_pSlots[i].m_kValue;
    }
    void Set(const char* pszKey, const V& kValue) { FindOrInsert(pszKey) = kValue; }
    // Null when the key is missing.
    const V* Find(const char* pszKey) const
    {
        if (!m_pSlots)
            return nullptr;
        const uint32_t i = Probe(pszKey);
        return m_pSlots[i].m_bUsed ? &m_pSlots[i].m_kValue : nullptr;
    }
    V* Find(const char* pszKey)
    {
        return const_cast<V*>(static_cast<const PhysDescStringMap*>(this)->Find(pszKey));
    }
    // The value, or an empty one when the key is missing.
    V Get(const char* pszKey) const
    {
        const V* pValue = Find(pszKey);
        return pValue ? *pValue : V();
    }
    void Remove(const char* pszKey)
    {
        if (!m_pSlots)
            return;
        const uint32_t i = Probe(pszKey);
        if (!m_pSlots[i].m_bUsed)
            return;
        m_pSlots[i].m_bUsed = false;
        m_pSlots[i].m_strKey = PhysDescString();
        m_pSlots[i].m_kValue = V();
        m_uCount--;
        Rebuild(m_uCapacity);
    }
    void Clear()
    {
        Release();
        m_uCount = 0;
    }
    // Calls f(key, value) for each occupied slot, in slot order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (uint32_t i = 0; m_pSlots && i < m_uCapacity; i++)
            if (m_pSlots[i].m_bUsed)
                f(m_pSlots[i].m_strKey, m_pSlots[i].m_kValue);
    }

private:
    struct Slot
    {
        bool m_bUsed = false;
        PhysDescString m_strKey;
        V m_kValue{};
    };

    static Slot* MakeSlots(uint32_t uCapacity)
    {
        Slot* pSlots = static_cast<Slot*>(QAllocObject(sizeof(Slot) * uCapacity, alignof(Slot)));
        for (uint32_t i = 0; i < uCapacity; i++)
            new (&pSlots[i]) Slot();
        return pSlots;
    }
    static void FreeSlots(Slot* pSlots, uint32_t uCapacity)
    {
        for (uint32_t i = 0; pSlots && i < uCapacity; i++)
            pSlots[i].~Slot();
        QFreeObject(pSlots);
    }
    void Release()
    {
        FreeSlots(m_pSlots, m_uCapacity);
        m_pSlots = nullptr;
    }
    // The key's slot, or the free slot where it would go. The map always
    // keeps a free slot, so the walk ends.
    uint32_t Probe(const char* pszKey) const
    {
        uint32_t uSum = 0;
        for (const char* p = pszKey; *p; ++p)
            uSum += static_cast<unsigned char>(*p);
        uint32_t i = uSum % m_uCapacity;
        while (m_pSlots[i].m_bUsed && !(m_pSlots[i].m_strKey == pszKey))
            i = i + 1 == m_uCapacity ? 0 : i + 1;
        return i;
    }
    void Rebuild(uint32_t uCapacity)
    {
        Slot* pOld = m_pSlots;
        const uint32_t uOldCapacity = m_uCapacity;
        m_pSlots = MakeSlots(uCapacity);
        m_uCapacity = uCapacity;
        for (uint32_t i = 0; i < uOldCapacity; i++)
        {
            if (!pOld[i].m_bUsed)
                continue;
            const uint32_t j = Probe(pOld[i].m_strKey.GetText());
            m_pSlots[j].m_bUsed = true;
            m_pSlots[j].m_strKey = std::move(pOld[i].m_strKey);
            m_pSlots[j].m_kValue = std::move(pOld[i].m_kValue);
        }
        FreeSlots(pOld, uOldCapacity);
    }

    Slot* m_pSlots = nullptr;
    uint32_t m_uCapacity;
    uint32_t m_uCount = 0;
};
