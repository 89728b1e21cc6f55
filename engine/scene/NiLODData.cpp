/*
 * Registers the abstract LOD measure's class, with no loader of its own.
 */
#include "engine/scene/NiLODData.h"

NI_IMPLEMENT_CLASS(NiLODData, NiObject)
