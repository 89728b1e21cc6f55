// Scattering: artifacts stop at an existing one and skip draws for fixed
// counts and one definition, keep one per sector, deposits avoid levelled
// ground and water but not occupied squares, the final snap of objects and
// detail instances, the angle normalisation, and decorative objects by
// their lists and size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/MapDetails.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"
#include "tests/Common/Terrain/MapWorldFake.h"

namespace
{
// Scatters artifacts, deposits and decorative objects over small maps and checks their number,
// their squares and the flags they leave, then checks the final snap to the ground. A test loads a
// table with the counts for two players, builds a map with NewArtifactMap, runs one scatter
// function and collects the results with Placed. Objects are kept by the fake world, which
// outlives the single maps, so results are filtered by map. Vertex flags carry the state between
// steps: they mark ground that is levelled or taken.
const char* const s_pszCountLine = "..\\Src\\Common\\RandomMap(3902)";
// One tag belongs to the draw for the number of artifacts, the other to the draw for the
// definition of each.
const char* const s_pszPickLine = "..\\Src\\Common\\RandomMap(3912)";

// A game map whose artifact definitions are the test's.
class ArtifactMap : public CMap
{
public:
    // Replaces the lookup of definitions, so that a test decides how many there are to choose
    // from.
    void CollectArtifactDefinitions(std::vector<CQSID, CQSTLAllocator<CQSID>>& vecOut) override
    {
        for (const std::string& s : m_vecNames)
            vecOut.push_back(CQSID(s.c_str(), true));
    }
    std::vector<std::string> m_vecNames;
};

class RandomMapScatterTest : public RandomMapTest
{
protected:
    // Objects are unfiled before their map is freed, and the seed is set after the factions are
    // created, so that the draws of a test start from a known point. The two factions with a race
    // make it a game for two, which is why the tables here use the child "2". Pointers to the
    // former map are invalid after this call.
    ArtifactMap* NewArtifactMap(int iCells, uint32_t uSeed, std::vector<std::string> vecNames)
    {
        m_World.Unfile();
        FreeMap(m_pMap);
        ArtifactMap* pMap = new ArtifactMap;
        pMap->AddRef();
        EXPECT_TRUE(pMap->AllocTerrainArrays(16, iCells, iCells));
        pMap->CreateFactions();
        for (int i = 1; i <= 2; i++)
            pMap->GetFaction(static_cast<uint8_t>(i))->SetRace(1);
        pMap->GetRandomQuiet()->Seed(uSeed);
        pMap->m_vecNames = std::move(vecNames);
        for (const std::string& s : pMap->m_vecNames)
            m_World.Define(s.c_str(), "artifact");
        m_pMap = pMap;
        return pMap;
    }
    void SetAllFlags(uint32_t uBits)
    {
        // Adds the bits and keeps those already set.
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            m_pMap->GetFlags()[k] |= uBits;
    }
    void TearDown() override { m_World.Unfile(); }
    // The live objects of the definition on the current map.
    std::vector<FakeWorldObject*> Placed(const char* pszDefinition)
    {
        std::vector<FakeWorldObject*> vecOut;
        // Objects from earlier maps of the same test can still be live and must not be counted.
        for (FakeWorldObject* p : m_World.OfDefinition(pszDefinition))
            if (p->m_pMap == m_pMap)
                vecOut.push_back(p);
        return vecOut;
    }

    FakeWorld m_World;
};

int SectorOf(const FakeWorldObject* p, int iSize, bool bY)
{
    // World units become cells of 200 and then sectors by whole division: 17,000 is cell 85, and
    // with 42 cells a sector that is sector 2.
    const double v = FixpToDouble(bY ? p->GetPosition().y : p->GetPosition().x);
    return static_cast<int>(v / 200.0) / iSize;
}
}  // namespace

