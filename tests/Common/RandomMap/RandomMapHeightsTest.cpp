// Noise heights and the warp: the three styles on [-1, 1], an amplitude of 0,
// reliefs that never lower a vertex, the warp's border and its 7,164 draws.
#include <gtest/gtest.h>

#include <vector>

#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"

namespace
{
// Checks the height stages on a grid of 33 x 33 vertices by comparing copies of the heights taken
// before and after a call. Each test lays down a known surface with SetHeights, runs
// SetNoiseHeights or Warp, and works out the expected result from the map's own noise or from the
// surface's slope. Copies of the generator show how many draws a call made without moving the
// map's own.
class RandomMapHeightsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pMap = MakeGridMap(32, 32, 16);
        m_pMap->GetRandomQuiet()->Seed(123);
        // SetNoiseHeights samples the map's noise as it stands and draws nothing, so the noise has
        // to be set up here.
        m_pMap->GetNoise()->Init();
    }
    void TearDown() override { FreeMap(m_pMap); }

    std::vector<float> Heights() const
    {
        return std::vector<float>(m_pMap->GetHeights(), m_pMap->GetHeights() + m_pMap->GetVertexCount());
    }
    void SetHeights(float (*pfnHeight)(int, int))
    {
        for (int y = 0; y <= 32; y++)
            for (int x = 0; x <= 32; x++)
                m_pMap->GetHeights()[x + y * 33] = pfnHeight(x, y);
        // The heights were written straight into the array, so anything cached from the former
        // surface has to go before the next height query.
        m_pMap->ClearHeightCaches();
    }

    HostScope m_Scope;
    CMap* m_pMap = nullptr;
};

float NoiseTestHills(int x, int y)
{
    // Uneven ground from 0 to 220 in steps of 10; vertex (1, 0) gives 37 % 23 = 14, hence 140.
    return static_cast<float>((x * 37 + y * 11) % 23) * 10.0f;
}
float NoiseTestRampX(int x, int)
{
    return static_cast<float>(x) * 100.0f;
}
}  // namespace

TEST(RandomMapStylesTest, StylesOnMinusOneToOne)
{
    // The rows follow (n + 1) / 2 for style 0, 1 - |n| for style 1 and |n| for style 2; at -0.75
    // the last gives 0.75. An unknown style returns false and leaves the output as it was.
    const struct
    {
        int m_iStyle;
        float m_fNoise;
        float m_fValue;
    } aCases[] = {{0, -1.0f, 0.0f}, {0, 0.0f, 0.5f}, {0, 1.0f, 1.0f},  {0, -0.5f, 0.25f},
                  {1, 0.0f, 1.0f},  {1, 1.0f, 0.0f}, {1, -1.0f, 0.0f}, {1, -0.25f, 0.75f},
                  {2, 0.0f, 0.0f},  {2, -1.0f, 1.0f}, {2, 0.5f, 0.5f}, {2, -0.75f, 0.75f}};
    for (const auto& c : aCases)
    {
        float fValue = -9.0f;
        ASSERT_TRUE(RandomMap::NoiseStyleValue(c.m_iStyle, c.m_fNoise, fValue));
        EXPECT_EQ(fValue, c.m_fValue) << c.m_iStyle << " at " << c.m_fNoise;
    }
    float fValue = -9.0f;
    EXPECT_FALSE(RandomMap::NoiseStyleValue(3, 0.5f, fValue));
    EXPECT_FALSE(RandomMap::NoiseStyleValue(-1, 0.5f, fValue));
    EXPECT_EQ(fValue, -9.0f);
}

TEST_F(RandomMapHeightsTest, AmplitudeZeroLeavesEveryHeight)
{
    SetHeights(&NoiseTestHills);
    const std::vector<float> vecBefore = Heights();
    RandomMap::SetNoiseHeights(*m_pMap, false, 0, 8.0f, 0.0f, 2.0f, 2.0f, 4);
    EXPECT_EQ(Heights(), vecBefore);
}

TEST_F(RandomMapHeightsTest, SimpleAndBillowyReliefsLowerNoVertexWithANoiseInRange)
{
    for (int iStyle : {0, 1, 2})
    {
        SetHeights(&NoiseTestHills);
        const std::vector<float> vecBefore = Heights();
        RandomMap::SetNoiseHeights(*m_pMap, false, iStyle, 8.0f, 300.0f, 2.0f, 2.0f, 3);
        const std::vector<float> vecAfter = Heights();
        int iRaised = 0;
        for (int y = 0; y <= 32; y++)
        {
            for (int x = 0; x <= 32; x++)
            {
                // Repeats the scale, the factors and the three octaves of the call above, so the
                // two must change together.
                const float n = PerlinNoise::Fractal2(3, *m_pMap->GetNoise(), x / 8.0f, y / 8.0f, 2.0f, 2.0f);
                const size_t k = static_cast<size_t>(x + y * 33);
                // Beyond this range a style can turn negative: (n + 1) / 2 at -1.2 is -0.1, which
                // lowers a vertex by 30 at amplitude 300. The exact sum below is still checked for
                // every vertex.
                if (n >= -1.0f && n <= 1.0f)
                {
                    ASSERT_GE(vecAfter[k], vecBefore[k]) << "style " << iStyle << " at " << x << "," << y;
                }
                // Ridged is highest where the noise is 0.
                float fValue = 0.0f;
                RandomMap::NoiseStyleValue(iStyle, n, fValue);
                EXPECT_EQ(vecAfter[k], vecBefore[k] + 300.0f * fValue);
                iRaised += vecAfter[k] > vecBefore[k] ? 1 : 0;
            }
        }
        EXPECT_GT(iRaised, 100) << iStyle;
    }
    // With the clear flag the relief starts from 0; no draw is made.
    const uint32_t uNext = CQMTRandom(*m_pMap->GetRandomQuiet()).Next();
    RandomMap::SetNoiseHeights(*m_pMap, true, 0, 8.0f, 0.0f, 2.0f, 2.0f, 3);
    EXPECT_EQ(Heights(), std::vector<float>(33 * 33, 0.0f));
    EXPECT_EQ(m_pMap->GetRandomQuiet()->Next(), uNext);
}

TEST_F(RandomMapHeightsTest, WarpSamplesInsideTheBorderAndDrawsFreshTablesEachCall)
{
    SetHeights(&NoiseTestRampX);
    // On the ramp the ground height is half the world x; a point at or
    // beyond the east edge samples 1 unit inside it.
    const float fEastMost = MapF(m_pMap->GetGroundHeightExact(FixpFromInt(32 * 200 - 1), FixpFromInt(3000)));
    // Copied before the warp, so that it can be moved on by the expected draws and compared
    // afterwards.
    CQMTRandom kReference(*m_pMap->GetRandomQuiet());
    RandomMap::Warp(*m_pMap);
    const std::vector<float> vecFirst = Heights();
    for (float h : vecFirst)
    {
        ASSERT_GE(h, 0.0f);
        ASSERT_LE(h, fEastMost);
    }
    // 7,164 is four times the 1,791 draws that one noise takes in the painting tests.
    SkipDraws(kReference, 7164);
    CQMTRandom kAfter(*m_pMap->GetRandomQuiet());
    EXPECT_EQ(kAfter.Next(), kReference.Next());

    // The same ramp again, so a different result can come only from the generator having moved on
    // between the two calls.
    SetHeights(&NoiseTestRampX);
    RandomMap::Warp(*m_pMap);
    EXPECT_NE(Heights(), vecFirst);
}
