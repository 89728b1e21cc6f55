#pragma once
// What the application asks of a map's event queue (single-player, lockstep
// or replay): its kind, pausing, the network poll, posting a console line
// as a simulation event, the transport's statistics and ping, and the text
// messages to players. The multiplayer layer implements it.
#include <cstdint>

class CQString;

class IGameEventQueue
{
public:
    enum TKind
    {
        QUEUE_SINGLE_PLAYER,
        QUEUE_REPLAY,
        QUEUE_MULTIPLAYER,
    };
    // The player number the local machine pauses and resumes for.
    enum : uint8_t { LOCAL_PAUSE_PLAYER = 255 };
    // The peer of GetPing that averages over all peers.
    enum : int { ALL_PEERS = -1 };

    // The network transport's counters.
    struct TTransportStats
    {
        int32_t m_iTotalPackets = 0;
        int32_t m_iOutOfOrderPackets = 0;
        int32_t m_iResentPackets = 0;
        int32_t m_iSentBytes = 0;
        int32_t m_iMinPacketSize = 0;
        int32_t m_iMaxPacketSize = 0;
    };

    virtual ~IGameEventQueue() = default;

    virtual TKind GetKind() = 0;
    virtual bool IsNetworked() = 0;
    // True while paused.
    virtual bool IsPaused() = 0;
    virtual void SetPause(bool bPause, uint8_t ucPlayer, bool bPlayerRequest) = 0;
    // Receives from the network.
    virtual void Poll() = 0;
    // The line runs inside the simulation step of its time on every machine.
    virtual void PostConsoleLine(const CQString& text) = 0;

    // The lockstep queue's network transport; false for every other queue
    // and before the transport exists.
    virtual bool HasTransport() { return false; }
    virtual void GetTransportStats(TTransportStats& rStats) { rStats = TTransportStats(); }
    // Milliseconds; ALL_PEERS averages.
    virtual int GetPing(int /*iPeer*/) { return 0; }
    // A text from the player (0-based) to every player, reported locally too;
    // the kind byte and the point travel with it.
    // The stall indicator's view of a lockstep queue: whether it has started,
    // the player value of a slot (0 to 5; 0 for none), and whether the queue
    // has that player and whether the player lags.
    virtual bool HasStarted() { return false; }
    virtual int GetSlotPlayer(int /*iSlot*/) { return 0; }
    virtual bool HasPlayer(int /*iPlayer*/) { return false; }
    virtual bool IsPlayerLagging(int /*iPlayer*/) { return false; }
    // Asks a networked game to end for every player with the code.
    virtual void RequestExit(int /*iCode*/) {}
    virtual void SendText(int /*iPlayer*/, const char16_t* /*pszText*/, uint8_t /*ucKind*/, float /*fX*/,
                          float /*fY*/)
    {
    }
};
