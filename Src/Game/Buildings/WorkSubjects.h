#pragma once
// What the action kinds and the work states need of construction sites,
// production queues, buildings and artifacts, and of the progress gauge and
// the item grant. IWorkSubjects finds them on a map object; the default one
// finds the sites, queues, buildings and artifacts, shows no gauge and
// grants items through the game database.
#include <cstdint>

#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class Actor;
class CMapObject;
class CQVarObject;
class CRes;

// A construction site.
class IConstructionSite
{
public:
    virtual ~IConstructionSite() = default;
    // Advances the construction by the time in the phase: 1 a phase ended,
    // 2 the construction is complete, anything else while it goes on.
    virtual int UpdateProgress(TFixp xElapsed, int iPhase) = 0;
    // Gives the site's cost back to its faction.
    virtual void RefundCost() = 0;
};

// A building's production queue.
class IProductionQueue
{
public:
    virtual ~IProductionQueue() = default;
    // Checks and pays the cost and queues one unit (only checks with
    // bCheckOnly); false on failure.
    virtual bool StartProduction(bool bCheckOnly, bool bInstant, const CQSID& sidDefinition) = 0;
    virtual int CountOfDef(const CQSID& sidDefinition) = 0;
    virtual bool Contains(const CQSID& sidDefinition) = 0;
    virtual bool CancelProduction() = 0;
    // The number of orders it holds.
    virtual int GetEntryCount() = 0;
};

// A building's repair.
class IBuilding
{
public:
    virtual ~IBuilding() = default;
    // True while its health is below its maximum.
    virtual bool NeedsRepair() = 0;
    // Repairs it for the elapsed time; true while the repair can go on.
    virtual bool CalcRepairCost(TFixp xElapsed) = 0;
};

// A pickable object; its "drop_id" variable names what picking it up grants.
class IArtifact
{
public:
    virtual ~IArtifact() = default;
    // The actor picking it up (set: busy), or null.
    virtual Actor* GetPicker() = 0;
    virtual void SetPicker(Actor* pPicker) = 0;
};

// A switch that a unit operates; it ends the unit's operate state itself.
class ISwitchUse
{
public:
    virtual ~ISwitchUse() = default;
    // False when the switch refuses the user.
    virtual bool StartUse(Actor& kUser) = 0;
    virtual void EndUse(Actor& kUser, bool bDone) = 0;
    virtual CQSID GetUseAnim() = 0;
    virtual TFixp GetUseDuration() = 0;
};

class IWorkSubjects
{
public:
    virtual ~IWorkSubjects() = default;

    // The object when it is a construction site (Construction.cpp).
    virtual IConstructionSite* FindConstructionSite(CMapObject& kObject);
    // The building's production queue, created when missing and asked to
    // (UnitsQueue.cpp).
    virtual IProductionQueue* FindProductionQueue(Actor& kActor, bool bCreate);
    virtual IBuilding* FindBuilding(CMapObject& kObject);
    virtual IArtifact* FindArtifact(CMapObject& kObject);
    // The object when it is a switch (Switch.cpp).
    virtual ISwitchUse* FindSwitch(CMapObject& kObject);

    // A progress gauge of the kind ("upgrade", "pickitem") bound to the
    // object, reading "max_progress" and "cur_progress" from the source;
    // null when none is shown. Removing takes it off the map's selection
    // objects and deletes it.
    virtual void* CreateProgressDisplay(CMapObject&, const char* /*pszKind*/, CQVarObject& /*kSource*/)
    {
        return nullptr;
    }
    virtual void RemoveProgressDisplay(void*) {}

    // The drop-table entry's item for the faction (the game database's
    // PickUpItem); false when nothing was given.
    virtual bool PickUpItem(int iDropId, int iFaction, bool bLocalPlayerOnly, bool bPlaySound);

    static IWorkSubjects& Get();
    static void SetCurrent(IWorkSubjects* pSubjects);
};
