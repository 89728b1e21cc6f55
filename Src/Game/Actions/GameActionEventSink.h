#pragma once
// CMapActionEventSink: the actions' issuing path into a running map's
// lockstep queue. Each event goes to the network library's queue behind the
// map's queue, which keeps its own copy and hands it to the step of its
// time on every machine.
#include "Src/Game/Actions/Action.h"

class CNetEventQueueBridge;

class CMapActionEventSink : public IEventQueue
{
public:
    // Not owned.
    explicit CMapActionEventSink(CNetEventQueueBridge& kQueue) : m_pQueue(&kQueue) {}

    bool AddEvent(CQEventQueue::CEvent& kEvent) override;
    CNetEventQueueBridge* GetQueue() const { return m_pQueue; }

private:
    CNetEventQueueBridge* m_pQueue;
};
