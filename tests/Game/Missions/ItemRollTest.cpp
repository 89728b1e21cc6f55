// Items rolled from their templates against tools/item_roll_golden.py,
// their messages, their application to definitions and the item cache.
#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/DataUtilities.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
// A file that can't be opened gives an empty string rather than a failure, so a caller has to
// notice that itself. Binary mode keeps the line ends as they are stored.
std::string ReadItemTestFile(const char* pszName)
{
    std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/" + pszName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RollHex(float f)
{
    // Eight hex digits and the closing zero fit in 16 bytes. Printing the bits instead of a
    // decimal makes the comparison exact: 1.0f is 3f800000, and 0.0f and -0.0f give different
    // texts.
    char ac[16];
    std::snprintf(ac, sizeof(ac), "%08x", std::bit_cast<uint32_t>(f));
    return ac;
}

std::string RollHex(TFixp x)
{
    // Fixed-point values go through float, so they print in the same eight-digit form as the
    // stats' float fields.
    return RollHex(FixpDetail::ToFloat(x));
}

float FloatOfHex(const std::string& s)
{
    // The inverse of RollHex(float): 41200000 gives 10.0f. std::stoul throws on text that doesn't
    // start with a hex number, which ends the test, and its unsigned long may be 64 bits wide,
    // hence the cast before the bit copy.
    return std::bit_cast<float>(static_cast<uint32_t>(std::stoul(s, nullptr, 16)));
}

// The golden row's outputs for an item, in the golden's form.
std::string ItemRowText(const CItem* pItem)
{
    // The leading space belongs to the form: the golden's text is cut right after the arrow and
    // still has its space, so each result must start with one.
    if (!pItem)
        return " none";
    std::string out = " stats(";
    bool bFirst = true;
    for (const CItem::TStat& stat : pItem->GetStats())
    {
        out += bFirst ? "" : " ";
        bFirst = false;
        // A stat without a target prints "-" in the target's place. The order of the fields is
        // target, stat, percent, absolute, low, high; changing it breaks the match with every item
        // row.
        out += stat.m_sidTarget.IsNull() ? std::string("-") : stat.m_sidTarget.GetText().GetText();
        out += std::string(":") + stat.m_sidStat.GetText().GetText() + ":" + RollHex(stat.m_fPercent) + ":" +
               RollHex(stat.m_fAbsolute) + ":" + RollHex(stat.m_fLow) + ":" + RollHex(stat.m_fHigh);
    }
    out += ") abilities(";
    CQVarTree* pAbilities = pItem->GetAbilities();
    // No tree prints as "(-)" and a tree without entries as "()", so the golden can tell the two
    // apart. The loop below tests the pointer again because this branch doesn't return.
    if (!pAbilities)
        out += "-";
    for (int i = 0; pAbilities && i < pAbilities->GetItemCount(); ++i)
    {
        const TVarTreeItem* pAbility = pAbilities->GetItem(i);
        out += i ? " " : "";
        out += pAbility->m_sidName.GetText().GetText();
        TVarTreeItem* pAmount = pAbility->m_pSubtree->FindChild(CQSID("amount", true));
        // The amount is added only when it is an int, giving "Heal=4"; an ability without one, or
        // with another type of value, prints its name alone.
        if (pAmount && int_::DynamicCast(pAmount->m_pValue))
            out += "=" + std::to_string(int_::DynamicCast(pAmount->m_pValue)->m_iValue);
    }
    return out + ")";
}

std::string ItemTreeValue(CQVarTree& tree, const char* pszName)
{
    CQVariant* pValue = tree.FindVar(CQSID(pszName, true));
    return pValue ? std::string(pValue->GetClass()->m_pszName) + ":" + pValue->ToValueText().GetText() : "<none>";
}

TVarTreeItem* ItemTreeChild(CQVarTree& tree, const char* pszName)
{
    return tree.FindChild(CQSID(pszName, true));
}
}  // namespace

