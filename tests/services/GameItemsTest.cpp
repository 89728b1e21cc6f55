// The items players bring into a game, applied at map start: the item of
// every slot that acts in games changes the object definitions of its
// player's definition index, the rebuilt definitions, then their stats.
#include "Src/Game/GameItems.h"

#include <gtest/gtest.h>

#include <string>

#include "Src/Common/CObjectDef.h"
#include "Src/Game/PlayerAccount.h"
#include "library/foundation/CQVarTree.h"
#include "tests/services/ItemsFixture.h"

using namespace items_test;

namespace
{
const char* const GAME_ITEMS_SLOTS =
    "item_slots {\n"
    "\tMISSION {\n\t\tcount = 2\n\t}\n"
    "\tRECYCLE {\n\t\tcount = 1\n\t\taccept_all = 1\n\t}\n"
    "\tINSPECT_MISSION {\n\t\tcount = 1\n\t}\n"
    "\tHUMAN_SPECAA {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = 'plating'\n\t\trace = 'humans'\n\t}\n"
    "}\n";

// At levels 0 to 4, "10,20%" gives 15 % at level 2 and 20 % at level 4.
const char* const GAME_ITEMS_TEMPLATES =
    "item plating { target = 'Trooper'\n vars { armor = 3 }\n stats { hp = \"10,20%\" } }\n";

const char* const GAME_ITEMS_UNITS = "CMapObject Trooper { hp = 40\n stats { hp } }\n";

TMPPlayerData::TItem GameItemOf(const char* pszKind, int iIndex, int iLevel)
{
    TMPPlayerData::TItem item;
    item.m_sidSlot = CQSID(pszKind, true);
    item.m_iSlot = iIndex;
    item.m_iTemplateId = static_cast<int32_t>(CQSID("plating", true).GetValue());
    item.m_iLevel = iLevel;
    return item;
}

float GameItemsHp(CData& data, int iIndex)
{
    CObjectDef* pDef = data.GetObjectDef(CQSID("Trooper", true), iIndex);
    TStatRecord* pHp = pDef ? pDef->FindStat(CQSID("hp", true)) : nullptr;
    return pHp ? FixpDetail::ToFloat(pHp->m_kValue.m_xValue) : -1.0f;
}

bool GameItemsHasArmor(CData& data, int iIndex)
{
    CObjectDef* pDef = data.GetObjectDef(CQSID("Trooper", true), iIndex);
    return pDef && pDef->m_spTree && pDef->m_spTree->FindVar(CQSID("armor", true));
}

class GameItemsTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        CPlayerAccount::GetSlotTable().clear();
        Write("db/pvp/items.dt", GAME_ITEMS_SLOTS);
        Write("db/items/plating.dt", GAME_ITEMS_TEMPLATES);
        Write("db/units/u.dt", GAME_ITEMS_UNITS);
        Load();
        m_pAccount = new CPlayerAccount;
        m_pAccount->AddRef();
        m_pAccount->Init("Tess", "", true);
    }
    void TearDown() override
    {
        m_pAccount->Release();
        CPlayerAccount::GetSlotTable().clear();
        ClearItemCache();
        ItemsFixture::TearDown();
    }
    // The three passes of a map start over one player's items.
    void RunPasses(int iDefIndex, const TMPPlayerData::TItem& item)
    {
        CGameItems& items = GetGameItems();
        const bool bApplied = items.ApplyToTargets(iDefIndex, item);
        items.RefreshItemEffects();
        if (bApplied)
            items.ApplyEnergyBonus(iDefIndex, item);
    }
    CPlayerAccount* m_pAccount = nullptr;
};
}  // namespace

// An equipment slot's item changes its player's definitions: 40 hp raised
// by 15 % is 46 at level 2, 48 at level 4; the others keep 40.
TEST_F(GameItemsTest, AnEquippedItemChangesItsPlayersDefinitions)
{
    const struct
    {
        const char* pszKind;
        int iLevel;
        bool bActs;
        float fHp;
    } aCases[] = {
        {"MISSION", 2, true, 46.0f},
        {"MISSION", 4, true, 48.0f},
        {"RECYCLE", 2, false, 40.0f},          // a storage kind
        {"INSPECT_MISSION", 2, false, 40.0f},  // another player's profile
        {"HUMAN_SPECAA", 255, false, 40.0f},   // a specialisation without stars
        {"HUMAN_SPECAA", 1, true, 44.8f},      // one star: 12.5 %, even to 12: 40 * 112 / 100
        {"MISSION", 5, false, 40.0f},          // above the template's levels: no item
        {"MISSION", 300, false, 40.0f},        // no slot holds such a level
    };
    for (const auto& c : aCases) {
        ClearItemCache();
        m_pData->ReleaseFactionDefs();
        const TMPPlayerData::TItem item = GameItemOf(c.pszKind, 1, c.iLevel);
        EXPECT_EQ(GetGameItems().ApplyToTargets(3, item), c.bActs) << c.pszKind << " " << c.iLevel;
        GetGameItems().RefreshItemEffects();
        GetGameItems().ApplyEnergyBonus(3, item);
        EXPECT_EQ(GameItemsHp(*m_pData, 3), c.fHp) << c.pszKind << " " << c.iLevel;
        EXPECT_EQ(GameItemsHasArmor(*m_pData, 3), c.bActs) << c.pszKind << " " << c.iLevel;
        // Another player's place is untouched.
        EXPECT_EQ(GameItemsHp(*m_pData, 4), 40.0f) << c.pszKind << " " << c.iLevel;
        EXPECT_FALSE(GameItemsHasArmor(*m_pData, 4)) << c.pszKind << " " << c.iLevel;
    }
}

// The player-data item reads as the profile's slot of that kind and index
// with the entry's template and level and seed 0.
TEST_F(GameItemsTest, APlayerDataItemReadsAsItsSlot)
{
    TItemSlot slot;
    ASSERT_TRUE(CGameItems::MakeSlot(GameItemOf("HUMAN_SPECAA", 1, 2), slot));
    EXPECT_TRUE(slot.m_bSpec);
    EXPECT_EQ(slot.m_sidTemplate, CQSID("plating", true));
    EXPECT_EQ(slot.m_ucLevel, 2);
    EXPECT_EQ(slot.m_iSeed, 0);
    ASSERT_TRUE(CGameItems::MakeSlot(GameItemOf("INSPECT_OTHER", 7, 0), slot));
    EXPECT_TRUE(slot.m_bInspect);
    EXPECT_FALSE(CGameItems::MakeSlot(GameItemOf("MISSION", 1, -1), slot));
}

// The passes run in order: the energy bonus counts on the rebuilt
// definition, so the item's vars and its stats both hold afterwards.
TEST_F(GameItemsTest, ThePassesKeepVarsAndStatsTogether)
{
    RunPasses(1, GameItemOf("MISSION", 2, 2));
    EXPECT_EQ(GameItemsHp(*m_pData, 1), 46.0f);
    EXPECT_TRUE(GameItemsHasArmor(*m_pData, 1));
    EXPECT_EQ(GameItemsHp(*m_pData, 0), 40.0f);
    EXPECT_TRUE(Problems().empty());
}
