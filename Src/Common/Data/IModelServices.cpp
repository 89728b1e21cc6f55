/*
 * Keeps the process-wide services pointer, which starts at a static default object, so
 * GetModelServices has something to return before an install.
 */
#include "Src/Common/Data/IModelServices.h"

namespace
{
IModelServices s_DefaultModelServices;
IModelServices* s_pModelServices = &s_DefaultModelServices;
}  // namespace

IModelServices::~IModelServices() = default;

bool IModelServices::AttachEffectController(EController, NiGeometry*)
{
    return false;
}

NiParticleSystem* IModelServices::CreateSmokeSystem(NiParticleSystem*, const TSmokeSettings&)
{
    return nullptr;
}

bool IModelServices::IsLoggedObjectRoot(NiAVObject*)
{
    return false;
}

IModelServices& GetModelServices()
{
    return *s_pModelServices;
}

IModelServices* SetModelServices(IModelServices* pServices)
{
    // The default is reported as null, so passing the result to a later SetModelServices call
    // restores the earlier state.
    IModelServices* pOld = s_pModelServices == &s_DefaultModelServices ? nullptr : s_pModelServices;
    s_pModelServices = pServices ? pServices : &s_DefaultModelServices;
    return pOld;
}