TEST_F(RandomMapScatterTest, ArtifactsStopAtAnExistingOneAndDrawNoFixedCountOrSingleChoice)
{
    // Equal limits leave nothing to draw for the count, and a single definition nothing to draw
    // for the choice, so both tags must be absent.
    LoadDatabase("random_map_params {\n\t2 {\n\t\tmin_items = 3\n\t\tmax_items = 3\n\t}\n}\n");
    NewArtifactMap(128, 4, {"relic"});
    StartTagLog();
    RandomMap::ScatterArtifacts(*m_pMap);
    std::vector<std::string> vecLog = StopTagLog();
    EXPECT_EQ(Placed("relic").size(), 3u);
    EXPECT_EQ(CountTag(vecLog, s_pszCountLine), 0u);
    EXPECT_EQ(CountTag(vecLog, s_pszPickLine), 0u);
    // Each stands on the ground and occupies its square.
    for (const FakeWorldObject* p : Placed("relic"))
    {
        const TGridCell kCell = m_pMap->PointToCellExact(p->GetPosition());
        // Looks seven vertices from the centre along both axes, so the square has to be marked
        // well out from the object and not only beneath it.
        EXPECT_TRUE(m_pMap->GetFlags()[m_pMap->VertexIndex(kCell.x + 8 - 1, kCell.y - 7)] & RandomMap::VF_OCCUPIED);
    }

    // Now one stands: nothing further, nothing drawn.
    StartTagLog();
    RandomMap::ScatterArtifacts(*m_pMap);
    EXPECT_TRUE(StopTagLog().empty());
    EXPECT_EQ(Placed("relic").size(), 3u);

    // Two definitions: one pick per artifact.
    NewArtifactMap(128, 4, {"relic", "idol"});
    StartTagLog();
    RandomMap::ScatterArtifacts(*m_pMap);
    vecLog = StopTagLog();
    EXPECT_EQ(CountTag(vecLog, s_pszPickLine), 3u);
    EXPECT_EQ(Placed("relic").size() + Placed("idol").size(), 3u);

    // No definitions, or no counts for the player count: nothing.
    NewArtifactMap(128, 4, {});
    StartTagLog();
    RandomMap::ScatterArtifacts(*m_pMap);
    EXPECT_TRUE(StopTagLog().empty());
}

TEST_F(RandomMapScatterTest, FourArtifactsTakeTwoByTwoSectorsAndFiveThreeByThree)
{
    // The distances are set to 1 so that the sector rule, and not the spacing, is what keeps the
    // artifacts apart.
    LoadDatabase("random_map_params {\n\tmin_item_distance = 1\n\t2 {\n\t\tmin_items = 4\n\t\tmax_items = 5\n"
                 "\t\tmin_item_dist = 1\n\t}\n}\n");
    bool abSeen[2] = {false, false};
    // The count is drawn between 4 and 5, so seeds are tried until both have turned up, 39 at
    // most.
    for (uint32_t uSeed = 1; uSeed < 40 && !(abSeen[0] && abSeen[1]); uSeed++)
    {
        NewArtifactMap(128, uSeed, {"relic"});
        RandomMap::ScatterArtifacts(*m_pMap);
        const std::vector<FakeWorldObject*> vecPlaced = Placed("relic");
        ASSERT_TRUE(vecPlaced.size() == 4 || vecPlaced.size() == 5) << vecPlaced.size();
        // Index 0 stands for four artifacts and 1 for five; the assertion above keeps it in range.
        abSeen[vecPlaced.size() - 4] = true;
        // 128 / 2 = 64 and 128 / 3 = 42 cells a sector.
        const int iSize = vecPlaced.size() == 4 ? 64 : 42;
        for (size_t i = 0; i < vecPlaced.size(); i++)
            for (size_t j = 0; j < i; j++)
                EXPECT_FALSE(SectorOf(vecPlaced[i], iSize, false) == SectorOf(vecPlaced[j], iSize, false) &&
                             SectorOf(vecPlaced[i], iSize, true) == SectorOf(vecPlaced[j], iSize, true))
                    << uSeed << ": " << i << " and " << j;
    }
    EXPECT_TRUE(abSeen[0] && abSeen[1]);
}

TEST_F(RandomMapScatterTest, DepositsAvoidLevelledGroundAndWaterButNotOccupiedSquares)
{
    LoadDatabase("random_map_params {\n\t2 {\n\t\tmin_mines = 2\n\t\tmax_mines = 2\n\t\tmin_res_dist = 1\n"
                 "\t}\n}\n");
    struct TCase
    {
        uint32_t uFlags;
        size_t nPlaced;
    };
    // The bits go on every vertex, so a flag that bars a site leaves no room anywhere and gives 0;
    // any other leaves the fixed count of 2. Each case takes a new map, as flags and deposits
    // would otherwise carry over.
    for (const TCase& k : {TCase{0x400, 2}, TCase{0x200, 0}, TCase{0x004, 0}, TCase{0, 2}})
    {
        NewArtifactMap(128, 6, {});
        m_World.Define("Xenolite", "CXenolite");
        SetAllFlags(k.uFlags);
        RandomMap::ScatterXenolite(*m_pMap);
        const std::vector<FakeWorldObject*> vecPlaced = Placed("Xenolite");
        EXPECT_EQ(vecPlaced.size(), k.nPlaced) << std::hex << k.uFlags;
        for (const FakeWorldObject* p : vecPlaced)
        {
            // Its site is levelled.
            const TGridCell kCell = m_pMap->PointToCellExact(p->GetPosition());
            EXPECT_TRUE(m_pMap->GetFlags()[m_pMap->VertexIndex(kCell.x, kCell.y)] & RandomMap::VF_LEVELLED);
        }
    }
}

