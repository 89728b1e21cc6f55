// Three troopers against two brutes through tools/simrun's forces mode
// (tests/data/forces/three_vs_two.events): orders only as written action
// events, a checksum per step, the same steps under every frame length and
// game speed and from a fresh process, recorded so that every build is
// compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Src/Common/Map/IMapHost.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestCommand.h"
#include "tools/simrun/SimForces.h"

namespace
{
const std::string s_strForces = std::string(QUANDOR_TEST_DATA) + "/forces/three_vs_two.events";
const std::string s_strForcesData = std::string(QUANDOR_TEST_DATA) + "/../../data";

TForcesOptions ThreeVsTwo(TSimOptions::EFrames eFrames, float fSpeed)
{
    TForcesOptions kOptions;
    std::ifstream in(s_strForces, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    kOptions.m_strOrders = text.str();
    kOptions.m_strData = s_strForcesData;
    kOptions.m_eFrames = eFrames;
    kOptions.m_fSpeed = fSpeed;
    return kOptions;
}
}  // namespace

TEST(ForcesRun, ThreeTroopersBeatTwoBrutesAlikeUnderEveryFrameAndSpeed)
{
    const TForcesResult kResult = RunForces(ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f));
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    // The brutes are gone before step 600 and the run ends with that step.
    EXPECT_GT(kResult.m_vecSteps.size(), 2u);
    EXPECT_LT(kResult.m_vecSteps.size(), 600u);
    EXPECT_EQ(kResult.m_aiAlive[2], 0);
    EXPECT_GE(kResult.m_aiAlive[1], 1);
    EXPECT_EQ(kResult.m_iWinner, 1);
    // The two opening orders went out as events; the troopers' second order
    // went out too unless the brute it names died before step 200.
    EXPECT_GE(kResult.m_iEvents, 2);
    EXPECT_LE(kResult.m_iEvents, 3);
    // Every step's checksum differs from the one before while the forces
    // close in: the battle moves.
    EXPECT_NE(kResult.m_vecSteps[0], kResult.m_vecSteps[20]);

    const std::string strText = FormatForcesResult(kResult);
    for (const auto& [eFrames, fSpeed] : {std::pair{TSimOptions::FRAMES_16MS, 1.0f},
                                          std::pair{TSimOptions::FRAMES_16MS, 8.0f},
                                          std::pair{TSimOptions::FRAMES_50MS, 8.0f},
                                          std::pair{TSimOptions::FRAMES_JITTER, 1.0f}}) {
        const TForcesResult kOther = RunForces(ThreeVsTwo(eFrames, fSpeed));
        ASSERT_TRUE(kOther.m_bOk) << kOther.m_strError;
        EXPECT_TRUE(FormatForcesResult(kOther) == strText) << "frames " << eFrames << " at speed " << fSpeed;
    }
    int iStatus = 0;
    const std::string strOutput =
        CommandOutput(std::string(QUANDOR_SIMRUN) + " --forces " + s_strForces + " -speed 8 -frames 16", iStatus);
    EXPECT_EQ(iStatus, 0);
    EXPECT_TRUE(strOutput == strText) << "the fresh process's output differs";
    EXPECT_NE(strText.find("\nwinner 1\n"), std::string::npos);

    DeterminismRecord kRecord;
    for (uint64_t uStep : kResult.m_vecSteps)
        kRecord.Add("step", uStep);
    kRecord.Add("troopers", kResult.m_aiAlive[1]);
    WriteDeterminism(kRecord);

    // A step limit ends the run before the battle does, without a winner.
    TForcesOptions kShort = ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f);
    kShort.m_iSteps = 10;
    const TForcesResult kCut = RunForces(kShort);
    ASSERT_TRUE(kCut.m_bOk) << kCut.m_strError;
    ASSERT_EQ(kCut.m_vecSteps.size(), 10u);
    EXPECT_TRUE(std::equal(kCut.m_vecSteps.begin(), kCut.m_vecSteps.end(), kResult.m_vecSteps.begin()));
    EXPECT_EQ(kCut.m_iWinner, 0);
    EXPECT_EQ(kCut.m_aiAlive[1], 3);
    EXPECT_EQ(kCut.m_aiAlive[2], 2);
}

