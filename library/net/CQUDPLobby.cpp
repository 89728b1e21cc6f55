/*
 * Runs a lobby over one datagram socket, as a browser that broadcasts queries and asks for a slot,
 * or as a host that answers both. Update drives the timers: it repeats queries and join requests,
 * drops silent games and finishes a leave. Incoming datagrams come from the session through
 * OnDatagram, which sorts them to the Handle methods. A search, a join and a leave are flags with
 * start times, so these calls return at once and later Update calls carry them on. Public methods
 * call each other with the lock held, so the lock must let its own thread take it again.
 */
#include "library/net/CQUDPLobby.h"

#include <cstring>

#include "library/net/CQLobbyWire.h"
#include "library/net/CQNetAddress.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "platform/os/OSTime.h"

CQUDPLobby::CQUDPLobby()
{
    // Sent in each join request; the host recognises a repeated request by it.
    m_uMemberId = RandomNumber();
}

CQUDPLobby::~CQUDPLobby()
{
    const TGuard kGuard(GetLock());
    DeleteOwnSession();
    // Does nothing if DeleteOwnSession has already told the watcher; it matters when the session
    // is not the lobby's own and that method returned early.
    NotifySocketWatcher();
}

void CQUDPLobby::SetSocketWatcher(TSocketWatcher pfnWatcher, void* pUserData)
{
    const TGuard kGuard(GetLock());
    m_pfnSocketWatcher = pfnWatcher;
    m_pSocketWatcherData = pfnWatcher ? pUserData : nullptr;
}

void CQUDPLobby::NotifySocketWatcher()
{
    // Copied and cleared before the call, so the watcher runs once even if it comes back into the
    // lobby, and a new watcher set from inside it is kept.
    TSocketWatcher pfnWatcher = m_pfnSocketWatcher;
    void* pData = m_pSocketWatcherData;
    m_pfnSocketWatcher = nullptr;
    m_pSocketWatcherData = nullptr;
    if (pfnWatcher)
        pfnWatcher(pData);
}

void CQUDPLobby::DeleteOwnSession()
{
    if (!m_bOwnsSession)
        return;
    // Told first, while the socket still exists, so that whoever shares it can let go in time.
    NotifySocketWatcher();
    // The base must not flush into a session that is gone.
    CQNetSession* pSession = m_pSession;
    m_pSession = nullptr;
    // The session was built on the socket, so it goes before the socket does.
    delete pSession;
    delete m_pSocket;
    m_pSocket = nullptr;
}

CQSocket* CQUDPLobby::ReleaseSocket()
{
    const TGuard kGuard(GetLock());
    if (!m_bOwnsSession || !m_pSocket)
        return nullptr;
    // Cleared without a call: the socket lives on with the caller, so there is nothing to warn
    // about.
    m_pfnSocketWatcher = nullptr;
    m_pSocketWatcherData = nullptr;
    CQSocket* pSocket = m_pSocket;
    m_pSocket = nullptr;
    CQNetSession* pSession = m_pSession;
    m_pSession = nullptr;
    // Only the session is deleted. m_pSocket is already null, so a later DeleteOwnSession cannot
    // delete the socket the caller now owns.
    delete pSession;
    return pSocket;
}

