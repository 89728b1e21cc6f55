/*
 * Sets up key channel data with position content and registers its loader.
 */
#include "engine/scene/animation/NiPosData.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiPosData, NiObject)

NiPosData::NiPosData() : NiKeyChannelData(KEYCONTENT_POS) {}

NI_REGISTER_ANIMATION_LOADER("NiPosData", NiPosData)
