/*
 * Keeps items in one block where only the first m_iCount slots hold constructed objects; the rest
 * is raw memory. Add goes through Insert, which calls Grow when the block is full. Growing moves
 * the items to a new block, so pointers, references and iterators into the array do not survive
 * it.
 */
#pragma once
// The growable array of the physics description reader: storage from the
// engine allocator, a count and a capacity that becomes 16 on the first add
// and doubles whenever a full array receives an item.
#include <cstdint>
#include <new>
#include <utility>

#include "library/foundation/CQAllocator.h"

template <class T>
class PhysDescArray
{
public:
    PhysDescArray() = default;
    // The member initialisers have already run, so the Clear inside the assignment sees an empty
    // array.
    PhysDescArray(const PhysDescArray& kOther) { *this = kOther; }
    PhysDescArray& operator=(const PhysDescArray& kOther)
    {
        if (this != &kOther)
        {
            Clear();
            for (int32_t i = 0; i < kOther.m_iCount; i++)
                Add(kOther.m_pItems[i]);
        }
        return *this;
    }
    ~PhysDescArray() { Clear(); }

    int32_t GetCount() const { return m_iCount; }
    int32_t GetCapacity() const { return m_iCapacity; }
    T& operator[](int32_t i) { return m_pItems[i]; }
    const T& operator[](int32_t i) const { return m_pItems[i]; }
    T* begin() { return m_pItems; }
    T* end() { return m_pItems + m_iCount; }
    const T* begin() const { return m_pItems; }
    const T* end() const { return m_pItems + m_iCount; }

    void Add(const T& kItem) { Insert(m_iCount, kItem); }
    // Later items move up by one.
    void Insert(int32_t iIndex, const T& kItem)
    {
        // Copied first because kItem may refer to an item of this array, which growing or shifting
        // would move from under it.
        T kCopy(kItem);
        if (m_iCount == m_iCapacity)
            Grow();
        // The slot past the end is raw memory and needs a live object before it can be assigned
        // to.
        new (&m_pItems[m_iCount]) T();
        for (int32_t i = m_iCount; i > iIndex; i--)
            m_pItems[i] = std::move(m_pItems[i - 1]);
        m_pItems[iIndex] = std::move(kCopy);
        m_iCount++;
    }
    // Removes and returns the last item.
    T PopBack()
    {
        // The array must not be empty, since the index would be -1.
        T kItem(std::move(m_pItems[m_iCount - 1]));
        m_pItems[--m_iCount].~T();
        return kItem;
    }
    int32_t CountEqual(const T& kItem) const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < m_iCount; i++)
            n += m_pItems[i] == kItem ? 1 : 0;
        return n;
    }
    bool Contains(const T& kItem) const { return CountEqual(kItem) > 0; }
    // Frees the storage.
    void Clear()
    {
        for (int32_t i = 0; i < m_iCount; i++)
            m_pItems[i].~T();
        QFreeObject(m_pItems);
        m_pItems = nullptr;
        m_iCount = 0;
        m_iCapacity = 0;
    }

private:
    void Grow()
    {
        const int32_t iCapacity = m_iCapacity ? 2 * m_iCapacity : 16;
        T* pItems = static_cast<T*>(QAllocObject(sizeof(T) * static_cast<size_t>(iCapacity), alignof(T)));
        for (int32_t i = 0; i < m_iCount; i++)
        {
            // Each item is constructed in the new block before its old self is destroyed.
            new (&pItems[i]) T(std::move(m_pItems[i]));
            m_pItems[i].~T();
        }
        QFreeObject(m_pItems);
        m_pItems = pItems;
        m_iCapacity = iCapacity;
    }

    T* m_pItems = nullptr;
    int32_t m_iCount = 0;
    int32_t m_iCapacity = 0;
};
