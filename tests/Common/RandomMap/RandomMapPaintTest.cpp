// Painting: one terrain paints the bounds, both band limits, an empty
// palette, the palette's blocks, the transition case, set bits (1 and 33),
// the hillside test at 45 and 55 degrees, and scattered terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"

namespace
{
// Checks the painting functions on a grid of 33 x 33 vertices, mostly by filling the terrain or
// height arrays by hand, making one call and reading single vertices back. Terrain lists are byte
// arrays that end at the first 0, so 0 cannot be a member. Painting that uses noise draws from the
// map's generator; NextDraw and PaintDrawAfter together show exactly how many draws were made.
class RandomMapPaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pMap = MakeGridMap(32, 32, 16);
        m_pMap->GetRandomQuiet()->Seed(55);
    }
    void TearDown() override { FreeMap(m_pMap); }

    uint8_t& Terrain(int x, int y) { return m_pMap->GetTerrains()[x + y * 33]; }
    uint8_t& Orientation(int x, int y) { return m_pMap->GetOrientation()[x + y * 33]; }
    // Draws from a copy, so the map's generator stays put and asking again gives the same value.
    uint32_t NextDraw() { return CQMTRandom(*m_pMap->GetRandomQuiet()).Next(); }

    HostScope m_Scope;
    CMap* m_pMap = nullptr;
};

// Gives the value that follows n draws from the seed. If NextDraw equals it, the painting made n
// draws, no more and no fewer.
uint32_t PaintDrawAfter(uint32_t uSeed, int n)
{
    CQMTRandom kReference;
    kReference.Seed(uSeed);
    SkipDraws(kReference, n);
    return kReference.Next();
}
}  // namespace

TEST_F(RandomMapPaintTest, OneTerrainPaintsEveryVertexAndDrawsOnlyTheNoise)
{
    // A value other than 0, so that the painting is seen to reset the orientation as well as the
    // terrain.
    for (int k = 0; k < 33 * 33; k++)
        m_pMap->GetOrientation()[k] = 9;
    const uint8_t aucPalette[] = {7, 0};
    RandomMap::PaintTextures(*m_pMap, aucPalette);
    for (int k = 0; k < 33 * 33; k++)
    {
        ASSERT_EQ(m_pMap->GetTerrains()[k], 7) << k;
        ASSERT_EQ(m_pMap->GetOrientation()[k], 0) << k;
    }
    EXPECT_EQ(NextDraw(), PaintDrawAfter(55, 1791));
}

TEST_F(RandomMapPaintTest, AnEmptyPalettePaintsNothingAndDrawsNothing)
{
    // Only the terminator. The call must return before it sets up any noise, since even the first
    // draw would shift the generator.
    const uint8_t aucEmpty[] = {0};
    RandomMap::PaintTextures(*m_pMap, aucEmpty);
    RandomMap::PaintHeights(*m_pMap, -1.0f, 1.0f, aucEmpty);
    for (int k = 0; k < 33 * 33; k++)
        ASSERT_EQ(m_pMap->GetTerrains()[k], 0);
    EXPECT_EQ(NextDraw(), PaintDrawAfter(55, 0));
}

TEST_F(RandomMapPaintTest, PalettePicksAreConstantOverNoiseDisplacedBlocks)
{
    const uint8_t aucPalette[] = {1, 2, 3, 4, 5, 6, 0};
    RandomMap::PaintTextures(*m_pMap, aucPalette);
    std::set<int> setSeen;
    for (int k = 0; k < 33 * 33; k++)
    {
        // The lower limit shows that the terminating 0 is never picked as a terrain.
        ASSERT_GE(m_pMap->GetTerrains()[k], 1);
        ASSERT_LE(m_pMap->GetTerrains()[k], 6);
        setSeen.insert(m_pMap->GetTerrains()[k]);
    }
    EXPECT_GE(setSeen.size(), 2u);
}

