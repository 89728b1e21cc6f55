#pragma once
// Position keys (Point3 values) shared by the interpolators that read them.
#include "engine/scene/animation/NiKeyChannel.h"

class NiPosData : public NiKeyChannelData
{
    NI_DECLARE_CLASS()
public:
    NiPosData();

    // A new object (no reference taken) with the keys from start to end, their
    // times reduced by start.
    NiPosData* GetKeysInRange(float fStart, float fEnd) const { return MakeKeysInRange<NiPosData>(fStart, fEnd); }
};
