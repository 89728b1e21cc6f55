/*
 * Supplies the Point3 form of the key interpolator template: the names it uses, its instantiation
 * and the update call. The template's Refresh does the evaluation and the caching.
 */
#include "engine/scene/animation/NiPoint3Interpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiKeyInterpolatorImpl.h"

template <> struct NiKeyInterpolatorNames<NiPoint3Interpolator>
{
    static constexpr const char* CLASS = "NiPoint3Interpolator";
    static constexpr const char* VALUE = "m_kPoint3Value";
    static constexpr const char* DATA = "m_spPoint3Data";
};
template class NiTKeyInterpolator<NiPoint3Interpolator, Point3, NiPosData>;

NI_IMPLEMENT_CLASS(NiPoint3Interpolator, NiKeyBasedInterpolator)

bool NiPoint3Interpolator::UpdatePoint3(float fTime, NiObjectNET*, Point3& kValue)
{
    bool bSameTime = false;
    const bool bValid = Refresh(fTime, bSameTime);
    // A cache hit hands out the cached value even when it is the invalid one.
    if (bValid || bSameTime)
        kValue = m_kValue;
    // When no value is valid and the time is new, kValue keeps what the caller had in it.
    return bValid;
}

NI_REGISTER_ANIMATION_LOADER("NiPoint3Interpolator", NiPoint3Interpolator)
