#pragma once
#include "engine/scene/NiObject.h"

// Two optional objects: both absent, or both present and equal.
inline bool NiObjectsEqual(const NiObject* pkA, const NiObject* pkB)
{
    if (!pkA || !pkB)
        return !pkA && !pkB;
    return pkA->IsEqual(pkB);
}
