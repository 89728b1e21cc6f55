// The game selection's default host: the running game's application,
// interface panels, picking, sounds and switches.
#include <cfloat>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/Models/PresentationSwitches.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionSequence.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/CGameDesktop.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQRandom.h"
#include "library/shell/CQInput.h"

namespace
{
IGameSelectionHost s_DefaultSelectionHost;
// Null stands for the default host, so Get has an answer from the start. The pointer is not owned:
// a host set here must be taken out again with SetCurrent before it is destroyed.
IGameSelectionHost* s_pSelectionHost = nullptr;

// The flag alone tells whether the minimap is pointed at. The point keeps its last value after the
// flag drops, so it may be read only while the flag is set.
bool s_bMinimapPointed = false;
Point3 s_kMinimapGround;

// Null until both the application and its interface exist; the panel methods below then do nothing
// or give null.
CGameActionPanels* SelectionHostPanels()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    return pUI ? &pUI->GetActionPanels() : nullptr;
}
}  // namespace

IGameSelectionHost& IGameSelectionHost::Get()
{
    return s_pSelectionHost ? *s_pSelectionHost : s_DefaultSelectionHost;
}

void IGameSelectionHost::SetCurrent(IGameSelectionHost* pHost)
{
    s_pSelectionHost = pHost;
}

void IGameSelectionHost::SetMinimapGround(const Point3* pGround)
{
    // The point is copied, so the caller's pointer need only live for this call. Null drops the
    // flag and leaves the old point in place.
    s_bMinimapPointed = pGround != nullptr;
    if (pGround)
        s_kMinimapGround = *pGround;
}

bool IGameSelectionHost::IsPlayableMapRunning()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp && pApp->IsMapRunning();
}

bool IGameSelectionHost::IsMapClosing(BaseMap* pMap)
{
    // A missing map counts as closing, so callers need no null test of their own.
    return !pMap || pMap->IsTearingDown();
}

void IGameSelectionHost::SetCursor(const char* pszName)
{
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->SetCursor(CQSID(pszName, true));
}

int IGameSelectionHost::GetLocalFaction()
{
    return IGameObjectServices::Get().GetLocalPlayerSlot();
}

int IGameSelectionHost::GetLocalTeam(BaseMap* pMap)
{
    const int iLocal = GetLocalFaction();
    // Slots count from 1 and the vector from 0: slot 3 reads element 2, and with only two factions
    // it gives 0. Slot 0 must be stopped by the sign test, because it would pass the size test and
    // then index before the first element.
    if (!pMap || iLocal <= 0 || static_cast<size_t>(iLocal) > pMap->GetFactionVector().size())
        return 0;
    CBaseFaction* pFaction = pMap->GetFactionVector()[static_cast<size_t>(iLocal - 1)];
    return pFaction ? pFaction->GetTeam() : 0;
}

void IGameSelectionHost::UpdateActionButtons()
{
    if (CGameActionPanels* pPanels = SelectionHostPanels())
        pPanels->UpdateActionButtons();
}

void IGameSelectionHost::ChooseButtonActions()
{
    if (CGameActionPanels* pPanels = SelectionHostPanels())
        pPanels->ChooseButtonActions(CQSID());
}

CAction* IGameSelectionHost::FindPanelAction(const CQSID& sidName)
{
    CGameActionPanels* pPanels = SelectionHostPanels();
    return pPanels ? pPanels->FindButtonAction(sidName) : nullptr;
}

CAction* IGameSelectionHost::GetSpecialButtonAction(int iButton)
{
    CGameActionPanels* pPanels = SelectionHostPanels();
    uiactbtn* pButton = pPanels ? pPanels->GetActionButton(iButton, true) : nullptr;
    return pButton ? pButton->GetAction() : nullptr;
}

bool IGameSelectionHost::OfferFunctionKey(int iKey)
{
    // F5 to F8 answer the key challenges of the selected units.
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    // Without a current selection the key is still offered, with a null map.
    return CActionSequence::DispatchKey(pSelection ? pSelection->GetMap() : nullptr, iKey);
}

bool IGameSelectionHost::GetMinimapGround(Point3& kOut)
{
    if (!s_bMinimapPointed)
        return false;
    kOut = s_kMinimapGround;
    return true;
}

