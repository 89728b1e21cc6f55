/*
 * Answers an actor's questions about its faction through replaceable virtual methods. Get picks
 * the object that replies: the one last given to SetCurrent, or a built-in default. Each method
 * that needs more than the base class offers first casts the faction to CFaction; when the cast
 * fails, the membership methods work on the base's unit list and the yes-or-no questions get
 * false.
 */
#include "Src/Game/Actors/FactionView.h"

#include <algorithm>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"

namespace
{
IFactionView* s_pCurrent = nullptr;
}

uint8_t IFactionView::GetTeam(CBaseFaction& kFaction)
{
    return kFaction.GetTeam();
}

uint8_t IFactionView::GetSlot(CBaseFaction& kFaction)
{
    return kFaction.GetIndex();
}

void IFactionView::Register(CBaseFaction& kFaction, Actor& kActor)
{
    if (CFaction* pFaction = CFaction::DynamicCast(&kFaction)) {
        pFaction->Register(&kActor);
        return;
    }
    CBaseFaction::TUnitList& lstUnits = kFaction.GetUnits();
    // The search keeps a repeated registration from adding a duplicate entry.
    if (std::find(lstUnits.begin(), lstUnits.end(), static_cast<CQObject*>(&kActor)) == lstUnits.end())
        lstUnits.push_back(&kActor);
}

void IFactionView::Unregister(CBaseFaction& kFaction, Actor& kActor)
{
    if (CFaction* pFaction = CFaction::DynamicCast(&kFaction)) {
        pFaction->Unregister(&kActor);
        return;
    }
    // An actor that is not listed leaves the list unchanged.
    kFaction.GetUnits().remove(static_cast<CQObject*>(&kActor));
}

const std::list<CQObject*, CQSTLAllocator<CQObject*>>& IFactionView::GetObjects(CBaseFaction& kFaction)
{
    return kFaction.GetUnits();
}

bool IFactionView::IsAIEnabled(CBaseFaction& kFaction)
{
    CFaction* pFaction = CFaction::DynamicCast(&kFaction);
    return pFaction && pFaction->IsAIEnabled(true);
}

bool IFactionView::IsCommanderOrOfficer(CBaseFaction& kFaction, Actor& kActor)
{
    CFaction* pFaction = CFaction::DynamicCast(&kFaction);
    return pFaction && pFaction->IsCommanderOrOfficer(&kActor);
}

bool IFactionView::IsLeader(CBaseFaction& kFaction, Actor& kActor)
{
    // The commander leads the faction.
    CFaction* pFaction = CFaction::DynamicCast(&kFaction);
    return pFaction && pFaction->GetCommander() && static_cast<Actor*>(pFaction->GetCommander()) == &kActor;
}

IFactionView& IFactionView::Get()
{
    static IFactionView s_Default;
    return s_pCurrent ? *s_pCurrent : s_Default;
}

void IFactionView::SetCurrent(IFactionView* pView)
{
    // Only the pointer is kept, so the view must outlive its installation; null brings the default
    // back.
    s_pCurrent = pView;
}
