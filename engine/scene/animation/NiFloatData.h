#pragma once
// Float keys shared by the interpolators and controllers that read them.
#include "engine/scene/animation/NiKeyChannel.h"

class NiFloatData : public NiKeyChannelData
{
    NI_DECLARE_CLASS()
public:
    NiFloatData();

    // A new object (no reference taken) with the keys from start to end, their
    // times reduced by start.
    NiFloatData* GetKeysInRange(float fStart, float fEnd) const { return MakeKeysInRange<NiFloatData>(fStart, fEnd); }
};
