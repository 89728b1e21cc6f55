/*
 * Plays one slot of a lockstep game over local sockets: it takes events from the queue until a
 * step may run, executes them into a running hash and hands that hash back as the step's checksum.
 * The main loop, the queue's callback, the link and the commands' Execute all work on the one
 * TSimState on RunLockstepSim's stack. The callback sets flags there, and the loops act on them at
 * their next check. Scripted options can cut off chosen peers and kill the process at a given
 * step. The echo mode uses the session alone, without a queue.
 */
#include "tools/lockstep_sim/LockstepSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "library/foundation/CQSID.h"
#include "library/net/CQEventQueue.h"
#include "library/net/CQIPAddress.h"
#include "library/net/CQMPEventQueue.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQNetSessionLink.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "platform/net/NetFaults.h"
#include "platform/os/OSTime.h"

// The toy simulation's one command: a value that is mixed into the state.
class CLockstepSimCommand : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CLockstepSimCommand)

public:
    int GetDataSize() override { return 12; }
    void Execute() override;
    bool Load(CQVarObject& source) override
    {
        // Read into a local first, so that a failed load leaves m_iValue as it was.
        int iValue = 0;
        if (!CEvent::Load(source) || !source.GetInt(CQSID("value", true), iValue))
            return false;
        m_iValue = iValue;
        return true;
    }
    bool Save(CQVarObject& target) override
    {
        // Has to write the key that Load reads, since Load refuses a command without it.
        return CEvent::Save(target) && target.SetInt(CQSID("value", true), m_iValue);
    }

    int32_t m_iValue = 0;
};

