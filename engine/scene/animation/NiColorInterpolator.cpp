/*
 * Gives the colour for a time from the shared key interpolator's cached value, and lets a caller
 * replace the keys by a linear set.
 */
#include "engine/scene/animation/NiColorInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiKeyInterpolatorImpl.h"

// Stands ahead of the instantiation below, since a specialisation must be declared before its
// first use.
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

void NiColorInterpolator::SetLinearKeys(NiColorInterpolator* pkInterp, AnimKey* pkKeys, uint32_t uiCount)
{
    if (uiCount == 0)
    {
        if (pkInterp->m_spData)
            pkInterp->m_spData->ReplaceKeys(nullptr, 0, 0);
        if (pkKeys)
            DeleteKeyArray(pkKeys);
        return;
    }
    if (!pkInterp->m_spData)
        pkInterp->m_spData = new NiColorData;
    // The data object is changed in place, so interpolators sharing it get the new keys too.
    pkInterp->m_spData->ReplaceKeys(pkKeys, pkKeys ? uiCount : 0, KEYKIND_LINEAR);
    // A cursor kept from the old keys could lie past the end of a shorter array.
    pkInterp->m_uiKeyCursor = 0;
}

NI_REGISTER_ANIMATION_LOADER("NiColorInterpolator", NiColorInterpolator)
