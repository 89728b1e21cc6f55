// Drop rolls, the map's default drops, pick-ups into the players' profiles
// and the PVP offer.
#include <map>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Game/Missions/IItemPickUpHost.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
class FakeAccount : public IItemAccount
{
public:
    int CountFilledSlots(const char* pszKind) override { return static_cast<int>(m_Slots[pszKind].size()); }
    bool PutItemInFreeSlot(const char* pszKind, CItemTemplate* pItem) override
    {
        // This account never refuses an item, so where a test sees a full profile stay full, the
        // pick-up code stopped before calling this.
        m_Slots[pszKind].push_back(pItem->m_sidId.GetNumber());
        return true;
    }
    void ClearSlots(const char* pszKind) override { m_Slots[pszKind].clear(); }
    int GetGems() override { return m_iGems; }
    void SetGems(int iGems) override { m_iGems = iGems; }
    CQVarObject* GetVars() override { return m_spVars.Get(); }

    std::map<std::string, std::vector<int>> m_Slots;
    int m_iGems = 0;
    CQVarObjectPtr m_spVars{new CQVarList};
};

// Two players: slot 0 (local) leads faction 1 of humans, slot 1 faction 2
// of mutants.
class FakeHost : public IItemPickUpHost
{
public:
    bool IsMapRunning() override { return m_bMap; }
    bool IsSpecialLocation() override { return m_bSpecial; }
    int GetGameKind() override { return m_iKind; }
    bool IsOnlineLobby() override { return false; }
    void AddMapGem() override { ++m_nMapGems; }
    bool GetFactionRace(int iFaction, int& iRace) override
    {
        // Only factions 1 and 2 exist. For others iRace stays unset and the caller must rely on
        // the result, which is how a pick-up for faction 9 comes to fail.
        if (iFaction < 1 || iFaction > 2)
            return false;
        iRace = iFaction;
        return true;
    }
    // This is the inverse of GetPlayerFaction and the two must change together: faction 2 is slot
    // 1, and slot 1 is faction 2.
    int GetFactionPlayerSlot(int iFaction) override { return iFaction - 1; }
    void AddFactionRes(int iFaction, int iKind, int iAmount) override
    {
        // An entry reads faction:kind:amount, so "1:1:40" is 40 of kind 1 for faction 1.
        m_Res.push_back(std::to_string(iFaction) + ":" + std::to_string(iKind) + ":" + std::to_string(iAmount));
    }
    int GetPlayerCount() override { return 2; }
    int GetPlayerFaction(int iPlayer) override { return iPlayer + 1; }
    int GetLocalPlayerSlot() override { return 0; }
    int GetLocalFaction() override { return 1; }
    IItemAccount* GetAccount() override { return m_pAccount; }
    void PostProgressEvent(const char* pszText, const char* pszTag) override
    {
        // The tag goes first, in reverse of the parameter order, which gives entries such as
        // "IT:Item301".
        m_Events.push_back(std::string(pszTag) + ":" + pszText);
    }
    void PlayUISound(const char* pszFolder, int iChannel) override
    {
        m_Events.push_back(std::string("sound:") + pszFolder + ":" + std::to_string(iChannel));
    }
    void PostUIEvent(const char* pszName) override { m_Events.push_back(pszName); }

    bool m_bMap = true;
    bool m_bSpecial = false;
    // With kind 6 a pick-up pays the faction nothing; tests that expect resources set 1 or 2.
    int m_iKind = 6;
    // Not owned. Null stands for a game without a profile, in which items reach nobody but the
    // faction can still be paid.
    IItemAccount* m_pAccount = nullptr;
    int m_nMapGems = 0;
    std::vector<std::string> m_Res;
    std::vector<std::string> m_Events;
};

// The application's generator for the pick-ups' per-player roll.
class FakeApp : public CQAppServices
{
public:
    // A fixed generator takes precedence while it is set; whoever sets it must clear it before
    // that generator goes out of scope.
    CQRandom* GetRandom() override { return m_pFixed ? m_pFixed : &m_Random; }
    CQMTRandom m_Random;
    CQRandom* m_pFixed = nullptr;
};