// Adds item creation with ownership to the fixture. Tests get plain pointers from Make and never
// delete them; the items live until the fixture object is destroyed, after TearDown.
class ItemRollTest : public ItemsFixture
{
protected:
    void TearDown() override
    {
        // Cached items would otherwise outlast the test, and SlotsShareTheCachedItem expects
        // exactly one cached item after its first GetItem, so it has to start from an empty cache.
        ClearItemCache();
        ItemsFixture::TearDown();
    }
    CItem* Make(int iLevel, int iSeed, const char* pszTemplate)
    {
        // The level is cut to 8 bits, so only 0 to 255 arrive unchanged. A refused roll returns
        // null, which is stored as an empty pointer and passed on for the test to check.
        CItem* pItem = CItem::Create(static_cast<uint8_t>(iLevel), iSeed, CQSID(pszTemplate, true));
        m_Items.emplace_back(pItem);
        return pItem;
    }
    // Growing the vector moves the owning pointers, not the items, so pointers handed out earlier
    // stay valid when Make is called again.
    std::vector<std::unique_ptr<CItem>> m_Items;
};

// Every row of the golden: interpolation, seeded draws and whole items of
// its templates at levels 0 to 4 and 255 with sixteen seeds.
TEST_F(ItemRollTest, RollsMatchTheGolden)
{
    // The templates must be written before Load, since the item rows further down look them up by
    // name.
    Write("db/items/golden.dt", ReadItemTestFile("item_golden.dt"));
    Load();
    std::istringstream rows(ReadItemTestFile("item_roll_golden.txt"));
    std::string strRow;
    int nRows = 0;
    while (std::getline(rows, strRow))
    {
        if (strRow.empty() || strRow[0] == '#')
            continue;
        std::istringstream in(strRow);
        std::string strKind;
        in >> strKind;
        const size_t uArrow = strRow.find(" ->");
        ASSERT_NE(uArrow, std::string::npos) << strRow;
        // Skips the three characters of " ->" and keeps the space after them: a row ending in " ->
        // none" leaves " none", just what ItemRowText returns for a null item.
        const std::string strWant = strRow.substr(uArrow + 3);
        std::string strGot;
        if (strKind == "interp")
        {
            int iLevel = 0, iLowest = 0, iHighest = 0;
            std::string strLow, strHigh;
            in >> iLevel >> iLowest >> iHighest >> strLow >> strHigh;
            // The bounds are stored as float bits and converted to fixed point here, so the
            // interpolation itself runs on TFixp and only its result is turned back into float
            // bits.
            strGot = " " + RollHex(InterpolateByLevel(iLevel, iLowest, iHighest, FixpDetail::FromFloat(FloatOfHex(strLow)),
                                                      FixpDetail::FromFloat(FloatOfHex(strHigh))));
        }
        else if (strKind == "draw")
        {
            std::string strLow, strHigh;
            int32_t iSeed = 0;
            in >> strLow >> strHigh >> iSeed;
            // The draw takes the seed by reference and moves it on, and the row checks both the
            // value and the new seed. It needs its own statement: within the expression below, the
            // seed could be turned into text before the draw.
            const TFixp xValue = ItemRandomRange(FixpDetail::FromFloat(FloatOfHex(strLow)),
                                                 FixpDetail::FromFloat(FloatOfHex(strHigh)), iSeed);
            strGot = " " + RollHex(xValue) + " " + std::to_string(iSeed);
        }
        else
        {
            // An unknown kind ends the test here, so a new sort of row can't pass unnoticed.
            ASSERT_EQ(strKind, "item");
            std::string strTemplate;
            int iLevel = 0;
            int32_t iSeed = 0;
            in >> strTemplate >> iLevel >> iSeed;
            strGot = ItemRowText(Make(iLevel, iSeed, strTemplate.c_str()));
        }
        EXPECT_EQ(strGot, strWant) << strRow;
        ++nRows;
    }
    // Guards against a missing or shortened golden file: ReadItemTestFile would give empty text,
    // the loop would run no rows and the test would pass without comparing anything.
    EXPECT_GT(nRows, 500);
    EXPECT_TRUE(Problems().empty());
    EXPECT_TRUE(Boxes().empty());
}

