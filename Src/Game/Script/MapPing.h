#pragma once
// Map pings: a two-second marker on the minimap with a sound, carried by a
// map object (CMapPingController). Only the machines allied with the pinging
// player have one; it never touches the synchronised state. The
// presentation installs the pings (MapPingController.cpp); without them no
// ping starts.
#include "library/foundation/TInstalled.h"

class CQSID;
class CWorldObject;

class IMapPings : public TInstalled<IMapPings>
{
public:
    virtual ~IMapPings() = default;

    // A ping of the kind on the owner; with bRemoveOwner the owner ends with
    // the ping.
    virtual void StartPing(CWorldObject* pOwner, const CQSID& sidKind, bool bRemoveOwner);

    // The installed pings, else the default (never null).
};

// The installed pings' StartPing.
void StartMapPing(CWorldObject* pOwner, const CQSID& sidKind, bool bRemoveOwner);
