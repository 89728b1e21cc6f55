// RandomMap::SetNoiseHeights and RandomMap::Warp: relief from the map's
// gradient noise, and a sideways displacement by two fresh noise fields.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQNoise.h"

#include <vector>

namespace RandomMap
{
namespace
{
void WholeRect(const BaseMap& kMap, int* piRect)
{
    piRect[0] = 0;
    piRect[1] = 0;
    piRect[2] = kMap.GetCellsX() + 1;
    piRect[3] = kMap.GetCellsY() + 1;
}
}  // namespace

bool NoiseStyleValue(int iStyle, float fNoise, float& rfValue)
{
    // Noise within [-1, 1] gives 0 to 1 in each style: -0.5 yields 0.25 for style 0 and 0.5 for
    // styles 1 and 2.
    const float fAbs = fNoise < 0.0f ? -fNoise : fNoise;
    switch (iStyle)
    {
    case 0: rfValue = fNoise * 0.5f + 0.5f; return true;
    case 1: rfValue = 1.0f - fAbs; return true;
    case 2: rfValue = fAbs; return true;
    default: return false;
    }
}

// Heights are added to, not replaced, so several calls without bClear stack layers of relief.
// fScale is a divisor and must not be zero; a larger one stretches the noise over more cells.
// Without heights or noise nothing changes.
void SetNoiseHeights(BaseMap& kMap, bool bClear, int iStyle, float fScale, float fAmplitude, float fDivisor,
                     float fFrequency, int iOctaves)
{
    float* pfHeights = kMap.GetHeights();
    const PerlinNoise* pNoise = kMap.GetNoise();
    if (!pfHeights || !pNoise)
        return;
    const int iStride = kMap.GetRowStride();
    if (bClear)
    {
        for (int k = 0; k < kMap.GetVertexCount(); k++)
            pfHeights[k] = 0.0f;
    }
    for (int x = 0; x <= kMap.GetCellsX(); x++)
    {
        for (int y = 0; y <= kMap.GetCellsY(); y++)
        {
            const float fX = static_cast<float>(x) / fScale;
            const float fY = static_cast<float>(y) / fScale;
            const float fNoise = PerlinNoise::Fractal2(iOctaves, *pNoise, fX, fY, fDivisor, fFrequency);
            // An unknown style adds nothing, but bClear has already taken effect and the rebuild
            // below still runs.
            float fValue = 0.0f;
            if (NoiseStyleValue(iStyle, fNoise, fValue))
                pfHeights[x + y * iStride] = pfHeights[x + y * iStride] + fAmplitude * fValue;
        }
    }
    // Cached heights describe the old relief, so they go before the cliffs and terrain are
    // rebuilt.
    kMap.ClearHeightCaches();
    int aiRect[4];
    WholeRect(kMap, aiRect);
    kMap.RebuildCliffs(aiRect);
    kMap.RefreshTerrainRect(aiRect, 1);
}

// Each vertex takes the ground height of a point displaced from it by the two noise fields, which
// bends existing relief sideways instead of adding to it.
void Warp(BaseMap& kMap)
{
    float* pfHeights = kMap.GetHeights();
    if (!pfHeights)
        return;
    // 4 x 1,791 draws, in the order A, B, A, B.
    PerlinNoise kA(kMap.BindRandom(TAG_RANDOM_MAP, 1247));
    kA.Init();
    PerlinNoise kB(kMap.BindRandom(TAG_RANDOM_MAP, 1247));
    kB.Init();
    // The second pair sets both fields up afresh. Dropping it would take 3,582 draws out of the
    // sequence and change every later result for the seed.
    kA.Init();
    kB.Init();
    const int iCellsX = kMap.GetCellsX();
    const int iCellsY = kMap.GetCellsY();
    // The displacement is a tenth of the side per unit of noise: 12.8 cells on a map of 128.
    const float fSpreadX = 0.1f * static_cast<float>(iCellsX);
    const float fSpreadY = 0.1f * static_cast<float>(iCellsY);
    int aiRect[4];
    WholeRect(kMap, aiRect);
    kMap.RebuildCliffs(aiRect);

    const float fWidth = kMap.GetWorldWidth();
    const float fHeight = kMap.GetWorldHeight();
    const int iStride = kMap.GetRowStride();
    // Results are gathered apart from the live heights, because writing in place would let later
    // vertices sample ground already warped.
    std::vector<float, CQSTLAllocator<float>> vecNew(static_cast<size_t>(kMap.GetVertexCount()), 0.0f);
    for (int x = 0; x <= iCellsX; x++)
    {
        for (int y = 0; y <= iCellsY; y++)
        {
            // Both coordinates run from 0 to 1, so the fields cover the same stretch of noise
            // whatever the map's size.
            const float u = static_cast<float>(x) / static_cast<float>(iCellsX);
            const float v = static_cast<float>(y) / static_cast<float>(iCellsY);
            const float fNoiseX = PerlinNoise::Fractal2(4, kA, u, v, 1.5f, 2.0f);
            const float fNoiseY = PerlinNoise::Fractal2(4, kB, u, v, 1.5f, 2.0f);
            // Cells become world units at 200 each: on 128 cells, x = 10 with noise 0.5 samples at
            // (6.4 + 10) * 200 = 3280.
            float fX = (fNoiseX * fSpreadX + static_cast<float>(x)) * 200.0f;
            float fY = (fNoiseY * fSpreadY + static_cast<float>(y)) * 200.0f;
            // A point at or beyond the far edge samples one unit inside it.
            fX = fX < 0.0f ? 0.0f : (fX >= fWidth ? fWidth - 1.0f : fX);
            fY = fY < 0.0f ? 0.0f : (fY >= fHeight ? fHeight - 1.0f : fY);
            vecNew[static_cast<size_t>(x + y * iStride)] =
                FloatOfFixp(kMap.GetGroundHeightExact(FixpOfFloat(fX), FixpOfFloat(fY)));
        }
    }
    for (size_t k = 0; k < vecNew.size(); k++)
        pfHeights[k] = vecNew[k];
    // Caches filled while sampling hold the ground from before the warp.
    kMap.ClearHeightCaches();
}
}  // namespace RandomMap
