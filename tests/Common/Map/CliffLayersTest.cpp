#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
class CliffLayersTest : public testing::Test
{
protected:
    void Make(int W, int H, int P) { m_pMap = MakeGridMap(W, H, P); }
    void TearDown() override { FreeMap(m_pMap); }
    int K(int i, int j) const { return i + j * m_pMap->GetRowStride(); }
    float& Base(int i, int j) { return m_pMap->GetHeights()[K(i, j)]; }
    float Corner(int k, int i, int j) { return m_pMap->GetCornerLayer(k)[K(i, j)]; }
    uint32_t& Flags(int i, int j) { return m_pMap->GetFlags()[K(i, j)]; }
    uint16_t Codes(int i, int j) { return m_pMap->GetCliffCodes()[K(i, j)]; }
    void RebuildAll()
    {
        const int aiRect[4] = {0, 0, m_pMap->GetCellsX() + 1, m_pMap->GetCellsY() + 1};
        m_pMap->RebuildCliffs(aiRect);
    }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
};

TEST_F(CliffLayersTest, FlatMapAndFreeVerticesKeepEveryCornerAtTheBase)
{
    Make(4, 4, 4);
    for (int j = 0; j <= 4; j++)
        for (int i = 0; i <= 4; i++)
            Base(i, j) = 50.0f;
    // A free vertex far above its neighbours still joins every cell's low level.
    Base(2, 2) = 1000.0f;
    RebuildAll();
    for (int j = 0; j <= 4; j++)
    {
        for (int i = 0; i <= 4; i++)
        {
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(Corner(k, i, j), Base(i, j)) << i << "," << j << " layer " << k;
            EXPECT_EQ(Codes(i, j), 0u);
        }
    }
}

// The plateau x >= 2 at 1000 with its edge column flagged; the low side
// (x <= 1) has a bump of 250 at row 3.
TEST_F(CliffLayersTest, PlateauEdgeDropsItsLowCornersToTheGround)
{
    Make(4, 4, 4);
    const float afLow[5] = {0.0f, 0.0f, 0.0f, 250.0f, 0.0f};
    for (int j = 0; j <= 4; j++)
    {
        for (int i = 0; i <= 4; i++)
            Base(i, j) = i >= 2 ? 1000.0f : afLow[j];
        Flags(2, j) = BaseMap::VF_CLIFF;
    }
    RebuildAll();
    const float fThird = 250.0f / 3.0f;
    struct TCase
    {
        int j;
        float afCorners[4];
        uint16_t usCodes;
    };
    // (2, 1): both low corners filled from zeros.
    // (2, 2): layer 1 filled with the mean of {0, 0, 250} around 125, layer 2
    // with 0; both connect to (1, 2) and so take its base height 0.
    // (2, 3): both low corners the mean of {0, 250, 0}: equal, kept.
    // (2, 0) and (2, 4): the outer layers of the first and last rows keep the
    // base height.
    const TCase aCases[] = {
        {0, {1000.0f, 0.0f, 1000.0f, 1000.0f}, 0x040},
        {1, {1000.0f, 0.0f, 0.0f, 1000.0f}, 0x440},
        {2, {1000.0f, 0.0f, 0.0f, 1000.0f}, 0x440},
        {3, {1000.0f, fThird, fThird, 1000.0f}, 0x440},
        {4, {1000.0f, 1000.0f, 125.0f, 1000.0f}, 0x400},
    };
    for (const TCase& c : aCases)
    {
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(Corner(k, 2, c.j), c.afCorners[k]) << "row " << c.j << " layer " << k;
        EXPECT_EQ(Codes(2, c.j), c.usCodes) << "row " << c.j;
        EXPECT_TRUE(Flags(2, c.j) & BaseMap::VF_CLIFF);
        EXPECT_EQ(Base(2, c.j), 1000.0f);
    }
    // The plateau's inner vertices and the low side are untouched.
    for (int k = 0; k < 4; k++)
    {
        EXPECT_EQ(Corner(k, 3, 2), 1000.0f);
        EXPECT_EQ(Corner(k, 1, 3), 250.0f);
    }
}

TEST_F(CliffLayersTest, IsolatedSpikeSinksAndLosesItsFlag)
{
    Make(4, 4, 4);
    Base(2, 2) = 400.0f;
    Flags(2, 2) = BaseMap::VF_CLIFF;
    RebuildAll();
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(Corner(k, 2, 2), 0.0f);
    EXPECT_EQ(Base(2, 2), 0.0f);
    EXPECT_EQ(Flags(2, 2) & BaseMap::VF_CLIFF, 0u);
    EXPECT_EQ(Codes(2, 2), 0u);
}

