#pragma once
// CQUDPLobby: the lobby over one datagram socket. It creates the socket and
// the datagram session, finds games on the local network by a broadcast
// query, lets a player ask a host for a slot, and leaves a game in order.
// Its datagrams share the session's socket: the session hands every one
// whose first byte is '|' (0x7C) to this lobby.
//
// Datagrams (little-endian; [0] 0x7C, [1] type):
//   0 query (10): [2..5] 0 [6..9] query number; broadcast
//   1 game information (81 + n): [2..5] version [6..9] query number
//     answered [10] reported players [11] reported maximum [12..15]
//     transport id [16] password flag [17..80] name, zero-padded
//     [81..] settings data when 81 + n <= 1,072
//   2 join request (42): [2..5] transport id [6..9] member id [10..41]
//     the password, cut to 32 bytes, zero-padded (zero without a password)
//   3 join answer (11): [2..5] result [6..9] transport id [10] slot
#include "library/net/CQLobby.h"

class CQSocket;

class CQUDPLobby : public CQLobby
{
    QCLASS_DECLARE(CQUDPLobby)

public:
    enum : uint8_t
    {
        DATAGRAM_MARK = 0x7C,
        DGRAM_QUERY = 0,
        DGRAM_GAME_INFO = 1,
        DGRAM_JOIN_REQUEST = 2,
        DGRAM_JOIN_ANSWER = 3,
    };
    enum : uint32_t
    {
        QUERY_BYTES = 10,
        GAME_INFO_BYTES = 81,
        MAX_GAME_INFO_BYTES = 1072,
        NAME_BYTES = 64,
        JOIN_REQUEST_BYTES = 42,
        PASSWORD_BYTES = 32,
        JOIN_ANSWER_BYTES = 11,
        BROWSE_SESSION_ID = 0x7D,
        QUERY_INTERVAL_MS = 1000,
        LISTING_EXPIRY_MS = 2000,
        JOIN_INTERVAL_MS = 1000,
        JOIN_TIMEOUT_MS = 10000,
        LEAVE_TIMEOUT_MS = 5000,
    };

    CQUDPLobby();
    ~CQUDPLobby() override;

    void Shutdown() override;
    void Close() override;
    void JoinGame(const TGameInfo* pGame, uint8_t ucOwnSlot) override;
    void Connect(int iSlot, const void* pRawAddress) override;
    void LeaveGame() override;
    void Update() override;

    virtual void OpenBrowser(int iFamily);
    virtual void HostUDPGame(int iFamily, uint16_t uPort, const TGameInfo* pGame);
    virtual void FindGames(uint16_t uPort);
    virtual void SendQuery();
    virtual void RequestJoin(const TGameInfo* pGame, const CQString* pPassword);
    virtual void SendJoinRequest();

    // The session's raw handler of the first byte 0x7C.
    static void OnDatagram(const uint8_t* pData, int iLength, CQNetAddress* pFrom, CQSocket* pSocket,
                           void* pUserData);

    CQSocket* GetSocket() const { return m_pSocket; }
    // A game's own session takes the socket over: the lobby's own session
    // goes and the socket is the caller's; null when the lobby made none.
    CQSocket* ReleaseSocket();
    // Called (once) right before the lobby deletes or forgets its socket,
    // for a session that shares it; null clears.
    using TSocketWatcher = void (*)(void* pUserData);
    void SetSocketWatcher(TSocketWatcher pfnWatcher, void* pUserData);
    uint32_t GetSessionId() const { return m_uSessionId; }
    uint32_t GetMemberId() const { return m_uMemberId; }
    uint32_t GetQueryNumber() const { return m_uQueryNumber; }
    bool IsListing() const { return m_bListing != 0; }
    bool IsJoining() const { return m_bJoining != 0; }
    bool IsLeaving() const { return m_bLeaving != 0; }
    const TGameInfo& GetJoinTarget() const { return m_kJoinTarget; }

protected:
    // Deletes the session and the socket when this lobby made them.
    void DeleteOwnSession();
    // The watcher, told that the socket goes, is cleared.
    void NotifySocketWatcher();
    // A socket and a session on it (with the raw handler); false when the
    // socket cannot be made.
    bool OpenSession(int iFamily, uint32_t uSessionId, uint16_t uBindPort, bool bBind);
    void HandleQuery(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom);
    void HandleGameInfo(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom);
    void HandleJoinRequest(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom);
    void HandleJoinAnswer(const uint8_t* pData, uint32_t uLength, CQNetAddress* pFrom);
    void SendAnswer(int32_t iResult, uint8_t ucSlot, CQNetAddress* pTo);
    // Step 1 of Update while a leave goes on; true when it used the call.
    bool UpdateLeave();

    CQSocket* m_pSocket = nullptr;
    uint32_t m_uSessionId = BROWSE_SESSION_ID;
    uint32_t m_uMemberId = 0;
    uint32_t m_uHostPort = 0;
    TGameInfo m_kJoinTarget;
    uint8_t m_bOwnsSession = 1;
    TSocketWatcher m_pfnSocketWatcher = nullptr;
    void* m_pSocketWatcherData = nullptr;
    uint32_t m_uLastQueryTime = 0;
    uint8_t m_bListing = 0;
    uint32_t m_uQueryPort = 0;
    uint32_t m_uQueryNumber = 0;
    uint32_t m_uLastJoinRequest = 0;
    uint8_t m_bJoining = 0;
    uint32_t m_uJoinStart = 0;
    CQString m_strJoinPassword;
    uint8_t m_bLeaving = 0;
    uint32_t m_uLeaveStart = 0;
};