bool CQUDPLobby::OpenSession(int iFamily, uint32_t uSessionId, uint16_t uBindPort, bool bBind)
{
    // An earlier session and socket go first, which also frees the port before a host binds it
    // again.
    DeleteOwnSession();
    CQSocketFactory* pFactory = CQSocketFactory::s_pInstance;
    m_pSocket = pFactory ? pFactory->CreateSocket(iFamily, CQSocketFactory::KIND_DATAGRAM) : nullptr;
    if (!m_pSocket)
        return false;
    // A fresh session starts with no search, join or leave running; flags left from the last one
    // would make Update act on it.
    m_bLeaving = 0;
    m_bJoining = 0;
    m_bListing = 0;
    m_uSessionId = uSessionId;
    if (bBind)
    {
        // A failed bind is not detected: the host then answers from the
        // port the system gives.
        if (CQNetAddress* pAddress = m_pSocket->CreateAddress())
        {
            pAddress->SetPort(uBindPort);
            m_pSocket->Bind(pAddress);
            m_pSocket->DestroyAddress(pAddress);
        }
    }
    else
        m_pSocket->SetBroadcast(true);
    CQNetSession* pSession = new CQNetSession(m_pSocket, m_uSessionId, 0, false);
    if (!pSession)
    {
        delete m_pSocket;
        m_pSocket = nullptr;
        return false;
    }
    // Without this handler no query, answer or join datagram would reach the lobby. The lobby
    // itself is the user data, so it must outlive the session.
    pSession->SetHandler(DATAGRAM_MARK, &CQUDPLobby::OnDatagram, this);
    SetSession(pSession);
    // Marks session and socket as the lobby's to delete; DeleteOwnSession and ReleaseSocket do
    // nothing without it.
    m_bOwnsSession = 1;
    return true;
}

void CQUDPLobby::OpenBrowser(int iFamily)
{
    const TGuard kGuard(GetLock());
    OpenSession(iFamily, BROWSE_SESSION_ID, 0, false);
}

void CQUDPLobby::HostUDPGame(int iFamily, uint16_t uPort, const TGameInfo* pGame)
{
    const TGuard kGuard(GetLock());
    if (!pGame)
        return;
    m_uHostPort = uPort;
    // Random upper 24 bits tell one hosted game from another, while the low byte stays that of the
    // browse id: 0x12345678 becomes 0x1234567D.
    const uint32_t uSessionId = (RandomNumber() & 0xFFFFFF00u) | BROWSE_SESSION_ID;
    if (!OpenSession(iFamily, uSessionId, uPort, true))
        return;
    HostGame(pGame);
    // The transport id is known only once the session is open, so it is written into the hosted
    // game's record after HostGame.
    if (m_pCurrentGame)
        m_pCurrentGame->m_kInfo.m_uTransportId = m_uSessionId;
    m_bOwnsSession = 1;
}

void CQUDPLobby::FindGames(uint16_t uPort)
{
    const TGuard kGuard(GetLock());
    // A new number for each search makes HandleGameInfo drop answers to earlier ones. The repeats
    // that Update sends keep the same number.
    m_uQueryNumber++;
    m_bLeaving = 0;
    m_bJoining = 0;
    m_bListing = 1;
    m_uQueryPort = uPort;
    SendQuery();
}

void CQUDPLobby::SendQuery()
{
    const TGuard kGuard(GetLock());
    if (!m_pSocket)
        return;
    uint8_t aucQuery[QUERY_BYTES] = {DATAGRAM_MARK, DGRAM_QUERY};
    // Bytes 2 to 5 stay zero from the initialiser; the host copies this number back unread.
    LobbyPut32(aucQuery + 6, m_uQueryNumber);
    if (CQNetAddress* pTo = m_pSocket->CreateAddress())
    {
        pTo->SetBroadcast();
        pTo->SetPort(static_cast<uint16_t>(m_uQueryPort));
        int iSent = 0;
        m_pSocket->SendTo(aucQuery, sizeof(aucQuery), &iSent, 0, pTo, 0);
        m_pSocket->DestroyAddress(pTo);
    }
    // Starts the wait for the next repeat and is also the moment from which HandleGameInfo
    // measures the ping.
    m_uLastQueryTime = TimeMs();
}

