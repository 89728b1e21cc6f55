#pragma once
// IFactionView: what an actor asks of its faction object (the map's faction
// list holds them, indexed by the actor's faction minus 1). The default view
// hands the game's faction (CFaction) its registrations and asks it about
// commanders, officers, leaders and computer players; a bare faction base
// only lists its units.
#include <cstdint>
#include <list>

#include "library/foundation/CQAllocator.h"

class Actor;
class CBaseFaction;
class CQObject;

class IFactionView
{
public:
    virtual ~IFactionView() = default;

    virtual uint8_t GetTeam(CBaseFaction& kFaction);
    virtual uint8_t GetSlot(CBaseFaction& kFaction);
    // Adds the actor to the faction's object list once, at its end.
    virtual void Register(CBaseFaction& kFaction, Actor& kActor);
    virtual void Unregister(CBaseFaction& kFaction, Actor& kActor);
    // The faction's objects, in the order they joined.
    virtual const std::list<CQObject*, CQSTLAllocator<CQObject*>>& GetObjects(CBaseFaction& kFaction);
    virtual bool IsAIEnabled(CBaseFaction& kFaction);
    virtual bool IsCommanderOrOfficer(CBaseFaction& kFaction, Actor& kActor);
    // The faction's commander.
    virtual bool IsLeader(CBaseFaction& kFaction, Actor& kActor);

    // The installed view, else the default one.
    static IFactionView& Get();
    static void SetCurrent(IFactionView* pView);
};
