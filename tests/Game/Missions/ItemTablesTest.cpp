// The item table's import and the loot lists and drop tables the database
// loads from their tables, with their checks.
#include <algorithm>

#include "Src/Common/Data/DataUtilities.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
std::string ChildNames(CQVarTree& tree)
{
    std::string out;
    for (int i = 0; i < tree.GetItemCount(); ++i)
    {
        out += tree.GetItem(i)->m_sidName.GetText().GetText();
        out += " ";
    }
    return out;
}

std::string Text(CQVarTree& tree, const char* pszName)
{
    CQString text;
    return tree.GetStr(text, CQSID(pszName, true)) ? text.GetText() : "<none>";
}

bool Has(const std::vector<std::string>& lines, const std::string& strLine)
{
    return std::find(lines.begin(), lines.end(), strLine) != lines.end();
}

const CQSID& Mutants()
{
    static const CQSID s_sid("mutants", true);
    return s_sid;
}
}  // namespace

class ItemTableTest : public ItemsFixture
{
protected:
    TVarTreeItem* Entry(int iId) { return m_pData->GetRoot()->FindChild(CQSID::FromNumber(iId)); }
};

TEST_F(ItemTableTest, RowsBecomeItemEntriesWithTheirChildrenInOrder)
{
    std::string strTable = ITEM_COLUMNS;
    strTable += "17\t2\tTribes\t3\tClaw\tignored\thull = 5\vpower = 2\t\t\n";
    strTable += "18\t1\tHumans\t3\tNoStats\tignored\n";
    strTable += "19\t1\tAliens\t4\tEmptyStats\tignored\t\tA text\tspeed = 1\n";
    strTable += "20\t1\tOrcs\t3\tBadRace\tignored\thull = 1\n";
    strTable += "x\t1\tHumans\t3\tBadId\tignored\thull = 1\n";
    Write("db/items/items.tsv", strTable);
    Load();

    TVarTreeItem* pClaw = Entry(17);
    ASSERT_NE(pClaw, nullptr);
    EXPECT_EQ(pClaw->m_sidType, CQSID("item", true));
    CQVarTree& claw = *pClaw->m_pSubtree;
    // An empty text cell gives no "text"; the two stats lines were one cell.
    EXPECT_EQ(ChildNames(claw), "name icon quality race repo stats ");
    EXPECT_EQ(Text(claw, "name"), "Claw");
    EXPECT_EQ(Text(claw, "icon"), "1,0");
    EXPECT_EQ(claw.GetIntDefault(CQSID("quality", true), 0), 2);
    CQSID sidRace;
    ASSERT_TRUE(claw.GetSID(CQSID("race", true), sidRace, true));
    EXPECT_EQ(sidRace, Mutants());
    TVarTreeItem* pStats = claw.FindChild(CQSID("stats", true));
    ASSERT_NE(pStats, nullptr);
    ASSERT_NE(pStats->m_pSubtree, nullptr);
    EXPECT_EQ(ChildNames(*pStats->m_pSubtree), "hull power ");
    EXPECT_EQ(pStats->m_pSubtree->GetIntDefault(CQSID("power", true), 0), 2);

    // A missing stats cell skips the row; an empty one imports without stats.
    EXPECT_EQ(Entry(18), nullptr);
    TVarTreeItem* pEmpty = Entry(19);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(ChildNames(*pEmpty->m_pSubtree), "name text icon quality race repo vars ");
    EXPECT_EQ(Text(*pEmpty->m_pSubtree, "text"), "A text");
    EXPECT_EQ(Entry(20), nullptr);

    // The item records are made from the entries after the load.
    ASSERT_NE(Item(17), nullptr);
    EXPECT_EQ(Item(17)->GetQuality(), 2);
    EXPECT_EQ(Item(17)->GetRaceNumber(), 2);
    EXPECT_EQ(Item(19)->GetRepo(), CQSID::FromNumber(4));
    EXPECT_EQ(Item(18), nullptr);
    EXPECT_TRUE(Boxes().empty());
}

class LootTablesTest : public ItemsFixture
{
protected:
    void WriteItems()
    {
        std::string strTable = ITEM_COLUMNS;
        strTable += "30\t3\tHumans\t1\tThird\tx\thull = 1\n";
        strTable += "17\t2\tTribes\t1\tClaw\tx\thull = 1\n";
        strTable += "19\t1\tAliens\t1\tEye\tx\thull = 1\n";
        strTable += "31\t1\tHumans\t1\tUnlisted\tx\thull = 1\n";
        Write("db/items/items.tsv", strTable);
        Write("db/items/hidden.dt", "item #32 {\n quality = 1\n race = humans\n hidden = 1\n}\n");
    }
};

