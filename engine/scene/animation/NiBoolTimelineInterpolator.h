#pragma once
// A bool interpolator that does not miss a short change of state: when the
// keys give the same value as at the previous update, a key of the opposite
// value passed over since then (also across a wrap of the time) is reported
// for this one update.
#include "engine/scene/animation/NiBoolInterpolator.h"

class NiBoolTimelineInterpolator : public NiBoolInterpolator
{
    NI_DECLARE_CLASS()
public:
    NiBoolTimelineInterpolator() = default;
    explicit NiBoolTimelineInterpolator(NiBoolData* pkData) : NiBoolInterpolator(pkData) {}

    // The timeline state starts fresh in the clone.
    NiObject* CreateClone(NiCloneContext& kContext) override;
    void AppendDebugLines(DebugLineList& lines) const override;

protected:
    void SampleKeys(float fTime) override;

    uint32_t m_uiPreviousKeyCursor = 0;
    uint8_t m_bPreviousState = 0;
};
