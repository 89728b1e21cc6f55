#pragma once
// Rotation keys (quaternions, or one Euler key of three angle channels).
#include "engine/scene/animation/NiKeyChannel.h"

class NiRotData : public NiKeyChannelData
{
    NI_DECLARE_CLASS()
public:
    NiRotData();

    // A new object (no reference taken) with the keys from start to end, their
    // times reduced by start.
    NiRotData* GetKeysInRange(float fStart, float fEnd) const { return MakeKeysInRange<NiRotData>(fStart, fEnd); }
};
