/*
 * Clones an integer array by making an empty object and letting CopyArrayTo fill it, and registers
 * the class for loading.
 */
#include "engine/scene/NiIntegersExtraData.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiIntegersExtraData::CreateClone(NiCloneContext& context)
{
    NiIntegersExtraData* pClone = new NiIntegersExtraData;
    CopyArrayTo(pClone, context);
    return pClone;
}

NI_IMPLEMENT_CLASS(NiIntegersExtraData, NiExtraData)
NI_REGISTER_LOADER("NiIntegersExtraData", NiIntegersExtraData)
