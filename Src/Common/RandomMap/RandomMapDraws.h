#pragma once
// The generator's draws as the random map code makes them: each through the
// map's GetRandom with the draw site's tag, so that the tag log names every
// draw; and the convention of picking one of n.
#include <cstdint>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "library/foundation/CQRandom.h"

class CTaggedDraws : public CQRandom
{
public:
    CTaggedDraws(BaseMap& kMap, const char* pszTag, int iLine) : m_kMap(kMap), m_pszTag(pszTag), m_iLine(iLine) {}
    uint32_t Next() override { return m_kMap.GetRandom(m_pszTag, m_iLine); }
    uint32_t Max() override { return 0xFFFFFFFFu; }

private:
    BaseMap& m_kMap;
    const char* m_pszTag;
    int m_iLine;
};

// 0 without a draw for n <= 1, else draw mod n.
inline uint32_t PickOneOf(BaseMap& kMap, uint32_t n, const char* pszTag, int iLine)
{
    if (n <= 1)
        return 0;
    return kMap.GetRandom(pszTag, iLine) % n;
}

// Calls fn(index) for each vertex of the rectangle {x0, y0, x1, y1}, ends
// excluded, clipped to the map's vertex rectangle, x outer; false as soon as
// fn answers false.
template <class Fn>
bool ForEachVertexInRect(BaseMap& kMap, const int* piRect, Fn&& fn)
{
    int aiBounds[4];
    kMap.GetVertexRect(aiBounds);
    int aiClip[4];
    IntRectIntersect(aiClip, piRect, aiBounds);
    for (int x = aiClip[0]; x < aiClip[2]; x++)
        for (int y = aiClip[1]; y < aiClip[3]; y++)
            if (!fn(kMap.VertexIndex(x, y)))
                return false;
    return true;
}
