/*
 * Registers the map's event manager and event classes, and answers the saved-game calls with plain
 * success.
 */
#include "Src/Common/World/MapEvents.h"

bool CMapEvents::Load(CQVarObject&)
{
    return true;
}

bool CMapEvents::Save(CQVarObject&)
{
    return true;
}

CQObject* CMOEvent::CreateInstance()
{
    return new CMOEvent;
}

QCLASS_REGISTER(CMapEvents, CQEventManager)
QCLASS_REGISTER_EX(CMOEvent, CQEvent, "CMOEvent", &CMOEvent::CreateInstance)
