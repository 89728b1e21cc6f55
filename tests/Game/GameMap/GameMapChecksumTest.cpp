/*
 * Checks four sides of the game map: which state enters its checksum, how stalled players use up a
 * pause budget, what the queue callbacks do to factions and interface, and which dump files get
 * written. The tests change the fakes of GameMapFixture.h and compare checksums, budgets,
 * transcripts or file contents with expected ones. Stall reports go straight to
 * CGameMap::OnQueueCallback, while the other records pass through the gate queue. A test that
 * needs a lockstep queue has to install its m_MP first; without that the map runs as in a game
 * without one.
 */
#include <filesystem>

#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQRandom.h"
#include "tests/Game/GameMap/GameMapFixture.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// The state dump without the generator draw.
uint32_t ObserverSum(CGameMap& kMap)
{
    // The raw pointer is kept for GetSum, while spStore holds the store until the function
    // returns. Because no draw is made, repeated calls on an unchanged map can be compared with
    // each other.
    CQChecksumStore* pStore = new CQChecksumStore;
    CQVarObjectPtr spStore(pStore);
    kMap.DumpState(*pStore, false);
    return pStore->GetSum();
}
}

TEST_F(GameMapTest, WholeUnitMovesChangeTheChecksumAndSubUnitOnesDoNot)
{
    // The fraction .25 leaves room for half a unit more within the same whole unit.
    FakeObject* pObject = AddObject("o", 100.25, 300.25);
    AddObject("other", 500, 500);
    const uint32_t uBase = ObserverSum(*m_pMap);
    // 100.25 to 100.75 stays at 100 when truncated, and 300.25 to 300.75 stays at 300. Rounding
    // would give 101 and 301 and fail here.
    pObject->SetPositionField({Fx(100.75), Fx(300.75), TFixp{}});
    EXPECT_EQ(ObserverSum(*m_pMap), uBase);
    // x now truncates to 101 instead of 100; the next step does the same for y alone, so both axes
    // are covered.
    pObject->SetPositionField({Fx(101.25), Fx(300.25), TFixp{}});
    EXPECT_NE(ObserverSum(*m_pMap), uBase);
    pObject->SetPositionField({Fx(100.25), Fx(301.25), TFixp{}});
    EXPECT_NE(ObserverSum(*m_pMap), uBase);
    // Back at the start the first sum returns: it depends on the present state and not on the
    // moves made.
    pObject->SetPositionField({Fx(100.25), Fx(300.25), TFixp{}});
    EXPECT_EQ(ObserverSum(*m_pMap), uBase);
}

TEST_F(GameMapTest, DefeatedFactionsAndAuxiliaryObjectsAreLeftOut)
{
    FakeObject* pAux = AddObject("aux", 700, 700);
    const uint32_t uBase = ObserverSum(*m_pMap);
    // Setting the bit takes the object out of the sum, so the sum changes once; after that its
    // position no longer matters.
    pAux->SetStateBits(ITickedObject::STATE_AUXILIARY);
    const uint32_t uWithoutAux = ObserverSum(*m_pMap);
    EXPECT_NE(uWithoutAux, uBase);
    pAux->SetPositionField({Fx(900), Fx(900), TFixp{}});
    EXPECT_EQ(ObserverSum(*m_pMap), uWithoutAux);

    // The defeat itself changes the sum. From then on the units that FakeFaction::WriteChecksum
    // would report for faction 4 have no effect, even when they go from 5 to 99.
    Faction(4)->m_bDefeated = true;
    const uint32_t uDefeated = ObserverSum(*m_pMap);
    EXPECT_NE(uDefeated, uWithoutAux);
    Faction(4)->m_iUnits = 99;
    EXPECT_EQ(ObserverSum(*m_pMap), uDefeated);
    // Control case: the same change to a faction that is not defeated does show.
    Faction(5)->m_iUnits = 99;
    EXPECT_NE(ObserverSum(*m_pMap), uDefeated);
}

