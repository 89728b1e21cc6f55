#pragma once
// What the map's id registry asks of an object that holds a map id: world
// objects and effects. Flag 1 files the object among the ticked effects too.
#include <cstdint>

class IMapIdObject
{
public:
    enum : uint32_t { MAPID_TICKED_EFFECT = 1 };

    virtual int32_t GetMapId() const = 0;
    virtual uint32_t GetMapIdFlags() const = 0;
    // Ends the object: it unregisters itself from the map. The map deletes it
    // afterwards (DeleteRegistered).
    virtual void Destroy() = 0;
    virtual void DeleteRegistered() = 0;

protected:
    ~IMapIdObject() = default;
};
