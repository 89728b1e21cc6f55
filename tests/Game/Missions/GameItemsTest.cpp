// The items players bring into a game, applied at map start: the item of
// every slot that acts in games changes the object definitions of its
// player's definition index, the rebuilt definitions, then their stats.
#include "Src/Game/Missions/GameItems.h"

#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/Missions/ItemsFixture.h"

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

namespace
{
TItemSlot RaceSlot(const char* pszKind, int iIndex, int iRace, const char* pszTemplate, int iLevel)
{
    TItemSlot kSlot;
    kSlot.m_sidKind = CQSID(pszKind, true);
    kSlot.m_iIndex = iIndex;
    kSlot.m_iRace = iRace;
    if (pszTemplate)
        kSlot.m_sidTemplate = CQSID(pszTemplate, true);
    kSlot.m_ucLevel = static_cast<uint8_t>(iLevel);
    return kSlot;
}
}  // namespace

// A profile's slots into the item list a player brings into a multiplayer
// game of one race: only slots of that race whose item exists, no
// inspection slot, and no specialisation slot numbered 255.
TEST_F(GameItemsTest, TheItemsForARaceAreTheRacesSlotsWithAnItem)
{
    // The profile's slots are the test's own, not the database's.
    CPlayerAccount::TSlotTable& table = CPlayerAccount::GetSlotTable();
    table.clear();
    table.push_back(RaceSlot("HUMAN_A", 0, 1, "plating", 2));
    table.push_back(RaceSlot("MUTANT_A", 0, 2, "plating", 3));
    table.push_back(RaceSlot("HUMAN_A", 1, 1, nullptr, 0));
    table.push_back(RaceSlot("HUMAN_A", 2, 1, "nosuchitem", 0));
    TItemSlot kInspect = RaceSlot("INSPECT_MISSION", 0, 1, "plating", 1);
    kInspect.m_bInspect = true;
    table.push_back(kInspect);
    TItemSlot kSpec255 = RaceSlot("HUMAN_SPECAA", 255, 1, "plating", 1);
    kSpec255.m_bSpec = true;
    table.push_back(kSpec255);
    TItemSlot kSpec = RaceSlot("HUMAN_SPECAB", 3, 1, "plating", 4);
    kSpec.m_bSpec = true;
    kSpec.m_sidType = CQSID("armour", true);
    table.push_back(kSpec);
    table.push_back(RaceSlot("HUMAN_B", 255, 1, "plating", 1));

    struct TExpected
    {
        const char* m_pszSlot;
        const char* m_pszSecond;
        int m_iSlot;
        int m_iLevel;
        bool m_bFlag;
    };
    const int32_t iPlating = static_cast<int32_t>(CQSID("plating", true).GetValue());
    const auto fnCheck = [&](int iRace, const std::vector<TExpected>& vecExpected) {
        SCOPED_TRACE(iRace);
        const TMPPlayerData::TItemList lstItems = CPlayerAccount::ItemsForRace(iRace);
        ASSERT_EQ(lstItems.size(), vecExpected.size());
        for (size_t i = 0; i < lstItems.size(); ++i) {
            SCOPED_TRACE(i);
            const TExpected& e = vecExpected[i];
            EXPECT_EQ(lstItems[i].m_sidSlot, CQSID(e.m_pszSlot, true));
            EXPECT_EQ(lstItems[i].m_sidSecondSlot, e.m_pszSecond ? CQSID(e.m_pszSecond, true) : CQSID());
            EXPECT_EQ(lstItems[i].m_iSlot, e.m_iSlot);
            EXPECT_EQ(lstItems[i].m_iTemplateId, iPlating);
            EXPECT_EQ(lstItems[i].m_iLevel, e.m_iLevel);
            EXPECT_EQ(lstItems[i].m_bFlag, e.m_bFlag);
        }
    };
    fnCheck(1, {{"HUMAN_A", nullptr, 0, 2, false}, {"HUMAN_SPECAB", "armour", 3, 4, true}, {"HUMAN_B", nullptr, 255, 1, false}});
    fnCheck(2, {{"MUTANT_A", nullptr, 0, 3, false}});
    fnCheck(3, {});
}
