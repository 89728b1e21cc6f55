#pragma once
// The human faction's ability controllers: a flying unit's bomb drop when it
// passes its destination, and the repair crew a damaged vehicle calls out.
#include <cstdint>
#include <vector>

#include "Src/Common/WorldObjectController.h"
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
