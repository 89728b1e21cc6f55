#pragma once
// Object ids: table index in the top 4 bits, the object's key within that
// table in the low 28. Each live table sits in one of 16 registry slots, so
// any id can be turned back into its object. Beside it, the generational
// handle table through which the network layer names its connections.
#include <cstdint>
#include <unordered_map>

#include "library/foundation/CQAllocator.h"

class CQObject;

enum : uint32_t
{
    OBJECTID_TABLE_COUNT = 16,
    OBJECTID_TABLE_SHIFT = 28,
    OBJECTID_KEY_MASK = 0x0FFFFFFFu,
    // Returned by Add when the table's keys are used up; no object is stored.
    OBJECTID_NONE = 0,
};

class CQObjectIDTable : public CQHeapObject
{
public:
    // Takes the registry slot of uTableIndex (0 to 15). A table built with a
    // larger index is not registered and gives out no ids.
    CQObjectIDTable(uint32_t uTableIndex, uint32_t uFirstKey);
    virtual ~CQObjectIDTable();
    CQObjectIDTable(const CQObjectIDTable&) = delete;
    CQObjectIDTable& operator=(const CQObjectIDTable&) = delete;

    // Stores the object under the next key and advances it.
    uint32_t Add(CQObject* pObject);
    // Stores the object under the id's low 28 bits; false when that key is
    // taken (the stored object stays). Keys at or above the next key move it
    // past them.
    bool AddWithID(uint32_t uObjectID, CQObject* pObject);
    // Forgets the object stored under the id's key; false when there is none.
    bool Remove(uint32_t uObjectID);
    // Null when the key is absent.
    CQObject* Find(uint32_t uObjectID) const;

    uint32_t GetTableIndex() const { return m_uTableIndex; }
    uint32_t GetNextKey() const { return m_uNextKey; }

    // The registered table of that index; null when the slot is empty.
    static CQObjectIDTable* GetTable(uint32_t uTableIndex);

private:
    using TObjectMap = std::unordered_map<uint32_t, CQObject*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                                          CQSTLAllocator<std::pair<const uint32_t, CQObject*>>>;

    uint32_t m_uTableIndex;
    uint32_t m_uNextKey;
    TObjectMap m_Objects;
};

// Null when no registered table holds the id.
CQObject* FindObjectByID(uint32_t uObjectID);

enum : uint32_t
{
    HANDLE_NONE = 0xFFFFFFFFu,
    HANDLE_INDEX_SHIFT = 16,
    HANDLE_GENERATION_MASK = 0xFFFFu,
    // Slot indices are 16 bits; the last index is left out so that no handle
    // equals HANDLE_NONE.
    HANDLE_MAX_CAPACITY = 0xFFFFu,
};

class CQHandleTable : public CQHeapObject
{
public:
    struct TSlot
    {
        uint32_t m_uGeneration;  // the low 16 bits count; bit 16 marks a slot given out
        void* m_pObject;
    };

    CQHandleTable() = default;
    ~CQHandleTable();
    CQHandleTable(const CQHandleTable&) = delete;
    CQHandleTable& operator=(const CQHandleTable&) = delete;

    // Every slot free with generation 0; the free indices are 0 .. capacity-1
    // in that order. Drops any earlier slots. False (and an empty table) for
    // a capacity above HANDLE_MAX_CAPACITY or when memory runs out.
    bool Init(uint32_t uCapacity);
    // Null for HANDLE_NONE, indices outside the table and other generations.
    void* Get(uint32_t uHandle) const;

    // Takes the last free index, stores the object there and composes the
    // handle; HANDLE_NONE when every slot is taken.
    uint32_t Acquire(void* pObject);
    // Frees the handle's slot and advances its generation so that copies of
    // the handle stop resolving; false (and nothing changes) for a handle
    // that does not resolve, so a slot cannot be freed twice.
    bool Release(uint32_t uHandle);

    uint32_t GetCapacity() const { return m_uCapacity; }
    uint32_t GetFreeCount() const { return m_uFreeCount; }

    static uint32_t MakeHandle(uint32_t uIndex, uint32_t uGeneration)
    {
        return (uIndex << HANDLE_INDEX_SHIFT) | (uGeneration & HANDLE_GENERATION_MASK);
    }

private:
    void Clear();

    TSlot* m_pSlots = nullptr;
    uint32_t m_uCapacity = 0;
    uint32_t* m_puFreeIndices = nullptr;
    uint32_t m_uFreeCount = 0;
};