namespace
{
// Takes the lowest byte first by shifting, so the result does not depend on the host's byte order:
// 0x01020304 goes in as 04, 03, 02, 01. The order of calls counts as well, which is how a
// different order of events shows up in the hash.
uint32_t SimMix(uint32_t uHash, uint32_t uValue)
{
    // FNV-1a over the value's bytes.
    for (int i = 0; i < 4; i++)
    {
        uHash ^= (uValue >> (8 * i)) & 0xFFu;
        uHash *= 16777619u;
    }
    return uHash;
}

// Depends on its three arguments alone and keeps no state, so a player's script is the same from
// run to run, however the steps fall in real time.
uint32_t SimDraw(uint32_t uSeed, uint32_t uSlot, uint32_t uStep)
{
    // Multiplication binds tighter than ^, so this joins three separate products, each wrapping at
    // 32 bits.
    uint32_t u = uSeed * 2654435761u ^ uSlot * 40503u ^ uStep * 2246822519u;
    u ^= u >> 15;
    u *= 2246822519u;
    u ^= u >> 13;
    return u;
}

struct TSimState
{
    // FNV's starting value, which belongs with the prime in SimMix. Players that started from
    // different values would disagree from the first step.
    uint32_t m_uHash = 2166136261u;
    int m_iSteps = 0;
    bool m_bDesync = false;
    bool m_bExitFinished = false;
    const TLockstepSimOptions* m_pOptions = nullptr;
    CQMPEventQueue* m_pQueue = nullptr;
    // Both arrays are indexed directly by slot. Their size matches the 0 to 7 range that
    // ParseLockstepSimOptions accepts, so a higher player limit means larger arrays here.
    bool m_abSilentSeen[8] = {};
    bool m_abDropped[8] = {};
};
// Execute takes no argument, so the commands find the state through this pointer. It is set only
// while RunLockstepSim is at work.
TSimState* g_pSim = nullptr;

void OnQueueReport(const TQueueCallbackInfo& kInfo)
{
    TSimState& kSim = *static_cast<TSimState*>(kInfo.m_pUserData);
    const int iSlot = kInfo.m_ucSlot;
    switch (kInfo.m_iCode)
    {
    case TQueueCallbackInfo::CODE_SILENT:
        // With the default options a report at 2000 ms prints this line only, while one at 3000 ms
        // or more also drops the player. The flag is not cleared again, so a slot that falls
        // silent twice is printed once.
        if (!kSim.m_abSilentSeen[iSlot])
        {
            kSim.m_abSilentSeen[iSlot] = true;
            std::printf("silent %d %u\n", iSlot, kInfo.m_uElapsed);
        }
        // The stand-in for the game's handler: beyond the budget the player
        // is dropped and completed from the others' histories.
        if (kInfo.m_uElapsed >= kSim.m_pOptions->m_uDropMs && !kSim.m_abDropped[iSlot])
        {
            // Marked before DropPlayer is called, so that further silence reports cannot drop the
            // slot a second time.
            kSim.m_abDropped[iSlot] = true;
            // Read before the drop, so that the line shows the last sequence held up to now, for
            // comparison with the one printed on CODE_DROP_RESOLVED. -1 means there is no record.
            const CQMPEventQueue::TMPPlayerQueue* pRecord = kSim.m_pQueue->GetPlayerRecord(iSlot);
            std::printf("drop %d %d %d\n", iSlot, kSim.m_iSteps,
                        pRecord ? static_cast<int>(pRecord->m_uLastSeq) : -1);
            kSim.m_pQueue->DropPlayer(iSlot);
        }
        break;
    case TQueueCallbackInfo::CODE_DROP_RESOLVED:
    {
        // The last event sequence now held: above the one at the drop when
        // the others relayed what this machine had missed.
        const CQMPEventQueue::TMPPlayerQueue* pRecord = kSim.m_pQueue->GetPlayerRecord(iSlot);
        std::printf("resolved %d %d\n", iSlot, pRecord ? static_cast<int>(pRecord->m_uLastSeq) : -1);
        break;
    }
    case TQueueCallbackInfo::CODE_EXIT_EXECUTED:
        std::printf("removed %d %d\n", iSlot, kSim.m_iSteps);
        break;
    case TQueueCallbackInfo::CODE_DESYNC:
        std::printf("desync %d %d\n", iSlot, kSim.m_iSteps);
        // Ends the main loop, skips the orderly exit and makes the result 7.
        kSim.m_bDesync = true;
        break;
    case TQueueCallbackInfo::CODE_EXIT_FINISHED:
        // Ends the wait that follows pQueue->Exit in RunLockstepSim.
        kSim.m_bExitFinished = true;
        break;
    default:
        break;
    }
}

// The queue takes a player out of the session when its drop begins, on its
// own silence report or on another machine's request. What the queue holds
// of that player then came from the player itself: relays are taken only
// from this moment on.
class CDropWatchLink : public CQNetSessionLink
{
public:
    CDropWatchLink(CQNetSession* pSession, TSimState& kSim) : CQNetSessionLink(pSession), m_kSim(kSim) {}
    void RemovePeer(int iSlot) override
    {
        // The link is built before m_pQueue is set, hence the null check. The record is read
        // before the base class removes the peer.
        const CQMPEventQueue::TMPPlayerQueue* pRecord =
            m_kSim.m_pQueue ? m_kSim.m_pQueue->GetPlayerRecord(iSlot) : nullptr;
        std::printf("dropping %d %d %d\n", iSlot, m_kSim.m_iSteps,
                    pRecord ? static_cast<int>(pRecord->m_uLastSeq) : -1);
        CQNetSessionLink::RemovePeer(iSlot);
    }

private:
    TSimState& m_kSim;
};

// Accepts a string only if all of it is a number: "12x" fails on the leftover text, and "" needs
// its own test because strtol then stops at the terminator. The range fits an int and also rejects
// the limits strtol returns on overflow, so errno need not be read. On failure riValue is
// untouched.
bool ParseInt(const char* pszText, int& riValue)
{
    char* pEnd = nullptr;
    const long lValue = std::strtol(pszText, &pEnd, 10);
    if (!pszText[0] || *pEnd || lValue < -1000000000L || lValue > 1000000000L)
        return false;
    riValue = static_cast<int>(lValue);
    return true;
}

// The one mapping from slot to address: with base port 5000, slot 3 is at 5003. Binding, adding
// peers and cutting them off all go through it, so they agree.
CQIPAddress SlotAddress(const TLockstepSimOptions& kOptions, int iSlot)
{
    CQIPAddress kAddress;
    kAddress.SetLocal();
    kAddress.SetPort(static_cast<uint16_t>(kOptions.m_iPort + iSlot));
    return kAddress;
}

CQNetSession* OpenSession(CQSocketFactory& kFactory, const TLockstepSimOptions& kOptions)
{
    CQSocket* pSocket = kFactory.CreateSocket(0, 1);
    if (!pSocket)
        return nullptr;
    const CQIPAddress kOwn = SlotAddress(kOptions, kOptions.m_iSlot);
    if (!pSocket->Bind(&kOwn))
    {
        std::fprintf(stderr, "lockstep_sim: cannot bind port %d (code %d)\n", kOptions.m_iPort + kOptions.m_iSlot,
                     kFactory.GetLastError());
        // No session has been given the socket yet, so it is freed here. The caller frees the
        // factory.
        delete pSocket;
        return nullptr;
    }
    return new CQNetSession(pSocket, LOCKSTEP_SIM_SESSION_ID, static_cast<uint8_t>(kOptions.m_iSlot), true);
}

bool TimedOut(uint32_t uStart, const TLockstepSimOptions& kOptions)
{
    return OSTickCount() - uStart > static_cast<uint32_t>(kOptions.m_iMaxSeconds) * 1000u;
}
} // namespace