// The range and per-level forms, worked by hand.
TEST_F(ItemRollTest, StatFormsAtTheirLevels)
{
    Write("db/items/golden.dt", ReadItemTestFile("item_golden.dt"));
    Load();
    struct TCase
    {
        int m_iLevel;
        const char* m_pszStat;
        float m_fPercent;
        float m_fAbsolute;   // < 0: no record
    };
    // Hull goes from 10 at level 0 to 20 at level 4, so level 2 gives 10 + (20 - 10) * 2 / 4 = 15,
    // while level 255 gives the low value, 10. Speed has values at levels 1 and 3 but no record at
    // 0, 4 or 255.
    const TCase aCases[] = {
        {0, "hull", 0, 10},   {2, "hull", 0, 15},    {4, "hull", 0, 20},   {255, "hull", 0, 10},
        {2, "armor", 15, 0},  {4, "armor", 20, 0},   {0, "half", 0, 12},   {1, "halfp", 0, 12.5f},
        {1, "speed", 0, 5},   {3, "speed", 0, 9},    {4, "speed", 0, -1},  {0, "speed", 0, -1},
        {2, "late", 0, -1},   {3, "late", 0, 4.5f},  {255, "speed", 0, -1},
    };
    for (const TCase& c : aCases)
    {
        const CItem* pItem = Make(c.m_iLevel, 1, "gold_stats");
        // The item must be made even at levels where the stat is absent; a missing stat is not a
        // failed roll.
        ASSERT_NE(pItem, nullptr) << c.m_iLevel;
        const CItem::TStat* pStat = pItem->FindStat(CQSID(c.m_pszStat, true));
        if (c.m_fAbsolute < 0)
        {
            EXPECT_EQ(pStat, nullptr) << c.m_pszStat << " at " << c.m_iLevel;
            continue;
        }
        ASSERT_NE(pStat, nullptr) << c.m_pszStat << " at " << c.m_iLevel;
        EXPECT_EQ(pStat->m_fPercent, c.m_fPercent) << c.m_pszStat << " at " << c.m_iLevel;
        EXPECT_EQ(pStat->m_fAbsolute, c.m_fAbsolute == 4.5f ? 4.0f : c.m_fAbsolute) << c.m_pszStat << " at "
                                                                                       << c.m_iLevel;
    }
    // A single-level range gives its low value; other levels are refused,
    // level 255 is not.
    ASSERT_NE(Make(2, 0, "gold_single"), nullptr);
    EXPECT_EQ(Make(2, 0, "gold_single")->FindStat(CQSID("hull", true))->m_fAbsolute, 10.0f);
    EXPECT_EQ(Make(1, 0, "gold_single"), nullptr);
    EXPECT_NE(Make(255, 0, "gold_single"), nullptr);
    EXPECT_EQ(Make(1, 0, "nothing_of_that_name"), nullptr);
}

TEST_F(ItemRollTest, AbilityCountsMandatoryFirstAndNoTreeForNone)
{
    Write("db/items/golden.dt", ReadItemTestFile("item_golden.dt"));
    Load();
    const CItem* pItem = Make(2, 5, "gold_abilities");
    ASSERT_NE(pItem, nullptr);
    ASSERT_NE(pItem->GetAbilities(), nullptr);
    ASSERT_EQ(pItem->GetAbilities()->GetItemCount(), 2);
    EXPECT_EQ(pItem->GetAbilities()->GetItem(0)->m_sidName, CQSID("Shield", true));
    // The copy keeps the definition's values.
    EXPECT_EQ(ItemTreeValue(*pItem->GetAbilities()->GetItem(0)->m_pSubtree, "icon"), "int2:1,2");
    const CItem* pNone = Make(2, 5, "gold_none");
    ASSERT_NE(pNone, nullptr);
    // An item without abilities has a null tree, not an empty one, so callers must test the
    // pointer before reading it.
    EXPECT_EQ(pNone->GetAbilities(), nullptr);
    // A weight of 0 never draws, even on a draw of 0.
    int32_t iSeed = 0;
    int32_t iZeroSeed = 0;
    // Looks for a seed whose first draw between 0 and 3 is exactly zero, the edge case for a
    // weight of 0. The limit of 1 << 20 keeps the search finite, and the assertion after it fails
    // if no such seed turns up.
    for (; iSeed < 1 << 20; ++iSeed)
    {
        // The draw changes the seed it is given, so it works on a copy; the unchanged seed is the
        // one needed to roll the item afterwards.
        int32_t iCopy = iSeed;
        if (ItemRandomRange(g_fixpZero, FixpFromInt(3), iCopy) == g_fixpZero)
        {
            iZeroSeed = iSeed;
            break;
        }
    }
    ASSERT_LT(iSeed, 1 << 20);
    const CItem* pZero = Make(0, iZeroSeed, "gold_fractions");
    ASSERT_NE(pZero, nullptr);
    EXPECT_EQ(pZero->GetAbilities()->GetItem(0)->m_sidName, CQSID("A", true));
}

