// CGameSelection: the selected actors, the default and pending actions,
// targeting and the commands issued from clicks and keys.
#include "Src/Game/Selection/GameSelection.h"

#include <algorithm>
#include <limits>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/Models/ScreenPicking.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTextVariants.h"
#include "library/shell/CQInput.h"

namespace
{
// Stored in the x of the ground point when no ground was hit. The y and z then keep their older
// values, so x has to be tested before the point is used.
constexpr float kSelectionNoGround = std::numeric_limits<float>::max();

// The selection whose pick runs with its filter installed.
CGameSelection* s_pPickingSelection = nullptr;

// Gives 0 only for a map object that the picking selection refuses. With no picking selection, or
// for an object that is not a map object, the answer is 1.
int SelectionPickTargetFilter(IPickObject* pObject, const TPickQuery& /*kQuery*/)
{
    if (!s_pPickingSelection || !pObject)
        return 1;
    CMapObject* pMapObject = CMapObject::DynamicCast(FindObjectByID(pObject->GetHandle()));
    return pMapObject && !s_pPickingSelection->AcceptPickTarget(pMapObject) ? 0 : 1;
}

// Installs the selection's pick filter for one pick and puts back the one
// it found, on every return.
class CSelectionPickFilterGuard
{
public:
    // A null selection makes the guard do nothing, so the filter already in place stays in force.
    // The previous filter and selection are read in the initialiser list, before the body replaces
    // them, which lets guards nest.
    explicit CSelectionPickFilterGuard(CGameSelection* pSelection)
        : m_bInstalled(pSelection != nullptr), m_pfnPrevious(GetPickFilter()), m_pPrevious(s_pPickingSelection)
    {
        if (!m_bInstalled)
            return;
        s_pPickingSelection = pSelection;
        SetPickFilter(&SelectionPickTargetFilter);
    }
    ~CSelectionPickFilterGuard()
    {
        if (!m_bInstalled)
            return;
        SetPickFilter(m_pfnPrevious);
        s_pPickingSelection = m_pPrevious;
    }
    CSelectionPickFilterGuard(const CSelectionPickFilterGuard&) = delete;
    CSelectionPickFilterGuard& operator=(const CSelectionPickFilterGuard&) = delete;

private:
    bool m_bInstalled;
    TPickFilter m_pfnPrevious;
    CGameSelection* m_pPrevious;
};

// Compares the category bits only, so clicks that share the category of MOUSE_MOVE pass as well.
// An id of 0 is refused first, as it would match a category of 0.
bool IsSelectionMouseEvent(uint32_t uId)
{
    return uId != 0 && (uId & EVENT_CATEGORY_MASK) == (CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK);
}

// The selection keeps handles rather than pointers, so each use looks the actor up again and has
// to allow for null.
Actor* SelectionActorOf(uint32_t hObject)
{
    return hObject ? CastToActor(FindObjectByID(hObject)) : nullptr;
}

// The actor's default action; when that one has no target under the
// cursor, its heaviest default-capable action that has one (so that a right
// click on the ground moves rather than attacking nothing).
CAction* SelectionReadyDefault(Actor& kActor)
{
    CAction* pDefault = kActor.GetDefaultAction();
    // Without a default action the result is null; a default that has its target wins without a
    // look at the others.
    if (!pDefault || pDefault->IsTargetAvailable())
        return pDefault;
    CAction* pReady = nullptr;
    // The strict comparison keeps the earlier action on equal weights: with 3, 5 and 5 the second
    // is taken.
    for (CAction* pAction : kActor.GetActions())
        if (pAction && pAction->GetEnabledFlag() && pAction->IsEnabled() && pAction->GetTemplate()->m_bCanDefault &&
            pAction->IsTargetAvailable() && (!pReady || pAction->GetWeight() > pReady->GetWeight()))
            pReady = pAction;
    // With nothing ready the default comes back although it has no target, so callers still have
    // to check IsTargetAvailable before issuing.
    return pReady ? pReady : pDefault;
}

// Tests only whether the actor has the value; the number read is dropped, so a value of 0 counts
// as present.
bool SelectionHasInt(Actor& kActor, const char* pszName)
{
    int iValue = 0;
    return kActor.GetInt(CQSID(pszName, true), iValue);
}
}  // namespace

