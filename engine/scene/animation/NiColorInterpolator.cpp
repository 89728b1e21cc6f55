#include "engine/scene/animation/NiColorInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiKeyInterpolatorImpl.h"

template <> struct NiKeyInterpolatorNames<NiColorInterpolator>
{
    static constexpr const char* CLASS = "NiColorInterpolator";
    static constexpr const char* VALUE = "m_kColorValue";
    static constexpr const char* DATA = "m_spColorData";
};
template class NiTKeyInterpolator<NiColorInterpolator, ColorA, NiColorData>;

NI_IMPLEMENT_CLASS(NiColorInterpolator, NiKeyBasedInterpolator)

bool NiColorInterpolator::UpdateColor(float fTime, NiObjectNET*, ColorA& kValue)
{
    bool bSameTime = false;
    const bool bValid = Refresh(fTime, bSameTime);
    // A cache hit hands out the cached value even when it is the invalid one.
    if (bValid || bSameTime)
        kValue = m_kValue;
    return bValid;
}

NI_REGISTER_ANIMATION_LOADER("NiColorInterpolator", NiColorInterpolator)