void CQUDPLobby::RequestJoin(const TGameInfo* pGame, const CQString* pPassword)
{
    const TGuard kGuard(GetLock());
    // A refusal still pending blocks new requests, so m_kRefusedGame is not overwritten before it
    // has been dealt with.
    if (m_iPendingRefusal || !pGame)
        return;
    if (m_pfnJoinFilter)
    {
        const int32_t iCode = m_pfnJoinFilter(pGame, pPassword ? pPassword->GetText() : nullptr);
        if (iCode != 0)
        {
            // A filter's refusal is only recorded here; nothing is sent and a running search goes
            // on.
            m_kRefusedGame = *pGame;
            m_iPendingRefusal = iCode;
            return;
        }
    }
    // Copied because the caller may pass an entry of the game list, which Update deletes when it
    // expires. The retries and the check of the answer both read this copy.
    m_kJoinTarget = *pGame;
    m_bListing = 0;
    m_bJoining = 1;
    m_strJoinPassword = pPassword ? pPassword->GetText() : "";
    // HandleJoinAnswer ignores answers while the lobby is a host.
    m_bHost = 0;
    m_uJoinStart = TimeMs();
    SendJoinRequest();
}

void CQUDPLobby::SendJoinRequest()
{
    const TGuard kGuard(GetLock());
    if (!m_pSocket)
        return;
    uint8_t aucRequest[JOIN_REQUEST_BYTES] = {DATAGRAM_MARK, DGRAM_JOIN_REQUEST};
    LobbyPut32(aucRequest + 2, m_kJoinTarget.m_uTransportId);
    LobbyPut32(aucRequest + 6, m_uMemberId);
    // The array starts as zeros, so a game without a password gets 32 zero bytes even when the
    // player typed one.
    if (m_kJoinTarget.m_ucPasswordFlag)
    {
        // With its terminating zero while it fits; a longer one is cut.
        const size_t uLength = std::strlen(m_strJoinPassword.GetText());
        std::memcpy(aucRequest + 10, m_strJoinPassword.GetText(), uLength < PASSWORD_BYTES ? uLength : size_t {PASSWORD_BYTES});
    }
    if (m_kJoinTarget.m_pAddress)
    {
        int iSent = 0;
        m_pSocket->SendTo(aucRequest, sizeof(aucRequest), &iSent, 0, m_kJoinTarget.m_pAddress, 0);
    }
    // Stamped even if there was no address to send to, so Update keeps its pace of one try per
    // interval.
    m_uLastJoinRequest = TimeMs();
}

void CQUDPLobby::Shutdown()
{
    const TGuard kGuard(GetLock());
    // Cleared before the leave starts, so the owner gets no callback while the lobby is being
    // taken down.
    m_pfnCallback = nullptr;
    LeaveGame();
    const uint32_t uStart = TimeMs();
    // Pumps Update until the leave completes or 5000 ms have passed; peers that never confirm
    // cannot hold the shutdown longer.
    while (m_pSession && m_bLeaving && LobbyElapsed(TimeMs(), uStart) < LEAVE_TIMEOUT_MS)
    {
        Update();
        if (m_bLeaving)
            OSSleep(1);
    }
    // Needed when the wait ran out; after a completed leave UpdateLeave has already closed and
    // this finds nothing left to delete.
    Close();
    m_bLeaving = 0;
    m_bJoining = 0;
    m_bListing = 0;
    m_bDeleteRequest = 1;
}

void CQUDPLobby::Close()
{
    const TGuard kGuard(GetLock());
    // Comes before the base's Close so that the base finds no session to flush into.
    DeleteOwnSession();
    CQLobby::Close();
    m_bHost = 0;
    m_bInProgress = 0;
    m_iStarted = 0;
    m_bJoining = 0;
}

void CQUDPLobby::JoinGame(const TGameInfo* pGame, uint8_t ucOwnSlot)
{
    const TGuard kGuard(GetLock());
    // Slot 0 is the host's, so a joining player can never own it.
    if (!pGame || ucOwnSlot == 0)
        return;
    m_uSessionId = pGame->m_uTransportId;
    if (m_pSession)
    {
        // The session leaves the browse id for the host's transport id and takes the granted slot
        // before the base joins.
        m_pSession->SetSessionId(m_uSessionId);
        m_pSession->SetOwnSlot(ucOwnSlot);
    }
    CQLobby::JoinGame(pGame, ucOwnSlot);
}