// ------------------------------------------------------------ input

CGameSelection::CInputHandler::CInputHandler(CGameSelection& kOwner, CQEventManager* pManager)
    : CQEventSink(nullptr, pManager), m_kOwner(kOwner)
{
    // Masking the id of KEY_DOWN leaves its category, so the subscription covers the whole
    // category and not just key presses. A category of 0 subscribes to nothing.
    m_uKeyCategory = CQInput::KEY_DOWN & EVENT_CATEGORY_MASK;
    if (m_uKeyCategory)
        Subscribe(&m_uKeyCategory, -1);
}

bool CGameSelection::CInputHandler::OnEvent(CQEvent* pEvent)
{
    return m_kOwner.OnInput(pEvent);
}

// ------------------------------------------------------------ life

namespace
{
CGameSelection* s_pCurrentGameSelection = nullptr;
}  // namespace


CGameSelection::CGameSelection(BaseMap* pMap) : CSelectionSet(pMap) {}

void CGameSelection::Update(float fTime)
{
    // The handler needs the host's event manager, which may not exist yet when the selection is
    // built. Each update tries again until one is found, and the handler is then kept.
    if (!m_upInput)
        if (CQEventManager* pManager = IGameSelectionHost::Get().GetEventManager())
            m_upInput = std::make_unique<CInputHandler>(*this, pManager);
    CSelectionSet::Update(fTime);
}

CGameSelection::~CGameSelection()
{
    // Clears the pointer only if it is this selection, so destroying another one leaves the
    // current selection in place.
    if (s_pCurrentGameSelection == this)
        s_pCurrentGameSelection = nullptr;
}

void CGameSelection::SetCurrent(CGameSelection* pSelection)
{
    s_pCurrentGameSelection = pSelection;
}

// A selection given to SetCurrent takes precedence; otherwise the current map's selection is used.
// The result is null without a host or map, or when the map's selection is of another type.
CGameSelection* CGameSelection::GetCurrent()
{
    if (s_pCurrentGameSelection)
        return s_pCurrentGameSelection;
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? dynamic_cast<CGameSelection*>(pMap->GetSelection()) : nullptr;
}

void CGameSelection::EndUpdate()
{
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    // Only the outermost EndUpdate refreshes, so a batch of nested changes gives one pass over
    // rally points, voices and actions. A closing map skips that pass, but the base call below
    // still has to run to balance BeginUpdate.
    if (GetNesting() == 1 && !kHost.IsMapClosing(GetMap())) {
        if (!m_bTargeting)
            kHost.SetCursor("ingame");
        UpdateSelectedFlags(false);
    }
    CSelectionSet::EndUpdate();
}

// ------------------------------------------------------------ selected actors

void CGameSelection::ForgetObject(CMapObject* pObject)
{
    if (!IsMember(pObject))
        return;
    const uint32_t hObject = pObject->GetHandle();
    m_lstSelectedActors.erase(std::remove(m_lstSelectedActors.begin(), m_lstSelectedActors.end(), hObject),
                              m_lstSelectedActors.end());
    // The handle has just left the list, so the comparison in UpdateSelectedFlags can no longer
    // notice the loss. The change has to be recorded here or the action buttons would not be
    // rebuilt.
    m_bChanged = true;
    CSelectionSet::ForgetObject(pObject);
}

