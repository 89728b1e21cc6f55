/*
 * Feeds the tick text events from a list kept in step order. SetTime counts the steps and m_uNext
 * marks the next event to hand out; the gate is asked before SetTime, so it looks one step ahead,
 * at m_iSteps + 1. With a recorder set, events are written down when they are deleted, and Replay
 * reads such a recording back into the list.
 */
#include "Src/Game/GameMap/CScriptedEventQueue.h"

#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"

// Holds its own copy of the event, since adding to the vector may move its entries. The queue is
// only referred to and must outlive the event.
class CScriptedEventQueue::CTextEvent : public CMapEventQueue::CEvent
{
public:
    CTextEvent(CScriptedEventQueue& kQueue, const TScriptEvent& kEvent) : m_kQueue(kQueue), m_kEvent(kEvent) {}
    void Execute() override
    {
        if (m_kQueue.m_pfnHandler)
            m_kQueue.m_pfnHandler(m_kEvent.m_strText, m_kQueue.m_pUser);
    }

    CScriptedEventQueue& m_kQueue;
    TScriptEvent m_kEvent;
};

CScriptedEventQueue::~CScriptedEventQueue() = default;

bool CScriptedEventQueue::Add(int32_t iStep, const std::string& strText)
{
    if (iStep < 1 || strText.size() > MAX_TEXT || (!m_vecEvents.empty() && iStep < m_vecEvents.back().m_iStep))
        return false;
    m_vecEvents.push_back({iStep, strText});
    return true;
}

bool CScriptedEventQueue::Replay(CQVarObject& kRecording)
{
    CQVarObjectPtr spEvents = kRecording.GetChild(CQSID("events", true), false);
    if (!spEvents)
        return true;
    // Entries gather here first, so a bad one makes Replay fail with the queue's list unchanged.
    // Steps may repeat but not fall, starting from the last event already held.
    std::vector<TScriptEvent> vecRead;
    int32_t iLast = m_vecEvents.empty() ? 1 : m_vecEvents.back().m_iStep;
    for (int32_t k = 0;; k++)
    {
        CQVarObjectPtr spEntry = spEvents->GetChild(CQSID::FromNumber(k), false);
        if (!spEntry)
            break;
        int iStep = 0;
        CQString strText;
        if (!spEntry->GetInt(CQSID("step", true), iStep) || !spEntry->GetStr(strText, CQSID("text", true)))
            return false;
        const std::string text = strText.GetText();
        if (iStep < iLast || text.size() > MAX_TEXT)
            return false;
        iLast = iStep;
        vecRead.push_back({iStep, text});
    }
    m_vecEvents.insert(m_vecEvents.end(), vecRead.begin(), vecRead.end());
    return true;
}

bool CScriptedEventQueue::CanAdvance()
{
    // With 4 steps run, an event for step 5 closes the gate until it is handed out, while one for
    // step 6 leaves it open.
    return m_uNext >= m_vecEvents.size() || m_vecEvents[m_uNext].m_iStep > m_iSteps + 1;
}

void CScriptedEventQueue::SetTime(TFixp xTime)
{
    CMapEventQueue::SetTime(xTime);
    m_iSteps++;
}

bool CScriptedEventQueue::GetEvent(CEvent*& rpEvent)
{
    rpEvent = nullptr;
    // Events of steps already run are dropped, never run late.
    while (m_uNext < m_vecEvents.size() && m_vecEvents[m_uNext].m_iStep <= m_iSteps)
        m_uNext++;
    if (m_uNext < m_vecEvents.size() && m_vecEvents[m_uNext].m_iStep == m_iSteps + 1)
        rpEvent = new CTextEvent(*this, m_vecEvents[m_uNext++]);
    return true;
}

void CScriptedEventQueue::DeleteEvent(CEvent* pEvent)
{
    CTextEvent* pText = static_cast<CTextEvent*>(pEvent);
    if (pText && m_pRecorder)
    {
        CQVarObjectPtr spEvents = m_pRecorder->GetChild(CQSID("events", true), true);
        CQVarObjectPtr spEntry = spEvents ? spEvents->GetChild(CQSID::FromNumber(m_iRecorded), true) : CQVarObjectPtr();
        if (spEntry)
        {
            spEntry->SetInt(CQSID("step", true), m_iSteps);
            spEntry->SetVar(CQSID("text", true), str(CQString(pText->m_kEvent.m_strText.c_str())));
            // Only written entries are counted, which keeps the numbers free of gaps; Replay stops
            // at the first missing number.
            m_iRecorded++;
        }
    }
    delete pText;
}

void CScriptedEventQueue::SetCheckSum(int32_t iSum)
{
    m_vecChecksums.push_back({m_iSteps, iSum});
}
