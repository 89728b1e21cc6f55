/*
 * Passes action events to the queue behind the bridge and returns its answer.
 */
#include "Src/Game/Actions/GameActionEventSink.h"

#include "Src/Game/GameMap/CNetEventQueueBridge.h"

bool CMapActionEventSink::AddEvent(CQEventQueue::CEvent& kEvent)
{
    return m_pQueue->GetQueue().AddEvent(&kEvent);
}
