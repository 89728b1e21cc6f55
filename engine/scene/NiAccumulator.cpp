#include "engine/scene/NiAccumulator.h"

NI_IMPLEMENT_CLASS(NiAccumulator, NiObject)