// Rebuilds the handle list from the members and compares it with the old one. With A and B before
// and B and C now, B is struck from the old list, C is new and shows its rally point, and the
// leftover A hides its own.
bool CGameSelection::UpdateSelectedFlags(bool bForce)
{
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    std::vector<uint32_t> lstOld;
    lstOld.swap(m_lstSelectedActors);
    std::vector<uint32_t> lstNew;
    for (const TMember& kMember : GetMembers()) {
        Actor* pActor = CastToActor(kMember.m_pObject);
        if (!pActor)
            continue;
        const uint32_t hActor = pActor->CMapObject::GetHandle();
        auto it = std::find(lstOld.begin(), lstOld.end(), hActor);
        if (it != lstOld.end()) {
            lstOld.erase(it);
        } else {
            m_bChanged = true;
            pActor->ShowRallyPoint(true);
            lstNew.push_back(hActor);
        }
        m_lstSelectedActors.push_back(hActor);
    }
    for (uint32_t hGone : lstOld) {
        // An actor that left the selection may no longer exist; its absence still counts as a
        // change.
        if (Actor* pActor = SelectionActorOf(hGone))
            pActor->ShowRallyPoint(false);
        m_bChanged = true;
    }
    if (bForce)
        m_bChanged = true;
    const int iLocal = kHost.GetLocalFaction();
    if (m_bChanged) {
        // Only newly added actors may speak here. A change that merely removes actors, or a forced
        // one without additions, leaves the list empty and nobody answers.
        Actor* pSpeaker = PickSpeaker(&lstNew);
        if (pSpeaker && pSpeaker->IsInteractive() && pSpeaker->GetFaction() == iLocal)
            kHost.PlayVoice(*pSpeaker, GetRepeatCount(pSpeaker) >= 4 ? "joke" : "select");
    } else {
        // Nothing changed, so the same selection was made again. The speaker stays silent until
        // its repeat count reaches 5, then jokes and starts again from 0.
        Actor* pSpeaker = PickSpeaker(nullptr);
        if (pSpeaker && pSpeaker->IsInteractive() && pSpeaker->GetFaction() == iLocal &&
            GetRepeatCount(pSpeaker) >= 5) {
            kHost.PlayVoice(*pSpeaker, "joke");
            SetRepeatCount(pSpeaker, 0);
        }
    }
    // Comes last because UpdateActions can reset m_bChanged, which the choice of voice above
    // depends on.
    UpdateActions();
    return true;
}

// Picks among the highest rank present: commanders, then officers, then the rest. A null list
// means the whole selection. The result is null if the list is empty or none of its handles leads
// to an actor.
Actor* CGameSelection::PickSpeaker(const std::vector<uint32_t>* pList)
{
    const std::vector<uint32_t>& lstHandles = pList ? *pList : m_lstSelectedActors;
    if (lstHandles.empty())
        return nullptr;
    std::vector<Actor*> lstCandidates;
    bool bCommander = false;
    bool bOfficer = false;
    for (uint32_t hActor : lstHandles) {
        Actor* pActor = SelectionActorOf(hActor);
        if (!pActor)
            continue;
        // The first actor of a higher rank clears the candidates gathered so far. For a plain
        // actor, an officer and a commander in that order, the list is emptied twice and ends with
        // the commander alone; a plain officer after that is skipped.
        if (SelectionHasInt(*pActor, "officer") && !bCommander) {
            if (!bOfficer)
                lstCandidates.clear();
            bOfficer = true;
            lstCandidates.push_back(pActor);
        } else if (SelectionHasInt(*pActor, "commander")) {
            if (!bCommander)
                lstCandidates.clear();
            bCommander = true;
            lstCandidates.push_back(pActor);
        } else if (!bCommander && !bOfficer) {
            lstCandidates.push_back(pActor);
        }
    }
    if (lstCandidates.empty())
        return nullptr;
    if (lstCandidates.size() == 1)
        return lstCandidates.front();
    // The random number is drawn only when there is a real choice. With three candidates a draw of
    // 7 gives index 1.
    const uint32_t uDraw = IGameSelectionHost::Get().NextRandom();
    return lstCandidates[uDraw % static_cast<uint32_t>(lstCandidates.size())];
}