void CQUDPLobby::Connect(int iSlot, const void* pRawAddress)
{
    const TGuard kGuard(GetLock());
    if (!m_pSocket || !m_pSession || !pRawAddress)
        return;
    // A short-lived address that turns the raw bytes into what AddPeer takes; the socket that made
    // it must also destroy it.
    CQNetAddress* pAddress = m_pSocket->CreateAddress();
    if (!pAddress)
        return;
    pAddress->SetRaw(pRawAddress);
    m_pSession->AddPeer(iSlot, pAddress, iSlot != 0);
    m_pSocket->DestroyAddress(pAddress);
}

// Only starts the leave: it asks each used slot to disconnect, and UpdateLeave waits for the
// result. m_bHost is left as it is, since UpdateLeave needs it to know whom to wait for.
void CQUDPLobby::LeaveGame()
{
    const TGuard kGuard(GetLock());
    m_bLeaving = 1;
    m_uLeaveStart = TimeMs();
    if (m_pCurrentGame && m_pSession)
        for (int i = 0; i < static_cast<int>(MAX_SLOTS); i++)
            if (IsSlotUsed(i))
                m_pSession->Disconnect(i);
    m_iStarted = 0;
    m_bInProgress = 0;
}

bool CQUDPLobby::UpdateLeave()
{
    if (!m_bLeaving)
        return false;
    if (m_pSession)
        m_pSession->Poll();
    bool bComplete = LobbyElapsed(TimeMs(), m_uLeaveStart) > LEAVE_TIMEOUT_MS;
    if (!bComplete && m_bHost)
    {
        // A host waits for every used slot from 1 up; a player waits only for slot 0, the host.
        bComplete = true;
        for (int i = 1; i < static_cast<int>(MAX_SLOTS) && m_pSession; i++)
            if (IsSlotUsed(i) && !m_pSession->IsClosed(i))
                bComplete = false;
    }
    else if (!bComplete)
        bComplete = !m_pSession || m_pSession->IsClosed(0);
    if (!bComplete)
        return true;
    // Reached on success and on time-out alike. Peers and slot records go while the session is
    // still there, because Close deletes it.
    for (int i = 0; i < static_cast<int>(MAX_SLOTS); i++)
        if (IsSlotUsed(i))
        {
            if (m_pSession)
                m_pSession->RemovePeer(i);
            FreeSlotRecord(i);
        }
    Close();
    m_bLeaving = 0;
    // Sent last, so the receiver finds the lobby closed and no longer leaving.
    NotifyCode(NOTIFY_LEFT);
    return true;
}

void CQUDPLobby::Update()
{
    const TGuard kGuard(GetLock());
    // A leave takes the whole call: no query, join request or expiry check runs beside it.
    if (UpdateLeave())
        return;
    const uint32_t uNow = TimeMs();
    if (m_bListing)
    {
        if (LobbyElapsed(uNow, m_uLastQueryTime) >= QUERY_INTERVAL_MS)
            SendQuery();
        for (uint32_t i = 0; i < m_uGameCount;)
        {
            TGameInfo* pGame = m_apGames[i];
            // With a query each 1000 ms, a game goes from the list once it has been silent for
            // 2000 ms, about two queries.
            if (LobbyElapsed(uNow, pGame->m_uLastSeen) < LISTING_EXPIRY_MS)
            {
                i++;
                continue;
            }
            // The last game takes the place; it is looked at next time.
            m_apGames[i] = m_apGames[m_uGameCount - 1];
            m_apGames[m_uGameCount - 1] = nullptr;
            m_uGameCount--;
            // The pointer is good only during this notification, since the game is deleted next;
            // the list no longer holds it by then.
            NotifyCode(NOTIFY_GAME_REMOVED, LobbyPointerWord(pGame));
            delete pGame;
            i++;
        }
    }
    if (m_bJoining)
    {
        // Tested before the resend, so no request follows once the 10000 ms are over.
        if (LobbyElapsed(uNow, m_uJoinStart) >= JOIN_TIMEOUT_MS)
        {
            m_bJoining = 0;
            NotifyCode(NOTIFY_JOIN_RESULT, LobbyPointerWord(&m_kJoinTarget), 0, LOBBY_PLAYERTIMEOUT);
            CQLobby::Update();
            return;
        }
        if (LobbyElapsed(uNow, m_uLastJoinRequest) >= JOIN_INTERVAL_MS)
            SendJoinRequest();
    }
    CQLobby::Update();
}

