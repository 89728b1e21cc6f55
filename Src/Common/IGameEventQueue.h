#pragma once
// What the application asks of a map's event queue (single-player, lockstep
// or replay): its kind, pausing, the network poll and posting a console line
// as a simulation event. The multiplayer layer implements it.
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
};
