#pragma once
// CQConnectionServer: a connection-oriented message service over one UDP
// socket. It answers broadcast queries, accepts joins that open a
// connection, and carries on each connection reliable requests cut into
// acknowledged chunks, each retransmitted until acknowledged; a request can
// ask for a reply, which comes back the same way. Everything happens in
// Poll; results reach the owner through one callback, called inside Poll.
//
// Datagrams (at most 512 bytes, little-endian): [0..3] the receiver's
// connection handle or 0xFFFFFFFF for a connectionless record, then records
// back to back, each [0..1] length including the header, [2] type:
//   1 request chunk (16 + n <= 492): [3] reply mode [4..7] id [8..9] chunk
//     [10..11] count [12..15] requester's handle [16..] payload
//   2 request chunk ack (9): [3..6] id [7..8] chunk
//   3 reply chunk (19 + n <= 489): [3..6] id [7..8] chunk [9..10] count
//     [11..14] requester's handle [15..18] error [19..] payload
//   4 reply chunk ack (9): [3..6] id [7..8] chunk
//   5 keep-alive (4); 6 close request (7) and 7 close ack (7): [3..6] id
//   8 query (11): [3..6] sequence [7..10] querying server's id
//   9 query answer (91): [3..6] version 1 [7..10] compatibility [11..14]
//     server id [15..18] sequence [19..22] connections [23..26] age (ms)
//     [27..90] name
//   10 join (147): [3..6] version 1 [7..10] compatibility [11..14] joining
//     server's id [15..18] joiner's handle [19..82] and [83..146] two texts
//   11 join answer (19): [3..6] result [7..10] answering server's id
//     [11..14] its handle of the connection [15..18] the joiner's handle
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQString.h"

class CQNetAddress;
class CQSocket;

class CQConnectionServer : public CQHeapObject
{
public:
    enum : uint32_t
    {
        NO_HANDLE = 0xFFFFFFFFu,
        MAX_DATAGRAM = 512,
        REQUEST_CHUNK = 492,
        REPLY_CHUNK = 489,
        MAX_CONNECTIONS = 256,
        MAX_REQUEST_HANDLES = 1000,
        // A request or reply in assembly holds at most this much, and a
        // connection assembles at most MAX_ASSEMBLING requests at once;
        // chunks beyond either are dropped unacknowledged.
        MAX_ASSEMBLY_BYTES = 65536,
        MAX_ASSEMBLING = 8,
        TEXT_BYTES = 64,
        PEER_CLOSE_LIMIT_MS = 5000,
    };
    enum : uint8_t
    {
        REC_REQUEST = 1,
        REC_REQUEST_ACK = 2,
        REC_REPLY = 3,
        REC_REPLY_ACK = 4,
        REC_KEEP_ALIVE = 5,
        REC_CLOSE = 6,
        REC_CLOSE_ACK = 7,
        REC_QUERY = 8,
        REC_QUERY_ANSWER = 9,
        REC_JOIN = 10,
        REC_JOIN_ANSWER = 11,
    };
    enum : int32_t
    {
        EVENT_REQUEST = 0,
        EVENT_REQUEST_FINISHED = 1,
        EVENT_CONNECTION_ENDED = 2,
        EVENT_SERVER_FOUND = 3,
        EVENT_JOIN_REQUEST = 4,
        EVENT_JOIN_FINISHED = 5,
    };
    enum : uint32_t
    {
        JOIN_ACCEPTED = 0,
        JOIN_NO_CONNECTION = 1,
        JOIN_NO_CALLBACK = 2,
        JOIN_NO_ANSWER = 6,
        END_CLOSED = 0,
        END_TIMED_OUT = 6,
        ERROR_NO_REPLY_HANDLE = 1,
        ERROR_NO_CALLBACK = 2,
        ERROR_NOT_REPLIED = 3,
        ERROR_CLOSING = 4,
        ERROR_RETRIES = 42,
    };
    enum : uint8_t { SIDE_OPEN = 0, SIDE_CLOSE_WANTED = 1, SIDE_CLOSE_SENT = 2, SIDE_CLOSED = 3,
                     SIDE_REPORTED = 4, SIDE_NOT_OPEN = 5 };
    enum : uint8_t { SIDE_PEER_CLOSING = 2 };

