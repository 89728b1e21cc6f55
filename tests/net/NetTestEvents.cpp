/*
 * Carries one integer behind the base event fields, under the same "value" key for loading and
 * saving, and on execution passes itself to a process-wide sink, if one is set.
 */
#include "tests/net/NetTestEvents.h"

#include "library/foundation/CQSID.h"

CNetTestCommand::ISink* CNetTestCommand::s_pSink = nullptr;

void CNetTestCommand::Execute()
{
    if (s_pSink)
        s_pSink->OnCommand(*this);
}

bool CNetTestCommand::Load(CQVarObject& source)
{
    int iValue = 0;
    if (!CEvent::Load(source) || !source.GetInt(CQSID("value", true), iValue))
        return false;
    // Assigned only after both reads succeed, so a failed load keeps the old value.
    m_iValue = iValue;
    return true;
}

bool CNetTestCommand::Save(CQVarObject& target)
{
    return CEvent::Save(target) && target.SetInt(CQSID("value", true), m_iValue);
}

QCLASS_REGISTER(CNetTestCommand, CQEventQueue::CEvent)
