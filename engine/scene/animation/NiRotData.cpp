/*
 * Sets up key channel data with rotation content and registers its loader.
 */
#include "engine/scene/animation/NiRotData.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiRotData, NiObject)

NiRotData::NiRotData() : NiKeyChannelData(KEYCONTENT_ROT) {}

NI_REGISTER_ANIMATION_LOADER("NiRotData", NiRotData)