// Mixes in who sent the command and its time stamp as well as the value, so the same value from
// another player or at another time also changes the hash.
void CLockstepSimCommand::Execute()
{
    if (!g_pSim)
        return;
    g_pSim->m_uHash = SimMix(g_pSim->m_uHash, static_cast<uint32_t>(m_iValue));
    g_pSim->m_uHash = SimMix(g_pSim->m_uHash, m_ucPlayer);
    g_pSim->m_uHash = SimMix(g_pSim->m_uHash, m_fTime.m_uBits);
}

// Fills rkOptions as it reads, so after a failure some fields may already be changed. A repeated
// option overrides the earlier one, except --withhold-to, which adds to the list.
bool ParseLockstepSimOptions(int argc, char** argv, TLockstepSimOptions& rkOptions, std::string& rstrError)
{
    for (int i = 1; i < argc; i++)
    {
        const std::string strArg = argv[i];
        if (strArg == "--classes")
        {
            rkOptions.m_bClasses = true;
            continue;
        }
        if (strArg == "--echo")
        {
            rkOptions.m_bEcho = true;
            continue;
        }
        if (i + 1 >= argc)
        {
            rstrError = "missing value of " + strArg;
            return false;
        }
        const char* pszValue = argv[++i];
        int iValue = 0;
        if (strArg == "--withhold-to")
        {
            std::string strList = pszValue;
            size_t uAt = 0;
            // The <= lets an empty last item through to ParseInt, which rejects it: "2,5" gives 2
            // and 5, but "2," leaves uAt at the string's end and fails.
            while (uAt <= strList.size())
            {
                const size_t uComma = strList.find(',', uAt);
                const std::string strItem = strList.substr(uAt, uComma == std::string::npos ? std::string::npos
                                                                                          : uComma - uAt);
                if (!ParseInt(strItem.c_str(), iValue) || iValue < 0 || iValue > 7)
                {
                    rstrError = "bad slot list " + strList;
                    return false;
                }
                rkOptions.m_vecWithholdTo.push_back(iValue);
                if (uComma == std::string::npos)
                    break;
                uAt = uComma + 1;
            }
            continue;
        }
        if (!ParseInt(pszValue, iValue))
        {
            rstrError = "bad number " + std::string(pszValue);
            return false;
        }
        if (strArg == "--slot")
            rkOptions.m_iSlot = iValue;
        else if (strArg == "--players")
            rkOptions.m_iPlayers = iValue;
        else if (strArg == "--port")
            rkOptions.m_iPort = iValue;
        else if (strArg == "--steps")
            rkOptions.m_iSteps = iValue;
        else if (strArg == "--seed")
            rkOptions.m_uSeed = static_cast<uint32_t>(iValue);
        else if (strArg == "--silent-ms")
            rkOptions.m_uSilentMs = static_cast<uint32_t>(iValue);
        else if (strArg == "--drop-ms")
            rkOptions.m_uDropMs = static_cast<uint32_t>(iValue);
        else if (strArg == "--min-offset-ms")
            rkOptions.m_iMinOffsetMs = iValue;
        else if (strArg == "--die-at-step")
            rkOptions.m_iDieAtStep = iValue;
        else if (strArg == "--withhold-from")
            rkOptions.m_iWithholdFrom = iValue;
        else if (strArg == "--max-seconds")
            rkOptions.m_iMaxSeconds = iValue;
        else
        {
            rstrError = "unknown option " + strArg;
            return false;
        }
    }
    // Printing the classes needs no slot or port. Echo mode does go through the checks below.
    if (rkOptions.m_bClasses)
        return true;
    // The highest base port accepted is 65527, which puts slot 7 at 65534. The default port 0
    // fails here, so --port must be given, while the default slot and player count pass.
    if (rkOptions.m_iPlayers < 2 || rkOptions.m_iPlayers > 8 || rkOptions.m_iSlot < 0 ||
        rkOptions.m_iSlot >= rkOptions.m_iPlayers || rkOptions.m_iPort <= 0 || rkOptions.m_iPort + 8 > 65535 ||
        rkOptions.m_iSteps < 1 || rkOptions.m_iMaxSeconds < 1)
    {
        rstrError = "need --slot, --players (2 to 8) and --port";
        return false;
    }
    return true;
}