    // What the callback receives: the code and the user data, then the
    // code's fields (the others are zero).
    struct TServerEvent
    {
        int32_t m_iCode = 0;
        uint32_t m_uUserData = 0;
        uint32_t m_uReplyMode = 0;
        uint32_t m_uConnection = NO_HANDLE;
        const uint8_t* m_pData = nullptr;        // request (codes 0 and 1)
        uint32_t m_uLength = 0;
        uint32_t m_uReplyHandle = NO_HANDLE;     // code 0
        const uint8_t* m_pReply = nullptr;       // code 1
        uint32_t m_uReplyLength = 0;
        uint32_t m_uError = 0;                   // code 1
        uint32_t m_uReason = 0;                  // code 2
        uint32_t m_uVersion = 0;                 // codes 3 and 4
        uint32_t m_uCompatibility = 0;
        uint32_t m_uServerId = 0;                // codes 3, 4 and 5
        uint32_t m_uPing = 0;                    // code 3
        uint32_t m_uConnectionCount = 0;
        uint32_t m_uAge = 0;
        char m_szName[TEXT_BYTES] = {};
        const CQNetAddress* m_pAddress = nullptr;
        const char* m_pszFirst = nullptr;        // code 4
        const char* m_pszSecond = nullptr;
        uint32_t m_uAnswer = 0;                  // code 4, set by the callback
        uint32_t m_uResult = 0;                  // code 5
    };
    using TCallback = void (*)(TServerEvent* pEvent);

    // The data of one outgoing request or reply, shared by every connection
    // it goes to and freed with the last of them.
    struct TOutData
    {
        std::vector<uint8_t> m_vecData;
        uint32_t m_uChunkSize = REQUEST_CHUNK;
        uint32_t m_uRefs = 1;

        uint32_t GetChunkCount() const;
        uint32_t GetChunkSize(uint32_t uChunk) const;
        const uint8_t* GetChunk(uint32_t uChunk) const;
    };
    struct TChunkState
    {
        uint8_t m_ucState = 0; // 0 new, 1 sent, 2 acknowledged
        uint32_t m_uLastSent = 0;
        uint32_t m_uSendings = 0;
    };
    struct TReassembly
    {
        std::vector<uint8_t> m_vecBuffer;
        uint32_t m_uLength = 0;
        uint32_t m_uChunkSize = 0;
        uint32_t m_uChunkCount = 0;
        std::vector<uint8_t> m_vecReceived;
        uint32_t m_uMissing = 0;

        // False (nothing made) for a count of 0 or one beyond the limit.
        bool Init(uint32_t uCount, uint32_t uChunkSize);
        // False for a chunk that does not fit; true also for a repeat.
        bool Store(uint32_t uChunk, uint32_t uCount, const uint8_t* pData, uint32_t uSize);
    };
    // A request sent by this end (or the close marker: no data, no handle).
    struct TOutRequest
    {
        uint32_t m_uId = 0;
        uint8_t m_ucReplyMode = 0;
        uint32_t m_uHandle = NO_HANDLE;
        uint32_t m_uError = 0;
        TOutData* m_pData = nullptr;
        std::vector<TChunkState> m_vecChunks;
        TReassembly* m_pReply = nullptr;