//------------------------------------------------------------- datagrams

void CQUDPLobby::OnDatagram(const uint8_t* pData, int iLength, CQNetAddress* pFrom, CQSocket* pSocket,
                            void* pUserData)
{
    CQUDPLobby* pLobby = static_cast<CQUDPLobby*>(pUserData);
    // Types 4 and above are turned away here, so the default case below can only be a join answer.
    if (!pLobby || !pData || !pSocket || iLength <= 2 || pData[0] != DATAGRAM_MARK || pData[1] >= 4)
        return;
    const TGuard kGuard(GetLock());
    const uint32_t uLength = static_cast<uint32_t>(iLength);
    switch (pData[1])
    {
    case DGRAM_QUERY:
        pLobby->HandleQuery(pData, uLength, pFrom);
        break;
    case DGRAM_GAME_INFO:
        pLobby->HandleGameInfo(pData, uLength, pFrom);
        break;
    case DGRAM_JOIN_REQUEST:
        pLobby->HandleJoinRequest(pData, uLength, pFrom);
        break;
    default:
        pLobby->HandleJoinAnswer(pData, uLength, pFrom);
        break;
    }
}

void CQUDPLobby::HandleQuery(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom)
{
    // A game in progress does not answer, so it fades from the browsers' lists by expiry.
    if (uLength != QUERY_BYTES || !m_bHost || !m_pCurrentGame || m_bInProgress || !pFrom || !m_pSocket)
        return;
    const TGameInfo& kInfo = m_pCurrentGame->m_kInfo;
    uint8_t aucAnswer[MAX_GAME_INFO_BYTES] = {DATAGRAM_MARK, DGRAM_GAME_INFO};
    LobbyPut32(aucAnswer + 2, kInfo.m_uVersion);
    std::memcpy(aucAnswer + 6, pData + 6, 4);
    aucAnswer[10] = kInfo.m_ucReportedPlayers;
    aucAnswer[11] = kInfo.m_ucReportedMax;
    LobbyPut32(aucAnswer + 12, m_uSessionId);
    aucAnswer[16] = kInfo.m_ucPasswordFlag;
    const char* pszName = kInfo.m_strName.GetText();
    const size_t uName = std::strlen(pszName);
    // At most 63 bytes are copied and the last stays zero: a name of 70 characters arrives as its
    // first 63.
    std::memcpy(aucAnswer + 17, pszName, uName < NAME_BYTES - 1 ? uName : size_t {NAME_BYTES - 1});
    uint32_t uAnswer = GAME_INFO_BYTES;
    // The limit is 1072 - 81 = 991 bytes. Longer settings are left out whole and the answer is
    // sent with its 81 bytes.
    if (kInfo.m_pSettings && kInfo.m_uSettingsLength > 0 &&
        kInfo.m_uSettingsLength <= MAX_GAME_INFO_BYTES - GAME_INFO_BYTES)
    {
        std::memcpy(aucAnswer + GAME_INFO_BYTES, kInfo.m_pSettings, kInfo.m_uSettingsLength);
        uAnswer += kInfo.m_uSettingsLength;
    }
    int iSent = 0;
    m_pSocket->SendTo(aucAnswer, static_cast<int>(uAnswer), &iSent, 0, pFrom, 0);
}

