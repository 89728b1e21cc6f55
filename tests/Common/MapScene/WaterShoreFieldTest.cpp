// The shore field of a basin: rim chains, distances capped at 15 cells, and
// the directions toward the nearest rim vertex, against a brute-force
// search over every rim vertex on random basins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Src/Common/Terrain/CWaterBasin.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
class WaterShoreFieldTest : public testing::Test
{
protected:
    void Make(int W, int H)
    {
        m_pMap = MakeGridMap(W, H, W);
        for (int b = 0; b < 2; b++)
        {
            CWaterBasin* pBasin = new CWaterBasin;
            pBasin->AddRef();
            m_pMap->GetWaterBasins().push_back(pBasin);
        }
    }
    void TearDown() override { FreeMap(m_pMap); }
    CWaterBasin& Basin() { return *m_pMap->GetWaterBasins()[1]; }
    void SetBounds(int x0, int y0, int x1, int y1)
    {
        const int32_t ai[4] = {x0, y0, x1, y1};
        Basin().SetBounds(ai);
    }
    // Basin 1 at the vertex; painted or rim.
    void Water(int i, int j, bool bPainted)
    {
        const int k = i + j * m_pMap->GetRowStride();
        m_pMap->GetWaterLayer()[k] = 1;
        m_pMap->GetFlags()[k] |= BaseMap::VF_WATER_AREA | (bPainted ? BaseMap::VF_WATER_PAINTED : 0u);
    }
    float Shore(int i, int j, int c)
    {
        const int32_t* p = Basin().GetBounds();
        return Basin().GetShoreArray()[2 * ((j - p[1]) * (p[2] - p[0]) + (i - p[0])) + c];
    }
    float Direction(int i, int j, int c)
    {
        const int32_t* p = Basin().GetBounds();
        return Basin().GetDirectionArray()[2 * ((j - p[1]) * (p[2] - p[0]) + (i - p[0])) + c];
    }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
};

TEST_F(WaterShoreFieldTest, PaintedOnlyBasinHasNoShoreAndEmptyOrOutsideBoundsBuildNothing)
{
    Make(16, 16);
    for (int j = 2; j < 6; j++)
        for (int i = 2; i < 6; i++)
            Water(i, j, true);
    SetBounds(0, 0, 8, 8);
    EXPECT_EQ(m_pMap->BuildShoreField(1), 64);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++)
        {
            const bool bWater = i >= 2 && i < 6 && j >= 2 && j < 6;
            EXPECT_EQ(Shore(i, j, 0), bWater ? 0.0f : 15.0f) << i << "," << j;
            EXPECT_EQ(Direction(i, j, 0), 0.0f);
        }
    // Empty, over-large and off-grid rectangles: the count, no arrays.
    const struct
    {
        int x0, y0, x1, y1, n;
    } aCases[] = {{0, 0, -1, -1, 1}, {3, 3, 3, 9, 0}, {0, 0, 17, 17, 289}, {-4, 0, 4, 8, 64}, {10, 10, 18, 17, 56}};
    for (const auto& c : aCases)
    {
        Basin().GetShoreArray().clear();
        Basin().GetDirectionArray().clear();
        SetBounds(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(m_pMap->BuildShoreField(1), c.n) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
        EXPECT_TRUE(Basin().GetShoreArray().empty());
    }
}

TEST_F(WaterShoreFieldTest, StraightRimIsNumberedFromTheWalkOutEndAndDistancesCapAtFifteen)
{
    // A rim along x = 0 for y in [0, 20), painted water to its right out to
    // x = 19: cell (15, y) lies 15 from the rim, (14, y) 14.
    Make(32, 32);
    const int L = 20;
    for (int j = 0; j < L; j++)
    {
        Water(0, j, false);
        for (int i = 1; i < 20; i++)
            Water(i, j, true);
    }
    SetBounds(0, 0, 20, L);
    EXPECT_EQ(m_pMap->BuildShoreField(1), 20 * L);
    // The walk from (0, 0) tries direction 7 first (west, outside), then 6,
    // 5 = (0, +1): it ends at (0, L - 1), which is numbered 0.
    for (int j = 0; j < L; j++)
    {
        EXPECT_EQ(Shore(0, j, 1), static_cast<float>(L - 1 - j)) << j;
        EXPECT_EQ(Shore(0, j, 0), 15.0f);
    }
    const int j = 10;
    EXPECT_EQ(Shore(15, j, 0), 0.0f);
    EXPECT_EQ(Shore(14, j, 0), 1.0f);
    EXPECT_EQ(Shore(1, j, 0), 14.0f);
    // Off the rim the nearest rim vertex is straight to the west.
    EXPECT_EQ(Direction(5, j, 0), -1.0f);
    EXPECT_EQ(Direction(5, j, 1), 0.0f);
    EXPECT_EQ(Shore(5, j, 1), static_cast<float>(L - 1 - j));
    // Beyond reach nothing was written: index and direction stay 0.
    EXPECT_EQ(Shore(17, j, 1), 0.0f);
    EXPECT_EQ(Direction(17, j, 0), 0.0f);
    // A rim vertex takes its off-rim neighbours' mean direction.
    EXPECT_EQ(Direction(0, j, 0), -1.0f);
    EXPECT_EQ(Direction(0, j, 1), 0.0f);
}