// The recorded event buffers, written by the tool, replay every step's
// checksum in a fresh process; one event sent by the other player diverges
// from its step on.
TEST(ForcesRun, TheRecordedEventsReplayTheBattleInAFreshProcess)
{
    const TForcesResult kResult = RunForces(ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f));
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_EQ(kResult.m_vecRecorded.size(), static_cast<size_t>(kResult.m_iEvents));
    ASSERT_GE(kResult.m_vecRecorded.size(), 2u);
    // The opening orders of both factions at step 2, each by its own player.
    EXPECT_EQ(kResult.m_vecRecorded[0].m_iStep, 2);
    EXPECT_EQ(kResult.m_vecRecorded[0].m_iPlayer, 1);
    EXPECT_EQ(kResult.m_vecRecorded[1].m_iStep, 2);
    EXPECT_EQ(kResult.m_vecRecorded[1].m_iPlayer, 2);
    const std::string strText = FormatForcesResult(kResult);
    const std::string strEvents = FormatForcesEvents(kResult.m_vecRecorded);

    const std::string strRecord = testing::TempDir() + "forces_record.events";
    std::remove(strRecord.c_str());
    int iStatus = 0;
    std::string strOutput =
        CommandOutput(std::string(QUANDOR_SIMRUN) + " --forces " + s_strForces + " -record " + strRecord, iStatus);
    EXPECT_EQ(iStatus, 0);
    EXPECT_TRUE(strOutput == strText);
    std::ifstream in(strRecord, std::ios::binary);
    std::ostringstream recorded;
    recorded << in.rdbuf();
    EXPECT_EQ(recorded.str(), strEvents);

    strOutput = CommandOutput(
        std::string(QUANDOR_SIMRUN) + " --forces " + s_strForces + " --replay " + strRecord + " -frames 16 -speed 8",
        iStatus);
    EXPECT_EQ(iStatus, 0);
    EXPECT_TRUE(strOutput == strText) << "the replay in a fresh process differs";

    // The brutes' opening order sent by player 1 instead: refused, it is as if
    // the brutes had no order, and the battle differs from step 2 on.
    std::vector<TForcesEvent> vecChanged = kResult.m_vecRecorded;
    vecChanged[1].m_iPlayer = 1;
    TForcesOptions kReplay = ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f);
    kReplay.m_bReplay = true;
    kReplay.m_strEvents = FormatForcesEvents(vecChanged);
    const TForcesResult kChanged = RunForces(kReplay);
    ASSERT_TRUE(kChanged.m_bOk) << kChanged.m_strError;
    TForcesOptions kNoBruteOrder = ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f);
    kNoBruteOrder.m_strOrders = "2 1 attack all 0\n200 1 attack all 1\n";
    const TForcesResult kUnordered = RunForces(kNoBruteOrder);
    ASSERT_TRUE(kUnordered.m_bOk) << kUnordered.m_strError;
    EXPECT_EQ(kChanged.m_vecSteps, kUnordered.m_vecSteps);
    size_t uSame = 0;
    while (uSame < kChanged.m_vecSteps.size() && uSame < kResult.m_vecSteps.size() &&
           kChanged.m_vecSteps[uSame] == kResult.m_vecSteps[uSame])
        ++uSame;
    EXPECT_GE(uSame + 1, 2u) << "the first step that differs";
    EXPECT_LT(uSame, kResult.m_vecSteps.size()) << "the changed event changes the battle";
}

