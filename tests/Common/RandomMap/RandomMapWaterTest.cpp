// Random-map water: the shore rules against hand-worked values, the shore
// distances of small grids, the tables learned from an example file, masks
// stamped onto a map (white, a lake with both zones, with empty and with
// learned tables), and the refused masks and names.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"

namespace
{
// Three bits and two noise objects initialised twice each.
constexpr int kMaskDraws = 3 + 4 * 1791;

std::pair<uint8_t, uint8_t> WhitePixel(int, int, int)
{
    return {255, 255};
}

// A deep disc of radius 6 in the middle with a shallow rim out to 8; team 1
// on the left quarter, team 2 on the right quarter.
std::pair<uint8_t, uint8_t> LakePixel(int iColumn, int iRow, int iSide)
{
    const int dx = iColumn - iSide / 2;
    const int dy = iRow - iSide / 2;
    const int d2 = dx * dx + dy * dy;
    const uint8_t ucWater = d2 <= 36 ? 0 : (d2 <= 64 ? 100 : 255);
    const uint8_t ucZone = iColumn < iSide / 4 ? 0 : (iColumn >= 3 * iSide / 4 ? 255 : 128);
    return {ucWater, ucZone};
}

// The example: a 5 x 5 pool of depth 150 around (8, 8) flagged as water, its
// middle 3 x 3 of bed terrain 7; beach terrain 5 two, three, four and six
// steps from the pool; terrain 30 (not counted) at (1, 1); ground terrain 1
// elsewhere. Basin 1 is the pool.
const char* const s_pszExample =
    "m.set_heights(lambda i, j: -150.0 if abs(i - 8) <= 2 and abs(j - 8) <= 2 else 20.0)\n"
    "m.terrains = [1] * m.vertex_count()\n"
    "m.flags = [0] * m.vertex_count()\n"
    "for i in range(6, 11):\n"
    "    for j in range(6, 11):\n"
    "        m.flags[i + j * 65] = 4\n"
    "for i in range(7, 10):\n"
    "    for j in range(7, 10):\n"
    "        m.terrains[i + j * 65] = 7\n"
    "for (i, j) in ((12, 8), (13, 8), (8, 14), (16, 16)):\n"
    "    m.terrains[i + j * 65] = 5\n"
    "m.terrains[1 + 1 * 65] = 30\n"
    "m.basins = [w.Basin(), w.Basin(level=77.0, area=25, bounds=(%s))]\n";
}  // namespace

class RandomMapWaterTest : public RandomMapTest
{
protected:
    void SetUp() override { RandomMap::ResetWaterTables(); }

    CMap* Grid(int iCells, float fHeight, uint32_t uSeed)
    {
        FreeMap(m_pMap);
        m_pMap = MakeGridMap(iCells, iCells, 16);
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            m_pMap->GetHeights()[k] = fHeight;
        m_pMap->GetRandomQuiet()->Seed(uSeed);
        m_uSeed = uSeed;
        return m_pMap;
    }
    // How many draws the map's generator made since its seed (within 4 of
    // the guess).
    int DrawsSinceSeed(int iGuess)
    {
        const uint32_t uNext = m_pMap->GetRandomQuiet()->Next();
        CQMTRandom kReference;
        kReference.Seed(m_uSeed);
        const int iFrom = iGuess > 4 ? iGuess - 4 : 0;
        SkipDraws(kReference, iFrom);
        for (int n = iFrom; n < iGuess + 4; n++)
            if (kReference.Next() == uNext)
                return n;
        return -1;
    }
    void WriteExample(const char* pszBounds)
    {
        char szLines[2048];
        std::snprintf(szLines, sizeof(szLines), s_pszExample, pszBounds);
        WriteTile("maps/templates/wet/_WaterSettings.map", szLines);
    }
    std::vector<uint8_t> Terrains() const
    {
        return std::vector<uint8_t>(m_pMap->GetTerrains(), m_pMap->GetTerrains() + m_pMap->GetVertexCount());
    }

