/*
 * Moves messages between the application and a table of peers, driven by repeated calls to Poll.
 * Send cuts a message into packets and queues them per peer. Poll drains the socket, where
 * HandleDatagram turns records into stored fragments, acknowledgements and close states, and then
 * lets TransmitPeer send what is due from each queue. Receive joins the fragments of a finished
 * message into one buffer for the caller. Packets are reference counted because one outgoing
 * packet can sit in several queues and one incoming packet can back several fragments. No lock
 * guards this shared state, so calls must not overlap between threads.
 */
#include "library/net/CQNetSession.h"

#include <cstring>

#include "library/net/CQNetAddress.h"
#include "library/net/CQSocket.h"
#include "platform/net/NetBackend.h"

namespace
{
// Reads byte by byte, so the odd offsets of the record fields and the byte order of the machine do
// not matter: bytes 0x34 0x12 give 0x1234.
uint16_t SessionGet16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t SessionGet32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; p[3] << 24 as a plain int could run into
    // the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Keeps the low 16 bits of u and drops the rest, so 0x12345 is stored as bytes 0x45 0x23. Callers
// check ranges beforehand where the upper bits matter.
void SessionPut16(uint8_t* p, uint32_t u)
{
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

void SessionPut32(uint8_t* p, uint32_t u)
{
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// a lies after b on the wrapping 32-bit clock.
bool SessionTimeAfter(uint32_t a, uint32_t b)
{
    // The signed difference survives the wrap: a = 5 and b = 0xFFFFFFF0 give 21, so a is later. It
    // holds while the two times are less than 2^31 ms apart.
    return static_cast<int32_t>(a - b) > 0;
}

// Serial order of the 16-bit channel sequences.
bool SessionChannelNewer(uint16_t a, uint16_t b)
{
    // Works like the clock comparison in 16 bits: 2 against 65535 gives 3, so 2 is newer. Equal
    // values are not newer.
    return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0;
}

// Fields of the data record.
enum : uint32_t { DATA_SEQ = 9, DATA_INDEX = 13, DATA_COUNT = 15, DATA_CHANNEL = 17, DATA_CHANNEL_SEQ = 19 };
// Fields of the acknowledgement.
enum : uint32_t { ACK_SEQ = 9, ACK_CHANNEL = 13, ACK_CHANNEL_SEQ = 15, ACK_INDEX = 17 };
} // namespace

// A null socket is accepted: the session then has no source address, Transmit fails and Poll skips
// its receive loop.
CQNetSession::CQNetSession(CQSocket* pSocket, uint32_t uSessionId, uint8_t ucOwnSlot, bool bOwnsSocket)
    : m_uSessionId(uSessionId), m_pSocket(pSocket), m_bOwnsSocket(bOwnsSocket), m_ucOwnSlot(ucOwnSlot)
{
    if (m_pSocket)
    {
        m_pSource = m_pSocket->CreateAddress();
        m_pSocket->SetBlocking(false);
    }
    m_pReceive = NewPacket();
    m_uLargestRttTime = Now();
}

// The source address goes back to the socket that created it, so this has to happen before an
// owned socket is deleted. After DetachSocket both pointers are null and those steps fall away.
CQNetSession::~CQNetSession()
{
    RemoveAllPeers();
    if (m_pSocket && m_pSource)
        m_pSocket->DestroyAddress(m_pSource);
    ReleasePacket(m_pReceive);
    if (m_bOwnsSocket)
        delete m_pSocket;
}

void CQNetSession::DetachSocket()
{
    if (m_pSocket && m_pSource)
        m_pSocket->DestroyAddress(m_pSource);
    // Cleared so that the destructor does not destroy the address a second time; HandleDatagram
    // also tests it before comparing senders.
    m_pSource = nullptr;
    if (m_bOwnsSocket)
        delete m_pSocket;
    m_pSocket = nullptr;
}

uint32_t CQNetSession::Now() const
{
    return NetGetBackend().NowMs();
}

// The packet starts with one reference, which belongs to the caller and has to be given back
// through ReleasePacket.
CQNetSession::TPacket* CQNetSession::NewPacket()
{
    TPacket* pPacket = new TPacket;
    std::memset(pPacket->m_aucData, 0, sizeof(pPacket->m_aucData));
    return pPacket;
}

// Accepts null. The packet is deleted with its last reference, so a holder must not touch it after
// releasing.
void CQNetSession::ReleasePacket(TPacket* pPacket)
{
    if (pPacket && --pPacket->m_uRefs == 0)
        delete pPacket;
}

void CQNetSession::ReleaseMessage(TMessage& kMessage)
{
    for (TFragment& kFragment : kMessage.m_vecFragments)
        ReleasePacket(kFragment.m_pPacket);
    kMessage.m_vecFragments.clear();
}

// Sets m_iError on failure but does not clear it on success, so the public callers reset it first.
// The broadcast slot -1 is refused here; callers that allow it handle it before.
bool CQNetSession::CheckSlot(int iSlot, bool bNeedPeer)
{
    if (iSlot < 0 || iSlot >= static_cast<int>(MAX_PEERS))
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    if (bNeedPeer && !m_apPeers[iSlot])
    {
        m_iError = ERROR_PEER_FREE;
        return false;
    }
    return true;
}

// An occupied slot with bReplace false counts as success and keeps its present peer, whatever
// address was passed. With bReplace true the old peer is removed along with its queues and
// sequence numbers, so both directions start afresh.
bool CQNetSession::AddPeer(int iSlot, const CQNetAddress* pAddress, bool bReplace)
{
    m_iError = ERROR_NONE;
    if (!CheckSlot(iSlot, false))
        return false;
    if (m_apPeers[iSlot] && !bReplace)
        return true;
    RemovePeer(iSlot);
    TPeer* pPeer = new TPeer;
    pPeer->m_ucSlot = static_cast<uint8_t>(iSlot);
    // The peer owns this clone and RemovePeer deletes it. A peer without an address can queue
    // messages, but Transmit refuses it and its incoming records are skipped.
    pPeer->m_pAddress = pAddress ? pAddress->Clone() : nullptr;
    pPeer->m_pScratch = NewPacket();
    const uint32_t uNow = Now();
    // Both stamps start at the present time; left at 0, a peer made timed would look silent since
    // the clock began.
    pPeer->m_uLastReceive = uNow;
    pPeer->m_uLastSend = uNow;
    m_apPeers[iSlot] = pPeer;
    m_iPeerCount++;
    return true;
}

// The returned address still belongs to the peer, so the pointer ends with RemovePeer or a
// replacing AddPeer.
CQNetAddress* CQNetSession::GetPeerAddress(int iSlot)
{
    m_iError = ERROR_NONE;
    if (!CheckSlot(iSlot, true))
        return nullptr;
    return m_apPeers[iSlot]->m_pAddress;
}

// Frees everything the peer holds, including messages not yet received by the caller. An empty or
// invalid slot is a no-op that leaves m_iError alone. References to the TPeer are dead afterwards,
// which is why TransmitPeer returns straight after calling this.
void CQNetSession::RemovePeer(int iSlot)
{
    if (iSlot < 0 || iSlot >= static_cast<int>(MAX_PEERS) || !m_apPeers[iSlot])
        return;
    TPeer* pPeer = m_apPeers[iSlot];
    m_apPeers[iSlot] = nullptr;
    m_iPeerCount--;
    for (TSendEntry& kEntry : pPeer->m_lstQueue)
        ReleasePacket(kEntry.m_pPacket);
    for (TMessage& kMessage : pPeer->m_lstIncoming)
        ReleaseMessage(kMessage);
    ReleasePacket(pPeer->m_pScratch);
    delete pPeer->m_pAddress;
    delete pPeer;
}

void CQNetSession::RemoveAllPeers()
{
    for (int i = 0; i < static_cast<int>(MAX_PEERS); i++)
        RemovePeer(i);
}

// A timed peer is dropped after silence longer than m_uTimeout and gets keep-alives when nothing
// else was sent. Turning it on restarts both stamps, so the time spent untimed does not count as
// silence.
bool CQNetSession::SetPeerTimed(int iSlot, bool bTimed)
{
    m_iError = ERROR_NONE;
    if (iSlot < 0 || iSlot >= static_cast<int>(MAX_PEERS) || !m_apPeers[iSlot])
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    TPeer& kPeer = *m_apPeers[iSlot];
    kPeer.m_bTimed = bTimed;
    if (bTimed)
    {
        kPeer.m_uLastReceive = Now();
        kPeer.m_uLastSend = kPeer.m_uLastReceive;
    }
    return true;
}

void CQNetSession::SetTimeouts(uint32_t uLongestIntervalMs, uint32_t uTimeoutMs)
{
    m_uLongestInterval = uLongestIntervalMs;
    m_uTimeout = uTimeoutMs;
}

// uLength is the whole record including these 9 bytes. The id goes first with its low byte
// leading, and that byte is what Poll uses to look up a handler.
void CQNetSession::WriteHeader(uint8_t* p, uint8_t ucType, uint8_t ucReceiver, uint16_t uLength) const
{
    SessionPut32(p, m_uSessionId);
    p[4] = ucType;
    p[5] = m_ucOwnSlot;
    p[6] = ucReceiver;
    SessionPut16(p + 7, uLength);
}

// Queues the message without sending; the next Poll transmits it. Slot -1 addresses every occupied
// slot, and one peer that accepts is enough for true. The data is copied into packets, so the
// caller may reuse its buffer at once.
bool CQNetSession::Send(int iSlot, const void* pData, uint32_t uLength, int iKind, uint16_t uChannel)
{
    m_iError = ERROR_NONE;
    if (!m_bActive)
    {
        m_iError = ERROR_INACTIVE;
        return false;
    }
    // Kind 0 below channel 256 would read as kind 2 at the receiver and
    // never be freed here.
    if ((iSlot != -1 && (iSlot < 0 || iSlot >= static_cast<int>(MAX_PEERS))) || !pData || uLength == 0 ||
        iKind < 0 || iKind > KIND_LATEST || (iKind == KIND_LATEST && uChannel >= LATEST_ONLY_CHANNELS) ||
        (iKind == KIND_UNRELIABLE && uChannel < LATEST_ONLY_CHANNELS))
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    // The fragment count travels in 16 bits.
    const uint32_t uCount = uLength / FRAGMENT_BYTES + (uLength % FRAGMENT_BYTES ? 1 : 0);
    if (uCount > 0xFFFFu)
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    const int iFirst = iSlot == -1 ? 0 : iSlot;
    const int iLast = iSlot == -1 ? static_cast<int>(MAX_PEERS) - 1 : iSlot;
    // A newer latest-only message replaces the older one: its unacknowledged fragments leave the
    // queue before the counter moves. As a result the queued fragments of a channel all belong to
    // the current counter, which lets TransmitPeer read the channel sequence from the peer when it
    // sends.
    if (iKind == KIND_LATEST)
        for (int i = iFirst; i <= iLast; i++)
        {
            TPeer* pPeer = m_apPeers[i];
            if (!pPeer)
                continue;
            for (auto it = pPeer->m_lstQueue.begin(); it != pPeer->m_lstQueue.end();)
            {
                const uint8_t* p = it->m_pPacket->m_aucData;
                if (p[4] == RECORD_DATA && it->m_uSeq == SEQ_NONE && SessionGet16(p + DATA_CHANNEL) == uChannel)
                {
                    ReleasePacket(it->m_pPacket);
                    it = pPeer->m_lstQueue.erase(it);
                }
                else
                    ++it;
            }
            // A counter whose low 16 bits are 0 would be refused by the
            // receiver (and resent until the peer is dropped): skip it.
            uint32_t& ruCounter = pPeer->m_auChannelSend[uChannel];
            ruCounter++;
            if ((ruCounter & 0xFFFFu) == 0)
                ruCounter++;
        }
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    const uint32_t uNow = Now();
    for (uint32_t uIndex = 0; uIndex < uCount; uIndex++)
    {
        const uint32_t uOffset = uIndex * FRAGMENT_BYTES;
        // Full fragments come first and the rest goes last: 2,500 bytes give three fragments of
        // 1,024, 1,024 and 452 bytes.
        const uint32_t uPayload = uLength - uOffset < FRAGMENT_BYTES ? uLength - uOffset : FRAGMENT_BYTES;
        TPacket* pPacket = NewPacket();
        uint8_t* p = pPacket->m_aucData;
        // Receiver, sequence and channel sequence are placeholders here. The packet is shared by
        // all destinations, so TransmitPeer writes each peer's own values just before sending.
        WriteHeader(p, RECORD_DATA, 0, static_cast<uint16_t>(uPayload + DATA_HEADER_BYTES));
        SessionPut32(p + DATA_SEQ, SEQ_NONE);
        SessionPut16(p + DATA_INDEX, uIndex);
        SessionPut16(p + DATA_COUNT, uCount);
        SessionPut16(p + DATA_CHANNEL, uChannel);
        SessionPut16(p + DATA_CHANNEL_SEQ, 0);
        std::memcpy(p + DATA_HEADER_BYTES, pBytes + uOffset, uPayload);
        pPacket->m_uLength = uPayload + DATA_HEADER_BYTES;
        bool bTaken = false;
        for (int i = iFirst; i <= iLast; i++)
        {
            TPeer* pPeer = m_apPeers[i];
            if (!pPeer)
            {
                m_iError = ERROR_BAD_ARGUMENT;
                continue;
            }
            // A closing peer takes no new messages; otherwise its queue might not drain and the
            // close request would not go out.
            if (pPeer->m_ucLocalClose != 0)
            {
                m_iError = ERROR_PEER_FREE;
                continue;
            }
            TSendEntry kEntry;
            // All fragments of one reliable message carry the same sequence, numbered per peer,
            // and the counter moves once after the last fragment.
            kEntry.m_uSeq = iKind == KIND_RELIABLE ? pPeer->m_uNextSeq : SEQ_NONE;
            kEntry.m_akTimes[i].m_uFirstQueued = uNow;
            kEntry.m_akTimes[i].m_uNext = uNow;
            kEntry.m_pPacket = pPacket;
            pPacket->m_uRefs++;
            pPeer->m_lstQueue.push_back(kEntry);
            bTaken = true;
        }
        // Gives up the creator's reference. The packet now lives as long as some queue entry holds
        // it, and is deleted here if no peer took it.
        ReleasePacket(pPacket);
        if (!bTaken)
        {
            if (m_iError == ERROR_NONE)
                m_iError = ERROR_BAD_ARGUMENT;
            return false;
        }
    }
    if (iKind == KIND_RELIABLE)
        for (int i = iFirst; i <= iLast; i++)
            if (m_apPeers[i])
                m_apPeers[i]->m_uNextSeq++;
    return true;
}

// Hands over one message per call, so callers repeat it until it returns false. The buffer belongs
// to the caller and goes back through FreeData.
bool CQNetSession::Receive(int iSlot, uint8_t** ppData, uint32_t* puLength, int* piKind, uint16_t* puChannel)
{
    m_iError = ERROR_NONE;
    if (!m_bActive)
    {
        m_iError = ERROR_INACTIVE;
        return false;
    }
    if (iSlot < 0 || iSlot >= static_cast<int>(MAX_PEERS) || !ppData || !puLength)
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    TPeer* pPeer = m_apPeers[iSlot];
    if (!pPeer || (pPeer->m_ucLocalClose == 3 && pPeer->m_ucRemoteClose >= 2 && pPeer->m_lstIncoming.empty()))
    {
        m_iError = ERROR_PEER_FREE;
        return false;
    }
    auto it = pPeer->m_lstIncoming.begin();
    // A reliable message must be complete and next in sequence: with 4 delivered, a finished 6
    // waits until 5 has been handed over. Messages without a sequence need only be complete, so a
    // gap does not hold them up.
    for (; it != pPeer->m_lstIncoming.end(); ++it)
        if (it->m_uMissing == 0 && (it->m_uSeq == SEQ_NONE || it->m_uSeq == pPeer->m_uLastDelivered + 1))
            break;
    if (it == pPeer->m_lstIncoming.end())
    {
        m_iError = ERROR_NO_MESSAGE;
        return false;
    }
    TMessage& kMessage = *it;
    uint32_t uTotal = 0;
    for (const TFragment& kFragment : kMessage.m_vecFragments)
        uTotal += kFragment.m_uLength;
    // Records with an empty payload are accepted on arrival, so the total can be 0; one byte is
    // then allocated to give the caller a real buffer to free.
    uint8_t* pBuffer = static_cast<uint8_t*>(QAlloc(uTotal ? uTotal : 1));
    uint32_t uAt = 0;
    for (const TFragment& kFragment : kMessage.m_vecFragments)
    {
        std::memcpy(pBuffer + uAt, kFragment.m_pPacket->m_aucData + kFragment.m_uOffset, kFragment.m_uLength);
        uAt += kFragment.m_uLength;
    }
    // The kind does not travel in the record; it follows from the sequence and the channel number.
    int iKind = KIND_UNRELIABLE;
    if (kMessage.m_uSeq != SEQ_NONE)
    {
        iKind = KIND_RELIABLE;
        pPeer->m_uLastDelivered = kMessage.m_uSeq;
    }
    else if (kMessage.m_uChannel < LATEST_ONLY_CHANNELS)
    {
        iKind = KIND_LATEST;
        // From now on HandleData only acknowledges records of this channel that are not newer than
        // this one.
        pPeer->m_auChannelDelivered[kMessage.m_uChannel] = kMessage.m_uChannelSeq;
    }
    *ppData = pBuffer;
    *puLength = uTotal;
    if (piKind)
        *piKind = iKind;
    if (puChannel)
        *puChannel = kMessage.m_uChannel;
    ReleaseMessage(kMessage);
    pPeer->m_lstIncoming.erase(it);
    return true;
}

void CQNetSession::FreeData(uint8_t* pData)
{
    if (pData)
        QFree(pData);
}

// Zero marks an unused sample and is left out: 100 and 140 alone give 120, and no samples give the
// default of 200. The result is stored in the peer because TransmitPeer bases its resend delay on
// it.
uint32_t CQNetSession::AverageRtt(TPeer& kPeer)
{
    uint32_t uSum = 0, uCount = 0;
    for (uint32_t uSample : kPeer.m_auRtt)
        if (uSample != 0)
        {
            uSum += uSample;
            uCount++;
        }
    kPeer.m_uAverageRtt = uCount ? uSum / uCount : DEFAULT_RTT_MS;
    return kPeer.m_uAverageRtt;
}

// Slot -1 returns the largest average, which Poll refreshes about once a second. A real slot is
// computed afresh, which also updates that peer's resend delay.
int CQNetSession::GetLatency(int iSlot)
{
    m_iError = ERROR_NONE;
    if (!m_bActive)
    {
        m_iError = ERROR_INACTIVE;
        return 0;
    }
    if (iSlot == -1)
        return static_cast<int>(m_uLargestRtt);
    if (!CheckSlot(iSlot, true))
        return 0;
    return static_cast<int>(AverageRtt(*m_apPeers[iSlot]));
}

uint32_t CQNetSession::GetLastReceiveTime(int iSlot)
{
    return HasPeer(iSlot) ? m_apPeers[iSlot]->m_uLastReceive : 0;
}

// Starts an orderly close: queued messages are still delivered first, and Poll has to keep running
// for that. It has no effect once either side has begun closing. The peer stays in its slot;
// IsClosed tells when it can be removed.
void CQNetSession::Disconnect(int iSlot)
{
    m_iError = ERROR_NONE;
    if (!m_bActive)
    {
        m_iError = ERROR_INACTIVE;
        return;
    }
    if (!CheckSlot(iSlot, true))
        return;
    TPeer& kPeer = *m_apPeers[iSlot];
    if (kPeer.m_ucLocalClose == 0 && kPeer.m_ucRemoteClose == 0)
    {
        kPeer.m_ucLocalClose = 1;
        kPeer.m_bCloseStarted = true;
        kPeer.m_uCloseStart = Now();
    }
}

void CQNetSession::DisconnectAll()
{
    for (int i = 0; i < static_cast<int>(MAX_PEERS); i++)
        if (m_apPeers[i])
            Disconnect(i);
}

// A negative slot asks about all slots, and a free slot counts as closed. False can also mean an
// error, so m_iError tells the two apart.
bool CQNetSession::IsClosed(int iSlot)
{
    m_iError = ERROR_NONE;
    if (!m_bActive)
    {
        m_iError = ERROR_INACTIVE;
        return false;
    }
    if (iSlot < 0)
    {
        for (int i = 0; i < static_cast<int>(MAX_PEERS); i++)
            if (!IsClosed(i))
                return false;
        return true;
    }
    if (iSlot >= static_cast<int>(MAX_PEERS))
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    const TPeer* pPeer = m_apPeers[iSlot];
    if (!pPeer)
        return true;
    // Gives up waiting for the other side after 5 seconds. The limit applies to closes started by
    // Disconnect, since HandleClose does not set m_bCloseStarted.
    if (pPeer->m_bCloseStarted && Now() - pPeer->m_uCloseStart > CLOSE_WAIT_MS)
        return true;
    return pPeer->m_ucLocalClose == 3 && pPeer->m_ucRemoteClose == 2;
}

// Empty means that reliable and latest-only records were acknowledged, not merely sent, because
// they stay queued until then. False is also returned on an error.
bool CQNetSession::IsSendQueueEmpty(int iSlot)
{
    m_iError = ERROR_NONE;
    if (!m_bActive)
    {
        m_iError = ERROR_INACTIVE;
        return false;
    }
    if (!CheckSlot(iSlot, true))
        return false;
    return m_apPeers[iSlot]->m_lstQueue.empty();
}

// While inactive, Poll returns at once and nothing is received. The stamps are renewed on
// activation so that the pause does not push timed peers over the timeout.
void CQNetSession::SetActive(bool bActive)
{
    m_bActive = bActive;
    if (!bActive)
        return;
    const uint32_t uNow = Now();
    for (TPeer* pPeer : m_apPeers)
        if (pPeer)
        {
            pPeer->m_uLastReceive = uNow;
            if (pPeer->m_bTimed)
                pPeer->m_uLastSend = uNow;
        }
    m_uLargestRtt = 100;
    m_uLargestRttTime = uNow;
}

// Registers a callback for datagrams whose first byte is ucFirstByte; null removes it. The count
// changes only when an entry goes from empty to set or back, so replacing a handler leaves it as
// it is.
void CQNetSession::SetHandler(uint8_t ucFirstByte, THandler pfnHandler, void* pUserData)
{
    // The session's own records start with the id's low byte.
    if (ucFirstByte == static_cast<uint8_t>(m_uSessionId))
        return;
    THandlerEntry& kEntry = m_akHandlers[ucFirstByte];
    if (kEntry.m_pfnHandler && !pfnHandler)
        m_iHandlerCount--;
    else if (!kEntry.m_pfnHandler && pfnHandler)
        m_iHandlerCount++;
    kEntry.m_pfnHandler = pfnHandler;
    kEntry.m_pUserData = pfnHandler ? pUserData : nullptr;
}

// Statistics count successful sends only. False leaves the record to its caller: TransmitPeer
// keeps a queued record due and tries again at the next Poll, except for unreliable ones.
bool CQNetSession::Transmit(TPeer& kPeer, const uint8_t* pData, uint32_t uLength)
{
    if (!m_pSocket || !kPeer.m_pAddress)
        return false;
    int iSent = 0;
    if (!m_pSocket->SendTo(pData, static_cast<int>(uLength), &iSent, 0, kPeer.m_pAddress, 0))
        return false;
    TStatistics& kStats = m_kStatistics;
    kStats.m_uPackets++;
    kStats.m_uBytes += uLength;
    // Zero means that no packet was counted yet, so the first one sets the minimum.
    if (kStats.m_uMinSize == 0 || uLength < kStats.m_uMinSize)
        kStats.m_uMinSize = uLength;
    if (uLength > kStats.m_uMaxSize)
        kStats.m_uMaxSize = uLength;
    return true;
}

// Builds the record in the peer's scratch packet, which Acknowledge uses as well, so its contents
// last for a single send. A failed send is ignored: a lost close acknowledgement is sent again
// when the other side repeats its request.
void CQNetSession::SendBare(TPeer& kPeer, uint8_t ucType)
{
    uint8_t* p = kPeer.m_pScratch->m_aucData;
    WriteHeader(p, ucType, kPeer.m_ucSlot, HEADER_BYTES);
    Transmit(kPeer, p, HEADER_BYTES);
}

// Receives first and transmits afterwards, so acknowledgements that just arrived take records out
// of the queues before they would be resent. True means some peer holds incoming messages,
// possibly incomplete ones, so Receive may still report ERROR_NO_MESSAGE.
bool CQNetSession::Poll()
{
    if (!m_bActive)
        return false;
    const uint32_t uStart = Now();
    // This refresh also updates each peer's average, and with it the resend delays.
    if (uStart - m_uLargestRttTime > 1000)
    {
        uint32_t uLargest = 0;
        for (TPeer* pPeer : m_apPeers)
            if (pPeer)
            {
                const uint32_t uAverage = AverageRtt(*pPeer);
                uLargest = uAverage > uLargest ? uAverage : uLargest;
            }
        m_uLargestRtt = uLargest;
        m_uLargestRttTime = uStart;
    }
    // Acknowledgement memory covers one Poll. A duplicate arriving in a later Poll has to be
    // answered again, as the first answer may have been lost.
    m_iAckCount = 0;
    while (m_pSocket)
    {
        int iLength = 0;
        if (!m_pSocket->RecvFrom(m_pReceive->m_aucData, PACKET_BYTES, &iLength, 0, m_pSource, 0))
        {
            // A datagram cut at the buffer's end is dropped; anything else
            // (nothing waiting included) ends the receive loop.
            if (NetGetLastError() == NET_WSAEMSGSIZE)
                continue;
            break;
        }
        if (iLength <= 0)
            continue;
        m_pReceive->m_uLength = static_cast<uint32_t>(iLength);
        // The first byte decides: a registered handler gets the whole datagram and the session
        // does not parse it. The data sits in the reused receive buffer, so a handler has to copy
        // what it wants to keep.
        const THandlerEntry& kHandler = m_akHandlers[m_pReceive->m_aucData[0]];
        if (kHandler.m_pfnHandler)
        {
            kHandler.m_pfnHandler(m_pReceive->m_aucData, iLength, m_pSource, m_pSocket, kHandler.m_pUserData);
            continue;
        }
        HandleDatagram(static_cast<uint32_t>(iLength));
        // Stored fragments point into this buffer, so it must not be overwritten. The session
        // drops its own reference and receives into a fresh packet; with no fragment stored, the
        // buffer is used again.
        if (m_pReceive->m_uRefs > 1)
        {
            ReleasePacket(m_pReceive);
            m_pReceive = NewPacket();
        }
    }
    bool bIncoming = false;
    bool bRestart = true;
    // Starts again from slot 0 when a close request was queued, so that it leaves in this same
    // Poll. Each peer can cause this once, because its close state moves on from 1.
    while (bRestart)
    {
        bRestart = false;
        for (int i = 0; i < static_cast<int>(MAX_PEERS) && !bRestart; i++)
            if (m_apPeers[i])
                TransmitPeer(i, bIncoming, bRestart);
    }
    return bIncoming;
}

bool CQNetSession::TransmitPeer(int iSlot, bool& rbIncoming, bool& rbRestart)
{
    TPeer& kPeer = *m_apPeers[iSlot];
    const uint32_t uNow = Now();
    // Unsigned subtraction keeps the elapsed time right across the clock's wrap.
    if (kPeer.m_bTimed && uNow - kPeer.m_uLastReceive > m_uTimeout)
    {
        RemovePeer(iSlot);
        return false;
    }
    if (!kPeer.m_lstIncoming.empty())
        rbIncoming = true;
    int iPosition = 0;
    for (auto it = kPeer.m_lstQueue.begin(); it != kPeer.m_lstQueue.end(); iPosition++)
    {
        TSendEntry& kEntry = *it;
        TSendTimes& kTimes = kEntry.m_akTimes[iSlot];
        uint8_t* p = kEntry.m_pPacket->m_aucData;
        const bool bData = p[4] == RECORD_DATA;
        const uint16_t uChannel = bData ? SessionGet16(p + DATA_CHANNEL) : 0;
        const bool bUnreliable = bData && kEntry.m_uSeq == SEQ_NONE && uChannel >= LATEST_ONLY_CHANNELS;
        // Behind the head of the queue a record is sent at most twice and then waits until it
        // reaches the front. This keeps a stalled peer from being flooded with repeats of its
        // whole queue.
        const bool bHeldBack = iPosition >= 1 && kTimes.m_uCount >= 2;
        if (!SessionTimeAfter(kTimes.m_uNext, uNow) && !bHeldBack)
        {
            // These fields are rewritten on each send because another peer may have used the same
            // packet in between.
            p[6] = static_cast<uint8_t>(iSlot);
            if (bData)
            {
                SessionPut32(p + DATA_SEQ, kEntry.m_uSeq);
                SessionPut16(p + DATA_CHANNEL_SEQ,
                             uChannel < LATEST_ONLY_CHANNELS ? kPeer.m_auChannelSend[uChannel] & 0xFFFFu : 0);
            }
            if (Transmit(kPeer, p, kEntry.m_pPacket->m_uLength))
            {
                kPeer.m_uLastSend = kPeer.m_bTimed ? uNow : 0;
                // The wait is one and a half round trips, multiplied by the number of the
                // transmission: an average of 200 gives 300 ms, then 600, then 900, and from there
                // the default cap of 1,000 applies.
                uint32_t uDelay = kPeer.m_uAverageRtt * 3 / 2;
                if (kTimes.m_uCount > 0)
                {
                    uDelay *= kTimes.m_uCount + 1;
                    m_kStatistics.m_uResends++;
                }
                if (uDelay > m_uLongestInterval)
                    uDelay = m_uLongestInterval;
                kTimes.m_uNext = uNow + uDelay;
                kTimes.m_uCount++;
                // A peer that leaves one record unacknowledged for 2,000 transmissions is dropped,
                // even if it is not timed. RemovePeer frees the list being walked, so the function
                // has to leave at once.
                if (kTimes.m_uCount >= MAX_TRANSMISSIONS)
                {
                    RemovePeer(iSlot);
                    return false;
                }
            }
        }
        // Unreliable records leave the queue after one attempt, whether or not the send worked.
        // The position is stepped back so that the next record takes over this place and the head
        // keeps its privilege.
        if (bUnreliable)
        {
            ReleasePacket(kEntry.m_pPacket);
            it = kPeer.m_lstQueue.erase(it);
            iPosition--;
        }
        else
            ++it;
    }
    // Any successful record or acknowledgement to a timed peer renews m_uLastSend, so keep-alives
    // fill only the quiet stretches.
    if (kPeer.m_bTimed && uNow - kPeer.m_uLastSend > m_uLongestInterval)
    {
        SendBare(kPeer, RECORD_KEEPALIVE);
        kPeer.m_uLastSend = uNow;
    }
    // The close request waits for an empty queue, which means that earlier reliable messages were
    // all acknowledged. It then travels through the queue itself and is resent until
    // HandleCloseAck removes it.
    if (kPeer.m_ucLocalClose == 1 && kPeer.m_lstQueue.empty())
    {
        TPacket* pPacket = NewPacket();
        WriteHeader(pPacket->m_aucData, RECORD_CLOSE, static_cast<uint8_t>(iSlot), HEADER_BYTES);
        pPacket->m_uLength = HEADER_BYTES;
        TSendEntry kEntry;
        // Reliable numbering starts at 1, so 0 matches no data message. The entry is found by its
        // record type instead.
        kEntry.m_uSeq = 0;
        kEntry.m_akTimes[iSlot].m_uFirstQueued = uNow;
        kEntry.m_akTimes[iSlot].m_uNext = uNow;
        kEntry.m_pPacket = pPacket;
        kPeer.m_lstQueue.push_back(kEntry);
        kPeer.m_ucLocalClose = 2;
        rbRestart = true;
    }
    return true;
}

// Walks the records packed in one datagram. Subtracting uAt cannot underflow, because each record
// length is checked against what remains before uAt moves on.
void CQNetSession::HandleDatagram(uint32_t uLength)
{
    const uint8_t* pData = m_pReceive->m_aucData;
    uint32_t uAt = 0;
    while (uLength - uAt >= HEADER_BYTES)
    {
        const uint8_t* pRecord = pData + uAt;
        const uint8_t ucType = pRecord[4];
        const uint16_t uRecordLength = SessionGet16(pRecord + 7);
        // A bad header ends the walk, since the start of the next record can no longer be trusted
        // to follow from it. Records handled before it keep their effect.
        if (SessionGet32(pRecord) != m_uSessionId || ucType >= 6 || uRecordLength < HEADER_BYTES ||
            uRecordLength > uLength - uAt || pRecord[6] != m_ucOwnSlot)
            return;
        uAt += uRecordLength;
        const uint8_t ucSender = pRecord[5];
        if (ucSender >= MAX_PEERS || !m_apPeers[ucSender])
            continue;
        TPeer& kPeer = *m_apPeers[ucSender];
        // Only the registered address speaks for a slot.
        if (!kPeer.m_pAddress || !m_pSource || !kPeer.m_pAddress->Equals(*m_pSource))
            continue;
        kPeer.m_uLastReceive = Now();
        switch (ucType)
        {
        case RECORD_DATA:
            HandleData(kPeer, pRecord, uRecordLength);
            // Data records may be followed by further records; any other type ends the datagram.
            continue;
        case RECORD_ACK:
            HandleAck(kPeer, pRecord, uRecordLength);
            break;
        case RECORD_CLOSE:
            HandleClose(kPeer);
            break;
        case RECORD_CLOSE_ACK:
            HandleCloseAck(kPeer);
            break;
        default:
            break;
        }
        return;
    }
}

// The record must lie inside m_pReceive, because the fragment stores an offset into that packet
// and takes a reference instead of copying. The fragment count must match the one the message was
// created with.
bool CQNetSession::StoreFragment(TMessage& kMessage, const uint8_t* pRecord, uint32_t uLength, uint16_t uIndex,
                                 uint16_t uCount)
{
    if (uCount != kMessage.m_uCount || uIndex >= kMessage.m_uCount)
        return false;
    auto& vecFragments = kMessage.m_vecFragments;
    size_t uAt = 0;
    while (uAt < vecFragments.size() && vecFragments[uAt].m_uIndex < uIndex)
        uAt++;
    // A repeated fragment is reported as success without being stored, so the caller acknowledges
    // it again and m_uMissing drops once per index.
    if (uAt < vecFragments.size() && vecFragments[uAt].m_uIndex == uIndex)
        return true;
    TFragment kFragment;
    kFragment.m_uIndex = uIndex;
    kFragment.m_uOffset = static_cast<uint16_t>(pRecord - m_pReceive->m_aucData + DATA_HEADER_BYTES);
    kFragment.m_uLength = static_cast<uint16_t>(uLength - DATA_HEADER_BYTES);
    kFragment.m_pPacket = m_pReceive;
    m_pReceive->m_uRefs++;
    vecFragments.insert(vecFragments.begin() + static_cast<ptrdiff_t>(uAt), kFragment);
    kMessage.m_uMissing--;
    return true;
}

// Sorts a fragment into one of three paths by its sequence and channel. Refused records are not
// acknowledged, while repeats are, since the sender goes on resending until it hears an answer.
void CQNetSession::HandleData(TPeer& kPeer, const uint8_t* pRecord, uint32_t uLength)
{
    if (uLength < DATA_HEADER_BYTES)
        return;
    const uint32_t uSeq = SessionGet32(pRecord + DATA_SEQ);
    const uint16_t uIndex = SessionGet16(pRecord + DATA_INDEX);
    const uint16_t uCount = SessionGet16(pRecord + DATA_COUNT);
    const uint16_t uChannel = SessionGet16(pRecord + DATA_CHANNEL);
    const uint16_t uChannelSeq = SessionGet16(pRecord + DATA_CHANNEL_SEQ);
    if (uCount == 0)
        return;
    TMessageList& lstIncoming = kPeer.m_lstIncoming;
    if (uSeq != SEQ_NONE)
    {
        // Already handed to the application, so the record is a resend whose acknowledgement was
        // probably still under way or lost.
        if (uSeq <= kPeer.m_uLastDelivered)
        {
            Acknowledge(kPeer, pRecord);
            return;
        }
        // m_uNextExpected follows arrivals and serves the statistics; delivery order depends on
        // m_uLastDelivered alone.
        if (uSeq > kPeer.m_uNextExpected)
            m_kStatistics.m_uOutOfOrder++;
        else if (uSeq == kPeer.m_uNextExpected)
            kPeer.m_uNextExpected++;
        auto it = lstIncoming.begin();
        // Stops at the message itself or at the first later one, which is where a new message
        // belongs: with 3 and 6 queued, 5 goes in front of 6. Messages without a sequence are
        // passed over.
        for (; it != lstIncoming.end(); ++it)
            if (it->m_uSeq == uSeq || (it->m_uSeq != SEQ_NONE && it->m_uSeq > uSeq))
                break;
        if (it != lstIncoming.end() && it->m_uSeq == uSeq)
        {
            if (!StoreFragment(*it, pRecord, uLength, uIndex, uCount))
                return;
        }
        else
        {
            // Checked before the message is created, so that a refused record leaves no empty
            // message behind.
            if (uIndex >= uCount)
                return;
            TMessage kMessage;
            kMessage.m_uSeq = uSeq;
            kMessage.m_uCount = uCount;
            kMessage.m_uMissing = uCount;
            auto itNew = lstIncoming.insert(it, kMessage);
            StoreFragment(*itNew, pRecord, uLength, uIndex, uCount);
        }
        Acknowledge(kPeer, pRecord);
        return;
    }
    if (uChannel >= LATEST_ONLY_CHANNELS)
    {
        // An unreliable message has to fit one fragment, as nothing in its record would tell which
        // fragments belong together. It is not acknowledged either, since its sender has already
        // let it go.
        if (uCount != 1 || uIndex != 0)
            return;
        TMessage kMessage;
        kMessage.m_uCount = 1;
        kMessage.m_uMissing = 1;
        auto itNew = lstIncoming.insert(lstIncoming.end(), kMessage);
        StoreFragment(*itNew, pRecord, uLength, 0, 1);
        return;
    }
    // Latest-only: a record must be newer than the channel's last delivered
    // one; an older retransmission is only acknowledged, so that its sender
    // lets it go.
    if (uChannelSeq == 0)
        return;
    if (!SessionChannelNewer(uChannelSeq, kPeer.m_auChannelDelivered[uChannel]))
    {
        Acknowledge(kPeer, pRecord);
        return;
    }
    auto itAssembling = lstIncoming.end();
    // At most one message per channel is incomplete, because an unfinished older one is erased
    // below before a newer one is added.
    for (auto it = lstIncoming.begin(); it != lstIncoming.end(); ++it)
        if (it->m_uSeq == SEQ_NONE && it->m_uChannel == uChannel && it->m_uMissing > 0)
        {
            itAssembling = it;
            break;
        }
    if (itAssembling != lstIncoming.end())
    {
        if (itAssembling->m_uChannelSeq == uChannelSeq)
        {
            if (!StoreFragment(*itAssembling, pRecord, uLength, uIndex, uCount))
                return;
            Acknowledge(kPeer, pRecord);
            return;
        }
        if (!SessionChannelNewer(uChannelSeq, itAssembling->m_uChannelSeq))
        {
            // Older than the one under assembly: its sender has given it up.
            Acknowledge(kPeer, pRecord);
            return;
        }
        // A newer message: the sender withdrew the older one's missing
        // fragments, so it can never complete.
        ReleaseMessage(*itAssembling);
        lstIncoming.erase(itAssembling);
    }
    if (uIndex >= uCount)
        return;
    // Messages without a sequence are kept by rising channel, with a new one behind earlier ones
    // of its channel, so Receive meets the earlier first. Unreliable messages keep the default
    // channel 0xFFFF and therefore come after these.
    auto it = lstIncoming.begin();
    for (; it != lstIncoming.end(); ++it)
        if (it->m_uSeq == SEQ_NONE && it->m_uChannel > uChannel)
            break;
    TMessage kMessage;
    kMessage.m_uCount = uCount;
    kMessage.m_uMissing = uCount;
    kMessage.m_uChannel = uChannel;
    kMessage.m_uChannelSeq = uChannelSeq;
    auto itNew = lstIncoming.insert(it, kMessage);
    StoreFragment(*itNew, pRecord, uLength, uIndex, uCount);
    Acknowledge(kPeer, pRecord);
}

// Echoes the identifying fields of the data record, which HandleAck on the other side needs to
// find its queue entry.
void CQNetSession::Acknowledge(TPeer& kPeer, const uint8_t* pRecord)
{
    TAckKey kKey;
    kKey.m_ucSlot = kPeer.m_ucSlot;
    kKey.m_uSeq = SessionGet32(pRecord + DATA_SEQ);
    kKey.m_uChannel = SessionGet16(pRecord + DATA_CHANNEL);
    kKey.m_uChannelSeq = SessionGet16(pRecord + DATA_CHANNEL_SEQ);
    kKey.m_uIndex = SessionGet16(pRecord + DATA_INDEX);
    for (int i = 0; i < m_iAckCount; i++)
    {
        const TAckKey& kSent = m_akAcks[i];
        if (kSent.m_ucSlot == kKey.m_ucSlot && kSent.m_uSeq == kKey.m_uSeq && kSent.m_uChannel == kKey.m_uChannel &&
            kSent.m_uChannelSeq == kKey.m_uChannelSeq && kSent.m_uIndex == kKey.m_uIndex)
            return;
    }
    // Once 100 entries are remembered, further acknowledgements are still sent; they just cannot
    // be recognised as repeats within this Poll.
    if (m_iAckCount < static_cast<int>(ACK_MEMORY))
        m_akAcks[m_iAckCount++] = kKey;
    uint8_t* p = kPeer.m_pScratch->m_aucData;
    WriteHeader(p, RECORD_ACK, kPeer.m_ucSlot, ACK_BYTES);
    SessionPut32(p + ACK_SEQ, kKey.m_uSeq);
    SessionPut16(p + ACK_CHANNEL, kKey.m_uChannel);
    SessionPut16(p + ACK_CHANNEL_SEQ, kKey.m_uChannelSeq);
    SessionPut16(p + ACK_INDEX, kKey.m_uIndex);
    if (Transmit(kPeer, p, ACK_BYTES))
        kPeer.m_uLastSend = kPeer.m_bTimed ? Now() : 0;
}

// Removes the one queued fragment that the record names. An acknowledgement that matches nothing,
// such as a second one for the same fragment, has no effect.
void CQNetSession::HandleAck(TPeer& kPeer, const uint8_t* pRecord, uint32_t uLength)
{
    if (uLength < ACK_BYTES)
        return;
    const uint32_t uSeq = SessionGet32(pRecord + ACK_SEQ);
    const uint16_t uChannel = SessionGet16(pRecord + ACK_CHANNEL);
    const uint16_t uChannelSeq = SessionGet16(pRecord + ACK_CHANNEL_SEQ);
    const uint16_t uIndex = SessionGet16(pRecord + ACK_INDEX);
    for (auto it = kPeer.m_lstQueue.begin(); it != kPeer.m_lstQueue.end(); ++it)
    {
        const uint8_t* p = it->m_pPacket->m_aucData;
        if (p[4] != RECORD_DATA || SessionGet16(p + DATA_INDEX) != uIndex)
            continue;
        bool bMatch;
        if (uSeq != SEQ_NONE)
            bMatch = it->m_uSeq == uSeq;
        else
        {
            // The shared packet holds whatever channel sequence was written
            // for the last destination; this peer's is its own counter.
            const uint16_t uEntryChannel = SessionGet16(p + DATA_CHANNEL);
            const uint16_t uOwn = uEntryChannel < LATEST_ONLY_CHANNELS
                                      ? static_cast<uint16_t>(kPeer.m_auChannelSend[uEntryChannel])
                                      : 0;
            bMatch = it->m_uSeq == SEQ_NONE && uEntryChannel == uChannel && uOwn == uChannelSeq;
        }
        if (!bMatch)
            continue;
        // The sample runs from Send to acknowledgement, so it includes time in the queue and any
        // resends. The ten newest samples are kept, the next overwriting the oldest.
        kPeer.m_auRtt[kPeer.m_uRttIndex] = Now() - it->m_akTimes[kPeer.m_ucSlot].m_uFirstQueued;
        kPeer.m_uRttIndex = (kPeer.m_uRttIndex + 1) % 10;
        ReleasePacket(it->m_pPacket);
        kPeer.m_lstQueue.erase(it);
        return;
    }
}

// Answers each request, repeated ones too. Moving the local state from 0 to 1 makes TransmitPeer
// send a close request of its own once the queue is empty, so that both directions are closed.
void CQNetSession::HandleClose(TPeer& kPeer)
{
    if (kPeer.m_ucLocalClose == 0)
        kPeer.m_ucLocalClose = 1;
    if (kPeer.m_ucRemoteClose <= 1)
        kPeer.m_ucRemoteClose = 2;
    SendBare(kPeer, RECORD_CLOSE_ACK);
}

// Local state 3 means the other side confirmed our request. Remote state 1 records that it
// answered but has not asked to close itself; IsClosed waits for its request, which sets 2.
void CQNetSession::HandleCloseAck(TPeer& kPeer)
{
    kPeer.m_ucLocalClose = 3;
    if (kPeer.m_ucRemoteClose == 0)
        kPeer.m_ucRemoteClose = 1;
    for (auto it = kPeer.m_lstQueue.begin(); it != kPeer.m_lstQueue.end();)
        if (it->m_pPacket->m_aucData[4] == RECORD_CLOSE)
        {
            ReleasePacket(it->m_pPacket);
            it = kPeer.m_lstQueue.erase(it);
        }
        else
            ++it;
}

// The average is guarded against a count of zero packets. GetLatency resets m_iError as a side
// effect, and the ping reads 0 while the session is inactive.
CQString CQNetSession::FormatStatistics()
{
    const TStatistics& k = m_kStatistics;
    CQString strText;
    strText.Format("Total Packets: %d\nOut of order Packets: %d\nResend Packets: %d\nMin Packet Size: %d\n"
                   "Max Packet Size: %d\nPacket Send Bytes: %d\nAverage Packet Size: %d\nPing is %d\n",
                   static_cast<int>(k.m_uPackets), static_cast<int>(k.m_uOutOfOrder), static_cast<int>(k.m_uResends),
                   static_cast<int>(k.m_uMinSize), static_cast<int>(k.m_uMaxSize), static_cast<int>(k.m_uBytes),
                   static_cast<int>(k.m_uPackets ? k.m_uBytes / k.m_uPackets : 0), GetLatency(-1));
    return strText;
}