// M = N = 0 tie for the minimum: M's case runs, so O (300) is filled and
// P (150) stays. Taking N's case would keep O through P.
TEST_F(CliffLayersTest, MinimumTieGoesToTheFirstCorner)
{
    Make(1, 1, 1);
    Base(0, 0) = 0.0f;
    Base(1, 0) = 0.0f;
    Base(0, 1) = 300.0f;
    Base(1, 1) = 150.0f;
    Flags(0, 1) = BaseMap::VF_CLIFF;
    Flags(1, 1) = BaseMap::VF_CLIFF;
    RebuildAll();
    // Nearby mean around (0 + 0 + 150) / 3 = 50: {0, 0, 150} -> 50.
    EXPECT_EQ(Corner(3, 0, 1), 50.0f);
    EXPECT_EQ(Corner(0, 0, 1), 300.0f);
    EXPECT_EQ(Codes(0, 1), 0x5000u);
    EXPECT_TRUE(Flags(0, 1) & BaseMap::VF_CLIFF);
    // P keeps every corner at its base: the flag goes.
    EXPECT_EQ(Corner(2, 1, 1), 150.0f);
    EXPECT_EQ(Flags(1, 1) & BaseMap::VF_CLIFF, 0u);
    const TGridCell kTo = m_pMap->GetCliffConnection(0, 1, 3);
    EXPECT_EQ(kTo.x, 1);
    EXPECT_EQ(kTo.y, 1);
}

TEST_F(CliffLayersTest, DamagedConnectionCodeNamesTheVertexItself)
{
    Make(4, 4, 4);
    m_pMap->GetCliffCodes()[K(2, 2)] = 0x0F9F;
    const TGridCell kSelf = m_pMap->GetCliffConnection(2, 2, 0);
    EXPECT_EQ(kSelf.x, 2);
    EXPECT_EQ(kSelf.y, 2);
    const TGridCell kDamaged = m_pMap->GetCliffConnection(2, 2, 1);
    EXPECT_EQ(kDamaged.x, 2);
    EXPECT_EQ(kDamaged.y, 2);
    const TGridCell kNinth = m_pMap->GetCliffConnection(2, 2, 2);   // code 15
    EXPECT_EQ(kNinth.x, 2);
    EXPECT_EQ(kNinth.y, 2);
    m_pMap->GetCliffCodes()[K(2, 2)] = 0x1000;   // layer 3: (-1, -1)
    const TGridCell kDiagonal = m_pMap->GetCliffConnection(2, 2, 3);
    EXPECT_EQ(kDiagonal.x, 1);
    EXPECT_EQ(kDiagonal.y, 1);
}

TEST_F(CliffLayersTest, OversizedRectangleStaysInsideTheGrid)
{
    Make(4, 4, 4);
    Base(2, 2) = 500.0f;
    Flags(2, 2) = BaseMap::VF_CLIFF;
    const int aiRect[4] = {-10, -10, 100, 100};
    m_pMap->RebuildCliffs(aiRect);
    EXPECT_EQ(Base(2, 2), 0.0f);
}

TEST_F(CliffLayersTest, RandomMapsGiveTheSameBitsInEveryBuild)
{
    DeterminismRecord record;
    for (int iMap = 0; iMap < 4; iMap++)
    {
        Make(16, 16, 8);
        DeterminismDraw draw(870u + static_cast<uint32_t>(iMap));
        for (int k = 0; k < 17 * 17; k++)
        {
            const int iStep = draw.Next() % 5;
            const int iFine = draw.Next() % 64;
            const int iCliff = draw.Next() % 3;
            m_pMap->GetHeights()[k] = static_cast<float>(iStep * 180 + iFine) * 1.25f;
            m_pMap->GetFlags()[k] = iCliff == 0 ? BaseMap::VF_CLIFF : 0u;
        }
        RebuildAll();
        uint64_t uHash = 0xCBF29CE484222325ull;
        auto Mix = [&uHash](uint32_t u) {
            for (int b = 0; b < 4; b++)
            {
                uHash ^= (u >> (8 * b)) & 0xFFu;
                uHash *= 0x100000001B3ull;
            }
        };
        for (int k = 0; k < 17 * 17; k++)
        {
            for (int c = 0; c < 4; c++)
                Mix(std::bit_cast<uint32_t>(m_pMap->GetCornerLayer(c)[k]));
            Mix(m_pMap->GetCliffCodes()[k]);
            Mix(m_pMap->GetFlags()[k]);
            Mix(std::bit_cast<uint32_t>(m_pMap->GetHeights()[k]));
            // No corner of a cliff vertex lies above its base.
            for (int c = 0; c < 4; c++)
            {
                if (m_pMap->GetFlags()[k] & BaseMap::VF_CLIFF)
                {
                    EXPECT_LE(m_pMap->GetCornerLayer(c)[k], m_pMap->GetHeights()[k]);
                }
            }
        }
        const std::string strName = "map" + std::to_string(iMap);
        record.Add(strName.c_str(), uHash);
        FreeMap(m_pMap);
    }
    WriteDeterminism(record);
}
}   // namespace
