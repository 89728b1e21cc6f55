#pragma once
// Event categories: each class of events takes the next category number of
// the program at start-up and numbers its named events from 1, so an id is
// (category << 16) + code.
#include <cstdint>

struct TEventEntry
{
    const char* m_pszName;
    uint32_t* m_pId;  // the variable that events of this kind point at
};

struct TEventCategory
{
    uint32_t m_uCategory;  // 0 until registered
    int m_iCount;
    const TEventEntry* m_pEntries;
};

// The next free category; every call takes a new one.
uint32_t NextEventCategory();
// Gives the table the next category and its entries the ids (c << 16) + 1 on;
// a table registered before keeps its ids.
void RegisterEventCategory(TEventCategory& table);
// The id of a registered event name, 0 when none carries it.
uint32_t FindEventId(const char* pszName);

// Registers a table from a static initialiser.
struct CQEventCategoryRegistrar
{
    explicit CQEventCategoryRegistrar(TEventCategory& table) { RegisterEventCategory(table); }
};