TEST_F(GameMapTest, ActorHullAndPowerCountTruncated)
{
    FakeObject* pActor = AddObject("actor");
    // Makes GetActorValues return true, which marks hull and power as valid.
    pActor->m_bActor = true;
    pActor->m_xHull = Fx(50.5);
    pActor->m_xPower = Fx(10.9);
    const uint32_t uBase = ObserverSum(*m_pMap);
    // 50.5 and 50.9 both truncate to 50.
    pActor->m_xHull = Fx(50.9);
    EXPECT_EQ(ObserverSum(*m_pMap), uBase);
    // A step of 0.1 is enough here, since 10.9 truncates to 10 and 11.0 to 11. Rounding would give
    // 11 both times and hide the change.
    pActor->m_xPower = Fx(11.0);
    EXPECT_NE(ObserverSum(*m_pMap), uBase);
}

// Two maps of the same seed and state agree, and each checksum draws once
// from the map's generator.
TEST_F(GameMapTest, ChecksumDrawsOnceFromTheMapGenerator)
{
    AddObject("o", 250, 250);
    CGameMap* pTwin = new TestGameMap;
    pTwin->AddRef();
    // Same patch size, dimensions, factions and clock seed as the fixture's map, so that the sums
    // can be equal at all.
    ASSERT_TRUE(pTwin->AllocTerrainArrays(16, 32, 32));
    pTwin->CreateFactions();
    // Handle 1 is also what AddObject gave to "o". The names differ, which shows that they stay
    // out of the sum.
    FakeObject* pTwinObject = new FakeObject(*pTwin, m_Log, "twin", 1);
    pTwinObject->SetPositionField({Fx(250), Fx(250), TFixp{}});
    pTwin->AddObject(pTwinObject);
    EXPECT_EQ(m_pMap->ComputeChecksum(), pTwin->ComputeChecksum());
    // The second round shows that the generators are still in step after one draw on both sides.
    EXPECT_EQ(m_pMap->ComputeChecksum(), pTwin->ComputeChecksum());
    // One extra draw puts the twin a step ahead: its next checksum uses its fourth value and the
    // other map's its third, so the sums differ although the state is the same.
    pTwin->GetRandom()->Next();
    EXPECT_NE(m_pMap->ComputeChecksum(), pTwin->ComputeChecksum());
    // An independent generator of the same seed: two draws, then the third.
    CQMTRandom kOracle;
    kOracle.Seed(m_Clock.m_uSeed);
    // ComputeChecksum ran three times on m_pMap, so three values are skipped and the fourth ones
    // are compared.
    kOracle.Next();
    kOracle.Next();
    kOracle.Next();
    EXPECT_EQ(m_pMap->GetRandom()->Next(), kOracle.Next());
    // The twin's object is not in m_Objects, so TearDown does not free it. It has to leave the map
    // before it is deleted, and the Release matches the AddRef above.
    pTwin->RemoveObject(pTwinObject);
    delete pTwinObject;
    pTwin->Release();
}

//----------------------------------------------------------------------------
// The stall budget

class GameMapStallTest : public GameMapTest
{
protected:
    // One stall report of the slot at a game time.
    void Stall(uint8_t ucSlot, float fGameTime)
    {
        // A direct call without the queue; the static callback finds its map through m_pUserData.
        CMapEventQueue::TCallback kRecord;
        kRecord.m_iCode = CMapEventQueue::CB_STALL;
        kRecord.m_ucSlot = ucSlot;
        kRecord.m_fTime = fGameTime;
        kRecord.m_pUserData = m_pMap;
        CGameMap::OnQueueCallback(kRecord);
    }
    // Has no effect until a test passes it to SetCurrent. TearDown clears that pointer before this
    // member is destroyed.
    FakeMPQueue m_MP;
};

TEST_F(GameMapStallTest, FortySecondsInOneStretchDropThePlayer)
{
    CMapMPEventQueue::SetCurrent(&m_MP);
    // Reports every 100 ms at a game time that does not move.
    for (int i = 0; i < 399; i++)
    {
        // The first report has no earlier one to measure from, so 399 reports span 398 gaps of 100
        // ms, or 39.8 s, and nobody is dropped yet.
        Stall(2, 30.0f);
        m_Clock.m_uTicks += 100;
    }
    EXPECT_TRUE(m_MP.m_Dropped.empty());
    // This report brings the stretch to 39.9 s and the one after it to 40.0 s. The list must then
    // hold slot 2 once, not twice.
    Stall(2, 30.0f);
    m_Clock.m_uTicks += 100;
    Stall(2, 30.0f);
    EXPECT_EQ(m_MP.m_Dropped, std::vector<int>{2});
}

