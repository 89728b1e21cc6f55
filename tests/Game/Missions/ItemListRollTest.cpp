// Weighted picks from item lists and drop rolls, with the map's draws
// scripted: RandomRangeF(low, high) is low + (next mod 1000001) / 1000000
// times (high - low), so a draw of 0 gives low and 1000000 gives high.
#include "Src/Common/Data/DataUtilities.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

class ItemListRollTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        Write("db/items/l.dt",
              "item hZ { race = humans; quality = 1 }\nitem hA { race = humans; quality = 1 }\n"
              "item hB { race = humans; quality = 1 }\nitem h3 { race = humans; quality = 3 }\n"
              "item h5 { race = humans; quality = 5 }\nitem m1 { race = mutants; quality = 1 }\n"
              "item a1 { race = aliens; quality = 1 }\n");
        Load();
        RunMap(1).ScriptRandom(&m_Draws);
        m_List.AddTemplate(T("hZ"), 0.0f, CQSID());
        m_List.AddTemplate(T("hA"), 2.0f, CQSID());
        m_List.AddTemplate(T("hB"), 3.0f, CQSID());
        m_List.AddTemplate(T("h5"), 1.0f, CQSID());
        m_List.AddTemplate(T("m1"), 1.0f, CQSID());
        m_List.AddTemplate(T("a1"), 1.0f, CQSID());
    }
    void TearDown() override
    {
        m_pMap->ScriptRandom(nullptr);
        ItemsFixture::TearDown();
    }
    CItemTemplate* T(const char* psz) { return CItemTemplate::DynamicCast(m_pData->FindItem(CQSID(psz, true))); }
    void Draws(std::vector<uint32_t> values)
    {
        m_Draws.m_Values = std::move(values);
        m_Draws.m_iDraws = 0;
    }
    // A drop of one entry over the test's list.
    CDrop& Drop(float fChance, int iMin, int iMax, std::vector<float> weights)
    {
        m_spDrop.reset(new CDrop(9, "test"));
        TDropEntry* pEntry = new TDropEntry;
        pEntry->m_pList = &m_List;
        pEntry->m_fChance = fChance;
        pEntry->m_iMinCount = iMin;
        pEntry->m_iMaxCount = iMax;
        for (size_t i = 0; i < weights.size(); ++i)
            pEntry->m_afLevelWeights[i] = weights[i];
        m_spDrop->m_lstEntries.push_back(pEntry);
        return *m_spDrop;
    }
    std::string Names(const TItemTemplateList& list)
    {
        std::string s;
        for (CItemTemplate* p : list)
            s += std::string(s.empty() ? "" : " ") + p->m_sidId.GetText().GetText();
        return s;
    }

    ScriptedRandom m_Draws;
    CItemsList m_List{77, "test"};
    std::unique_ptr<CDrop> m_spDrop;
};

TEST_F(ItemListRollTest, PicksFollowTheWeightsAndSkipEmptyOnes)
{
    const CQSID sidHumans("humans", true);
    struct TCase
    {
        uint32_t m_uDraw;
        int m_iLow, m_iHigh;
        const char* m_pszWant;
    };
    // Humans: quality 1 holds hZ 0, hA 2, hB 3 (total 5); quality 5 h5 1.
    const TCase aCases[] = {
        {0, 1, 1, "hA"},         // x = 0: the weight 0 entry is passed over
        {400000, 1, 1, "hA"},    // x = 2: not greater than hA's 2
        {400001, 1, 1, "hB"},    // x a little above 2
        {1000000, 1, 1, "hB"},   // x = 5
        {1000000, 1, 5, "h5"},   // x = 6 over both buckets
        {833333, 1, 5, "hB"},    // x = 4.999998
        {0, 0, 9, "hA"},         // qualities clamped to 1..5
        {1000000, 5, 5, "h5"},
    };
    for (const TCase& c : aCases)
    {
        Draws({c.m_uDraw});
        CItemTemplate* pPick = m_List.PickRandom(true, c.m_iLow, c.m_iHigh, sidHumans);
        ASSERT_NE(pPick, nullptr) << c.m_uDraw;
        EXPECT_EQ(std::string(pPick->m_sidId.GetText().GetText()), c.m_pszWant) << c.m_uDraw << " " << c.m_iLow;
        EXPECT_EQ(m_Draws.m_iDraws, 1);
    }
    // Nothing in the range, or no race: no pick and no draw.
    Draws({0});
    EXPECT_EQ(m_List.PickRandom(true, 2, 4, sidHumans), nullptr);
    EXPECT_EQ(m_List.PickRandom(true, 1, 5, CQSID("orcs", true)), nullptr);
    EXPECT_EQ(m_Draws.m_iDraws, 0);
    // A list whose only filled bucket is quality 3 always gives it.
    CItemsList only3(78, "three");
    only3.AddTemplate(T("h3"), ITEM_WEIGHT_UNSPECIFIED, CQSID());
    for (uint32_t uDraw : {0u, 500000u, 1000000u})
    {
        Draws({uDraw});
        EXPECT_EQ(only3.PickRandom(true, 1, 5, sidHumans), T("h3"));
    }
}