TEST_F(RandomMapScatterTest, SnapSettlesObjectsAndDetailInstancesOnTheTerrain)
{
    NewArtifactMap(32, 1, {});
    // Filed on the flat ground before the terrain rises: it keeps 0.
    CMapObject* pKept = new CMapObject;
    pKept->AddRef();
    pKept->AttachToMap(m_pMap, Vec3{MapX(2000.0f), MapX(1000.0f), g_fixpZero});
    // The snap finds objects through their patches, so one that attaching did not file is filed by
    // hand.
    if (!pKept->GetPatchRecord())
        FileIntoPatch(*m_pMap, *pKept);
    // This variable exempts the object from the snap, so it keeps height 0 while the ground rises
    // to 120.
    pKept->SetInt(CQSID("no_terrain_snap", true), 1);
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        m_pMap->GetHeights()[k] = 120.0f;
    m_pMap->ClearHeightCaches();
    CMapObject* pObject = new CMapObject;
    pObject->AddRef();
    pObject->AttachToMap(m_pMap, Vec3{MapX(1000.0f), MapX(1000.0f), g_fixpZero});
    if (!pObject->GetPatchRecord())
        FileIntoPatch(*m_pMap, *pObject);
    TDetailSet& kSet = m_pMap->ObtainDetailSet(CQSID("tree_objects", true));
    TDetailEntry kEntry;
    kEntry.m_xX = MapX(1500.0f);
    kEntry.m_xY = MapX(1500.0f);
    // The offset is added to the ground height: 120 + 7 gives the 127 expected after the full
    // walk.
    kEntry.m_xZOffset = MapX(7.0f);
    kSet.Add(CQSID("tree", true), kEntry, 3200.0f);
    // A walk that reaches beyond the instance's distance from the origin
    // (2,121) moves it; one that stops short leaves it.
    RandomMap::SnapObjects(*m_pMap, 2000.0f);
    EXPECT_EQ(FixpToDouble(kSet.Bucket(0, 0)[0].m_vecEntries[0].m_xZ), 0.0);
    // The largest finite float, so no instance lies out of reach.
    RandomMap::SnapObjects(*m_pMap, 3.4028235e38f);
    EXPECT_EQ(FixpToDouble(pObject->GetPosition().z), 120.0);
    EXPECT_EQ(FixpToDouble(pKept->GetPosition().z), 0.0);
    EXPECT_EQ(FixpToDouble(kSet.Bucket(0, 0)[0].m_vecEntries[0].m_xZ), 127.0);
    // The snap's own step is gone again.
    EXPECT_EQ(BaseMap::DetailSnapStep(), nullptr);
    // The map goes before the object it files; the object's merged
    // variables hold it.
    FreeMap(m_pMap);
    pObject->DropVarContext();
    pObject->Release();
    pKept->DropVarContext();
    pKept->Release();
}

TEST(RandomMapAngleTest, NormalizedAnglesLieInTheHalfOpenRange)
{
    // The range takes in -180 and leaves out 180: 540 - 720 gives -180, and -190 + 360 gives 170.
    // The fractions used are quarters and halves, which are exact in binary, so the results can be
    // compared for equality.
    const std::pair<float, float> aCases[] = {{180.0f, -180.0f}, {-180.0f, -180.0f}, {540.0f, -180.0f},
                                              {-190.0f, 170.0f}, {179.5f, 179.5f},   {0.0f, 0.0f},
                                              {725.25f, 5.25f},  {-540.0f, -180.0f}, {-181.0f, 179.0f}};
    for (const auto& [fIn, fOut] : aCases)
        EXPECT_EQ(FixpToDouble(NormalizeAngleDegExact(FixpFromDouble(fIn))), static_cast<double>(fOut)) << fIn;
}

namespace
{
// A model entry in the database's cache, so that no file is read.
void CacheModel(const char* pszFile, float fX, float fY, float fZ)
{
    // A reference to the cache's own pointer, so the assignment below puts the entry into the
    // cache.
    TModelData*& rpEntry = g_Data->GetModelCache()[pszFile];
    rpEntry = new TModelData;
    rpEntry->m_strFileName = pszFile;
    rpEntry->m_spRoot = new NiNode;
    rpEntry->m_afExtents[0] = fX;
    rpEntry->m_afExtents[1] = fY;
    rpEntry->m_afExtents[2] = fZ;
}
}  // namespace