// A generator that always draws the same number.
class FixedRandom : public CQRandom
{
public:
    explicit FixedRandom(uint32_t uValue) : m_uValue(uValue) {}
    uint32_t Next() override { return m_uValue; }
    uint32_t m_uValue;
};

int Count(const std::vector<std::string>& events, const std::string& strEvent)
{
    return static_cast<int>(std::count(events.begin(), events.end(), strEvent));
}
}  // namespace

class DropsTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        CQAppServices::SetCurrent(&m_App);
        // A fixed seed makes the gem rolls repeat from run to run.
        m_App.m_Random.Seed(5);
    }
    void TearDown() override
    {
        // The game data holds a pointer to m_PickUp, a member of this fixture, so it has to let go
        // before the fixture is destroyed. The check covers a test that ended before loading any
        // data.
        if (m_pData)
            m_pData->SetPickUpHost(nullptr);
        CQAppServices::SetCurrent(nullptr);
        ItemsFixture::TearDown();
    }
    // Items 101..103 of quality 1 and 301..303 of quality 3, one per race
    // in race order; list 1 holds them all, lists 10 and 30 one each.
    // Drop 5 gives one item of quality 1, drop 6 one of quality 3, drop 7
    // one of quality 1 or 3 evenly, three passes from 1 to 3 items.
    void WriteTables(const std::string& strGlobals = "")
    {
        std::string strItems = ITEM_COLUMNS;
        const char* const apszRaces[3] = {"Humans", "Tribes", "Aliens"};
        // The id is quality * 100 + race position + 1: quality 3 and position 1 give 302. The
        // second race, written as Tribes here, is the one the tests ask for as mutants.
        for (int q : {1, 3})
            for (int r = 0; r < 3; ++r)
                strItems += std::to_string(q * 100 + r + 1) + "\t" + std::to_string(q) + "\t" + apszRaces[r] +
                            "\t1\tItem" + std::to_string(q * 100 + r + 1) + "\tx\thull = 1\n";
        Write("db/items/items.tsv", strItems);
        std::string strIndex = INDEX_COLUMNS;
        strIndex += "1\tAll\t1\t1\t1\t1\t1\n10\tTen\t1\t1\t1\t1\t1\n30\tThirty\t1\t1\t1\t1\t1\n";
        Write("db/items/loot index.tsv", strIndex);
        std::string strLoot = LOOT_COLUMNS;
        // The weight is the id modulo 100, so 302 weighs 2 in list 1; the roll test checks for
        // exactly that value.
        for (int id : {101, 102, 103, 301, 302, 303})
            strLoot += "1\tAll\t" + std::to_string(id) + "\t" + std::to_string(id % 100) + "\t\tx\n";
        strLoot += "10\tTen\t101\t1\t\tx\n30\tThirty\t301\t1\t\tx\n";
        Write("db/items/loot.tsv", strLoot);
        std::string strDrops = DROP_COLUMNS;
        // The last five columns are the shares of qualities 1 to 5: drop 5 fills only the first,
        // drop 6 only the third and drop 40 all of them.
        strDrops += "5\tOne\t1\tAll\t100\t1\t1\t1\t0\t0\t0\t0\n";
        strDrops += "6\tThree\t1\tAll\t100\t1\t1\t0\t0\t1\t0\t0\n";
        strDrops += "7\tMixed\t1\tAll\t100\t1\t3\t1\t0\t1\t0\t0\n";
        strDrops += "7\tMixed\t1\tAll\t60\t1\t2\t1\t0\t1\t0\t0\n";
        // GetDrop falls back to drops 10 and 30 when the asked one is missing, so their ids must
        // stay as they are.
        strDrops += "10\tPvp\t10\tTen\t100\t1\t1\t1\t0\t0\t0\t0\n";
        strDrops += "30\tSpecial\t30\tThirty\t100\t1\t1\t0\t0\t1\t0\t0\n";
        strDrops += "40\tOffer\t1\tAll\t100\t1\t1\t1\t1\t1\t1\t1\n";
        Write("db/items/drop.tsv", strDrops);
        // Written even when empty, in which case the built-in values hold: a paid pick-up then
        // gives 100 resources instead of the 40 that one test configures.
        Write("db/etc/globals.dt", strGlobals);
    }
    CGameData& LoadWithHost()
    {
        CGameData& data = Load();
        // This host is separate from ItemsFixture::m_Host, which holds the current map. Tests that
        // only roll drops call Load and do without it.
        data.SetPickUpHost(&m_PickUp);
        return data;
    }

    FakeApp m_App;
    FakeHost m_PickUp;
    FakeAccount m_Account;
};

