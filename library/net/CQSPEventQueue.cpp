/*
 * Holds two event queues that drive a simulation by the same cycle: SetTime moves the clock,
 * GetEvent is called until it yields null, and CanAdvance tells whether the next step may run. The
 * first queue is fed by AddEvent, the second by LoadEvents before the replay starts. Both own the
 * events in their list until GetEvent hands one out.
 */
#include "library/net/CQSPEventQueue.h"

#include "library/foundation/CQLog.h"
#include "library/foundation/CQSID.h"

CQSPEventQueue::CQSPEventQueue() = default;

CQSPEventQueue::~CQSPEventQueue()
{
    for (CEvent* pEvent : m_lstEvents)
        delete pEvent;
}

// An event due at the current time blocks the step, so GetEvent has to drain the due events first.
bool CQSPEventQueue::CanAdvance()
{
    for (CEvent* pEvent : m_lstEvents)
        if (pEvent->m_fTime <= m_fTime)
            return false;
    return true;
}

void CQSPEventQueue::SetTime(TFixp fTime)
{
    m_fTime = fTime;
}

bool CQSPEventQueue::GetEvent(CEvent*& rpEvent)
{
    rpEvent = nullptr;
    if (m_bPaused)
    {
        m_iError = ERROR_NOT_NOW;
        return false;
    }
    // Takes the first due event in order of adding. With nothing due the call still returns true
    // and leaves rpEvent null; false is kept for a paused queue.
    for (auto it = m_lstEvents.begin(); it != m_lstEvents.end(); ++it)
        if ((*it)->m_fTime <= m_fTime)
        {
            rpEvent = *it;
            m_lstEvents.erase(it);
            RecordEvent(rpEvent);
            break;
        }
    return true;
}

bool CQSPEventQueue::AddEvent(CEvent* pEvent)
{
    if (!pEvent)
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    // The copy is made from a stamped image of the event, which keeps its own
    // fields.
    const TFixp fOldTime = pEvent->m_fTime;
    const uint8_t ucOldPlayer = pEvent->m_ucPlayer;
    pEvent->m_fTime = m_fTime;
    pEvent->m_ucPlayer = 1;
    CEvent* pCopy = CopyThroughBytes(pEvent);
    // Restored before the result is checked, so a failed copy also leaves the caller's event
    // unchanged.
    pEvent->m_fTime = fOldTime;
    pEvent->m_ucPlayer = ucOldPlayer;
    if (!pCopy)
    {
        LogPrintf("NET", "CQSPEventQueue::AddEvent: an event of class %s does not copy\r\n",
                  pEvent->GetClass()->m_pszName);
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    m_lstEvents.push_back(pCopy);
    return true;
}

CQReplayEventQueue::CQReplayEventQueue() = default;

CQReplayEventQueue::~CQReplayEventQueue()
{
    for (CEvent* pEvent : m_lstEvents)
        delete pEvent;
}

bool CQReplayEventQueue::CanAdvance()
{
    // Past the recording's last event one step still runs, the one that
    // executes the events taken last; then the simulation stops.
    if (m_lstEvents.empty())
        return m_bTakenSinceStep != 0;
    // Only the front is looked at, so the recording must be in time order. An event at 5 blocks
    // time 5 until GetEvent takes it.
    return m_lstEvents.front()->m_fTime > m_fTime;
}

void CQReplayEventQueue::SetTime(TFixp fTime)
{
    m_fTime = fTime;
    m_bTakenSinceStep = 0;
}

bool CQReplayEventQueue::GetEvent(CEvent*& rpEvent)
{
    rpEvent = nullptr;
    if (m_bPaused)
    {
        m_iError = ERROR_NOT_NOW;
        return false;
    }
    if (!m_lstEvents.empty() && m_lstEvents.front()->m_fTime <= m_fTime)
    {
        rpEvent = m_lstEvents.front();
        m_lstEvents.pop_front();
        m_bTakenSinceStep = 1;
    }
    return true;
}

bool CQReplayEventQueue::AddEvent(CEvent*)
{
    return true;
}

bool CQReplayEventQueue::SetRecorder(CQVarObject* pRecorder)
{
    // The caller hands the object over; one reference of ours ends it.
    if (pRecorder)
    {
        pRecorder->AddRef();
        pRecorder->Release();
    }
    return false;
}

bool CQReplayEventQueue::LoadEvents(CQVarObject& source)
{
    const CQSID sidClass("class_id", true);
    int iClassId = 0;
    for (int32_t n = 1; n > 0; n++)
    {
        CQVarObjectPtr pChild = source.GetChild(CQSID::FromNumber(n), false);
        if (!pChild)
            break;
        int iValue = 0;
        // A section without class_id takes the class of the section before it: if #1 says 7 and #2
        // says nothing, #2 is created as class 7 too.
        if (pChild->GetInt(sidClass, iValue))
            iClassId = iValue;
        CEvent* pEvent = iClassId > 0 ? CreateEvent(static_cast<uint32_t>(iClassId)) : nullptr;
        if (!pEvent || !LoadRecordedEvent(*pEvent, *pChild))
        {
            LogPrintf("NET", "CQReplayEventQueue::LoadEvents: section #%d has no event of class %d\r\n",
                      static_cast<int>(n), iClassId);
            delete pEvent;
            continue;
        }
        m_lstEvents.push_back(pEvent);
    }
    return true;
}

QCLASS_REGISTER(CQSPEventQueue, CQEventQueue)
QCLASS_REGISTER(CQReplayEventQueue, CQEventQueue)
