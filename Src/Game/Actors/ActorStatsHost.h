#pragma once
// What an actor's statistics table asks of the game around it: the local
// player's faction, whether a multiplayer game runs, the names of its
// players and the local profile's name. The default takes the first two
// from the faction host and knows no names; the application installs its own.
#include "library/foundation/CQString.h"

class IActorStatsHost
{
public:
    virtual ~IActorStatsHost() = default;
    // 1-based; 0 when there is none.
    virtual int GetLocalFaction();
    virtual bool IsMultiplayer();
    // The name of the multiplayer game's player in a 0-based slot.
    virtual CQString GetPlayerName(int /*iSlot*/) { return CQString(); }
    virtual CQString GetProfileName() { return CQString(); }

    static IActorStatsHost& Get();
    // Not owned; null restores the default.
    static void SetCurrent(IActorStatsHost* pHost);
};
