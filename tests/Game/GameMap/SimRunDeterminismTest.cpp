// A 64 x 64 map written by tools/map_writer.py with 2,000 stand-in objects that walk on the exact heights
// and draw from the map's generator, 2,000 steps: the checksum sequence must
// not depend on the frames, the speed, the process or what ran before.
#include <cstdio>
#include <sstream>

#include "library/foundation/CQIni.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestCommand.h"
#include "tools/simrun/SimRun.h"

namespace
{
const std::string s_strWriterMap = std::string(QUANDOR_TEST_DATA) + "/maps/grid64.map";

// The run that the others are measured against; tests copy it and change single options. At 0.05 s
// a step, 2,000 steps are 100 s of game time.
TSimOptions Reference()
{
    TSimOptions kOptions;
    kOptions.m_uSeed = 20240611;
    kOptions.m_strMap = s_strWriterMap;
    kOptions.m_iObjects = 2000;
    kOptions.m_iSteps = 2000;
    kOptions.m_eFrames = TSimOptions::FRAMES_50MS;
    return kOptions;
}

// Uses EXPECT because a fatal assertion can't stand in a function that returns a value. A failed
// run is reported here and its checksums still go to the caller.
std::vector<std::pair<int32_t, int32_t>> Sequence(const TSimOptions& kOptions)
{
    const TSimResult kResult = RunSim(kOptions);
    EXPECT_TRUE(kResult.m_bOk) << kResult.m_strError;
    return kResult.m_vecChecksums;
}

// The index of the first differing entry; the size when equal.
size_t FirstDifference(const std::vector<std::pair<int32_t, int32_t>>& a,
                       const std::vector<std::pair<int32_t, int32_t>>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    // If one sequence is the beginning of the other, this is the shorter length, so a run that
    // ended early doesn't reach the reference's size.
    return i;
}
}

TEST(SimRunDeterminism, SequenceIsTheSameForEveryFrameKindAndSpeed)
{
    const TSimOptions kReference = Reference();
    const TSimResult kResult = RunSim(kReference);
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    EXPECT_EQ(kResult.m_iCellsX, 64);
    EXPECT_EQ(kResult.m_iCellsY, 64);
    const auto& reference = kResult.m_vecChecksums;
    ASSERT_EQ(reference.size(), 2000u);
    // Steps 1, 21, 41 ... carry the computed sums (counter 0, 20, 40 ...).
    for (const auto& [iStep, iSum] : reference)
        EXPECT_EQ(iSum != 0, (iStep - 1) % 20 == 0) << "step " << iStep;

    // Only the computed sums are recorded, 100 of the 2,000 entries; the zeros between them carry
    // no information.
    DeterminismRecord record;
    for (const auto& [iStep, iSum] : reference)
        if ((iStep - 1) % 20 == 0)
            record.Add(("step " + std::to_string(iStep)).c_str(), static_cast<uint32_t>(iSum));
    WriteDeterminism(record);

    struct TVariant
    {
        const char* m_pszName;
        TSimOptions::EFrames m_eFrames;
        float m_fSpeed;
    };
    // The variants change how steps are spread over frames, never the step itself. A 16 ms frame
    // is shorter than a step, so some frames run none, while 50 ms at speed 8 covers 0.4 s, about
    // eight steps.
    for (const TVariant& kVariant : {TVariant{"16 ms", TSimOptions::FRAMES_16MS, 1.0f},
                                     TVariant{"jitter", TSimOptions::FRAMES_JITTER, 1.0f},
                                     TVariant{"0.5 s", TSimOptions::FRAMES_500MS, 1.0f},
                                     TVariant{"speed 8", TSimOptions::FRAMES_50MS, 8.0f}})
    {
        TSimOptions kOptions = kReference;
        kOptions.m_eFrames = kVariant.m_eFrames;
        kOptions.m_fSpeed = kVariant.m_fSpeed;
        EXPECT_EQ(FirstDifference(Sequence(kOptions), reference), reference.size()) << kVariant.m_pszName;
    }
}

TEST(SimRunDeterminism, FreshProcessAndAfterAnotherMapAgree)
{
    // Another map first, in this process (one made in memory).
    TSimOptions kOther = Reference();
    // With no path the map is built in memory, and m_iCells gives its size.
    kOther.m_strMap.clear();
    kOther.m_uSeed = 99;
    kOther.m_iCells = 32;
    kOther.m_iObjects = 300;
    kOther.m_iSteps = 150;
    ASSERT_TRUE(RunSim(kOther).m_bOk);
    const TSimResult kHere = RunSim(Reference());
    ASSERT_TRUE(kHere.m_bOk);

    // These arguments repeat Reference() by hand, so a change there has to be made here too. The
    // jittered frames are a deliberate difference: the result must not depend on them.
    const std::string strCommand =
        std::string(QUANDOR_SIMRUN) + " -seed 20240611 -map " + s_strWriterMap + " -objects 2000 -steps 2000 -frames jitter";
    int iStatus = 0;
    const std::string strOutput = CommandOutput(strCommand, iStatus);
    ASSERT_EQ(iStatus, 0) << strOutput.substr(0, 200);
    EXPECT_EQ(strOutput, FormatSimResult(kHere));
}

