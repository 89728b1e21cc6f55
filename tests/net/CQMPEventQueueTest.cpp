/*
 * Drives several event queues over one fake network in a single process and checks that the
 * machines agree on which events run and when. The first tests move time by hand: a queue stamps
 * and sends events, the network clock advances, the peers read them in Update, and callbacks
 * gather in a shared list. The CQMPEventQueueGame tests run whole games frame by frame and compare
 * the state hash of each step between machines. Packets count as arrived once the clock has
 * advanced and the receiving queue has had its Update, so the order of these calls decides what a
 * test sees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "library/foundation/CQMemoryStream.h"
#include "library/net/CQFakeSession.h"
#include "library/net/CQMPEventQueue.h"
#include "tests/DeterminismRecord.h"
#include "tests/net/LockstepHarness.h"
#include "tests/net/NetTestEvents.h"

namespace
{
// Expected times go through a float conversion before they are compared exactly. Where the queue
// adds two times, the tests add two converted values as well, since the rounding of a sum can
// differ from the sum of the roundings.
TFixp MpFixp(float f)
{
    return FixpDetail::FromFloat(f);
}

// The clock starts 5 s before it wraps, so every time difference crosses 2^32.
constexpr uint32_t MP_START_MS = 0xFFFFFFFFu - 4999u;

// Queues over one fake network, driven by hand.
struct MPQueues
{
    // The sessions are made in a loop of their own, before any queue starts, so no queue begins
    // with part of its peers missing. Each queue is given this object's address for its callbacks,
    // so an MPQueues must stay where it was built and not be copied or moved.
    explicit MPQueues(int iCount, uint32_t uSeed = 7) : m_kNetwork(uSeed, MP_START_MS)
    {
        std::vector<CQFakeSession*> vecSessions;
        for (int i = 0; i < iCount; i++)
            vecSessions.push_back(m_kNetwork.CreateSession(i));
        for (int i = 0; i < iCount; i++)
        {
            m_vecQueues.emplace_back(new CQMPEventQueue(vecSessions[static_cast<size_t>(i)], static_cast<uint8_t>(i)));
            m_vecQueues.back()->SetStarted(true);
            m_vecQueues.back()->SetCallback(&MPQueues::Record, this);
        }
    }
    static void Record(const TQueueCallbackInfo& kInfo)
    {
        // The user pointer is the one given to SetCallback in the constructor. The queues share
        // one list, so entries stand in the order of the calls, whichever machine made them.
        static_cast<MPQueues*>(kInfo.m_pUserData)->m_vecInfos.push_back(kInfo);
    }
    // Lets everything in flight arrive and be read.
    void Settle()
    {
        // The clock moves first, then each queue reads once in slot order. An answer sent during
        // such an Update may need a further Settle to be read, which is why tests with a request
        // and a reply call this several times.
        m_kNetwork.Advance(100);
        for (auto& pQueue : m_vecQueues)
            if (pQueue)
                pQueue->Update();
    }
    // There is no null check here: a slot whose queue a test has reset must not be indexed, while
    // Settle skips it.
    CQMPEventQueue& operator[](size_t i) { return *m_vecQueues[i]; }
    // Counts over the machines together, so an event reported once on each of two machines gives
    // 2.
    int Count(int32_t iCode) const
    {
        int n = 0;
        for (const TQueueCallbackInfo& kInfo : m_vecInfos)
            n += kInfo.m_iCode == iCode ? 1 : 0;
        return n;
    }

    // Declared before the queues so that it is destroyed after them, as each queue holds a session
    // created by this network.
    CQFakeNetwork m_kNetwork;
    std::vector<std::unique_ptr<CQMPEventQueue>> m_vecQueues;
    std::vector<TQueueCallbackInfo> m_vecInfos;
};

// Needs a queue whose own record holds at least one event, because back() on an empty list is
// undefined. A SetTime to a new time or a successful AddEvent provides one.
TFixp LastOwnStamp(CQMPEventQueue& kQueue)
{
    return kQueue.GetPlayerRecord(kQueue.GetOwnSlot())->m_lstEvents.back()->m_fTime;
}
} // namespace

// The lead over the current time is the latency kept between 0.1 s and 1 s: 40 ms is raised to
// 0.1, 350 ms gives 0.35 and 5,000 ms is cut to 1.0.
TEST(CQMPEventQueue, StampsLieARoundTripAheadAndRiseByAMillisecond)
{
    struct TCase
    {
        int m_iLatency;
        float m_fExpected;
    };
    const TCase aCases[] = {{40, 10.1f}, {350, 10.35f}, {5000, 11.0f}};
    for (const TCase& c : aCases)
    {
        MPQueues queues(2);
        queues.m_kNetwork.SetLatency(c.m_iLatency);
        // Setting the time already queues an idle event at the full lead, which is what the next
        // check reads. The commands that follow must go behind it.
        queues[0].SetTime(MpFixp(10.0f));
        EXPECT_EQ(LastOwnStamp(queues[0]), MpFixp(c.m_fExpected)) << c.m_iLatency;
        CNetTestCommand kCommand;
        ASSERT_TRUE(queues[0].AddEvent(&kCommand));
        const TFixp fFirst = LastOwnStamp(queues[0]);
        ASSERT_TRUE(queues[0].AddEvent(&kCommand));
        // The idle event has taken the stamp at the lead, so the first command moves one
        // millisecond on and the second one more. At 40 ms latency the three stamps are 10.1,
        // 10.101 and 10.102.
        EXPECT_EQ(fFirst, MpFixp(c.m_fExpected) + MpFixp(0.001f));
        EXPECT_EQ(LastOwnStamp(queues[0]), fFirst + MpFixp(0.001f));
        // The caller's event keeps its fields; the queued one names slot 0's player.
        EXPECT_EQ(kCommand.m_ucPlayer, CQEventQueue::CEvent::PLAYER_UNSET);
        // A command carries its slot plus one, so slot 0 sends as player 1. Control events such as
        // the idle event carry the slot itself.
        EXPECT_EQ(queues[0].GetPlayerRecord(0)->m_lstEvents.back()->m_ucPlayer, 1);
    }
}

TEST(CQMPEventQueue, AnEventAtTheCurrentTimeHoldsTheStepUntilTaken)
{
    MPQueues queues(2);
    // Slot 1 stamps its idle event at 4.9 + 0.1 = 5.0, then a command after it.
    queues[1].SetTime(MpFixp(4.9f));
    CNetTestCommand kCommand;
    // The command at 5.001 shows that slot 1 has got past 5.0. Without it, taking the idle event
    // would leave slot 0 waiting for slot 1 and the last check would fail.
    ASSERT_TRUE(queues[1].AddEvent(&kCommand));
    queues.Settle();
    queues[0].SetTime(MpFixp(5.0f));
    // Slot 1's event at exactly 5.0 is due at the current time, so the step may not end before it
    // has been taken.
    EXPECT_FALSE(queues[0].CanAdvance());
    CQEventQueue::CEvent* pEvent = nullptr;
    ASSERT_TRUE(queues[0].GetEvent(pEvent));
    ASSERT_NE(pEvent, nullptr);
    // Player 1 marks this as slot 1's idle event, since the command from the same slot would carry
    // 2.
    EXPECT_EQ(pEvent->m_ucPlayer, 1);
    EXPECT_EQ(pEvent->m_fTime, MpFixp(5.0f));
    // An event taken with GetEvent is handed back to the queue it came from once the caller is
    // done with it.
    queues[0].DeleteEvent(pEvent);
    EXPECT_TRUE(queues[0].CanAdvance());
}

TEST(CQMPEventQueue, EqualStampsComeOutLowerSlotFirst)
{
    MPQueues queues(3);
    // Each slot's idle event at 1.1; slots 1 and 2 add a later command, so
    // that taking their idle events does not leave them waiting.
    CNetTestCommand kCommand;
    // The highest slot acts first, so an order of arrival or creation would give 2, 1, 0 and could
    // not pass for the slot order expected below.
    for (int i : {2, 1, 0})
    {
        queues[static_cast<size_t>(i)].SetTime(MpFixp(1.0f));
        if (i > 0)
        {
            ASSERT_TRUE(queues[static_cast<size_t>(i)].AddEvent(&kCommand));
        }
    }
    queues.Settle();
    queues[0].SetTime(MpFixp(1.1f));
    std::vector<int> vecPlayers;
    for (int i = 0; i < 3; i++)
    {
        CQEventQueue::CEvent* pEvent = nullptr;
        ASSERT_TRUE(queues[0].GetEvent(pEvent));
        ASSERT_NE(pEvent, nullptr);
        // The stamp is the time plus the lead, so the expected value is built by the same addition
        // instead of converting 1.1.
        EXPECT_EQ(pEvent->m_fTime, MpFixp(1.0f) + MpFixp(0.1f));
        vecPlayers.push_back(pEvent->m_ucPlayer);
        queues[0].DeleteEvent(pEvent);
    }
    // Idle events carry the bare slot number, so the player bytes show the slot order directly.
    EXPECT_EQ(vecPlayers, (std::vector<int>{0, 1, 2}));
}

TEST(CQMPEventQueue, RepeatedTimeAndChecksumChangeNothing)
{
    MPQueues queues(2);
    CQFakeSession* pSession = static_cast<CQFakeSession*>(queues[0].GetSession());
    queues[0].SetTime(MpFixp(1.0f));
    // Counted after the first SetTime, because that call sends the idle event. From here on
    // neither the same time again nor the earlier 0.5 may send anything.
    const uint32_t uSent = pSession->GetSentCount();
    queues[0].SetTime(MpFixp(1.0f));
    queues[0].SetTime(MpFixp(0.5f));
    EXPECT_EQ(pSession->GetSentCount(), uSent);

    // The first checksum given for a step stands. The second call neither replaces 111 nor moves
    // the index on to 2.
    queues[0].SetCheckSum(111);
    queues[0].SetCheckSum(222);
    EXPECT_EQ(queues[0].GetChecksumIndex(), 1);
    EXPECT_EQ(queues[0].GetChecksumAt(1), 111u);
}

TEST(CQMPEventQueue, NotStartedQueueRefusesWithError4)
{
    // Built without MPQueues, whose constructor would start the queue.
    CQFakeNetwork kNetwork(1, MP_START_MS);
    CQMPEventQueue kQueue(kNetwork.CreateSession(0), 0);
    CNetTestCommand kCommand;
    EXPECT_FALSE(kQueue.AddEvent(&kCommand));
    EXPECT_EQ(kQueue.GetError(), CQEventQueue::ERROR_NOT_STARTED);
    CQEventQueue::CEvent* pEvent = nullptr;
    EXPECT_FALSE(kQueue.GetEvent(pEvent));
    EXPECT_FALSE(kQueue.CanAdvance());
    // The queue is already the current one although it was never started.
    EXPECT_EQ(CQMPEventQueue::s_pCurrent, &kQueue);
}

TEST(CQMPEventQueue, ExitEndsWhenPeersAreGoneOrAfterSevenSeconds)
{
    {
        MPQueues queues(2);
        // With the peer's queue destroyed there is nobody left to wait for. Even so, Exit itself
        // reports nothing: the next Update does, and a further Update must not report it again.
        queues.m_vecQueues[1].reset();
        queues[0].Exit(false);
        EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_EXIT_FINISHED), 0);
        queues[0].Update();
        EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_EXIT_FINISHED), 1);
        queues[0].Update();
        EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_EXIT_FINISHED), 1);
    }
    {
        MPQueues queues(2);
        // The peer still exists but is not heard, so the time limit has to end the wait. At
        // exactly 7,000 ms the queue still waits and at 7,001 it finishes. The clock starts 5,000
        // ms before its wrap, so the elapsed time has to be right across it.
        queues.m_kNetwork.SetSilent(1, true);
        queues[0].Exit(false);
        queues.m_kNetwork.Advance(7000);
        queues[0].Update();
        EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_EXIT_FINISHED), 0);
        queues.m_kNetwork.Advance(1);
        queues[0].Update();
        EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_EXIT_FINISHED), 1);
    }
    {
        // Both sides exit: each sees the other's exit event and closes.
        MPQueues queues(2);
        queues[0].Exit(false);
        queues[1].Exit(false);
        queues.Settle();
        // One report from each queue after a single Settle of 100 ms, so neither side waited for
        // the seven seconds.
        EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_EXIT_FINISHED), 2);
    }
}

TEST(CQMPEventQueue, PlayerValuesSurviveTheRecord)
{
    MPQueues queues(1);
    queues[0].AddPlayer(3);
    queues[0].SetPlayerValue(3, 77);
    queues[0].SetPlayerName(3, CQString("kim"));
    ASSERT_NE(queues[0].GetPlayerName(3), nullptr);
    // The name goes with the player's record, but the value is kept by slot and can still be read
    // after the removal.
    queues[0].RemovePlayer(3);
    EXPECT_EQ(queues[0].GetPlayerValue(3), 77);
    EXPECT_EQ(queues[0].GetPlayerName(3), nullptr);
    // Slot 8 is one past the last of the eight slots: reading its value gives 0, and adding a
    // player there creates no record.
    EXPECT_EQ(queues[0].GetPlayerValue(8), 0);
    queues[0].AddPlayer(8);
    EXPECT_EQ(queues[0].GetPlayerRecord(8), nullptr);
}

TEST(CQMPEventQueue, TextAndResumeReachThePeers)
{
    MPQueues queues(2);
    const float afPoint[2] = {1.5f, -2.0f};
    queues[0].SendText(0, u"gg", 9, afPoint);
    queues.Settle();
    // The sender's own queue reports the text too, so there are two entries and entry 1 is the
    // peer's.
    ASSERT_EQ(queues.Count(TQueueCallbackInfo::CODE_TEXT), 2);
    const TQueueCallbackInfo& kRemote = queues.m_vecInfos[1];
    EXPECT_EQ(kRemote.m_ucPlayer, 0);
    EXPECT_EQ(kRemote.m_ucFlag, 9);
    // Two UTF-16 units of two bytes each; the terminator is not counted.
    EXPECT_EQ(kRemote.m_iTextBytes, 4);
    EXPECT_EQ(kRemote.m_afValues[1], -2.0f);

    // Passing false resumes. As with the text, both the sender and the peer report it, and the
    // report names slot 1 by its bare number.
    queues[1].Pause(false, 0, 5);
    queues.Settle();
    ASSERT_EQ(queues.Count(TQueueCallbackInfo::CODE_PAUSE), 2);
    EXPECT_EQ(queues.m_vecInfos.back().m_ucPlayer, 1);
    EXPECT_EQ(queues.m_vecInfos.back().m_iParam, 5);
}

TEST(CQMPEventQueue, ForgedPlayerBytesAndPastStampsAreDroppedEverywhere)
{
    MPQueues queues(3);
    // Slot 1 may only send player 2 for a command and 1 for a control event.
    CNetTestCommand kCommand;
    // Slot 1's commands must name player 2, so 1 is refused before anything is queued. Left at
    // PLAYER_UNSET, the queue fills in the right number itself.
    kCommand.m_ucPlayer = 1;
    EXPECT_FALSE(queues[1].AddEvent(&kCommand));
    EXPECT_EQ(queues[1].GetError(), CQEventQueue::ERROR_BAD_ARGUMENT);

    kCommand.m_ucPlayer = CQEventQueue::CEvent::PLAYER_UNSET;
    kCommand.m_iValue = 1;
    ASSERT_TRUE(queues[1].AddEvent(&kCommand)); // stamped 0.1, player 2
    queues.Settle();

    // Raw packets from slot 1's session, past the queue's checks.
    struct TForged
    {
        const char* m_pszName;
        uint32_t m_uClassId;
        uint8_t m_ucPlayer;
        float m_fTime; // negative: the slot's latest stamp
        // Counts the bytes after the nine-byte packet header. Zero stands for a packet of five
        // bytes, which ends before the sequence number.
        uint32_t m_uBodyBytes;
    };
    const TForged aForged[] = {
        {"another player's command", 1, 1, 0.5f, 9},
        {"a control event for another slot", 4, 0, 0.5f, 14},
        {"a stamp before the latest", 1, 2, 0.05f, 9},
        {"a stamp equal to the latest", 1, 2, -1.0f, 9},
        {"an unknown class", 9, 2, 0.5f, 9},
        {"the abstract base class", 2, 2, 0.5f, 9},
        {"a body cut short", 1, 2, 0.5f, 6},
        {"a header cut short", 1, 2, 0.5f, 0},
    };
    IQDatagramSession* pSession = queues[1].GetSession();
    for (const TForged& f : aForged)
    {
        uint8_t abPacket[64] = {};
        // The packet starts with a type byte of 0 for an event, then the class id in bytes 1 to 4,
        // the sequence in bytes 5 to 8 and the event's body from byte 9.
        abPacket[0] = 0;
        std::memcpy(abPacket + 1, &f.m_uClassId, 4);
        const uint32_t uSeq = 1;
        std::memcpy(abPacket + 5, &uSeq, 4);
        CNetTestCommand kBody;
        // The row for an equal stamp copies the latest stamp itself, since a converted float might
        // miss it by a rounding step.
        kBody.m_fTime = f.m_fTime < 0 ? queues[1].GetPlayerRecord(1)->m_fLatest : MpFixp(f.m_fTime);
        kBody.m_ucPlayer = f.m_ucPlayer;
        kBody.m_iValue = 666;
        CQMemoryStream kOut(abPacket + 9, 40);
        kBody.Save(kOut);
        // The length alone makes the two short packets: 9 + 9 = 18 bytes is a full command, 9 + 6
        // = 15 cuts its body and 5 cuts the header. Bytes beyond what Save wrote stay zero.
        pSession->Send(IQDatagramSession::ALL_PEERS, abPacket, f.m_uBodyBytes ? 9 + f.m_uBodyBytes : 5);
    }
    queues.Settle();
    // Both receivers must still hold just the command with value 1, none with 666. The latest
    // stamp must not have moved either: had a refused packet raised it to 0.5, slot 1's next real
    // events would look out of date.
    for (size_t i : {0u, 2u})
    {
        const CQMPEventQueue::TMPPlayerQueue* pRecord = queues[i].GetPlayerRecord(1);
        ASSERT_NE(pRecord, nullptr);
        ASSERT_EQ(pRecord->m_lstEvents.size(), 1u) << i;
        EXPECT_EQ(CNetTestCommand::DynamicCast(pRecord->m_lstEvents.front())->m_iValue, 1);
        EXPECT_EQ(pRecord->m_fLatest, queues[1].GetPlayerRecord(1)->m_fLatest);
    }
}

TEST(CQMPEventQueue, MalformedControlPacketsAreIgnored)
{
    MPQueues queues(2);
    IQDatagramSession* pSession = queues[1].GetSession();
    // The first byte is the packet type: 1 asks for missing events, 2 relays them, 3 resumes and 4
    // carries text. Each packet here is too short for its type, names an impossible slot or has an
    // unknown type.
    const uint8_t abRequestShort[] = {1, 0, 0};
    const uint8_t abRequestSlot[] = {1, 200, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t abRelayShort[] = {2, 0, 0, 0};
    const uint8_t abResumeShort[] = {3, 1};
    // The text header takes ten bytes, so one byte is left, which is half a UTF-16 unit.
    const uint8_t abTextOdd[] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a'};
    const uint8_t abUnknown[] = {9};
    for (auto& kPacket : {std::make_pair(abRequestShort, sizeof(abRequestShort)),
                          std::make_pair(abRequestSlot, sizeof(abRequestSlot)),
                          std::make_pair(abRelayShort, sizeof(abRelayShort)),
                          std::make_pair(abResumeShort, sizeof(abResumeShort)),
                          std::make_pair(abTextOdd, sizeof(abTextOdd)), std::make_pair(abUnknown, sizeof(abUnknown))})
        pSession->Send(IQDatagramSession::ALL_PEERS, kPacket.first, static_cast<uint32_t>(kPacket.second));
    // A text without its terminator ends at the packet's end.
    const uint8_t abText[] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'h', 0, 'i', 0};
    pSession->Send(IQDatagramSession::ALL_PEERS, abText, sizeof(abText));
    queues.Settle();
    // The one report is slot 0's, for the well-formed text: 14 bytes less the header of ten leaves
    // four. Slot 1 reports none, because the packets went straight to its session and not through
    // SendText.
    ASSERT_EQ(queues.Count(TQueueCallbackInfo::CODE_TEXT), 1);
    EXPECT_EQ(queues.m_vecInfos[0].m_iTextBytes, 4);
    EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_PAUSE), 0);
    // No reply went back to slot 1 for the bad requests.
    EXPECT_EQ(static_cast<CQFakeSession*>(queues[0].GetSession())->GetSentCount(), 0u);
}

// The drops: slot 2's events never reached slot 0, which completes them
// from slot 1's history; beyond what a relay can carry it reports a desync.
class CQMPEventQueueDrop : public testing::TestWithParam<int>
{
};

TEST_P(CQMPEventQueueDrop, MissingEventsAreRelayedOrReportedAsDesync)
{
    const int iMissing = GetParam();
    MPQueues queues(3);
    CNetTestCommand kCommand;
    // Two events everyone has, then the ones slot 0 lacks.
    for (int i = 0; i < 2; i++)
    {
        kCommand.m_iValue = i;
        ASSERT_TRUE(queues[2].AddEvent(&kCommand));
    }
    // Slot 0 has to read the first two events before it is cut off, so that both survivors share a
    // known beginning.
    queues.Settle();
    queues.m_kNetwork.SetSilent(0, true);
    for (int i = 0; i < iMissing; i++)
    {
        kCommand.m_iValue = 100 + i;
        ASSERT_TRUE(queues[2].AddEvent(&kCommand));
    }
    // Slot 1 must read the events before slot 2 is destroyed, as its history is then the one place
    // they can be fetched from. Slot 0 lost them while silenced, and they do not come later.
    queues.m_kNetwork.Advance(100);
    queues[1].Update();
    queues.m_vecQueues[2].reset();
    // The connection returns before the drops start, otherwise slot 0's request and slot 1's
    // answer could not get through.
    queues.m_kNetwork.SetSilent(0, false);
    queues[0].DropPlayer(2);
    queues[1].DropPlayer(2);
    for (int i = 0; i < 4; i++)
        queues.Settle();

    // The expected outcome follows the constant. If MAX_RELAYED changes, the values at the end
    // need to change with it so that they still reach both outcomes.
    const bool bRelayed = iMissing <= static_cast<int>(CQMPEventQueue::MAX_RELAYED);
    const auto* pLacking = queues[0].GetPlayerRecord(2);
    const auto* pHolding = queues[1].GetPlayerRecord(2);
    ASSERT_NE(pLacking, nullptr);
    ASSERT_NE(pHolding, nullptr);
    // Each machine resolved the drop once; a desync names the dropped slot.
    for (const TQueueCallbackInfo& kInfo : queues.m_vecInfos)
    {
        if (kInfo.m_iCode == TQueueCallbackInfo::CODE_DROP_RESOLVED || kInfo.m_iCode == TQueueCallbackInfo::CODE_DESYNC)
        {
            EXPECT_EQ(kInfo.m_ucSlot, 2);
        }
    }
    // Both survivors resolve the drop even when events are missing. A desync comes from the
    // machine that lacks them, hence 1 and not 2.
    EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_DROP_RESOLVED), 2);
    EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_DESYNC), bRelayed ? 0 : 1);
    EXPECT_TRUE(pLacking->m_bFinished);
    EXPECT_TRUE(pHolding->m_bFinished);

    // The holder's list: 2 + missing commands, then the exit at the latest stamp.
    ASSERT_EQ(pHolding->m_lstEvents.size(), static_cast<size_t>(2 + iMissing + 1));
    // The exit added for the dropped player shares the stamp of its last event and stands behind
    // it, so the player's final command still runs first. With 998 missing events the list has 2 +
    // 998 + 1 = 1,001 entries.
    const CQEventQueue::CEvent* pExit = pHolding->m_lstEvents.back();
    EXPECT_NE(CQMPEventQueue::CMPExitEvent::DynamicCast(pExit), nullptr);
    EXPECT_EQ(pExit->m_fTime, pHolding->m_fLatest);
    EXPECT_EQ(pExit->m_ucPlayer, 2);
    // After a relay both lists must match entry by entry. In the other case slot 0 keeps its two
    // commands and adds the exit, which makes three.
    if (bRelayed)
    {
        ASSERT_EQ(pLacking->m_lstEvents.size(), pHolding->m_lstEvents.size());
        for (size_t i = 0; i < pHolding->m_lstEvents.size(); i++)
        {
            EXPECT_EQ(pLacking->m_lstEvents[i]->m_fTime, pHolding->m_lstEvents[i]->m_fTime) << i;
            const CNetTestCommand* pA = CNetTestCommand::DynamicCast(pLacking->m_lstEvents[i]);
            const CNetTestCommand* pB = CNetTestCommand::DynamicCast(pHolding->m_lstEvents[i]);
            // The cast gives null for the exit event, so both lists must have their exit at the
            // same place. Values are compared where both entries are commands.
            ASSERT_EQ(pA == nullptr, pB == nullptr) << i;
            if (pA)
            {
                EXPECT_EQ(pA->m_iValue, pB->m_iValue) << i;
            }
        }
    }
    else
        EXPECT_EQ(pLacking->m_lstEvents.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Missing, CQMPEventQueueDrop, testing::Values(0, 1, 998, 999),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Missing" + std::to_string(info.param);
                         });

// A player whose exit event came is removed there on every machine; a late
// drop of it sends nothing and resolves nothing.
TEST(CQMPEventQueue, AFinishedPlayerIsNotDroppedAgain)
{
    MPQueues queues(3);
    // One process holds three queues but there is a single current one, so it is set to the queue
    // that is about to exit.
    CQMPEventQueue::s_pCurrent = &queues[1];
    queues[1].Exit(false);
    queues.Settle();
    const auto* pLeft = queues[0].GetPlayerRecord(1);
    ASSERT_NE(pLeft, nullptr);
    ASSERT_TRUE(pLeft->m_bFinished);
    const uint32_t uSent = static_cast<CQFakeSession*>(queues[0].GetSession())->GetSentCount();
    queues[0].DropPlayer(1);
    for (int i = 0; i < 3; i++)
        queues.Settle();
    // The late drop must not even begin: no packet leaves, no drop is resolved and the list keeps
    // its single exit event. A second exit would remove the player twice.
    EXPECT_FALSE(pLeft->m_bDropping);
    EXPECT_EQ(static_cast<CQFakeSession*>(queues[0].GetSession())->GetSentCount(), uSent);
    EXPECT_EQ(queues.Count(TQueueCallbackInfo::CODE_DROP_RESOLVED), 0);
    ASSERT_EQ(pLeft->m_lstEvents.size(), 1u);
    EXPECT_NE(CQMPEventQueue::CMPExitEvent::DynamicCast(pLeft->m_lstEvents.back()), nullptr);
}

TEST(CQMPEventQueueGame, QueuesStayInLockstepForTwoThousandSteps)
{
    for (int iPlayers : {2, 5, 8})
    {
        LockstepGame game(iPlayers, 1234u + static_cast<uint32_t>(iPlayers));
        uint32_t uDraw = 99u;
        int iFrames = 0;
        // The frame limit turns a stalled game into a failed check below instead of an endless
        // loop.
        while (game.MinSteps() < 2000 && iFrames < 100000)
        {
            // Every few frames one player gives a command.
            uDraw = uDraw * 1103515245u + 12345u;
            const uint32_t uWho = (uDraw >> 16) % static_cast<uint32_t>(iPlayers);
            const int32_t iValue = static_cast<int32_t>(uDraw >> 8);
            // The top four bits give 0 to 15, so a command comes in about 3 of 16 frames. The
            // player is chosen from other bits of the same draw.
            if ((uDraw >> 28) < 3)
            {
                ASSERT_TRUE(game[uWho].AddCommand(iValue));
            }
            game.Frame();
            iFrames++;
        }
        ASSERT_GE(game.MinSteps(), 2000) << iPlayers;
        DeterminismRecord record;
        for (size_t i = 0; i < game.Size(); i++)
        {
            // Machines may be some steps apart when the loop ends, so the comparison is cut to the
            // 2,000 steps that each of them has reached.
            std::vector<uint32_t> vecFirst(game[i].m_vecStepHashes.begin(), game[i].m_vecStepHashes.begin() + 2000);
            std::vector<uint32_t> vecZero(game[0].m_vecStepHashes.begin(), game[0].m_vecStepHashes.begin() + 2000);
            EXPECT_EQ(vecFirst, vecZero) << iPlayers << " players, machine " << i;
            EXPECT_TRUE(game[i].Callbacks(TQueueCallbackInfo::CODE_DESYNC).empty());
            EXPECT_EQ(game[i].m_iCommandsRun, game[0].m_iCommandsRun);
        }
        // Makes sure that commands really ran, since games without any would agree too easily.
        EXPECT_GT(game[0].m_iCommandsRun, 100) << iPlayers;
        // Every fiftieth step of the largest game is written out, 40 hashes in all.
        if (iPlayers == 8)
            for (int iStep = 0; iStep < 2000; iStep += 50)
                record.Add("step", game[0].m_vecStepHashes[static_cast<size_t>(iStep)]);
        if (iPlayers == 8)
            WriteDeterminism(record);
    }
}

TEST(CQMPEventQueueGame, APerturbedChecksumIsOneDesyncNamingItsSlot)
{
    LockstepGame game(4, 77u);
    // Machine 2 reports a wrong checksum for one step while its game state stays right. The others
    // must each report that once, naming slot 2, and keep playing.
    game[2].m_iPerturbStep = 100;
    while (game.MinSteps() < 300)
        game.Frame();
    for (size_t i : {0u, 1u, 3u})
    {
        const auto vecDesync = game[i].Callbacks(TQueueCallbackInfo::CODE_DESYNC);
        ASSERT_EQ(vecDesync.size(), 1u) << i;
        EXPECT_EQ(vecDesync[0].m_ucSlot, 2) << i;
    }
    // The game goes on alike: the state itself never diverged.
    EXPECT_EQ(game[0].m_vecStepHashes[299], game[2].m_vecStepHashes[299]);
}

TEST(CQMPEventQueueGame, ASilentPeerIsReportedThenDroppedAtOneStepEverywhere)
{
    LockstepGame game(3, 5u);
    for (size_t i = 0; i < 3; i++)
        game[i].m_pQueue->SetTimeout(2000);
    while (game.MinSteps() < 200)
    {
        game[1].AddCommand(game.MinSteps());
        game.Frame();
    }
    game.m_kNetwork.SetSilent(2, true);
    const int iSilentFrom = game[0].m_iSteps;
    for (int i = 0; i < 250; i++)
        game.Frame();
    // Stalled within a few steps; silent for 2,500 ms, reported each Update
    // after the first 2,000.
    EXPECT_LE(game[0].m_iSteps, iSilentFrom + 4);
    for (size_t i : {0u, 1u})
    {
        const auto vecSilent = game[i].Callbacks(TQueueCallbackInfo::CODE_SILENT);
        // Frames are 10 ms long, so the 500 ms past the limit leave room for about 50 reports; 40
        // allows some slack at the edges.
        ASSERT_GE(vecSilent.size(), 40u) << i;
        EXPECT_EQ(vecSilent[0].m_ucSlot, 2);
        EXPECT_GT(vecSilent[0].m_uElapsed, 2000u);
        EXPECT_TRUE(game[i].m_pQueue->IsLagging(2));
    }
    for (size_t i : {0u, 1u})
        game[i].m_pQueue->DropPlayer(2);
    delete game[2].m_pQueue;
    // Cleared after the delete so that the game does not use or free the queue again.
    game[2].m_pQueue = nullptr;
    const int iStalledAt = game[0].m_iSteps;
    for (int i = 0; i < 400; i++)
        game.Frame();
    for (size_t i : {0u, 1u})
    {
        const auto vecResolved = game[i].Callbacks(TQueueCallbackInfo::CODE_DROP_RESOLVED);
        ASSERT_EQ(vecResolved.size(), 1u) << i;
        EXPECT_EQ(vecResolved[0].m_ucSlot, 2);
        const auto vecExit = game[i].Callbacks(TQueueCallbackInfo::CODE_EXIT_EXECUTED);
        ASSERT_EQ(vecExit.size(), 1u) << i;
        EXPECT_EQ(vecExit[0].m_ucSlot, 2);
        EXPECT_FALSE(game[i].m_pQueue->HasPlayer(2));
        EXPECT_GT(game[i].m_iSteps, iStalledAt + 100) << i;
    }
    // The exit must run at the same step on both machines, or one of them would play on with a
    // player the other has already removed.
    EXPECT_EQ(game[0].StepOf(TQueueCallbackInfo::CODE_EXIT_EXECUTED),
              game[1].StepOf(TQueueCallbackInfo::CODE_EXIT_EXECUTED));
    // The two may have got to different steps, so the last step that both have done is compared.
    const size_t uCommon = std::min(game[0].m_vecStepHashes.size(), game[1].m_vecStepHashes.size());
    EXPECT_EQ(game[0].m_vecStepHashes[uCommon - 1], game[1].m_vecStepHashes[uCommon - 1]);
}

// Slot 3's last packets reach only slot 0, and late. Slots 1 and 2 drop it
// and complete its events from slot 0; slot 0 must then hold what it
// answered them and no more, though slot 3's later packets still come in.
TEST(CQMPEventQueueGame, ASurvivorStillHearingADroppedPlayerKeepsToTheAgreedEvents)
{
    LockstepGame game(4, 31u);
    CQFakeNetwork& kNetwork = game.m_kNetwork;
    // Slot 3's commands every survivor must run: those slot 0 had when the
    // drop began.
    int iAgreed = 0;
    for (int iFrame = 0; game.MinSteps() < 60; iFrame++)
    {
        if (iFrame % 3 == 0)
        {
            ASSERT_TRUE(game[3].AddCommand(iFrame));
            iAgreed++;
        }
        game.Frame();
    }
    // Packets on a held link wait instead of being lost. From here slot 0 alone hears slot 3, so
    // the next five commands still count as agreed: the others can get them from slot 0.
    kNetwork.SetLinkHeld(3, 1, true);
    kNetwork.SetLinkHeld(3, 2, true);
    for (int i = 0; i < 10; i++)
    {
        if (i < 5)
        {
            ASSERT_TRUE(game[3].AddCommand(1000 + i));
            iAgreed++;
        }
        game.Frame();
    }
    // Now slot 0 is cut off as well. The five commands of the 2000 series reach no survivor before
    // the drop and are therefore left out of iAgreed.
    kNetwork.SetLinkHeld(3, 0, true);
    for (int i = 0; i < 5; i++)
    {
        ASSERT_TRUE(game[3].AddCommand(2000 + i));
        game.Frame();
    }
    // Slot 3 is gone; what it sent to slot 0 last is still on the way.
    delete game[3].m_pQueue;
    game[3].m_pQueue = nullptr;
    // Checks that the set-up worked: slot 0 must be ahead of both others, or there would be
    // nothing for them to fetch.
    const uint32_t uHeld = game[0].m_pQueue->GetPlayerRecord(3)->m_uLastSeq;
    ASSERT_GT(uHeld, game[1].m_pQueue->GetPlayerRecord(3)->m_uLastSeq);
    ASSERT_GT(uHeld, game[2].m_pQueue->GetPlayerRecord(3)->m_uLastSeq);

    game[1].m_pQueue->DropPlayer(3);
    game[2].m_pQueue->DropPlayer(3);
    for (int i = 0; i < 200 && (game[1].Callbacks(TQueueCallbackInfo::CODE_DROP_RESOLVED).empty() ||
                                game[2].Callbacks(TQueueCallbackInfo::CODE_DROP_RESOLVED).empty());
         i++)
        game.Frame();
    ASSERT_EQ(game[1].Callbacks(TQueueCallbackInfo::CODE_DROP_RESOLVED).size(), 1u);
    ASSERT_EQ(game[2].Callbacks(TQueueCallbackInfo::CODE_DROP_RESOLVED).size(), 1u);
    // Now slot 3's late packets reach slot 0; then its own silence budget
    // runs out and it drops slot 3 as well.
    kNetwork.SetLinkHeld(3, 0, false);
    for (int i = 0; i < 20; i++)
        game.Frame();
    // The record may be gone by now, if slot 3's exit has already run here. If it is still there,
    // the late packets must not have moved its sequence past what slot 0 gave the others.
    if (const auto* pRecord = game[0].m_pQueue->GetPlayerRecord(3))
    {
        EXPECT_EQ(pRecord->m_uLastSeq, uHeld);
    }
    game[0].m_pQueue->DropPlayer(3);
    for (int i = 0; i < 400; i++)
        game.Frame();

    for (size_t i : {0u, 1u, 2u})
    {
        EXPECT_EQ(game[i].Callbacks(TQueueCallbackInfo::CODE_DROP_RESOLVED).size(), 1u) << i;
        const auto vecExit = game[i].Callbacks(TQueueCallbackInfo::CODE_EXIT_EXECUTED);
        ASSERT_EQ(vecExit.size(), 1u) << i;
        EXPECT_EQ(vecExit[0].m_ucSlot, 3) << i;
        EXPECT_FALSE(game[i].m_pQueue->HasPlayer(3)) << i;
        // Equal counts show that the commands slot 0 passed on ran everywhere and that the late
        // 2000 series ran nowhere, not even on slot 0, which received it.
        EXPECT_EQ(game[i].m_iCommandsRun, iAgreed) << i;
        EXPECT_TRUE(game[i].Callbacks(TQueueCallbackInfo::CODE_DESYNC).empty()) << i;
        EXPECT_GT(game[i].m_iSteps, 120) << i;
    }
    EXPECT_EQ(game[0].StepOf(TQueueCallbackInfo::CODE_EXIT_EXECUTED),
              game[1].StepOf(TQueueCallbackInfo::CODE_EXIT_EXECUTED));
    EXPECT_EQ(game[0].StepOf(TQueueCallbackInfo::CODE_EXIT_EXECUTED),
              game[2].StepOf(TQueueCallbackInfo::CODE_EXIT_EXECUTED));
    const size_t uCommon = std::min({game[0].m_vecStepHashes.size(), game[1].m_vecStepHashes.size(),
                                     game[2].m_vecStepHashes.size()});
    for (size_t i : {1u, 2u})
    {
        EXPECT_EQ(game[i].m_vecStepHashes[uCommon - 1], game[0].m_vecStepHashes[uCommon - 1]) << i;
    }
}

TEST(CQMPEventQueueGame, PauseAndResumeHappenAtOneStep)
{
    LockstepGame game(3, 11u);
    while (game.MinSteps() < 300)
        game.Frame();
    CQMPEventQueue::s_pCurrent = game[1].m_pQueue;
    // The pause has to take effect at an agreed step, so the frames that follow give it time to
    // reach the others and come due.
    game[1].m_pQueue->Pause(true, 0, 42);
    for (int i = 0; i < 100; i++)
        game.Frame();
    std::vector<int> vecPausedAt;
    for (size_t i = 0; i < 3; i++)
    {
        EXPECT_TRUE(game[i].m_pQueue->IsPaused()) << i;
        vecPausedAt.push_back(game[i].m_iSteps);
        const auto vecPause = game[i].Callbacks(TQueueCallbackInfo::CODE_PAUSE);
        ASSERT_EQ(vecPause.size(), 1u);
        EXPECT_EQ(vecPause[0].m_ucPlayer, 1);
        EXPECT_EQ(vecPause[0].m_iParam, 42);
    }
    // Paused machines take no more steps, so equal counts after 100 frames mean that they stopped
    // at the same step.
    EXPECT_EQ(vecPausedAt[0], vecPausedAt[1]);
    EXPECT_EQ(vecPausedAt[0], vecPausedAt[2]);
    game[1].m_pQueue->Pause(false, 0, 43);
    while (game.MinSteps() < vecPausedAt[0] + 200)
        game.Frame();
    for (size_t i = 0; i < 3; i++)
    {
        const auto vecPause = game[i].Callbacks(TQueueCallbackInfo::CODE_PAUSE);
        ASSERT_EQ(vecPause.size(), 2u);
        EXPECT_EQ(vecPause[1].m_ucFlag, 0);
        EXPECT_EQ(vecPause[1].m_iParam, 43);
        // Index paused + 199 is the 200th step after the pause. The loop above has brought each
        // machine to at least paused + 200 steps, so the index is in range.
        EXPECT_EQ(game[i].m_vecStepHashes[static_cast<size_t>(vecPausedAt[0]) + 199],
                  game[0].m_vecStepHashes[static_cast<size_t>(vecPausedAt[0]) + 199]);
    }
}
