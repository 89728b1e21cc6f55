/*
 * Answers team, slot and unit-list requests from the faction itself, through a view that callers
 * fetch with Get and that SetCurrent can replace.
 */
#include "Src/Game/FactionView.h"

#include <algorithm>

#include "Src/Common/BaseFaction.h"
#include "Src/Game/Actor.h"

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
    CBaseFaction::TUnitList& lstUnits = kFaction.GetUnits();
    // Keeps each actor in the list once, however often it is registered.
    if (std::find(lstUnits.begin(), lstUnits.end(), static_cast<CQObject*>(&kActor)) == lstUnits.end())
        lstUnits.push_back(&kActor);
}

void IFactionView::Unregister(CBaseFaction& kFaction, Actor& kActor)
{
    kFaction.GetUnits().remove(static_cast<CQObject*>(&kActor));
}

const std::list<CQObject*, CQSTLAllocator<CQObject*>>& IFactionView::GetObjects(CBaseFaction& kFaction)
{
    return kFaction.GetUnits();
}

IFactionView& IFactionView::Get()
{
    static IFactionView s_Default;
    return s_pCurrent ? *s_pCurrent : s_Default;
}

// Only the pointer is kept, so the view must outlive its use here. Null brings back the shared
// default.
void IFactionView::SetCurrent(IFactionView* pView)
{
    s_pCurrent = pView;
}