TEST_F(ItemListRollTest, DropRollsDrawChanceCountQualityAndPick)
{
    const CQSID sidHumans("humans", true);
    // Chance 100: no chance draw; the count generator is fetched but not
    // drawn for equal counts: the quality draw and the pick only.
    Draws({0, 0});
    TItemTemplateList out;
    EXPECT_EQ(Drop(100, 1, 1, {1, 0, 0, 0, 0}).Roll(out, sidHumans), 1);
    EXPECT_EQ(Names(out), "hA");
    EXPECT_EQ(m_Draws.m_iDraws, 2);
    // Chance 30 fires on a draw of 30 or below (299999 gives 29.9999; 300000
    // rounds to 30.0000019 in binary32, which is above).
    Draws({299999, 0, 0});
    out.clear();
    EXPECT_EQ(Drop(30, 1, 1, {1, 0, 0, 0, 0}).Roll(out, sidHumans), 1);
    Draws({300001, 0, 0});
    out.clear();
    EXPECT_EQ(Drop(30, 1, 1, {1, 0, 0, 0, 0}).Roll(out, sidHumans), 0);
    EXPECT_EQ(m_Draws.m_iDraws, 1);
    // Quality weights 0,0,0,0,5 always give quality 5, 1,0,0,0,0 quality 1.
    for (uint32_t uDraw : {0u, 1000000u})
    {
        Draws({uDraw, 0});
        out.clear();
        Drop(100, 1, 1, {0, 0, 0, 0, 5}).Roll(out, sidHumans);
        EXPECT_EQ(Names(out), "h5") << uDraw;
        Draws({uDraw, 0});
        out.clear();
        Drop(100, 1, 1, {1, 0, 0, 0, 0}).Roll(out, sidHumans);
        EXPECT_EQ(Names(out), "hA") << uDraw;
    }
}

TEST_F(ItemListRollTest, TwoPassesNeverRepeatAndLeaveTheWeightsAsTheyWere)
{
    const CQSID sidHumans("humans", true);
    const CItemsList::TBucket& bucket = m_List.GetBucket(1, 1);
    std::vector<uint32_t> before;
    for (const CItemsList::TEntry& entry : bucket.m_lstEntries)
        before.push_back(std::bit_cast<uint32_t>(entry.m_fWeight));
    const uint32_t uTotal = std::bit_cast<uint32_t>(bucket.m_fTotal);
    // Both passes draw x = 0: hA first, then (hA disabled) hB.
    Draws({0});
    TItemTemplateList out;
    EXPECT_EQ(Drop(100, 2, 2, {1, 0, 0, 0, 0}).Roll(out, sidHumans), 2);
    EXPECT_EQ(Names(out), "hA hB");
    EXPECT_EQ(m_Draws.m_iDraws, 4);
    std::vector<uint32_t> after;
    for (const CItemsList::TEntry& entry : bucket.m_lstEntries)
        after.push_back(std::bit_cast<uint32_t>(entry.m_fWeight));
    EXPECT_EQ(after, before);
    EXPECT_EQ(std::bit_cast<uint32_t>(bucket.m_fTotal), uTotal);

    // No race: the race draw (0: humans), then one companion per other race
    // of the same quality, uncounted.
    Draws({0});
    out.clear();
    EXPECT_EQ(Drop(100, 1, 1, {1, 0, 0, 0, 0}).Roll(out, CQSID()), 1);
    EXPECT_EQ(Names(out), "hA m1 a1");

    // One map state, one roll.
    m_pMap->ScriptRandom(nullptr);
    std::string strFirst;
    for (int i = 0; i < 2; ++i)
    {
        RunMap(4242);
        out.clear();
        Drop(60, 1, 3, {3, 0, 0, 0, 2}).Roll(out, CQSID());
        if (i == 0)
            strFirst = Names(out);
        else
            EXPECT_EQ(Names(out), strFirst);
    }
}
