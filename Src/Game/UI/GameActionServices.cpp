/*
 * Answers the actions' questions by asking whichever game selection or application is current at
 * the moment of the call, so nothing is cached here and a change of map needs no reset. When that
 * object is absent, a query falls back to an empty list, false, 0, null or the base class's ground
 * point, and a command does nothing. Error messages take a separate path, straight to the global
 * function of the same name.
 */
#include "Src/Game/UI/GameActionServices.h"

#include <limits>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Game/Selection/GameSelection.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/shell/CQInput.h"

std::vector<uint32_t> CGameActionServices::GetSelection()
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    return pSelection ? pSelection->GetHandles() : std::vector<uint32_t>{};
}

bool CGameActionServices::IsControlDown()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && pApp->GetInput() && pApp->GetInput()->IsControlDown();
}

bool CGameActionServices::DrivesGameCursor()
{
    return CBaseApp::GetBaseApp() != nullptr;
}

void CGameActionServices::SetGameCursor(const CQSID& sidCursor)
{
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->SetCursor(sidCursor);
}

void CGameActionServices::ShowErrorMessage(const char* pszTextId)
{
    ::ShowErrorMessage(pszTextId);
}

uint32_t CGameActionServices::GetCursorObject()
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    return pSelection ? pSelection->GetObjectUnderCursor() : 0;
}

Vec3 CGameActionServices::GetCursorGroundPoint()
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    if (!pSelection)
        return IActionServices::GetCursorGroundPoint();
    const Point3 kPoint = pSelection->GetTargetGroundPoint(false);
    // An x at the float maximum or beyond means there is no ground point. The negated comparison
    // also catches NaN, so neither value reaches the fixed-point conversion.
    if (!(kPoint.x < std::numeric_limits<float>::max()))
        return IActionServices::GetCursorGroundPoint();
    return Vec3{FixpDetail::FromFloat(kPoint.x), FixpDetail::FromFloat(kPoint.y), FixpDetail::FromFloat(kPoint.z)};
}

CAction* CGameActionServices::GetSelectionPendingAction()
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    return pSelection ? pSelection->GetPendingAction() : nullptr;
}

void CGameActionServices::CancelSelectionPendingAction()
{
    if (CGameSelection* pSelection = CGameSelection::GetCurrent())
        pSelection->RefreshPendingAction();
}

void CGameActionServices::UpdateSelectedFlags()
{
    if (CGameSelection* pSelection = CGameSelection::GetCurrent())
        pSelection->UpdateSelectedFlags(true);
}