// ------------------------------------------------------------ actions

void CGameSelection::ClearPending()
{
    // Forgets the action without telling it; callers that need it to stop call Cancel first, while
    // the pointer is still set.
    m_pPendingAction = nullptr;
    m_bTargeting = false;
}

void CGameSelection::CancelPendingAction()
{
    if (m_pPendingAction)
        m_pPendingAction->Cancel();
    ClearPending();
}

// Brings the actions in line with the selection and the cursor: rebuilds the buttons after a
// change, re-aims the selected actors' actions, then settles which action is pending. While
// targeting, the chosen action stays; otherwise the best default of the members takes its place.
void CGameSelection::UpdateActions()
{
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    if (!kHost.IsPlayableMapRunning())
        return;
    if (m_bChanged) {
        CQSID sidResume;
        bool bResume = false;
        // Rebuilding the buttons can change which action stands behind a name, so targeting is
        // stopped first and resumed by name afterwards. It stays ended if the panel has no such
        // action or SetPendingAction refuses it. Actions from GLOBAL_INDEX upwards do not depend
        // on this and stay pending.
        if (m_bTargeting && m_pPendingAction && m_pPendingAction->GetIndex() < CAction::GLOBAL_INDEX) {
            sidResume = m_pPendingAction->GetName();
            bResume = true;
            m_pPendingAction->Cancel();
            ClearPending();
        }
        kHost.UpdateActionButtons();
        m_bChanged = false;
        if (bResume)
            if (CAction* pAction = kHost.FindPanelAction(sidResume))
                SetPendingAction(pAction);
    }
    // Marked before the actions are re-aimed, so that the next query for ground or object picks
    // again at the present cursor instead of returning the cached answer.
    m_bGroundStale = true;
    m_bObjectStale = true;
    m_bAimStale = false;
    for (uint32_t hActor : m_lstSelectedActors)
        if (Actor* pActor = SelectionActorOf(hActor))
            for (CAction* pAction : pActor->GetActions())
                if (pAction)
                    pAction->UpdateTargeting();
    kHost.ChooseButtonActions();
    // Looked up after the button actions are chosen, because the same name may now belong to
    // another actor's action. The pointer is compared further down.
    CAction* pCurrent = m_bTargeting && m_pPendingAction ? kHost.FindPanelAction(m_pPendingAction->GetName()) : nullptr;

    const int iLocalTeam = kHost.GetLocalTeam(GetMap());
    CAction* pBest = nullptr;
    for (const TMember& kMember : GetMembers()) {
        Actor* pActor = CastToActor(kMember.m_pObject);
        CBaseFaction* pFaction = pActor ? pActor->GetFactionObject() : nullptr;
        const int iTeam = pFaction ? pFaction->GetTeam() : 0;
        // Only actors on the local player's team offer a default. Team 0 matches nobody, not even
        // another 0.
        if (!pActor || iTeam == 0 || iLocalTeam == 0 || iTeam != iLocalTeam)
            continue;
        CAction* pAnswer = SelectionReadyDefault(*pActor);
        // Ties go to the later member.
        if (!pBest || (pAnswer && pAnswer->GetPriority() >= pBest->GetPriority()))
            pBest = pAnswer;
    }
    // A default never replaces an action the player is targeting with. If no member offers one,
    // the pending action is left as it is.
    if (!m_bTargeting && pBest && pBest != m_pPendingAction) {
        if (m_pPendingAction)
            m_pPendingAction->Cancel();
        m_pPendingAction = pBest;
        pBest->ResetCursor();
    }
    if (m_pPendingAction)
        m_pPendingAction->UpdateCursor(true);
    // The button's action has moved to another object of the same name. Targeting goes on with it,
    // and the old action is handed over instead of being cancelled.
    if (m_bTargeting && pCurrent && pCurrent != m_pPendingAction) {
        CAction* pPrevious = m_pPendingAction;
        m_pPendingAction = pCurrent;
        pCurrent->BeginTargeting(pPrevious);
    }
}

