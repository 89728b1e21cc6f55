/*
 * Reads both ranges from the controller's parameters on each call. The value starts at 0, which is
 * what comes back when there are no parameters.
 */
#include "Src/Game/WeaponController.h"

#include "library/foundation/CQScalarVariants.h"

namespace
{
TFixp ReadWeaponParam(CQVarObject* pParams, const char* pszKey)
{
    TFixp xValue{};
    if (pParams)
        pParams->GetFixp(CQSID(pszKey, true), xValue);
    return xValue;
}
}  // namespace

TFixp CWeaponController::GetRange()
{
    return ReadWeaponParam(GetParams(), "range");
}

TFixp CWeaponController::GetMinRange()
{
    return ReadWeaponParam(GetParams(), "min_range");
}

QCLASS_REGISTER(CWeaponController, CWorldObject::CController)