void CQUDPLobby::HandleGameInfo(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom)
{
    if (uLength < GAME_INFO_BYTES || m_bHost || LobbyGet32(pData + 6) != m_uQueryNumber || !m_pSocket)
        return;
    TGameInfo kGame;
    kGame.m_uVersion = LobbyGet32(pData + 2);
    kGame.m_ucPlayers = pData[10];
    kGame.m_ucMaxPlayers = pData[11];
    kGame.m_uTransportId = LobbyGet32(pData + 12);
    kGame.m_ucPasswordFlag = pData[16];
    // One byte longer than the field, so a name that fills all 64 bytes still ends in zero.
    char acName[NAME_BYTES + 1] = {};
    std::memcpy(acName, pData + 17, NAME_BYTES);
    kGame.m_strName = acName;
    if (pFrom)
        if (CQNetAddress* pAddress = m_pSocket->CreateAddress())
        {
            pAddress->Assign(*pFrom);
            kGame.SetAddress(pAddress);
            m_pSocket->DestroyAddress(pAddress);
        }
    const uint32_t uNow = TimeMs();
    kGame.m_uQueryTime = m_uLastQueryTime;
    kGame.m_uLastSeen = uNow;
    // Half the round trip: a query at 5000 answered at 5080 gives 40.
    kGame.m_uPing = LobbyElapsed(uNow, m_uLastQueryTime) / 2;
    // Settings data only within the largest answer a host sends.
    if (uLength > GAME_INFO_BYTES && uLength <= MAX_GAME_INFO_BYTES)
        kGame.SetSettings(pData + GAME_INFO_BYTES, uLength - GAME_INFO_BYTES);
    AddOrUpdateGame(&kGame);
}

void CQUDPLobby::SendAnswer(int32_t iResult, uint8_t ucSlot, CQNetAddress* pTo)
{
    uint8_t aucAnswer[JOIN_ANSWER_BYTES] = {DATAGRAM_MARK, DGRAM_JOIN_ANSWER};
    LobbyPut32(aucAnswer + 2, static_cast<uint32_t>(iResult));
    // The asking player compares this id with its target's and drops an answer that does not
    // match.
    LobbyPut32(aucAnswer + 6, m_uSessionId);
    aucAnswer[10] = ucSlot;
    int iSent = 0;
    if (m_pSocket && pTo)
        m_pSocket->SendTo(aucAnswer, sizeof(aucAnswer), &iSent, 0, pTo, 0);
}

