#pragma once
// Colour keys (ColorA values) shared by the interpolators that read them.
#include "engine/scene/animation/NiKeyChannel.h"

class NiColorData : public NiKeyChannelData
{
    NI_DECLARE_CLASS()
public:
    NiColorData();

    // A new object (no reference taken) with the keys from start to end, their
    // times reduced by start.
    NiColorData* GetKeysInRange(float fStart, float fEnd) const { return MakeKeysInRange<NiColorData>(fStart, fEnd); }
};
