#pragma once
// The mission command post, an objective that missions place: its site
// cannot be destroyed, only beaten down to health 1 and then, in phase 0,
// captured; it grows into the finished post as any site does.
//
// MissionCommand: the finished building, a Building in all but its record.
// CMissionCommandConstruction: the site. Damage never takes its health below
// 1, its death step does nothing, it offers no actions, and in phase 0 at
// health 1 it is no target.
// CMissionCommandCaptureController: captures only such a site in phase 0 at
// health 1 or below; on any other owner it does nothing.
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/CaptureController.h"
#include "Src/Game/Buildings/Construction.h"

class MissionCommand : public Building
{
    QCLASS_DECLARE(MissionCommand)
};

class CMissionCommandConstruction : public CConstruction
{
    QCLASS_DECLARE(CMissionCommandConstruction)

public:
    bool IsTargetable() override;
    // The actor's damage and its result; then a health at or below 1
    // becomes 1.
    bool TakeDamage(TDamageInfo* pDamage) override;
    // The site never dies: the death is refused and nothing happens.
    bool OnDeath() override;
    void InitActions(const CQSID& sidList) override;
    // The gauge shows for a phase other than 0 and hides for phase 0, then
    // the site's own.
    void InitModel(int iPhase) override;
    // A site's safe areas, and the definition's mission capture controllers:
    // the post is there to be captured.
    bool CreateControllersFromVars() override;
};

class CMissionCommandCaptureController : public CCaptureController
{
    QCLASS_DECLARE(CMissionCommandCaptureController)

public:
    void FindCapturer(TFixp xNow) override;
};