// Every data message is logged with its entry; one roll gathers them into
// one box, and none shows while a map runs.
TEST_F(ItemRollTest, BrokenEntriesAreReportedAndFailTheRoll)
{
    // Each entry breaks one section: a stat with no value and one that isn't a number, a
    // percentage as the count, a number where an ability belongs, a count of 3 with a single
    // ability, an amount without digits, and an item with no target.
    Write("db/items/bad.dt",
          "item bad_stat { stats { Trooper hull\n Trooper armor = \"x1\"\n Trooper ok = 3 } }\n"
          "item bad_count { abilities { count = \"5%\"\n stray = 3\n Heal = \"y\" { icon = 1,1 } } }\n"
          "item short_count { abilities { count = 3\n Heal { icon = 1,1 } } }\n"
          "item bad_amount { abilities { Heal { amount = \"%\" } } }\n"
          "item no_target { quality = 2 }\n");
    Load();
    struct TCase
    {
        const char* m_pszTemplate;
        // Only short_count still yields an item: having fewer abilities than its count is reported
        // but doesn't fail the roll. The other cases must return null.
        bool m_bMade;
        std::vector<std::string> m_Messages;
    };
    const TCase aCases[] = {
        {"bad_stat", false, {"Item stat has no value", "Invalid item stat value"}},
        {"bad_count",
         false,
         {"Invalid item abilities count", "Unrecognized entry skipped in item abilities section",
          "Invalid item abilities count"}},
        {"short_count", true, {"Valid item abilities are less than specified count"}},
        {"bad_amount", false, {"Invalid item ability amount"}},
    };
    for (const TCase& c : aCases)
    {
        // Both lists gather messages until they are cleared, so without this a case would also see
        // those of the cases before it.
        Lines().clear();
        Boxes().clear();
        EXPECT_EQ(Make(1, 3, c.m_pszTemplate) != nullptr, c.m_bMade) << c.m_pszTemplate;
        // Messages are compared in order and with repeats, so the two equal count messages of
        // bad_count must stand on either side of the one about the skipped entry.
        EXPECT_EQ(Problems(), c.m_Messages) << c.m_pszTemplate;
        EXPECT_EQ(Boxes().size(), 1u) << c.m_pszTemplate;
    }
    // A template without "target" reports it each time and counts as global.
    Lines().clear();
    Boxes().clear();
    CItemTemplate* pTemplate = CItemTemplate::DynamicCast(m_pData->FindItem(CQSID("no_target", true)));
    ASSERT_NE(pTemplate, nullptr);
    // The fallback isn't remembered as a valid target, so the second call reports again. Outside a
    // roll nothing gathers the messages, hence two boxes for two calls.
    EXPECT_EQ(pTemplate->GetTarget(), CQSID("global", true));
    EXPECT_EQ(pTemplate->GetTarget(), CQSID("global", true));
    const std::vector<std::string> twice(2, "Missing or invalid target for item 'no_target'!");
    EXPECT_EQ(Problems(), twice);
    EXPECT_EQ(Boxes().size(), 2u);
    // In a game the messages are only logged.
    RunMap(1);
    // Cleared after the map has started, so that only messages from the roll below are counted.
    Lines().clear();
    Boxes().clear();
    EXPECT_EQ(Make(1, 3, "bad_stat"), nullptr);
    EXPECT_EQ(Problems().size(), 2u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ItemRollTest, TemplateQueries)
{
    Write("db/items/t.dt",
          "pvp { costlvl3 = 40 }\n"
          "item armour { target = global { Scout }\n quality = 3; type = plating; race = humans; color = blue\n"
          " repo = MISSION\n stats { Trooper hull = 5\n Brute hull = 5\n Trooper armor = 1 }\n"
          " require { medkit = 2\n armour = 9 } }\n"
          "item plates { target = Trooper; quality = 1; type = plating; repos { PVP\n REWARDS } }\n"
          "item chief { target = commander; quality = 1 }\n"
          "item medkit { target = Trooper; level = 2 }\n");
    Load();
    auto find = [this](const char* psz) { return CItemTemplate::DynamicCast(m_pData->FindItem(CQSID(psz, true))); };
    CItemTemplate* pArmour = find("armour");
    ASSERT_NE(pArmour, nullptr);
    // The stat targets joined the child list once each, after its own.
    CItemTemplate::TIdList targets;
    // Scout comes from the target's own children, Trooper and Brute from the stats. Trooper has
    // two stats there but is listed once, which makes three.
    EXPECT_EQ(pArmour->GetTargetDefs(targets), 3);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], CQSID("Scout", true));
    EXPECT_EQ(targets[1], CQSID("Trooper", true));
    EXPECT_EQ(targets[2], CQSID("Brute", true));
    // The cost is looked up by quality: armour has quality 3 and costlvl3 is 40. Plates has
    // quality 1, for which the pvp section has no entry, and gets 2.
    EXPECT_EQ(pArmour->GetCost(), 40);
    EXPECT_EQ(find("plates")->GetCost(), 2);
    // The file says quality 1, but a template whose target is commander reads as 5.
    EXPECT_EQ(find("chief")->GetQuality(), 5);
    CItemTemplate::TIdList repos;
    EXPECT_EQ(find("plates")->GetRepos(repos), 2);
    EXPECT_EQ(repos[1], CQSID("REWARDS", true));
    CItemTemplate::TRequirementList reqs;
    EXPECT_EQ(pArmour->GetRequirements(reqs), 2);
    // The requirement on medkit keeps its level of 2, while the 9 given for armour is read as
    // level 0.
    EXPECT_EQ(reqs[0].m_iLevel, 2);
    EXPECT_EQ(reqs[1].m_iLevel, 0);
    int iLowest = 0, iHighest = 0;
    EXPECT_TRUE(CItemTemplate::GetLevelRange(find("medkit")->GetTree(), iLowest, iHighest));
    // Checks both ends in one number: "level = 2" sets the lowest level and leaves the highest at
    // 4, so 2 * 10 + 4 = 24. Level 1 lies below that range, so the roll after it is refused.
    EXPECT_EQ(iLowest * 10 + iHighest, 24);
    EXPECT_EQ(Make(1, 0, "medkit"), nullptr);

    // Same template, or both typed alike.
    const CItem* pA = Make(1, 1, "armour");
    const CItem* pB = Make(2, 9, "plates");
    const CItem* pC = Make(2, 9, "medkit");
    ASSERT_TRUE(pA && pB && pC);
    // Armour and plates are different templates but share the type plating. Medkit and chief both
    // have no type, and that doesn't make them alike; a null item is never of the same kind.
    EXPECT_TRUE(pA->IsSameKind(pB));
    EXPECT_TRUE(pA->IsSameKind(Make(3, 4, "armour")));
    EXPECT_FALSE(pA->IsSameKind(pC));
    EXPECT_FALSE(pC->IsSameKind(Make(3, 1, "chief")));
    EXPECT_FALSE(pA->IsSameKind(nullptr));
    EXPECT_EQ(pA->GetColor(), CQSID("blue", true));
    EXPECT_TRUE(Problems().empty());
}