// On false the caller's coordinates are untouched. On true they have already been through
// ScreenToVirtual and must not be converted again.
bool IGameSelectionHost::ReadCursor(int32_t& iX, int32_t& iY)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    CQInput* pInput = pApp ? pApp->GetInput() : nullptr;
    if (!pInput)
        return false;
    const CQInput::TPoint kMouse = pInput->GetMousePos();
    iX = kMouse.x;
    iY = kMouse.y;
    ScreenToVirtual(iX, iY);
    return true;
}

void IGameSelectionHost::ScreenToVirtual(int32_t& iX, int32_t& iY)
{
    CQUIDesktop* pDesktop = CGameDesktop::GetGameDesktop();
    // Without a desktop, or with an empty size, the position stays in screen units. The width and
    // height tests also keep the divisions below from dividing by zero.
    if (!pDesktop || pDesktop->GetWidth() <= 0 || pDesktop->GetHeight() <= 0 || pDesktop->GetVirtualWidth() <= 0 ||
        pDesktop->GetVirtualHeight() <= 0)
        return;
    // Multiplying before dividing keeps the fraction that integer division would lose, and 64 bits
    // keep the product from overflowing. With a virtual width of 1024 on a 1280 wide desktop, x =
    // 401 gives 410624 / 1280 = 320, the remainder dropped; dividing 401 by 1280 first would give
    // 0.
    iX = static_cast<int32_t>(static_cast<int64_t>(pDesktop->GetVirtualWidth()) * iX / pDesktop->GetWidth());
    iY = static_cast<int32_t>(static_cast<int64_t>(pDesktop->GetVirtualHeight()) * iY / pDesktop->GetHeight());
}

namespace
{
// The way back from ScreenToVirtual, needed because the application picks in screen units while
// the selection holds virtual ones. Without a desktop of a usable virtual size the values pass
// through unchanged.
void SelectionVirtualToScreen(int32_t& iX, int32_t& iY)
{
    if (CQUIDesktop* pDesktop = CGameDesktop::GetGameDesktop();
        pDesktop && pDesktop->GetVirtualWidth() > 0 && pDesktop->GetVirtualHeight() > 0)
        pDesktop->VirtualToScreenPoint(iX, iY);
}
}  // namespace

bool IGameSelectionHost::PickGround(int32_t iX, int32_t iY, Point3& kOut)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    // The coordinates are parameters by value, so converting them in place does not reach the
    // caller's cursor position.
    SelectionVirtualToScreen(iX, iY);
    return pApp && pApp->PickTerrain(iX, iY, kOut);
}

uint32_t IGameSelectionHost::PickObject(int32_t iX, int32_t iY)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    SelectionVirtualToScreen(iX, iY);
    IPickObject* pPicked = pApp ? pApp->PickObjectAtScreen(iX, iY, 0) : nullptr;
    // The caller gets a handle, not the pointer; 0 covers both a miss and a missing application.
    return pPicked ? pPicked->GetHandle() : 0;
}

bool IGameSelectionHost::IsFeedbackOn()
{
    return GetPresentationSwitches().m_bFeedbackVisuals;
}

void IGameSelectionHost::SpawnConfirmation(const Point3& kAt)
{
    // The picked point is in floats while the action services take a fixed-point position, so each
    // coordinate is converted.
    const Vec3 kPos{FixpDetail::FromFloat(kAt.x), FixpDetail::FromFloat(kAt.y), FixpDetail::FromFloat(kAt.z)};
    IActionServices::Get().CreateFeedbackObject(CQSID("DefConfirmation", true), kPos);
}

void IGameSelectionHost::FlashTarget(CGameObject& kTarget)
{
    kTarget.CreateSelectionMarker();
}

void IGameSelectionHost::PlayVoice(Actor& kActor, const char* pszSound)
{
    kActor.PlayEventSound(pszSound, CGameSelection::SOUND_PRIORITY);
}

uint32_t IGameSelectionHost::NextRandom()
{
    CQRandom* pRandom = IGameMapHost::Get().GetAppRandom();
    // Without a generator every draw is 0, so a choice made by remainder takes the first entry.
    return pRandom ? pRandom->Next() : 0;
}

CQEventManager* IGameSelectionHost::GetEventManager()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetEventManager() : nullptr;
}
