/*
 * Wraps one of the library's event queues as the game's queue: the factories choose the queue, and
 * the methods pass each call on to it.
 */
#include "Src/Game/App/CGameEventQueue.h"

#include "Src/Game/Console/CGameConsole.h"
#include "library/net/CQSPEventQueue.h"

CGameEventQueue::CGameEventQueue(CQEventQueue* pQueue) : CNetEventQueueBridge(pQueue) {}

CGameEventQueue::~CGameEventQueue() = default;

CGameEventQueue* CGameEventQueue::CreateSinglePlayer()
{
    return new CGameEventQueue(new CQSPEventQueue);
}

CGameEventQueue* CGameEventQueue::CreateReplay(CQVarObject& kRecording)
{
    CQReplayEventQueue* pReplay = new CQReplayEventQueue;
    pReplay->LoadEvents(kRecording);
    return new CGameEventQueue(pReplay);
}

IGameEventQueue::TKind CGameEventQueue::GetKind()
{
    // The replay test comes first, because IsNetworked alone would report a replay as one of the
    // other two kinds.
    if (CQReplayEventQueue::DynamicCast(&GetQueue()))
        return QUEUE_REPLAY;
    return GetQueue().IsNetworked() ? QUEUE_MULTIPLAYER : QUEUE_SINGLE_PLAYER;
}

bool CGameEventQueue::IsNetworked()
{
    return GetQueue().IsNetworked();
}

bool CGameEventQueue::IsPaused()
{
    // The base class is named because a plain IsPaused() would call this method again without end.
    return CNetEventQueueBridge::IsPaused();
}

void CGameEventQueue::SetPause(bool bPause, uint8_t ucPlayer, bool bPlayerRequest)
{
    GetQueue().Pause(bPause, ucPlayer, bPlayerRequest ? 0 : 1);
}

void CGameEventQueue::Poll()
{
    GetQueue().Update();
}

void CGameEventQueue::PostConsoleLine(const CQString& text)
{
    // The queue keeps a copy; this one goes with the call.
    CGameConsole::CEvent kEvent(text);
    GetQueue().AddEvent(&kEvent);
}

void CGameEventQueue::SendText(int iPlayer, const char16_t* pszText, uint8_t ucKind, float fX, float fY)
{
    const float afValues[2] = {fX, fY};
    // The player number is cut to 8 bits, so it must lie in 0 to 255; 256 would arrive as 0.
    GetQueue().SendText(static_cast<uint8_t>(iPlayer), pszText, ucKind, afValues);
}
