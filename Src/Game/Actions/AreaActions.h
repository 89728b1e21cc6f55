#pragma once
// Area actions: extra commands that actors get while they stand in a marked
// area of the map. An AreaActionsGizmo marks the area and carries an
// AreaActions aura whose parameter list holds one table per actor map name
// or definition name; each entry of a table names an action template, and
// a value of 1 or more marks the area's default action.
#include "Src/Common/Controllers/AuraController.h"
#include "Src/Common/World/GameObject.h"

class Actor;

class AreaActions : public CAuraController
{
    QCLASS_DECLARE(AreaActions)

public:
    AreaActions() = default;
    ~AreaActions() override = default;

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    // Only actors with an entry.
    bool CanAffect(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetEnter(CMapObject& kObject, const CQSID& sidName) override;
    void OnTargetLeave(CMapObject& kObject, const CQSID& sidName) override;

    // The entry of the actor's map name, else of its definition; null when
    // neither exists.
    CQVarObjectPtr FindEntry(Actor& kActor);
    // The first action of the entry whose value is above 0; null for none.
    CQSID GetDefaultActionName(Actor& kActor);

private:
    // The "UNIT_AREAACTIONSON" / "OFF" event for the local player's actor.
    void Notify(Actor& kActor, const char* pszEvent);

    CQVarObjectPtr m_spParams;
};

// The marker of an area: it reveals nothing and takes its faction from its
// "faction" variable.
class AreaActionsGizmo : public CGameObject
{
    QCLASS_DECLARE(AreaActionsGizmo)

public:
    AreaActionsGizmo() = default;
    ~AreaActionsGizmo() override = default;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    using CGameObject::GetVar;
    int GetFaction() override;
};
