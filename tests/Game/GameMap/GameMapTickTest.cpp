/*
 * Checks how frame time turns into logic steps of 0.05 s and what runs inside one step. A test
 * drives the fixture's map with Frame(seconds), or sets a target time and calls UpdateObjects,
 * then reads the fake queue's counters and the shared log in which objects, effects and events
 * leave their lines. The order of those lines is what proves the order of passes, events and
 * deletions. Tests of the stall panel and the ping report also install a fake multiplayer queue
 * and read what was posted to the UI.
 */
#include <algorithm>

#include "tests/Game/GameMap/GameMapFixture.h"

namespace
{
// A line that is absent gives -1, so a check that one index is below another also fails when the
// second line was never logged.
int IndexOf(const Transcript& kLog, const std::string& strLine)
{
    auto it = std::find(kLog.begin(), kLog.end(), strLine);
    return it == kLog.end() ? -1 : static_cast<int>(it - kLog.begin());
}
}

// The steps a sequence of frames runs: frame seconds, speed, expected steps.
struct TTimeCase
{
    const char* m_pszName;
    float m_fLead;  // a frame before, at the same speed
    float m_fFrame;
    double m_dSpeed;
    int m_iSteps;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// TTimeCase; without it a failure shows the case as raw bytes.
void PrintTo(const TTimeCase& kCase, std::ostream* pOut)
{
    *pOut << kCase.m_pszName;
}

class GameMapTimeTable : public GameMapTest, public testing::WithParamInterface<TTimeCase>
{
};

TEST_P(GameMapTimeTable, StepsOfOneFrame)
{
    const TTimeCase& kCase = GetParam();
    m_pMap->SetGameSpeed(Fx(kCase.m_dSpeed));
    Frame(kCase.m_fLead);
    // The lead frame must stay short of a step by itself: 0.005 s at speed 8 is 0.04 s, below
    // 0.05.
    ASSERT_EQ(m_pQueue->m_iSteps, 0);
    Frame(kCase.m_fFrame);
    EXPECT_EQ(m_pQueue->m_iSteps, kCase.m_iSteps);
    // 0.05 in binary32 times the steps, added one step at a time.
    TFixp xExpected{};
    for (int i = 0; i < kCase.m_iSteps; i++)
        xExpected = xExpected + Fx(0.05);
    // The bits are compared, so the expected value repeats the additions and gathers the same
    // rounding; a single product could differ in the last bit.
    EXPECT_EQ(m_pMap->GetLogicTime().m_uBits, xExpected.m_uBits);
}

// The 0.5 s frame counts as 0.1 s, hence two steps. That cap applies before the speed, since 0.1 s
// at speed 8 still yields about 0.8 s of logic time.
INSTANTIATE_TEST_SUITE_P(Frames, GameMapTimeTable,
                         testing::Values(TTimeCase{"HalfSecondAtSpeed1CappedToTwoSteps", 0.0f, 0.5f, 1.0, 2},
                                         // 8 x 0.1 in binary32 lies just short of 16 sums
                                         // of 0.05: the 16th comes with the next frame.
                                         TTimeCase{"TenthAtSpeed8RunsFifteen", 0.0f, 0.1f, 8.0, 15},
                                         TTimeCase{"TenthAtSpeed8AfterALeadRunsSixteen", 0.005f, 0.1f, 8.0, 16},
                                         TTimeCase{"FortyMsRunsNone", 0.0f, 0.04f, 1.0, 0},
                                         TTimeCase{"SpeedAboveEightIsEight", 0.005f, 0.1f, 100.0, 16}),
                         [](const testing::TestParamInfo<TTimeCase>& info) { return info.param.m_pszName; });

// Two steps bring the logic time to 0.1; a target of 0.149 lies less than a whole step ahead, and
// 0.15 releases exactly one more. The step count adds up over the calls.
TEST_F(GameMapTest, TargetJustShortOfTheNextStepRunsNone)
{
    m_pMap->SetTargetTime(Fx(0.1));
    m_pMap->UpdateObjects();
    ASSERT_EQ(m_pQueue->m_iSteps, 2);
    m_pMap->SetTargetTime(Fx(0.149));
    m_pMap->UpdateObjects();
    EXPECT_EQ(m_pQueue->m_iSteps, 2);
    m_pMap->SetTargetTime(Fx(0.15));
    m_pMap->UpdateObjects();
    EXPECT_EQ(m_pQueue->m_iSteps, 3);
}

TEST_F(GameMapTest, PausedQueueHoldsWithoutTheStallPanelAndTargetStops)
{
    FakeMPQueue kMP;
    CMapMPEventQueue::SetCurrent(&kMP);
    m_pQueue->m_bPaused = true;
    Frame(0.1f);
    EXPECT_EQ(m_pQueue->m_iSteps, 0);
    EXPECT_TRUE(m_pMap->IsHeld());
    EXPECT_EQ(m_pMap->GetStallState(), 0u);
    // Read after the first held frame, so the test judges only that a frame which begins held adds
    // no time to the target.
    const uint32_t uTarget = m_pMap->GetTargetTime().m_uBits;
    Frame(0.1f);
    EXPECT_EQ(m_pMap->GetTargetTime().m_uBits, uTarget);
}

TEST_F(GameMapTest, WaitingQueueShowsTheStallPanelUntilTheNextStep)
{
    FakeMPQueue kMP;
    CMapMPEventQueue::SetCurrent(&kMP);
    // Neither advancing nor paused but waiting: this is the state that raises the stall panel,
    // unlike the pause in the test above.
    m_pQueue->m_bAdvance = false;
    m_pQueue->m_bWait = true;
    Frame(0.05f);
    EXPECT_EQ(m_pQueue->m_iSteps, 0);
    EXPECT_TRUE(m_pMap->IsHeld());
    EXPECT_TRUE(m_pMap->GetStallState() & CGameMap::STALL_SHOWN);
    EXPECT_EQ(m_Host.m_UI.Count("post MPSTALL_SHOW"), 1);

    m_pQueue->m_bWait = false;
    m_pQueue->m_bAdvance = true;
    m_pQueue->m_Answers = {"a", "b", "empty"};
    // Held: the wait built up no time; this frame's 0.05 s gives the step.
    Frame(0.05f);
    EXPECT_EQ(m_pQueue->m_iSteps, 1);
    EXPECT_FALSE(m_pMap->IsHeld());
    EXPECT_FALSE(m_pMap->GetStallState() & CGameMap::STALL_SHOWN);
    EXPECT_EQ(m_Host.m_UI.Count("post MPSTALL_HIDE"), 2);  // first use, then the step
    // The events of the step ran oldest first, each handed back after it.
    const int iA = IndexOf(m_Log, "a run");
    // Has to be fatal, because the lines below index the log relative to iA and -1 would point
    // them at unrelated entries.
    ASSERT_GE(iA, 0);
    EXPECT_EQ(m_Log[iA + 1], "a deleted");
    EXPECT_EQ(m_Log[iA + 2], "b run");
}

// An answer of 4 at pass 1 finishes and deletes the object at once, ahead of the step's events and
// without a pass 2. The object flagged as kept stays in the ticked list although it answers 7
// there.
TEST_F(GameMapTest, DestroyAtPhase1EndsTheObjectBeforeTheEventsUnlessKept)
{
    FakeObject* pGone = AddObject("gone");
    FakeObject* pKept = AddObject("kept");
    pGone->m_aiResults[1] = 4;
    pKept->m_aiResults[1] = 7;
    pKept->m_bKept = true;
    m_pQueue->m_Answers = {"ev"};
    Forget(pGone);
    Frame(0.05f);
    // The map has deleted pGone by now, so from here on only the log may be consulted, not the
    // pointer.
    const int iDeleted = IndexOf(m_Log, "gone deleted");
    ASSERT_GE(iDeleted, 0);
    EXPECT_EQ(m_Log[iDeleted - 1], "gone done");
    EXPECT_LT(iDeleted, IndexOf(m_Log, "ev run"));
    EXPECT_EQ(IndexOf(m_Log, "gone p2"), -1);
    // The kept one went through every later pass.
    for (const char* pszPass : {"kept p2", "kept p3", "kept p4"})
        EXPECT_GE(IndexOf(m_Log, pszPass), 0) << pszPass;
    EXPECT_EQ(m_pMap->GetTickedObjects().size(), 1u);
}

TEST_F(GameMapTest, RemovingTheNextObjectInsideAnUpdateSkipsIt)
{
    FakeObject* pA = AddObject("a");
    FakeObject* pB = AddObject("b");
    AddObject("c");
    // The hook fires while the map is walking its list and removes the very next entry. A walk
    // that had already fetched its successor would still visit b; c proves that the walk goes on
    // past the gap.
    pA->m_Hooks[1] = [this, pB] { m_pMap->RemoveObject(pB); };
    Frame(0.05f);
    EXPECT_EQ(IndexOf(m_Log, "b p1"), -1);
    EXPECT_GE(IndexOf(m_Log, "c p1"), 0);
    EXPECT_GE(IndexOf(m_Log, "c p4"), 0);
}

TEST_F(GameMapTest, Pass4DestroyGetsNoTimeStampAndOthersDo)
{
    FakeObject* pGone = AddObject("gone");
    FakeObject* pStays = AddObject("stays");
    pGone->m_aiResults[4] = 4;
    Forget(pGone);
    Frame(0.05f);
    EXPECT_GE(IndexOf(m_Log, "gone deleted"), 0);
    // One step has run, so the survivor carries the logic time 0.05. The other object no longer
    // exists at that point and can't be inspected, only its deletion in the log can.
    EXPECT_EQ(pStays->m_xLastUpdate.m_uBits, Fx(0.05).m_uBits);
}

TEST_F(GameMapTest, PassOrderOfOneStep)
{
    AddObject("o");
    FakeEffect* pEffect = new FakeEffect(*m_pMap, m_Log, "fx", 5);
    ASSERT_TRUE(m_pMap->RegisterMapId(pEffect));
    Frame(0.05f);
    // In each of the four passes the effects go before the objects, and the script runs between
    // passes 2 and 3.
    const Transcript kExpected = {"fx e1", "o p1", "fx e2", "o p2", "script", "fx e3", "o p3", "fx e4", "o p4"};
    Transcript kSeen;
    for (const std::string& s : m_Log)
        if (s != "o visible")
            kSeen.push_back(s);
    EXPECT_EQ(kSeen, kExpected);
    // The effect now ends at pass 3 of the second step: it gets no pass 4, and pEffect must not be
    // used after this frame.
    pEffect->m_aiResults[3] = 4;
    m_Log.clear();
    Frame(0.05f);
    EXPECT_GE(IndexOf(m_Log, "fx deleted"), 0);
    EXPECT_EQ(IndexOf(m_Log, "fx e4"), -1);
    EXPECT_TRUE(m_pMap->GetTickedEffects().empty());
}

TEST_F(GameMapTest, ChecksumsAtEveryTwentiethStepOnly)
{
    m_pQueue->m_bWants = true;
    for (int i = 0; i < 41; i++)
        Frame(0.05f);
    ASSERT_EQ(m_pQueue->m_Sums.size(), 41u);
    // Each frame gives one step and each step one entry, with 0 where no sum was computed. Entry i
    // belongs to counter value i, so 41 steps cover 0, 20 and 40.
    for (int i = 0; i < 41; i++)
        EXPECT_EQ(m_pQueue->m_Sums[i] != 0, i == 0 || i == 20 || i == 40) << "step " << i;
    EXPECT_EQ(m_pMap->GetChecksumCounter(), 41);
}

TEST_F(GameMapTest, EveryFactionUpdatesOncePerStep)
{
    // A frame of 0.1 s holds two steps, so a count of 2 shows that factions update per step and
    // not per frame.
    Frame(0.1f);
    for (int i = 1; i <= 12; i++)
    {
        ASSERT_NE(Faction(i), nullptr);
        EXPECT_EQ(Faction(i)->m_iUpdates, 2);
    }
}

// An endless run of empty answers stops the frame's steps with a log line
// instead of spinning; the next frame asks again.
TEST_F(GameMapTest, EventGateIsBoundedPerFrame)
{
    m_pQueue->m_bAdvance = false;
    m_pQueue->m_bEndless = true;
    Frame(0.05f);
    EXPECT_EQ(m_pQueue->m_iSteps, 0);
    EXPECT_EQ(m_pQueue->m_iGetEvents, static_cast<int>(CGameMap::GATE_EVENTS_PER_FRAME));
    m_pQueue->m_bEndless = false;
    m_pQueue->m_bAdvance = true;
    // No new time is added here; the step is paid for by the 0.05 s still owed from the frame that
    // gave up.
    Frame(0.0f);
    EXPECT_EQ(m_pQueue->m_iSteps, 1);
}

TEST_F(GameMapTest, NoQueueOrPausedApplicationRunsNothing)
{
    m_Clock.m_bPaused = true;
    Frame(0.05f);
    EXPECT_EQ(m_pQueue->m_iSteps, 0);
    m_Clock.m_bPaused = false;
    m_pMap->SetEventQueue(nullptr);
    Frame(0.05f);
    EXPECT_EQ(m_pMap->GetLogicTime().m_uBits, 0u);
    // Only both frames together pass 0.09, so the target time moves on during the application's
    // pause and without a queue, while the logic time stays 0.
    EXPECT_GT(Fl(m_pMap->GetTargetTime()), 0.09f);
}

TEST_F(GameMapTest, PingReportCoversRecordsAndTheLocalFactionOnly)
{
    FakeMPQueue kMP;
    CMapMPEventQueue::SetCurrent(&kMP);
    kMP.m_aPlayers[0].m_iLatency = 80;
    m_Host.m_pLocalFaction = m_pMap->GetFaction(3);
    Faction(3)->m_bDefeated = true;
    // Makes the report due. The second frame leaves the clock alone and must therefore post
    // nothing.
    m_Clock.m_uTicks += 10001;
    Frame(0.0f);
    // Arguments are set, posted and put back to nil, so none lingers for the next event. Slot 0 is
    // reported under index 10 and the local faction 3 under 12.
    const Transcript kExpected = {"argIndex=10",      "argPing=80",  "post GL_PINGSET", "argIndex=nil",
                                  "argPing=nil",      "argIndex=10", "argDefeated=false", "post GL_FACTION",
                                  "argIndex=nil",     "argDefeated=nil", "argIndex=12", "argDefeated=true",
                                  "post GL_FACTION",  "argIndex=nil", "argDefeated=nil"};
    EXPECT_EQ(m_Host.m_UI.m_Lines, kExpected);
    m_Host.m_UI.m_Lines.clear();
    Frame(0.0f);
    EXPECT_TRUE(m_Host.m_UI.m_Lines.empty());
}

// A map whose faction vector is shorter than the six reported slots.
TEST_F(GameMapTest, PingReportReadsOnlyFactionsThatExist)
{
    FakeMPQueue kMP;
    CMapMPEventQueue::SetCurrent(&kMP);
    // Slot 0 gets a latency of 0 and is still among the six reports, so 0 counts as a real value.
    for (int i = 0; i < 6; i++)
        kMP.m_aPlayers[i].m_iLatency = 10 * i;
    BaseMap::TFactionVector& kFactions = m_pMap->GetFactionVector();
    // Shrinking the vector drops the map's pointers, so they are set aside here and put back at
    // the end, before the fixture is torn down.
    std::vector<CBaseFaction*> kKept(kFactions.begin(), kFactions.end());
    kFactions.resize(2);
    m_Clock.m_uTicks += 10001;
    Frame(0.0f);
    EXPECT_EQ(m_Host.m_UI.Count("post GL_PINGSET"), 6);
    EXPECT_EQ(m_Host.m_UI.Count("post GL_FACTION"), 2);
    kFactions.assign(kKept.begin(), kKept.end());
}
