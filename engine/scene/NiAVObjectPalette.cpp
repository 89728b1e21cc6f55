/*
 * Implements the class declaration of the abstract palette, derived from NiObject.
 */
#include "engine/scene/NiAVObjectPalette.h"

NI_IMPLEMENT_CLASS(NiAVObjectPalette, NiObject)
