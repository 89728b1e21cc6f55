#pragma once
// CGameItems: the items players bring into a game, applied to their
// factions' object definitions at map start. Each player-data item is read
// as an item slot (kind, type, index, template, level; seed 0, as the
// player data carries none), its flags taken from the profile's slot table.
#include "Src/Common/World/Items.h"
#include "Src/Game/Profiles/IPlayerAccount.h"

class CGameItems : public IGameItems
{
public:
    // The slot record of a player-data item. False for a level that no
    // slot holds (outside 0 to 255).
    static bool MakeSlot(const TMPPlayerData::TItem& item, TItemSlot& slot);

    bool ApplyToTargets(int iDefIndex, const TMPPlayerData::TItem& item) override;
    // Every object definition rebuilt from its trees.
    void RefreshItemEffects() override;
    void ApplyEnergyBonus(int iDefIndex, const TMPPlayerData::TItem& item) override;

private:
    // The slot's item when the slot acts in games, else null.
    static CItem* ActiveItem(const TMPPlayerData::TItem& item);
};

// The process-wide instance the application uses.
CGameItems& GetGameItems();