TEST(ForcesRun, MalformedEventLinesAreRefusedWithTheirNumber)
{
    const struct
    {
        const char* m_pszText;
        const char* m_pszError;
    } aCases[] = {
        {"2 1 0a\n2 3 0a\n", "forces event line 2 is malformed"},    // no such player
        {"0 1 0a\n", "forces event line 1 is malformed"},             // steps from 1
        {"5 1 0a\n4 1 0a\n", "forces event line 2 is malformed"},    // steps go back
        {"2 1 0a0\n", "forces event line 1 is malformed"},            // half a byte
        {"2 1 0A\n", "forces event line 1 is malformed"},             // lower-case hex only
        {"2 1 zz\n", "forces event line 1 is malformed"},
        {"2 1\n", "forces event line 1 is malformed"},
        {"2 1 0a 0b\n", "forces event line 1 is malformed"},
        {"2 1 0a\n", "the recording holds a malformed event"},        // reads as no event
    };
    for (const auto& c : aCases) {
        TForcesOptions kOptions = ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f);
        kOptions.m_bReplay = true;
        kOptions.m_strEvents = c.m_pszText;
        const TForcesResult kResult = RunForces(kOptions);
        EXPECT_FALSE(kResult.m_bOk) << c.m_pszText;
        EXPECT_EQ(kResult.m_strError, c.m_pszError) << c.m_pszText;
    }
    // A buffer longer than 65536 bytes is refused before it is read.
    std::vector<TForcesEvent> vecLong(1);
    vecLong[0] = {2, 1, std::vector<uint8_t>(65537, 0)};
    std::vector<TForcesEvent> vecRead;
    std::string strError;
    EXPECT_FALSE(ParseForcesEvents(FormatForcesEvents(vecLong), vecRead, strError));
    EXPECT_EQ(strError, "forces event line 1 is malformed");
    vecLong[0].m_vecBytes.pop_back();
    EXPECT_TRUE(ParseForcesEvents(FormatForcesEvents(vecLong), vecRead, strError));
    ASSERT_EQ(vecRead.size(), 1u);
    EXPECT_EQ(vecRead[0].m_vecBytes.size(), 65536u);
}

TEST(ForcesRun, MalformedLinesAreRefusedWithTheirNumber)
{
    const struct
    {
        const char* m_pszText;
        const char* m_pszError;
    } aCases[] = {
        {"2 3 attack all 0\n", "forces line 1 is malformed"},            // no such faction
        {"# c\n2 1 attack all 2\n", "forces line 2 is malformed"},       // two brutes only
        {"2 2 attack all 3\n", "forces line 1 is malformed"},            // three troopers only
        {"2 1 attack 0,3 0\n", "forces line 1 is malformed"},            // no fourth trooper
        {"2 1 attack 0, 0\n", "forces line 1 is malformed"},
        {"2 1 attack ,0 0\n", "forces line 1 is malformed"},
        {"2 1 attack -1 0\n", "forces line 1 is malformed"},
        {"5 1 attack all 0\n4 1 attack all 0\n", "forces line 2 is malformed"},   // steps go back
        {"0 1 attack all 0\n", "forces line 1 is malformed"},
        {"2x 1 attack all 0\n", "forces line 1 is malformed"},
        {"2 1 move all 0\n", "forces line 1 is malformed"},
        {"2 1 attack all\n", "forces line 1 is malformed"},
        {"2 1 attack all 0 extra\n", "forces line 1 is malformed"},
        {"2 1 attack all 99999999999999999999\n", "forces line 1 is malformed"},
    };
    for (const auto& c : aCases) {
        TForcesOptions kOptions = ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f);
        kOptions.m_strOrders = c.m_pszText;
        const TForcesResult kResult = RunForces(kOptions);
        EXPECT_FALSE(kResult.m_bOk) << c.m_pszText;
        EXPECT_EQ(kResult.m_strError, c.m_pszError) << c.m_pszText;
    }
    // The command line refuses the file with a failing status.
    const std::string strFile = testing::TempDir() + "forces_bad.events";
    std::ofstream(strFile) << "1 1 attack all 0\n1 1 attack all 5\n";
    int iStatus = 0;
    const std::string strOutput =
        CommandOutput(std::string(QUANDOR_SIMRUN) + " --forces " + strFile + " -data " + s_strForcesData + " 2>&1",
                      iStatus);
    EXPECT_NE(iStatus, 0);
    EXPECT_EQ(strOutput, "simrun: forces line 2 is malformed\n");
}

// A run inside a running application installs its own map host and puts back
// only what was installed: the application's host, which GetCurrent falls back
// on, must not stay installed once the application (and its host) goes.
TEST(ForcesRun, ARunInsideAnApplicationLeavesNoHostInstalled)
{
    IMapHost kApplicationHost;
    IMapHost::SetApplicationHost(&kApplicationHost);
    ASSERT_EQ(IMapHost::GetInstalled(), nullptr);
    TForcesOptions kShort = ThreeVsTwo(TSimOptions::FRAMES_50MS, 1.0f);
    kShort.m_iSteps = 2;
    const TForcesResult kResult = RunForces(kShort);
    EXPECT_TRUE(kResult.m_bOk) << kResult.m_strError;
    EXPECT_EQ(IMapHost::GetInstalled(), nullptr);
    IMapHost::SetApplicationHost(nullptr);
    IMapHost::SetCurrent(nullptr);
}
