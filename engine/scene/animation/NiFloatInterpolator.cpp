/*
 * Supplies float values from keys or a constant, using the shared key interpolator template for
 * the caching and evaluation. SetKeys hands a new key array to the interpolator's data.
 */
#include "engine/scene/animation/NiFloatInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiKeyInterpolatorImpl.h"

// Has to stand before the instantiation below, as a specialization must be declared before its
// first use.
template <> struct NiKeyInterpolatorNames<NiFloatInterpolator>
{
    static constexpr const char* CLASS = "NiFloatInterpolator";
    static constexpr const char* VALUE = "m_fFloatValue";
    static constexpr const char* DATA = "m_spFloatData";
};
template class NiTKeyInterpolator<NiFloatInterpolator, float, NiFloatData>;

NI_IMPLEMENT_CLASS(NiFloatInterpolator, NiKeyBasedInterpolator)

bool NiFloatInterpolator::UpdateFloat(float fTime, NiObjectNET*, float& kValue)
{
    bool bSameTime = false;
    const bool bValid = Refresh(fTime, bSameTime);
    // A cache hit hands out the cached value even when it is the invalid one.
    if (bValid || bSameTime)
        kValue = m_kValue;
    return bValid;
}

void NiFloatInterpolator::SetKeys(NiFloatInterpolator* pkInterp, uint32_t uiCount, AnimKey* pkKeys, uint32_t uiKind)
{
    if (uiCount == 0)
    {
        if (pkInterp->m_spData)
            pkInterp->m_spData->ReplaceKeys(nullptr, 0, 0);
        // The array is taken over even when the count is 0, so the caller must not use or free it
        // afterwards.
        if (pkKeys)
            DeleteKeyArray(pkKeys);
        return;
    }
    if (!pkInterp->m_spData)
        pkInterp->m_spData = new NiFloatData;
    pkInterp->m_spData->ReplaceKeys(pkKeys, uiCount, uiKind);
    // The old cursor was a position in the replaced keys and may lie past the end of the new ones.
    pkInterp->m_uiKeyCursor = 0;
}

NI_REGISTER_ANIMATION_LOADER("NiFloatInterpolator", NiFloatInterpolator)
