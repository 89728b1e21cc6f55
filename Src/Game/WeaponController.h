#pragma once
// CWeaponController: the shooting controller of a unit. So far what the
// actor asks of it: its id and its parameters' "range" and "min_range" (0
// when absent).
#include "Src/Common/WorldObjectController.h"
#include "library/foundation/TFixp.h"

class CWeaponController : public CWorldObject::CController
{
    QCLASS_DECLARE(CWeaponController)

public:
    CWeaponController() = default;
    ~CWeaponController() override = default;

    virtual TFixp GetRange();
    virtual TFixp GetMinRange();
};
