#pragma once
// One display mode of an adapter: size, format and every refresh rate the
// adapter lists for it.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"

class NiDX9ModeDesc : public CQHeapObject
{
public:
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    int32_t m_iBitsPerPixel = 0;   // of the format; -1 for an unknown format
    uint32_t m_eFormat = 0;
    std::vector<uint32_t, CQSTLAllocator<uint32_t>> m_kRefreshRates;

    // 0 for 0; otherwise the listed rate nearest to uiWanted, the earlier one
    // on ties.
    uint32_t NearestRefreshRate(uint32_t uiWanted) const;
};