void CQUDPLobby::HandleJoinRequest(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom)
{
    if (uLength != JOIN_REQUEST_BYTES || !m_bHost || !m_pCurrentGame || LobbyGet32(pData + 2) != m_uSessionId ||
        m_bInProgress || !pFrom)
        return;
    const TGameInfo& kInfo = m_pCurrentGame->m_kInfo;
    const uint32_t uMemberId = LobbyGet32(pData + 6);
    const int iMax = kInfo.m_ucMaxPlayers < MAX_SLOTS ? kInfo.m_ucMaxPlayers : static_cast<int>(MAX_SLOTS);
    // A repeated request: the same slot again.
    for (int i = 0; i < iMax; i++)
        if (TSlot* pSlot = GetSlot(i); pSlot && pSlot->m_uMemberId == uMemberId)
        {
            SendAnswer(LOBBY_NOERROR, static_cast<uint8_t>(i), pFrom);
            return;
        }
    if (kInfo.m_ucPasswordFlag)
    {
        // The extra byte ends a password that fills all 32 bytes, which travels without a zero.
        char acPassword[PASSWORD_BYTES + 1] = {};
        std::memcpy(acPassword, pData + 10, PASSWORD_BYTES);
        if (std::strcmp(acPassword, kInfo.m_strPassword.GetText()) != 0)
        {
            SendAnswer(LOBBY_WRONGPASSWORD, 0, pFrom);
            return;
        }
    }
    const uint8_t ucSlot = FindFreeSlot();
    if (ucSlot == NO_SLOT)
    {
        SendAnswer(LOBBY_GAMEFULL, 0, pFrom);
        return;
    }
    SendAnswer(LOBBY_NOERROR, ucSlot, pFrom);
    const uint32_t uRecord = static_cast<uint32_t>(pFrom->GetSockAddrLength());
    uint8_t aucSlot[MSG_SLOT_BYTES];
    BuildSlotMessage(aucSlot, ucSlot, 0, pFrom->GetSockAddr(), uRecord);
    // Goes out before the newcomer is connected; the newcomer gets its own full list from the
    // loops below.
    SendMessage(aucSlot, sizeof(aucSlot), NO_SLOT);
    Connect(ucSlot, pFrom->GetSockAddr());
    SetSlotPlayer(ucSlot, 0);
    TSlot* pNew = GetSlot(ucSlot);
    if (!pNew)
        return;
    // Must be stored, or the next repeat of this request would be given another slot.
    pNew->m_uMemberId = uMemberId;
    // Only the newcomer hears what follows: every used slot, then the keys
    // of the others and of the game.
    TSendBuffer& kBuffer = *m_pCurrentGame->m_apBuffers[ucSlot];
    for (int i = 0; i < static_cast<int>(MAX_SLOTS); i++)
    {
        const TSlot* pSlot = GetSlot(i);
        if (!pSlot)
            continue;
        // Stays null for a slot with a value other than 0 or without a peer; its message then
        // carries an address length of 0.
        const CQNetAddress* pAddress = nullptr;
        if (pSlot->m_iValue == 0 && m_pSession && m_pSession->HasPeer(i))
            pAddress = m_pSession->GetPeerAddress(i);
        BuildSlotMessage(aucSlot, i, pSlot->m_iValue, pAddress ? pAddress->GetSockAddr() : nullptr,
                         pAddress ? static_cast<uint32_t>(pAddress->GetSockAddrLength()) : 0);
        AppendToBuffer(kBuffer, aucSlot, sizeof(aucSlot));
    }
    for (int i = 0; i <= static_cast<int>(MAX_SLOTS); i++)
    {
        // One round more than there are slots: the last one stands for the game's own keys.
        const int iTable = i == static_cast<int>(MAX_SLOTS) ? GAME_SLOT : i;
        if (iTable == ucSlot || (iTable != GAME_SLOT && !IsSlotUsed(iTable)))
            continue;
        for (int iKey = 0; iKey < static_cast<int>(MAX_KEYS); iKey++)
        {
            uint32_t uMessage = 0;
            // Null means there is no message for this key; otherwise the block is this loop's to
            // free once it is in the buffer.
            if (uint8_t* pMessage = BuildKeyMessage(iTable, iKey, static_cast<uint8_t>(iTable), &uMessage))
            {
                AppendToBuffer(kBuffer, pMessage, uMessage);
                QFree(pMessage);
            }
        }
    }
}

void CQUDPLobby::HandleJoinAnswer(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom)
{
    if (uLength != JOIN_ANSWER_BYTES || !m_bJoining || m_bHost || LobbyGet32(pData + 6) != m_kJoinTarget.m_uTransportId)
        return;
    // Only the host asked speaks for its game.
    if (!pFrom || !m_kJoinTarget.m_pAddress || !m_kJoinTarget.m_pAddress->Equals(*pFrom))
        return;
    // The first matching answer ends the join, so copies caused by repeated requests are ignored.
    m_bJoining = 0;
    if (m_kJoinTarget.m_uTransportId == m_uSessionId)
        return;
    const int32_t iResult = static_cast<int32_t>(LobbyGet32(pData + 2));
    if (iResult != LOBBY_NOERROR)
    {
        NotifyCode(NOTIFY_JOIN_RESULT, LobbyPointerWord(&m_kJoinTarget), 0, static_cast<uint32_t>(iResult));
        return;
    }
    const uint8_t ucSlot = pData[10];
    NotifyCode(NOTIFY_JOIN_RESULT, LobbyPointerWord(&m_kJoinTarget), LobbySlotBytes(ucSlot), 0);
    // Peers of the earlier session are dropped before the joined game brings its own.
    if (m_pSession)
        m_pSession->RemoveAllPeers();
    JoinGame(&m_kJoinTarget, ucSlot);
}

QCLASS_REGISTER(CQUDPLobby, CQLobby)