TEST_F(GameMapStallTest, OneSecondEveryMinuteIsKept)
{
    CMapMPEventQueue::SetCurrent(&m_MP);
    for (int iMinute = 1; iMinute <= 120; iMinute++)
    {
        // Eleven reports make ten gaps of 100 ms, which is one second of stalling per round.
        for (int i = 0; i <= 10; i++)
        {
            Stall(1, 60.0f * iMinute);
            m_Clock.m_uTicks += 100;
        }
        m_Clock.m_uTicks += 60000;
    }
    EXPECT_TRUE(m_MP.m_Dropped.empty());
    // 120 rounds add up to 120 s of stalling, yet just the last second is missing: the budget
    // recovers as game time moves on by 60 s between rounds.
    EXPECT_EQ(m_pMap->GetPauseBudget(1).m_iBudget, CGameMap::PAUSE_BUDGET_MAX - 1000);
}

TEST_F(GameMapStallTest, OneReportTakesAtMostOneSecond)
{
    Stall(0, 5.0f);
    // An hour passes between two reports at the same game time, but 1000 ms is all that is
    // charged.
    m_Clock.m_uTicks += 3600000;
    Stall(0, 5.0f);
    EXPECT_EQ(m_pMap->GetPauseBudget(0).m_iBudget, CGameMap::PAUSE_BUDGET_MAX - 1000);
}

// Without a lockstep queue the budget runs out but nobody is dropped.
TEST_F(GameMapStallTest, NoLockstepQueueDropsNobody)
{
    // 50 reports a second apart span 49 s, more than the 40 s that drop a player. The budget stops
    // at 0 and does not go negative.
    for (int i = 0; i < 50; i++)
    {
        Stall(0, 1.0f);
        m_Clock.m_uTicks += 1000;
    }
    EXPECT_EQ(m_pMap->GetPauseBudget(0).m_iBudget, 0);
}

// A slot from the network beyond the sixteen budget records is ignored; a
// huge game time cannot overflow the budget.
TEST_F(GameMapStallTest, SlotOutOfRangeAndHugeTimesAreSafe)
{
    CMapMPEventQueue::SetCurrent(&m_MP);
    // 16 is the first slot without a record and 255 the largest a uint8_t can hold; 15, used
    // below, is the last valid one.
    Stall(16, 1.0f);
    Stall(255, 1.0f);
    EXPECT_TRUE(m_MP.m_Dropped.empty());
    // Near the upper limit of a float, so a conversion to integer milliseconds would overflow
    // without a clamp. The budget must stay at its maximum.
    Stall(15, 3.0e38f);
    EXPECT_EQ(m_pMap->GetPauseBudget(15).m_iBudget, CGameMap::PAUSE_BUDGET_MAX);
    // The opposite extreme uses up the whole budget, and the player is dropped.
    Stall(15, -3.0e38f);
    EXPECT_EQ(m_MP.m_Dropped, std::vector<int>{15});
}

//----------------------------------------------------------------------------
// The other callbacks

class GameMapCallbackTest : public GameMapTest
{
protected:
    void Call(int iCode, uint8_t ucSlot, uint8_t ucFlag = 0, uintptr_t uWord = 0)
    {
        CMapEventQueue::TCallback kRecord;
        kRecord.m_iCode = iCode;
        // The slot goes into both fields, so a test need not know which of them a code reads.
        kRecord.m_ucPlayer = ucSlot;
        kRecord.m_ucSlot = ucSlot;
        kRecord.m_ucFlag = ucFlag;
        kRecord.m_uWord = uWord;
        m_pQueue->SetCallback(&CGameMap::OnQueueCallback, m_pMap);
        m_pQueue->Call(kRecord);
    }
    FakeMPQueue m_MP;
};

