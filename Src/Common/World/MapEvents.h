#pragma once
// The map's manager of events about map objects, and the map-object event
// the class registry creates by class. Posting, queueing, handlers and
// delivery are the engine manager's; the manager adds the load and save of
// its queued events to the map's saved game, which keep nothing so far.
#include "library/foundation/CQEvent.h"

class CQVarObject;

class CMapEvents : public CQEventManager
{
    QCLASS_DECLARE(CMapEvents)

public:
    CMapEvents() = default;
    ~CMapEvents() override = default;

    // The queued events from and into the map's saved-game record. True.
    virtual bool Load(CQVarObject& vars);
    virtual bool Save(CQVarObject& vars);
};

class CMOEvent : public CQEvent
{
    QCLASS_DECLARE(CMOEvent)

public:
    CMOEvent() = default;
    ~CMOEvent() override = default;

    // The class record's factory: a cleared event from the memory manager.
    static CQObject* CreateInstance();
};