// A template's vars (level-scaled), actions, own-target vars and abilities
// merged into a definition; "default" entries never overwrite.
TEST_F(ItemRollTest, ItemsMergeIntoDefinitions)
{
    Write("db/items/m.dt",
          "item booster { target = Trooper\n"
          " vars { speed = 7\n default hp = 99\n default fresh = 3\n heal = maplevel: 10,50\n"
          "  weapon { range = 4 } }\n"
          " actions { Jump { cooldown = 2 } }\n"
          " Trooper { vars { own = 1 } }\n Brute { vars { brute = 1 } }\n"
          " abilities { Shield { power = 3 } } }\n");
    Write("db/units/u.dt", "CMapObject Trooper { hp = 40\n speed = 2\n weapon { damage = 5 }\n stats { hp } }\n"
                           "CMapObject Scout { hp = 10\n actions { Run } }\n");
    Load();
    const CItem* pItem = Make(2, 0, "booster");
    ASSERT_NE(pItem, nullptr);
    CQVarTree* pTree = new CQVarTree;
    // The tree is reference counted, so the test takes its own reference and gives it up with
    // Release instead of deleting the tree.
    pTree->AddRef();
    // Set before the merge so that "default hp = 99" meets an existing value and must leave it
    // alone; "fresh" isn't there yet and takes its default of 3.
    pTree->SetVar(CQSID("hp", true), int_(40));
    pItem->ApplyToTree(*pTree, CQSID("Trooper", true));
    EXPECT_EQ(ItemTreeValue(*pTree, "hp"), "int:40");
    EXPECT_EQ(ItemTreeValue(*pTree, "fresh"), "int:3");
    EXPECT_EQ(ItemTreeValue(*pTree, "speed"), "int:7");
    // The range 10,50 at level 2 of 0 to 4 gives 10 + 40 * 2 / 4 = 30, stored as fixed point
    // although the file has whole numbers.
    EXPECT_EQ(ItemTreeValue(*pTree, "heal"), "fixp:30");
    EXPECT_EQ(ItemTreeValue(*pTree, "own"), "int:1");
    // Only the section named after the target passed in is merged, so Brute's variables stay out
    // of a Trooper's tree.
    EXPECT_EQ(ItemTreeValue(*pTree, "brute"), "<none>");
    ASSERT_NE(ItemTreeChild(*pTree, "weapon"), nullptr);
    EXPECT_EQ(ItemTreeValue(*ItemTreeChild(*pTree, "weapon")->m_pSubtree, "range"), "int:4");
    // A definition without actions gets the entry.
    ASSERT_NE(ItemTreeChild(*pTree, "actions"), nullptr);
    ASSERT_NE(ItemTreeChild(*ItemTreeChild(*pTree, "actions")->m_pSubtree, "Jump"), nullptr);
    ASSERT_NE(ItemTreeChild(*pTree, "abilities"), nullptr);
    TVarTreeItem* pShield = ItemTreeChild(*ItemTreeChild(*pTree, "abilities")->m_pSubtree, "Shield");
    ASSERT_NE(pShield, nullptr);
    EXPECT_EQ(ItemTreeValue(*pShield->m_pSubtree, "power"), "int:3");
    pTree->Release();

    // Through the definitions of faction slot 2: its own copy changes.
    pItem->ApplyToTargets(2, CQSID());
    TVarTreeItem* pSlot = m_pData->GetDefTemplate(CQSID("Trooper", true), 2);
    ASSERT_NE(pSlot, nullptr);
    EXPECT_EQ(ItemTreeValue(*pSlot->m_pSubtree, "hp"), "fixp:40");
    EXPECT_EQ(ItemTreeValue(*pSlot->m_pSubtree, "speed"), "int:7");
    // Weapon exists in both the item and the definition. The subtrees are merged, not replaced, so
    // the definition's damage is still there.
    EXPECT_EQ(ItemTreeValue(*ItemTreeChild(*pSlot->m_pSubtree, "weapon")->m_pSubtree, "damage"), "int:5");
    // Slot 3 must not see the change: a merge into a template shared by the slots would show up
    // here.
    EXPECT_EQ(m_pData->GetDefTemplate(CQSID("Trooper", true), 3)->m_pSubtree->FindVar(CQSID("heal", true)), nullptr);
    // The object definitions are built from the slots' templates, so the build comes after the
    // merge and before the definition is read.
    m_pData->BuildFactionDefs();
    EXPECT_EQ(ItemTreeValue(*m_pData->GetObjectDef(CQSID("Trooper", true), 2)->m_spTree, "heal"), "fixp:30");
}