TEST_F(GameMapCallbackTest, ExitAndDropMarkTheFactionOfSlotPlusOne)
{
    CMapMPEventQueue::SetCurrent(&m_MP);
    m_MP.m_aPlayers[2].m_strName = "Ann";
    m_Host.m_Texts["net_playerexit"] = "%s left";
    // The text is a format string: %% comes out as a single % in the chat line below.
    m_Host.m_Texts["net_playerdrop"] = "%s dropped (100%%)";
    Call(CMapEventQueue::CB_DROP_RESOLVED, 2);
    EXPECT_EQ(m_pMap->GetFaction(3)->GetFlags(), CBaseFaction::FACTION_DROPPED);
    Call(CMapEventQueue::CB_EXIT_EXECUTED, 2);
    // The flags add up: the exit keeps the dropped mark that is already there.
    EXPECT_EQ(m_pMap->GetFaction(3)->GetFlags(), CBaseFaction::FACTION_DROPPED | CBaseFaction::FACTION_EXITED);
    // A dropped player's exit says nothing more.
    EXPECT_EQ(m_Host.m_UI.m_Lines, Transcript{"chat Ann dropped (100%)"});
    // One event for the two records, written as kind and text, while the lobby is notified both
    // times.
    EXPECT_EQ(m_Host.m_PLEvents, std::vector<std::string>{"Disc:2"});
    EXPECT_EQ(m_Host.m_iLobby, 2);
}

// Slots from the network: slot + 1 beyond the twelve factions, a faction
// slot left empty and a slot beyond the sixteen players change no faction
// and do not crash.
TEST_F(GameMapCallbackTest, ExitOfSlotWithoutFactionIsSafe)
{
    BaseMap::TFactionVector& kFactions = m_pMap->GetFactionVector();
    CBaseFaction* pSix = kFactions[5];
    // Slot 5 belongs to faction 6, whose place is emptied here to test the null case.
    kFactions[5] = nullptr;
    Call(CMapEventQueue::CB_EXIT_EXECUTED, 5);
    Call(CMapEventQueue::CB_DROP_RESOLVED, 5);
    // Slot 12 would need faction 13, slot 15 is the last player slot and would need faction 16,
    // and 200 lies beyond the player slots too.
    Call(CMapEventQueue::CB_EXIT_EXECUTED, 12);
    Call(CMapEventQueue::CB_DROP_RESOLVED, 15);
    Call(CMapEventQueue::CB_DROP_RESOLVED, 200);
    // Put back before the loop, which dereferences what GetFaction returns, and before the map is
    // torn down.
    kFactions[5] = pSix;
    for (int i = 1; i <= 12; i++)
        EXPECT_EQ(m_pMap->GetFaction(static_cast<uint8_t>(i))->GetFlags(), 0) << i;
    // Five records were sent, four of them with a slot below 16.
    EXPECT_EQ(m_Host.m_iLobby, 4);
}

TEST_F(GameMapCallbackTest, PauseTextAndMarks)
{
    m_Host.m_Texts["net_playerpaused"] = "%s paused %d";
    m_Host.m_strProfile = "Me";
    // Without a lockstep queue: the profile name, no chat line.
    Call(CMapEventQueue::CB_PAUSE, 0, 1, 0);
    EXPECT_EQ(m_Host.m_UI.m_Lines, Transcript{"pause Me on"});
    EXPECT_EQ(m_Host.m_Marks, std::vector<bool>{true});
    m_Host.m_UI.m_Lines.clear();
    CMapMPEventQueue::SetCurrent(&m_MP);
    m_MP.m_aPlayers[4].m_strName = "Bo";
    // Word not 0: shown by the player elsewhere, no marks here.
    Call(CMapEventQueue::CB_PAUSE, 4, 1, 1);
    // The name alone is filled in, so %d stays in the line as it is.
    EXPECT_EQ(m_Host.m_UI.m_Lines, Transcript{"chat Bo paused %d"});
    EXPECT_EQ(m_Host.m_Marks.size(), 1u);
}