TEST_F(DropsTest, TheMapsDefaultDropsStandInForMissingOnes)
{
    WriteTables();
    CGameData& data = LoadWithHost();
    // Counted after loading, so that only lines logged by GetDrop itself make a difference below.
    const size_t uLinesBefore = Lines().size();
    m_PickUp.m_bSpecial = true;
    // An id of -1 asks for the default and logs nothing, whereas an unknown id such as 77 gets the
    // default and one log line.
    EXPECT_EQ(data.GetDrop(-1), data.FindDrop(30));
    EXPECT_EQ(Lines().size(), uLinesBefore);

    m_PickUp.m_bSpecial = false;
    m_PickUp.m_iKind = 2;
    EXPECT_EQ(data.GetDrop(77), data.FindDrop(10));
    ASSERT_EQ(Lines().size(), uLinesBefore + 1);
    EXPECT_NE(Lines().back().find("Drop ID 77 not found!!!"), std::string::npos);
    m_PickUp.m_iKind = 6;
    EXPECT_EQ(data.GetDrop(5), data.FindDrop(5));
    // Kind 6 at an ordinary location has no drop of its own here: the answer is that of id 0,
    // which the tables do not define.
    EXPECT_EQ(data.GetDrop(-1), data.FindDrop(0));
    // Without a running map only the database answers.
    m_PickUp.m_bMap = false;
    EXPECT_EQ(data.GetDrop(77), nullptr);
}

TEST_F(DropsTest, ARollDrawsPerRaceAndQualityAndLeavesTheWeightsAsTheyWere)
{
    WriteTables();
    CGameData& data = Load();
    RunMap(11);
    CItemsList* pAll = data.FindItemList(1);
    // Bucket (2, 3) is race 2 at quality 3 and holds item 302 alone. Its total is kept to compare
    // after all the rolls.
    const float fTotalBefore = pAll->GetBucket(2, 3).m_fTotal;

    // A race and quality 3 only: the one template of that bucket.
    TItemTemplateList out;
    EXPECT_EQ(data.FindDrop(6)->Roll(out, CQSID("mutants", true)), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Item(302));

    // No race: one counted item and a companion of each other race at the
    // same quality.
    for (uint32_t uSeed = 1; uSeed <= 8; ++uSeed)
    {
        RunMap(uSeed);
        out.clear();
        // The result counts only the drawn item, so it is 1 although three templates come out.
        EXPECT_EQ(data.FindDrop(5)->Roll(out, CQSID()), 1);
        std::vector<int> ids;
        for (CItemTemplate* pItem : out)
            ids.push_back(pItem->m_sidId.GetNumber());
        // Sorting keeps the check independent of which race was drawn first under this seed.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int>{101, 102, 103})) << uSeed;
    }
    EXPECT_EQ(pAll->GetBucket(2, 3).m_fTotal, fTotalBefore);
    EXPECT_EQ(pAll->GetBucket(2, 3).m_lstEntries[0].m_fWeight, 2.0f);

    // Without a running map nothing is drawn.
    ItemsFixture::m_Host.SetCurrentMap(nullptr);
    out.clear();
    EXPECT_EQ(data.FindDrop(6)->Roll(out, CQSID("humans", true)), 0);
    EXPECT_TRUE(out.empty());
    // The map is put back so that the fixture's teardown finds the state it set up.
    ItemsFixture::m_Host.SetCurrentMap(m_pMap);
}