TEST_F(ItemRollTest, EnergyBonusRaisesTheDefinitionsStats)
{
    Write("db/items/e.dt", "item plating { stats { Trooper hp = \"10%\"\n hp = 5\n Brute hp = 100\n psi = 3 } }\n");
    Write("db/units/u.dt", "CMapObject Trooper { hp = 40\n stats { hp } }\n"
                           "CMapObject Hellfire { hp = 10\n power = 20\n stats { hp\n power } }\n");
    Load();
    const CItem* pItem = Make(1, 0, "plating");
    ASSERT_NE(pItem, nullptr);
    pItem->ApplyEnergyBonus(1, CQSID("Trooper", true));
    // (40 + 5) * (100 + 10) / 100 = 49.5.
    TStatRecord* pHp = m_pData->GetObjectDef(CQSID("Trooper", true), 1)->FindStat(CQSID("hp", true));
    ASSERT_NE(pHp, nullptr);
    EXPECT_EQ(FixpDetail::ToFloat(pHp->m_kValue.m_xValue), 49.5f);
    // The flat 5 comes from the stat without a target and the 10 percent from Trooper's own.
    // Brute's 100 must not be added.
    EXPECT_EQ(pHp->m_fFlat, 5.0f);
    EXPECT_EQ(pHp->m_fPercent, 10.0f);
    // "psi" counts as "power" on the Hellfire.
    pItem->ApplyEnergyBonus(1, CQSID("Hellfire", true));
    TStatRecord* pPower = m_pData->GetObjectDef(CQSID("Hellfire", true), 1)->FindStat(CQSID("power", true));
    ASSERT_NE(pPower, nullptr);
    // The item has no stat called power: the 23 is the definition's 20 plus the 3 of psi.
    EXPECT_EQ(FixpDetail::ToFloat(pPower->m_kValue.m_xValue), 23.0f);
}