TEST_F(GameMapCallbackTest, TextAndQuitConfirmation)
{
    CMapMPEventQueue::SetCurrent(&m_MP);
    // Present, not lagging, named Cy, latency 0. The colour comes from GetPlayerColor: 0x100 + 1 =
    // 257.
    m_MP.m_aPlayers[1] = {true, false, "Cy", 0};
    // The word carries a pointer to UTF-16 text; a literal lives long enough for that.
    Call(CMapEventQueue::CB_TEXT, 1, 0, reinterpret_cast<uintptr_t>(u"hello"));
    // Slot 7 has neither a name nor a player, and its text must leave no line.
    Call(CMapEventQueue::CB_TEXT, 7, 0, reinterpret_cast<uintptr_t>(u"nobody"));
    Call(CMapEventQueue::CB_EXIT_FINISHED, 0);
    Call(3, 0);
    // The post has no UNLOCKED suffix, so the interface lock was held while it was sent.
    EXPECT_EQ(m_Host.m_UI.m_Lines, (Transcript{"message 1 257 Cy: hello", "post QUIT_CONFIRMED"}));
}

//----------------------------------------------------------------------------
// Dumps under LOCAL/NETLOGS/

class GameMapDumpTest : public GameMapCallbackTest
{
protected:
    void SetUp() override
    {
        GameMapCallbackTest::SetUp();
        // These options belong to no map or host and would carry over from one test to the next,
        // so each starts with all three off.
        SetNetDebugOption(NETDEBUG_SYNC_BANNER, false);
        SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
        SetNetDebugOption(NETDEBUG_CHECKSUM_DUMPS, false);
    }
    void TearDown() override
    {
        SetNetDebugOption(NETDEBUG_CHECKSUM_DUMPS, false);
        GameMapCallbackTest::TearDown();
    }
    TestDiskFiles m_Files{"gamemap_dump", "LOCAL/"};
};

TEST_F(GameMapDumpTest, DesyncWritesItsDumpWithTheOptionsOff)
{
    CMapMPEventQueue::SetCurrent(&m_MP);
    AddObject("o", 321, 654);
    m_Host.m_bShowDesync = true;
    m_Host.m_Texts["net_desync"] = "out of sync";
    Call(CMapEventQueue::CB_DESYNC, 0);
    // The 03 in the name is the own slot that FakeMPQueue reports.
    const std::string strDump = m_Files.Read("NETLOGS/mp03.ini");
    ASSERT_FALSE(strDump.empty());
    EXPECT_NE(strDump.find("[map]"), std::string::npos) << strDump;
    EXPECT_NE(strDump.find("Factions"), std::string::npos) << strDump;
    // Rnd is the entry of the generator draw; this dump is made without one.
    EXPECT_EQ(strDump.find("Rnd"), std::string::npos) << strDump;
    EXPECT_EQ(m_Host.m_PLEvents, std::vector<std::string>{"Desync:"});
    EXPECT_EQ(m_Host.m_UI.m_Lines, Transcript{"chat out of sync"});
}

TEST_F(GameMapDumpTest, ChecksumDumpsNeedTheThirdOptionAndNoReportedDesync)
{
    CMapMPEventQueue::SetCurrent(&m_MP);
    m_pMap->ComputeChecksum();
    // Not even the directory is created while the option is off.
    EXPECT_FALSE(std::filesystem::exists(m_Files.Path("NETLOGS")));
    SetNetDebugOption(NETDEBUG_CHECKSUM_DUMPS, true);
    const int32_t iSum = m_pMap->ComputeChecksum();
    // Ring index 12 mod 10, own slot 3.
    const std::string strDump = m_Files.Read("NETLOGS/mp_last0203.ini");
    EXPECT_NE(strDump.find("Rnd"), std::string::npos) << strDump;
    EXPECT_NE(iSum, 0);
    m_MP.m_bDesyncReported = true;
    // A new ring index gives a new file name, so the dump written above cannot be mistaken for one
    // written now.
    m_MP.m_ucRing = 5;
    m_pMap->ComputeChecksum();
    EXPECT_FALSE(std::filesystem::exists(m_Files.Path("NETLOGS/mp_last0503.ini")));
}
