#pragma once
// The game's own datagram session on the lobby's socket and its lockstep
// queue, from the start in the staging room to the switch into the game.
// The session is made inactive beside the lobby's (which keeps reading the
// socket while the map loads); the map's queue is made once its peers are
// known and the map takes it; the switch hands the socket to the game.
#include <cstdint>
#include <memory>

class CGameEventQueue;
class CQMPEventQueue;
class CQNetSession;
class CQSocket;
class CQUDPLobby;
class CStagingSessionLink;

class CStagingGameSession
{
public:
    enum : uint32_t { NO_TIMEOUT = 0xFFFFFFFFu, GAME_QUEUE_TIMEOUT_MS = 2000 };

    CStagingGameSession() = default;
    ~CStagingGameSession();
    CStagingGameSession(const CStagingGameSession&) = delete;
    CStagingGameSession& operator=(const CStagingGameSession&) = delete;

    // On the lobby session's socket: id = the lobby's + 1, the own slot,
    // inactive, the lobby's longest interval and no peer time-out. False
    // without a socket.
    bool Open(const CQNetSession& kLobby, uint8_t ucLocalIndex, uint32_t uLongestIntervalMs);
    // The lobby whose socket the session shares: when the lobby's socket
    // goes before the switch, the session forgets it.
    void WatchLobby(CQUDPLobby& kLobby);
    // The queue index's peer at the lobby session's address of the slot,
    // timed; false when the lobby session knows no address there.
    bool AddPeer(CQNetSession& kLobby, uint8_t ucQueueIndex, uint8_t ucLobbySlot);
    // The map's queue over the lockstep queue on the session (not started);
    // the caller (the map) owns it. Null without an open session or when
    // made already.
    CGameEventQueue* MakeMapQueue();
    // The lockstep queue while its map's queue lives; null otherwise.
    CQMPEventQueue* Queue() const;
    // The session while this object or the map's queue holds it.
    CQNetSession* Session() const;
    // The switch into the game: the socket becomes the game session's
    // (pSocket, released by the lobby; null: the session does not own it),
    // the session active, the minimum offset set, the queue started.
    bool Begin(CQSocket* pSocket, float fMinEventsOffset);
    bool IsBegun() const { return m_bBegun; }

private:
    friend class CStagingSessionLink;
    static void OnLobbySocketGone(void* pUserData);
    void OnLinkGone();
    void StopWatching();

    // Owned until the map's queue takes it.
    std::unique_ptr<CQNetSession> m_spSession;
    CQNetSession* m_pSession = nullptr;
    CQMPEventQueue* m_pQueue = nullptr;
    // The session's link inside the lockstep queue, while it lives.
    CStagingSessionLink* m_pLink = nullptr;
    CQUDPLobby* m_pLobby = nullptr;
    uint8_t m_ucLocalIndex = 0;
    bool m_bBegun = false;
};