void CGameSelection::SetPendingAction(CAction* pAction)
{
    // A default action that is pending without a target starts targeting.
    if (!pAction || (pAction == m_pPendingAction && m_bTargeting))
        return;
    // Checked before anything is cancelled, so choosing an action that is still cooling down
    // leaves the present one pending.
    if (pAction->GetCooldownLeft() > TFixp{})
        return;
    if (m_pPendingAction)
        m_pPendingAction->Cancel();
    ClearPending();
    // By now the previous action is gone, so choosing a disabled action ends the targeting without
    // starting a new one.
    if (!pAction->IsEnabled())
        return;
    m_pPendingAction = pAction;
    m_bTargeting = true;
    pAction->BeginTargeting(nullptr);
}

// Restarts targeting on whatever action the rebuilt panel holds under the same name. The name is
// copied first because the pointer is dropped before the rebuild. A default that is pending
// without targeting is simply forgotten.
void CGameSelection::RefreshPendingAction()
{
    CQSID sidName;
    bool bResume = false;
    if (m_bTargeting && m_pPendingAction) {
        sidName = m_pPendingAction->GetName();
        bResume = true;
        m_pPendingAction->Cancel();
    }
    ClearPending();
    if (!bResume)
        return;
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    kHost.UpdateActionButtons();
    if (CAction* pAction = kHost.FindPanelAction(sidName))
        SetPendingAction(pAction);
}

void CGameSelection::ActivateAction(CAction* pAction)
{
    if (!pAction)
        return;
    // Reported before the checks below, which would otherwise return without a word for an action
    // that is cooling down.
    pAction->ReportCooldown();
    if (!pAction->IsEnabled() || pAction->GetCooldownLeft() > TFixp{})
        return;
    const bool bInstant = pAction->GetTemplate() && pAction->GetTemplate()->m_bInstant;
    // An instant action gets no targeting phase in which to find a target, so it must have one
    // already. It is issued directly and leaves the pending action alone; the others wait for a
    // click.
    if (bInstant && !pAction->IsTargetAvailable())
        return;
    if (bInstant)
        IssueActionEvent(*pAction);
    else
        SetPendingAction(pAction);
}

// ------------------------------------------------------------ targets

Point3 CGameSelection::GetTargetGroundPoint(bool bForce)
{
    // The point is kept until UpdateActions marks it stale. A forced call always picks again.
    if (!m_bGroundStale && !bForce)
        return m_kGroundPoint;
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    Point3 kPoint;
    // The minimap comes first: while it supplies a point, the view behind it is not picked.
    if (kHost.GetMinimapGround(kPoint)) {
        m_kGroundPoint = kPoint;
    } else {
        int32_t iX = 0;
        int32_t iY = 0;
        // Only a forced call reads the live cursor; the others use the position from the last
        // input event.
        if (bForce && kHost.ReadCursor(iX, iY))
            SetCursorPosition(iX, iY);
        if (kHost.PickGround(m_iCursorX, m_iCursorY, kPoint))
            m_kGroundPoint = kPoint;
        else
            m_kGroundPoint.x = kSelectionNoGround;
    }
    // A miss is cached too, so repeated queries do not pick again before the next update.
    m_bGroundStale = false;
    return m_kGroundPoint;
}

uint32_t CGameSelection::GetObjectUnderCursor()
{
    if (!m_bObjectStale)
        return m_hObjectUnderCursor;
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    Point3 kMinimap;
    // Over the minimap no object counts as being under the cursor, even if the view has one at
    // that position.
    if (kHost.GetMinimapGround(kMinimap)) {
        m_hObjectUnderCursor = 0;
    } else {
        // While targeting, objects the pending action cannot take are filtered out. Otherwise the
        // null selection leaves the guard idle and the pick unfiltered by this class.
        CSelectionPickFilterGuard kGuard(m_bTargeting ? this : nullptr);
        m_hObjectUnderCursor = kHost.PickObject(m_iCursorX, m_iCursorY);
    }
    m_bObjectStale = false;
    return m_hObjectUnderCursor;
}

