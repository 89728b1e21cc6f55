/*
 * Turns 32-bit numbers back into pointers in two ways. Id tables enter themselves in a static
 * array when built, and FindObjectByID uses an id's top bits to pick the table and its low bits as
 * the key in that table's map. Handle tables keep a fixed array of slots and a stack of free
 * indices; Acquire pops an index, and Release pushes it back with the slot's generation advanced
 * so that earlier handles stop matching. Neither kind of table owns the objects it stores.
 */
#include "library/foundation/CQObjectIDTable.h"

namespace
{
CQObjectIDTable* s_apTables[OBJECTID_TABLE_COUNT];

// Above the 16 counted bits of a slot's generation: the slot is given out.
constexpr uint32_t SLOT_IN_USE = 0x10000u;
}

// A later table with the same index takes over the registry slot; the earlier one then works only
// through its own pointer.
CQObjectIDTable::CQObjectIDTable(uint32_t uTableIndex, uint32_t uFirstKey)
    : m_uTableIndex(uTableIndex), m_uNextKey(uFirstKey)
{
    if (m_uTableIndex < OBJECTID_TABLE_COUNT)
        s_apTables[m_uTableIndex] = this;
}

CQObjectIDTable::~CQObjectIDTable()
{
    // A newer table of the same index keeps its slot.
    if (m_uTableIndex < OBJECTID_TABLE_COUNT && s_apTables[m_uTableIndex] == this)
        s_apTables[m_uTableIndex] = nullptr;
}

uint32_t CQObjectIDTable::Add(CQObject* pObject)
{
    // A key past 28 bits would spill into the table bits and name another table.
    if (m_uTableIndex >= OBJECTID_TABLE_COUNT || m_uNextKey > OBJECTID_KEY_MASK)
        return OBJECTID_NONE;
    // Stored keys all lie below m_uNextKey, so this one is unused. Table 3 with key 5 gives id
    // 0x30000005.
    uint32_t uKey = m_uNextKey++;
    m_Objects[uKey] = pObject;
    return (m_uTableIndex << OBJECTID_TABLE_SHIFT) | uKey;
}

bool CQObjectIDTable::AddWithID(uint32_t uObjectID, CQObject* pObject)
{
    uint32_t uKey = uObjectID & OBJECTID_KEY_MASK;
    if (!m_Objects.emplace(uKey, pObject).second)
        return false;
    // Keeps Add clear of explicit keys: storing key 9 when the next key is 4 makes the next key
    // 10.
    if (uKey >= m_uNextKey)
        m_uNextKey = uKey + 1;
    return true;
}

bool CQObjectIDTable::Remove(uint32_t uObjectID)
{
    return m_Objects.erase(uObjectID & OBJECTID_KEY_MASK) != 0;
}

CQObject* CQObjectIDTable::Find(uint32_t uObjectID) const
{
    // The id's table bits are dropped, not compared with this table's index, so the caller must
    // pick the right table.
    auto it = m_Objects.find(uObjectID & OBJECTID_KEY_MASK);
    return it == m_Objects.end() ? nullptr : it->second;
}

CQObjectIDTable* CQObjectIDTable::GetTable(uint32_t uTableIndex)
{
    return uTableIndex < OBJECTID_TABLE_COUNT ? s_apTables[uTableIndex] : nullptr;
}

CQObject* FindObjectByID(uint32_t uObjectID)
{
    // The shift leaves 0 to 15, so the subscript needs no range check.
    CQObjectIDTable* pTable = s_apTables[uObjectID >> OBJECTID_TABLE_SHIFT];
    return pTable ? pTable->Find(uObjectID) : nullptr;
}

CQHandleTable::~CQHandleTable()
{
    Clear();
}

void CQHandleTable::Clear()
{
    QFree(m_pSlots);
    QFree(m_puFreeIndices);
    m_pSlots = nullptr;
    m_puFreeIndices = nullptr;
    m_uCapacity = 0;
    m_uFreeCount = 0;
}

bool CQHandleTable::Init(uint32_t uCapacity)
{
    Clear();
    if (uCapacity > HANDLE_MAX_CAPACITY)
        return false;
    if (uCapacity == 0)
        return true;
    m_pSlots = static_cast<TSlot*>(QAlloc(sizeof(TSlot) * uCapacity));
    m_puFreeIndices = static_cast<uint32_t*>(QAlloc(sizeof(uint32_t) * uCapacity));
    if (!m_pSlots || !m_puFreeIndices)
    {
        // Frees whichever of the two arrays was allocated.
        Clear();
        return false;
    }
    for (uint32_t i = 0; i < uCapacity; ++i)
    {
        m_pSlots[i].m_uGeneration = 0;
        m_pSlots[i].m_pObject = nullptr;
        m_puFreeIndices[i] = i;
    }
    m_uCapacity = uCapacity;
    m_uFreeCount = uCapacity;
    return true;
}

void* CQHandleTable::Get(uint32_t uHandle) const
{
    if (uHandle == HANDLE_NONE)
        return nullptr;
    // Handle 0x00020005 means slot 2, generation 5.
    uint32_t uIndex = uHandle >> HANDLE_INDEX_SHIFT;
    if (uIndex >= m_uCapacity)
        return nullptr;
    const TSlot& slot = m_pSlots[uIndex];
    if ((slot.m_uGeneration & HANDLE_GENERATION_MASK) != (uHandle & HANDLE_GENERATION_MASK))
        return nullptr;
    return slot.m_pObject;
}

uint32_t CQHandleTable::Acquire(void* pObject)
{
    if (m_uFreeCount == 0)
        return HANDLE_NONE;
    // The free list is a stack: after Init(4) the first index given out is 3, and the slot freed
    // last is reused first.
    uint32_t uIndex = m_puFreeIndices[--m_uFreeCount];
    TSlot& slot = m_pSlots[uIndex];
    slot.m_pObject = pObject;
    slot.m_uGeneration |= SLOT_IN_USE;
    return MakeHandle(uIndex, slot.m_uGeneration);
}

bool CQHandleTable::Release(uint32_t uHandle)
{
    if (uHandle == HANDLE_NONE)
        return false;
    uint32_t uIndex = uHandle >> HANDLE_INDEX_SHIFT;
    if (uIndex >= m_uCapacity)
        return false;
    TSlot& slot = m_pSlots[uIndex];
    // A stale or repeated release would put the index on the free list twice
    // and hand one slot to two users.
    if (!(slot.m_uGeneration & SLOT_IN_USE) ||
        (slot.m_uGeneration & HANDLE_GENERATION_MASK) != (uHandle & HANDLE_GENERATION_MASK))
        return false;
    slot.m_pObject = nullptr;
    // The mask clears SLOT_IN_USE and wraps the count: 0x10005 becomes 0x0006, and 0x1FFFF becomes
    // 0.
    slot.m_uGeneration = (slot.m_uGeneration + 1) & HANDLE_GENERATION_MASK;
    m_puFreeIndices[m_uFreeCount++] = uIndex;
    return true;
}
