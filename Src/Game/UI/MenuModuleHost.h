#pragma once
// What the menu and profile screens' functions of the script module game
// read of the application: the player account, the inspected profile, the
// game's player forces, the running map and its local faction. The default
// asks the game application; tests install their own.
#include <cstdint>

#include "library/foundation/CQString.h"

class BaseMap;
class CBaseFaction;
class CPlayerAccount;
class CPlayerForce;
class CQVarObject;
class IGameGlobe;

class IMenuModuleHost
{
public:
    virtual ~IMenuModuleHost() = default;

    // The current account when it is a player profile, or null.
    virtual CPlayerAccount* GetAccount();
    // The game interface's inspect profile, or null.
    virtual CQVarObject* GetInspectProfile();
    // The interface's NotifyItemUpdate (nothing without an interface).
    virtual void NotifyItemUpdate();
    // The application's game-running flag.
    virtual bool IsGameRunning();
    // The force of player slot 0 to 7 (null for an empty slot).
    virtual CPlayerForce* GetPlayerForce(int iSlot);
    // The running map, or null.
    virtual BaseMap* GetMap();
    // The map's faction of the local player slot, or null.
    virtual CBaseFaction* GetLocalFaction();
    // The current map file's path (empty when none is set).
    virtual CQString GetMapPath();
    // The interface's player-won flag.
    virtual bool HasPlayerWon();
    // The campaign globe, or null.
    virtual IGameGlobe* GetGlobe();
    // The running map's selection is cleared.
    virtual void ClearSelection();

    static IMenuModuleHost& Get();
    // Not owned; null restores the default.
    static void SetCurrent(IMenuModuleHost* pHost);
};
