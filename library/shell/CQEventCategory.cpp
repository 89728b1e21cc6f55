/*
 * Hands out category numbers and keeps the registered tables for lookup by name. Registration
 * writes each id through the entry's pointer, and FindEventId reads it back the same way, so the
 * tables must outlive the registry's use of them.
 */
#include "library/shell/CQEventCategory.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "library/foundation/CQEvent.h"

namespace
{
struct TRegistry
{
    std::mutex mutex;
    uint32_t uNext = 1;
    std::vector<const TEventCategory*> tables;
};

// Used by static initialisers of other files, so made on first use.
TRegistry& Registry()
{
    static TRegistry s_Registry;
    return s_Registry;
}
}  // namespace

uint32_t NextEventCategory()
{
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.uNext++;
}

void RegisterEventCategory(TEventCategory& table)
{
    if (table.m_uCategory != 0)
        return;
    // Takes and releases the registry mutex itself, so the lock below must come later: std::mutex
    // is not recursive. In category 5 the third entry gets (5 << 16) + 3 = 0x50003.
    table.m_uCategory = NextEventCategory();
    for (int i = 0; i < table.m_iCount; ++i)
        *table.m_pEntries[i].m_pId = MakeEventId(table.m_uCategory, static_cast<uint32_t>(i + 1));
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.tables.push_back(&table);
}

uint32_t FindEventId(const char* pszName)
{
    if (!pszName)
        return 0;
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const TEventCategory* pTable : registry.tables)
    {
        for (int i = 0; i < pTable->m_iCount; ++i)
        {
            if (!strcmp(pTable->m_pEntries[i].m_pszName, pszName))
                return *pTable->m_pEntries[i].m_pId;
        }
    }
    return 0;
}
