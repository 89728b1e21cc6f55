// The terrain numbers of a random map: palettes over noise-displaced blocks,
// height bands, hillsides, transitions and scattered terrain.
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"

namespace RandomMap
{
namespace
{
// Rewrites the terrain numbers stored per map vertex, without touching the heights. PaintTextures
// and PaintHeights share PaintPalette, which asks PalettePick for a noise-distorted block colour
// at each vertex, with an optional height band. PaintHillsides selects by surface normal,
// PaintTransition by the terrains around a cell, and ScatterTexture by a noise threshold. Each
// pass overwrites what earlier passes left, so the order of the calls decides the result. Palettes
// and terrain sets are zero-terminated byte lists, and a null list counts as empty.
int PaletteLength(const uint8_t* pucPalette)
{
    int n = 0;
    while (pucPalette && pucPalette[n])
        n++;
    return n;
}

// Constant over 16 x 16-vertex blocks of the noise-displaced coordinates.
uint8_t PalettePick(const BaseMap& kMap, const PerlinNoise& kNoise, int x, int y, const uint8_t* pucPalette,
                    int iLength)
{
    const float fX = static_cast<float>(x) / 100.0f;
    const float fY = static_cast<float>(y) / 100.0f;
    const float fA = PerlinNoise::Fractal2(5, kNoise, fX, fY, 1.1f, 2.0f);
    // The noise shifts the lookup so that block borders wander: fA = 0.5 gives x + 4. The second
    // sample swaps its coordinates, so y gets a displacement of its own from the same noise.
    const int x1 = x - FloatToIntTrunc(-8.0f * fA);
    const float fB = PerlinNoise::Fractal2(5, kNoise, fY, fX, 1.1f, 2.0f);
    const int y1 = y - FloatToIntTrunc(-8.0f * fB);
    // The remainder keeps the sign of x1 and the division truncates toward zero, so displaced
    // values from -15 to 15 all share block 0.
    const int cx = (x1 % (kMap.GetCellsX() + 1)) / 16;
    const int cy = (y1 % (kMap.GetCellsY() + 1)) / 16;
    // Wrapping 32-bit arithmetic, then an arithmetic shift.
    const uint32_t uMixed = (static_cast<uint32_t>(cy) * 214013u + 2531011u) ^ static_cast<uint32_t>(cx);
    const int32_t iHash = static_cast<int32_t>(uMixed * static_cast<uint32_t>(-335050395));
    // The mask keeps 15 bits and so a non-negative index. With h = 7 and three entries the pick is
    // entry 1. iLength must be above zero, which PaintPalette checks before it calls.
    const int h = (iHash >> 16) & 0x7FFF;
    return pucPalette[h % iLength];
}

void PaintPalette(BaseMap& kMap, const uint8_t* pucPalette, int iLine, bool bBand, float fLow, float fHigh)
{
    const int iLength = PaletteLength(pucPalette);
    uint8_t* pucTerrains = kMap.GetTerrains();
    uint8_t* pucOrientation = kMap.GetOrientation();
    // An empty palette has nothing to paint with.
    if (iLength == 0 || !pucTerrains || !pucOrientation)
        return;
    // Bound after the early return, so an empty palette does not touch the map's random source.
    PerlinNoise kNoise(kMap.BindRandom(TAG_RANDOM_MAP, iLine));
    kNoise.Init();
    const float* pfHeights = kMap.GetHeights();
    // Both bounds are inclusive because a grid has one more vertex than cells along each side: 64
    // cells give vertices 0 to 64.
    for (int x = 0; x <= kMap.GetCellsX(); x++)
    {
        for (int y = 0; y <= kMap.GetCellsY(); y++)
        {
            const int k = kMap.VertexIndex(x, y);
            // Both ends of the band belong to it. The heights are read just when bBand is set.
            if (bBand && !(fLow <= pfHeights[k] && pfHeights[k] <= fHigh))
                continue;
            pucTerrains[k] = PalettePick(kMap, kNoise, x, y, pucPalette, iLength);
            pucOrientation[k] = 0;
        }
    }
}

// Folds the terrain number modulo 32 exactly as TerrainSetMask does, so 1 and 33 count as the same
// member.
bool InSet(uint32_t uMask, uint8_t ucTerrain)
{
    return (uMask >> (ucTerrain % 32u)) & 1u;
}
}  // namespace

uint32_t TerrainSetMask(const uint8_t* pucSet)
{
    uint32_t uMask = 0;
    for (int i = 0; pucSet && pucSet[i]; i++)
        uMask |= 1u << (pucSet[i] % 32u);
    return uMask;
}

// A normal pointing straight up (1) gives slope 0; a vertical component of 0.5 has elevation 30
// and so slope 60.
TFixp SlopeDegrees(TFixp xNormalZ)
{
    // The arcsine of the vertical component is the normal's elevation; the
    // slope is its complement.
    TFixp xElevation;
    RadToDegExact(xElevation, FixpAsin(xNormalZ));
    return FixpFromInt(90) - xElevation;
}

// Tests the elevation of the normal, not the slope: 0 to 40 degrees here means slopes from 50 to
// 90. A normal pointing downward has a negative elevation and fails.
bool IsHillside(TFixp xNormalZ)
{
    TFixp xElevation;
    RadToDegExact(xElevation, FixpAsin(xNormalZ));
    return xElevation >= 0 && xElevation <= 40;
}

void PaintTextures(BaseMap& kMap, const uint8_t* pucPalette)
{
    // With bBand false the two zero bounds are not used.
    PaintPalette(kMap, pucPalette, 1058, false, 0.0f, 0.0f);
}

void PaintHeights(BaseMap& kMap, float fLow, float fHigh, const uint8_t* pucPalette)
{
    PaintPalette(kMap, pucPalette, 1102, true, fLow, fHigh);
}

void PaintHillsides(BaseMap& kMap, uint8_t ucTerrain)
{
    uint8_t* pucTerrains = kMap.GetTerrains();
    uint8_t* pucOrientation = kMap.GetOrientation();
    if (!pucTerrains || !pucOrientation)
        return;
    for (int x = 0; x <= kMap.GetCellsX(); x++)
    {
        for (int y = 0; y <= kMap.GetCellsY(); y++)
        {
            const Vec3 kNormal = kMap.GetVertexNormalExact(x, y);
            if (!IsHillside(kNormal.z))
                continue;
            const int k = kMap.VertexIndex(x, y);
            pucTerrains[k] = ucTerrain;
            pucOrientation[k] = 0;
        }
    }
}

// In each cell that has a corner in pucNear, the corners in pucFrom become the first entry of
// pucTarget. With near {5}, from {1} and target 9, corners 1, 5, 1, 2 become 9, 5, 9, 2.
void PaintTransition(BaseMap& kMap, const uint8_t* pucTarget, const uint8_t* pucFrom, const uint8_t* pucNear)
{
    uint8_t* pucTerrains = kMap.GetTerrains();
    if (!pucTerrains || !pucTarget)
        return;
    const uint8_t ucTarget = pucTarget[0];
    const uint32_t uFrom = TerrainSetMask(pucFrom);
    const uint32_t uNear = TerrainSetMask(pucNear);
    const int iStride = kMap.GetRowStride();
    for (int y = 0; y < kMap.GetCellsY(); y++)
    {
        // The left corners as read for the previous cell, before its changes.
        uint8_t ucTopLeft = pucTerrains[y * iStride];
        uint8_t ucBottomLeft = pucTerrains[(y + 1) * iStride];
        for (int x = 0; x < kMap.GetCellsX(); x++)
        {
            // The right column has not been written by this row yet, so changes do not run along a
            // row. The next row does read them as its top corners.
            const uint8_t ucTopRight = pucTerrains[x + 1 + y * iStride];
            const uint8_t ucBottomRight = pucTerrains[x + 1 + (y + 1) * iStride];
            const uint8_t aucCorner[4] = {ucTopLeft, ucTopRight, ucBottomLeft, ucBottomRight};
            const int aiIndex[4] = {x + y * iStride, x + 1 + y * iStride, x + (y + 1) * iStride,
                                    x + 1 + (y + 1) * iStride};
            bool bNear = false;
            for (uint8_t ucCorner : aucCorner)
                bNear = bNear || InSet(uNear, ucCorner);
            if (bNear)
            {
                for (int c = 0; c < 4; c++)
                    if (InSet(uFrom, aucCorner[c]))
                        pucTerrains[aiIndex[c]] = ucTarget;
            }
            ucTopLeft = ucTopRight;
            ucBottomLeft = ucBottomRight;
        }
    }
}

void ScatterTexture(BaseMap& kMap, uint8_t ucTerrain, int iStyle, float fScale, float fThreshold, float fDivisor,
                    float fFrequency, int iOctaves)
{
    uint8_t* pucTerrains = kMap.GetTerrains();
    PerlinNoise* pNoise = kMap.GetNoise();
    if (!pucTerrains || !pNoise)
        return;
    // This reseeds the map's own noise object, so later users of GetNoise(), such as SeedPlants,
    // sample the field left here.
    pNoise->m_pRandom = kMap.GetRandomQuiet();
    pNoise->Init();
    for (int x = 0; x <= kMap.GetCellsX(); x++)
    {
        for (int y = 0; y <= kMap.GetCellsY(); y++)
        {
            const float fX = static_cast<float>(x) / fScale;
            const float fY = static_cast<float>(y) / fScale;
            const float fNoise = PerlinNoise::Fractal2(iOctaves, *pNoise, fX, fY, fDivisor, fFrequency);
            float fValue = 0.0f;
            // A vertex keeps its terrain when the style yields no value or the value is below the
            // threshold; equality paints.
            if (NoiseStyleValue(iStyle, fNoise, fValue) && fThreshold <= fValue)
                pucTerrains[kMap.VertexIndex(x, y)] = ucTerrain;
        }
    }
    // The far corner lies one past the last vertex, so the single refresh after the loop covers
    // the whole grid.
    const int aiRect[4] = {0, 0, kMap.GetCellsX() + 1, kMap.GetCellsY() + 1};
    kMap.RefreshTerrainRect(aiRect, 1);
}
}  // namespace RandomMap
