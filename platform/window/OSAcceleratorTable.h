#pragma once
// Keyboard accelerators: a table from a key with modifiers to a command id.
// Tables are registered under a numeric resource id (by the program, at
// start-up) and loaded by that id, as resources would be.
#include <cstdint>
#include <vector>

enum : uint8_t
{
    OSACCEL_VIRTKEY = 0x01,  // the key is a virtual key (always, here)
    OSACCEL_SHIFT = 0x04,
    OSACCEL_CONTROL = 0x08,
    OSACCEL_ALT = 0x10,
};

struct OSAccelerator
{
    uint8_t uFlags;
    uint16_t uKey;      // virtual key
    uint16_t uCommand;
};

class OSAcceleratorTable
{
public:
    OSAcceleratorTable(const OSAccelerator* pEntries, int iCount) : m_Entries(pEntries, pEntries + iCount) {}

    // The command of the first entry for that key whose modifiers are
    // exactly the ones held; -1 when none.
    int Find(uint32_t uVirtualKey, uint8_t uHeldModifiers) const;

    // Registering an id again replaces its entries.
    static void Register(uint32_t uResourceId, const OSAccelerator* pEntries, int iCount);
    // A new table (the caller deletes it), null for an id never registered.
    static OSAcceleratorTable* Load(uint32_t uResourceId);

private:
    std::vector<OSAccelerator> m_Entries;
};