bool CGameSelection::AcceptPickTarget(CMapObject* pObject)
{
    // Without a pending action there is nothing to judge by, so every object is accepted.
    return !m_pPendingAction || m_pPendingAction->IsValidTarget(0, pObject);
}

// ------------------------------------------------------------ issuing

bool CGameSelection::HasControlRight() const
{
    // No pending action, or one without an owning actor, counts as having the right; only an owner
    // of another faction denies it.
    Actor* pOwner = m_pPendingAction ? m_pPendingAction->GetActorOwner() : nullptr;
    return !pOwner || pOwner->GetFaction() == IGameSelectionHost::Get().GetLocalFaction();
}

void CGameSelection::ConfirmTarget(CAction& kAction)
{
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    CGameObject* pTarget =
        kAction.GetTargetHandle() ? CGameObject::DynamicCast(FindObjectByID(kAction.GetTargetHandle())) : nullptr;
    const CAction::CTemplate* pTemplate = kAction.GetTemplate();
    // An action that takes nothing but a location gets the ground marker even if it holds a target
    // handle.
    const bool bLocationOnly =
        pTemplate && pTemplate->m_uTags == CAction::TAG_LOCATION && pTemplate->m_uTags2 == 0;
    // Starts at 1 so that a target without the value counts as selectable. Only an explicit 0
    // sends the confirmation to the ground.
    int iSelectable = 1;
    const bool bUnselectable = pTarget && pTarget->GetInt(CQSID("selectable", true), iSelectable) && iSelectable == 0;
    if (pTarget && !bLocationOnly && !bUnselectable) {
        kHost.FlashTarget(*pTarget);
        return;
    }
    // Nothing is spawned without ground under the cursor.
    if (kHost.IsFeedbackOn() && m_kGroundPoint.x != kSelectionNoGround) {
        Point3 kAt = m_kGroundPoint;
        // Raises the marker 50 units above the picked ground.
        kAt.z += 50.0f;
        kHost.SpawnConfirmation(kAt);
    }
}

void CGameSelection::Issue(CAction& kAction, bool bShift)
{
    // The action has the last word on its target; if it refuses, no command, sound or marker
    // follows.
    if (!kAction.ConfirmTarget())
        return;
    IssueActionEvent(kAction);
    bool bConfirmTarget = true;
    // A feedback object shows the success itself through its state, so the flash or ground marker
    // is left out.
    if (m_bTargeting)
        if (CMapObject* pFeedback = kAction.GetFeedback()) {
            pFeedback->SetVar(CQSID("state", true), sid(CQSID("success", true)));
            bConfirmTarget = false;
        }
    // With Shift held the action is not cancelled, which lets the player give the same command
    // again at once.
    if (!bShift)
        kAction.Cancel();
    if (bConfirmTarget)
        ConfirmTarget(kAction);
    if (Actor* pSpeaker = PickSpeaker(nullptr))
        kAction.PlaySoundFeedback(pSpeaker);
    kAction.OnTargetSent();
}