        bool IsCloseMarker() const { return m_pData == nullptr; }
    };
    // A request received, from assembly to its reply.
    struct TInRequest
    {
        uint32_t m_uId = 0;
        uint8_t m_ucReplyMode = 0;
        uint32_t m_uRequesterHandle = NO_HANDLE;
        uint32_t m_uReplyHandle = NO_HANDLE;
        bool m_bCloseMarker = false;
        TReassembly m_kData;
        uint32_t m_uError = 0;
        TOutData* m_pReply = nullptr;
        std::vector<TChunkState> m_vecChunks;
    };
    struct TRequestSide
    {
        std::vector<TOutRequest*> m_vecOutgoing;
        uint32_t m_uNextId = 0;
        uint32_t m_uLowestOutgoing = 0;
        std::vector<TOutRequest*> m_vecWaiting;
        std::vector<std::vector<uint8_t>> m_vecRecords;
        CQHandleTable m_kHandles;
        uint8_t m_ucState = SIDE_NOT_OPEN;
        uint32_t m_uLastSend = 0;
    };
    struct TAnswerSide
    {
        std::vector<TInRequest*> m_vecAssembling;
        uint32_t m_uExpectedId = 0;
        std::vector<std::vector<uint8_t>> m_vecRecords;
        std::vector<TInRequest*> m_vecComplete;
        std::vector<TInRequest*> m_vecDelivering;
        std::vector<TInRequest*> m_vecLater;
        std::vector<TInRequest*> m_vecReplies;
        CQHandleTable m_kReplyHandles;
        uint8_t m_ucState = SIDE_NOT_OPEN;
        uint32_t m_uLastReceive = 0;
    };
    struct TConnection
    {
        uint32_t m_uHandle = NO_HANDLE;
        uint32_t m_uPeerHandle = NO_HANDLE;
        uint32_t m_uUserValue = 0;
        uint32_t m_uPeerServerId = 0;
        TRequestSide m_kRequests;
        TAnswerSide m_kAnswers;
        CQNetAddress* m_pAddress = nullptr;
        CQConnectionServer* m_pServer = nullptr;
        uint32_t m_uCloseDone = 0;
        uint32_t m_uCloseLimit = 0;
        uint32_t m_uCloseStart = 0;
        uint8_t m_ucJoinState = 0;
        uint32_t m_uLastJoin = 0;
        uint32_t m_uJoinsSent = 0;
        CQString m_strFirst;
        CQString m_strSecond;
        uint32_t m_uTries = 10;
        uint32_t m_uRetransmitMs = 1000;
        uint32_t m_uKeepAliveMs = 1000;
        uint32_t m_uSilenceMs = 10000;
        uint32_t m_uLingerMs = 10000;
    };

    CQConnectionServer();
    ~CQConnectionServer();
    CQConnectionServer(const CQConnectionServer&) = delete;
    CQConnectionServer& operator=(const CQConnectionServer&) = delete;

    // The socket stays its owner's, who makes it non-blocking.
    void SetSocket(CQSocket* pSocket);
    void SetCallback(TCallback pCallback, uint32_t uUserData);
    void SetName(const char* pszName);
    void SetCompatibility(uint32_t uValue) { m_uCompatibility = uValue; }

    void Poll();
    void BroadcastQuery(uint16_t uPort);

    uint32_t CreateConnection();
    void Connect(uint32_t uHandle);
    void Open(uint32_t uHandle);
    void SetAddress(uint32_t uHandle, const CQNetAddress* pAddress);
    // The two texts a join carries (at most 63 characters each are sent).
    void SetJoinTexts(uint32_t uHandle, const char* pszFirst, const char* pszSecond);
    void SetUserValue(uint32_t uHandle, uint32_t uValue);
    uint32_t GetUserValue(uint32_t uHandle) const;
    // Tries, retransmission, keep-alive, silence and linger; null restores
    // 10, 1,000, 1,000, 10,000 and 10,000.
    void SetSettings(uint32_t uHandle, const uint32_t* puValues);
    void RemoveConnection(uint32_t uHandle);
    // NO_HANDLE unless the connection's request side is open and a handle
    // is free. The request keeps a reference on the data.
    uint32_t SendRequest(uint32_t uHandle, TOutData* pData, uint8_t ucReplyMode = 0);
    // Takes the buffer, shared by one request on each valid connection.
    void SendToMany(const uint32_t* puHandles, uint32_t uCount, std::vector<uint8_t> vecData);
    // Replies to a request of reply mode 1 (inside its callback) or 2 (any
    // time before the close); false for a reply handle the connection does
    // not hold.
    bool SendReply(uint32_t uConnection, uint32_t uReplyHandle, const uint8_t* pData, uint32_t uLength);
    void Disconnect(uint32_t uHandle);