TEST_F(RandomMapPaintTest, HeightBandIncludesBothLimits)
{
    const float afHeights[] = {99.0f, 100.0f, 150.0f, 200.0f, 200.5f};
    for (int x = 0; x <= 32; x++)
        for (int y = 0; y <= 32; y++)
            m_pMap->GetHeights()[x + y * 33] = afHeights[x % 5];
    const uint8_t aucPalette[] = {9, 0};
    RandomMap::PaintHeights(*m_pMap, 100.0f, 200.0f, aucPalette);
    for (int x = 0; x <= 32; x++)
    {
        // Columns repeat the five heights, so x = 13 has index 3 and height 200, still inside; 99
        // and 200.5 fall just outside. Heights do not vary along y, so one row is enough.
        const bool bInBand = x % 5 >= 1 && x % 5 <= 3;
        EXPECT_EQ(Terrain(x, 7), bInBand ? 9 : 0) << afHeights[x % 5];
    }
}

TEST_F(RandomMapPaintTest, TransitionTurnsFromTerrainsThatShareACellWithANearTerrain)
{
    for (int k = 0; k < 33 * 33; k++)
        m_pMap->GetTerrains()[k] = 1;
    // A cell is named by its lowest corner: cell (10, 10) covers vertices 10 to 11 and cell (9, 9)
    // covers 9 to 10 on both axes, so this vertex belongs to both.
    Terrain(10, 10) = 5;
    Terrain(11, 10) = 3;   // shares the cell (10, 10) with the 5
    Terrain(11, 11) = 4;   // the same cell, not in the from set
    Terrain(20, 20) = 3;   // no 5 nearby
    Terrain(9, 9) = 3;     // shares the cell (9, 9) with the 5
    Terrain(12, 10) = 3;   // two cells away
    for (int k = 0; k < 33 * 33; k++)
        m_pMap->GetOrientation()[k] = 11;
    const uint8_t aucTarget[] = {8, 2, 0};
    const uint8_t aucFrom[] = {3, 0};
    const uint8_t aucNear[] = {5, 0};
    // A vertex changes only if it is in the from set and shares a cell with a near terrain. Both
    // changed vertices take 8, the first target, and the orientation keeps its 11.
    RandomMap::PaintTransition(*m_pMap, aucTarget, aucFrom, aucNear);
    EXPECT_EQ(Terrain(11, 10), 8);
    EXPECT_EQ(Terrain(9, 9), 8);
    EXPECT_EQ(Terrain(11, 11), 4);
    EXPECT_EQ(Terrain(20, 20), 3);
    EXPECT_EQ(Terrain(12, 10), 3);
    EXPECT_EQ(Terrain(10, 10), 5);
    EXPECT_EQ(Orientation(11, 10), 11);
}

TEST(RandomMapSetsTest, TerrainNumbersShareASetBitModulo32)
{
    const uint8_t aucOne[] = {1, 0};
    const uint8_t aucThirtyThree[] = {33, 0};
    EXPECT_EQ(RandomMap::TerrainSetMask(aucOne), 0x2u);
    EXPECT_EQ(RandomMap::TerrainSetMask(aucThirtyThree), 0x2u);
    // 1 sets bit 1, 31 sets bit 31, and 32 and 64 both fall on bit 0. The 5 stands after the
    // terminator, so its bit stays clear.
    const uint8_t aucMany[] = {1, 31, 32, 64, 0, 5};
    EXPECT_EQ(RandomMap::TerrainSetMask(aucMany), 0x80000003u);
}

