/*
 * Gives actors extra actions while an area's aura affects them. Attach keeps the parameter list,
 * and FindEntry picks an actor's table from it, which decides whether the aura affects the actor
 * at all. Entering adds the table's actions and leaving removes them by the same names; both then
 * refresh the rally markers and tell the local player's interface.
 */
#include "Src/Game/Actions/AreaActions.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
CQSID AreaKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The action names of an entry in its order, without the hidden ones.
template <class TVisit>
void ForEachAreaAction(CQVarObject& kEntry, TVisit&& fnVisit)
{
    // The visitor cannot stop the walk, so one that wants a single result must ignore later names
    // itself.
    CQVarIterator* pIterator = nullptr;
    kEntry.CreateIterator(pIterator);
    while (pIterator) {
        const CQSID sidName = pIterator->GetName();
        const CQString strName = sidName.GetText();
        if (!sidName.IsNull() && strName.GetText()[0] != '%')
            fnVisit(sidName, *pIterator);
        CQVarIterator::NextVisible(pIterator);
    }
}
}  // namespace

bool AreaActions::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CAuraController::Attach(pOwner, pParams))
        return false;
    // Kept only once the base class has accepted the attachment. A null list is allowed and leaves
    // FindEntry with nothing to find.
    m_spParams = CQVarObjectPtr(pParams);
    return true;
}

CQVarObjectPtr AreaActions::FindEntry(Actor& kActor)
{
    CQVarObject* pParams = m_spParams.Get();
    if (!pParams)
        return CQVarObjectPtr();
    if (BaseMap* pMap = kActor.GetMap()) {
        // A table under the map name replaces the definition's table completely; the two are not
        // merged. An unnamed actor goes straight to its definition.
        const std::string strName = pMap->GetObjectName(int32_t(kActor.CMapObject::GetHandle()));
        const CQSID sidName = strName.empty() ? CQSID() : CQSID(strName.c_str(), false);
        if (!sidName.IsNull())
            if (CQVarObjectPtr spEntry = pParams->GetChild(sidName, false))
                return spEntry;
    }
    const CQSID sidDefinition = kActor.GetDefinitionId();
    return sidDefinition.IsNull() ? CQVarObjectPtr() : pParams->GetChild(sidDefinition, false);
}

CQSID AreaActions::GetDefaultActionName(Actor& kActor)
{
    CQVarObjectPtr spEntry = FindEntry(kActor);
    CQSID sidDefault;
    if (!spEntry)
        return sidDefault;
    ForEachAreaAction(*spEntry, [&](const CQSID& sidName, CQVarIterator&) {
        int iValue = 0;
        // The null test keeps the first match: with values 0, 1 and 2 in iteration order, the
        // second name is returned.
        if (sidDefault.IsNull() && spEntry->GetInt(sidName, iValue) && iValue > 0)
            sidDefault = sidName;
    });
    return sidDefault;
}

bool AreaActions::CanAffect(CMapObject& kObject, const CQSID&)
{
    Actor* pActor = Actor::DynamicCast(&kObject);
    return pActor && FindEntry(*pActor);
}

void AreaActions::Notify(Actor& kActor, const char* pszEvent)
{
    if (kActor.GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return;
    // A double holds any 32-bit handle exactly, so the interface gets it unrounded.
    IUIEvents::Send(pszEvent, {{"argOfficer", double(kActor.CMapObject::GetHandle())}});
}

void AreaActions::OnTargetEnter(CMapObject& kObject, const CQSID&)
{
    Actor* pActor = Actor::DynamicCast(&kObject);
    CQVarObjectPtr spEntry = pActor ? FindEntry(*pActor) : CQVarObjectPtr();
    if (!spEntry)
        return;
    CMapObject* pOwner = CMapObject::DynamicCast(GetOwner());
    // Stays 0 when the aura's owner is not a map object.
    const uint32_t hArea = pOwner ? pOwner->GetHandle() : 0;
    ForEachAreaAction(*spEntry, [&](const CQSID& sidName, CQVarIterator&) {
        // The area is recorded only after a successful add, so an action whose add was refused is
        // not tied to this area.
        if (pActor->AddAction(sidName, sidName, nullptr, nullptr))
            if (CAction* pAction = pActor->FindAction(sidName))
                pAction->SetAreaObject(hArea);
    });
    pActor->RefreshRallyMarkers();
    Notify(*pActor, "UNIT_AREAACTIONSON");
}

void AreaActions::OnTargetLeave(CMapObject& kObject, const CQSID&)
{
    Actor* pActor = Actor::DynamicCast(&kObject);
    // The table is looked up again instead of being remembered, so the actor's map name and
    // definition must be the same as on entry for the same actions to go.
    CQVarObjectPtr spEntry = pActor ? FindEntry(*pActor) : CQVarObjectPtr();
    if (!spEntry)
        return;
    ForEachAreaAction(*spEntry, [&](const CQSID& sidName, CQVarIterator&) { pActor->RemoveAction(sidName); });
    pActor->RefreshRallyMarkers();
    Notify(*pActor, "UNIT_AREAACTIONSOFF");
}

bool AreaActionsGizmo::GetVar(CQSID sidName, CQVariant& out)
{
    // Answered before the base class, so a sight value stored on the object has no effect.
    if (sidName == AreaKey("sight"))
        return out.AssignFrom(int_(0));
    return CGameObject::GetVar(sidName, out);
}

int AreaActionsGizmo::GetFaction()
{
    int iFaction = 0;
    // A missing variable gives faction 0.
    return CGameObject::GetInt(AreaKey("faction"), iFaction) ? iFaction : 0;
}

QCLASS_REGISTER(AreaActions, CAuraController)
QCLASS_REGISTER(AreaActionsGizmo, CGameObject)
