/*
 * Runs a scripted stream of commands through a recording queue, saves the record to disk, loads it
 * into a replay queue and checks that both runs give the same hash after each step. RecordingSim
 * drives either queue the same way, and its running hash takes in each command's value and time as
 * well as the step number, so a command that moves, changes or swaps places shows up. The recorder
 * has to be attached before the first command is added and is detached before the record is saved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQIni.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/net/CQSPEventQueue.h"
#include "tests/DeterminismRecord.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/net/NetTestEvents.h"

namespace
{
// A toy simulation driven like the map's tick: events are taken until the
// queue lets the step run, then the step sets the time, runs them and hashes.
class RecordingSim : public CNetTestCommand::ISink
{
public:
    explicit RecordingSim(CQEventQueue& kQueue) : m_kQueue(kQueue) {}

    void OnCommand(const CNetTestCommand& kEvent) override
    {
        // Each value is mixed in and multiplied, so the result depends on the order of the
        // commands. The time goes in as raw bits, which makes the smallest difference count.
        m_uHash = (m_uHash ^ static_cast<uint32_t>(kEvent.m_iValue)) * 16777619u;
        m_uHash = (m_uHash ^ kEvent.m_fTime.m_uBits) * 16777619u;
        m_iCommands++;
    }

    // False when the queue holds the step.
    bool Step()
    {
        while (!m_kQueue.CanAdvance())
        {
            CQEventQueue::CEvent* pEvent = nullptr;
            if (!m_kQueue.GetEvent(pEvent) || !pEvent)
                break;
            m_vecTaken.push_back(pEvent);
        }
        // If the queue still holds the step, the events taken so far stay in m_vecTaken and run in
        // the next step that gets through.
        if (!m_kQueue.CanAdvance())
            return false;
        m_iSteps++;
        // The time is the step number times 0.05, not a running sum, so rounding does not build up
        // over the steps.
        m_kQueue.SetTime(FixpMulInt(m_iSteps, FixpDetail::FromFloat(0.05f)));
        // Commands reach the simulation through this static pointer, which is set just while they
        // execute.
        CNetTestCommand::s_pSink = this;
        for (CQEventQueue::CEvent* pEvent : m_vecTaken)
        {
            pEvent->Execute();
            m_kQueue.DeleteEvent(pEvent);
        }
        CNetTestCommand::s_pSink = nullptr;
        m_vecTaken.clear();
        // Mixed in even when no command ran, so empty steps change the hash as well.
        m_uHash = (m_uHash ^ static_cast<uint32_t>(m_iSteps)) * 16777619u;
        m_vecHashes.push_back(m_uHash);
        return true;
    }

    CQEventQueue& m_kQueue;
    uint32_t m_uHash = 2166136261u;
    int m_iSteps = 0;
    int m_iCommands = 0;
    std::vector<uint32_t> m_vecHashes;
    std::vector<CQEventQueue::CEvent*> m_vecTaken;
};
} // namespace

TEST(EventRecording, ARecordedGameReplaysStepForStep)
{
    TestDiskFiles files("demo", "LOCAL/");
    g_Files->MakeDir("LOCAL/Capture");
    std::vector<uint32_t> vecRecorded;
    int iRecordedCommands = 0;
    int iLastCommandStep = 0;
    {
        CQSPEventQueue kQueue;
        CQVarObjectPtr pDemo(CQIni::Create("LOCAL/Capture/Demo.exd"));
        SetVarString(CQString("maps/test.map"), *pDemo, CQSID("map_file", true));
        kQueue.SetRecorder(pDemo.Get());
        RecordingSim sim(kQueue);
        uint32_t uDraw = 2024u;
        for (int iStep = 0; iStep < 400; iStep++)
        {
            // Scripted commands: some steps give none, some several.
            uDraw = uDraw * 1664525u + 1013904223u;
            // The top two bits of the draw give 0 to 3 commands. From step 390 on there are none,
            // so the recording outlasts its last command.
            const int iCount = static_cast<int>(uDraw >> 30);
            for (int k = 0; k < iCount && iStep < 390; k++)
            {
                CNetTestCommand kCommand;
                kCommand.m_iValue = static_cast<int32_t>(uDraw >> 4) + k;
                ASSERT_TRUE(kQueue.AddEvent(&kCommand));
                iLastCommandStep = iStep + 1; // the step that runs it
            }
            ASSERT_TRUE(sim.Step());
        }
        vecRecorded = sim.m_vecHashes;
        iRecordedCommands = sim.m_iCommands;
        kQueue.SetRecorder(nullptr);
        ASSERT_TRUE(static_cast<CQIni*>(pDemo.Get())->Save());
    }
    ASSERT_GT(iRecordedCommands, 100);

    CQVarObjectPtr pDemo(CQIni::CreateFromFile("LOCAL/Capture/Demo.exd", false));
    CQString strMap;
    ASSERT_TRUE(pDemo->GetStr(strMap, CQSID("map_file", true)));
    EXPECT_STREQ(strMap.GetText(), "maps/test.map");
    CQReplayEventQueue kReplay;
    ASSERT_TRUE(kReplay.LoadEvents(*pDemo));
    EXPECT_EQ(kReplay.GetQueuedCount(), static_cast<size_t>(iRecordedCommands));
    RecordingSim replay(kReplay);
    // The replay ends by itself when the queue holds the step. The limit of 1,000 stops a queue
    // that never does.
    while (replay.Step() && replay.m_iSteps < 1000)
    {
    }
    // The replay runs up to the step that executes the last command.
    ASSERT_EQ(replay.m_iSteps, iLastCommandStep);
    EXPECT_EQ(replay.m_iCommands, iRecordedCommands);
    // The recording has 400 hashes and the replay fewer, so only the first m_iSteps are compared.
    // The ASSERT above keeps this range within the recorded hashes.
    const std::vector<uint32_t> vecPrefix(vecRecorded.begin(), vecRecorded.begin() + replay.m_iSteps);
    EXPECT_EQ(replay.m_vecHashes, vecPrefix);

    DeterminismRecord record;
    for (size_t i = 0; i < replay.m_vecHashes.size(); i += 10)
        record.Add("step", replay.m_vecHashes[i]);
    WriteDeterminism(record);
}
