#pragma once
// The human faction's ability controllers: a flying unit's bomb drop when it
// passes its destination, the repair crew a damaged vehicle calls out, and
// the perimeter-defence upgrade that raises turrets around a building, and
// the judge's promotion shot.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Weapons/Projectile.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CDropBombController : public CWorldObject::CController
{
    QCLASS_DECLARE(CDropBombController)

public:
    CDropBombController();
    ~CDropBombController() override = default;

    // One bomb as the owner's arrival comes within a quarter second; then
    // the controller goes.
    int UpdatePhase2(float fTime) override;
};

class CCrewController : public CWorldObject::CController
{
    QCLASS_DECLARE(CCrewController)

public:
    CCrewController();
    ~CCrewController() override = default;

    // Refused for an owner with "no_crew".
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    int UpdatePhase2(float fTime) override;
    // Brings the list up to n members that repair up to the percentage.
    virtual void SpawnCrew(int n, std::vector<uint32_t>& vecList, TFixp xStopAt);

    const std::vector<uint32_t>& GetCrew() const { return m_Crew; }
    const std::vector<uint32_t>& GetRegularCrew() const { return m_Regular; }
    const std::vector<uint32_t>& GetLowHpCrew() const { return m_LowHp; }
    TFixp GetNextSpawnTime() const { return m_xNextSpawn; }

private:
    CQSID m_sidSpawn;
    CQSID m_sidProgram;
    int m_iCount = 2;
    int m_iLowHpCount = 0;
    TFixp m_xHpThreshold;
    TFixp m_xLowHpThreshold;
    TFixp m_xLowHpHighThreshold;
    TFixp m_xDeathCooldown;
    TFixp m_xNextSpawn;
    std::vector<uint32_t> m_Crew;
    std::vector<uint32_t> m_Regular;
    std::vector<uint32_t> m_LowHp;
};

class CPerimeterDefenseUpgradeAction : public CUpgradeAction
{
    QCLASS_DECLARE(CPerimeterDefenseUpgradeAction)

public:
    CPerimeterDefenseUpgradeAction();
    // The upgrade starts and the first stage's models stand at the turret
    // points; false while an earlier run's models stand.
    bool Execute(CQVarList* pParams) override;
    // The second stage's models, then the turrets.
    int UpdatePhase2(float fTime) override;

    const std::vector<Vec3>& GetTurretPoints() const { return m_TurretPoints; }
    const std::vector<uint32_t>& GetPlaced() const { return m_Placed; }

private:
    void DestroyPlaced();
    // A bare object of the model (or of the definition) at each turret
    // point, turned away from the owner's centre.
    void PlaceAtPoints(const CQString& strModel, const CQSID& sidDefinition);

    std::vector<Vec3> m_TurretPoints;
    std::vector<uint32_t> m_Placed;
    TFixp m_xFirstStage;
    TFixp m_xSecondStage;
};

// An instant shot that deals no damage: a judge's hit promotes its target.
class PromoteTrooper : public CInstantProjectile
{
    QCLASS_DECLARE(PromoteTrooper)

public:
    void TargetHit() override;
};
