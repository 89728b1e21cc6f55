#pragma once
// The scene engine's containers. The Ptr forms store plain pointers; the Ref
// forms hold one reference to each element (the element type needs
// IncRefCount/DecRefCount). All storage comes from the engine allocator.
#include <cstddef>
#include <cstdint>

#include "engine/scene/NiRefPtr.h"

// Untyped storage helpers (NiContainers.cpp).
void* NiContainerAlloc(size_t uBytes);
void NiContainerFree(void* p);
// Engine-allocated copy of a text; null for null.
char* NiStrDup(const char* pszText);
// h = h * 33 + character (as a signed byte) over the whole text, 32-bit wrap.
uint32_t StringMapHash(const char* pszKey);

// ---------------------------------------------------------------------------
// PtrArray: used size = highest index ever set + 1; count = non-null entries.
template <class T>
class PtrArray
{
public:
    explicit PtrArray(uint32_t uiMaxSize = 0, uint32_t uiGrowBy = 1)
        : m_uiGrowBy(uiGrowBy ? uiGrowBy : 1)
    {
        SetSize(uiMaxSize);
    }
    ~PtrArray() { NiContainerFree(m_ppBase); }
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;

    uint32_t GetSize() const { return m_uiSize; }
    uint32_t GetEffectiveSize() const { return m_uiESize; }
    uint32_t GetAllocatedSize() const { return m_uiMaxSize; }
    uint32_t GetGrowBy() const { return m_uiGrowBy; }
    void SetGrowBy(uint32_t uiGrowBy) { m_uiGrowBy = uiGrowBy ? uiGrowBy : 1; }

    // Null beyond the capacity.
    T* GetAt(uint32_t uiIndex) const { return uiIndex < m_uiMaxSize ? m_ppBase[uiIndex] : nullptr; }

    // Grows the capacity when the index lies beyond it; returns the old entry.
    T* SetAt(uint32_t uiIndex, T* pElement)
    {
        if (uiIndex >= m_uiMaxSize)
        {
            uint32_t uiNew = m_uiMaxSize + m_uiGrowBy;
            SetSize(uiNew > uiIndex ? uiNew : uiIndex + 1);
        }
        T* pOld = m_ppBase[uiIndex];
        m_ppBase[uiIndex] = pElement;
        if (pOld)
            m_uiESize--;
        if (pElement)
            m_uiESize++;
        if (uiIndex >= m_uiSize)
            m_uiSize = uiIndex + 1;
        return pOld;
    }

    // Appends at the used size; returns the index.
    uint32_t Add(T* pElement)
    {
        uint32_t uiIndex = m_uiSize;
        SetAt(uiIndex, pElement);
        return uiIndex;
    }

    // The first null slot below the used size, else appended; -1 for null.
    int AddFirstEmpty(T* pElement)
    {
        if (!pElement)
            return -1;
        for (uint32_t i = 0; i < m_uiSize; i++)
        {
            if (!m_ppBase[i])
            {
                SetAt(i, pElement);
                return (int)i;
            }
        }
        return (int)Add(pElement);
    }

    // Clears the entry; the used size drops by one only when it was the last
    // index (earlier null slots are not skipped).
    T* RemoveAt(uint32_t uiIndex)
    {
        if (uiIndex >= m_uiSize)
            return nullptr;
        T* pOld = m_ppBase[uiIndex];
        m_ppBase[uiIndex] = nullptr;
        if (pOld)
            m_uiESize--;
        if (uiIndex == m_uiSize - 1)
            m_uiSize--;
        return pOld;
    }

    // Clears the first slot holding the element; its index or -1.
    int Remove(T* pElement)
    {
        if (!pElement)
            return -1;
        for (uint32_t i = 0; i < m_uiSize; i++)
        {
            if (m_ppBase[i] == pElement)
            {
                RemoveAt(i);
                return (int)i;
            }
        }
        return -1;
    }

    void RemoveAll()
    {
        for (uint32_t i = 0; i < m_uiSize; i++)
            m_ppBase[i] = nullptr;
        m_uiSize = 0;
        m_uiESize = 0;
    }

