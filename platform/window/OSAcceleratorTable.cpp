/*
 * Keeps one process-wide map from resource id to accelerator entries behind a mutex. Register
 * fills it, and Load copies a set out into a new table, so a later Register does not change tables
 * already loaded. Find scans that private copy and needs no lock.
 */
#include "platform/window/OSAcceleratorTable.h"

#include <map>
#include <mutex>

namespace
{
struct TRegistry
{
    std::mutex mutex;
    std::map<uint32_t, std::vector<OSAccelerator>> tables;
};

// Filled by static initialisers of other files, so made on first use.
TRegistry& Registry()
{
    static TRegistry s_Registry;
    return s_Registry;
}

// Leaves out OSACCEL_VIRTKEY, so an entry flagged 0x09 matches when just Control (0x08) is held.
constexpr uint8_t MODIFIER_MASK = OSACCEL_SHIFT | OSACCEL_CONTROL | OSACCEL_ALT;
}  // namespace

int OSAcceleratorTable::Find(uint32_t uVirtualKey, uint8_t uHeldModifiers) const
{
    for (const OSAccelerator& entry : m_Entries)
    {
        if (entry.uKey == uVirtualKey && (entry.uFlags & MODIFIER_MASK) == (uHeldModifiers & MODIFIER_MASK))
            return entry.uCommand;
    }
    return -1;
}

void OSAcceleratorTable::Register(uint32_t uResourceId, const OSAccelerator* pEntries, int iCount)
{
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A count of 0 or less still registers the id, with no entries, and Load then returns an empty
    // table rather than null.
    registry.tables[uResourceId].assign(pEntries, pEntries + (iCount > 0 ? iCount : 0));
}

OSAcceleratorTable* OSAcceleratorTable::Load(uint32_t uResourceId)
{
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.tables.find(uResourceId);
    if (it == registry.tables.end())
        return nullptr;
    return new OSAcceleratorTable(it->second.data(), static_cast<int>(it->second.size()));
}
