// Vegetation: the grid of points and its draws, the band, the choice among
// subgroup definitions (grass, then bushes, then trees), levelled vertices,
// and the terrain patch under each plant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"
#include "tests/Common/Terrain/MapWorldFake.h"

namespace
{
std::string Tag(int iLine)
{
    return "..\\Src\\Common\\RandomMap(" + std::to_string(iLine) + ")";
}

class RandomMapPlantsTest : public RandomMapTest
{
protected:
    void SetUp() override
    {
        m_Disk.Write("db/test/plants.dt", "CBush shrub {\n\tsubgroup = \"meadow\"\n}\n"
                                          "CGrass tuft {\n\tsubgroup = \"meadow\"\n}\n"
                                          "CGrass reed {\n\tsubgroup = \"shore\"\n}\n"
                                          "CMapObject rock {\n\tsubgroup = \"meadow\"\n}\n");
        LoadDatabase("random_map_params {\n}\n");
        for (const char* pszName : {"shrub", "tuft", "reed", "rock"})
            m_World.Define(pszName, "plant");
    }
    void TearDown() override { m_World.Unfile(); }
    CMap* Grid(int iCells)
    {
        m_World.Unfile();
        FreeMap(m_pMap);
        m_pMap = MakeGridMap(iCells, iCells, 16);
        m_pMap->GetRandomQuiet()->Seed(77);
        return m_pMap;
    }
    size_t PlantsOnMap() const
    {
        size_t n = 0;
        for (FakeWorldObject* p : m_World.Live())
            n += p->m_pMap == m_pMap ? 1 : 0;
        return n;
    }
    std::vector<std::string> Seed(const std::vector<CQString>& vecGroups, float fLow, float fHigh, int iStep,
                                  uint8_t ucTerrain)
    {
        StartTagLog();
        RandomMap::SeedPlants(*m_pMap, vecGroups, fLow, fHigh, iStep, ucTerrain);
        return StopTagLog();
    }

    FakeWorld m_World;
};
}  // namespace

TEST_F(RandomMapPlantsTest, SubgroupDefinitionsComeGrassFirstAndMatchExactly)
{
    RandomMap::TDefinitionList vecDefs;
    const std::vector<CQString> vecMeadow = {CQString("meadow")};
    for (const char* pszClass : {"CGrass", "CBush", "CTree"})
        RandomMap::CollectSubgroupDefs(vecMeadow, pszClass, vecDefs);
    ASSERT_EQ(vecDefs.size(), 2u);
    EXPECT_TRUE(vecDefs[0] == CQSID("tuft", true));
    EXPECT_TRUE(vecDefs[1] == CQSID("shrub", true));
    vecDefs.clear();
    RandomMap::CollectSubgroupDefs({CQString("Meadow")}, "CGrass", vecDefs);
    EXPECT_TRUE(vecDefs.empty());
}

TEST_F(RandomMapPlantsTest, AStepOfTenOn128CellsVisitsElevenByElevenPoints)
{
    // One definition ("shore": the reed): no pick; band 0 to 1 takes every
    // point; terrain 255 paints nothing.
    Grid(128);
    const std::vector<uint8_t> vecBefore(m_pMap->GetTerrains(), m_pMap->GetTerrains() + m_pMap->GetVertexCount());
    std::vector<std::string> vecLog = Seed({CQString("shore")}, 0.0f, 1.0f, 10, 255);
    EXPECT_EQ(CountTag(vecLog, Tag(1317).c_str()), 0u);
    EXPECT_EQ(CountTag(vecLog, Tag(1318).c_str()), 121u);
    EXPECT_EQ(CountTag(vecLog, Tag(1319).c_str()), 121u);
    EXPECT_EQ(CountTag(vecLog, Tag(1337).c_str()), 121u);
    EXPECT_EQ(CountTag(vecLog, Tag(1338).c_str()), 121u);
    EXPECT_EQ(vecLog.size(), 4u * 121u);
    EXPECT_EQ(PlantsOnMap(), 121u);
    for (FakeWorldObject* p : m_World.Live())
    {
        EXPECT_EQ(p->m_strDefinition, "reed");
        const double x = FixpToDouble(p->GetPosition().x), y = FixpToDouble(p->GetPosition().y);
        // Within 200 of a grid point 10 k cells (2,000 k units) away.
        const double dx = std::fmod(x, 2000.0), dy = std::fmod(y, 2000.0);
        EXPECT_TRUE(dx <= 200.0 || dx >= 1800.0) << x;
        EXPECT_TRUE(dy <= 200.0 || dy >= 1800.0) << y;
        EXPECT_GE(x, 1800.0);
        EXPECT_LE(x, 22200.0);
    }
    EXPECT_TRUE(std::equal(vecBefore.begin(), vecBefore.end(), m_pMap->GetTerrains()));

    // Two definitions: a pick per point.
    Grid(128);
    vecLog = Seed({CQString("meadow")}, 0.0f, 1.0f, 10, 255);
    EXPECT_EQ(CountTag(vecLog, Tag(1317).c_str()), 121u);
    EXPECT_EQ(PlantsOnMap(), 121u);

    // An empty band (both limits 2: noise 3 and above) plants nothing, but
    // every point still draws its offsets.
    Grid(128);
    vecLog = Seed({CQString("meadow")}, 2.0f, 2.0f, 10, 255);
    EXPECT_EQ(PlantsOnMap(), 0u);
    EXPECT_EQ(CountTag(vecLog, Tag(1318).c_str()), 121u);
    EXPECT_EQ(CountTag(vecLog, Tag(1337).c_str()), 0u);

    // No definition of the names: nothing drawn.
    Grid(128);
    EXPECT_TRUE(Seed({CQString("desert")}, 0.0f, 1.0f, 10, 255).empty());
}

TEST_F(RandomMapPlantsTest, LevelledVerticesStayBareAndTerrainThreePaintsThreeByThree)
{
    Grid(32);
    // Step 1: points 1 to 30; (5, 5) is levelled.
    m_pMap->GetFlags()[m_pMap->VertexIndex(5, 5)] |= RandomMap::VF_LEVELLED;
    const std::vector<std::string> vecLog = Seed({CQString("shore")}, 0.0f, 1.0f, 1, 3);
    EXPECT_EQ(CountTag(vecLog, Tag(1318).c_str()), 900u);
    EXPECT_EQ(PlantsOnMap(), 899u);
    EXPECT_EQ(CountTag(vecLog, Tag(1337).c_str()), 899u);
    // Each patch spans x - 1 to x + 1: vertices 0 to 31 are painted, 32 not.
    const uint8_t ucDefault = m_pMap->GetTerrains()[m_pMap->VertexIndex(32, 32)];
    EXPECT_NE(ucDefault, 3);
    for (int y = 0; y <= 32; y++)
        for (int x = 0; x <= 32; x++)
            EXPECT_EQ(m_pMap->GetTerrains()[m_pMap->VertexIndex(x, y)], (x < 32 && y < 32) ? 3 : ucDefault)
                << x << "," << y;
}

TEST_F(RandomMapPlantsTest, TerrainRectanglesAreClippedToTheGrid)
{
    Grid(32);
    const int aiRect[4] = {30, -4, 40, 2};
    RandomMap::FillTerrainRect(*m_pMap, aiRect, 9);
    int n = 0;
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        n += m_pMap->GetTerrains()[k] == 9 ? 1 : 0;
    // x 30 to 32, y 0 and 1.
    EXPECT_EQ(n, 6);
}