    // Sets the capacity. Entries at or beyond a smaller capacity are dropped
    // (Ref forms release them first); a larger one zero-fills the new tail.
    void SetSize(uint32_t uiMaxSize)
    {
        if (uiMaxSize == m_uiMaxSize)
            return;
        T** ppNew = nullptr;
        if (uiMaxSize)
        {
            ppNew = static_cast<T**>(NiContainerAlloc(sizeof(T*) * (size_t)uiMaxSize));
            uint32_t uiKeep = uiMaxSize < m_uiMaxSize ? uiMaxSize : m_uiMaxSize;
            for (uint32_t i = 0; i < uiKeep; i++)
                ppNew[i] = m_ppBase[i];
            for (uint32_t i = uiKeep; i < uiMaxSize; i++)
                ppNew[i] = nullptr;
        }
        if (uiMaxSize < m_uiSize)
        {
            for (uint32_t i = uiMaxSize; i < m_uiSize; i++)
            {
                if (m_ppBase[i])
                    m_uiESize--;
            }
            m_uiSize = uiMaxSize;
        }
        NiContainerFree(m_ppBase);
        m_ppBase = ppNew;
        m_uiMaxSize = uiMaxSize;
    }

    T* operator[](uint32_t uiIndex) const { return GetAt(uiIndex); }

protected:
    T** m_ppBase = nullptr;
    uint32_t m_uiMaxSize = 0;
    uint32_t m_uiSize = 0;
    uint32_t m_uiESize = 0;
    uint32_t m_uiGrowBy;
};

// ---------------------------------------------------------------------------
// RefArray: every non-null entry holds one reference.
template <class T>
class RefArray : protected PtrArray<T>
{
    using Base = PtrArray<T>;

public:
    explicit RefArray(uint32_t uiMaxSize = 0, uint32_t uiGrowBy = 1) : Base(uiMaxSize, uiGrowBy) {}
    ~RefArray() { RemoveAll(); }

    using Base::GetAllocatedSize;
    using Base::GetAt;
    using Base::GetEffectiveSize;
    using Base::GetGrowBy;
    using Base::GetSize;
    using Base::SetGrowBy;
    using Base::operator[];

    void SetAt(uint32_t uiIndex, T* pElement)
    {
        // Reference the new entry before the old one can be destroyed.
        if (pElement)
            pElement->IncRefCount();
        T* pOld = Base::SetAt(uiIndex, pElement);
        if (pOld)
            pOld->DecRefCount();
    }
    uint32_t Add(T* pElement)
    {
        uint32_t uiIndex = Base::m_uiSize;
        SetAt(uiIndex, pElement);
        return uiIndex;
    }
    int AddFirstEmpty(T* pElement)
    {
        if (pElement)
            pElement->IncRefCount();
        return Base::AddFirstEmpty(pElement);
    }
    // The removed entry, kept alive for the caller by the returned holder.
    RefPtr<T> RemoveAt(uint32_t uiIndex)
    {
        T* pOld = Base::RemoveAt(uiIndex);
        RefPtr<T> spOld(pOld);
        if (pOld)
            pOld->DecRefCount();
        return spOld;
    }
    int Remove(T* pElement)
    {
        for (uint32_t i = 0; pElement && i < Base::m_uiSize; i++)
        {
            if (Base::m_ppBase[i] == pElement)
            {
                RemoveAt(i);
                return (int)i;
            }
        }
        return -1;
    }
    void RemoveAll()
    {
        // Entries are cleared before they are released, so that a destructor
        // that reaches back into this array sees no dangling entry.
        while (Base::m_uiSize)
        {
            uint32_t i = --Base::m_uiSize;
            T* pOld = Base::m_ppBase[i];
            Base::m_ppBase[i] = nullptr;
            if (pOld)
            {
                Base::m_uiESize--;
                pOld->DecRefCount();
            }
        }
        Base::m_uiESize = 0;
    }
    void SetSize(uint32_t uiMaxSize)
    {
        while (Base::m_uiSize > uiMaxSize)
        {
            uint32_t i = --Base::m_uiSize;
            T* pOld = Base::m_ppBase[i];
            Base::m_ppBase[i] = nullptr;
            if (pOld)
            {
                Base::m_uiESize--;
                pOld->DecRefCount();
            }
        }
        Base::SetSize(uiMaxSize);
    }
};

// ---------------------------------------------------------------------------
// PtrList / RefList: doubly linked lists.
template <class T>
struct NiListNode
{
    NiListNode* m_pNext;
    NiListNode* m_pPrev;
    T* m_pElement;
};