    uint32_t m_uSeed = 0;
};

TEST_F(RandomMapWaterTest, ShoreRulesMatchHandWorkedValues)
{
    const struct
    {
        int d;
        float h;
        bool bChanged;
        float fOut;
    } aCases[] = {
        {3, 30.0f, true, 26.5f},    // 25 + 5 x 3 / 10
        {3, 10.0f, false, 10.0f},   // below the bed line 25
        {3, 50.0f, false, 50.0f},   // above 30 x 3 - 50
        {0, 500.0f, true, -50.0f},  // the shore line
        {-1, 0.0f, true, -75.0f},
        {11, -30.0f, false, -30.0f},
    };
    for (const auto& c : aCases)
    {
        float fOut = c.h;
        EXPECT_EQ(RandomMap::ShoreHeight(c.d, c.h, fOut), c.bChanged) << c.d << " " << c.h;
        EXPECT_EQ(fOut, c.fOut) << c.d << " " << c.h;
    }
    EXPECT_EQ(RandomMap::ShoreSmoothingRadius(128, 128), 3);
    EXPECT_EQ(RandomMap::ShoreSmoothingRadius(192, 192), 5);
    EXPECT_EQ(RandomMap::ShoreSmoothingRadius(256, 192), 5);
    EXPECT_EQ(RandomMap::ShoreSmoothingRadius(256, 256), 7);

    const struct
    {
        int iKind;
        int iDepth;
        int d;
        bool bDrowned;
    } aPlants[] = {
        {RandomMap::PLANT_GRASS, 8, -1, false}, {RandomMap::PLANT_GRASS, 8, -2, true},
        {RandomMap::PLANT_GRASS, 11, 5, true},  {RandomMap::PLANT_BUSH, 0, 1, false},
        {RandomMap::PLANT_BUSH, 0, 0, true},    {RandomMap::PLANT_BUSH, 1, 3, true},
        {RandomMap::PLANT_TREE, -5, 2, false},  {RandomMap::PLANT_TREE, -5, 1, true},
        {-1, 500, -9, false},
    };
    for (const auto& c : aPlants)
        EXPECT_EQ(RandomMap::IsDrownedPlant(c.iKind, FixpFromInt(c.iDepth), c.d), c.bDrowned)
            << c.iKind << " " << c.iDepth << " " << c.d;
}