TEST(SimRunDeterminism, MovedUnitDiffersFromThatStepOn)
{
    TSimOptions kMoved = Reference();
    kMoved.m_iSteps = 400;
    const auto reference = Sequence(kMoved);
    // A script line starts with the step in which its command runs; the rest is the command.
    kMoved.m_strScript = "250 move 17 1 0\n";
    const auto moved = Sequence(kMoved);
    ASSERT_EQ(moved.size(), reference.size());
    // The first sum computed after step 250 runs is that of step 261.
    const size_t uFirst = FirstDifference(moved, reference);
    ASSERT_LT(uFirst, moved.size());
    EXPECT_EQ(moved[uFirst].first, 261);
    // The change must not fade: from step 261 on each computed sum has to differ. Entries of 0 are
    // skipped, since both runs hold 0 there.
    for (size_t i = uFirst; i < moved.size(); i++)
    {
        if (moved[i].second != 0)
        {
            EXPECT_NE(moved[i].second, reference[i].second) << "step " << moved[i].first;
        }
    }

    // A changed event (another unit, a later step) differs from its step on.
    kMoved.m_strScript = "300 move 18 0 -1\n";
    const auto other = Sequence(kMoved);
    // The move in step 300 comes after the sum of step 281, and the next computed one is that of
    // step 301, as (301 - 1) % 20 is 0.
    EXPECT_EQ(other[FirstDifference(other, reference)].first, 301);
}

TEST(SimRunDeterminism, ReplayOfARecordingGivesTheSameObserverState)
{
    CQIni* pRecording = CQIni::Create("");
    // Keeps the ini alive for the whole test; the options of both runs carry only a raw pointer to
    // it.
    CQVarObjectPtr spRecording(pRecording);
    pRecording->SetAutoSave(false);
    TSimOptions kRecorded = Reference();
    kRecorded.m_iSteps = 300;
    kRecorded.m_iObjects = 500;
    // Covers two commands sharing step 10 and one in step 299, just before the run of 300 ends.
    kRecorded.m_strScript = "10 move 3 5 5\n10 move 4 -2 0\n120 move 400 0 9\n299 move 1 1 1\n";
    kRecorded.m_pRecorder = pRecording;
    const TSimResult kFirst = RunSim(kRecorded);
    ASSERT_TRUE(kFirst.m_bOk) << kFirst.m_strError;
    EXPECT_EQ(kFirst.m_iEventsRun, 4);

    TSimOptions kReplayed = kRecorded;
    // With the script gone, the four events counted below can come only from the recording.
    kReplayed.m_strScript.clear();
    kReplayed.m_pRecorder = nullptr;
    kReplayed.m_pReplay = pRecording;
    const TSimResult kSecond = RunSim(kReplayed);
    ASSERT_TRUE(kSecond.m_bOk) << kSecond.m_strError;
    EXPECT_EQ(kSecond.m_iEventsRun, 4);
    EXPECT_EQ(kSecond.m_uObserverSum, kFirst.m_uObserverSum);
    EXPECT_EQ(kSecond.m_vecChecksums, kFirst.m_vecChecksums);

    // Without the events the observer sees another state.
    kReplayed.m_pReplay = nullptr;
    // The control for the equality above: it shows that the moves do affect the observer's sum.
    EXPECT_NE(RunSim(kReplayed).m_uObserverSum, kFirst.m_uObserverSum);
}

TEST(SimRunDeterminism, MapFileThatGivesNoMapIsReported)
{
    TSimOptions kOptions = Reference();
    kOptions.m_iSteps = 5;
    // The failure has to name the full path it was given, and the run must not go on with some
    // other map.
    for (const char* pszName : {"missing.map", "grid64.bin"})
    {
        kOptions.m_strMap = std::string(QUANDOR_TEST_DATA) + "/maps/" + pszName;
        const TSimResult kResult = RunSim(kOptions);
        EXPECT_FALSE(kResult.m_bOk) << pszName;
        EXPECT_EQ(kResult.m_strError, "cannot load " + kOptions.m_strMap);
    }
}

TEST(SimRunDeterminism, MalformedRecordingIsRefused)
{
    CQIni* pRecording = CQIni::Create("");
    CQVarObjectPtr spRecording(pRecording);
    // Both events hold the same move and both steps lie within the ten to run; what sets them
    // apart is the order, step 5 before step 2.
    pRecording->ParseText("[events]\n[#0]\nstep = int: 5\ntext = str: move 1 1 1\n[/]\n[#1]\nstep = int: 2\ntext = str: move 1 1 1\n[/]\n[/]\n");
    TSimOptions kOptions = Reference();
    kOptions.m_iSteps = 10;
    kOptions.m_iObjects = 10;
    kOptions.m_pReplay = pRecording;
    const TSimResult kResult = RunSim(kOptions);
    EXPECT_FALSE(kResult.m_bOk);
    EXPECT_EQ(kResult.m_strError, "the recording holds a malformed event");
}