template <class T>
class PtrList
{
public:
    using Node = NiListNode<T>;

    PtrList() = default;
    ~PtrList() { RemoveAll(); }
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    uint32_t GetSize() const { return m_uiCount; }
    bool IsEmpty() const { return m_uiCount == 0; }
    Node* GetHeadNode() const { return m_pHead; }
    Node* GetTailNode() const { return m_pTail; }
    T* GetHead() const { return m_pHead ? m_pHead->m_pElement : nullptr; }
    T* GetTail() const { return m_pTail ? m_pTail->m_pElement : nullptr; }

    void AddHead(T* pElement)
    {
        Node* pNode = NewNode(pElement);
        pNode->m_pNext = m_pHead;
        if (m_pHead)
            m_pHead->m_pPrev = pNode;
        else
            m_pTail = pNode;
        m_pHead = pNode;
        m_uiCount++;
    }
    void AddTail(T* pElement)
    {
        Node* pNode = NewNode(pElement);
        pNode->m_pPrev = m_pTail;
        if (m_pTail)
            m_pTail->m_pNext = pNode;
        else
            m_pHead = pNode;
        m_pTail = pNode;
        m_uiCount++;
    }
    // Before an existing node of this list.
    void InsertBefore(Node* pNext, T* pElement)
    {
        if (pNext == m_pHead)
        {
            AddHead(pElement);
            return;
        }
        Node* pNode = NewNode(pElement);
        pNode->m_pPrev = pNext->m_pPrev;
        pNode->m_pNext = pNext;
        pNext->m_pPrev->m_pNext = pNode;
        pNext->m_pPrev = pNode;
        m_uiCount++;
    }
    Node* Find(const T* pElement) const
    {
        for (Node* p = m_pHead; p; p = p->m_pNext)
        {
            if (p->m_pElement == pElement)
                return p;
        }
        return nullptr;
    }
    // The first node holding the element; its element, null when absent.
    T* Remove(const T* pElement) { return RemoveNode(Find(pElement)); }
    T* RemoveHead() { return RemoveNode(m_pHead); }
    T* RemoveTail() { return RemoveNode(m_pTail); }
    T* RemoveNode(Node* pNode)
    {
        if (!pNode)
            return nullptr;
        if (pNode->m_pPrev)
            pNode->m_pPrev->m_pNext = pNode->m_pNext;
        else
            m_pHead = pNode->m_pNext;
        if (pNode->m_pNext)
            pNode->m_pNext->m_pPrev = pNode->m_pPrev;
        else
            m_pTail = pNode->m_pPrev;
        T* pElement = pNode->m_pElement;
        NiContainerFree(pNode);
        m_uiCount--;
        return pElement;
    }
    void RemoveAll()
    {
        while (m_pHead)
            RemoveNode(m_pHead);
    }

private:
    static Node* NewNode(T* pElement)
    {
        Node* pNode = static_cast<Node*>(NiContainerAlloc(sizeof(Node)));
        pNode->m_pNext = nullptr;
        pNode->m_pPrev = nullptr;
        pNode->m_pElement = pElement;
        return pNode;
    }

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    uint32_t m_uiCount = 0;
};

template <class T>
class RefList : protected PtrList<T>
{
    using Base = PtrList<T>;

public:
    using Node = typename Base::Node;

    RefList() = default;
    ~RefList() { RemoveAll(); }

    using Base::Find;
    using Base::GetHead;
    using Base::GetHeadNode;
    using Base::GetSize;
    using Base::GetTail;
    using Base::GetTailNode;
    using Base::IsEmpty;

    void AddHead(T* pElement)
    {
        if (pElement)
            pElement->IncRefCount();
        Base::AddHead(pElement);
    }
    void AddTail(T* pElement)
    {
        if (pElement)
            pElement->IncRefCount();
        Base::AddTail(pElement);
    }
    // Before an existing node of this list.
    void InsertBefore(Node* pNext, T* pElement)
    {
        if (pElement)
            pElement->IncRefCount();
        Base::InsertBefore(pNext, pElement);
    }
    // The removed element with a reference held for the caller.
    RefPtr<T> Remove(const T* pElement) { return RemoveNode(Base::Find(pElement)); }
    RefPtr<T> RemoveHead() { return RemoveNode(Base::GetHeadNode()); }
    RefPtr<T> RemoveTail() { return RemoveNode(Base::GetTailNode()); }
    RefPtr<T> RemoveNode(Node* pNode)
    {
        T* pElement = Base::RemoveNode(pNode);
        RefPtr<T> spElement(pElement);
        if (pElement)
            pElement->DecRefCount();
        return spElement;
    }
    void RemoveAll()
    {
        while (Base::GetHeadNode())
        {
            T* pElement = Base::RemoveNode(Base::GetHeadNode());
            if (pElement)
                pElement->DecRefCount();
        }
    }
};