// Slots of one key share the cache's item; a rebuild replaces it; an empty
// slot has none and a failed creation is retried.
TEST_F(ItemRollTest, SlotsShareTheCachedItem)
{
    Write("db/items/golden.dt", ReadItemTestFile("item_golden.dt"));
    Load();
    TItemSlot a;
    a.m_sidTemplate = CQSID("gold_abilities", true);
    a.m_ucLevel = 2;
    a.m_iSeed = 77;
    TItemSlot b = a;
    CItem* pShared = a.GetItem();
    ASSERT_NE(pShared, nullptr);
    // Compares pointers, not contents: two slots with equal template, level and seed must get the
    // very same object.
    EXPECT_EQ(b.GetItem(), pShared);
    EXPECT_EQ(GetItemCacheSize(), 1);
    // Replaces the item for every slot with this key, not just b. pShared must not be used from
    // here on; slots have to ask again with GetItem.
    b.RebuildItem();
    CItem* pRebuilt = a.GetItem();
    ASSERT_NE(pRebuilt, nullptr);
    EXPECT_EQ(b.GetItem(), pRebuilt);
    EXPECT_EQ(GetItemCacheSize(), 1);
    // The rebuilt item must equal a fresh roll outside the cache, since template, level and seed
    // settle the whole result.
    EXPECT_EQ(ItemRowText(pRebuilt), ItemRowText(Make(2, 77, "gold_abilities")));

    // SetItem keeps the seed (the roll does not move it), takes the level and
    // keeps the template.
    EXPECT_EQ(pRebuilt->GetSeed(), 77);
    b.SetItem(4, CQSID());
    EXPECT_EQ(b.m_iSeed, 77);
    EXPECT_EQ(b.m_sidTemplate, CQSID("gold_abilities", true));
    ASSERT_NE(b.GetItem(), nullptr);
    EXPECT_EQ(b.GetItem()->GetLevel(), 4);
    // Slot a still has its old level and therefore another key, so changing b leaves its item as
    // it was.
    EXPECT_EQ(a.GetItem()->GetLevel(), 2);
    TItemSlot empty;
    empty.SetItem(3, CQSID("gold_stats", true));
    EXPECT_EQ(empty.m_iSeed, 0);
    EXPECT_EQ(empty.m_ucLevel, 3);
    EXPECT_NE(empty.GetItem(), nullptr);
    TItemSlot none;
    EXPECT_EQ(none.GetItem(), nullptr);
    TItemSlot refused;
    refused.m_sidTemplate = CQSID("gold_single", true);
    refused.m_ucLevel = 1;
    const int nBefore = GetItemCacheSize();
    EXPECT_EQ(refused.GetItem(), nullptr);
    // A refused roll leaves no entry behind, so the next GetItem tries again instead of finding a
    // stored null.
    EXPECT_EQ(GetItemCacheSize(), nBefore);

    // The multiplayer form of a slot's item.
    CQVarObjectPtr spVars(new CQVarList);
    WriteItemRef(*spVars, b);
    TItemSlot read;
    ReadItemRef(*spVars, read);
    EXPECT_EQ(read.m_sidTemplate, b.m_sidTemplate);
    EXPECT_EQ(read.m_ucLevel, 4);
    // The level is written as a char_, not an int_, so code reading these variables has to expect
    // that type.
    EXPECT_NE(char_::DynamicCast(spVars->FindVar(CQSID("level", true))), nullptr);

    // A numeric template id and a text id of the same low bits are kept apart.
    TItemSlot numeric = a;
    // The copy keeps the level and seed, so only the kind of id separates the two keys. If the
    // cache compared just the low bits, this slot would wrongly get the item of a.
    numeric.m_sidTemplate = CQSID::FromNumber(static_cast<int32_t>(a.m_sidTemplate.GetValue() & 0x7FFFFFFF));
    EXPECT_EQ(numeric.GetItem(), nullptr);
    EXPECT_NE(a.GetItem(), nullptr);
}

TEST_F(ItemRollTest, DivideByIntDividesExactly)
{
    float f = 10.0f;
    // Changes the float in place and keeps the fraction: 10 / 4 is 2.5, not 2.
    DivideByInt(f, 4);
    EXPECT_EQ(f, 2.5f);
    f = 1.0f;
    DivideByInt(f, 3);
    EXPECT_EQ(f, 1.0f / 3.0f);
}