TEST_F(RandomMapScatterTest, ScatteredObjectsFollowTheListsAndTakeFreeSquaresOfTheirSize)
{
    m_Disk.Write("db/test/stones.dt", "CMapObject pebble {\n\tmodel = \"rocks/pebble.nif\"\n\tsubgroup = \"stones\"\n}\n"
                                      "CMapObject pebble_old {\n\tmodel = \"rocks/pebble.nif\"\n\tsubgroup = \"stones\"\n}\n"
                                      "CMapObject boulder {\n\tmodel = \"rocks/boulder.nif\"\n\tsubgroup = \"big\"\n}\n"
                                      "CMapObject reed {\n\tmodel = \"rocks/pebble.nif\"\n\tsubgroup = \"plants\"\n}\n");
    LoadDatabase("random_map_params {\n}\n");
    // The extents decide the square. The larger horizontal one is divided by the 200 units of a
    // cell: 150 gives 0, a single vertex, and 450 gives 2.
    CacheModel("rocks/pebble.nif", 150.0f, 120.0f, 50.0f);
    CacheModel("rocks/boulder.nif", 300.0f, 450.0f, 250.0f);
    for (const char* pszName : {"pebble", "pebble_old", "boulder", "reed", "probe"})
        m_World.Define(pszName, "stone");
    const std::vector<CQString> vecNone;

    // Small ones: a single vertex each (rv 0), off levelled ground but not
    // off water; 32 x 32 cells at 10 per 1,000 give 10.
    NewArtifactMap(32, 5, {});
    SetAllFlags(BaseMap::VF_WATER_AREA);
    for (int y = 0; y <= 32; y++)
        for (int x = 0; x <= 32; x++)
            if (x < 20)
                m_pMap->GetFlags()[m_pMap->VertexIndex(x, y)] |= RandomMap::VF_LEVELLED;
    // The reed's subgroup is in both lists, and the excluding one wins; "old" removes pebble_old
    // by a part of its name. The count is 1,024 cells x 10 / 1,000 = 10.24, cut to 10.
    RandomMap::ScatterObjects(*m_pMap, "CMapObject", {CQString("stones"), CQString("plants")}, {CQString("plants")},
                              {CQString("pebble")}, {CQString("old")}, 10.0f);
    EXPECT_TRUE(Placed("pebble_old").empty());
    EXPECT_TRUE(Placed("reed").empty());
    EXPECT_TRUE(Placed("probe").empty());
    const std::vector<FakeWorldObject*> vecPebbles = Placed("pebble");
    ASSERT_EQ(vecPebbles.size(), 10u);
    int nOccupied = 0;
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        nOccupied += (m_pMap->GetFlags()[k] & RandomMap::VF_OCCUPIED) != 0;
    // Ten marked vertices for ten pebbles also means that no two share one.
    EXPECT_EQ(nOccupied, 10);
    for (const FakeWorldObject* p : vecPebbles)
    {
        const int vx = static_cast<int>(FixpToDouble(p->GetPosition().x) / 200.0);
        const int vy = static_cast<int>(FixpToDouble(p->GetPosition().y) / 200.0);
        EXPECT_GE(vx, 20);
        EXPECT_TRUE(m_pMap->GetFlags()[m_pMap->VertexIndex(vx, vy)] & RandomMap::VF_OCCUPIED);
    }

    // A large one: rv = 450 / 200 = 2, a 5 x 5 square, 400 units off the edge.
    NewArtifactMap(32, 6, {});
    RandomMap::ScatterObjects(*m_pMap, "CMapObject", {CQString("big")}, vecNone, vecNone, vecNone, 1.0f);
    const std::vector<FakeWorldObject*> vecBoulders = Placed("boulder");
    ASSERT_EQ(vecBoulders.size(), 1u);
    nOccupied = 0;
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        nOccupied += (m_pMap->GetFlags()[k] & RandomMap::VF_OCCUPIED) != 0;
    // A radius of 2 gives (2 x 2 + 1) squared = 25 vertices, so no part of the square was cut off
    // at the edge.
    EXPECT_EQ(nOccupied, 25);
    const double x = FixpToDouble(vecBoulders[0]->GetPosition().x);
    // The grid is 6,400 units wide; two cells of 200 stay free on either side.
    EXPECT_TRUE(x >= 400.0 && x <= 6000.0) << x;
    // No class of that name, or a density too low for one object: nothing.
    RandomMap::ScatterObjects(*m_pMap, "NoSuchClassAnywhere", vecNone, vecNone, vecNone, vecNone, 100.0f);
    // 1,024 x 0.5 / 1,000 is 0.512, which is cut to 0. The unknown class above has a high density,
    // so there it is the name that stops the scattering.
    RandomMap::ScatterObjects(*m_pMap, "CMapObject", {CQString("big")}, vecNone, vecNone, vecNone, 0.5f);
    EXPECT_EQ(Placed("boulder").size(), 1u);
}