// ---------------------------------------------------------------------------
// Hash maps. New entries go to the head of their bucket's chain.
template <class K, class V>
struct NiMapNode
{
    NiMapNode* m_pNext;
    K m_Key;
    V m_Value;
};

struct NiPointerKeyTraits
{
    template <class K>
    static uint32_t Bucket(K key, uint32_t uiBuckets) { return (uint32_t)((uintptr_t)key % uiBuckets); }
    template <class K>
    static bool Equal(K a, K b) { return a == b; }
};

struct NiStringKeyTraits
{
    static uint32_t Bucket(const char* pszKey, uint32_t uiBuckets) { return StringMapHash(pszKey) % uiBuckets; }
    static bool Equal(const char* a, const char* b);
};

template <class K, class V, class Traits>
class NiHashMap
{
public:
    using Node = NiMapNode<K, V>;

    explicit NiHashMap(uint32_t uiBuckets = 37) : m_uiBuckets(uiBuckets ? uiBuckets : 1)
    {
        m_ppBuckets = static_cast<Node**>(NiContainerAlloc(sizeof(Node*) * (size_t)m_uiBuckets));
        for (uint32_t i = 0; i < m_uiBuckets; i++)
            m_ppBuckets[i] = nullptr;
    }
    ~NiHashMap() { NiContainerFree(m_ppBuckets); }
    NiHashMap(const NiHashMap&) = delete;
    NiHashMap& operator=(const NiHashMap&) = delete;

    uint32_t GetCount() const { return m_uiCount; }
    uint32_t GetBucketCount() const { return m_uiBuckets; }
    bool IsEmpty() const { return m_uiCount == 0; }

    Node* FindNode(K key) const
    {
        for (Node* p = m_ppBuckets[Traits::Bucket(key, m_uiBuckets)]; p; p = p->m_pNext)
        {
            if (Traits::Equal(p->m_Key, key))
                return p;
        }
        return nullptr;
    }
    bool GetAt(K key, V& value) const
    {
        Node* p = FindNode(key);
        if (p)
            value = p->m_Value;
        return p != nullptr;
    }

    // Iteration in bucket order, then chain order.
    Node* GetFirst() const { return NextFrom(0); }
    Node* GetNext(const Node* pNode) const
    {
        if (pNode->m_pNext)
            return pNode->m_pNext;
        return NextFrom(Traits::Bucket(pNode->m_Key, m_uiBuckets) + 1);
    }

protected:
    // A new node at the head of its chain; the caller fills key and value.
    Node* AddNode(K key)
    {
        uint32_t uiBucket = Traits::Bucket(key, m_uiBuckets);
        Node* p = static_cast<Node*>(NiContainerAlloc(sizeof(Node)));
        p->m_pNext = m_ppBuckets[uiBucket];
        m_ppBuckets[uiBucket] = p;
        m_uiCount++;
        return p;
    }
    // Unlinks the node of the key and returns it (the caller frees it).
    Node* UnlinkNode(K key)
    {
        Node** ppLink = &m_ppBuckets[Traits::Bucket(key, m_uiBuckets)];
        for (; *ppLink; ppLink = &(*ppLink)->m_pNext)
        {
            Node* p = *ppLink;
            if (Traits::Equal(p->m_Key, key))
            {
                *ppLink = p->m_pNext;
                m_uiCount--;
                return p;
            }
        }
        return nullptr;
    }
    Node* UnlinkAny()
    {
        for (uint32_t i = 0; i < m_uiBuckets; i++)
        {
            if (Node* p = m_ppBuckets[i])
            {
                m_ppBuckets[i] = p->m_pNext;
                m_uiCount--;
                return p;
            }
        }
        return nullptr;
    }

private:
    Node* NextFrom(uint32_t uiBucket) const
    {
        for (; uiBucket < m_uiBuckets; uiBucket++)
        {
            if (m_ppBuckets[uiBucket])
                return m_ppBuckets[uiBucket];
        }
        return nullptr;
    }