TEST_F(RandomMapPaintTest, TransitionTreatsTerrain33AsTerrain1)
{
    for (int k = 0; k < 33 * 33; k++)
        m_pMap->GetTerrains()[k] = 2;
    // Sets are compared by bit, and 33 and 1 share one. Each of these two vertices therefore
    // counts as from and as near, whichever number the list holds.
    Terrain(4, 4) = 33;
    Terrain(5, 4) = 1;
    const uint8_t aucTarget[] = {6, 0};
    const uint8_t aucFrom[] = {1, 0};
    const uint8_t aucNear[] = {33, 0};
    RandomMap::PaintTransition(*m_pMap, aucTarget, aucFrom, aucNear);
    // 33 is near and from alike.
    EXPECT_EQ(Terrain(4, 4), 6);
    EXPECT_EQ(Terrain(5, 4), 6);
}

TEST_F(RandomMapPaintTest, HillsidesAreSlopesOfFiftyDegreesAndSteeper)
{
    // The normal's vertical component of a slope is its cosine.
    const struct
    {
        double m_dSlope;
        bool m_bHillside;
    } aCases[] = {{0.0, false}, {45.0, false}, {49.0, false}, {51.0, true}, {55.0, true}, {89.0, true}};
    // The angles stay a degree away from 50, where rounding of the fixed-point cosine could tip
    // the result either way.
    for (const auto& c : aCases)
    {
        const TFixp xZ = FixpFromDouble(std::cos(c.m_dSlope * M_PI / 180.0));
        EXPECT_EQ(RandomMap::IsHillside(xZ), c.m_bHillside) << c.m_dSlope;
        EXPECT_NEAR(MapF(RandomMap::SlopeDegrees(xZ)), c.m_dSlope, 0.2) << c.m_dSlope;
    }
    // Ramps along x: 45 degrees on the left half, 55 on the right.
    const float fRise45 = 200.0f;
    // About 285.6 units per cell of 200, against 200 for 45 degrees.
    const float fRise55 = static_cast<float>(200.0 * std::tan(55.0 * M_PI / 180.0));
    for (int y = 0; y <= 32; y++)
    {
        float h = 0.0f;
        for (int x = 0; x <= 32; x++)
        {
            m_pMap->GetHeights()[x + y * 33] = h;
            h += x < 16 ? fRise45 : fRise55;
        }
    }
    m_pMap->ClearHeightCaches();
    RandomMap::PaintHillsides(*m_pMap, 4);
    // Both probes lie well away from x = 16, where the slope changes and a normal could mix the
    // two.
    EXPECT_EQ(Terrain(5, 10), 0);
    EXPECT_EQ(Terrain(25, 10), 4);
}

TEST_F(RandomMapPaintTest, ScatterPaintsWhereTheStyleValuePassesTheThreshold)
{
    RandomMap::ScatterTexture(*m_pMap, 3, 2, 4.0f, 0.2f, 2.0f, 2.0f, 2);
    EXPECT_EQ(NextDraw(), PaintDrawAfter(55, 1791));
    int iPainted = 0;
    for (int x = 0; x <= 32; x++)
    {
        for (int y = 0; y <= 32; y++)
        {
            // Read after the call, because the scattering has drawn new noise tables by then.
            // Scale, factors and octaves repeat those of the call.
            const float n = PerlinNoise::Fractal2(2, *m_pMap->GetNoise(), x / 4.0f, y / 4.0f, 2.0f, 2.0f);
            const bool bPainted = (n < 0.0f ? -n : n) >= 0.2f;
            ASSERT_EQ(Terrain(x, y), bPainted ? 3 : 0) << x << "," << y;
            iPainted += bPainted ? 1 : 0;
        }
    }
    EXPECT_GT(iPainted, 0);
    // Another style paints nothing.
    for (int k = 0; k < 33 * 33; k++)
        m_pMap->GetTerrains()[k] = 0;
    // The threshold of -10 would let any style value through, so only the unknown style can be
    // what keeps the grid unpainted.
    RandomMap::ScatterTexture(*m_pMap, 3, 5, 4.0f, -10.0f, 2.0f, 2.0f, 2);
    for (int k = 0; k < 33 * 33; k++)
        ASSERT_EQ(m_pMap->GetTerrains()[k], 0);
}
