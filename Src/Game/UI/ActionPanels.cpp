/*
 * Fills the action buttons and the special buttons from the selected actors, and keeps each button
 * bound to the actor best placed to carry its action out. UpdateActionButtons gathers candidates,
 * lets CActionCandidates deal them to places and also refreshes the special panel.
 * ChooseButtonActions then works on the buttons as they were filled, swapping a bound action for
 * the same-named action of a better actor. Selection, pending action, map and view target come
 * through virtual getters, so a derived class can supply them from elsewhere.
 */
#include "Src/Game/UI/ActionPanels.h"

#include <limits>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionCandidates.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Selection/GameSelection.h"
#include "library/foundation/CQObjectIDTable.h"

namespace
{
CQSID PanelKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Commander 100, officer 10, any other owner 0.
int PanelRank(CAction& kAction)
{
    Actor* pOwner = kAction.GetActorOwner();
    CFaction* pFaction = pOwner ? CFaction::DynamicCast(pOwner->GetFactionObject()) : nullptr;
    if (!pFaction || !pFaction->IsCommanderOrOfficer(pOwner))
        return 0;
    const Actor* pCommander = pFaction->GetCommander();
    return pCommander == pOwner ? CActionCandidates::RANK_COMMANDER : CActionCandidates::RANK_OFFICER;
}

// Returns 1, 2 or 3 for the three named races and 0 for a missing template, a missing race or
// another name. UpdateSpecialButtons compares the result with the local faction's race number.
int RaceOfTemplate(CAction& kAction)
{
    CAction::CTemplate* pTemplate = kAction.GetTemplate();
    CQSID sidRace;
    if (!pTemplate || !pTemplate->GetSID(PanelKey("race"), sidRace, false))
        return 0;
    if (sidRace == PanelKey("humans"))
        return 1;
    if (sidRace == PanelKey("mutants"))
        return 2;
    return sidRace == PanelKey("aliens") ? 3 : 0;
}

// Matches by name, so it finds an actor's own counterpart of an action bound from another actor;
// null when the actor has none.
CAction* ActionOfId(Actor& kActor, const CQSID& sidAction)
{
    for (CAction* pAction : kActor.GetActions())
        if (pAction && pAction->GetName() == sidAction)
            return pAction;
    return nullptr;
}
}  // namespace

std::vector<uint32_t> CGameActionPanels::GetSelectedIds()
{
    return IActionServices::Get().GetSelection();
}

CAction* CGameActionPanels::GetPendingAction()
{
    return IActionServices::Get().GetSelectionPendingAction();
}

// There is no target point at this level: the argument stays untouched, and
// CountSelectedWithAction then measures no distances.
bool CGameActionPanels::GetViewTarget(Vec3&)
{
    return false;
}

BaseMap* CGameActionPanels::GetCurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

std::vector<CAction*> CGameActionPanels::GetGlobalActions()
{
    return CAction::GetGlobalActions();
}

// Keeps the selection's order and drops zero ids and ids that no longer lead to an actor.
std::vector<Actor*> CGameActionPanels::SelectedActors()
{
    std::vector<Actor*> actors;
    for (uint32_t uId : GetSelectedIds())
        if (Actor* pActor = uId ? CastToActor(FindObjectByID(uId)) : nullptr)
            actors.push_back(pActor);
    return actors;
}

