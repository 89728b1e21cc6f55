/*
 * Turns the items of the player data into item slots and lets the items found there change a
 * faction's object definitions. Both apply calls go through ActiveItem, which builds the slot,
 * looks up its item and filters it; an item that fails there has no effect.
 */
#include "Src/Game/Missions/GameItems.h"

#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Game/Profiles/PlayerAccount.h"

bool CGameItems::MakeSlot(const TMPPlayerData::TItem& item, TItemSlot& slot)
{
    // The slot keeps the level in one byte, so 256 would wrap to 0.
    if (item.m_iLevel < 0 || item.m_iLevel > 255)
        return false;
    slot = TItemSlot();
    if (const TItemSlot* pTable = CPlayerAccount::FindSlot(item.m_iSlot, item.m_sidSlot, item.m_sidSecondSlot))
        slot = *pTable;
    else
        slot.m_bInspect = std::strncmp(item.m_sidSlot.GetTextPointer(), "INSPECT_", 8) == 0;
    // These come after the table copy on purpose: the item's own identity replaces the table's,
    // and the remaining fields keep the table's values.
    slot.m_sidKind = item.m_sidSlot;
    slot.m_sidType = item.m_sidSecondSlot;
    slot.m_iIndex = item.m_iSlot;
    slot.m_iSeed = 0;
    slot.m_sidTemplate = CQSID::FromValue(static_cast<uint32_t>(item.m_iTemplateId));
    slot.m_ucLevel = static_cast<uint8_t>(item.m_iLevel);
    return true;
}

CItem* CGameItems::ActiveItem(const TMPPlayerData::TItem& item)
{
    TItemSlot slot;
    if (!MakeSlot(item, slot))
        return nullptr;
    CItem* pItem = slot.GetItem();
    return pItem && CPlayerAccount::IsRestricted(slot) ? pItem : nullptr;
}

bool CGameItems::ApplyToTargets(int iDefIndex, const TMPPlayerData::TItem& item)
{
    CItem* pItem = ActiveItem(item);
    if (!pItem)
        return false;
    pItem->ApplyToTargets(iDefIndex, CQSID());
    return true;
}

void CGameItems::RefreshItemEffects()
{
    if (g_Data)
        g_Data->BuildFactionDefs();
}

void CGameItems::ApplyEnergyBonus(int iDefIndex, const TMPPlayerData::TItem& item)
{
    if (CItem* pItem = ActiveItem(item))
        pItem->ApplyEnergyBonus(iDefIndex, CQSID());
}

CGameItems& GetGameItems()
{
    static CGameItems s_Items;
    return s_Items;
}