    uint32_t m_uiBuckets;
    Node** m_ppBuckets;
    uint32_t m_uiCount = 0;
};

// PtrMap: pointer (or integer) keys, hashed as key mod bucket count and
// compared by identity.
template <class K, class V>
class PtrMap : public NiHashMap<K, V, NiPointerKeyTraits>
{
    using Base = NiHashMap<K, V, NiPointerKeyTraits>;

public:
    explicit PtrMap(uint32_t uiBuckets = 37) : Base(uiBuckets) {}
    ~PtrMap() { RemoveAll(); }

    void SetAt(K key, V value)
    {
        if (auto* p = Base::FindNode(key))
        {
            p->m_Value = value;
            return;
        }
        auto* p = Base::AddNode(key);
        p->m_Key = key;
        p->m_Value = value;
    }
    bool RemoveAt(K key)
    {
        auto* p = Base::UnlinkNode(key);
        NiContainerFree(p);
        return p != nullptr;
    }
    void RemoveAll()
    {
        while (auto* p = Base::UnlinkAny())
            NiContainerFree(p);
    }
};

// RefMap: each value holds one reference.
template <class K, class T>
class RefMap : public NiHashMap<K, T*, NiPointerKeyTraits>
{
    using Base = NiHashMap<K, T*, NiPointerKeyTraits>;

public:
    explicit RefMap(uint32_t uiBuckets = 37) : Base(uiBuckets) {}
    ~RefMap() { RemoveAll(); }

    void SetAt(K key, T* pValue)
    {
        if (pValue)
            pValue->IncRefCount();
        if (auto* p = Base::FindNode(key))
        {
            T* pOld = p->m_Value;
            p->m_Value = pValue;
            if (pOld)
                pOld->DecRefCount();
            return;
        }
        auto* p = Base::AddNode(key);
        p->m_Key = key;
        p->m_Value = pValue;
    }
    bool RemoveAt(K key)
    {
        auto* p = Base::UnlinkNode(key);
        if (!p)
            return false;
        T* pOld = p->m_Value;
        NiContainerFree(p);
        if (pOld)
            pOld->DecRefCount();
        return true;
    }
    void RemoveAll()
    {
        while (auto* p = Base::UnlinkAny())
        {
            T* pOld = p->m_Value;
            NiContainerFree(p);
            if (pOld)
                pOld->DecRefCount();
        }
    }
};

// StringMap: text keys compared exactly and case-sensitively. With copy-keys
// set it owns copies of its keys; otherwise the caller's texts must outlive
// their entries.
template <class V>
class StringMap : public NiHashMap<const char*, V, NiStringKeyTraits>
{
    using Base = NiHashMap<const char*, V, NiStringKeyTraits>;

public:
    explicit StringMap(uint32_t uiBuckets = 37, bool bCopyKeys = true) : Base(uiBuckets), m_bCopyKeys(bCopyKeys) {}
    ~StringMap() { RemoveAll(); }

    bool GetCopyKeys() const { return m_bCopyKeys; }

    // A null key is ignored.
    void SetAt(const char* pszKey, V value)
    {
        if (!pszKey)
            return;
        if (auto* p = Base::FindNode(pszKey))
        {
            p->m_Value = value;
            return;
        }
        auto* p = Base::AddNode(pszKey);
        p->m_Key = m_bCopyKeys ? NiStrDup(pszKey) : pszKey;
        p->m_Value = value;
    }
    bool GetAt(const char* pszKey, V& value) const { return pszKey && Base::GetAt(pszKey, value); }
    bool RemoveAt(const char* pszKey)
    {
        auto* p = pszKey ? Base::UnlinkNode(pszKey) : nullptr;
        if (!p)
            return false;
        FreeNode(p);
        return true;
    }
    void RemoveAll()
    {
        while (auto* p = Base::UnlinkAny())
            FreeNode(p);
    }

private:
    void FreeNode(typename Base::Node* p)
    {
        if (m_bCopyKeys)
            NiContainerFree(const_cast<char*>(p->m_Key));
        NiContainerFree(p);
    }

    bool m_bCopyKeys;
};
