#pragma once
// CMobCloneController: on a summoning mob it calls up clones of the mob
// when an enemy unit comes within range; on a clone it counts the checks
// without an enemy near and takes the clone off the map after the 16th.
// One check a second, from two seconds after the owner is set.
#include <cstdint>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/TFixp.h"

class Mob;

class CMobCloneController : public CWorldObject::CController
{
    QCLASS_DECLARE(CMobCloneController)

public:
    CMobCloneController() : CMobCloneController(0, 0) {}
    // The number of clones to call up (0 for a clone) and the summoning
    // mob's handle (0 on the summoning mob itself).
    CMobCloneController(int32_t iCount, uint32_t hTemplate);

    void SetOwner(CWorldObject* pOwner) override;
    // 5 asks for the owner's removal, 1 means clones were called up.
    int UpdatePhase2(float fTime) override;

    int32_t GetCount() const { return m_iCount; }
    void SetCount(int32_t iCount) { m_iCount = iCount; }
    uint32_t GetTemplate() const { return m_hTemplate; }
    void SetTemplate(uint32_t hTemplate) { m_hTemplate = hTemplate; }
    const std::vector<uint32_t>& GetClones() const { return m_vecClones; }
    bool IsCloneActive() const { return m_bActive; }
    TFixp GetNextCheck() const { return m_xNextCheck; }

private:
    bool EnemyInRange() const;
    void CallUpClones(Mob& kOwner);

    int32_t m_iCount = 0;
    TFixp m_xRangeSq;
    TFixp m_xNextCheck;
    uint32_t m_hTemplate = 0;
    std::vector<uint32_t> m_vecClones;
    bool m_bActive = false;
};
