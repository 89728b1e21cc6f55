#pragma once
// Bool keys (step kind) shared by the interpolators that read them.
#include "engine/scene/animation/NiKeyChannel.h"

class NiBoolData : public NiKeyChannelData
{
    NI_DECLARE_CLASS()
public:
    NiBoolData();

    // A new object (no reference taken) with the keys from start to end, their
    // times reduced by start.
    NiBoolData* GetKeysInRange(float fStart, float fEnd) const { return MakeKeysInRange<NiBoolData>(fStart, fEnd); }

protected:
    // Files before 10.1.0.104 write no kind: their bool keys are step keys.
    bool HasKindField(uint32_t uiVersion) const override;
};
