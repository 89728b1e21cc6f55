/*
 * Clones the float array by letting CopyArrayTo fill a new object, and registers the loader of the
 * class.
 */
#include "engine/scene/NiFloatsExtraData.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiFloatsExtraData::CreateClone(NiCloneContext& context)
{
    NiFloatsExtraData* pClone = new NiFloatsExtraData;
    CopyArrayTo(pClone, context);
    return pClone;
}

NI_IMPLEMENT_CLASS(NiFloatsExtraData, NiExtraData)
NI_REGISTER_LOADER("NiFloatsExtraData", NiFloatsExtraData)
