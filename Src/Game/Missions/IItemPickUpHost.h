#pragma once
// What the database's drops and pick-ups need of the running game: the map
// and its kind, the factions, the player slots, the logged-in account's item
// side, the campaign progress log and the game interface. The map, faction,
// account and interface code implement it; the database holds one (not
// owned) and without one only the database's own drop lookup answers.
class CItemTemplate;
class CQVarObject;

// The logged-in account's item slots, gems and variables.
class IItemAccount
{
public:
    virtual ~IItemAccount() = default;

    // Slot kinds: "REWARDS", "MISSION", "PVP".
    virtual int CountFilledSlots(const char* pszKind) = 0;
    virtual bool PutItemInFreeSlot(const char* pszKind, CItemTemplate* pItem) = 0;
    // Empties the kind's slots and saves the profile.
    virtual void ClearSlots(const char* pszKind) = 0;
    virtual int GetGems() = 0;
    // Clamped, stored and saved by the account.
    virtual void SetGems(int iGems) = 0;
    // The account's variables ("bpoints"); null when it has none.
    virtual CQVarObject* GetVars() = 0;
};

class IItemPickUpHost
{
public:
    virtual ~IItemPickUpHost() = default;

    // The map: whether one runs, whether its kind is "special_location",
    // the game kind (1 and 2 count PVP points, and 0 in an online lobby).
    virtual bool IsMapRunning() = 0;
    virtual bool IsSpecialLocation() = 0;
    virtual int GetGameKind() = 0;
    virtual bool IsOnlineLobby() = 0;
    virtual void AddMapGem() = 0;

    // Factions by their 1-based number: false when there is none; its race
    // (0 none, 1 humans, 2 mutants, 3 aliens) and its player slot.
    virtual bool GetFactionRace(int iFaction, int& iRace) = 0;
    virtual int GetFactionPlayerSlot(int iFaction) = 0;
    // Resource kinds: 1 resources, 2 points.
    virtual void AddFactionRes(int iFaction, int iKind, int iAmount) = 0;

    // The application's player slots and their factions (0: none).
    virtual int GetPlayerCount() = 0;
    virtual int GetPlayerFaction(int iPlayer) = 0;
    virtual int GetLocalPlayerSlot() = 0;
    // The local player's faction number (0: none).
    virtual int GetLocalFaction() = 0;

    // Null while nobody is logged in.
    virtual IItemAccount* GetAccount() = 0;
    // The campaign progress log ("IT" items).
    virtual void PostProgressEvent(const char* pszText, const char* pszTag) = 0;
    // A sound of the folder on the interface's channel (8: effects).
    virtual void PlayUISound(const char* pszFolder, int iChannel) = 0;
    virtual void PostUIEvent(const char* pszName) = 0;
};
