/*
 * Sets up key data whose content is floats; the key handling comes from NiKeyChannelData.
 */
#include "engine/scene/animation/NiFloatData.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiFloatData, NiObject)

NiFloatData::NiFloatData() : NiKeyChannelData(KEYCONTENT_FLOAT) {}

NI_REGISTER_ANIMATION_LOADER("NiFloatData", NiFloatData)
