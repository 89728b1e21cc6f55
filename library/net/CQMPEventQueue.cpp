/*
 * Keeps the simulations of several machines in step by exchanging time-stamped events. AddEvent
 * stamps an event a little ahead of the current time, queues a copy for the own slot and sends the
 * same bytes to the peers, whose Update files them under the sender. GetEvent merges the players'
 * lists by time, and CanAdvance holds the clock until each unfinished player has an event beyond
 * it; SetTime adds an idle event per step to keep that possible. Losing a player takes a request
 * and relay exchange, so that the remaining machines end with the same events of that player.
 * Control events reach the queue through s_pCurrent.
 */
#include "library/net/CQMPEventQueue.h"

#include <cstring>

#include "library/foundation/CQLog.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/net/IQDatagramSession.h"

CQMPEventQueue* CQMPEventQueue::s_pCurrent = nullptr;

namespace
{
// Stores the lowest byte first whatever the processor's own order: 0x01020304 becomes 04 03 02 01.
void MPQueuePut32(uint8_t* p, uint32_t u)
{
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

uint32_t MPQueueGet32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Sequence numbers rise from 0; SEQ_NONE stands before the first.
bool MPQueueSeqNewer(uint32_t uSeq, uint32_t uThan)
{
    // Not a plain comparison, because SEQ_NONE has to rank below 0: 0 is newer than SEQ_NONE, 5 is
    // newer than 4, 4 is not newer than 4, and SEQ_NONE is newer than nothing.
    return uSeq != CQMPEventQueue::SEQ_NONE && (uThan == CQMPEventQueue::SEQ_NONE || uSeq > uThan);
}

using TMPBytes = std::vector<uint8_t, CQSTLAllocator<uint8_t>>;
constexpr size_t MPQueueSmallPacket = 256;

// The control events' keys, interned once: a step reads and writes several.
struct TMPQueueKeys
{
    CQSID m_sidCheckSum{"cs", true};
    CQSID m_sidCheckSumIndex{"css", true};
    CQSID m_sidTime{"time", true};
    CQSID m_sidParam{"param", true};
};
const TMPQueueKeys& MPQueueKeys()
{
    // Built at the first call, so the interning does not depend on the order in which static
    // objects are constructed at program start.
    static const TMPQueueKeys s_kKeys;
    return s_kKeys;
}
} // namespace

// Control events

void CQMPEventQueue::CMPIdleEvent::Execute()
{
    CQMPEventQueue* pQueue = s_pCurrent;
    if (!pQueue)
        return;
    // The sender names the checksum by index, and this machine looks up its own sum under the same
    // index. That compares the same step only if SetCheckSum has stored equally often on both
    // machines.
    const uint32_t uLocal = pQueue->m_auChecksums[m_ucCheckSumIndex];
    if (pQueue->IsLogging())
        pQueue->Log("NETSYNC, CMPIdleEvent::Execute(%d):: %s, %d, %d, %d\r\n", m_ucPlayer,
                    FixpToText(pQueue->m_fTime).GetText(), m_ucCheckSumIndex, static_cast<int>(uLocal),
                    static_cast<int>(m_uCheckSum));
    if (uLocal != m_uCheckSum)
        pQueue->OnDesync(m_ucPlayer);
}

// Reads the three keys that Save writes. They go into locals first, so a failed read leaves this
// class's own fields as they were.
bool CQMPEventQueue::CMPIdleEvent::Load(CQVarObject& source)
{
    int iSum = 0;
    uint8_t ucIndex = 0;
    TFixp fPrev{};
    const TMPQueueKeys& kKeys = MPQueueKeys();
    if (!CEvent::Load(source) || !source.GetInt(kKeys.m_sidCheckSum, iSum) ||
        !GetVarChar(source, ucIndex, kKeys.m_sidCheckSumIndex) || !source.GetFixp(kKeys.m_sidTime, fPrev))
        return false;
    m_uCheckSum = static_cast<uint32_t>(iSum);
    m_ucCheckSumIndex = ucIndex;
    m_fPrevTime = fPrev;
    return true;
}

bool CQMPEventQueue::CMPIdleEvent::Save(CQVarObject& target)
{
    const TMPQueueKeys& kKeys = MPQueueKeys();
    return CEvent::Save(target) && target.SetInt(kKeys.m_sidCheckSum, static_cast<int>(m_uCheckSum)) &&
           SetVarChar(m_ucCheckSumIndex, target, kKeys.m_sidCheckSumIndex) &&
           target.SetFixp(kKeys.m_sidTime, m_fPrevTime);
}

void CQMPEventQueue::CMPExitEvent::Execute()
{
    CQMPEventQueue* pQueue = s_pCurrent;
    if (!pQueue)
        return;
    if (pQueue->IsLogging())
        pQueue->Log("NETSYNC, CMPExitEvent::Execute(%d):: %s\r\n", m_ucPlayer, FixpToText(pQueue->m_fTime).GetText());
    // The callback runs before the removal, so it can still ask for the leaving player's name and
    // info.
    TQueueCallbackInfo kInfo;
    kInfo.m_iCode = TQueueCallbackInfo::CODE_EXIT_EXECUTED;
    kInfo.m_ucSlot = m_ucPlayer;
    pQueue->Report(kInfo);
    // From here on CanAdvance and GetEvent no longer wait for this slot. An event taken with
    // GetEvent has already left the player's list, so deleting the record does not delete the
    // event being executed.
    pQueue->RemovePlayer(m_ucPlayer);
}

// Runs at the event's simulated time, so the machines stop at the same step. CanAdvance refuses
// while m_bPaused is set. Without a callback the pause is skipped altogether.
void CQMPEventQueue::CMPPauseEvent::Execute()
{
    CQMPEventQueue* pQueue = s_pCurrent;
    if (!pQueue || !pQueue->HasCallback())
        return;
    pQueue->m_bPaused = 1;
    TQueueCallbackInfo kInfo;
    kInfo.m_iCode = TQueueCallbackInfo::CODE_PAUSE;
    kInfo.m_ucPlayer = m_ucPlayer;
    kInfo.m_ucFlag = 1;
    kInfo.m_iParam = m_iParam;
    pQueue->Report(kInfo);
}

bool CQMPEventQueue::CMPPauseEvent::Load(CQVarObject& source)
{
    int iParam = 0;
    if (!CEvent::Load(source) || !source.GetInt(MPQueueKeys().m_sidParam, iParam))
        return false;
    m_iParam = iParam;
    return true;
}

bool CQMPEventQueue::CMPPauseEvent::Save(CQVarObject& target)
{
    return CEvent::Save(target) && target.SetInt(MPQueueKeys().m_sidParam, m_iParam);
}

// The queue

CQMPEventQueue::CQMPEventQueue(IQDatagramSession* pSession, uint8_t ucOwnSlot)
    : m_pSession(pSession), m_ucOwnSlot(ucOwnSlot), m_fTime(FixpFromInt(-1)), m_fChecksumTime(FixpFromInt(-1)),
      m_fStampStep(FixpDetail::FromFloat(0.001f)), m_fNextStamp(FixpDetail::FromFloat(0.001f)),
      m_fMinOffset(FixpDetail::FromFloat(0.1f))
{
    const TClassRecord* apControl[3] = {&CMPIdleEvent::s_ClassRecord, &CMPExitEvent::s_ClassRecord,
                                        &CMPPauseEvent::s_ClassRecord};
    // A class id is the position in m_vecClasses plus one, which leaves 0 for "no class". These
    // ids travel in the packets, so all machines need the same classes in the same order.
    for (int i = 0; i < 3; i++)
        for (size_t k = 0; k < m_vecClasses.size(); k++)
            if (m_vecClasses[k] == apControl[i])
                m_auControlIds[i] = static_cast<uint32_t>(k + 1);
    // With an own slot outside the range there is no own record, and AddEvent then refuses with
    // ERROR_BAD_ARGUMENT.
    if (m_ucOwnSlot < MAX_PLAYERS)
        AddPlayer(m_ucOwnSlot);
    if (m_pSession)
        for (int i = 0; i < MAX_PLAYERS; i++)
            if (i != m_ucOwnSlot && m_pSession->HasPeer(i))
                AddPlayer(i);
    // The queue built last becomes the one that executing control events act on.
    s_pCurrent = this;
}

CQMPEventQueue::~CQMPEventQueue()
{
    // The players go before the session, because their history buffers are handed back through its
    // FreeData. The queue owns the session and deletes it last.
    for (int i = 0; i < MAX_PLAYERS; i++)
        DeletePlayer(i);
    // A newer queue may have taken over the pointer, and it must stay current.
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
    delete m_pSession;
}

bool CQMPEventQueue::IsControlClass(uint32_t uClassId) const
{
    // Id 0 is ruled out first, so an unknown class can't match an entry of m_auControlIds that is
    // 0.
    return uClassId != 0 &&
           (uClassId == m_auControlIds[0] || uClassId == m_auControlIds[1] || uClassId == m_auControlIds[2]);
}

// Null for an empty slot as well as for one out of range, so callers can pass slot numbers
// unchecked.
const CQMPEventQueue::TMPPlayerQueue* CQMPEventQueue::GetPlayerRecord(int iSlot) const
{
    return iSlot >= 0 && iSlot < MAX_PLAYERS ? m_apPlayers[iSlot] : nullptr;
}

// Picks the simulated time at which an event will run: now plus the latency, but at least the
// minimum offset, so that it can arrive before it is due. At time 10 with 250 ms latency and a
// minimum of 0.1 the stamp is 10.25; a second event at the same time gets about 10.251 from
// m_fNextStamp.
void CQMPEventQueue::StampEvent(CEvent& kEvent)
{
    int iLatency = m_pSession ? m_pSession->GetLatency(IQDatagramSession::ALL_PEERS) : 0;
    if (iLatency > 1000)
        iLatency = 1000;
    if (iLatency < 0)
        iLatency = 0;
    const TFixp fLatency = FixpDetail::FromFloat(static_cast<float>(iLatency) / 1000.0f);
    const TFixp fOffset = fLatency > m_fMinOffset ? fLatency : m_fMinOffset;
    // Before the first step the time is -1, and adding to it would give a negative stamp, so the
    // offset alone is used.
    TFixp fStamp = m_fTime < 0 ? fOffset : m_fTime + fOffset;
    // Stamps must rise strictly even when the latency falls between two calls, since AcceptsEvent
    // refuses a time that is not later than the player's latest.
    if (m_fNextStamp > fStamp)
        fStamp = m_fNextStamp;
    kEvent.m_fTime = fStamp;
    m_fNextStamp = fStamp + m_fStampStep;
}

// Checks that an event belongs to the slot it came from and lies strictly after that player's
// latest one. The second rule keeps each list sorted, which lets GetEvent and CanAdvance look at
// the front entry alone.
bool CQMPEventQueue::AcceptsEvent(int iSlot, const CEvent& kEvent, uint32_t uClassId)
{
    const TMPPlayerQueue* pPlayer = GetPlayerRecord(iSlot);
    if (!pPlayer)
        return false;
    // Control events carry the slot itself, other events the slot plus one: from slot 2 an idle
    // event must say 2 and an ordinary event 3.
    const int iExpected = IsControlClass(uClassId) ? iSlot : iSlot + 1;
    if (kEvent.m_ucPlayer != iExpected || !(kEvent.m_fTime > pPlayer->m_fLatest))
    {
        LogPrintf("NET", "CQMPEventQueue: dropped an event of class %u from slot %d: player %d, time %s\r\n",
                  uClassId, iSlot, kEvent.m_ucPlayer, FixpToText(kEvent.m_fTime).GetText());
        return false;
    }
    return true;
}

// Turns bytes into an event that the caller then owns, or null when size, class, content, player
// or time does not pass. Own, received and relayed events all come through here, so the same rules
// decide on each machine.
CQEventQueue::CEvent* CQMPEventQueue::ReadEvent(int iSlot, uint32_t uClassId, const uint8_t* pBytes, uint32_t uSize)
{
    CEvent* pEvent = uSize <= MAX_EVENT_BYTES ? CreateEvent(uClassId) : nullptr;
    if (!pEvent)
    {
        LogPrintf("NET", "CQMPEventQueue: dropped %u bytes of class %u from slot %d\r\n", uSize, uClassId, iSlot);
        return nullptr;
    }
    // The stream only reads what was received.
    CQMemoryStream kIn(const_cast<uint8_t*>(pBytes), uSize);
    if (!pEvent->Load(kIn))
    {
        LogPrintf("NET", "CQMPEventQueue: dropped a short event of class %u from slot %d\r\n", uClassId, iSlot);
        delete pEvent;
        return nullptr;
    }
    if (!AcceptsEvent(iSlot, *pEvent, uClassId))
    {
        delete pEvent;
        return nullptr;
    }
    return pEvent;
}

// Takes ownership of the event; DeletePlayer deletes whatever is still in the list. ReadEvent has
// checked the time, so appending at the end keeps the order.
void CQMPEventQueue::Enqueue(TMPPlayerQueue& kPlayer, CEvent* pEvent)
{
    pEvent->m_pNext = nullptr;
    kPlayer.m_lstEvents.push_back(pEvent);
    if (pEvent->m_fTime > kPlayer.m_fLatest)
        kPlayer.m_fLatest = pEvent->m_fTime;
}

// Keeps the received packet itself, so that HandleRequest can relay its event bytes if this player
// is dropped. The entry takes over the buffer and points into it; uOffset skips the header, whose
// length differs between direct and relayed packets. The ring overwrites its oldest entry and
// gives that buffer back to the session.
void CQMPEventQueue::StoreHistory(TMPPlayerQueue& kPlayer, uint8_t* pBuffer, uint32_t uOffset, uint32_t uSize,
                                  uint32_t uClassId, uint32_t uSeq)
{
    THistoryEntry& kEntry = kPlayer.m_akHistory[kPlayer.m_uHistoryNext];
    if (kEntry.m_pBuffer && m_pSession)
        m_pSession->FreeData(kEntry.m_pBuffer);
    kEntry.m_pBuffer = pBuffer;
    kEntry.m_pEvent = pBuffer + uOffset;
    kEntry.m_uEventBytes = uSize - uOffset;
    kEntry.m_uClassId = uClassId;
    kEntry.m_uSeq = uSeq;
    kPlayer.m_uHistoryNext = (kPlayer.m_uHistoryNext + 1) % HISTORY_SIZE;
}

// Tells whether the simulation may take its next step. An unfinished player with an empty list
// blocks it, since an earlier event could still arrive, and so does an event that is due but not
// yet fetched. At time 5.0 with front events at 5.1 and 5.0 the answer is false until GetEvent has
// handed out the second.
bool CQMPEventQueue::CanAdvance()
{
    if (!m_bStarted || m_bExiting || m_bPaused)
        return false;
    // Nobody has sent an idle event before the first SetTime, so waiting for one here would block
    // all machines for good.
    if (m_fTime < 0)
        return true;
    for (const TMPPlayerQueue* pPlayer : m_apPlayers)
    {
        if (!pPlayer)
            continue;
        if (pPlayer->m_lstEvents.empty())
        {
            // A finished player sends nothing more, so its empty list holds nobody up.
            if (!pPlayer->m_bFinished)
                return false;
        }
        else if (!(pPlayer->m_lstEvents.front()->m_fTime > m_fTime))
            return false;
    }
    return true;
}

// Moves the clock forward, never back, and announces the step with an idle event. Because stamps
// only rise, that event also tells the peers that nothing earlier will follow from this player,
// which is what their CanAdvance waits for.
void CQMPEventQueue::SetTime(TFixp fTime)
{
    if (!m_bStarted || !(fTime > m_fTime))
        return;
    if (IsLogging())
        Log("NETSYNC, SetTime: m_fTime: %s, fTime: %s\r\n", FixpToText(m_fTime).GetText(),
            FixpToText(fTime).GetText());
    const TFixp fPrevious = m_fTime;
    // The time changes before AddEvent, because StampEvent counts from m_fTime: a step to 1.1 with
    // an offset of 0.1 stamps the idle event at about 1.2.
    m_fTime = fTime;
    CMPIdleEvent kIdle;
    kIdle.m_ucPlayer = m_ucOwnSlot;
    kIdle.m_fPrevTime = fPrevious;
    kIdle.m_ucCheckSumIndex = m_ucChecksumIndex;
    kIdle.m_uCheckSum = m_auChecksums[m_ucChecksumIndex];
    // The local object is enough, as AddEvent queues a copy read back from its bytes.
    AddEvent(&kIdle);
}

// Hands out the earliest due event and gives it to the caller. True with a null event means that
// nothing is due at this time; false means that the answer is not known yet or the queue is not
// running, with the reason in m_iError.
bool CQMPEventQueue::GetEvent(CEvent*& rpEvent)
{
    rpEvent = nullptr;
    if (!m_bStarted)
    {
        m_iError = ERROR_NOT_STARTED;
        return false;
    }
    if (m_bExiting)
    {
        m_iError = ERROR_NOT_NOW;
        return false;
    }
    int iFound = -1;
    for (int i = 0; i < MAX_PLAYERS; i++)
    {
        TMPPlayerQueue* pPlayer = m_apPlayers[i];
        if (!pPlayer)
            continue;
        if (pPlayer->m_lstEvents.empty())
        {
            // Another player's event may be due already, but this one could still send an earlier
            // event, so nothing is handed out until its list fills.
            if (!pPlayer->m_bFinished)
            {
                m_iError = ERROR_NOT_NOW;
                return false;
            }
            continue;
        }
        // The strict comparison leaves ties to the lowest slot, so machines holding the same
        // events hand them out in the same order.
        if (iFound < 0 || pPlayer->m_lstEvents.front()->m_fTime < m_apPlayers[iFound]->m_lstEvents.front()->m_fTime)
            iFound = i;
    }
    if (iFound >= 0 && !(m_apPlayers[iFound]->m_lstEvents.front()->m_fTime > m_fTime))
    {
        rpEvent = m_apPlayers[iFound]->m_lstEvents.front();
        m_apPlayers[iFound]->m_lstEvents.pop_front();
        if (IsLogging())
            Log("NETSYNC, GetEvent: classID: %d, btPlayer: %d, m_fTime: %s, m_fTimeStamp: %s\r\n",
                static_cast<int>(GetClassId(rpEvent)), rpEvent->m_ucPlayer, FixpToText(m_fTime).GetText(),
                FixpToText(rpEvent->m_fTime).GetText());
    }
    return true;
}

// Serialises the caller's event, queues a copy read back from those bytes and sends them. The
// caller keeps its object, unchanged whether the call succeeds or not. Running the read-back copy
// means that this machine sees what the peers will see, including anything Save does not write.
bool CQMPEventQueue::AddEvent(CEvent* pEvent)
{
    if (!pEvent)
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    if (!m_bStarted)
    {
        m_iError = ERROR_NOT_STARTED;
        return false;
    }
    TMPPlayerQueue* pOwn = m_ucOwnSlot < MAX_PLAYERS ? m_apPlayers[m_ucOwnSlot] : nullptr;
    const uint32_t uClassId = GetClassId(pEvent);
    const int iSize = pEvent->GetDataSize();
    // The size is checked as a signed number before it is used for the buffer, so a negative or
    // too short one is refused here.
    if (!pOwn || uClassId == 0 || iSize < static_cast<int>(CEvent::BASE_BYTES) ||
        iSize > static_cast<int>(MAX_EVENT_BYTES))
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    const TFixp fOldTime = pEvent->m_fTime;
    const uint8_t ucOldPlayer = pEvent->m_ucPlayer;
    // An ordinary event gets the slot plus one, as AcceptsEvent expects; control events come with
    // their slot already set.
    if (pEvent->m_ucPlayer == CEvent::PLAYER_UNSET)
        pEvent->m_ucPlayer = static_cast<uint8_t>(m_ucOwnSlot + 1);
    StampEvent(*pEvent);
    // Small events, the usual kind, are built on the stack.
    uint8_t abSmall[MPQueueSmallPacket];
    TMPBytes vecLarge;
    // Room for nine header bytes and six spare ones after the event. An event of 241 bytes needs
    // 256 and still fits the stack buffer; one of 242 goes to the vector.
    const size_t uBuffer = static_cast<size_t>(iSize) + 15;
    if (uBuffer > sizeof(abSmall))
        vecLarge.resize(uBuffer);
    uint8_t* pBuffer = vecLarge.empty() ? abSmall : vecLarge.data();
    std::memset(pBuffer, 0, uBuffer);
    CQMemoryStream kOut(pBuffer + EVENT_HEADER, static_cast<uint32_t>(iSize) + 6);
    const bool bSaved = pEvent->Save(kOut);
    // Time and player are put back before anything can fail, so the caller's event never keeps the
    // temporary stamp.
    pEvent->m_fTime = fOldTime;
    pEvent->m_ucPlayer = ucOldPlayer;
    // Every machine runs the peers' check on this event too, so an own event
    // that would be refused there is refused here.
    CEvent* pCopy = bSaved ? ReadEvent(m_ucOwnSlot, uClassId, pBuffer + EVENT_HEADER, kOut.GetPosition()) : nullptr;
    if (!pCopy)
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    Enqueue(*pOwn, pCopy);
    // Counted only after the event was accepted, so a refused one leaves no gap in the sequence.
    // The header is filled in last because it needs this number.
    pOwn->m_uLastSeq++;
    pBuffer[0] = 0;
    MPQueuePut32(pBuffer + 1, uClassId);
    MPQueuePut32(pBuffer + 5, pOwn->m_uLastSeq);
    if (m_pSession)
    {
        // The length comes from the stream position, that is from the bytes Save really wrote, not
        // from GetDataSize.
        m_pSession->Send(IQDatagramSession::ALL_PEERS, pBuffer, EVENT_HEADER + kOut.GetPosition());
        m_pSession->Poll();
    }
    return true;
}

// A player lags when it has been silent longer than the timeout or when its empty list is what
// holds up the clock. The own slot, finished players within the timeout and empty slots do not
// count.
bool CQMPEventQueue::IsLagging(int iSlot)
{
    if (!m_bStarted)
    {
        m_iError = ERROR_NOT_STARTED;
        return false;
    }
    const TMPPlayerQueue* pPlayer = GetPlayerRecord(iSlot);
    if (m_bExiting || iSlot == m_ucOwnSlot || !pPlayer)
        return false;
    if (m_uTimeout != TIMEOUT_NONE && m_pSession &&
        m_pSession->GetTimeMs() - m_pSession->GetLastReceiveTime(iSlot) > m_uTimeout)
        return true;
    return pPlayer->m_lstEvents.empty() && !pPlayer->m_bFinished;
}

bool CQMPEventQueue::HasPlayer(int iSlot)
{
    return m_bStarted && !m_bExiting && GetPlayerRecord(iSlot) != nullptr;
}

// Stores one sum per time value and ignores further calls within the same step, so the index
// counts steps and not calls. The index is one byte: 0 follows 255 and old sums are overwritten.
void CQMPEventQueue::SetCheckSum(uint32_t uCheckSum)
{
    if (m_fTime == m_fChecksumTime)
        return;
    m_ucChecksumIndex = static_cast<uint8_t>(m_ucChecksumIndex + 1);
    if (IsLogging())
        Log("NETSYNC, SetCheckSum: m_fTime: %s, Slot: %d, CheckSum: %d\r\n", FixpToText(m_fTime).GetText(),
            m_ucChecksumIndex, static_cast<int>(uCheckSum));
    m_auChecksums[m_ucChecksumIndex] = uCheckSum;
    m_fChecksumTime = m_fTime;
}

// Reads the packets, reports silent players, finishes a pending exit and then tries to resolve a
// drop. Drops come last so that relays received in this call already count.
void CQMPEventQueue::Update()
{
    if (!m_bStarted || !m_pSession)
        return;
    if (m_pSession->Poll() > 0)
        for (int i = 0; i < MAX_PLAYERS; i++)
        {
            uint8_t* pData = nullptr;
            uint32_t uSize = 0;
            // A handled packet can remove or finish its sender.
            while (m_apPlayers[i] && !m_apPlayers[i]->m_bFinished && !m_apPlayers[i]->m_bDropping &&
                   i != m_ucOwnSlot && m_pSession->Receive(i, pData, uSize))
                if (!HandlePacket(i, pData, uSize))
                    m_pSession->FreeData(pData);
        }
    const uint32_t uNow = m_pSession->GetTimeMs();
    if (m_uTimeout != TIMEOUT_NONE)
        for (int i = 0; i < MAX_PLAYERS; i++)
        {
            if (i == m_ucOwnSlot || !m_apPlayers[i] || m_apPlayers[i]->m_bFinished)
                continue;
            const uint32_t uElapsed = uNow - m_pSession->GetLastReceiveTime(i);
            // The report repeats with each Update while the silence lasts, and the player is not
            // dropped here. With a timeout of 5000, a last receipt at 6500 and the clock at 12000,
            // the elapsed time reported is 5500.
            if (uElapsed > m_uTimeout)
            {
                TQueueCallbackInfo kInfo;
                kInfo.m_iCode = TQueueCallbackInfo::CODE_SILENT;
                kInfo.m_ucSlot = static_cast<uint8_t>(i);
                kInfo.m_fTime = m_fTime;
                kInfo.m_uElapsed = uElapsed;
                Report(kInfo);
            }
        }
    if (m_bExiting)
    {
        bool bClosed = true;
        for (int i = 0; i < MAX_PLAYERS; i++)
            if (m_apPlayers[i] && !m_pSession->IsClosed(i))
                bClosed = false;
        // The exit ends once the session has closed all remaining players, or after EXIT_WAIT_MS
        // if one of them never closes.
        if (bClosed || uNow - m_uExitStart > EXIT_WAIT_MS)
        {
            m_bExiting = 0;
            if (!m_bExitReported)
            {
                m_bExitReported = 1;
                TQueueCallbackInfo kInfo;
                kInfo.m_iCode = TQueueCallbackInfo::CODE_EXIT_FINISHED;
                Report(kInfo);
            }
        }
    }
    if (m_uPendingDrops > 0)
        ResolveDrops();
}

// Byte 0 selects the kind: 0 event, 1 drop request, 2 relayed event, 3 resume, 4 text. Only events
// and relays can return true, which means that the buffer has passed to a history ring.
bool CQMPEventQueue::HandlePacket(int iSender, uint8_t* pData, uint32_t uSize)
{
    if (!pData || uSize == 0)
        return false;
    switch (pData[0])
    {
    case 0:
        return HandleEvent(iSender, pData, uSize);
    case 1:
        HandleRequest(iSender, pData, uSize);
        return false;
    case 2:
        return HandleRelay(iSender, pData, uSize);
    case 3:
        HandleResume(iSender, pData, uSize);
        return false;
    case 4:
        HandleText(iSender, pData, uSize);
        return false;
    default:
        return false;
    }
}

// Packet layout: [0] type, [1..4] class id, [5..8] sequence number, then the event. Update has
// checked that the sender has a record.
bool CQMPEventQueue::HandleEvent(int iSender, uint8_t* pData, uint32_t uSize)
{
    TMPPlayerQueue* pPlayer = m_apPlayers[iSender];
    if (uSize < EVENT_HEADER + static_cast<uint32_t>(CEvent::BASE_BYTES))
    {
        LogPrintf("NET", "CQMPEventQueue: dropped a short packet of %u bytes from slot %d\r\n", uSize, iSender);
        return false;
    }
    const uint32_t uClassId = MPQueueGet32(pData + 1);
    // Taken over before the event is read, so a refused event counts as received and a later drop
    // request does not ask for it.
    pPlayer->m_uLastSeq = MPQueueGet32(pData + 5);
    CEvent* pEvent = ReadEvent(iSender, uClassId, pData + EVENT_HEADER, uSize - EVENT_HEADER);
    if (!pEvent)
        return false;
    Enqueue(*pPlayer, pEvent);
    StoreHistory(*pPlayer, pData, EVENT_HEADER, uSize, uClassId, pPlayer->m_uLastSeq);
    if (uClassId == m_auControlIds[1])
    {
        // The exit event is the player's last: Update stops reading from it, and its record stays
        // until the queued event is executed.
        pPlayer->m_bFinished = 1;
        DisconnectPlayer(iSender);
    }
    return true;
}

// Answers a peer that is dropping a player and names, in bytes 2 to 5, the last sequence number it
// holds. If it has 7 and this machine holds 8, 9 and 10, three relays go back, each also stating
// 10 as the last number here. With nothing to relay, or more than MAX_RELAYED, a single bare
// header with class 0 is sent instead.
void CQMPEventQueue::HandleRequest(int iSender, const uint8_t* pData, uint32_t uSize)
{
    if (uSize < REQUEST_SIZE || pData[1] >= MAX_PLAYERS)
        return;
    const uint8_t ucDropped = pData[1];
    const uint32_t uRequested = MPQueueGet32(pData + 2);
    // A drop is the whole game's: from the first request on this machine
    // takes no more of the player's own events either, so what it answers
    // here is all it will ever hold of them, and the requester that catches
    // up with it ends where this machine ends.
    if (m_apPlayers[ucDropped] && !m_apPlayers[ucDropped]->m_bFinished && ucDropped != iSender)
        DropPlayer(ucDropped);
    const TMPPlayerQueue* pDropped = m_apPlayers[ucDropped];
    uint32_t uNewer = 0;
    // Walks the ring from the newest entry backwards and stops at the first one the requester has.
    // Adding HISTORY_SIZE keeps the unsigned index from wrapping: with m_uHistoryNext at 0 the
    // first entry looked at is HISTORY_SIZE - 1.
    if (pDropped && MPQueueSeqNewer(pDropped->m_uLastSeq, uRequested))
        for (uint32_t k = 0; k < HISTORY_SIZE; k++)
        {
            const THistoryEntry& kEntry =
                pDropped->m_akHistory[(pDropped->m_uHistoryNext + HISTORY_SIZE - 1 - k) % HISTORY_SIZE];
            if (!kEntry.m_pBuffer || !MPQueueSeqNewer(kEntry.m_uSeq, uRequested))
                break;
            uNewer++;
        }
    const uint32_t uLast = pDropped ? pDropped->m_uLastSeq : SEQ_NONE;
    uint8_t abHeader[RELAY_HEADER];
    abHeader[0] = 2;
    abHeader[1] = ucDropped;
    MPQueuePut32(abHeader + 10, uLast);
    if (uNewer >= 1 && uNewer <= MAX_RELAYED)
    {
        TMPBytes vecPacket;
        // Sent oldest first, since HandleRelay takes only numbers above the last one it holds and
        // would discard 8 after 10.
        for (uint32_t k = uNewer; k-- > 0;)
        {
            const THistoryEntry& kEntry =
                pDropped->m_akHistory[(pDropped->m_uHistoryNext + HISTORY_SIZE - 1 - k) % HISTORY_SIZE];
            MPQueuePut32(abHeader + 2, kEntry.m_uClassId);
            MPQueuePut32(abHeader + 6, kEntry.m_uSeq);
            vecPacket.assign(abHeader, abHeader + RELAY_HEADER);
            vecPacket.insert(vecPacket.end(), kEntry.m_pEvent, kEntry.m_pEvent + kEntry.m_uEventBytes);
            m_pSession->Send(iSender, vecPacket.data(), static_cast<uint32_t>(vecPacket.size()));
        }
    }
    else
    {
        MPQueuePut32(abHeader + 2, 0);
        MPQueuePut32(abHeader + 6, uLast);
        m_pSession->Send(iSender, abHeader, RELAY_HEADER);
    }
    m_pSession->Poll();
}

// Layout: [1] dropped slot, [2..5] class id, [6..9] sequence number, [10..13] the responder's last
// number, then the event. Several peers may relay the same event; the sequence number lets only
// the first copy in.
bool CQMPEventQueue::HandleRelay(int iSender, uint8_t* pData, uint32_t uSize)
{
    if (uSize < RELAY_HEADER || pData[1] >= MAX_PLAYERS)
        return false;
    const uint8_t ucDropped = pData[1];
    TMPPlayerQueue* pDropped = m_apPlayers[ucDropped];
    // Replies count only while the drop is pending. Once it is resolved the player's exit is
    // queued, and nothing may be added behind it.
    if (!pDropped || !pDropped->m_bDropping || pDropped->m_bFinished)
        return false;
    const uint32_t uClassId = MPQueueGet32(pData + 2);
    const uint32_t uSeq = MPQueueGet32(pData + 6);
    const uint32_t uResponderLast = MPQueueGet32(pData + 10);
    bool bKept = false;
    if (MPQueueSeqNewer(uSeq, pDropped->m_uLastSeq))
    {
        // A bare reply ahead of us: the responder holds events it could not
        // relay, so this machine cannot follow the others any more.
        if (uClassId == 0)
            OnDesync(ucDropped);
        pDropped->m_uLastSeq = uSeq;
        if (uClassId != 0)
            if (CEvent* pEvent = ReadEvent(ucDropped, uClassId, pData + RELAY_HEADER, uSize - RELAY_HEADER))
            {
                Enqueue(*pDropped, pEvent);
                StoreHistory(*pDropped, pData, RELAY_HEADER, uSize, uClassId, uSeq);
                bKept = true;
            }
    }
    // The sender is ticked off once it holds nothing that we lack. If its last number is 10,
    // relays 8 and 9 leave the mark unset and 10 sets it; a responder without any events is ticked
    // off at once.
    if (uResponderLast == SEQ_NONE ||
        (pDropped->m_uLastSeq != SEQ_NONE && pDropped->m_uLastSeq >= uResponderLast))
        pDropped->m_abAcks[iSender] = 1;
    return bKept;
}

void CQMPEventQueue::HandleResume(int iSender, const uint8_t* pData, uint32_t uSize)
{
    if (uSize < RESUME_SIZE)
        return;
    CQEventQueue::Pause(false, static_cast<uint8_t>(iSender), static_cast<int32_t>(MPQueueGet32(pData + 1)));
}

// Layout: [1..4] and [5..8] two floats, [9] a value, then 16-bit characters with the low byte
// first. An odd number of text bytes, or none, is refused. The floats are copied in the
// processor's own byte order, so both ends must share it.
void CQMPEventQueue::HandleText(int iSender, const uint8_t* pData, uint32_t uSize)
{
    if (uSize < TEXT_HEADER + 2 || (uSize - TEXT_HEADER) % 2 != 0)
        return;
    float afValues[2];
    std::memcpy(&afValues[0], pData + 1, 4);
    std::memcpy(&afValues[1], pData + 5, 4);
    // The text is read only up to its received end, terminated here.
    const uint32_t uChars = (uSize - TEXT_HEADER) / 2;
    std::vector<char16_t, CQSTLAllocator<char16_t>> vecText(uChars + 1, u'\0');
    for (uint32_t i = 0; i < uChars; i++)
        vecText[i] = static_cast<char16_t>(pData[TEXT_HEADER + 2 * i] | pData[TEXT_HEADER + 2 * i + 1] << 8);
    CQEventQueue::SendText(static_cast<uint8_t>(iSender), vecText.data(), pData[9], afValues);
}

// Completes at most one drop per call, lowest slot first, once each remaining peer has been ticked
// off by HandleRelay. Without other peers to wait for it completes at once.
void CQMPEventQueue::ResolveDrops()
{
    int iDropped = -1;
    for (int i = 0; i < MAX_PLAYERS && iDropped < 0; i++)
        if (m_apPlayers[i] && m_apPlayers[i]->m_bDropping)
            iDropped = i;
    // A player's record can be deleted while its drop is pending; the count is then stale and is
    // reset.
    if (iDropped < 0)
    {
        m_uPendingDrops = 0;
        return;
    }
    TMPPlayerQueue& kDropped = *m_apPlayers[iDropped];
    for (int k = 0; k < MAX_PLAYERS; k++)
    {
        const TMPPlayerQueue* pOther = m_apPlayers[k];
        // Peers that are being dropped or have finished will not answer, so waiting for them would
        // keep the drop open for ever.
        if (k == m_ucOwnSlot || k == iDropped || !pOther || pOther->m_bDropping || pOther->m_bFinished)
            continue;
        if (!kDropped.m_abAcks[k])
            return;
    }
    // The exit event first: without it the drop stays pending.
    CMPExitEvent* pExit = new CMPExitEvent;
    if (!pExit)
        return;
    TQueueCallbackInfo kInfo;
    kInfo.m_iCode = TQueueCallbackInfo::CODE_DROP_RESOLVED;
    kInfo.m_ucSlot = static_cast<uint8_t>(iDropped);
    Report(kInfo);
    m_uPendingDrops--;
    kDropped.m_bDropping = 0;
    kDropped.m_bFinished = 1;
    // Stamped at the player's latest event, so every machine removes it at
    // the same point of the simulation.
    pExit->m_ucPlayer = static_cast<uint8_t>(iDropped);
    pExit->m_fTime = kDropped.m_fLatest;
    // Appended directly, because AcceptsEvent would refuse a time equal to the player's latest.
    // The list stays sorted all the same.
    kDropped.m_lstEvents.push_back(pExit);
}

// Leaves the game: CanAdvance and GetEvent refuse from now on. With bReport and a callback the end
// is reported at once; otherwise Update reports it when the connections have closed or the wait is
// over. After that report further calls do nothing.
void CQMPEventQueue::Exit(bool bReport)
{
    if (m_bExitReported)
        return;
    m_bExiting = 1;
    m_uExitStart = m_pSession ? m_pSession->GetTimeMs() : 0;
    CMPExitEvent kExit;
    kExit.m_ucPlayer = m_ucOwnSlot;
    // Sent while exiting is set: AddEvent needs only a started queue.
    AddEvent(&kExit);
    // Disconnecting comes after the exit event, through which the peers learn that this player
    // left on purpose and at which time.
    for (int i = 0; i < MAX_PLAYERS; i++)
        if (m_apPlayers[i])
            DisconnectPlayer(i);
    if (bReport && m_pfnCallback)
    {
        m_bExitReported = 1;
        TQueueCallbackInfo kInfo;
        kInfo.m_iCode = TQueueCallbackInfo::CODE_EXIT_FINISHED;
        Report(kInfo);
    }
}

// A pause is an event, so it takes effect at one simulated time. A resume is a plain packet that
// works on arrival: with the clock standing still, an event stamped ahead of it would not come
// due. The slot argument is ignored in favour of the own slot.
void CQMPEventQueue::Pause(bool bPause, uint8_t, int32_t iParam)
{
    if (bPause)
    {
        CMPPauseEvent kPause;
        kPause.m_ucPlayer = m_ucOwnSlot;
        kPause.m_iParam = iParam;
        AddEvent(&kPause);
        return;
    }
    uint8_t abPacket[RESUME_SIZE];
    abPacket[0] = 3;
    MPQueuePut32(abPacket + 1, static_cast<uint32_t>(iParam));
    if (m_pSession)
    {
        m_pSession->Send(IQDatagramSession::ALL_PEERS, abPacket, RESUME_SIZE);
        m_pSession->Poll();
    }
    // Update does not read packets for the own slot, so the local resume has to be applied here.
    CQEventQueue::Pause(false, m_ucOwnSlot, iParam);
}

// Text travels outside the event stream, without a time stamp, and shows up on each machine when
// it arrives. A null text is sent as an empty one and null values as zeros; the packet carries at
// most MAX_EVENT_BYTES characters and a final zero.
void CQMPEventQueue::SendText(uint8_t, const char16_t* pszText, uint8_t ucValue, const float* pfValues2)
{
    uint32_t uChars = 0;
    if (pszText)
        while (pszText[uChars] && uChars < MAX_EVENT_BYTES)
            uChars++;
    TMPBytes vecPacket(TEXT_HEADER + 2 * (uChars + 1), 0);
    vecPacket[0] = 4;
    const float afZero[2] = {0.0f, 0.0f};
    const float* pfValues = pfValues2 ? pfValues2 : afZero;
    std::memcpy(&vecPacket[1], &pfValues[0], 4);
    std::memcpy(&vecPacket[5], &pfValues[1], 4);
    vecPacket[9] = ucValue;
    for (uint32_t i = 0; i < uChars; i++)
    {
        vecPacket[TEXT_HEADER + 2 * i] = static_cast<uint8_t>(pszText[i]);
        vecPacket[TEXT_HEADER + 2 * i + 1] = static_cast<uint8_t>(pszText[i] >> 8);
    }
    if (m_pSession)
    {
        m_pSession->Send(IQDatagramSession::ALL_PEERS, vecPacket.data(), static_cast<uint32_t>(vecPacket.size()));
        m_pSession->Poll();
    }
    CQEventQueue::SendText(m_ucOwnSlot, pszText ? pszText : u"", ucValue, pfValues);
}

void CQMPEventQueue::SetMinOffset(float fSeconds)
{
    // Written as a negated comparison so that a NaN also ends up as 0. The upper limit of one
    // second matches the latency cap in StampEvent.
    if (!(fSeconds > 0.0f))
        fSeconds = 0.0f;
    if (fSeconds > 1.0f)
        fSeconds = 1.0f;
    m_fMinOffset = FixpDetail::FromFloat(fSeconds);
}

void CQMPEventQueue::DisconnectPlayer(int iSlot)
{
    if (m_pSession)
        m_pSession->Disconnect(iSlot);
}

void CQMPEventQueue::OnDesync(int iSlot)
{
    // Once the simulations differ, later idle events would mismatch as well, so only the first
    // difference is reported.
    if (m_bDesyncReported)
        return;
    m_bDesyncReported = 1;
    TQueueCallbackInfo kInfo;
    kInfo.m_iCode = TQueueCallbackInfo::CODE_DESYNC;
    kInfo.m_ucSlot = static_cast<uint8_t>(iSlot);
    Report(kInfo);
}

void CQMPEventQueue::AddPlayer(int iSlot)
{
    if (iSlot < 0 || iSlot >= MAX_PLAYERS)
        return;
    // An existing record is replaced, and deleting it first keeps m_ucPlayerCount right.
    DeletePlayer(iSlot);
    m_apPlayers[iSlot] = new TMPPlayerQueue;
    m_ucPlayerCount++;
}

// Frees the record with its queued events and its history buffers, which go back to the session
// that supplied them. The slot must be in range, as callers ensure.
void CQMPEventQueue::DeletePlayer(int iSlot)
{
    TMPPlayerQueue* pPlayer = m_apPlayers[iSlot];
    if (!pPlayer)
        return;
    m_apPlayers[iSlot] = nullptr;
    m_ucPlayerCount--;
    for (CEvent* pEvent : pPlayer->m_lstEvents)
        delete pEvent;
    for (THistoryEntry& kEntry : pPlayer->m_akHistory)
        if (kEntry.m_pBuffer && m_pSession)
            m_pSession->FreeData(kEntry.m_pBuffer);
    delete pPlayer;
}

// Purely local: neither the session nor the peers are told. DropPlayer is the way to remove a
// player from the running game.
void CQMPEventQueue::RemovePlayer(int iSlot)
{
    if (iSlot >= 0 && iSlot < MAX_PLAYERS)
        DeletePlayer(iSlot);
}

// Starts the drop and asks all peers for events of this player that we lack, sending the slot and
// our last sequence number. Each receiver starts the same drop in HandleRequest and asks in turn;
// the m_bDropping test ends that chain. The record stays until the exit event queued by
// ResolveDrops is executed.
void CQMPEventQueue::DropPlayer(int iSlot)
{
    TMPPlayerQueue* pPlayer = GetPlayerRecord(iSlot) ? m_apPlayers[iSlot] : nullptr;
    // A finished player's exit is queued already: every machine removes it
    // there, and a second drop would resolve it twice.
    if (!pPlayer || pPlayer->m_bDropping || pPlayer->m_bFinished || iSlot == m_ucOwnSlot)
        return;
    m_uPendingDrops++;
    // Set before the session is used: from now on Update reads nothing more from this player, and
    // only relays can extend its list.
    pPlayer->m_bDropping = 1;
    uint8_t abPacket[REQUEST_SIZE];
    abPacket[0] = 1;
    abPacket[1] = static_cast<uint8_t>(iSlot);
    MPQueuePut32(abPacket + 2, pPlayer->m_uLastSeq);
    if (m_pSession)
    {
        m_pSession->RemovePeer(iSlot);
        m_pSession->Send(IQDatagramSession::ALL_PEERS, abPacket, REQUEST_SIZE);
        m_pSession->Poll();
    }
}

// In milliseconds; TIMEOUT_NONE switches off both the silence reports in Update and the silence
// test in IsLagging.
void CQMPEventQueue::SetTimeout(uint32_t uMs)
{
    m_uTimeout = uMs;
}

void CQMPEventQueue::SetPlayerName(int iSlot, CQString strName)
{
    if (TMPPlayerQueue* pPlayer = GetPlayerRecord(iSlot) ? m_apPlayers[iSlot] : nullptr)
        pPlayer->m_strName = strName;
}

// The pointer leads into the player's record and is valid only until that player is removed or
// replaced.
const CQString* CQMPEventQueue::GetPlayerName(int iSlot)
{
    const TMPPlayerQueue* pPlayer = GetPlayerRecord(iSlot);
    return pPlayer ? &pPlayer->m_strName : nullptr;
}

void CQMPEventQueue::SetPlayerInfo(int iSlot, const int32_t* piInfo3)
{
    TMPPlayerQueue* pPlayer = GetPlayerRecord(iSlot) ? m_apPlayers[iSlot] : nullptr;
    // The caller must supply as many values as m_aiInfo holds, since the whole array is copied.
    if (pPlayer && piInfo3)
        std::memcpy(pPlayer->m_aiInfo, piInfo3, sizeof(pPlayer->m_aiInfo));
}

const int32_t* CQMPEventQueue::GetPlayerInfo(int iSlot)
{
    const TMPPlayerQueue* pPlayer = GetPlayerRecord(iSlot);
    return pPlayer ? pPlayer->m_aiInfo : nullptr;
}

// These values live in the queue and not in the player's record, so they can be set for an empty
// slot and outlast the player's removal.
void CQMPEventQueue::SetPlayerValue(int iSlot, int32_t iValue)
{
    if (iSlot >= 0 && iSlot < MAX_PLAYERS)
        m_aiPlayerValues[iSlot] = iValue;
}

int32_t CQMPEventQueue::GetPlayerValue(int iSlot)
{
    // A slot out of range gives 0, which can't be told from a stored 0.
    return iSlot >= 0 && iSlot < MAX_PLAYERS ? m_aiPlayerValues[iSlot] : 0;
}

QCLASS_REGISTER_ABSTRACT(CQMPEventQueue, CQEventQueue)
QCLASS_REGISTER_NAMED(CQMPEventQueue::CMPIdleEvent, CQEventQueue::CEvent, "CQMPEventQueue::CMPIdleEvent")
QCLASS_REGISTER_NAMED(CQMPEventQueue::CMPExitEvent, CQEventQueue::CEvent, "CQMPEventQueue::CMPExitEvent")
QCLASS_REGISTER_NAMED(CQMPEventQueue::CMPPauseEvent, CQEventQueue::CEvent, "CQMPEventQueue::CMPPauseEvent")
