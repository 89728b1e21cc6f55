/*
 * Checks the event queues through their public calls: the class list with its ids and checksum,
 * the byte form of an event, the single-player queue and the replay queue. An event enters by
 * AddEvent or LoadEvents, leaves by GetEvent once its time has come and goes back through
 * DeleteEvent, while CanAdvance tells the caller whether SetTime may move on. Class ids tie the
 * parts together: they are places, counted from 1, in a list sorted by name, and recorded sections
 * store them. Registering one more event class in this program can therefore shift the literal ids
 * used below.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQSID.h"
#include "library/net/CQMPEventQueue.h"
#include "library/net/CQSPEventQueue.h"
#include "tests/net/NetTestEvents.h"

namespace
{
// Times set and times expected go through the same conversion, so the tests can compare them for
// exact equality.
TFixp EqFixp(float f)
{
    return FixpDetail::FromFloat(f);
}

// Collects what a queue reports. Record is static because the queue takes a plain function and a
// user pointer; the log finds its way back through that pointer.
struct TCallbackLog
{
    std::vector<TQueueCallbackInfo> m_vecInfos;
    static void Record(const TQueueCallbackInfo& kInfo)
    {
        // The cast is unchecked, so SetCallback must be given the address of a TCallbackLog
        // together with Record.
        static_cast<TCallbackLog*>(kInfo.m_pUserData)->m_vecInfos.push_back(kInfo);
    }
};
} // namespace

TEST(CQEventQueue, ClassIdsFollowTheRegistryNameOrder)
{
    // Every event class this program registers, sorted by strcmp by hand.
    const char* apszExpected[] = {"CNetTestCommand", "CQEventQueue::CEvent", "CQMPEventQueue::CMPExitEvent",
                                  "CQMPEventQueue::CMPIdleEvent", "CQMPEventQueue::CMPPauseEvent"};
    CQSPEventQueue kQueue;
    const CQEventQueue::TClassList& list = kQueue.GetClassList();
    // Stops here on a different count, because the loop below indexes apszExpected by the list's
    // size.
    ASSERT_EQ(list.size(), std::size(apszExpected));
    for (size_t i = 0; i < list.size(); i++)
        EXPECT_STREQ(list[i]->m_pszName, apszExpected[i]) << i;

    CNetTestCommand kCommand;
    // The id is the list index plus one: index 0 gives 1 here, and index 4 gives 5 for the pause
    // event.
    EXPECT_EQ(kQueue.GetClassId(&kCommand), 1u);
    CQMPEventQueue::CMPPauseEvent kPause;
    EXPECT_EQ(kQueue.GetClassId(&kPause), 5u);

    struct TCase
    {
        uint32_t m_uId;
        const char* m_pszClass; // null: no event
    };
    // Ids are tried at both ends of the list and inside it. With five classes, 5 is the last valid
    // id, so 6 is the first one past it.
    const TCase aCases[] = {
        {0, nullptr},                              // no id 0
        {1, "CNetTestCommand"},                    // the first by name
        {2, nullptr},                              // the base has no factory
        {4, "CQMPEventQueue::CMPIdleEvent"},
        {6, nullptr},                              // past the list
        {0xFFFFFFFFu, nullptr},
    };
    for (const TCase& c : aCases)
    {
        CQEventQueue::CEvent* pEvent = kQueue.CreateEvent(c.m_uId);
        if (!c.m_pszClass)
            EXPECT_EQ(pEvent, nullptr) << c.m_uId;
        else
        {
            ASSERT_NE(pEvent, nullptr) << c.m_uId;
            EXPECT_STREQ(pEvent->GetClass()->m_pszName, c.m_pszClass);
            EXPECT_EQ(kQueue.GetClassId(pEvent), c.m_uId);
        }
        // CreateEvent leaves the event to its caller. Deleting null does nothing, so the refused
        // ids need no branch of their own.
        delete pEvent;
    }
}

TEST(CQEventQueue, ChecksumDataNamesTheClassesAndDiffersByOneClass)
{
    CQSPEventQueue kQueue;
    // A copy, so that dropping the last class leaves the queue's own list and checksum as they
    // were.
    CQEventQueue::TClassList shorter = kQueue.GetClassList();
    shorter.pop_back();
    EXPECT_NE(CQEventQueue::ComputeClassListChecksum(shorter), kQueue.GetClassListChecksum());
    EXPECT_EQ(CQEventQueue::ComputeClassListChecksum(kQueue.GetClassList()), kQueue.GetClassListChecksum());

    CQVarObjectPtr pIni(new CQIni);
    CQEventQueue::WriteChecksumData(*pIni, kQueue, false);
    int iSum = 0;
    ASSERT_TRUE(pIni->GetInt(CQSID("eq_checksum", true), iSum));
    // The ini holds the checksum as a signed int; casting back restores the same 32 bits even when
    // the top bit is set.
    EXPECT_EQ(static_cast<uint32_t>(iSum), kQueue.GetClassListChecksum());

    // With true the class names are written as well, in a child section keyed by class id, so keys
    // 1 to 5 exist and 6 does not.
    CQEventQueue::WriteChecksumData(*pIni, kQueue, true);
    CQVarObjectPtr pList = pIni->GetChild(CQSID("eventqueue", true), false);
    ASSERT_TRUE(pList);
    CQString strName;
    ASSERT_TRUE(pList->GetStr(strName, CQSID::FromNumber(1)));
    EXPECT_STREQ(strName.GetText(), "CNetTestCommand");
    ASSERT_TRUE(pList->GetStr(strName, CQSID::FromNumber(5)));
    EXPECT_STREQ(strName.GetText(), "CQMPEventQueue::CMPPauseEvent");
    EXPECT_FALSE(pList->GetStr(strName, CQSID::FromNumber(6)));
}

// The layout is nine bytes: four of time, one of player, four of value, with the low byte first.
// The value 0x01020304 therefore ends the buffer as 04 03 02 01.
TEST(CQEventQueue, EventBytesAreTimePlayerThenTheClassValues)
{
    CNetTestCommand kCommand;
    kCommand.m_fTime = EqFixp(2.5f);
    kCommand.m_ucPlayer = 3;
    kCommand.m_iValue = 0x01020304;
    // Larger than the nine bytes needed, so the stream position shows the true length and not
    // merely a full buffer.
    uint8_t abBuffer[16] = {};
    CQMemoryStream kOut(abBuffer, sizeof(abBuffer));
    ASSERT_TRUE(kCommand.Save(kOut));
    // 2.5f is 0x40200000.
    const uint8_t abExpected[] = {0x00, 0x00, 0x20, 0x40, 0x03, 0x04, 0x03, 0x02, 0x01};
    ASSERT_EQ(kOut.GetPosition(), sizeof(abExpected));
    EXPECT_EQ(std::memcmp(abBuffer, abExpected, sizeof(abExpected)), 0);

    // Each body cut short of its values is refused.
    for (uint32_t uSize = 0; uSize < sizeof(abExpected); uSize++)
    {
        // A new event for each length, so nothing read in an earlier pass can carry over. Length 4
        // holds the time but no player; length 8 lacks only the last byte of the value.
        CNetTestCommand kRead;
        CQMemoryStream kIn(abBuffer, uSize);
        EXPECT_FALSE(kRead.Load(kIn)) << uSize;
    }
}

TEST(CQSPEventQueue, AddedEventComesOutAsACopyAtItsTime)
{
    CQSPEventQueue kQueue;
    kQueue.SetTime(EqFixp(3.0f));
    CNetTestCommand kCommand;
    kCommand.m_fTime = EqFixp(9.0f);
    kCommand.m_ucPlayer = 7;
    kCommand.m_iValue = -42;
    ASSERT_TRUE(kQueue.AddEvent(&kCommand));
    EXPECT_EQ(kCommand.m_fTime, EqFixp(9.0f));
    EXPECT_EQ(kCommand.m_ucPlayer, 7);
    // An event that is due holds time back until it has been taken out and deleted.
    EXPECT_FALSE(kQueue.CanAdvance());

    CQEventQueue::CEvent* pEvent = nullptr;
    ASSERT_TRUE(kQueue.GetEvent(pEvent));
    ASSERT_NE(pEvent, nullptr);
    EXPECT_NE(pEvent, &kCommand);
    CNetTestCommand* pCopy = CNetTestCommand::DynamicCast(pEvent);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->m_fTime, EqFixp(3.0f));
    EXPECT_EQ(pCopy->m_ucPlayer, 1);
    EXPECT_EQ(pCopy->m_iValue, -42);
    kQueue.DeleteEvent(pEvent);
    EXPECT_TRUE(kQueue.CanAdvance());

    EXPECT_FALSE(kQueue.AddEvent(nullptr));
    EXPECT_EQ(kQueue.GetError(), CQEventQueue::ERROR_BAD_ARGUMENT);
}

TEST(CQSPEventQueue, PauseNeedsACallbackAndStopsHandingOut)
{
    CQSPEventQueue kQueue;
    // Without a callback the pause request has no effect, so the queue keeps running.
    kQueue.Pause(true, 1, 0);
    EXPECT_FALSE(kQueue.IsPaused());

    TCallbackLog log;
    kQueue.SetCallback(&TCallbackLog::Record, &log);
    kQueue.Pause(true, 4, 99);
    EXPECT_TRUE(kQueue.IsPaused());
    ASSERT_EQ(log.m_vecInfos.size(), 1u);
    EXPECT_EQ(log.m_vecInfos[0].m_iCode, TQueueCallbackInfo::CODE_PAUSE);
    EXPECT_EQ(log.m_vecInfos[0].m_ucPlayer, 4);
    EXPECT_EQ(log.m_vecInfos[0].m_ucFlag, 1);
    EXPECT_EQ(log.m_vecInfos[0].m_iParam, 99);

    CQEventQueue::CEvent* pEvent = nullptr;
    // A paused queue returns false with an error. That differs from true with a null event, which
    // means only that nothing is due.
    EXPECT_FALSE(kQueue.GetEvent(pEvent));
    EXPECT_EQ(kQueue.GetError(), CQEventQueue::ERROR_NOT_NOW);

    // Exit reports code 0 once.
    kQueue.Exit(true);
    kQueue.Exit(true);
    // One pause report plus one exit report: the second Exit call adds nothing.
    ASSERT_EQ(log.m_vecInfos.size(), 2u);
    EXPECT_EQ(log.m_vecInfos[1].m_iCode, TQueueCallbackInfo::CODE_EXIT_FINISHED);
}

// The counter is the number the next section will get. It starts at 1, stays there without a
// recorder and reaches 3 after two recorded events.
TEST(CQSPEventQueue, RecorderGetsNumberedSectionsAndCountsOnlyWithARecorder)
{
    CQSPEventQueue kQueue;
    CNetTestCommand kCommand;
    kQueue.RecordEvent(&kCommand);
    EXPECT_EQ(kQueue.GetRecordCounter(), 1u);

    CQVarObjectPtr pIni(new CQIni);
    kQueue.SetRecorder(pIni.Get());
    kQueue.SetTime(EqFixp(0.5f));
    for (int32_t iValue : {11, 22})
    {
        kCommand.m_iValue = iValue;
        ASSERT_TRUE(kQueue.AddEvent(&kCommand));
        CQEventQueue::CEvent* pEvent = nullptr;
        ASSERT_TRUE(kQueue.GetEvent(pEvent));
        kQueue.DeleteEvent(pEvent);
    }
    EXPECT_EQ(kQueue.GetRecordCounter(), 3u);
    for (int32_t n = 1; n <= 2; n++)
    {
        CQVarObjectPtr pSection = pIni->GetChild(CQSID::FromNumber(n), false);
        ASSERT_TRUE(pSection) << n;
        int iClass = 0, iValue = 0;
        TFixp fTime{};
        EXPECT_TRUE(pSection->GetInt(CQSID("class_id", true), iClass));
        EXPECT_EQ(iClass, 1);
        EXPECT_TRUE(pSection->GetFixp(CQSID("time", true), fTime));
        EXPECT_EQ(fTime, EqFixp(0.5f));
        EXPECT_TRUE(pSection->GetInt(CQSID("value", true), iValue));
        // Section 1 must hold 11 and section 2 must hold 22, which also proves the order of
        // recording.
        EXPECT_EQ(iValue, n * 11);
    }
    EXPECT_FALSE(pIni->GetChild(CQSID::FromNumber(3), false));
}

// A replay takes its events from the recording alone: AddEvent reports success but drops the
// command. The refused recorder keeps its reference count of 1, so no reference to it is held.
TEST(CQReplayEventQueue, EmptyReplayStopsIgnoresCommandsAndRefusesARecorder)
{
    CQReplayEventQueue kQueue;
    EXPECT_FALSE(kQueue.CanAdvance());
    CNetTestCommand kCommand;
    EXPECT_TRUE(kQueue.AddEvent(&kCommand));
    EXPECT_EQ(kQueue.GetQueuedCount(), 0u);
    CQVarObjectPtr pIni(new CQIni);
    EXPECT_FALSE(kQueue.SetRecorder(pIni.Get()));
    EXPECT_EQ(kQueue.GetRecorder(), nullptr);
    EXPECT_EQ(pIni->GetRefCount(), 1u);
}

TEST(CQReplayEventQueue, LoadEventsSkipsSectionsWithoutAValidEvent)
{
    CQVarObjectPtr pIni(new CQIni);
    static_cast<CQIni*>(pIni.Get())->ParseText(
        "[#1]\nclass_id = int: 1\ntime = fixp: 0.5\nplayer = char: 1\nvalue = int: 5\n[/]\n"
        // No class id: the previous one holds.
        "[#2]\ntime = fixp: 0.75\nplayer = char: 1\nvalue = int: 6\n[/]\n"
        // Unknown class, a class without a factory, a short body.
        "[#3]\nclass_id = int: 77\ntime = fixp: 1\nplayer = char: 1\n[/]\n"
        "[#4]\nclass_id = int: 2\ntime = fixp: 1\nplayer = char: 1\n[/]\n"
        "[#5]\nclass_id = int: 1\ntime = fixp: 1\nplayer = char: 1\n[/]\n"
        "[#6]\nclass_id = int: 1\ntime = fixp: 1.25\nplayer = char: 1\nvalue = int: 7\n[/]\n"
        // After a gap nothing more is read.
        "[#8]\nclass_id = int: 1\ntime = fixp: 2\nplayer = char: 1\nvalue = int: 8\n[/]\n");
    CQReplayEventQueue kQueue;
    ASSERT_TRUE(kQueue.LoadEvents(*pIni));
    // Sections 1, 2 and 6 yield events. A bad section is passed over without ending the load, but
    // the missing section 7 does end it.
    ASSERT_EQ(kQueue.GetQueuedCount(), 3u);

    // The steps of a tick: the recording's events come out at their times,
    // one step more runs the last of them, then the replay stops.
    const float afSteps[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f};
    std::vector<int32_t> vecValues;
    int iSteps = 0;
    for (size_t uStep = 0; uStep < std::size(afSteps); uStep++)
    {
        // Takes out what is due before each step. A null event with a true result means nothing is
        // due, and without the break this loop would not end once the replay has stopped.
        while (!kQueue.CanAdvance())
        {
            CQEventQueue::CEvent* pEvent = nullptr;
            ASSERT_TRUE(kQueue.GetEvent(pEvent));
            if (!pEvent)
                break;
            vecValues.push_back(CNetTestCommand::DynamicCast(pEvent)->m_iValue);
            kQueue.DeleteEvent(pEvent);
        }
        if (!kQueue.CanAdvance())
            break;
        kQueue.SetTime(EqFixp(afSteps[uStep]));
        iSteps++;
    }
    EXPECT_EQ(vecValues, (std::vector<int32_t>{5, 6, 7}));
    // The last event is taken at 1.25, then the step to 1.5 is still allowed, and the one to 1.75
    // is not: six steps.
    EXPECT_EQ(iSteps, 6);
    EXPECT_FALSE(kQueue.CanAdvance());
}

// Sections 2 to 4 have bytes that are one byte short, an odd number of digits and not hexadecimal.
// Their keys are valid, yet they are not used as a fallback. Section 5 has no bytes and is read
// from its keys.
TEST(CQReplayEventQueue, RecordedBytesWinOverTheKeysAndBadBytesAreRefused)
{
    // Time 0x3EE66667 (the step after 0.45 rounds to it; its text "0.45" does
    // not read back), player 1, value 5.
    CQVarObjectPtr pIni(new CQIni);
    static_cast<CQIni*>(pIni.Get())->ParseText(
        "[#1]\nclass_id = int: 1\ntime = fixp: 0.45\nplayer = char: 1\nvalue = int: 5\n"
        "bytes = str: 6766e63e0105000000\n[/]\n"
        "[#2]\ntime = fixp: 1\nplayer = char: 1\nvalue = int: 6\nbytes = str: 6766e63e01050000\n[/]\n"
        "[#3]\ntime = fixp: 1\nplayer = char: 1\nvalue = int: 7\nbytes = str: 6766e63e010500000\n[/]\n"
        "[#4]\ntime = fixp: 1\nplayer = char: 1\nvalue = int: 8\nbytes = str: zz66e63e0105000000\n[/]\n"
        "[#5]\ntime = fixp: 1\nplayer = char: 1\nvalue = int: 9\n[/]\n");
    CQReplayEventQueue kQueue;
    ASSERT_TRUE(kQueue.LoadEvents(*pIni));
    ASSERT_EQ(kQueue.GetQueuedCount(), 2u);
    // Later than both remaining events, so they are due without further steps.
    kQueue.SetTime(EqFixp(2.0f));
    CQEventQueue::CEvent* pEvent = nullptr;
    ASSERT_TRUE(kQueue.GetEvent(pEvent));
    ASSERT_NE(pEvent, nullptr);
    // Only the time differs between the bytes and the keys of section 1, so this comparison of
    // bits is the one that shows which source won.
    EXPECT_EQ(pEvent->m_fTime.m_uBits, 0x3EE66667u);
    EXPECT_EQ(CNetTestCommand::DynamicCast(pEvent)->m_iValue, 5);
    kQueue.DeleteEvent(pEvent);
    ASSERT_TRUE(kQueue.GetEvent(pEvent));
    ASSERT_NE(pEvent, nullptr);
    EXPECT_EQ(CNetTestCommand::DynamicCast(pEvent)->m_iValue, 9);
    kQueue.DeleteEvent(pEvent);
}
