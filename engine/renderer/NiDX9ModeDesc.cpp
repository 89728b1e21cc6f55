/*
 * Picks a refresh rate by a linear scan of the mode's list; an empty list gives 0.
 */
#include "engine/renderer/NiDX9ModeDesc.h"

uint32_t NiDX9ModeDesc::NearestRefreshRate(uint32_t uiWanted) const
{
    if (uiWanted == 0)
        return 0;
    uint32_t uiBest = 0;
    uint32_t uiBestDistance = UINT32_MAX;
    for (uint32_t uiRate : m_kRefreshRates)
    {
        // Larger minus smaller, since an unsigned difference would otherwise wrap.
        uint32_t uiDistance = uiRate > uiWanted ? uiRate - uiWanted : uiWanted - uiRate;
        if (uiDistance < uiBestDistance)
        {
            uiBest = uiRate;
            uiBestDistance = uiDistance;
        }
    }
    return uiBest;
}