TEST_F(WaterShoreFieldTest, FieldEqualsTheNearestRimDistanceOnRandomBasins)
{
    std::mt19937 kRandom(88);
    for (int iRound = 0; iRound < 12; iRound++)
    {
        Make(48, 48);
        const int x0 = static_cast<int>(kRandom() % 6);
        const int y0 = static_cast<int>(kRandom() % 6);
        const int x1 = 40 + static_cast<int>(kRandom() % 8);
        const int y1 = 40 + static_cast<int>(kRandom() % 8);
        SetBounds(x0, y0, x1, y1);
        // Random painted vertices grown into rims by the grid's own paint;
        // a few vertices of another basin.
        const int nPaint = 8 + static_cast<int>(kRandom() % 20);
        for (int p = 0; p < nPaint; p++)
        {
            const int ci = x0 + 1 + static_cast<int>(kRandom() % (x1 - x0 - 2));
            const int cj = y0 + 1 + static_cast<int>(kRandom() % (y1 - y0 - 2));
            const int r = static_cast<int>(kRandom() % 7);
            for (int j = cj - r; j <= cj + r; j++)
                for (int i = ci - r; i <= ci + r; i++)
                    if ((i - ci) * (i - ci) + (j - cj) * (j - cj) <= r * r && i > x0 && j > y0 && i < x1 - 1 &&
                        j < y1 - 1)
                        m_pMap->PaintWaterVertex(i, j, 1);
        }
        m_pMap->GetWaterLayer()[x0 + y0 * m_pMap->GetRowStride()] = 2;
        ASSERT_EQ(m_pMap->BuildShoreField(1), (x1 - x0) * (y1 - y0));
        const int S = m_pMap->GetRowStride();
        auto IsWater = [&](int i, int j) { return m_pMap->GetWaterLayer()[i + j * S] == 1; };
        auto IsRim = [&](int i, int j) { return IsWater(i, j) && !(m_pMap->GetFlags()[i + j * S] & 8u); };
        std::vector<std::pair<int, int>> vecRim;
        for (int j = y0; j < y1; j++)
            for (int i = x0; i < x1; i++)
                if (IsRim(i, j))
                    vecRim.push_back({i, j});
        for (int j = y0; j < y1; j++)
        {
            for (int i = x0; i < x1; i++)
            {
                if (!IsWater(i, j))
                {
                    EXPECT_EQ(Shore(i, j, 0), 15.0f);
                    continue;
                }
                double dBest = 1e9;
                for (const auto& r : vecRim)
                    if (std::abs(r.first - i) <= 15 && std::abs(r.second - j) <= 15)
                        dBest = std::min(dBest, std::hypot(double(r.first - i), double(r.second - j)));
                const double dExpected = dBest <= 15.0 ? 15.0 - dBest : 0.0;
                ASSERT_NEAR(Shore(i, j, 0), dExpected, 1e-5) << iRound << ": " << i << "," << j;
                if (IsRim(i, j) || dBest > 15.0)
                    continue;
                // The direction leads to a rim vertex at the best distance.
                const double dx = Direction(i, j, 0) * dBest;
                const double dy = Direction(i, j, 1) * dBest;
                const int ti = static_cast<int>(std::lround(i + dx));
                const int tj = static_cast<int>(std::lround(j + dy));
                ASSERT_TRUE(ti >= x0 && ti < x1 && tj >= y0 && tj < y1 && IsRim(ti, tj))
                    << iRound << ": " << i << "," << j;
                EXPECT_NEAR(std::hypot(double(ti - i), double(tj - j)), dBest, 1e-5);
            }
        }
        FreeMap(m_pMap);
    }
}
} // namespace