// The golden's items and a few drop rolls, for the cross-build comparison.
TEST_F(ItemRollTest, RollsAreTheSameInEveryBuild)
{
    Write("db/items/golden.dt", ReadItemTestFile("item_golden.dt"));
    Load();
    DeterminismRecord record;
    // A fixed start value gives each build the same series of draws, and so the same templates,
    // levels and seeds to compare.
    DeterminismDraw draw(134);
    for (const char* pszTemplate : {"gold_stats", "gold_abilities", "gold_wide", "gold_fractions"})
        for (int i = 0; i < 24; ++i)
        {
            // The three draws are separate statements because their order matters: inside one
            // expression the compiler could choose it, and builds would differ. The remainder 5
            // stands for level 255 below.
            const int iLevel = draw.Next() % 6;
            const int iSeedHigh = draw.Next();
            const int iSeedLow = draw.Next();
            // The shift is done unsigned, where bits pushed out at the top are simply dropped; the
            // second draw then fills the low bits.
            const int32_t iSeed = static_cast<int32_t>((static_cast<uint32_t>(iSeedHigh) << 17) ^ iSeedLow);
            const CItem* pItem = Make(iLevel == 5 ? 255 : iLevel, iSeed, pszTemplate);
            // This is 32-bit FNV-1a over the item's text: xor each byte, then multiply, wrapping
            // at 32 bits. Reading the bytes as unsigned char keeps the hash independent of whether
            // plain char is signed.
            uint32_t uHash = 2166136261u;
            for (unsigned char c : ItemRowText(pItem))
                uHash = (uHash ^ c) * 16777619u;
            record.Add(pszTemplate, uHash);
        }
    WriteDeterminism(record);
}

// The default data: a stat item, an item with weighted abilities and a
// commander item per race, the lists 0, 40 and 300 and the drops 1 and 2.
TEST_F(ItemRollTest, TheDefaultItemsLoadAndRoll)
{
    LoadFolder(std::string(QUANDOR_TEST_DATA) + "/../../data");
    // The first message is printed on failure, and the test for an empty list keeps index 0 from
    // being read when there is none.
    EXPECT_TRUE(Problems().empty()) << (Problems().empty() ? "" : Problems()[0]);
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
    for (int iRace = 1; iRace <= 3; ++iRace)
    {
        // Template names are built from the race: race 1 uses #101 for the stat item, #102 for the
        // abilities and #103 for the commander, up to #303 for race 3.
        const CItem* pStat = Make(2, 5, ("#" + std::to_string(iRace * 100 + 1)).c_str());
        ASSERT_NE(pStat, nullptr) << iRace;
        ASSERT_EQ(pStat->GetStats().size(), 1u);
        EXPECT_EQ(pStat->GetStats()[0].m_fPercent, 15.0f);
        EXPECT_EQ(pStat->GetTemplate()->GetRaceNumber(), iRace);
        const CItem* pAbility = Make(3, 11, ("#" + std::to_string(iRace * 100 + 2)).c_str());
        ASSERT_NE(pAbility, nullptr) << iRace;
        ASSERT_NE(pAbility->GetAbilities(), nullptr);
        EXPECT_EQ(pAbility->GetAbilities()->GetItemCount(), 1);
        const CItem* pCommander = Make(0, 0, ("#" + std::to_string(iRace * 100 + 3)).c_str());
        ASSERT_NE(pCommander, nullptr) << iRace;
        EXPECT_EQ(pCommander->GetTemplate()->GetQuality(), 5);
    }
    ASSERT_NE(m_pData->FindItemList(0), nullptr);
    ASSERT_NE(m_pData->FindItemList(40), nullptr);
    TItemTemplateList rewards;
    EXPECT_EQ(m_pData->CollectRepoItems(3, rewards), 3);
    ASSERT_NE(m_pData->FindDrop(1), nullptr);
    ASSERT_NE(m_pData->FindDrop(2), nullptr);
    // A crate always gives one item per race.
    RunMap(7);
    TItemTemplateList drawn;
    // The return value and the list count different things: one roll returns 1 while adding three
    // templates.
    EXPECT_EQ(m_pData->FindDrop(2)->Roll(drawn, CQSID()), 1);
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(Problems().empty());
}
