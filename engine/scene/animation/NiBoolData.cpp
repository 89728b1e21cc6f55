/*
 * Registers one class under two stream names, so keys stored as NiVisData also load as NiBoolData
 * objects, whose content is set to bool at construction.
 */
#include "engine/scene/animation/NiBoolData.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiBoolData, NiObject)

NiBoolData::NiBoolData() : NiKeyChannelData(KEYCONTENT_BOOL) {}

bool NiBoolData::HasKindField(uint32_t uiVersion) const
{
    return uiVersion >= NiStreamVersion(10, 1, 0, 104);
}

NI_REGISTER_ANIMATION_LOADER("NiBoolData", NiBoolData)
NI_REGISTER_ANIMATION_LOADER("NiVisData", NiBoolData)