// Returns false when the event is used up and true to let it pass on. The order matters: keys
// leave early, mouse events first move the cursor, then a command may be issued, and only then do
// the actions see the raw input.
bool CGameSelection::OnInput(CQEvent* pEvent)
{
    const CQInput::CEvent* pInput = pEvent ? CQInput::CEvent::DynamicCast(pEvent) : nullptr;
    if (!pInput)
        return true;
    IGameSelectionHost& kHost = IGameSelectionHost::Get();
    const uint32_t uId = pEvent->GetId();
    const int iKey = pInput->m_iKeyCode;
    const bool bFunctionKey = iKey >= KEY_F1 && iKey <= KEY_F12;
    // Releases of ordinary keys pass through. A function key's release is offered to the host
    // first and goes on to the button check only if the host declines it.
    if (uId == CQInput::KEY_UP) {
        if (!bFunctionKey)
            return true;
        if (kHost.OfferFunctionKey(iKey))
            return false;
    }
    if (uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP) {
        const uint32_t uModifiers = CQInput::FLAG_CONTROL | CQInput::FLAG_ALT | CQInput::FLAG_SHIFT;
        // F1 to F3 stand for special buttons 1 to 3, so F2 gives 2. The press activates and the
        // release is merely swallowed; with a modifier held, neither is taken.
        if (iKey >= KEY_F1 && iKey <= KEY_F3 && (pInput->m_uFlags & uModifiers) == 0)
            if (CAction* pAction = kHost.GetSpecialButtonAction(iKey - KEY_F1 + 1)) {
                if (uId == CQInput::KEY_DOWN)
                    ActivateAction(pAction);
                return false;
            }
        return true;
    }
    const bool bMouse = IsSelectionMouseEvent(uId);
    // An x of -1 means the event carries no position, so the last cursor position stays.
    if (bMouse && pInput->m_iX != -1) {
        int32_t iX = pInput->m_iX;
        int32_t iY = pInput->m_iY;
        kHost.ScreenToVirtual(iX, iY);
        SetCursorPosition(iX, iY);
        // A slow frame can take a click elsewhere (or a move and then the
        // click) before the update that aims the actions at the new point:
        // it aims them now.
        if (m_bAimStale && m_pPendingAction && (uId == CQInput::MOUSE_RBD || uId == CQInput::MOUSE_LBU))
            UpdateActions();
    }
    // Read once, before issuing can clear or replace the pending action and with it the owner
    // being asked about.
    const bool bControl = HasControlRight();
    const bool bShift = (pInput->m_uFlags & CQInput::FLAG_SHIFT) != 0;
    // The release that issued a targeted command is the command's: the view
    // must not take it as a selecting click as well.
    bool bIssuedTarget = false;
    // A targeted command goes out on the left release, a default one on the right press.
    if (m_pPendingAction && m_pPendingAction->IsTargetAvailable() && bControl &&
        ((m_bTargeting && uId == CQInput::MOUSE_LBU) || (!m_bTargeting && uId == CQInput::MOUSE_RBD))) {
        // Noted before ClearPending resets m_bTargeting.
        bIssuedTarget = m_bTargeting;
        // The bracket puts off the refresh in EndUpdate until the command has been issued.
        BeginUpdate();
        Issue(*m_pPendingAction, bShift);
        EndUpdate();
        if (!bShift)
            ClearPending();
    }
    if (m_pPendingAction && m_bTargeting && uId == CQInput::MOUSE_RBU)
        CancelPendingAction();
    if (bControl && m_pPendingAction) {
        if (m_bTargeting) {
            if (!m_pPendingAction->HandleInput(pInput))
                return false;
        } else {
            bool bConsumed = false;
            // The loop does not stop at the first action that uses the event, so each action of
            // the owner gets to see it.
            if (Actor* pOwner = m_pPendingAction->GetActorOwner())
                for (CAction* pAction : pOwner->GetActions())
                    if (pAction && !pAction->HandleInput(pInput))
                        bConsumed = true;
            if (bConsumed)
                return false;
        }
    }
    if (bIssuedTarget)
        return false;
    // While targeting, left and right clicks belong to the action even when they issue nothing;
    // mouse moves and the wheel still pass on.
    if (bMouse && m_bTargeting &&
        (uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_LBU || uId == CQInput::MOUSE_RBD ||
         uId == CQInput::MOUSE_RBU))
        return false;
    return true;
}
