#include "library/shell/CQCursor.h"

#include "platform/window/OSEventSource.h"

void CQWinCursor::Activate()
{
    if (OSEventSource* pSource = OSEventSource::GetCurrent())
        pSource->SetSystemCursor(m_iSystemCursor);
}

QCLASS_REGISTER(CQCursor, CQObject)
QCLASS_REGISTER(CQWinCursor, CQCursor)
