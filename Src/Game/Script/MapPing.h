#pragma once
// Map pings: a two-second marker on the minimap with a sound, carried by a
// map object (CMapPingController). Only the machines allied with the pinging
// player have one; it never touches the synchronised state.
class CQSID;
class CWorldObject;

// Starts a ping of the kind on the owner; with bRemoveOwner the owner ends
// with the ping.
void StartMapPing(CWorldObject* pOwner, const CQSID& sidKind, bool bRemoveOwner);
