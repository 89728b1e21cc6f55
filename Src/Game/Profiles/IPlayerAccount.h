#pragma once
// The logged-in player's account as the map start uses it (its forces, its
// item slots, the player data it brings into a multiplayer game, saving),
// and the items players bring into a game. The account and item subsystems
// implement them.
#include "Src/Game/Profiles/TMPPlayerData.h"
#include "library/foundation/CQString.h"

class CQObject;
class CQSID;
class CQVarObject;

class IPlayerAccount
{
public:
    virtual ~IPlayerAccount() = default;

    virtual CQString GetName() = 0;
    // The account's second text and whether it is a local (offline) profile.
    virtual CQString GetSecondName() { return CQString(); }
    virtual bool IsLocalProfile() { return true; }
    // The account's user data (its "Missions" records among them); null
    // when it has none.
    virtual CQVarObject* GetUserData() { return nullptr; }
    // The scripts' preference tables; null when the account keeps none.
    virtual CQVarObject* GetUserPrefs() { return nullptr; }
    // The integer "accdev" of the account's data; 0 when absent.
    virtual int32_t GetAccDev() { return 0; }
    // The user data and the preferences become new empty trees (not saved).
    virtual void ResetUserTrees() {}
    // The force of a race (1 humans, 2 mutants, 3 aliens), a reference-
    // counted object the caller holds itself; null when there is none.
    virtual CQObject* GetForce(int iRace) = 0;
    // Empties the item slots of a kind ("REWARDS", "MISSION", "PVP") and
    // saves the profile.
    virtual void ClearSlots(const char* pszKind) = 0;
    virtual bool Save() = 0;
    // The player data of the current multiplayer game and the two
    // item-related objects it brings (i = 0, 1; may be null).
    virtual const TMPPlayerDataList& GetPlayerData() = 0;
    virtual CQObject* GetItemObject(int i) = 0;
    // The template of the profile's first item that holds the template
    // sidTemplate (it answers "name" and "text"; the account keeps it), or
    // null. The item subsystem answers it; an account without items has
    // none.
    virtual CQVarObject* FindItemByTemplate(const CQSID& /*sidTemplate*/) { return nullptr; }
    // The kind's first free slot gets the template; false when there is
    // none. The profile is not saved.
    virtual bool PutItemInFreeSlot(const CQSID& /*sidKind*/, const CQSID& /*sidTemplate*/) { return false; }
};

// The local player's profile: the one installed by SetLocalPlayerAccount,
// else the application's; null when there is none.
IPlayerAccount* GetLocalPlayerAccount();
// Not owned; null gives the application's back. Returns the previous one.
IPlayerAccount* SetLocalPlayerAccount(IPlayerAccount* pAccount);

class IGameItems
{
public:
    virtual ~IGameItems() = default;

    // Applies the item of a slot to the definitions of the player's
    // definition index (its 1-based place); false (and nothing changed)
    // for an empty slot or one whose item does not act in games.
    virtual bool ApplyToTargets(int iDefIndex, const TMPPlayerData::TItem& item) = 0;
    // The database refreshes what the applied items changed.
    virtual void RefreshItemEffects() = 0;
    virtual void ApplyEnergyBonus(int iDefIndex, const TMPPlayerData::TItem& item) = 0;
};
