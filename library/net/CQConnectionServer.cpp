/*
 * Runs request and reply connections over datagrams: data is cut into chunks, resent until
 * acknowledged, reassembled by the peer and delivered in id order. Every connection has a request
 * side for what it asks and an answer side for what it is asked. Poll first feeds received
 * datagrams to the receive methods, which change the lists and queue acknowledgements, then
 * updates each connection, which reports events, sends what is due and checks the time limits.
 * SendRequest, SendReply and Disconnect only queue work for a later update. Callbacks may remove
 * connections, so a handle is looked up again after a report before its connection is used.
 */
#include "library/net/CQConnectionServer.h"

#include <algorithm>
#include <cstring>

#include "library/foundation/CQAppServices.h"
#include "library/net/CQLobbyWire.h"
#include "library/net/CQNetAddress.h"
#include "library/net/CQSocket.h"

CQConnectionServer* CQConnectionServer::s_pFirst = nullptr;

namespace
{
// Record lengths in bytes, counting the three-byte header of 16-bit length and type. For requests
// and replies they cover only the fixed part, with the chunk's data behind it. The text records
// add 64-byte fields: a query answer is 27 + 64 = 91 and a join is 19 + 64 + 64 = 147. The receive
// code compares against these before reading fields, so a layout change must be made here and in
// both the writer and the reader.
enum : uint32_t
{
    CONN_HEADER = 3,
    CONN_REQUEST_BYTES = 16,
    CONN_ACK_BYTES = 9,
    CONN_REPLY_BYTES = 19,
    CONN_KEEP_ALIVE_BYTES = 4,
    CONN_CLOSE_BYTES = 7,
    CONN_QUERY_BYTES = 11,
    CONN_QUERY_ANSWER_BYTES = 91,
    CONN_JOIN_BYTES = 147,
    CONN_JOIN_ANSWER_BYTES = 19,
    CONN_VERSION = 1,
    // The largest value that the 16-bit chunk count of a request or reply record can carry.
    CONN_MAX_CHUNKS = 0xFFFF,
};

// Low byte first: the bytes 34 12 (hex) read as 0x1234.
uint32_t ConnGet16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// Stores the low 16 bits and drops the rest, so callers keep lengths, chunk indices and counts
// within 0xFFFF beforehand.
void ConnPut16(uint8_t* p, uint32_t u)
{
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

uint32_t ConnNow()
{
    return CQAppServices::CurrentTimeMs();
}

// A zero-terminated text of at most 63 characters from a 64-byte field.
void ConnReadText(char* pszOut, const uint8_t* pField)
{
    size_t uLength = 0;
    // The bound is tested before the byte is read, so a field without a terminator stops at 63
    // characters and leaves room for the zero written below. The output needs TEXT_BYTES bytes.
    while (uLength < CQConnectionServer::TEXT_BYTES - 1 && pField[uLength] != 0)
        uLength++;
    std::memcpy(pszOut, pField, uLength);
    pszOut[uLength] = 0;
}

void ConnWriteText(uint8_t* pField, const char* pszText)
{
    // Clearing the whole field first terminates the text and keeps leftover buffer contents out of
    // the datagram. Longer texts are cut to 63 bytes, so the last byte stays zero.
    std::memset(pField, 0, CQConnectionServer::TEXT_BYTES);
    const size_t uLength = std::min<size_t>(std::strlen(pszText), CQConnectionServer::TEXT_BYTES - 1);
    std::memcpy(pField, pszText, uLength);
}

// Writes the three header bytes and returns the record's start, from which callers count their
// field offsets. The length is that of the whole record including this header, because
// HandleDatagram steps to the next record by it.
uint8_t* ConnStartRecord(uint8_t* p, uint32_t uLength, uint8_t ucType)
{
    ConnPut16(p, uLength);
    p[2] = ucType;
    return p;
}

// Builds an acknowledgement to be kept in a side's record list until SendDue finds room for it. A
// close acknowledgement is 3 + 4 = 7 bytes, header and id; the others add the 16-bit chunk index
// and take 9.
std::vector<uint8_t> ConnAckRecord(uint8_t ucType, uint32_t uId, uint32_t uChunk)
{
    std::vector<uint8_t> v(ucType == CQConnectionServer::REC_CLOSE_ACK ? CONN_CLOSE_BYTES : CONN_ACK_BYTES);
    ConnStartRecord(v.data(), static_cast<uint32_t>(v.size()), ucType);
    LobbyPut32(&v[3], uId);
    if (ucType != CQConnectionServer::REC_CLOSE_ACK)
        ConnPut16(&v[7], uChunk);
    return v;
}

// Keeps a list in ascending id order by inserting before the first larger id. DeliverRequests and
// the lowest outgoing id rely on this, as both look only at the front of their list.
template <class T> void ConnInsertById(std::vector<T*>& vecList, T* pItem)
{
    auto it = std::find_if(vecList.begin(), vecList.end(), [&](const T* p) { return p->m_uId > pItem->m_uId; });
    vecList.insert(it, pItem);
}

// Returns null when no entry has the id; callers use that both as a test and to get the entry.
template <class T> T* ConnFindById(const std::vector<T*>& vecList, uint32_t uId)
{
    for (T* p : vecList)
        if (p->m_uId == uId)
            return p;
    return nullptr;
}

// Takes the pointer out of the list without deleting the object, and does nothing when it is not
// there. SendReply counts on the latter when it tries two lists.
template <class T> void ConnErase(std::vector<T*>& vecList, const T* pItem)
{
    vecList.erase(std::remove(vecList.begin(), vecList.end(), pItem), vecList.end());
}

// A chunk state is 0 before the first sending, 1 once sent and 2 when acknowledged. An empty list
// would count as acknowledged, which is one reason why even empty data has one chunk.
bool ConnAllAcknowledged(const std::vector<CQConnectionServer::TChunkState>& vecChunks)
{
    for (const auto& k : vecChunks)
        if (k.m_ucState != 2)
            return false;
    return true;
}
} // namespace

// Rounds up, so 2500 bytes in chunks of 1000 make 3. Empty data still makes one chunk: the peer
// needs a record to receive and acknowledge, or an empty request or reply would not arrive at all.
uint32_t CQConnectionServer::TOutData::GetChunkCount() const
{
    const uint32_t uLength = static_cast<uint32_t>(m_vecData.size());
    return uLength == 0 ? 1 : (uLength + m_uChunkSize - 1) / m_uChunkSize;
}

// The last chunk holds the remainder: with 2500 bytes and a chunk size of 1000, chunk 2 starts at
// 2000 and has 500 bytes. A start at or past the end gives 0, which covers the single chunk of
// empty data and keeps the subtraction from wrapping.
uint32_t CQConnectionServer::TOutData::GetChunkSize(uint32_t uChunk) const
{
    const uint32_t uLength = static_cast<uint32_t>(m_vecData.size());
    const uint32_t uStart = uChunk * m_uChunkSize;
    return uStart >= uLength ? 0 : std::min(m_uChunkSize, uLength - uStart);
}

// The pointer is meaningful only where GetChunkSize is above zero; SendDue skips the copy for an
// empty chunk.
const uint8_t* CQConnectionServer::TOutData::GetChunk(uint32_t uChunk) const
{
    return m_vecData.data() + static_cast<size_t>(uChunk) * m_uChunkSize;
}

// Prepares a buffer for uCount chunks of at most uSize bytes. It refuses a count of zero and
// totals above MAX_ASSEMBLY_BYTES before allocating, since the count comes straight from the
// peer's record.
bool CQConnectionServer::TReassembly::Init(uint32_t uCount, uint32_t uSize)
{
    // Multiplied in 64 bits so that a large product cannot wrap round to a small one and pass the
    // limit.
    if (uCount == 0 || static_cast<uint64_t>(uCount) * uSize > MAX_ASSEMBLY_BYTES)
        return false;
    m_uChunkCount = uCount;
    m_uChunkSize = uSize;
    // An upper bound for now; Store replaces it with the true length when the last chunk arrives.
    m_uLength = uCount * uSize;
    m_vecBuffer.assign(m_uLength, 0);
    m_vecReceived.assign(uCount, 0);
    m_uMissing = uCount;
    return true;
}

// Takes chunks in whatever order they come. False means the chunk contradicts the count or size
// fixed by Init, and callers then send no acknowledgement. True covers a newly stored chunk as
// well as a repeated one.
bool CQConnectionServer::TReassembly::Store(uint32_t uChunk, uint32_t uCount, const uint8_t* pData, uint32_t uSize)
{
    if (uCount != m_uChunkCount || uChunk >= m_uChunkCount || uSize > m_uChunkSize)
        return false;
    // A repeat is accepted but not copied or counted again; otherwise m_uMissing would reach zero
    // while other chunks are still absent. The caller acknowledges it once more, as the earlier
    // acknowledgement may have been lost.
    if (m_vecReceived[uChunk])
        return true;
    std::memcpy(m_vecBuffer.data() + static_cast<size_t>(uChunk) * m_uChunkSize, pData, uSize);
    m_vecReceived[uChunk] = 1;
    m_uMissing--;
    // Only the last chunk tells the real length: with 3 chunks of up to 1000 bytes and 200 in the
    // last, it is 2 * 1000 + 200 = 2200.
    if (uChunk + 1 == m_uChunkCount)
        m_uLength = uChunk * m_uChunkSize + uSize;
    return true;
}

CQConnectionServer::CQConnectionServer()
{
    m_kConnectionHandles.Init(MAX_CONNECTIONS);
    m_strName = "CQL Server";
    m_uCreated = ConnNow();
    // The id starts as the creation time. Peers store it with their connection, and HandleQuery
    // compares it to leave the server's own broadcast unanswered.
    m_uServerId = m_uCreated;
    // Links the new server in at the head of the list of all servers, from which the destructor
    // takes it out again.
    m_pNext = s_pFirst;
    s_pFirst = this;
}

CQConnectionServer::~CQConnectionServer()
{
    // RemoveConnection takes the entry out of the list, which is what ends this loop. No end event
    // is reported for connections that go down with the server.
    while (!m_vecConnections.empty())
        RemoveConnection(m_vecConnections.front()->m_uHandle);
    delete m_pFrom;
    // Walks the links rather than the servers, so removing the first one needs no special case: pp
    // then points at s_pFirst itself.
    for (CQConnectionServer** pp = &s_pFirst; *pp; pp = &(*pp)->m_pNext)
        if (*pp == this)
        {
            *pp = m_pNext;
            break;
        }
}

// The socket stays the caller's and is not deleted here, while the sender address made from it
// belongs to the server. A null socket leaves both null; Poll then skips receiving but still
// updates the connections.
void CQConnectionServer::SetSocket(CQSocket* pSocket)
{
    m_pSocket = pSocket;
    delete m_pFrom;
    m_pFrom = pSocket ? pSocket->CreateAddress() : nullptr;
}

void CQConnectionServer::SetCallback(TCallback pCallback, uint32_t uUserData)
{
    m_pCallback = pCallback;
    m_uUserData = uUserData;
}

void CQConnectionServer::SetName(const char* pszName)
{
    // Kept up to 255 bytes, though a query answer carries only the first 63 of them.
    m_strName = CQString::FromBuffer(pszName, static_cast<int>(std::min<size_t>(std::strlen(pszName), 255)));
}

// The result carries one reference, which belongs to the caller. It is either given up through
// ReleaseOutData, as SendToMany does, or handed to a request, as QueueReply and SendReply do.
CQConnectionServer::TOutData* CQConnectionServer::CreateOutData(std::vector<uint8_t> vecData, uint32_t uChunkSize)
{
    TOutData* pData = new TOutData;
    pData->m_vecData = std::move(vecData);
    pData->m_uChunkSize = uChunkSize;
    return pData;
}

// Drops one reference and frees the data with the last. Null is allowed, which the delete helpers
// use for requests without data or without a reply.
void CQConnectionServer::ReleaseOutData(TOutData* pData)
{
    if (pData && --pData->m_uRefs == 0)
        delete pData;
}

// Gives null for a handle that no longer names a connection. The tests after callbacks depend on
// this, so keep handles rather than pointers across a report.
CQConnectionServer::TConnection* CQConnectionServer::FindConnection(uint32_t uHandle) const
{
    return static_cast<TConnection*>(m_kConnectionHandles.Get(uHandle));
}

// Makes a connection with both sides still unopened and returns its handle, or NO_HANDLE when all
// handles are taken. It carries no requests until Open, which either the owner or a successful
// join calls.
uint32_t CQConnectionServer::CreateConnection()
{
    TConnection* pConnection = new TConnection;
    const uint32_t uHandle = m_kConnectionHandles.Acquire(pConnection);
    if (uHandle == NO_HANDLE)
    {
        delete pConnection;
        return NO_HANDLE;
    }
    pConnection->m_uHandle = uHandle;
    pConnection->m_pServer = this;
    pConnection->m_kRequests.m_kHandles.Init(MAX_REQUEST_HANDLES);
    pConnection->m_kAnswers.m_kReplyHandles.Init(MAX_REQUEST_HANDLES);
    m_vecConnections.insert(m_vecConnections.begin(), pConnection);
    return uHandle;
}

// Starts joining without sending anything itself: UpdateJoin sends the joins to the connection's
// address, so that must have been set with SetAddress.
void CQConnectionServer::Connect(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    if (!pConnection)
        return;
    pConnection->m_ucJoinState = 1;
    pConnection->m_uJoinsSent = 0;
    // Backdated by one interval, so the next update finds the first join due at once instead of
    // waiting for it.
    pConnection->m_uLastJoin = ConnNow() - pConnection->m_uRetransmitMs;
}

void CQConnectionServer::Open(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    if (!pConnection)
        return;
    const uint32_t uNow = ConnNow();
    pConnection->m_kRequests.m_ucState = SIDE_OPEN;
    pConnection->m_kAnswers.m_ucState = SIDE_OPEN;
    // The silence and keep-alive clocks start here. Without this, a connection created long before
    // it was opened could time out on its first update.
    pConnection->m_kAnswers.m_uLastReceive = uNow;
    pConnection->m_kRequests.m_uLastSend = uNow;
}

void CQConnectionServer::SetAddress(uint32_t uHandle, const CQNetAddress* pAddress)
{
    TConnection* pConnection = FindConnection(uHandle);
    if (!pConnection || !pAddress)
        return;
    delete pConnection->m_pAddress;
    // A private copy, freed by DeleteConnection; the caller keeps its own object. HandleDatagram
    // compares this address with the sender's and drops records while none is set.
    pConnection->m_pAddress = pAddress->Clone();
}

void CQConnectionServer::SetJoinTexts(uint32_t uHandle, const char* pszFirst, const char* pszSecond)
{
    TConnection* pConnection = FindConnection(uHandle);
    if (!pConnection)
        return;
    pConnection->m_strFirst = pszFirst ? pszFirst : "";
    pConnection->m_strSecond = pszSecond ? pszSecond : "";
}

uint32_t CQConnectionServer::GetAge() const
{
    return LobbyElapsed(ConnNow(), m_uCreated);
}

void CQConnectionServer::SetPeerServerId(uint32_t uHandle, uint32_t uServerId)
{
    if (TConnection* pConnection = FindConnection(uHandle))
        pConnection->m_uPeerServerId = uServerId;
}

void CQConnectionServer::SetUserValue(uint32_t uHandle, uint32_t uValue)
{
    if (TConnection* pConnection = FindConnection(uHandle))
        pConnection->m_uUserValue = uValue;
}

uint32_t CQConnectionServer::GetUserValue(uint32_t uHandle) const
{
    const TConnection* pConnection = FindConnection(uHandle);
    return pConnection ? pConnection->m_uUserValue : 0;
}

// Takes five values in this order: tries, retransmission interval, keep-alive interval, silence
// limit and linger time, the last four in milliseconds. Null selects the defaults. With 10 tries
// at 1000 ms, a chunk goes out at 0, 1000 and so on up to 9000 ms and is given up at about 10000
// ms.
void CQConnectionServer::SetSettings(uint32_t uHandle, const uint32_t* puValues)
{
    TConnection* pConnection = FindConnection(uHandle);
    if (!pConnection)
        return;
    static const uint32_t s_auDefaults[5] = {10, 1000, 1000, 10000, 10000};
    const uint32_t* pu = puValues ? puValues : s_auDefaults;
    pConnection->m_uTries = pu[0];
    pConnection->m_uRetransmitMs = pu[1];
    pConnection->m_uKeepAliveMs = pu[2];
    pConnection->m_uSilenceMs = pu[3];
    pConnection->m_uLingerMs = pu[4];
}

// Frees the request with its reply buffer, but only drops its reference to the data, which other
// connections may still be sending. Its handle must be released by the caller beforehand.
void CQConnectionServer::DeleteOutRequest(TOutRequest* pRequest)
{
    ReleaseOutData(pRequest->m_pData);
    delete pRequest->m_pReply;
    delete pRequest;
}

void CQConnectionServer::DeleteInRequest(TInRequest* pRequest)
{
    ReleaseOutData(pRequest->m_pReply);
    delete pRequest;
}

// Frees the requests in every list of both sides. A request sits in one list at a time, so nothing
// is freed twice; code that moves one must keep to that.
void CQConnectionServer::DeleteConnection(TConnection* pConnection)
{
    TRequestSide& kRequests = pConnection->m_kRequests;
    for (TOutRequest* p : kRequests.m_vecOutgoing)
        DeleteOutRequest(p);
    for (TOutRequest* p : kRequests.m_vecWaiting)
        DeleteOutRequest(p);
    TAnswerSide& kAnswers = pConnection->m_kAnswers;
    for (auto* pList : {&kAnswers.m_vecAssembling, &kAnswers.m_vecComplete, &kAnswers.m_vecDelivering,
                        &kAnswers.m_vecLater, &kAnswers.m_vecReplies})
        for (TInRequest* p : *pList)
            DeleteInRequest(p);
    delete pConnection->m_pAddress;
    delete pConnection;
}

// Ends a connection at once, without telling the peer or reporting an event. It may be called from
// inside a callback. The handle goes first, so later lookups find nothing.
void CQConnectionServer::RemoveConnection(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    if (!pConnection)
        return;
    m_kConnectionHandles.Release(uHandle);
    ConnErase(m_vecConnections, pConnection);
    DeleteConnection(pConnection);
}

// Queues a request; SendDue transmits it later. Returns NO_HANDLE if the request side is not open,
// the data needs too many chunks or no handle is free. The request takes a reference of its own,
// so the caller still releases the one it holds. Reply mode 0 wants no reply, 1 wants it during
// the peer's callback and 2 lets it come later; other values become 0.
uint32_t CQConnectionServer::SendRequest(uint32_t uHandle, TOutData* pData, uint8_t ucReplyMode)
{
    TConnection* pConnection = FindConnection(uHandle);
    // The chunk index and count are 16-bit on the wire.
    if (!pConnection || !pData || pConnection->m_kRequests.m_ucState != SIDE_OPEN ||
        pData->GetChunkCount() > CONN_MAX_CHUNKS)
        return NO_HANDLE;
    TRequestSide& kSide = pConnection->m_kRequests;
    TOutRequest* pRequest = new TOutRequest;
    const uint32_t uRequest = kSide.m_kHandles.Acquire(pRequest);
    if (uRequest == NO_HANDLE)
    {
        delete pRequest;
        return NO_HANDLE;
    }
    pRequest->m_uHandle = uRequest;
    // Taken only after the handle was obtained, so a refused request uses up no id. The receiver
    // waits for exactly the next id and would stop at a gap.
    pRequest->m_uId = kSide.m_uNextId++;
    pRequest->m_ucReplyMode = ucReplyMode <= 2 ? ucReplyMode : 0;
    pRequest->m_pData = pData;
    pData->m_uRefs++;
    pRequest->m_vecChunks.resize(pData->GetChunkCount());
    kSide.m_vecOutgoing.push_back(pRequest);
    return uRequest;
}

// All receivers share one copy of the data, counted by references. Handles without a connection
// are skipped, and a refused SendRequest is not reported back.
void CQConnectionServer::SendToMany(const uint32_t* puHandles, uint32_t uCount, std::vector<uint8_t> vecData)
{
    TOutData* pData = CreateOutData(std::move(vecData));
    for (uint32_t i = 0; i < uCount; i++)
        if (FindConnection(puHandles[i]))
            SendRequest(puHandles[i], pData);
    // Gives up the creating reference. The data lives on until the last request using it is
    // deleted, or goes right here if no request took it.
    ReleaseOutData(pData);
}

// Begins an orderly close. New requests are refused from now on, but those already queued are
// still sent and their replies awaited, until UpdateClose finds the close limit exceeded.
void CQConnectionServer::Disconnect(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    if (!pConnection || pConnection->m_kRequests.m_ucState != SIDE_OPEN)
        return;
    pConnection->m_uCloseLimit = PEER_CLOSE_LIMIT_MS;
    pConnection->m_uCloseStart = ConnNow();
    pConnection->m_kRequests.m_ucState = SIDE_CLOSE_WANTED;
}

// Puts a request into the reply list, where SendDue picks it up. The caller must have taken it out
// of its former list. The reply handle is released here, so a handle serves for one reply.
void CQConnectionServer::QueueReply(TConnection& kConnection, TInRequest* pRequest)
{
    // A request answered without data gets an empty reply, whose single chunk still carries the
    // error code and can be acknowledged.
    if (!pRequest->m_pReply)
        pRequest->m_pReply = CreateOutData({}, REPLY_CHUNK);
    pRequest->m_vecChunks.assign(pRequest->m_pReply->GetChunkCount(), TChunkState());
    kConnection.m_kAnswers.m_kReplyHandles.Release(pRequest->m_uReplyHandle);
    pRequest->m_uReplyHandle = NO_HANDLE;
    ConnInsertById(kConnection.m_kAnswers.m_vecReplies, pRequest);
}

// Any reply data is dropped first, so an error travels as one empty chunk with a nonzero code.
void CQConnectionServer::AnswerWithError(TConnection& kConnection, TInRequest* pRequest, uint32_t uError)
{
    pRequest->m_uError = uError;
    ReleaseOutData(pRequest->m_pReply);
    pRequest->m_pReply = nullptr;
    QueueReply(kConnection, pRequest);
}

// Copies the data, so the caller's buffer is free on return. It works both inside the request
// callback and later, for a request of mode 2. False means an unknown connection, a reply handle
// that is no longer valid, or a reply of more chunks than the count field can hold.
bool CQConnectionServer::SendReply(uint32_t uConnection, uint32_t uReplyHandle, const uint8_t* pData, uint32_t uLength)
{
    TConnection* pConnection = FindConnection(uConnection);
    if (!pConnection)
        return false;
    TAnswerSide& kSide = pConnection->m_kAnswers;
    TInRequest* pRequest = static_cast<TInRequest*>(kSide.m_kReplyHandles.Get(uReplyHandle));
    if (!pRequest || (uLength + REPLY_CHUNK - 1) / REPLY_CHUNK > CONN_MAX_CHUNKS)
        return false;
    // The request is in the later list, or in the delivering list when this runs inside its
    // callback. Leaving the latter is how DeliverRequests notices that a reply was given.
    ConnErase(kSide.m_vecLater, pRequest);
    ConnErase(kSide.m_vecDelivering, pRequest);
    ReleaseOutData(pRequest->m_pReply);
    pRequest->m_pReply = CreateOutData(std::vector<uint8_t>(pData, pData + uLength), REPLY_CHUNK);
    pRequest->m_uError = 0;
    QueueReply(*pConnection, pRequest);
    return true;
}

// Calls the owner synchronously; without a callback the event is lost. Pointers in the event refer
// to buffers that the reporting method owns, several of which are freed soon after the call.
void CQConnectionServer::Report(TServerEvent& kEvent)
{
    kEvent.m_uUserData = m_uUserData;
    if (m_pCallback)
        m_pCallback(&kEvent);
}

void CQConnectionServer::ReportEnded(uint32_t uHandle, uint32_t uReason)
{
    TServerEvent kEvent;
    kEvent.m_iCode = EVENT_CONNECTION_ENDED;
    kEvent.m_uConnection = uHandle;
    kEvent.m_uReason = uReason;
    Report(kEvent);
}

// ---- receiving -------------------------------------------------------------

void CQConnectionServer::Poll()
{
    if (m_pSocket && m_pFrom)
    {
        uint8_t aucDatagram[MAX_DATAGRAM];
        int iReceived = 0;
        // Empties the socket before any update, so acknowledgements that have already arrived
        // count before SendDue decides what to resend. m_pFrom holds the sender of the latest
        // datagram, and the handlers below read it from there.
        while (m_pSocket->RecvFrom(aucDatagram, sizeof(aucDatagram), &iReceived, 0, m_pFrom, 0))
            if (iReceived > 0)
                HandleDatagram(aucDatagram, static_cast<uint32_t>(std::min<int>(iReceived, MAX_DATAGRAM)));
    }
    // Callbacks may remove any connection: walk a copy of the handles.
    std::vector<uint32_t> vecHandles;
    vecHandles.reserve(m_vecConnections.size());
    for (const TConnection* p : m_vecConnections)
        vecHandles.push_back(p->m_uHandle);
    // Tested again for each handle, since the update of one connection may have removed another
    // through a callback.
    for (uint32_t uHandle : vecHandles)
        if (FindConnection(uHandle))
            UpdateConnection(uHandle);
}

// A datagram is a 32-bit handle, chosen by the receiver of the datagram, followed by records.
// NO_HANDLE marks connectionless traffic, which must be exactly one record filling the rest.
void CQConnectionServer::HandleDatagram(const uint8_t* pData, uint32_t uLength)
{
    if (uLength < 4)
        return;
    const uint32_t uHandle = LobbyGet32(pData);
    if (uHandle == NO_HANDLE)
    {
        if (uLength >= 4 + CONN_CLOSE_BYTES && ConnGet16(pData + 4) + 4 == uLength)
            HandleConnectionless(pData + 4, uLength - 4);
        return;
    }
    TConnection* pConnection = FindConnection(uHandle);
    // Records on a connection count only from its peer's address.
    if (!pConnection || !pConnection->m_pAddress || !pConnection->m_pAddress->Equals(*m_pFrom))
        return;
    const uint32_t uConnection = pConnection->m_uHandle;
    // Set before any record is looked at, so every datagram from the peer, even a bare keep-alive,
    // restarts the silence limit.
    pConnection->m_kAnswers.m_uLastReceive = ConnNow();
    uint32_t uAt = 4;
    // uAt cannot pass uLength, because a record longer than the remainder stops the loop below;
    // the unsigned subtraction therefore does not wrap.
    while (uLength - uAt >= CONN_HEADER && FindConnection(uConnection))
    {
        const uint8_t* pRecord = pData + uAt;
        const uint32_t uRecord = ConnGet16(pRecord);
        const uint8_t ucType = pRecord[2];
        // A bad length leaves no way to find the next record, so the rest of the datagram is
        // dropped. Records handled before it still count.
        if (ucType > REC_JOIN_ANSWER || uRecord < CONN_HEADER || uRecord > uLength - uAt)
            break;
        uAt += uRecord;
        switch (ucType)
        {
        case REC_REQUEST:
            if (uRecord >= CONN_REQUEST_BYTES)
                ReceiveRequestChunk(*pConnection, pRecord, uRecord);
            break;
        case REC_REQUEST_ACK:
            if (uRecord >= CONN_ACK_BYTES)
                ReceiveRequestAck(*pConnection, pRecord);
            break;
        case REC_REPLY:
            if (uRecord >= CONN_REPLY_BYTES)
                ReceiveReplyChunk(*pConnection, pRecord, uRecord);
            break;
        case REC_REPLY_ACK:
            if (uRecord >= CONN_ACK_BYTES)
                ReceiveReplyAck(*pConnection, pRecord);
            break;
        case REC_CLOSE:
            if (uRecord >= CONN_CLOSE_BYTES)
                ReceiveClose(*pConnection, pRecord);
            break;
        case REC_CLOSE_ACK:
            if (uRecord >= CONN_CLOSE_BYTES)
                ReceiveCloseAck(*pConnection);
            break;
        default:
            break; // keep-alives need nothing; connectionless types are ignored here
        }
    }
}

void CQConnectionServer::HandleConnectionless(const uint8_t* pRecord, uint32_t uLength)
{
    switch (pRecord[2])
    {
    case REC_QUERY:
        if (uLength >= CONN_QUERY_BYTES)
            HandleQuery(pRecord);
        break;
    case REC_QUERY_ANSWER:
        if (uLength >= CONN_QUERY_ANSWER_BYTES)
            HandleQueryAnswer(pRecord);
        break;
    case REC_JOIN:
        if (uLength >= CONN_JOIN_BYTES)
            HandleJoin(pRecord);
        break;
    case REC_JOIN_ANSWER:
        if (uLength >= CONN_JOIN_ANSWER_BYTES)
            HandleJoinAnswer(pRecord);
        break;
    default:
        break;
    }
}

void CQConnectionServer::SendConnectionless(const TBuilder& kBuilder, const CQNetAddress* pTo)
{
    int iSent = 0;
    if (m_pSocket && pTo)
        m_pSocket->SendTo(kBuilder.m_aucBuffer, static_cast<int>(kBuilder.m_uUsed), &iSent, 0, pTo, 0);
}

// Answers a search with the server's id, connection count, age and name, sent straight back to the
// sender. The asker's sequence number is copied into the answer.
void CQConnectionServer::HandleQuery(const uint8_t* pRecord)
{
    if (LobbyGet32(pRecord + 7) == m_uServerId)
        return;
    TBuilder kAnswer;
    LobbyPut32(kAnswer.m_aucBuffer, NO_HANDLE);
    uint8_t* p = ConnStartRecord(kAnswer.m_aucBuffer + 4, CONN_QUERY_ANSWER_BYTES, REC_QUERY_ANSWER);
    LobbyPut32(p + 3, CONN_VERSION);
    LobbyPut32(p + 7, m_uCompatibility);
    LobbyPut32(p + 11, m_uServerId);
    LobbyPut32(p + 15, LobbyGet32(pRecord + 3));
    LobbyPut32(p + 19, GetConnectionCount());
    LobbyPut32(p + 23, GetAge());
    ConnWriteText(p + 27, m_strName.GetText());
    kAnswer.m_uUsed = 4 + CONN_QUERY_ANSWER_BYTES;
    SendConnectionless(kAnswer, m_pFrom);
}

void CQConnectionServer::HandleQueryAnswer(const uint8_t* pRecord)
{
    TServerEvent kEvent;
    kEvent.m_iCode = EVENT_SERVER_FOUND;
    kEvent.m_uVersion = LobbyGet32(pRecord + 3);
    kEvent.m_uCompatibility = LobbyGet32(pRecord + 7);
    kEvent.m_uServerId = LobbyGet32(pRecord + 11);
    // Half the time since the last broadcast, taken as the one-way delay: an answer after 80 ms
    // gives 40. It includes the time the answer waited for Poll.
    kEvent.m_uPing = LobbyElapsed(ConnNow(), m_uLastQueryTime) / 2;
    kEvent.m_uConnectionCount = LobbyGet32(pRecord + 19);
    kEvent.m_uAge = LobbyGet32(pRecord + 23);
    ConnReadText(kEvent.m_szName, pRecord + 27);
    // The callback gets a copy because a Poll inside it would overwrite m_pFrom. The copy is
    // deleted after the call, so an owner who wants the address must clone it.
    CQNetAddress* pAddress = m_pFrom->Clone();
    kEvent.m_pAddress = pAddress;
    Report(kEvent);
    delete pAddress;
}

// Decides on a join and always ends by building an answer. A new joiner gets a connection first,
// so that the callback has a handle to work with; it is removed again if the join is refused. A
// repeated join takes its existing handle without a second event, which covers the case of a lost
// answer.
void CQConnectionServer::HandleJoin(const uint8_t* pRecord)
{
    const uint32_t uJoiningServer = LobbyGet32(pRecord + 11);
    const uint32_t uJoinerHandle = LobbyGet32(pRecord + 15);
    uint32_t uResult = JOIN_ACCEPTED;
    uint32_t uHandle = NO_HANDLE;
    // A repeated join from the same server and address gets the same
    // connection.
    for (const TConnection* p : m_vecConnections)
        if (p->m_uPeerServerId == uJoiningServer && p->m_pAddress && p->m_pAddress->Equals(*m_pFrom) &&
            (p->m_kRequests.m_ucState < SIDE_REPORTED || p->m_kAnswers.m_ucState < SIDE_REPORTED))
        {
            uHandle = p->m_uHandle;
            break;
        }
    if (uHandle == NO_HANDLE)
    {
        uHandle = CreateConnection();
        if (uHandle == NO_HANDLE)
            uResult = JOIN_NO_CONNECTION;
        else if (!m_pCallback)
        {
            RemoveConnection(uHandle);
            uHandle = NO_HANDLE;
            uResult = JOIN_NO_CALLBACK;
        }
        else
        {
            char szFirst[TEXT_BYTES];
            char szSecond[TEXT_BYTES];
            ConnReadText(szFirst, pRecord + 19);
            ConnReadText(szSecond, pRecord + 83);
            // The answer's address: the callback may poll other servers on the
            // same socket address object.
            CQNetAddress* pFrom = m_pFrom->Clone();
            TServerEvent kEvent;
            kEvent.m_iCode = EVENT_JOIN_REQUEST;
            kEvent.m_uVersion = LobbyGet32(pRecord + 3);
            kEvent.m_uCompatibility = LobbyGet32(pRecord + 7);
            kEvent.m_pszFirst = szFirst;
            kEvent.m_pszSecond = szSecond;
            kEvent.m_uServerId = uJoiningServer;
            kEvent.m_uConnection = uHandle;
            // Preset to a refusal, so a callback that ignores the event turns the joiner away.
            kEvent.m_uAnswer = JOIN_NO_CALLBACK;
            Report(kEvent);
            // The callback may have accepted and yet removed the connection; then there is nothing
            // to open and the joiner is told JOIN_NO_CONNECTION.
            if (kEvent.m_uAnswer == JOIN_ACCEPTED && FindConnection(uHandle))
            {
                TConnection* pConnection = FindConnection(uHandle);
                pConnection->m_uPeerServerId = uJoiningServer;
                pConnection->m_uPeerHandle = uJoinerHandle;
                Open(uHandle);
                SetAddress(uHandle, pFrom);
            }
            else
            {
                RemoveConnection(uHandle);
                uHandle = NO_HANDLE;
                uResult = kEvent.m_uAnswer == JOIN_ACCEPTED ? JOIN_NO_CONNECTION : kEvent.m_uAnswer;
            }
            // Puts the joiner's address back in case the callback received other datagrams,
            // because the answer below is sent to m_pFrom.
            m_pFrom->Assign(*pFrom);
            delete pFrom;
        }
    }
    TBuilder kAnswer;
    LobbyPut32(kAnswer.m_aucBuffer, NO_HANDLE);
    uint8_t* p = ConnStartRecord(kAnswer.m_aucBuffer + 4, CONN_JOIN_ANSWER_BYTES, REC_JOIN_ANSWER);
    LobbyPut32(p + 3, uResult);
    LobbyPut32(p + 7, m_uServerId);
    LobbyPut32(p + 11, uHandle);
    LobbyPut32(p + 15, uJoinerHandle);
    kAnswer.m_uUsed = 4 + CONN_JOIN_ANSWER_BYTES;
    SendConnectionless(kAnswer, m_pFrom);
}

// Closes the join started by Connect. When accepted, the peer's handle is stored, since every
// later datagram must begin with it, and the connection is opened before the event, so the
// callback can send at once.
void CQConnectionServer::HandleJoinAnswer(const uint8_t* pRecord)
{
    const uint32_t uHandle = LobbyGet32(pRecord + 15);
    TConnection* pConnection = FindConnection(uHandle);
    // Only the machine the join went to can answer it.
    if (!pConnection || pConnection->m_ucJoinState != 1 || !pConnection->m_pAddress ||
        !pConnection->m_pAddress->Equals(*m_pFrom))
        return;
    const uint32_t uResult = LobbyGet32(pRecord + 3);
    const uint32_t uServer = LobbyGet32(pRecord + 7);
    if (uResult == JOIN_ACCEPTED)
    {
        pConnection->m_uPeerHandle = LobbyGet32(pRecord + 11);
        pConnection->m_uPeerServerId = uServer;
        Open(uHandle);
    }
    // Cleared before the report, so a second answer is ignored and UpdateJoin sends no more joins.
    pConnection->m_ucJoinState = 0;
    TServerEvent kEvent;
    kEvent.m_iCode = EVENT_JOIN_FINISHED;
    kEvent.m_uServerId = uServer;
    kEvent.m_uConnection = uHandle;
    kEvent.m_uResult = uResult;
    Report(kEvent);
}

// Collects the chunks of one request, acknowledging each. A full request moves from the assembling
// to the complete list and waits there for DeliverRequests, as requests with lower ids may still
// be on their way.
void CQConnectionServer::ReceiveRequestChunk(TConnection& kConnection, const uint8_t* pRecord, uint32_t uLength)
{
    TAnswerSide& kSide = kConnection.m_kAnswers;
    const uint8_t ucMode = pRecord[3];
    const uint32_t uId = LobbyGet32(pRecord + 4);
    const uint32_t uChunk = ConnGet16(pRecord + 8);
    const uint32_t uCount = ConnGet16(pRecord + 10);
    const uint32_t uRequester = LobbyGet32(pRecord + 12);
    // Ids below the expected one have already been delivered. Their chunks are acknowledged again
    // but not stored, or a resent chunk would start the same request a second time.
    const bool bDone = uId < kSide.m_uExpectedId || ConnFindById(kSide.m_vecComplete, uId) ||
                       ConnFindById(kSide.m_vecLater, uId) || ConnFindById(kSide.m_vecReplies, uId);
    if (!bDone)
    {
        TInRequest* pRequest = ConnFindById(kSide.m_vecAssembling, uId);
        if (!pRequest)
        {
            // Beyond the limits the chunk goes unacknowledged, so the sender
            // gives up on it.
            if (kSide.m_vecAssembling.size() >= MAX_ASSEMBLING)
                return;
            pRequest = new TInRequest;
            if (!pRequest->m_kData.Init(uCount, REQUEST_CHUNK))
            {
                delete pRequest;
                return;
            }
            pRequest->m_uId = uId;
            pRequest->m_ucReplyMode = ucMode <= 2 ? ucMode : 0;
            pRequest->m_uRequesterHandle = uRequester;
            ConnInsertById(kSide.m_vecAssembling, pRequest);
        }
        if (!pRequest->m_kData.Store(uChunk, uCount, pRecord + CONN_REQUEST_BYTES, uLength - CONN_REQUEST_BYTES))
            return;
        if (pRequest->m_kData.m_uMissing == 0)
        {
            ConnErase(kSide.m_vecAssembling, pRequest);
            ConnInsertById(kSide.m_vecComplete, pRequest);
        }
    }
    // Reached by stored and repeated chunks; refused ones returned earlier. Acknowledgements are
    // sent once and not tracked: if one is lost, the peer resends the chunk and gets another.
    kSide.m_vecRecords.push_back(ConnAckRecord(REC_REQUEST_ACK, uId, uChunk));
}

// Marks one chunk as arrived. Once all are, a request without a reply is finished and freed with
// no event, while the others move to the waiting list until FinishRequests sees a reply or an
// error.
void CQConnectionServer::ReceiveRequestAck(TConnection& kConnection, const uint8_t* pRecord)
{
    TRequestSide& kSide = kConnection.m_kRequests;
    const uint32_t uId = LobbyGet32(pRecord + 3);
    const uint32_t uChunk = ConnGet16(pRecord + 7);
    if (uId < kSide.m_uLowestOutgoing)
        return;
    TOutRequest* pRequest = ConnFindById(kSide.m_vecOutgoing, uId);
    // The close marker is left alone here; it is settled by ReceiveCloseAck.
    if (!pRequest || pRequest->IsCloseMarker() || uChunk >= pRequest->m_vecChunks.size())
        return;
    pRequest->m_vecChunks[uChunk].m_ucState = 2;
    if (!ConnAllAcknowledged(pRequest->m_vecChunks))
        return;
    ConnErase(kSide.m_vecOutgoing, pRequest);
    if (pRequest->m_ucReplyMode == 0)
    {
        kSide.m_kHandles.Release(pRequest->m_uHandle);
        DeleteOutRequest(pRequest);
    }
    else
        ConnInsertById(kSide.m_vecWaiting, pRequest);
    // Either the front of the sorted list or, with nothing outgoing, the next id to be given out,
    // so that acknowledgements for older requests are dropped without a search.
    kSide.m_uLowestOutgoing = kSide.m_vecOutgoing.empty() ? kSide.m_uNextId : kSide.m_vecOutgoing.front()->m_uId;
}

// Stores a piece of a reply or its error code. The reply may overtake the last request
// acknowledgement, so the request is found by handle in whichever list it is; FinishRequests
// reports it only from the waiting list.
void CQConnectionServer::ReceiveReplyChunk(TConnection& kConnection, const uint8_t* pRecord, uint32_t uLength)
{
    TRequestSide& kSide = kConnection.m_kRequests;
    const uint32_t uId = LobbyGet32(pRecord + 3);
    const uint32_t uChunk = ConnGet16(pRecord + 7);
    const uint32_t uCount = ConnGet16(pRecord + 9);
    const uint32_t uRequest = LobbyGet32(pRecord + 11);
    const uint32_t uError = LobbyGet32(pRecord + 15);
    TOutRequest* pRequest = static_cast<TOutRequest*>(kSide.m_kHandles.Get(uRequest));
    // Handles are reused, so the id must match too, or a late reply could land in a newer request.
    // A reply that matches nothing is still acknowledged, which stops the peer from resending it.
    if (pRequest && pRequest->m_uId == uId && pRequest->m_ucReplyMode != 0 && pRequest->m_uError == 0)
    {
        if (uError != 0)
            pRequest->m_uError = uError;
        else
        {
            if (!pRequest->m_pReply)
            {
                pRequest->m_pReply = new TReassembly;
                if (!pRequest->m_pReply->Init(uCount, REPLY_CHUNK))
                {
                    delete pRequest->m_pReply;
                    pRequest->m_pReply = nullptr;
                    return;
                }
            }
            if (!pRequest->m_pReply->Store(uChunk, uCount, pRecord + CONN_REPLY_BYTES, uLength - CONN_REPLY_BYTES))
                return;
        }
    }
    kSide.m_vecRecords.push_back(ConnAckRecord(REC_REPLY_ACK, uId, uChunk));
}

// When the last chunk of a reply is acknowledged, the peer's request has run its full course and
// is freed. Repeated acknowledgements then find no reply and do nothing.
void CQConnectionServer::ReceiveReplyAck(TConnection& kConnection, const uint8_t* pRecord)
{
    TAnswerSide& kSide = kConnection.m_kAnswers;
    TInRequest* pReply = ConnFindById(kSide.m_vecReplies, LobbyGet32(pRecord + 3));
    const uint32_t uChunk = ConnGet16(pRecord + 7);
    if (!pReply || uChunk >= pReply->m_vecChunks.size())
        return;
    pReply->m_vecChunks[uChunk].m_ucState = 2;
    if (ConnAllAcknowledged(pReply->m_vecChunks))
    {
        ConnErase(kSide.m_vecReplies, pReply);
        DeleteInRequest(pReply);
    }
}

void CQConnectionServer::ReceiveClose(TConnection& kConnection, const uint8_t* pRecord)
{
    const uint32_t uId = LobbyGet32(pRecord + 3);
    // The peer's close starts ours as well: no new requests are accepted, and the time limit
    // begins to run.
    if (kConnection.m_kRequests.m_ucState == SIDE_OPEN)
    {
        kConnection.m_kRequests.m_ucState = SIDE_CLOSE_WANTED;
        kConnection.m_uCloseLimit = PEER_CLOSE_LIMIT_MS;
        kConnection.m_uCloseStart = ConnNow();
    }
    TAnswerSide& kSide = kConnection.m_kAnswers;
    // Holds for the first close record only; repeats are merely acknowledged again below.
    if (kSide.m_ucState == SIDE_OPEN && uId >= kSide.m_uExpectedId)
    {
        kSide.m_ucState = SIDE_PEER_CLOSING;
        // Walks a copy, since each step removes an entry from the list itself. These requests will
        // get no reply from the owner any more, so the peer is told now.
        for (TInRequest* pLater : std::vector<TInRequest*>(kSide.m_vecLater))
        {
            ConnErase(kSide.m_vecLater, pLater);
            AnswerWithError(kConnection, pLater, ERROR_CLOSING);
        }
        // The marker stands in the complete list under its own id, so earlier requests are
        // delivered before the side counts as closed.
        TInRequest* pMarker = new TInRequest;
        pMarker->m_uId = uId;
        pMarker->m_bCloseMarker = true;
        ConnInsertById(kSide.m_vecComplete, pMarker);
    }
    kSide.m_vecRecords.push_back(ConnAckRecord(REC_CLOSE_ACK, uId, 0));
}

// The id is not examined. In SIDE_CLOSE_SENT the marker is the only outgoing entry, as it is
// queued behind empty lists and SendRequest then refuses new ones.
void CQConnectionServer::ReceiveCloseAck(TConnection& kConnection)
{
    TRequestSide& kSide = kConnection.m_kRequests;
    if (kSide.m_ucState < SIDE_CLOSED && !kSide.m_vecOutgoing.empty())
        DropOutgoing(kConnection);
}

// Frees everything still outgoing and closes the request side, with no event for the dropped
// entries. Pointers into the outgoing list are dead afterwards, so SendDue leaves its loop at
// once.
void CQConnectionServer::DropOutgoing(TConnection& kConnection)
{
    TRequestSide& kSide = kConnection.m_kRequests;
    for (TOutRequest* p : kSide.m_vecOutgoing)
    {
        kSide.m_kHandles.Release(p->m_uHandle);
        DeleteOutRequest(p);
    }
    kSide.m_vecOutgoing.clear();
    kSide.m_ucState = SIDE_CLOSED;
}

// ---- updating --------------------------------------------------------------

bool CQConnectionServer::UpdateConnection(uint32_t uHandle)
{
    if (!UpdateJoin(uHandle))
        return false;
    // Needs no null test, because UpdateJoin returns true only while the connection exists. The
    // second lookup below rests on the same promise from the two steps before it.
    TConnection* pConnection = FindConnection(uHandle);
    if (pConnection->m_kRequests.m_ucState == SIDE_NOT_OPEN || pConnection->m_kAnswers.m_ucState == SIDE_NOT_OPEN)
        return true;
    if (!FinishRequests(uHandle) || !DeliverRequests(uHandle))
        return false;
    pConnection = FindConnection(uHandle);
    SendDue(*pConnection);
    // Measured from the last datagram received, not the last one sent. With a limit of 10000 ms, a
    // peer heard from exactly 10000 ms ago is still kept.
    if (LobbyElapsed(ConnNow(), pConnection->m_kAnswers.m_uLastReceive) > pConnection->m_uSilenceMs)
    {
        // Reported first, so the owner can still read the connection's user value.
        ReportEnded(uHandle, END_TIMED_OUT);
        RemoveConnection(uHandle);
        return false;
    }
    return UpdateClose(uHandle);
}

// Sends the next join when one is due or gives up after the last. With 10 tries at 1000 ms, joins
// go out at 0 to 9000 ms and JOIN_NO_ANSWER is reported at about 10000 ms, so the last one also
// gets a full interval. Giving up leaves the connection in place for the owner to remove or to
// connect again.
bool CQConnectionServer::UpdateJoin(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    const uint32_t uNow = ConnNow();
    if (pConnection->m_ucJoinState != 1 ||
        LobbyElapsed(uNow, pConnection->m_uLastJoin) < pConnection->m_uRetransmitMs)
        return true;
    if (pConnection->m_uJoinsSent < pConnection->m_uTries)
    {
        pConnection->m_uJoinsSent++;
        pConnection->m_uLastJoin = uNow;
        TBuilder kJoin;
        LobbyPut32(kJoin.m_aucBuffer, NO_HANDLE);
        uint8_t* p = ConnStartRecord(kJoin.m_aucBuffer + 4, CONN_JOIN_BYTES, REC_JOIN);
        LobbyPut32(p + 3, CONN_VERSION);
        LobbyPut32(p + 7, m_uCompatibility);
        LobbyPut32(p + 11, m_uServerId);
        LobbyPut32(p + 15, uHandle);
        ConnWriteText(p + 19, pConnection->m_strFirst.GetText());
        ConnWriteText(p + 83, pConnection->m_strSecond.GetText());
        kJoin.m_uUsed = 4 + CONN_JOIN_BYTES;
        SendConnectionless(kJoin, pConnection->m_pAddress);
        return true;
    }
    pConnection->m_ucJoinState = 0;
    TServerEvent kEvent;
    kEvent.m_iCode = EVENT_JOIN_FINISHED;
    kEvent.m_uConnection = uHandle;
    kEvent.m_uResult = JOIN_NO_ANSWER;
    Report(kEvent);
    return FindConnection(uHandle) != nullptr;
}

// Reports requests that have a complete reply or an error, then queues the close marker if a close
// is wanted. Returns false as soon as a callback has removed the connection.
bool CQConnectionServer::FinishRequests(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    TRequestSide& kSide = pConnection->m_kRequests;
    for (size_t i = 0; i < kSide.m_vecWaiting.size();)
    {
        TOutRequest* pRequest = kSide.m_vecWaiting[i];
        const bool bReplied = pRequest->m_pReply && pRequest->m_pReply->m_uMissing == 0;
        if (pRequest->m_uError == 0 && !bReplied)
        {
            i++;
            continue;
        }
        // Taken out of the list before the callback, so removing the connection there does not
        // free this request too. The index stays, as the next entry has moved into its place.
        kSide.m_vecWaiting.erase(kSide.m_vecWaiting.begin() + static_cast<long>(i));
        kSide.m_kHandles.Release(pRequest->m_uHandle);
        TServerEvent kEvent;
        kEvent.m_iCode = EVENT_REQUEST_FINISHED;
        kEvent.m_uReplyMode = pRequest->m_ucReplyMode;
        kEvent.m_uConnection = uHandle;
        kEvent.m_pData = pRequest->m_pData ? pRequest->m_pData->m_vecData.data() : nullptr;
        kEvent.m_uLength = pRequest->m_pData ? static_cast<uint32_t>(pRequest->m_pData->m_vecData.size()) : 0;
        if (bReplied && pRequest->m_uError == 0)
        {
            kEvent.m_pReply = pRequest->m_pReply->m_vecBuffer.data();
            kEvent.m_uReplyLength = pRequest->m_pReply->m_uLength;
        }
        kEvent.m_uError = pRequest->m_uError;
        Report(kEvent);
        // The event's data and reply pointers end here; an owner who needs them longer must copy
        // them during the callback.
        DeleteOutRequest(pRequest);
        pConnection = FindConnection(uHandle);
        if (!pConnection)
            return false;
    }
    // Waits until nothing is outgoing or awaiting a reply, which makes the marker the last id of
    // this side. It has one chunk state, so SendDue resends it like an ordinary chunk.
    if (kSide.m_ucState == SIDE_CLOSE_WANTED && kSide.m_vecOutgoing.empty() && kSide.m_vecWaiting.empty())
    {
        TOutRequest* pMarker = new TOutRequest;
        pMarker->m_uId = kSide.m_uNextId++;
        pMarker->m_vecChunks.resize(1);
        kSide.m_vecOutgoing.push_back(pMarker);
        kSide.m_ucState = SIDE_CLOSE_SENT;
    }
    return true;
}

// Hands complete requests to the owner strictly by id. If 5 is expected and 6 and 7 are complete,
// nothing happens; once 5 is complete, all three go in one call.
bool CQConnectionServer::DeliverRequests(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    while (true)
    {
        TAnswerSide& kSide = pConnection->m_kAnswers;
        if (kSide.m_vecComplete.empty() || kSide.m_vecComplete.front()->m_uId != kSide.m_uExpectedId)
            break;
        TInRequest* pRequest = kSide.m_vecComplete.front();
        kSide.m_vecComplete.erase(kSide.m_vecComplete.begin());
        // Advanced before the callback, so a chunk of this request arriving during it is already
        // seen as delivered.
        kSide.m_uExpectedId++;
        if (pRequest->m_bCloseMarker)
        {
            DeleteInRequest(pRequest);
            kSide.m_ucState = SIDE_CLOSED;
            continue;
        }
        if (pRequest->m_ucReplyMode != 0)
        {
            // The owner answers through this handle. If none is free, the request is refused with
            // an error and the callback does not see it.
            pRequest->m_uReplyHandle = kSide.m_kReplyHandles.Acquire(pRequest);
            if (pRequest->m_uReplyHandle == NO_HANDLE)
            {
                AnswerWithError(*pConnection, pRequest, ERROR_NO_REPLY_HANDLE);
                continue;
            }
        }
        if (!m_pCallback)
        {
            if (pRequest->m_ucReplyMode != 0)
                AnswerWithError(*pConnection, pRequest, ERROR_NO_CALLBACK);
            else
                DeleteInRequest(pRequest);
            continue;
        }
        TServerEvent kEvent;
        kEvent.m_iCode = EVENT_REQUEST;
        kEvent.m_uReplyMode = pRequest->m_ucReplyMode;
        kEvent.m_uConnection = uHandle;
        kEvent.m_pData = pRequest->m_kData.m_vecBuffer.data();
        kEvent.m_uLength = pRequest->m_kData.m_uLength;
        kEvent.m_uReplyHandle = pRequest->m_uReplyHandle;
        // Held in a list of the connection during the call, so that a reply
        // or a removal inside the callback finds it.
        kSide.m_vecDelivering.push_back(pRequest);
        Report(kEvent);
        pConnection = FindConnection(uHandle);
        if (!pConnection)
            return false;
        TAnswerSide& kAfter = pConnection->m_kAnswers;
        // Only the pointer's value is compared; the request itself is not touched, since a reply
        // given in the callback has handed it on to the reply list.
        if (std::find(kAfter.m_vecDelivering.begin(), kAfter.m_vecDelivering.end(), pRequest) ==
            kAfter.m_vecDelivering.end())
            continue; // replied inside the call
        // Not answered during the call. Mode 0 is finished, mode 1 had to be answered by now and
        // gets an error, and mode 2 waits in the later list for SendReply.
        ConnErase(kAfter.m_vecDelivering, pRequest);
        if (pRequest->m_ucReplyMode == 0)
            DeleteInRequest(pRequest);
        else if (pRequest->m_ucReplyMode == 1)
            AnswerWithError(*pConnection, pRequest, ERROR_NOT_REPLIED);
        else
            kAfter.m_vecLater.push_back(pRequest);
    }
    TAnswerSide& kSide = pConnection->m_kAnswers;
    if (kSide.m_ucState == SIDE_PEER_CLOSING && kSide.m_vecComplete.empty() && kSide.m_vecLater.empty() &&
        kSide.m_vecReplies.empty())
        kSide.m_ucState = SIDE_CLOSED;
    return true;
}

void CQConnectionServer::FailRequest(TConnection& kConnection, TOutRequest* pRequest)
{
    TRequestSide& kSide = kConnection.m_kRequests;
    ConnErase(kSide.m_vecOutgoing, pRequest);
    // Reported by the next finishing step, whatever its reply mode, so the
    // owner learns the request was lost.
    pRequest->m_uError = ERROR_RETRIES;
    ConnInsertById(kSide.m_vecWaiting, pRequest);
    kSide.m_uLowestOutgoing = kSide.m_vecOutgoing.empty() ? kSide.m_uNextId : kSide.m_vecOutgoing.front()->m_uId;
}

// Fills datagrams with due replies, then requests, then queued acknowledgements, and sends them
// until a pass adds nothing. A chunk that no longer fits stays due and goes into the next
// datagram, while smaller ones behind it may still use the space.
void CQConnectionServer::SendDue(TConnection& kConnection)
{
    TRequestSide& kRequests = kConnection.m_kRequests;
    TAnswerSide& kAnswers = kConnection.m_kAnswers;
    const uint32_t uNow = ConnNow();
    // A chunk goes when new, or again once the retransmission interval has
    // passed; one sent the tries setting's number of times gives up.
    auto Due = [&](const TChunkState& k) {
        return k.m_ucState == 0 || (k.m_ucState == 1 && LobbyElapsed(uNow, k.m_uLastSent) >= kConnection.m_uRetransmitMs);
    };
    // Uses the one time taken at the start. Given a retransmission interval above zero, a chunk
    // just sent is therefore not due again in this call, which lets the loop end.
    auto Stamp = [&](TChunkState& k) {
        k.m_ucState = 1;
        k.m_uLastSent = uNow;
        k.m_uSendings++;
    };
    while (true)
    {
        TBuilder kOut;
        LobbyPut32(kOut.m_aucBuffer, kConnection.m_uPeerHandle);
        kOut.m_uUsed = 4;
        bool bAdded = false;
        auto Fits = [&](uint32_t uBytes) { return kOut.m_uUsed + uBytes <= MAX_DATAGRAM; };

        for (size_t i = 0; i < kAnswers.m_vecReplies.size();)
        {
            TInRequest* pReply = kAnswers.m_vecReplies[i];
            bool bDropped = false;
            for (uint32_t c = 0; c < pReply->m_vecChunks.size(); c++)
            {
                TChunkState& k = pReply->m_vecChunks[c];
                if (!Due(k))
                    continue;
                // Tested only for a due chunk, so the last sending also gets a full interval to be
                // acknowledged. One exhausted chunk drops the whole reply, and the owner is not
                // told.
                if (k.m_uSendings >= kConnection.m_uTries)
                {
                    bDropped = true;
                    break;
                }
                const uint32_t uSize = pReply->m_pReply->GetChunkSize(c);
                if (!Fits(CONN_REPLY_BYTES + uSize))
                    continue;
                uint8_t* p = ConnStartRecord(kOut.m_aucBuffer + kOut.m_uUsed, CONN_REPLY_BYTES + uSize, REC_REPLY);
                LobbyPut32(p + 3, pReply->m_uId);
                ConnPut16(p + 7, c);
                ConnPut16(p + 9, pReply->m_pReply->GetChunkCount());
                LobbyPut32(p + 11, pReply->m_uRequesterHandle);
                LobbyPut32(p + 15, pReply->m_uError);
                if (uSize)
                    std::memcpy(p + CONN_REPLY_BYTES, pReply->m_pReply->GetChunk(c), uSize);
                kOut.m_uUsed += CONN_REPLY_BYTES + uSize;
                Stamp(k);
                bAdded = true;
            }
            if (bDropped)
            {
                kAnswers.m_vecReplies.erase(kAnswers.m_vecReplies.begin() + static_cast<long>(i));
                DeleteInRequest(pReply);
            }
            else
                i++;
        }

        for (size_t i = 0; i < kRequests.m_vecOutgoing.size();)
        {
            TOutRequest* pRequest = kRequests.m_vecOutgoing[i];
            bool bFailed = false;
            for (uint32_t c = 0; c < pRequest->m_vecChunks.size(); c++)
            {
                TChunkState& k = pRequest->m_vecChunks[c];
                if (!Due(k))
                    continue;
                if (k.m_uSendings >= kConnection.m_uTries)
                {
                    bFailed = true;
                    break;
                }
                if (pRequest->IsCloseMarker())
                {
                    if (!Fits(CONN_CLOSE_BYTES))
                        continue;
                    uint8_t* p = ConnStartRecord(kOut.m_aucBuffer + kOut.m_uUsed, CONN_CLOSE_BYTES, REC_CLOSE);
                    LobbyPut32(p + 3, pRequest->m_uId);
                    kOut.m_uUsed += CONN_CLOSE_BYTES;
                }
                else
                {
                    const uint32_t uSize = pRequest->m_pData->GetChunkSize(c);
                    if (!Fits(CONN_REQUEST_BYTES + uSize))
                        continue;
                    uint8_t* p =
                        ConnStartRecord(kOut.m_aucBuffer + kOut.m_uUsed, CONN_REQUEST_BYTES + uSize, REC_REQUEST);
                    p[3] = pRequest->m_ucReplyMode;
                    LobbyPut32(p + 4, pRequest->m_uId);
                    ConnPut16(p + 8, c);
                    ConnPut16(p + 10, static_cast<uint32_t>(pRequest->m_vecChunks.size()));
                    LobbyPut32(p + 12, pRequest->m_uHandle);
                    if (uSize)
                        std::memcpy(p + CONN_REQUEST_BYTES, pRequest->m_pData->GetChunk(c), uSize);
                    kOut.m_uUsed += CONN_REQUEST_BYTES + uSize;
                }
                Stamp(k);
                bAdded = true;
            }
            if (!bFailed)
            {
                i++;
                continue;
            }
            // An unanswered close marker closes the side as an acknowledgement would, so a
            // vanished peer cannot hold up the closing.
            if (pRequest->IsCloseMarker())
            {
                DropOutgoing(kConnection);
                break;
            }
            // Takes the request out of the list being walked, so the index must not advance here.
            FailRequest(kConnection, pRequest);
        }

        for (auto* pRecords : {&kAnswers.m_vecRecords, &kRequests.m_vecRecords})
            while (!pRecords->empty() && Fits(static_cast<uint32_t>(pRecords->front().size())))
            {
                const std::vector<uint8_t>& vecRecord = pRecords->front();
                std::memcpy(kOut.m_aucBuffer + kOut.m_uUsed, vecRecord.data(), vecRecord.size());
                kOut.m_uUsed += static_cast<uint32_t>(vecRecord.size());
                pRecords->erase(pRecords->begin());
                bAdded = true;
            }

        // Nothing left to send. A keep-alive goes only if the last sending is at least the
        // keep-alive interval ago; after a datagram sent in this call the elapsed time is zero, so
        // normally the method just returns.
        if (!bAdded)
        {
            if (LobbyElapsed(uNow, kRequests.m_uLastSend) < kConnection.m_uKeepAliveMs)
                return;
            ConnStartRecord(kOut.m_aucBuffer + kOut.m_uUsed, CONN_KEEP_ALIVE_BYTES, REC_KEEP_ALIVE);
            kOut.m_aucBuffer[kOut.m_uUsed + 3] = 0;
            kOut.m_uUsed += CONN_KEEP_ALIVE_BYTES;
        }
        int iSent = 0;
        if (m_pSocket && kConnection.m_pAddress)
            m_pSocket->SendTo(kOut.m_aucBuffer, static_cast<int>(kOut.m_uUsed), &iSent, 0, kConnection.m_pAddress, 0);
        // Chunks and this time are marked whatever SendTo achieved; a datagram that got lost is
        // made up for by retransmission.
        kRequests.m_uLastSend = uNow;
        if (!bAdded)
            return;
    }
}

// Takes a connection through the end of its closing: both sides closed, reported once, kept for
// the linger time and then removed. Returns false when the connection is gone.
bool CQConnectionServer::UpdateClose(uint32_t uHandle)
{
    TConnection* pConnection = FindConnection(uHandle);
    uint8_t& ucRequests = pConnection->m_kRequests.m_ucState;
    uint8_t& ucAnswers = pConnection->m_kAnswers.m_ucState;
    const uint32_t uNow = ConnNow();
    // Closing takes at most the close limit. Past it both sides are closed by force, even if
    // requests, replies or the peer's close are still missing.
    if ((ucRequests == SIDE_CLOSE_WANTED || ucRequests == SIDE_CLOSE_SENT || ucAnswers == SIDE_PEER_CLOSING) &&
        LobbyElapsed(uNow, pConnection->m_uCloseStart) > pConnection->m_uCloseLimit)
    {
        ucRequests = SIDE_CLOSED;
        ucAnswers = SIDE_CLOSED;
    }
    if (ucRequests == SIDE_CLOSED && ucAnswers == SIDE_CLOSED)
    {
        // Set before the report, so the event is given once, even if the callback polls again.
        ucRequests = SIDE_REPORTED;
        ucAnswers = SIDE_REPORTED;
        pConnection->m_uCloseDone = uNow;
        ReportEnded(uHandle, END_CLOSED);
        pConnection = FindConnection(uHandle);
        if (!pConnection)
            return false;
    }
    // The connection lingers so that it can still acknowledge a close that the peer repeats
    // because our answer was lost. With 10000 ms it is removed on the first update at or after
    // that time.
    if (pConnection->m_kRequests.m_ucState == SIDE_REPORTED && pConnection->m_kAnswers.m_ucState == SIDE_REPORTED &&
        LobbyElapsed(uNow, pConnection->m_uCloseDone) >= pConnection->m_uLingerMs)
    {
        RemoveConnection(uHandle);
        return false;
    }
    return true;
}

// Asks for servers on the local network at the given port. Answers arrive through Poll as
// EVENT_SERVER_FOUND, one for each answering server. Without a socket nothing happens.
void CQConnectionServer::BroadcastQuery(uint16_t uPort)
{
    if (!m_pSocket)
        return;
    TBuilder kQuery;
    LobbyPut32(kQuery.m_aucBuffer, NO_HANDLE);
    uint8_t* p = ConnStartRecord(kQuery.m_aucBuffer + 4, CONN_QUERY_BYTES, REC_QUERY);
    LobbyPut32(p + 3, ++m_uQuerySequence);
    LobbyPut32(p + 7, m_uServerId);
    kQuery.m_uUsed = 4 + CONN_QUERY_BYTES;
    CQNetAddress* pTo = m_pSocket->CreateAddress();
    if (!pTo)
        return;
    pTo->SetBroadcast();
    pTo->SetPort(uPort);
    SendConnectionless(kQuery, pTo);
    m_pSocket->DestroyAddress(pTo);
    // The starting point for the ping in HandleQueryAnswer. A new broadcast resets it, so late
    // answers to an earlier one are measured from the newer time.
    m_uLastQueryTime = ConnNow();
}