int PrintLockstepSimClasses()
{
    const CQEventQueue::TClassList list = CQEventQueue::CollectEventClasses();
    // An id is the place in the collected list, counted from 1, so a change in the list's order
    // changes the ids.
    for (size_t i = 0; i < list.size(); i++)
        std::printf("class %s %d\n", list[i]->m_pszName, static_cast<int>(i + 1));
    std::printf("checksum %u\n", CQEventQueue::ComputeClassListChecksum(list));
    return 0;
}

// Each pass updates the queue and then either runs exactly one step or waits briefly and tries
// again. Only a step that runs raises m_iSteps, so waiting passes cost time but leave the
// simulation unchanged.
int RunLockstepSim(const TLockstepSimOptions& kOptions)
{
    CQSocketFactory* pFactory = new CQSocketFactory;
    CQNetSession* pSession = OpenSession(*pFactory, kOptions);
    if (!pSession)
    {
        delete pFactory;
        return 2;
    }
    for (int i = 0; i < kOptions.m_iPlayers; i++)
        if (i != kOptions.m_iSlot)
        {
            const CQIPAddress kPeer = SlotAddress(kOptions, i);
            pSession->AddPeer(i, &kPeer, true);
            pSession->SetPeerTimed(i, true);
        }
    TSimState kSim;
    kSim.m_pOptions = &kOptions;
    g_pSim = &kSim;
    // The session goes to the link and the link to the queue; at the end this function deletes
    // only the queue and the factory. The link keeps a reference to kSim, which therefore has to
    // outlive the queue.
    CQMPEventQueue* pQueue = new CQMPEventQueue(new CDropWatchLink(pSession, kSim), static_cast<uint8_t>(kOptions.m_iSlot));
    kSim.m_pQueue = pQueue;
    pQueue->SetCallback(&OnQueueReport, &kSim);
    pQueue->SetTimeout(kOptions.m_uSilentMs);
    // Events stamped this far ahead let a resend arrive before they are due.
    pQueue->SetMinOffset(static_cast<float>(kOptions.m_iMinOffsetMs) / 1000.0f);
    pQueue->SetStarted(true);

    const uint32_t uStart = OSTickCount();
    // Events taken from the queue but not yet executed. They are kept across passes because a
    // step's events may take several updates to gather.
    std::vector<CQEventQueue::CEvent*> vecTaken;
    bool bWithholding = false;
    int iResult = 0;
    while (kSim.m_iSteps < kOptions.m_iSteps && !kSim.m_bDesync)
    {
        if (TimedOut(uStart, kOptions))
        {
            std::printf("timeout %d\n", kSim.m_iSteps);
            iResult = 3;
            break;
        }
        CQMPEventQueue::s_pCurrent = pQueue;
        pQueue->Update();
        bool bRun = pQueue->CanAdvance();
        // CanAdvance is asked again after each event, so no event is taken beyond the point where
        // the step may run. If the queue runs out first, the events so far stay in vecTaken.
        while (!bRun)
        {
            CQEventQueue::CEvent* pEvent = nullptr;
            if (!pQueue->GetEvent(pEvent) || !pEvent)
                break;
            vecTaken.push_back(pEvent);
            bRun = pQueue->CanAdvance();
        }
        if (!bRun)
        {
            // Nothing to do until a datagram comes or a resend is due.
            int iReadable = 0;
            pSession->GetSocket()->IsReadable(&iReadable);
            if (!iReadable)
                OSSleep(1);
            continue;
        }
        kSim.m_iSteps++;
        // Computed from the step number instead of added up, so the same step has the same time
        // bits for each player. Step 20 lies at about 1.0.
        const TFixp fTime = FixpMulInt(kSim.m_iSteps, FixpDetail::FromFloat(0.05f));
        pQueue->SetTime(fTime);
        std::vector<CQEventQueue::CEvent*> vecRun;
        // Empties vecTaken before the events are deleted below, so that the cleanup at the end
        // cannot delete them again.
        vecRun.swap(vecTaken);
        for (CQEventQueue::CEvent* pEvent : vecRun)
        {
            pEvent->Execute();
            pQueue->DeleteEvent(pEvent);
        }
        kSim.m_uHash = SimMix(kSim.m_uHash, fTime.m_uBits);
        // This same hash is the checksum, which is why the step line prints it twice.
        pQueue->SetCheckSum(kSim.m_uHash);
        std::printf("step %d %08x %08x\n", kSim.m_iSteps, kSim.m_uHash, kSim.m_uHash);
        // Leaves before this step can add a command or start a scripted fault.
        if (kSim.m_bDesync)
            break;
        // The script: about one step in six gives a command.
        const uint32_t uDraw = SimDraw(kOptions.m_uSeed, static_cast<uint32_t>(kOptions.m_iSlot),
                                       static_cast<uint32_t>(kSim.m_iSteps));
        if (uDraw % 6 == 0)
        {
            CLockstepSimCommand kCommand;
            // The shift leaves 24 bits, so the value lies between 0 and 16777215. Adding the
            // command does not touch the hash; it counts once the loop gets it from the queue and
            // executes it.
            kCommand.m_iValue = static_cast<int32_t>(uDraw >> 8);
            pQueue->AddEvent(&kCommand);
        }
        if (kOptions.m_iWithholdFrom >= 0 && kSim.m_iSteps >= kOptions.m_iWithholdFrom && !bWithholding)
        {
            // Makes the cut happen once, although the step condition stays true from here on.
            bWithholding = true;
            // The last packets reach the others surely (late, perhaps twice):
            // once dead this player resends nothing, and a loss here would
            // leave no machine holding more than the withheld ones.
            NetFaults kFaults = NetGetFaults();
            // Only the loss is changed in the settings just read, so delays and duplicates go on
            // as configured.
            kFaults.m_uLossPpm = 0;
            NetSetFaults(kFaults);
            for (int iSlot : kOptions.m_vecWithholdTo)
            {
                const CQIPAddress kCut = SlotAddress(kOptions, iSlot);
                NetAddPartition(*static_cast<const NetSockAddr*>(kCut.GetSockAddr()));
            }
        }
        if (kOptions.m_iDieAtStep >= 0 && kSim.m_iSteps >= kOptions.m_iDieAtStep)
        {
            // The fault shim holds delayed datagrams in this process: let the
            // last steps' packets leave (to those not withheld) before dying.
            const uint32_t uDying = OSTickCount();
            // Polling goes on so that held datagrams can leave, but for no more than about 500 ms.
            while (NetHeldDatagramCount() > 0 && OSTickCount() - uDying < 500)
            {
                pSession->Poll();
                OSSleep(1);
            }
            // SIGKILL ends the process without flushing stdio, so buffered lines would be lost. No
            // exit event is sent either: the others just see silence.
            std::fflush(stdout);
            raise(SIGKILL);
        }
    }
    // A timeout or a desync skips the orderly exit and goes straight to the cleanup.
    if (iResult == 0 && !kSim.m_bDesync)
    {
        std::printf("done %d\n", kSim.m_iSteps);
        // Leave in order: the exit event, then wait for the others' closes.
        pQueue->Exit(false);
        const uint32_t uExit = OSTickCount();
        // Bounded at about 10 seconds, as the others may never close; the result stays 0 either
        // way.
        while (!kSim.m_bExitFinished && OSTickCount() - uExit < 10000)
        {
            pQueue->Update();
            OSSleep(1);
        }
    }
    // Events gathered for a step that never ran.
    for (CQEventQueue::CEvent* pEvent : vecTaken)
        delete pEvent;
    g_pSim = nullptr;
    delete pQueue;
    delete pFactory;
    // A desync takes precedence over a timeout.
    return kSim.m_bDesync ? 7 : iResult;
}

