#pragma once
// CDelayedDeathController: finishes a death that was asked for while the
// actor's own program ran. In the next phase-2 or phase-3 update of its
// owner it makes a living owner die and detaches itself; it runs after
// every other controller of the owner.
#include "Src/Common/Controllers/WorldObjectController.h"

class CDelayedDeathController : public CWorldObject::CController
{
    QCLASS_DECLARE(CDelayedDeathController)

public:
    CDelayedDeathController();
    ~CDelayedDeathController() override = default;

    int GetPriority() const override { return -1000000; }
    int UpdatePhase2(float fTime) override;
    int UpdatePhase3(float fTime) override;

private:
    int Finish();
};
