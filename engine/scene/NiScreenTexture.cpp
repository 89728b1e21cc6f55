#include "engine/scene/NiScreenTexture.h"

NI_IMPLEMENT_CLASS(NiScreenTexture, NiObject)
