#pragma once
// The game's event queue: one of the network library's queues (single
// player, replay or lockstep) as the map's tick and the application see it.
// A console line travels as a console event of the queue, so it is stamped,
// recorded and replayed like every other simulation event.
#include <cstdint>

#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Game/GameMap/CNetEventQueueBridge.h"

class CQVarObject;

class CGameEventQueue : public CNetEventQueueBridge, public IGameEventQueue
{
public:
    // Takes the queue (owned).
    explicit CGameEventQueue(CQEventQueue* pQueue);
    ~CGameEventQueue() override;

    // Over a new single-player queue.
    static CGameEventQueue* CreateSinglePlayer();
    // Over a replay of the recording's events (sections "#1", "#2", ...).
    static CGameEventQueue* CreateReplay(CQVarObject& kRecording);

    TKind GetKind() override;
    bool IsNetworked() override;
    bool IsPaused() override;
    // A player's request is shown (pause mode 0); any other pauses silently.
    void SetPause(bool bPause, uint8_t ucPlayer, bool bPlayerRequest) override;
    // The queue's per-frame update.
    void Poll() override;
    void PostConsoleLine(const CQString& text) override;
    void SendText(int iPlayer, const char16_t* pszText, uint8_t ucKind, float fX, float fY) override;
};