    static TOutData* CreateOutData(std::vector<uint8_t> vecData, uint32_t uChunkSize = REQUEST_CHUNK);
    static void ReleaseOutData(TOutData* pData);

    TConnection* FindConnection(uint32_t uHandle) const;
    uint32_t GetConnectionCount() const { return static_cast<uint32_t>(m_vecConnections.size()); }
    // Newest first.
    const std::vector<TConnection*>& GetConnections() const { return m_vecConnections; }
    uint32_t GetServerId() const { return m_uServerId; }
    // Milliseconds since the server was made.
    uint32_t GetAge() const;
    uint32_t GetLastQueryTime() const { return m_uLastQueryTime; }
    void SetLastQueryTime(uint32_t uMs) { m_uLastQueryTime = uMs; }
    // The peer server a connection belongs to (for a connection made
    // before the join).
    void SetPeerServerId(uint32_t uHandle, uint32_t uServerId);
    const CQString& GetName() const { return m_strName; }
    static CQConnectionServer* GetFirstServer() { return s_pFirst; }
    CQConnectionServer* GetNextServer() const { return m_pNext; }

private:
    struct TBuilder
    {
        uint8_t m_aucBuffer[MAX_DATAGRAM];
        uint32_t m_uUsed = 0;
    };

    void HandleDatagram(const uint8_t* pData, uint32_t uLength);
    void HandleConnectionless(const uint8_t* pRecord, uint32_t uLength);
    void HandleQuery(const uint8_t* pRecord);
    void HandleQueryAnswer(const uint8_t* pRecord);
    void HandleJoin(const uint8_t* pRecord);
    void HandleJoinAnswer(const uint8_t* pRecord);
    void SendConnectionless(const TBuilder& kBuilder, const CQNetAddress* pTo);

    void ReceiveRequestChunk(TConnection& kConnection, const uint8_t* pRecord, uint32_t uLength);
    void ReceiveRequestAck(TConnection& kConnection, const uint8_t* pRecord);
    void ReceiveReplyChunk(TConnection& kConnection, const uint8_t* pRecord, uint32_t uLength);
    void ReceiveReplyAck(TConnection& kConnection, const uint8_t* pRecord);
    void ReceiveClose(TConnection& kConnection, const uint8_t* pRecord);
    void ReceiveCloseAck(TConnection& kConnection);

    // Each step answers false when the connection went away during it.
    bool UpdateConnection(uint32_t uHandle);
    bool UpdateJoin(uint32_t uHandle);
    bool FinishRequests(uint32_t uHandle);
    bool DeliverRequests(uint32_t uHandle);
    void SendDue(TConnection& kConnection);
    bool UpdateClose(uint32_t uHandle);

    void QueueReply(TConnection& kConnection, TInRequest* pRequest);
    void AnswerWithError(TConnection& kConnection, TInRequest* pRequest, uint32_t uError);
    void FailRequest(TConnection& kConnection, TOutRequest* pRequest);
    void DropOutgoing(TConnection& kConnection);
    void ReportEnded(uint32_t uHandle, uint32_t uReason);
    void Report(TServerEvent& kEvent);
    void DeleteConnection(TConnection* pConnection);
    static void DeleteOutRequest(TOutRequest* pRequest);
    static void DeleteInRequest(TInRequest* pRequest);

    CQHandleTable m_kConnectionHandles;
    std::vector<TConnection*> m_vecConnections;
    CQSocket* m_pSocket = nullptr;
    TBuilder m_kBuilder;
    CQNetAddress* m_pFrom = nullptr;
    TCallback m_pCallback = nullptr;
    uint32_t m_uUserData = 0;
    uint32_t m_uQuerySequence = 0;
    uint32_t m_uLastQueryTime = 0;
    uint32_t m_uCreated = 0;
    uint32_t m_uServerId = 0;
    CQString m_strName;
    uint32_t m_uCompatibility = 0;
    CQConnectionServer* m_pNext = nullptr;

    static CQConnectionServer* s_pFirst;
};
