#pragma once
// CQNetSession: the datagram session between up to eight peers in slots 0
// to 7 over one datagram socket. Reliable messages (kind 1) arrive once and
// in order, latest-only messages (kind 2) keep only the newest of a channel,
// unreliable ones (kind 0) are sent once. Messages are cut into fragments of
// at most 1,024 bytes, acknowledged record by record, resent on a schedule
// from the measured round-trip time and reassembled on arrival. The session
// is passive: nothing happens outside Poll.
//
// Records (little-endian), one per datagram of at most 2,048 bytes:
//   header (9): [0..3] session id [4] type [5] sender slot [6] receiver slot
//               [7..8] record length
//   1 data (21 + payload): [9..12] sequence [13..14] fragment index
//               [15..16] fragment count [17..18] channel [19..20] channel seq
//   2 acknowledgement (19): [9..12] sequence [13..14] channel
//               [15..16] channel seq [17..18] fragment index
//   3 close request, 4 close acknowledgement, 5 keep-alive: the bare header
//
// Time is the socket layer's millisecond clock; every comparison is modulo
// 2^32.
#include <cstdint>
#include <list>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

class CQNetAddress;
class CQSocket;

class CQNetSession : public CQHeapObject
{
public:
    enum : int32_t
    {
        ERROR_NONE = 0,
        ERROR_BAD_ARGUMENT = 1,
        ERROR_PEER_FREE = 2,
        ERROR_NO_MESSAGE = 3,
        ERROR_INACTIVE = 4,
    };
    enum : uint32_t
    {
        MAX_PEERS = 8,
        PACKET_BYTES = 2048,
        FRAGMENT_BYTES = 1024,
        HEADER_BYTES = 9,
        DATA_HEADER_BYTES = 21,
        ACK_BYTES = 19,
        SEQ_NONE = 0xFFFFFFFFu,
        CHANNEL_RELIABLE = 0xFFFF,
        LATEST_ONLY_CHANNELS = 256,
        MAX_TRANSMISSIONS = 2000,
        CLOSE_WAIT_MS = 5000,
        DEFAULT_RTT_MS = 200,
        ACK_MEMORY = 100,
    };
    enum : uint8_t
    {
        RECORD_DATA = 1,
        RECORD_ACK = 2,
        RECORD_CLOSE = 3,
        RECORD_CLOSE_ACK = 4,
        RECORD_KEEPALIVE = 5,
    };
    enum : int { KIND_UNRELIABLE = 0, KIND_RELIABLE = 1, KIND_LATEST = 2 };

    // A reference-counted buffer shared by the records that point into it.
    struct TPacket : public CQHeapObject
    {
        uint32_t m_uRefs = 1;
        uint32_t m_uLength = 0;
        uint32_t m_uReserved = 0;
        uint8_t m_aucData[PACKET_BYTES];
    };

    // One queued outgoing record for one peer.
    struct TSendTimes
    {
        uint32_t m_uFirstQueued = 0;
        uint32_t m_uNext = 0;
        uint32_t m_uCount = 0;
    };
    struct TSendEntry
    {
        uint32_t m_uSeq = SEQ_NONE;
        TSendTimes m_akTimes[MAX_PEERS];
        TPacket* m_pPacket = nullptr;
    };

    // A fragment of an incoming message: a reference into the packet it came in.
    struct TFragment
    {
        uint16_t m_uIndex;
        uint16_t m_uOffset;
        uint16_t m_uLength;
        TPacket* m_pPacket;
    };
    struct TMessage
    {
        uint32_t m_uSeq = SEQ_NONE;
        uint16_t m_uCount = 0;
        uint16_t m_uMissing = 0;
        uint16_t m_uChannel = CHANNEL_RELIABLE;
        uint16_t m_uChannelSeq = 0;
        // The fragments present, by rising index.
        std::vector<TFragment, CQSTLAllocator<TFragment>> m_vecFragments;
    };

    using TSendQueue = std::list<TSendEntry, CQSTLAllocator<TSendEntry>>;
    using TMessageList = std::list<TMessage, CQSTLAllocator<TMessage>>;

    struct TPeer : public CQHeapObject
    {
        CQNetAddress* m_pAddress = nullptr;
        uint8_t m_ucSlot = 0;
        TSendQueue m_lstQueue;
        uint32_t m_uNextSeq = 1;
        uint32_t m_auChannelSend[LATEST_ONLY_CHANNELS] = {};
        uint32_t m_auRtt[10] = {};
        uint32_t m_uRttIndex = 0;
        uint32_t m_uAverageRtt = DEFAULT_RTT_MS;
        uint8_t m_ucLocalClose = 0;
        uint8_t m_ucRemoteClose = 0;
        bool m_bCloseStarted = false;
        uint32_t m_uCloseStart = 0;
        TMessageList m_lstIncoming;
        uint32_t m_uLastDelivered = 0;
        uint32_t m_uNextExpected = 1;
        uint16_t m_auChannelDelivered[LATEST_ONLY_CHANNELS] = {};
        TPacket* m_pScratch = nullptr;
        bool m_bTimed = false;
        uint32_t m_uLastReceive = 0;
        uint32_t m_uLastSend = 0;
    };

    struct TStatistics
    {
        uint32_t m_uPackets = 0;
        uint32_t m_uOutOfOrder = 0;
        uint32_t m_uResends = 0;
        uint32_t m_uBytes = 0;
        uint32_t m_uMinSize = 0;
        uint32_t m_uMaxSize = 0;
    };

    using THandler = void (*)(const uint8_t* pData, int iLength, CQNetAddress* pFrom, CQSocket* pSocket,
                              void* pUserData);

