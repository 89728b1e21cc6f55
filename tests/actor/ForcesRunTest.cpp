// Three troopers against two brutes through tools/simrun's forces mode
// (tests/data/forces/three_vs_two.events): orders only as written action
// events, a checksum per step, the same steps under every frame length and
// game speed and from a fresh process, recorded so that every build is
// compared.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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
