/*
 * Turns the byte that the shared key interpolator refreshes into a bool, and hands out the raw key
 * array for callers that walk the keys themselves.
 */
#include "engine/scene/animation/NiBoolInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiKeyInterpolatorImpl.h"

// Has to stand before the explicit instantiation below, so that the template's code finds these
// names for this class.
template <> struct NiKeyInterpolatorNames<NiBoolInterpolator>
{
    static constexpr const char* CLASS = "NiBoolInterpolator";
    static constexpr const char* VALUE = "m_bBoolValue";
    static constexpr const char* DATA = "m_spBoolData";
};
template class NiTKeyInterpolator<NiBoolInterpolator, uint8_t, NiBoolData>;

NI_IMPLEMENT_CLASS(NiBoolInterpolator, NiKeyBasedInterpolator)

bool NiBoolInterpolator::UpdateBool(float fTime, NiObjectNET*, bool& bValue)
{
    bool bSameTime = false;
    const bool bValid = Refresh(fTime, bSameTime);
    // Any non-zero byte reads as true, but only when Refresh reports a valid value.
    bValue = bValid && m_kValue != 0;
    return bValid;
}

void NiBoolInterpolator::GetActiveBoolKeys(AnimKey*& pkKeys, uint32_t& uiCount, uint32_t& uiKind,
                                           uint8_t& ucSize) const
{
    pkKeys = m_spData ? m_spData->GetKeys() : nullptr;
    uiCount = m_spData ? m_spData->GetNumKeys() : 0;
    uiKind = m_spData ? m_spData->GetKeyKind() : 0;
    ucSize = m_spData ? m_spData->GetKeySize() : 0;
}

NI_REGISTER_ANIMATION_LOADER("NiBoolInterpolator", NiBoolInterpolator)