TEST_F(LootTablesTest, ListsTakeTheirWeightsTagsAndItemsWithOneMessagePerProblem)
{
    WriteItems();
    Write("db/items/loot index.tsv", std::string(INDEX_COLUMNS) + "5\tFive\t1\t-2\t\t\t\n" +
                                         "3\tThree\t1\t1\t0\t1\t1\n" + "40\tOffers\t1\t1\t1\t1\t1\n");
    Write("db/items/loot.tsv", std::string(LOOT_COLUMNS) + "3\tThree\t30\t\tM07\tThird\n" +
                                   "3\tThree\t17\t2\tM7\tClaw\n" + "3\tThree\t19\t2.5\tM007\tEye\n" +
                                   "3\tThree\t99\t1\t\tMissing\n" + "7\tSeven\t17\t1\t\tClaw\n" +
                                   "3\tThree\t31\t0\t\tUnlisted\n");
    CGameData& data = Load();

    CItemsList* pFive = data.FindItemList(5);
    ASSERT_NE(pFive, nullptr);
    EXPECT_EQ(std::vector<float>(pFive->m_afLevelWeights, pFive->m_afLevelWeights + 5),
              (std::vector<float>{1, 0, 0, 0, 0}));

    CItemsList* pThree = data.FindItemList(3);
    ASSERT_NE(pThree, nullptr);
    // No weight for a quality-3 item in a list that weighs quality 3 at 0.
    EXPECT_EQ(pThree->m_afLevelWeights[2], 1.0f);
    ASSERT_EQ(pThree->GetBucket(1, 3).m_lstEntries.size(), 1u);
    EXPECT_EQ(pThree->GetBucket(1, 3).m_lstEntries[0].m_fWeight, 1.0f);
    EXPECT_EQ(pThree->GetBucket(1, 3).m_lstEntries[0].m_sidTag, CQSID::FromNumber(7));
    ASSERT_EQ(pThree->GetBucket(2, 2).m_lstEntries.size(), 1u);
    EXPECT_EQ(pThree->GetBucket(2, 2).m_lstEntries[0].m_sidTag, CQSID("M7", true));
    ASSERT_EQ(pThree->GetBucket(3, 1).m_lstEntries.size(), 1u);
    EXPECT_EQ(pThree->GetBucket(3, 1).m_lstEntries[0].m_fWeight, 2.5f);
    EXPECT_EQ(pThree->GetBucket(3, 1).m_lstEntries[0].m_sidTag, CQSID("M007", true));
    EXPECT_EQ(pThree->GetBucket(1, 3).m_fTotal, 1.0f);

    // A list named only by the loot table is made with the default weights.
    CItemsList* pSeven = data.FindItemList(7);
    ASSERT_NE(pSeven, nullptr);
    EXPECT_EQ(pSeven->m_afLevelWeights[4], 100.0f);

    // The item in no list (its weight-0 row is skipped) goes to lists 0 and
    // 40 at their weights; the hidden one nowhere.
    CItemsList* pGeneric = data.FindItemList(0);
    ASSERT_NE(pGeneric, nullptr);
    EXPECT_STREQ(pGeneric->m_sName.GetText(), "GENERIC");
    ASSERT_EQ(pGeneric->GetBucket(1, 1).m_lstEntries.size(), 1u);
    EXPECT_EQ(pGeneric->GetBucket(1, 1).m_lstEntries[0].m_pTemplate, Item(31));
    EXPECT_EQ(pGeneric->GetBucket(1, 1).m_lstEntries[0].m_fWeight, 100.0f);
    ASSERT_EQ(data.FindItemList(40)->GetBucket(1, 1).m_lstEntries.size(), 1u);
    EXPECT_EQ(data.FindItemList(40)->GetBucket(1, 1).m_lstEntries[0].m_fWeight, 1.0f);
    ASSERT_NE(Item(32), nullptr);
    EXPECT_TRUE(Item(32)->IsHidden());
    // The generic list is the front of the lists.
    EXPECT_EQ(data.GetItemLists().front(), pGeneric);

    // Each listed item records its lists by number.
    TVarTreeItem* pInLists = Item(17)->GetTree()->FindChild(CQSID("in_lists", true));
    ASSERT_NE(pInLists, nullptr);
    EXPECT_EQ(ChildNames(*pInLists->m_pSubtree), "#3 #7 ");

    const std::vector<std::string> problems = Problems();
    EXPECT_EQ(problems.size(), 3u);
    EXPECT_TRUE(Has(problems, "Items list 3(Three) has 0 weight for quality 3 but contains items, weight changed to 1"));
    EXPECT_TRUE(Has(problems, "Item 99(Missing) not found, referenced by list 3(Three)"));
    EXPECT_TRUE(
        Has(problems, "Item 17(Claw) is marked in list 7(Seven), which is not found, creating with default weights"));
    // All of them in one summary box.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].substr(0, 8), "MESSAGE|");
}