TEST_F(DropsTest, PickedItemsReachTheMatchingPlayersWithGemsPointsAndEvents)
{
    // The chances are listed by quality from 1 upwards: 0 for qualities 1 and 2, 100 for quality
    // 3.
    WriteTables("item_consts { pick_item_chance_for_gem = \"0,0,100\" }\n"
                "pvp {\n item_taken_res = 40\n item_taken_bp = 3\n maxpoints = 10\n}\n");
    CGameData& data = LoadWithHost();
    RunMap(3);
    m_PickUp.m_pAccount = &m_Account;
    m_PickUp.m_iKind = 1;
    // One pick-up adds 3 points, and 9 + 3 = 12 is cut to the maximum of 10.
    m_Account.m_spVars->SetInt(CQSID("bpoints", true), 9);

    // Quality 3 for faction 1's race: always a gem.
    ASSERT_TRUE(data.PickUpItem(6, 1, false, true));
    // Faction 1 has race 1, and drop 6 gives quality 3, which leaves item 301 as the only match.
    EXPECT_EQ(m_Account.m_Slots["REWARDS"], (std::vector<int>{301}));
    EXPECT_EQ(m_Account.m_iGems, 1);
    EXPECT_EQ(m_PickUp.m_nMapGems, 1);
    EXPECT_EQ(m_PickUp.m_Res, (std::vector<std::string>{"1:1:40"}));
    EXPECT_EQ(m_PickUp.m_Events, (std::vector<std::string>{"IT:Item301", "sound:data/sounds/effects/itemtaken/:8",
                                                         "ITEM_PICKED"}));
    EXPECT_EQ(m_Account.m_spVars->GetIntDefault(CQSID("bpoints", true), 0), 10);

    // Quality 1 never gives a gem; the points stay at the maximum.
    m_PickUp.m_Events.clear();
    ASSERT_TRUE(data.PickUpItem(5, 2, false, false));
    // Faction 2 is not the local one, yet its item 102 lands in the same profile because the call
    // was not limited to the local player.
    EXPECT_EQ(m_Account.m_Slots["REWARDS"], (std::vector<int>{301, 102}));
    EXPECT_EQ(m_Account.m_iGems, 1);
    EXPECT_EQ(m_Account.m_spVars->GetIntDefault(CQSID("bpoints", true), 0), 10);
    EXPECT_EQ(Count(m_PickUp.m_Events, "ITEM_PICKED"), 1);

    // Local player only: faction 2's item reaches no profile, but its
    // faction still receives the resources.
    m_PickUp.m_Res.clear();
    ASSERT_TRUE(data.PickUpItem(5, 2, true, false));
    EXPECT_EQ(m_Account.m_Slots["REWARDS"].size(), 2u);
    EXPECT_EQ(m_PickUp.m_Res, (std::vector<std::string>{"2:1:40"}));

    // No such faction: no pick-up.
    EXPECT_FALSE(data.PickUpItem(5, 9, false, false));
}

// The roll is a draw mod 101: a chance of 100 gives a gem even at a roll of
// 100; otherwise the roll must lie below the chance.
TEST_F(DropsTest, AGemChanceOfAHundredAlwaysGivesAGem)
{
    WriteTables("item_consts { pick_item_chance_for_gem = \"0,0,100\" }\n");
    CGameData& data = LoadWithHost();
    m_PickUp.m_pAccount = &m_Account;
    struct TCase
    {
        uint32_t m_uDraw;
        int m_iDrop;     // 6: quality 3 for faction 1, 5: quality 1 for faction 2
        int m_iFaction;
        int m_iGems;
    };
    // The draws of 0 and 100 mark the edges of the rule. With chance 0 a roll of 0 is not below 0,
    // so no gem; with chance 100 a roll of 100 is not below 100 either and passes only through the
    // exception for 100.
    const TCase aCases[] = {
        {100, 6, 1, 1},  // 100 mod 101 = 100, chance 100
        {201, 6, 1, 1},  // 201 mod 101 = 100
        {0, 6, 1, 1},
        {0, 5, 2, 0},    // chance 0: never
        {100, 5, 2, 0},
    };
    for (const TCase& c : aCases)
    {
        // Each case starts from the same map seed, so only the application's draw, the drop and
        // the faction differ.
        RunMap(3);
        FixedRandom kFixed(c.m_uDraw);
        m_App.m_pFixed = &kFixed;
        m_Account.m_iGems = 0;
        m_Account.m_Slots.clear();
        m_PickUp.m_nMapGems = 0;
        ASSERT_TRUE(data.PickUpItem(c.m_iDrop, c.m_iFaction, false, false)) << c.m_uDraw;
        // Cleared here because kFixed ends with this pass of the loop.
        m_App.m_pFixed = nullptr;
        EXPECT_EQ(m_Account.m_Slots["REWARDS"].size(), 1u) << c.m_uDraw << " " << c.m_iDrop;
        EXPECT_EQ(m_Account.m_iGems, c.m_iGems) << c.m_uDraw << " " << c.m_iDrop;
        EXPECT_EQ(m_PickUp.m_nMapGems, c.m_iGems) << c.m_uDraw << " " << c.m_iDrop;
    }
}

