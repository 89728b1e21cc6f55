#pragma once
// The bool key interpolator: step keys (NiBoolData) or a constant pose. The
// value is a byte, 0, 1 or 2 (none).
#include "engine/scene/animation/NiBoolData.h"
#include "engine/scene/animation/NiKeyInterpolator.h"

class NiBoolInterpolator : public NiTKeyInterpolator<NiBoolInterpolator, uint8_t, NiBoolData>
{
    NI_DECLARE_CLASS()
public:
    NiBoolInterpolator() = default;
    explicit NiBoolInterpolator(NiBoolData* pkData) : NiTKeyInterpolator(pkData) {}

    // With keys, their value at the time; without, the pose. False (and a
    // false value) without a valid value.
    bool UpdateBool(float fTime, NiObjectNET* pkTarget, bool& bValue) override;
    bool IsBoolValue() const override { return true; }

    // The key array, count, kind and key size of the data; all zero without.
    void GetActiveBoolKeys(AnimKey*& pkKeys, uint32_t& uiCount, uint32_t& uiKind, uint8_t& ucSize) const;
};