TEST_F(LootTablesTest, DropsTakeCountsChancesAndWeightsAndAGenericDrop)
{
    WriteItems();
    Write("db/items/loot index.tsv", std::string(INDEX_COLUMNS) + "5\tFive\t2\t0\t0\t0\t0\n" +
                                         "3\tThree\t1\t1\t1\t1\t1\n");
    Write("db/items/loot.tsv", std::string(LOOT_COLUMNS) + "3\tThree\t30\t1\t\tThird\n");
    Write("db/items/drop.tsv", std::string(DROP_COLUMNS) + "1\tOne\t3\tThree\t50\t3\t2\t0\t0\t1\t0\t0\n" +
                                   "2\tTwo\t5\tFive\t\t\t\t\t\t\t\t\n" + "2\tTwo\t9\tNine\t\t\t\t\t\t\t\t\n" +
                                   "3\tZero\t3\tThree\t\t\t\t0\t0\t0\t0\t0\n");
    CGameData& data = Load();

    CDrop* pOne = data.FindDrop(1);
    ASSERT_NE(pOne, nullptr);
    ASSERT_EQ(pOne->m_lstEntries.size(), 1u);
    const TDropEntry& one = *pOne->m_lstEntries[0];
    EXPECT_EQ(one.m_iMinCount, 3);
    EXPECT_EQ(one.m_iMaxCount, 3);
    EXPECT_EQ(one.m_fChance, 50.0f);

    // No chance, counts or level columns: 100, 1..1 and the list's weights.
    CDrop* pTwo = data.FindDrop(2);
    ASSERT_NE(pTwo, nullptr);
    ASSERT_EQ(pTwo->m_lstEntries.size(), 1u);
    const TDropEntry& two = *pTwo->m_lstEntries[0];
    EXPECT_EQ(two.m_fChance, 100.0f);
    EXPECT_EQ(two.m_iMinCount, 1);
    EXPECT_EQ(two.m_iMaxCount, 1);
    EXPECT_EQ(std::vector<float>(two.m_afLevelWeights, two.m_afLevelWeights + 5),
              (std::vector<float>{2, 0, 0, 0, 0}));
    // A drop whose only row weighs nothing exists without entries.
    ASSERT_NE(data.FindDrop(3), nullptr);
    EXPECT_TRUE(data.FindDrop(3)->m_lstEntries.empty());

    // Without a drop 0 in the table: one item of the generic list.
    CDrop* pGeneric = data.FindDrop(0);
    ASSERT_NE(pGeneric, nullptr);
    EXPECT_EQ(data.GetDrops().front(), pGeneric);
    ASSERT_EQ(pGeneric->m_lstEntries.size(), 1u);
    const TDropEntry& generic = *pGeneric->m_lstEntries[0];
    EXPECT_EQ(generic.m_pList, data.FindItemList(0));
    EXPECT_EQ(generic.m_iMinCount, 1);
    EXPECT_EQ(generic.m_iMaxCount, 1);
    EXPECT_EQ(generic.m_fChance, 100.0f);
    EXPECT_EQ(generic.m_afLevelWeights[0], 100.0f);

    const std::vector<std::string> problems = Problems();
    EXPECT_TRUE(Has(problems, "Items List 3(Three) in drop 1(One) has min_count(3) > max_count(2)"));
    EXPECT_TRUE(Has(problems, "Items List 9(Nine) not found, referenced by drop 2(Two)"));
    EXPECT_TRUE(Has(problems, "Items List 3(Three) in drop 3(Zero) has zero weights for all levels, skipped"));
    // Drop 1 weighs quality 3 only: list 3 holds one human of it, none of
    // the other races; drop 2 weighs quality 1 of an empty list.
    EXPECT_TRUE(Has(problems, "Items List 3(Three) in drop 1(One) contains 1 level 3 item(s) for humans, required 3-3"));
    EXPECT_TRUE(Has(problems, "Items List 3(Three) in drop 1(One) contains 0 level 3 item(s) for aliens, required 3-3"));
    EXPECT_TRUE(Has(problems, "Items List 5(Five) in drop 2(Two) contains 0 level 1 item(s) for mutants, required 1-1"));
    EXPECT_EQ(problems.size(), 3u + 3u + 3u);
}
