/*
 * Records the commands of a simulated game into a demo, replays them and compares the checksums
 * step by step. The first test runs both games in this process with the demo held in memory; the
 * second starts the simrun program twice, passes the demo through a file and compares the printed
 * lines. A replay gets the same map settings but no script, so its commands can come only from the
 * demo. It ends with the step of the last command, hence the comparison with just the first part
 * of the recorded run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "library/foundation/CQIni.h"
#include "library/foundation/CQSID.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestCommand.h"
#include "tests/foundation/TestTempDir.h"
#include "tools/simrun/SimRun.h"

namespace
{
// An interval of 1 gives each step a sum of its own, so a difference shows at the exact step. The
// last command comes at 250 of 400 steps, which makes the replay visibly shorter.
TSimOptions DemoOptions()
{
    TSimOptions kOptions;
    kOptions.m_uSeed = 4711;
    kOptions.m_iCells = 32;
    kOptions.m_iObjects = 300;
    kOptions.m_iSteps = 400;
    kOptions.m_eFrames = TSimOptions::FRAMES_JITTER;
    kOptions.m_iChecksumInterval = 1;
    kOptions.m_strScript = "3 move 5 2 2\n3 move 6 -1 0\n120 move 200 0 7\n250 move 17 1 1\n";
    return kOptions;
}

std::string RunSimRun(const std::string& strArguments)
{
    int iStatus = 0;
    const std::string strOutput = CommandOutput(std::string(QUANDOR_SIMRUN) + " " + strArguments, iStatus);
    // Neither the empty string nor the "failed: " text starts with "step 1 ", so the callers'
    // check on the beginning of the output catches both kinds of failure.
    if (iStatus == -1)
        return "";
    return iStatus == 0 ? strOutput : "failed: " + strOutput.substr(0, 200);
}

std::vector<std::string> StepLines(const std::string& strOutput)
{
    std::vector<std::string> vecLines;
    size_t uAt = 0;
    // Takes the leading step lines and stops at the first other line. A last line without a
    // newline moves uAt to the end, where the comparison fails and the loop finishes.
    while (strOutput.compare(uAt, 5, "step ") == 0)
    {
        const size_t uEnd = strOutput.find('\n', uAt);
        vecLines.push_back(strOutput.substr(uAt, uEnd - uAt));
        uAt = uEnd == std::string::npos ? strOutput.size() : uEnd + 1;
    }
    return vecLines;
}
} // namespace

// A game recorded through the single-player queue replays step for step
// through the replay queue, up to the step that runs its last command.
TEST(SimRunReplay, RecordedDemoReplaysEveryStepsChecksum)
{
    CQIni* pDemo = CQIni::Create("");
    CQVarObjectPtr spDemo(pDemo);
    pDemo->SetAutoSave(false);
    TSimOptions kRecorded = DemoOptions();
    kRecorded.m_pDemo = pDemo;
    const TSimResult kFirst = RunSim(kRecorded);
    ASSERT_TRUE(kFirst.m_bOk) << kFirst.m_strError;
    EXPECT_EQ(kFirst.m_iEventsRun, 4);
    ASSERT_EQ(kFirst.m_vecChecksums.size(), 400u);
    // Four sections, the last move's first.
    ASSERT_TRUE(pDemo->GetChild(CQSID::FromNumber(4), false));
    // Sections are numbered from 1, so with 4 present and 5 absent there is one for each of the
    // four moves.
    EXPECT_FALSE(pDemo->GetChild(CQSID::FromNumber(5), false));

    TSimOptions kReplayed = DemoOptions();
    kReplayed.m_strScript.clear();
    kReplayed.m_pDemo = pDemo;
    kReplayed.m_bReplayDemo = true;
    const TSimResult kSecond = RunSim(kReplayed);
    ASSERT_TRUE(kSecond.m_bOk) << kSecond.m_strError;
    EXPECT_EQ(kSecond.m_iEventsRun, 4);
    // The last command runs in step 250; the replay stops after it.
    ASSERT_EQ(kSecond.m_vecChecksums.size(), 250u);
    const std::vector<std::pair<int32_t, int32_t>> vecPrefix(kFirst.m_vecChecksums.begin(),
                                                             kFirst.m_vecChecksums.begin() + 250);
    EXPECT_EQ(kSecond.m_vecChecksums, vecPrefix);

    // Without the moves the game differs from step 3 on.
    CQIni* pEmpty = CQIni::Create("");
    CQVarObjectPtr spEmpty(pEmpty);
    pEmpty->SetAutoSave(false);
    TSimOptions kPlain = DemoOptions();
    kPlain.m_strScript.clear();
    // This run records as well, into its own ini, so that the script is the only difference from
    // the first run.
    kPlain.m_pDemo = pEmpty;
    const TSimResult kThird = RunSim(kPlain);
    ASSERT_TRUE(kThird.m_bOk);
    // Entry 1 is step 2, before any command; entry 2 is step 3, where the first two moves run.
    EXPECT_EQ(kThird.m_vecChecksums[1], kFirst.m_vecChecksums[1]);
    EXPECT_NE(kThird.m_vecChecksums[2], kFirst.m_vecChecksums[2]);

    DeterminismRecord record;
    for (const auto& [iStep, iSum] : kSecond.m_vecChecksums)
        record.Add("step", iSum);
    WriteDeterminism(record);
}

TEST(SimRunReplay, CommandLineRecordsAndReplaysTheDemoFile)
{
    TestTempDir dir("simrun_demo");
    const std::string strDemo = (std::filesystem::path(dir.Root()) / "Demo.exd").string();
    const std::string strScript = (std::filesystem::path(dir.Root()) / "moves.txt").string();
    dir.Write("moves.txt", "2 move 1 3 0\n40 move 2 0 -3\n");
    // Both runs share these arguments; a replay on another seed or size would give other sums.
    const std::string strMap = "-seed 9 -cells 32 -objects 50 -steps 60 -interval 1 -frames 50";
    const std::string strRecorded = RunSimRun(strMap + " -script " + strScript + " -record " + strDemo);
    ASSERT_EQ(strRecorded.rfind("step 1 ", 0), 0u) << strRecorded.substr(0, 200);
    ASSERT_TRUE(std::filesystem::exists(strDemo));
    const std::string strReplayed = RunSimRun(strMap + " --replay " + strDemo);
    ASSERT_EQ(strReplayed.rfind("step 1 ", 0), 0u) << strReplayed.substr(0, 200);
    // The step lines of the replay are the first 40 of the recording.
    const std::vector<std::string> vecRecorded = StepLines(strRecorded);
    const std::vector<std::string> vecReplayed = StepLines(strReplayed);
    ASSERT_EQ(vecRecorded.size(), 60u);
    // The last move runs in step 40, so the replay prints 40 of the 60 lines.
    EXPECT_EQ(vecReplayed, std::vector<std::string>(vecRecorded.begin(), vecRecorded.begin() + 40));
}