TEST_F(DropsTest, FullRewardsOrNoAccountLeaveTheProfileButPayTheFaction)
{
    WriteTables();
    CGameData& data = LoadWithHost();
    RunMap(4);
    m_PickUp.m_iKind = 2;
    m_PickUp.m_pAccount = &m_Account;
    // Fifteen entries fill the rewards; the ids do not matter, since only their number is asked
    // for.
    m_Account.m_Slots["REWARDS"] = std::vector<int>(15, 1);
    // The pick-up still reports success: the result does not tell whether an item was stored.
    ASSERT_TRUE(data.PickUpItem(6, 1, false, false));
    EXPECT_EQ(m_Account.m_Slots["REWARDS"].size(), 15u);
    EXPECT_EQ(m_PickUp.m_Res, (std::vector<std::string>{"1:1:100"}));
    EXPECT_TRUE(m_PickUp.m_Events.empty());

    m_PickUp.m_pAccount = nullptr;
    m_PickUp.m_Res.clear();
    ASSERT_TRUE(data.PickUpItem(6, 2, false, true));
    EXPECT_EQ(m_PickUp.m_Res, (std::vector<std::string>{"2:1:100"}));
    EXPECT_TRUE(m_PickUp.m_Events.empty());
    // Not a PVP-counting game: no resources.
    m_PickUp.m_iKind = 6;
    m_PickUp.m_Res.clear();
    ASSERT_TRUE(data.PickUpItem(6, 2, false, true));
    EXPECT_TRUE(m_PickUp.m_Res.empty());
}

TEST_F(DropsTest, ThePvpOfferHoldsOneItemPerLevelOfTheLocalRace)
{
    WriteTables();
    CGameData& data = LoadWithHost();
    EXPECT_FALSE(data.FillPVPItemOffer());
    m_PickUp.m_pAccount = &m_Account;
    // The two old entries must be gone afterwards, which shows that the offer replaces the slots
    // instead of adding to them.
    m_Account.m_Slots["PVP"] = {7, 7};
    ASSERT_TRUE(data.FillPVPItemOffer());
    // Levels 1 and 3 of humans exist; 2, 4 and 5 give nothing.
    EXPECT_EQ(m_Account.m_Slots["PVP"], (std::vector<int>{101, 301}));
}

TEST_F(DropsTest, PickUpRollsRecordTheirItems)
{
    WriteTables("item_consts { pick_item_chance_for_gem = \"0,50,50\" }\n");
    CGameData& data = LoadWithHost();
    m_PickUp.m_pAccount = &m_Account;
    DeterminismRecord record;
    for (uint32_t uSeed = 1; uSeed <= 12; ++uSeed)
    {
        // Both generators get a seed derived from uSeed, so the whole record can be reproduced.
        RunMap(uSeed * 7919u);
        m_App.m_Random.Seed(uSeed);
        m_Account.m_Slots.clear();
        TItemTemplateList out;
        const int nCounted = data.FindDrop(7)->Roll(out, CQSID());
        record.Add("counted", nCounted);
        for (CItemTemplate* pItem : out)
            record.Add("item", pItem->m_sidId.GetNumber());
        // Faction 0 is accepted although the host knows no race for it, unlike faction 9 in the
        // earlier test.
        ASSERT_TRUE(data.PickUpItem(7, 0, false, false));
        for (int id : m_Account.m_Slots["REWARDS"])
            record.Add("picked", id);
        // The gems are not reset between seeds, so this is a running total.
        record.Add("gems", m_Account.m_iGems);
        // The next number of the map's generator exposes a change in how many draws were used,
        // even where the items stay the same.
        record.Add("next", m_pMap->GetRandomQuiet()->Next());
    }
    // The record holds draws that vary with the seed.
    EXPECT_GT(record.Lines(), 12u * 4u);
    WriteDeterminism(record);
}
