/*
 * Finds the production queue of the selected object and either reads it for scripts or sends a
 * command that changes it. The functions go through DisplayedQueue, so a null queue covers both a
 * selection that is no actor and an actor without a queue.
 */
#include "Src/Game/UI/UnitsQueueDisplay.h"

#include <lua.h>

#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actions/UnitsQueueActions.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/UnitsQueue.h"

namespace
{
CUnitsQueue* DisplayedQueue(CMapObject* pSelected)
{
    Actor* pActor = Actor::DynamicCast(pSelected);
    return pActor ? CUnitsQueue::Find(*pActor, false) : nullptr;
}
}  // namespace

bool PushUnitProdQueue(lua_State* L, CMapObject* pSelected)
{
    CUnitsQueue* pQueue = DisplayedQueue(pSelected);
    if (!pQueue || pQueue->GetEntries().empty())
        return false;
    lua_newtable(L);
    pQueue->PushProgress(L);
    return true;
}

bool SendCancelUnitProduction(CMapObject* pSelected, int n)
{
    Actor* pActor = Actor::DynamicCast(pSelected);
    CUnitsQueue* pQueue = DisplayedQueue(pSelected);
    // A queue implies that the actor cast succeeded, so pActor is not null past the first test.
    if (!pQueue || pActor->GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return false;
    const int iSerial = pQueue->GetEntrySerial(n);
    auto* pAction = CastToCancelUnitProductionAction(pActor->FindAction(CQSID("CancelUnitProduce", true)));
    // A serial of 0 counts as no such entry, so nothing is sent for it.
    if (iSerial == 0 || !pAction)
        return false;
    pAction->SetArgument(iSerial);
    return IssueActionEvent(*pAction);
}

bool SendProdQueueRepeat(CMapObject* pSelected, bool bOn)
{
    Actor* pActor = Actor::DynamicCast(pSelected);
    // The queue test comes first and keeps FindAction from being called on a null actor.
    auto* pAction = DisplayedQueue(pSelected) ? CastToSetProdQueueRepeatAction(
                                                    pActor->FindAction(CQSID("SetProdQueueRepeatAction", true)))
                                              : nullptr;
    if (!pAction)
        return false;
    pAction->SetArgument(bOn ? 1 : 0);
    return IssueActionEvent(*pAction);
}

int GetProdQueueRepeat(CMapObject* pSelected)
{
    CUnitsQueue* pQueue = DisplayedQueue(pSelected);
    return pQueue ? (pQueue->GetRepeat() ? 1 : 0) : -1;
}