void CGameActionPanels::UpdateActionButtons()
{
    // Emptied first, because the deal below touches only buttons that receive an action.
    for (int i = 1; i <= ACTION_SLOTS; ++i)
        if (uiactbtn* pButton = GetActionButton(i, false))
            pButton->SetAction(nullptr);
    CBaseFaction* pLocal = GetLocalFaction();
    // Team 0 stands for no team here: with it no actor passes the test below and the action
    // buttons stay empty.
    const int iLocalTeam = pLocal ? pLocal->GetTeam() : 0;
    CActionCandidates kCandidates;
    for (Actor* pActor : SelectedActors()) {
        CBaseFaction* pFaction = pActor->GetFactionObject();
        if (iLocalTeam == 0 || !pFaction || pFaction->GetTeam() != iLocalTeam)
            continue;
        for (CAction* pAction : pActor->GetActions()) {
            // Actions with an area object belong to the special buttons, which pick them up with
            // the opposite test.
            if (!pAction || pAction->GetName() == PanelKey("Stop") || pAction->GetAreaObject() != 0 ||
                pAction->GetName() == PanelKey("CancelConstruction") || !pAction->IsVisible(false))
                continue;
            kCandidates.Add({pAction->GetName(), PanelRank(*pAction), pAction->IsSubMenu(), pAction});
        }
    }
    UpdateSpecialButtons();
    const CActionCandidates::TPlaces aPlaces = kCandidates.Deal();
    // Places count from 0 and buttons from 1, so place 0 goes to button 1.
    for (int i = 0; i < CActionCandidates::PLACES; ++i)
        if (uiactbtn* pButton = aPlaces[size_t(i)] ? GetActionButton(i + 1, false) : nullptr)
            pButton->SetAction(aPlaces[size_t(i)]);
}

// Area actions of the selection come first; the faction-wide ones are a fallback for when none was
// placed.
void CGameActionPanels::UpdateSpecialButtons()
{
    for (int i = 1; i <= AREA_SLOTS; ++i)
        if (uiactbtn* pButton = GetActionButton(i, true))
            pButton->SetAction(nullptr);
    // The first special button without an action, or null.
    auto FreeButton = [this]() -> uiactbtn* {
        // Searches again from button 1 on each call, so the panel fills without gaps among the
        // buttons that exist.
        for (int i = 1; i <= AREA_SLOTS; ++i)
            if (uiactbtn* pButton = GetActionButton(i, true); pButton && !pButton->GetAction())
                return pButton;
        return nullptr;
    };
    for (Actor* pActor : SelectedActors()) {
        for (CAction* pAction : pActor->GetActions()) {
            if (!pAction || pAction->GetName() == PanelKey("Stop") || pAction->GetAreaObject() == 0 ||
                !pAction->IsVisible(false))
                continue;
            uiactbtn* pButton = FreeButton();
            // Ends this actor's actions only; for the remaining actors the search fails again in
            // the same way.
            if (!pButton)
                break;
            pButton->SetAction(pAction);
        }
    }
    uiactbtn* pFirst = GetActionButton(1, true);
    // Filling starts at button 1, so an action there means that an area action was placed and the
    // fallback must not overwrite it.
    if (!pFirst || pFirst->GetAction())
        return;
    BaseMap* pMap = GetCurrentMap();
    if (pMap && (pMap->GetKind() == PanelKey("mission") || pMap->GetKind() == PanelKey("special_location")))
        return;
    CBaseFaction* pLocal = GetLocalFaction();
    // Without a local faction -1 matches no action, since RaceOfTemplate never returns a negative
    // number.
    const int iRace = pLocal ? pLocal->GetRace() : -1;
    int iNext = 1;
    for (CAction* pAction : GetGlobalActions()) {
        if (iNext > AREA_SLOTS)
            break;
        if (!pAction || RaceOfTemplate(*pAction) != iRace)
            continue;
        if (uiactbtn* pButton = GetActionButton(iNext, true))
            pButton->SetAction(pAction);
        // Advances even when the button is missing, so each action keeps its place number.
        ++iNext;
    }
}