    // Switches the socket to non-blocking; the session is active, no peers.
    CQNetSession(CQSocket* pSocket, uint32_t uSessionId, uint8_t ucOwnSlot, bool bOwnsSocket);
    virtual ~CQNetSession();
    CQNetSession(const CQNetSession&) = delete;
    CQNetSession& operator=(const CQNetSession&) = delete;

    virtual bool AddPeer(int iSlot, const CQNetAddress* pAddress, bool bReplace);
    virtual CQNetAddress* GetPeerAddress(int iSlot);
    virtual void RemovePeer(int iSlot);
    virtual void RemoveAllPeers();
    virtual bool SetPeerTimed(int iSlot, bool bTimed);
    virtual void SetTimeouts(uint32_t uLongestIntervalMs, uint32_t uTimeoutMs);
    virtual bool Send(int iSlot, const void* pData, uint32_t uLength, int iKind, uint16_t uChannel);
    virtual bool Receive(int iSlot, uint8_t** ppData, uint32_t* puLength, int* piKind, uint16_t* puChannel);
    virtual void FreeData(uint8_t* pData);
    virtual int GetLatency(int iSlot);
    virtual uint32_t GetLastReceiveTime(int iSlot);
    virtual void Disconnect(int iSlot);
    virtual void DisconnectAll();
    virtual bool IsClosed(int iSlot);
    virtual bool IsSendQueueEmpty(int iSlot);
    virtual bool Poll();
    virtual void SetError(int32_t iError) { m_iError = iError; }
    virtual int32_t GetError() { return m_iError; }
    virtual void SetActive(bool bActive);
    virtual void SetOwnSlot(uint8_t ucSlot) { m_ucOwnSlot = ucSlot; }
    // A lobby that joins a game takes over the host's id.
    void SetSessionId(uint32_t uSessionId) { m_uSessionId = uSessionId; }
    // The socket is deleted with the session from now on (or no longer).
    void SetOwnsSocket(bool bOwns) { m_bOwnsSocket = bOwns; }
    // The socket is about to go (or deleted here when owned): the session
    // forgets it and from then on sends and reads nothing.
    void DetachSocket();

    void SetHandler(uint8_t ucFirstByte, THandler pfnHandler, void* pUserData);

    bool HasPeer(int iSlot) const { return iSlot >= 0 && iSlot < static_cast<int>(MAX_PEERS) && m_apPeers[iSlot]; }
    const TPeer* GetPeer(int iSlot) const { return HasPeer(iSlot) ? m_apPeers[iSlot] : nullptr; }
    uint8_t GetOwnSlot() const { return m_ucOwnSlot; }
    uint32_t GetSessionId() const { return m_uSessionId; }
    CQSocket* GetSocket() const { return m_pSocket; }
    const TStatistics& GetStatistics() const { return m_kStatistics; }
    // The console's lines, one per entry, each ending in "\n".
    CQString FormatStatistics();
    // The socket layer's clock.
    uint32_t Now() const;

private:
    struct TAckKey
    {
        uint8_t m_ucSlot;
        uint16_t m_uChannel;
        uint16_t m_uChannelSeq;
        uint16_t m_uIndex;
        uint32_t m_uSeq;
    };

    static TPacket* NewPacket();
    static void ReleasePacket(TPacket* pPacket);
    void ReleaseMessage(TMessage& kMessage);
    bool CheckSlot(int iSlot, bool bNeedPeer);
    uint32_t AverageRtt(TPeer& kPeer);
    // One datagram from the receive packet: the record walk.
    void HandleDatagram(uint32_t uLength);
    void HandleData(TPeer& kPeer, const uint8_t* pRecord, uint32_t uLength);
    void HandleAck(TPeer& kPeer, const uint8_t* pRecord, uint32_t uLength);
    void HandleClose(TPeer& kPeer);
    void HandleCloseAck(TPeer& kPeer);
    // Stores a fragment into a message (the count and index checks first);
    // false when the record is refused.
    bool StoreFragment(TMessage& kMessage, const uint8_t* pRecord, uint32_t uLength, uint16_t uIndex,
                       uint16_t uCount);
    void Acknowledge(TPeer& kPeer, const uint8_t* pRecord);
    void SendBare(TPeer& kPeer, uint8_t ucType);
    bool Transmit(TPeer& kPeer, const uint8_t* pData, uint32_t uLength);
    void WriteHeader(uint8_t* p, uint8_t ucType, uint8_t ucReceiver, uint16_t uLength) const;
    // Transmits what is due to one peer; false when the peer was removed.
    // rbRestart: a close request was queued, so the phase starts again.
    bool TransmitPeer(int iSlot, bool& rbIncoming, bool& rbRestart);

    TPeer* m_apPeers[MAX_PEERS] = {};
    int m_iPeerCount = 0;
    int32_t m_iError = ERROR_NONE;
    uint32_t m_uSessionId;
    CQSocket* m_pSocket;
    bool m_bOwnsSocket;
    CQNetAddress* m_pSource = nullptr;
    uint8_t m_ucOwnSlot;
    TPacket* m_pReceive = nullptr;
    struct THandlerEntry
    {
        THandler m_pfnHandler = nullptr;
        void* m_pUserData = nullptr;
    };
    THandlerEntry m_akHandlers[256];
    int m_iHandlerCount = 0;
    uint32_t m_uLongestInterval = 1000;
    uint32_t m_uTimeout = 10000;
    bool m_bActive = true;
    uint32_t m_uLargestRtt = 100;
    uint32_t m_uLargestRttTime = 0;
    TStatistics m_kStatistics;
    TAckKey m_akAcks[ACK_MEMORY];
    int m_iAckCount = 0;
};
