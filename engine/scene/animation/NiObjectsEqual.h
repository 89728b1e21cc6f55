#pragma once
#include <cstring>

#include "engine/scene/NiObject.h"

// Two optional objects: both absent, or both present and equal.
inline bool NiObjectsEqual(const NiObject* pkA, const NiObject* pkB)
{
    if (!pkA || !pkB)
        return !pkA && !pkB;
    return pkA->IsEqual(pkB);
}

// Two optional names: both absent, or the same text.
inline bool NiSameName(const char* pcA, const char* pcB)
{
    if (!pcA || !pcB)
        return pcA == pcB;
    return std::strcmp(pcA, pcB) == 0;
}