// Plays slot 0 whatever --slot says, with slot 1 as its only peer.
int RunLockstepEcho(const TLockstepSimOptions& kOptions)
{
    CQSocketFactory* pFactory = new CQSocketFactory;
    TLockstepSimOptions kEcho = kOptions;
    kEcho.m_iSlot = 0;
    CQNetSession* pSession = OpenSession(*pFactory, kEcho);
    if (!pSession)
    {
        delete pFactory;
        return 2;
    }
    const CQIPAddress kPeer = SlotAddress(kEcho, 1);
    pSession->AddPeer(1, &kPeer, true);
    const uint32_t uStart = OSTickCount();
    int iEchoed = 0;
    int iResult = 0;
    // Goes on until the peer has closed and the queue to it is empty, so that the last echoes
    // still go out.
    while (!pSession->IsClosed(1) || !pSession->IsSendQueueEmpty(1))
    {
        if (TimedOut(uStart, kOptions))
        {
            iResult = 3;
            break;
        }
        pSession->Poll();
        uint8_t* pData = nullptr;
        uint32_t uLength = 0;
        int iKind = 0;
        uint16_t uChannel = 0;
        // Takes everything that has arrived before sleeping. Kind and channel are passed back
        // unchanged, and the buffer is freed only after Send has used it.
        while (pSession->Receive(1, &pData, &uLength, &iKind, &uChannel))
        {
            pSession->Send(1, pData, uLength, iKind, uChannel);
            pSession->FreeData(pData);
            iEchoed++;
        }
        if (!pSession->HasPeer(1))
            break;
        int iReadable = 0;
        pSession->GetSocket()->IsReadable(&iReadable);
        if (!iReadable)
            OSSleep(1);
    }
    std::printf("echoed %d\n", iEchoed);
    delete pSession;
    delete pFactory;
    return iResult;
}

QCLASS_REGISTER(CLockstepSimCommand, CQEventQueue::CEvent)