TEST_F(RandomMapWaterTest, ShoreDistancesRunAlongRowsAndColumnsBothWays)
{
    // One row, water at 3 to 5.
    {
        const uint16_t ausWater[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
        int16_t asOut[9] = {};
        RandomMap::ComputeShoreDistances(ausWater, 8, 0, 9, asOut);
        const int16_t asExpected[9] = {3, 2, 1, 0, -1, 0, 1, 2, 3};
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(asOut[i], asExpected[i]) << i;
    }
    // 3 x 3 with water in the middle: the corners see no shore on their
    // row or column.
    {
        const uint16_t ausWater[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
        int16_t asOut[9] = {};
        RandomMap::ComputeShoreDistances(ausWater, 2, 2, 3, asOut);
        const int16_t asExpected[9] = {10001, 1, 10001, 1, 0, 1, 10001, 1, 10001};
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(asOut[i], asExpected[i]) << i;
    }
}

TEST_F(RandomMapWaterTest, AWhiteMaskAddsAnEmptyBasinAndChangesNoHeightOrTerrain)
{
    WriteSquareMask("Textures/RandomMap/32/white.bmp", 32, &WhitePixel);
    Grid(32, 30.0f, 11);
    m_pMap->GetTerrains()[40] = 3;
    const std::vector<uint8_t> vecTerrains = Terrains();
    RandomMap::ApplyWaterMask(*m_pMap, "32/white.bmp");
    ASSERT_EQ(m_pMap->GetWaterBasins().size(), 2u);
    EXPECT_EQ(m_pMap->GetWaterBasins()[1]->GetVertexCount(), 0);
    EXPECT_EQ(m_pMap->GetWaterBasins()[1]->GetWaterLevel(), -50.0f);
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
    {
        ASSERT_EQ(m_pMap->GetHeights()[k], 30.0f) << k;
        ASSERT_EQ(m_pMap->GetWaterLayer()[k], 0) << k;
        ASSERT_TRUE(m_pMap->GetFlags()[k] & RandomMap::VF_ZONE_TEAM2) << k;
    }
    EXPECT_EQ(Terrains(), vecTerrains);
    // Only the second side's zone: no start zones.
    EXPECT_FALSE(m_pMap->HasStartZones());
    EXPECT_EQ(DrawsSinceSeed(kMaskDraws), kMaskDraws);
    EXPECT_NE(m_pMap->GetWaterMask(), nullptr);
}

TEST_F(RandomMapWaterTest, ALakeWithEmptyTablesCarvesTheBedAndPaintsAndDrawsNothing)
{
    WriteSquareMask("Textures/RandomMap/32/lake.bmp", 32, &LakePixel);
    Grid(32, 30.0f, 12);
    const std::vector<uint8_t> vecTerrains = Terrains();
    RandomMap::ApplyWaterMask(*m_pMap, "32/lake.bmp");
    EXPECT_EQ(Terrains(), vecTerrains);
    EXPECT_EQ(DrawsSinceSeed(kMaskDraws), kMaskDraws);
    EXPECT_TRUE(m_pMap->HasStartZones());
    int nWater = 0, nDeep = 0, nRing = 0;
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
    {
        const float h = m_pMap->GetHeights()[k];
        // Land stays at 30 but at distance 3, whose bank band (25, 40)
        // holds it: 26.5; the bed lies at -50 and deeper, in steps of 25.
        ASSERT_TRUE(h == 30.0f || h == 26.5f || (h <= -50.0f && static_cast<int>(h) % 25 == 0)) << k << " " << h;
        nWater += m_pMap->GetWaterLayer()[k] != 0;
        nDeep += (m_pMap->GetFlags()[k] & 0x10) != 0;
        nRing += (m_pMap->GetFlags()[k] & 0x100) != 0;
        if (h < 0.0f)
        {
            ASSERT_NE(m_pMap->GetWaterLayer()[k], 0) << k;
        }
    }
    EXPECT_GT(nWater, 100);
    EXPECT_GT(nDeep, 0);
    EXPECT_GT(nRing, 0);
    const int32_t* piBounds = m_pMap->GetWaterBasins()[1]->GetBounds();
    EXPECT_LT(piBounds[0], piBounds[2]);
    EXPECT_LT(piBounds[1], piBounds[3]);
}

TEST_F(RandomMapWaterTest, TheExampleTeachesTheTablesAndTheMaskPaintsFromThem)
{
    WriteExample("4, 4, 12, 12");
    Grid(32, 30.0f, 13);
    RandomMap::LoadWaterSettings(*m_pMap, "DATA/maps/templates/wet/_WaterSettings.map");
    // The pool as basin 0 (no draw for the one basin after the first).
    ASSERT_EQ(m_pMap->GetWaterBasins().size(), 1u);
    EXPECT_EQ(m_pMap->GetWaterBasins()[0]->GetWaterLevel(), 77.0f);
    EXPECT_EQ(DrawsSinceSeed(0), 0);
    // Depth: the nine bed vertices' cells lie 150 deep, bucket 1; bucket 0
    // holds nothing and stays empty; deeper buckets copy bucket 1.
    for (int j = 0; j < 24; j++)
    {
        EXPECT_EQ(RandomMap::GetDepthTableEntry(0, j), 0) << j;
        for (int d : {1, 2, 19})
            EXPECT_EQ(RandomMap::GetDepthTableEntry(d, j), j >= 6 ? 9 : 0) << d << " " << j;
    }
    // Shore: one beach vertex at 2, 3, 4 and 6 steps; terrain 30 and the
    // ground terrain are not counted.
    for (int i = 0; i < 20; i++)
    {
        const bool bBeach = i == 2 || i == 3 || i == 4 || i == 6;
        for (int j = 0; j < 24; j++)
            EXPECT_EQ(RandomMap::GetShoreTableEntry(i, j), bBeach && j >= 4 ? 1 : 0) << i << " " << j;
    }

    WriteSquareMask("Textures/RandomMap/32/lake.bmp", 32, &LakePixel);
    RandomMap::ApplyWaterMask(*m_pMap, "32/lake.bmp");
    std::set<int> setPainted;
    for (uint8_t t : Terrains())
        setPainted.insert(t);
    // Bed below -100 and beach at distance 2, 3, 4 and 6 below 30 d.
    EXPECT_EQ(setPainted, (std::set<int>{0, 5, 7}));
}

TEST_F(RandomMapWaterTest, TheSampledSquareStaysInsideTheExamplesGrid)
{
    // A basin far outside the 64 x 64 example: its centre is kept at the
    // grid's corner vertex (64, 64), whose beach terrain counts 0 steps; the
    // reference terrain at (64, 0) is the ground's.
    Grid(32, 30.0f, 14);
    WriteTile("maps/templates/wet/_WaterSettings.map",
              "m.set_heights(lambda i, j: 20.0)\n"
              "m.terrains = [1] * m.vertex_count()\n"
              "m.terrains[64 + 64 * 65] = 5\n"
              "m.basins = [w.Basin(), w.Basin(level=5.0, area=1, bounds=(200, 200, 220, 220))]\n");
    RandomMap::LoadWaterSettings(*m_pMap, "DATA/maps/templates/wet/_WaterSettings.map");
    EXPECT_EQ(RandomMap::GetShoreTableEntry(0, 4), 1);
    EXPECT_EQ(RandomMap::GetShoreTableEntry(0, 3), 0);
    EXPECT_EQ(RandomMap::GetShoreTableEntry(1, 23), 0);
}

TEST_F(RandomMapWaterTest, MasksThatAreMissingNotSquareOrNamedOutsideAddNothing)
{
    WriteMask("Textures/RandomMap/32/flat.bmp");
    WriteSquareMask("Textures/lake.bmp", 32, &LakePixel);
    for (const char* pszName : {"32/flat.bmp", "32/none.bmp", "../lake.bmp", "32/../../lake.bmp", "/lake.bmp", ""})
    {
        Grid(32, 30.0f, 15);
        RandomMap::ApplyWaterMask(*m_pMap, pszName);
        EXPECT_TRUE(m_pMap->GetWaterBasins().empty()) << pszName;
        EXPECT_EQ(DrawsSinceSeed(4), 0) << pszName;
        EXPECT_EQ(m_pMap->GetHeights()[100], 30.0f) << pszName;
    }
}

TEST_F(RandomMapWaterTest, EachGenerationStartsFromEmptyTables)
{
    LoadDatabase("random_map_templates {\n\tDry {\n\t\tapply_water = 0\n\t}\n}\nrandom_map_params {\n}\n");
    WriteExample("4, 4, 12, 12");
    Grid(32, 30.0f, 16);
    RandomMap::LoadWaterSettings(*m_pMap, "DATA/maps/templates/wet/_WaterSettings.map");
    ASSERT_EQ(RandomMap::GetShoreTableEntry(2, 23), 1);
    FreeMap(m_pMap);
    m_pMap = NewMap(16);
    m_pMap->GenerateRandomMap(64, 64, "Dry");
    for (int i = 0; i < 20; i++)
    {
        EXPECT_EQ(RandomMap::GetShoreTableEntry(i, 23), 0) << i;
        EXPECT_EQ(RandomMap::GetDepthTableEntry(i, 23), 0) << i;
    }
}
