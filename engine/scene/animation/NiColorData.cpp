/*
 * Sets up colour keys by handing the shared key channel base the colour content kind.
 */
#include "engine/scene/animation/NiColorData.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiColorData, NiObject)

NiColorData::NiColorData() : NiKeyChannelData(KEYCONTENT_COLOR) {}

NI_REGISTER_ANIMATION_LOADER("NiColorData", NiColorData)