// A null id handles every button and then the special panel; a given id restricts the work to
// buttons bound to that action.
CAction* CGameActionPanels::ChooseButtonActions(const CQSID& sidAction)
{
    const std::vector<Actor*> actors = SelectedActors();
    const bool bPending = GetPendingAction() != nullptr;
    bool bRebound = false;
    CAction* pRemembered = nullptr;
    for (int i = 1; i <= ACTION_SLOTS; ++i) {
        uiactbtn* pButton = GetActionButton(i, false);
        CAction* pBound = pButton ? pButton->GetAction() : nullptr;
        if (!pBound || (!sidAction.IsNull() && pBound->GetName() != sidAction))
            continue;
        const CQSID sidId = pBound->GetName();
        CAction* pBest = nullptr;
        int iBestPriority = -1000;
        TFixp xBestDistance = FixpDetail::FromFloat(std::numeric_limits<float>::max());
        for (Actor* pActor : actors) {
            CAction* pAction = ActionOfId(*pActor, sidId);
            if (!pAction || !pAction->IsVisible(false))
                continue;
            // While an action is pending, an actor out of range of the target is no candidate.
            if (bPending && !pAction->IsInRange(pAction->GetTargetPoint()))
                continue;
            const TFixp xDistance = DistanceToObjectEdge(pAction->GetTargetPoint(), *pActor);
            const int iPriority = pAction->UpdateTargeting();
            // Priority decides first, distance only between equals. With priority and distance 2
            // at 9, 2 at 4 and 1 at 0, the second wins; on a full tie the actor selected earlier
            // stays.
            if (iPriority > iBestPriority || (iPriority == iBestPriority && xDistance < xBestDistance)) {
                pBest = pAction;
                iBestPriority = iPriority;
                xBestDistance = xDistance;
            }
        }
        // Leaves the whole method: later buttons and the special panel are not processed, and null
        // is returned even if an earlier button was rebound.
        if (!pBest)
            return nullptr;
        if (pBest != pBound) {
            pButton->SetAction(pBest);
            pBest->PostUpdate();
            bRebound = true;
        }
        if (!sidAction.IsNull() && sidId == sidAction)
            pRemembered = pBest;
    }
    if (sidAction.IsNull()) {
        for (int i = 1; i <= AREA_SLOTS; ++i) {
            uiactbtn* pButton = GetActionButton(i, true);
            CAction* pAction = pButton ? pButton->GetAction() : nullptr;
            if (!pAction)
                continue;
            // Actions with a global index get UpdatePhase2 before their targeting is updated; the
            // others only get the targeting update.
            if (pAction->GetIndex() >= CAction::GLOBAL_INDEX)
                pAction->UpdatePhase2(0.0f);
            pAction->UpdateTargeting();
        }
    }
    return bRebound ? pRemembered : nullptr;
}

void CGameActionPanels::ActivateAction(CAction& kAction)
{
    if (CGameSelection* pSelection = CGameSelection::GetCurrent())
        pSelection->ActivateAction(&kAction);
    else
        IActionButtonHost::ActivateAction(kAction);
}

CWorldObject* CGameActionPanels::FindButtonActionOwner(const CQSID& sidAction)
{
    CAction* pAction = FindButtonAction(sidAction);
    return pAction ? pAction->GetOwner() : nullptr;
}

// Gives the number of selected actors ready to use the action and the smallest distance among
// them. The distance stays at the float maximum when nobody qualifies or no target is known.
void CGameActionPanels::CountSelectedWithAction(const CQSID& sidAction, int& iCount, float& fDistance)
{
    iCount = 0;
    fDistance = std::numeric_limits<float>::max();
    Vec3 kTarget{};
    const bool bTarget = GetViewTarget(kTarget);
    for (Actor* pActor : SelectedActors()) {
        CAction* pAction = ActionOfId(*pActor, sidAction);
        if (!pAction || !pAction->IsVisible(false) || !pAction->IsEnabled() || pAction->GetCooldownLeft() > TFixp{})
            continue;
        ++iCount;
        if (pAction->GetTemplate() && pAction->GetTemplate()->m_bInstant) {
            // An instant action needs no approach, so it brings the distance to 0 even without a
            // view target.
            fDistance = 0.0f;
        } else if (bTarget) {
            const float fEdge = FixpDetail::ToFloat(DistanceToObjectEdge(kTarget, *pActor));
            if (fEdge < fDistance)
                fDistance = fEdge;
        }
    }
}
