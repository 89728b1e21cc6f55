/*
 * Checks how the map turns world coordinates into cells and how it keeps flags and exploration for
 * each cell. Points go through PointToCell and PointToCellExact together, first with chosen cases
 * and then with random ones judged by OracleCell. The remaining tests work on the flag and
 * exploration arrays, which hold 17 x 25 entries for the 16 x 24 grid because cells W and H count
 * too, and which are indexed as x + y * stride. Each test gets its own map from the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// A map of 16 x 24 cells, patch size 8.
class MapGridTest : public testing::Test
{
protected:
    void SetUp() override { m_pMap = MakeGridMap(16, 24, 8); }
    void TearDown() override { FreeMap(m_pMap); }

    // As a member it is built before SetUp and destroyed after TearDown, so the host scope covers
    // both the making and the freeing of the map.
    HostScope m_Host;
    CMap* m_pMap = nullptr;
};

// floor(c / 200) for c >= 0, 0 for negative c, clamped to the last cell.
int OracleCell(double c, int iLast)
{
    // Written as a negated comparison so that NaN would also give 0.
    if (!(c >= 0.0))
        return 0;
    const double f = std::floor(c / 200.0);
    // The limit is compared while the value is still a double; converting something like 1e10 /
    // 200 = 5e7 is fine, but larger values would not fit an int.
    return f > iLast ? iLast : static_cast<int>(f);
}
} // namespace

TEST_F(MapGridTest, PointsToCellsInBothForms)
{
    struct TCase
    {
        float x, y;
        int cx, cy;
    };
    // Cells are 200 units wide: 399.9 / 200 = 1.9995 gives row 1, while exactly 200 already
    // belongs to cell 1.
    const TCase aCases[] = {
        {0.0f, 0.0f, 0, 0},
        {199.9f, 399.9f, 0, 1},
        {200.0f, 200.0f, 1, 1},
        {3200.0f, 4800.0f, 16, 24},       // the far edges: cells W and H
        {8200.0f, 9800.0f, 16, 24},       // 5000 beyond them
        {-150.0f, 5.0f, 0, 0},
        {5.0f, -200.0f, 0, 0},
        {-1e9f, -1e9f, 0, 0},
        {1e10f, 3e9f, 16, 24},            // beyond the integer range
        {-1e10f, 250.5f, 0, 1},
    };
    for (const TCase& c : aCases)
    {
        const TGridCell kRender = m_pMap->PointToCell(c.x, c.y);
        const TGridCell kExact = m_pMap->PointToCellExact(MapX(c.x), MapX(c.y));
        EXPECT_EQ(kRender.x, c.cx) << c.x << ", " << c.y;
        EXPECT_EQ(kRender.y, c.cy) << c.x << ", " << c.y;
        EXPECT_EQ(kExact.x, c.cx) << c.x << ", " << c.y;
        EXPECT_EQ(kExact.y, c.cy) << c.x << ", " << c.y;
    }
    // The point overloads ignore z.
    const TGridCell kPoint = m_pMap->PointToCell(Point3(450.0f, 650.0f, -9999.0f));
    EXPECT_EQ(kPoint, (TGridCell{2, 3}));
    const TGridCell kVec = m_pMap->PointToCellExact(Vec3{MapX(450.0f), MapX(650.0f), MapX(1e30f)});
    EXPECT_EQ(kVec, (TGridCell{2, 3}));
}

TEST_F(MapGridTest, BothFormsAgreeWithFloorOnRandomPoints)
{
    // The seed is fixed so that a failing point can be met again on the next run.
    std::mt19937 rng(94);
    // The near range crosses zero and both far edges, 3200 in x and 4800 in y, so clamping at each
    // side is exercised.
    std::uniform_real_distribution<float> kNear(-1000.0f, 6000.0f);
    std::uniform_real_distribution<float> kFar(-3e9f, 3e9f);
    int nWrong = 0;
    for (int i = 0; i < 100000; i++)
    {
        // Every tenth point takes x from the far range, which goes beyond a 32-bit integer; y
        // stays near.
        const bool bFar = i % 10 == 0;
        const float x = bFar ? kFar(rng) : kNear(rng);
        const float y = kNear(rng);
        const TGridCell kRender = m_pMap->PointToCell(x, y);
        const TGridCell kExact = m_pMap->PointToCellExact(MapX(x), MapX(y));
        const int cx = OracleCell(x, 16);
        const int cy = OracleCell(y, 24);
        if (kRender.x != cx || kRender.y != cy || kExact.x != cx || kExact.y != cy)
        {
            // Only the first five mismatches are printed, but all are counted for the final check.
            if (nWrong++ < 5)
                ADD_FAILURE() << x << ", " << y << ": render " << kRender.x << "," << kRender.y << " exact "
                              << kExact.x << "," << kExact.y << " expected " << cx << "," << cy;
        }
    }
    EXPECT_EQ(nWrong, 0);
}

TEST_F(MapGridTest, UnexplorableCellStaysUnexploredAmongExploredNeighbours)
{
    // With patches of 8 cells, cell (5, 9) lies in patch (5 / 8, 9 / 8) = (0, 1).
    const TGridCell kCell{5, 9};
    CTerrainPatch* pPatch = m_pMap->GetPatchAt(0, 1);
    ASSERT_EQ(m_pMap->GetPatchOfCell(kCell), pPatch);
    // Cleared first, so that the flag found set below must come from SetCellExplorable.
    pPatch->m_bFogDirty = false;
    m_pMap->SetCellExplorable(kCell, false);
    EXPECT_EQ(m_pMap->GetCellFlags(kCell), static_cast<uint32_t>(CELL_NO_EXPLORE));
    EXPECT_TRUE(pPatch->m_bFogDirty);

    m_pMap->MarkFactionArea(2, kCell, 3);
    m_pMap->MarkSimExplored(2, kCell, 3);
    const uint8_t* pExplored = m_pMap->GetExploration();
    const int S = m_pMap->GetRowStride();
    EXPECT_EQ(pExplored[m_pMap->CellToIndex(kCell)], 0);
    EXPECT_FALSE(m_pMap->IsSimExplored(kCell, 3));
    for (const TGridCell& kNear : {TGridCell{4, 9}, TGridCell{6, 9}, TGridCell{5, 8}, TGridCell{5, 10}})
    {
        // Faction 3 owns bit 3 - 1 = 2 of the exploration byte, hence 0x4.
        EXPECT_EQ(pExplored[kNear.x + kNear.y * S], 0x4) << kNear.x << "," << kNear.y;
        EXPECT_TRUE(m_pMap->IsSimExplored(kNear, 3));
    }

    // Explorable again: the flag goes, other bits stay.
    m_pMap->GetFlags()[m_pMap->CellToIndex(kCell)] |= CELL_BLOCKED;
    m_pMap->SetCellExplorable(kCell, true);
    EXPECT_EQ(m_pMap->GetCellFlags(kCell), static_cast<uint32_t>(CELL_BLOCKED));
    // Cells outside the grid are left alone and read as 0.
    m_pMap->SetCellExplorable(TGridCell{17, 0}, false);
    // Column 17 is one past the last. Without a range check its index, 17 + 0 * 17, would land on
    // cell (0, 1), and (-1, 3) would land on (16, 2), both inside the array.
    EXPECT_EQ(m_pMap->GetCellFlags(TGridCell{17, 0}), 0u);
    EXPECT_EQ(m_pMap->GetCellFlags(TGridCell{-1, 3}), 0u);
}

TEST_F(MapGridTest, LoaderViewsOfTheFlagAndExplorationArrays)
{
    const int n = 17 * 25;
    ASSERT_EQ(m_pMap->GetCellFlagByteCount(), static_cast<size_t>(4 * n));
    const int k = 3 + 2 * 17;
    // Chunk bytes are the flag words, little-endian.
    uint8_t* pBytes = m_pMap->GetCellFlagBytes();
    // Read as a little-endian word these bytes are 0x80001010, the three flags below combined.
    const uint8_t aucWord[4] = {0x10, 0x10, 0x00, 0x80};
    std::memcpy(pBytes + 4 * k, aucWord, 4);
    EXPECT_EQ(m_pMap->GetCellFlags(TGridCell{3, 2}),
              static_cast<uint32_t>(CELL_BLOCKED | CELL_NO_EXPLORE | CELL_MASK_HIGH));

    std::vector<uint8_t> vecChunk(n, 0);
    // Bits 0 and 7 stand for factions 1 and 8.
    vecChunk[k] = 0x81;
    // A chunk one byte short or long is refused whole, and the array keeps its old contents.
    EXPECT_FALSE(m_pMap->LoadExploration(vecChunk.data(), n - 1));
    EXPECT_FALSE(m_pMap->LoadExploration(vecChunk.data(), n + 1));
    EXPECT_EQ(m_pMap->GetExploration()[k], 0);
    ASSERT_TRUE(m_pMap->LoadExploration(vecChunk.data(), n));
    EXPECT_EQ(m_pMap->GetExploration()[k], 0x81);
    EXPECT_TRUE(m_pMap->IsSimExplored(TGridCell{3, 2}, 1));
    EXPECT_TRUE(m_pMap->IsSimExplored(TGridCell{3, 2}, 8));
    EXPECT_FALSE(m_pMap->IsSimExplored(TGridCell{3, 2}, 2));
    // The byte has bits for factions 1 to 8 only, so 9 reads as not explored.
    EXPECT_FALSE(m_pMap->IsSimExplored(TGridCell{3, 2}, 9));
}
