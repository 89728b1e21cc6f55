/*
 * Samples bool keys while remembering the key cursor and the state of the previous update.
 * SampleKeys compares both with the new ones and may report the opposite state once. A clone
 * starts with neither, so its first sample is compared with cursor 0 and state 0.
 */
#include "engine/scene/animation/NiBoolTimelineInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"

NI_IMPLEMENT_CLASS(NiBoolTimelineInterpolator, NiBoolInterpolator)

NiObject* NiBoolTimelineInterpolator::CreateClone(NiCloneContext& kContext)
{
    NiBoolTimelineInterpolator* pkClone = new NiBoolTimelineInterpolator;
    CopyMembersTo(*pkClone, kContext);
    return pkClone;
}

void NiBoolTimelineInterpolator::SampleKeys(float fTime)
{
    const AnimKey* pkKeys = m_spData->GetKeys();
    const uint32_t uiCount = m_spData->GetNumKeys();
    const uint8_t ucSize = m_spData->GetKeySize();
    const uint32_t p = m_uiKeyCursor;
    m_uiPreviousKeyCursor = p;
    const bool bKeys = InterpolateBoolKeys(fTime, pkKeys, m_spData->GetKeyKind(), uiCount, ucSize, m_uiKeyCursor);
    const uint8_t e = bKeys ? 1 : 0;
    const uint32_t n = m_uiKeyCursor;
    uint8_t r = e;
    // With key values 0, 1, 0 and a cursor going from 0 to 2, both states are 0, yet key 1 was
    // passed, so 1 is reported.
    if (e == m_bPreviousState && n != p)
    {
        const uint8_t ucOpposite = e ? 0 : 1;
        auto fnPassed = [&](uint32_t uiFirst, uint32_t uiEnd) {
            for (uint32_t i = uiFirst; i < uiEnd && i < uiCount; i++)
            {
                if (static_cast<const BoolKey*>(GetKeyAt(pkKeys, i, ucSize))->m_ucValue == ucOpposite)
                    return true;
            }
            return false;
        };
        // Forward: the keys strictly between the two cursors; backward (the
        // cycle started over): those after the old cursor, then up to the new.
        const bool bFound = n > p ? fnPassed(p + 1, n) : (fnPassed(p + 1, uiCount) || fnPassed(0, n));
        if (bFound)
            r = ucOpposite;
    }
    m_kValue = r;
    // Stores the state the keys gave, not the reported one; otherwise a one-update pulse would
    // count as a change at the next update.
    m_bPreviousState = e;
}

void NiBoolTimelineInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiBoolInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBoolTimelineInterpolator"));
}

NI_REGISTER_ANIMATION_LOADER("NiBoolTimelineInterpolator", NiBoolTimelineInterpolator)
