/*
 * Keeps a construction site alive at health 1 so that it can be captured instead of destroyed.
 * Damage runs through the base class first and the floor is applied afterwards. In phase 0 that
 * floor both ends targeting and lets the capture controller search for a capturer.
 */
#include "Src/Game/Missions/MissionCommand.h"

bool CMissionCommandConstruction::IsTargetable()
{
    if (GetCurrentPhase() == 0 && GetCurHull() == FixpFromInt(1))
        return false;
    return CConstruction::IsTargetable();
}

bool CMissionCommandConstruction::TakeDamage(TDamageInfo* pDamage)
{
    const bool bResult = CConstruction::TakeDamage(pDamage);
    // Any health not above 1 is set to exactly 1, 0.5 as well as 0, which is the value
    // IsTargetable compares with.
    if (!(GetCurHull() > FixpFromInt(1)))
        SetHealth(FixpFromInt(1));
    return bResult;
}

bool CMissionCommandConstruction::OnDeath()
{
    return false;
}

void CMissionCommandConstruction::InitActions(const CQSID&)
{
}

void CMissionCommandConstruction::InitModel(int iPhase)
{
    // A phase the site does not have leaves the current one shown: with at
    // most one phase the site stays in phase 0 from its start on.
    const int iShown = iPhase >= 0 && iPhase < GetPhaseCount() ? iPhase : GetCurrentPhase();
    if (iShown != 0)
        ShowConstructGauge();
    else
        HideConstructGauge();
    CConstruction::InitModel(iPhase);
}

bool CMissionCommandConstruction::CreateControllersFromVars()
{
    const bool bAreas = CConstruction::CreateControllersFromVars();
    // The capture controllers are created before bAreas is tested, so a failure with the areas
    // does not prevent them.
    return CreateDefinitionControllers(*this, &CMissionCommandCaptureController::s_ClassRecord) && bAreas;
}

void CMissionCommandCaptureController::FindCapturer(TFixp xNow)
{
    const CMissionCommandConstruction* pSite = CMissionCommandConstruction::DynamicCast(m_pOwner);
    if (!pSite || pSite->GetCurrentPhase() != 0 || pSite->GetCurHull() > FixpFromInt(1))
        return;
    CCaptureController::FindCapturer(xNow);
}

QCLASS_REGISTER(MissionCommand, Building)
QCLASS_REGISTER(CMissionCommandConstruction, CConstruction)
QCLASS_REGISTER(CMissionCommandCaptureController, CCaptureController)
