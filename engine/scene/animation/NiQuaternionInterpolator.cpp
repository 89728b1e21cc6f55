/*
 * Supplies the rotation form of the key interpolator template: its names, its instantiation, the
 * update call and a key range of its own. Evaluation and caching happen in the template's Refresh.
 */
#include "engine/scene/animation/NiQuaternionInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiKeyInterpolatorImpl.h"

template <> struct NiKeyInterpolatorNames<NiQuaternionInterpolator>
{
    static constexpr const char* CLASS = "NiQuaternionInterpolator";
    static constexpr const char* VALUE = "m_kQuaternionValue";
    static constexpr const char* DATA = "m_spQuaternionData";
};
template class NiTKeyInterpolator<NiQuaternionInterpolator, Quaternion, NiRotData>;

NI_IMPLEMENT_CLASS(NiQuaternionInterpolator, NiKeyBasedInterpolator)

bool NiQuaternionInterpolator::UpdateQuaternion(float fTime, NiObjectNET*, Quaternion& kValue)
{
    bool bSameTime = false;
    const bool bValid = Refresh(fTime, bSameTime);
    // A cache hit hands out the cached value even when it is the invalid one.
    if (bValid || bSameTime)
        kValue = m_kValue;
    return bValid;
}

void NiQuaternionInterpolator::GetKeyTimeRange(float& fBegin, float& fEnd) const
{
    // The range starts inside out, so the first key time found replaces both ends and later ones
    // can only widen it. Without data it reaches FinishKeyTimeRange still inverted, which is how
    // an empty range is recognised there.
    fBegin = FLT_MAX;
    fEnd = -FLT_MAX;
    if (m_spData)
        WidenKeyTimeRange(KEYCONTENT_ROT, m_spData->GetKeyKind(), m_spData->GetKeys(), m_spData->GetNumKeys(),
                          m_spData->GetKeySize(), fBegin, fEnd);
    FinishKeyTimeRange(fBegin, fEnd);
}

NI_REGISTER_ANIMATION_LOADER("NiQuaternionInterpolator", NiQuaternionInterpolator)
