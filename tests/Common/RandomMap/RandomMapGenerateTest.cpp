// The generation driver: the tuning table, the water mask's choice and its
// folder, the stages on a template without tiles or water, and the refused
// tile-set names. Draw counts are checked against a reference MT19937.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"
#include "tests/Common/Terrain/MapWorldFake.h"

namespace
{
// Runs whole generations on small maps and checks what they leave: heights, flags, placed plants,
// console lines and the number of random draws. Each template in this table isolates one choice,
// such as water switched off, a tile-set name that is refused, or a list of plants. The tests put
// masks or tiles on the disk, seed a new map through NewMap, generate, and then compare the map's
// generator with a reference of the same seed. Because stages share that one generator, a single
// extra draw anywhere shifts the results that follow it.
const char* const s_pszGenerateTables =
    "random_map_templates {\n"
    "\tPlain {\n\t\tapply_water = 0\n\t}\n"
    "\tWet {\n\t\tname = \"wet\"\n\t}\n"
    "\tClimb {\n\t\ttileset = \"../outside\"\n\t\tapply_water = 0\n\t}\n"
    "\tRooted {\n\t\ttileset = \"/outside\"\n\t\tapply_water = 0\n\t}\n"
    "\tGreen {\n\t\tapply_water = 0\n"
    "\t\tplants {\n\t\t\tsubgroups = \"meadow,shore\"\n\t\t\tband_low = 0\n\t\t\tband_high = 1\n"
    "\t\t\tstep = 8\n\t\t}\n\t}\n"
    "}\n"
    "random_map_params {\n"
    "\t2 {\n\t\tsize = 64\n\t\tmin_player_dist = 40\n\t}\n"
    "\tstarting_location_radius = 12\n"
    "}\n";

// Draws the generation makes before its stages without tiles: the noise's.
constexpr int kGenerateNoiseDraws = 1791;
}  // namespace

class RandomMapGenerateTest : public RandomMapTest
{
protected:
    // The plant definitions are written before LoadDatabase runs, so that they are on the disk
    // when the tables are loaded.
    void SetUp() override
    {
        m_Disk.Write("db/test/plants.dt", "CBush shrub {\n\tsubgroup = \"meadow\"\n}\n"
                                          "CGrass tuft {\n\tsubgroup = \"meadow\"\n}\n"
                                          "CTree palm {\n\tsubgroup = \"shore\"\n}\n");
        LoadDatabase(s_pszGenerateTables);
    }

    // How many draws the map's generator made since its seed.
    int DrawsSinceSeed(uint32_t uSeed, int iAtLeast)
    {
        // Takes a value from the map's own generator and looks for it in the reference, first
        // skipping iAtLeast draws and then trying eight positions. With seed 77, 1,791 skipped and
        // one mask pick made, the first comparison fails and the second matches, giving 1,792. The
        // call itself uses up a draw, so a second call on the same map would count one more.
        const uint32_t uNext = m_pMap->GetRandomQuiet()->Next();
        CQMTRandom kReference;
        kReference.Seed(uSeed);
        SkipDraws(kReference, iAtLeast);
        for (int n = iAtLeast; n < iAtLeast + 8; n++)
            if (kReference.Next() == uNext)
                return n;
        // Reached when the map drew fewer than iAtLeast values or more than iAtLeast + 7.
        return -1;
    }
};

// GetParam looks only in the child named after the player count and GetCommonParam only in the
// table itself; neither falls back to the other place. A failed lookup must leave the output
// alone, which the -7 shows.
TEST_F(RandomMapGenerateTest, TuningValuesComeFromTheCountsChildOrTheTableItself)
{
    int32_t iValue = -7;
    EXPECT_TRUE(RandomMap::GetParam(2, "size", iValue));
    EXPECT_EQ(iValue, 64);
    // Put back to -7 because the successful lookup above wrote 64; otherwise the check after the
    // three failures would prove nothing.
    iValue = -7;
    EXPECT_FALSE(RandomMap::GetParam(3, "size", iValue));
    EXPECT_FALSE(RandomMap::GetParam(2, "starting_location_radius", iValue));
    EXPECT_FALSE(RandomMap::GetParam(2, "no_such_value_anywhere", iValue));
    EXPECT_EQ(iValue, -7);
    EXPECT_TRUE(RandomMap::GetCommonParam("starting_location_radius", iValue));
    EXPECT_EQ(iValue, 12);
    iValue = -7;
    EXPECT_FALSE(RandomMap::GetCommonParam("min_player_dist", iValue));
    EXPECT_EQ(iValue, -7);
}

struct TMaskCase
{
    const char* m_pszName;
    int m_iSize;
    int m_iMasks128;
    int m_iMasks192;
    // Expected draws for choosing a mask: 1 when the folder of the map's size holds several, 0
    // when it holds one or none.
    int m_iPicks;
};

class RandomMapMaskTest : public RandomMapGenerateTest, public ::testing::WithParamInterface<TMaskCase>
{
};

TEST_P(RandomMapMaskTest, OneMaskDrawsNothingAndMoreDrawOnceFromTheSizesFolder)
{
    const TMaskCase& c = GetParam();
    for (int i = 0; i < c.m_iMasks128; i++)
        WriteMask("Textures/RandomMap/128/lake" + std::to_string(i) + ".bmp");
    for (int i = 0; i < c.m_iMasks192; i++)
        WriteMask("Textures/RandomMap/192/lake" + std::to_string(i) + ".bmp");
    // A folder and a hidden file are no masks.
    WriteMask("Textures/RandomMap/128/.hidden.bmp");
    // The folder's own name ends in .bmp, so a listing that went by names alone would count it. In
    // Folder192OneMask that would make two candidates and cost a draw.
    WriteMask("Textures/RandomMap/192/sub.bmp/x.bmp");
    m_pMap = NewMap(77);
    StartTagLog();
    EXPECT_TRUE(m_pMap->GenerateRandomMap(c.m_iSize, c.m_iSize, "Wet"));
    const std::vector<std::string> vecLog = StopTagLog();
    // The tagged log shows that the draw came from the mask's choice; the total below shows that
    // no other draw was added.
    EXPECT_EQ(CountTag(vecLog, "..\\Src\\Common\\Map(906)"), static_cast<size_t>(c.m_iPicks));
    EXPECT_EQ(DrawsSinceSeed(77, kGenerateNoiseDraws), kGenerateNoiseDraws + c.m_iPicks);
    EXPECT_EQ(m_pMap->GetCellsX(), c.m_iSize);
    EXPECT_EQ(m_pMap->GetPatchSize(), 16);
    EXPECT_EQ(m_pMap->GetWaterBasins().size(), 1u);
}

// NoMask fills only the 192 folder for a map of 128 cells, so a fallback to another size would
// show up as a draw. The two Folder192 cases reverse the counts between the folders for the same
// reason.
INSTANTIATE_TEST_SUITE_P(Masks, RandomMapMaskTest,
                         ::testing::Values(TMaskCase{"OneMask", 128, 1, 0, 0}, TMaskCase{"TwoMasks", 128, 2, 0, 1},
                                           TMaskCase{"NoMask", 128, 0, 3, 0},
                                           TMaskCase{"Folder192", 192, 1, 2, 1},
                                           TMaskCase{"Folder192OneMask", 192, 3, 1, 0}),
                         [](const ::testing::TestParamInfo<TMaskCase>& info) { return info.param.m_pszName; });

TEST_F(RandomMapGenerateTest, TemplateWithoutTilesAndWaterLeavesTheGridFlatAndRunsTheStages)
{
    // Two masks are needed here: a lone mask is taken without a draw, so the draw count could not
    // tell whether the water step was skipped.
    WriteMask("Textures/RandomMap/64/a.bmp");
    WriteMask("Textures/RandomMap/64/b.bmp");
    m_pMap = NewMap(5);
    EXPECT_TRUE(m_pMap->GenerateRandomMap(64, 64, "Plain"));
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        ASSERT_EQ(m_pMap->GetHeights()[k], 0.0f) << k;
    EXPECT_EQ(DrawsSinceSeed(5, kGenerateNoiseDraws), kGenerateNoiseDraws);
    EXPECT_FALSE(m_pMap->GetKind() == CQSID("random", true));
    const char* const apszStages[] = {"Making starting locations... ", "Refreshing height maps... ",
                                      "Scattering artefacts... ",      "Scattering xenolite... ",
                                      "Repositioning objects... ",     "Computing terrain AO... "};
    // Six stages with two lines each, a title and a time. The assertion also keeps the indexing
    // below within the list.
    ASSERT_EQ(m_Console.m_Lines.size(), 12u);
    for (size_t i = 0; i < 6; i++)
    {
        EXPECT_EQ(m_Console.m_Lines[2 * i], apszStages[i]);
        // The fixed clock of the host: 0 ms.
        EXPECT_EQ(m_Console.m_Lines[2 * i + 1], "0 ms");
    }
    // The overall bounds were recomputed from the flat grid.
    EXPECT_EQ(m_pMap->GetMinHeight(), 0.0f);
    EXPECT_EQ(m_pMap->GetMaxHeight(), 0.0f);
}

TEST_F(RandomMapGenerateTest, ASizeThatMakesNoGridIsRefusedBeforeAnyStage)
{
    // None, not a multiple of the patch size, above the largest grid.
    for (const int iCells : {0, 100, static_cast<int>(BaseMap::GRID_SIZE_MAX) + 16})
    {
        SCOPED_TRACE(iCells);
        // Every size gets its own map and an empty console, so that no leftover from the previous
        // pass can hide or fake a stage.
        FreeMap(m_pMap);
        m_Console.m_Lines.clear();
        m_pMap = NewMap(7);
        EXPECT_FALSE(m_pMap->GenerateRandomMap(iCells, iCells, "Plain"));
        EXPECT_EQ(m_pMap->GetHeights(), nullptr);
        EXPECT_TRUE(m_pMap->GetFactionVector().empty());
        EXPECT_TRUE(m_Console.m_Lines.empty()) << "no stage ran";
    }
}

// Water is on unless a template sets apply_water to 0, so a name without a template still picks
// among the two masks: 1,791 + 1 draws.
TEST_F(RandomMapGenerateTest, MissingTemplateStillAppliesTheWaterMask)
{
    WriteMask("Textures/RandomMap/64/a.bmp");
    WriteMask("Textures/RandomMap/64/b.bmp");
    m_pMap = NewMap(6);
    EXPECT_TRUE(m_pMap->GenerateRandomMap(64, 64, "NoSuchTemplateAnywhere"));
    EXPECT_EQ(DrawsSinceSeed(6, kGenerateNoiseDraws), kGenerateNoiseDraws + 1);
    EXPECT_EQ(m_Console.m_Lines.size(), 12u);
}

// Names are judged by whole path parts: ".." is refused between either kind of slash, while
// "..desert" and "desert.." pass because the dots belong to a longer part. A leading slash, a
// drive prefix and an empty name are refused too.
TEST_F(RandomMapGenerateTest, TileSetNamesThatClimbOrAreAbsoluteAreRefused)
{
    const struct
    {
        const char* m_pszName;
        bool m_bSafe;
    } aCases[] = {{"desert", true},  {"sets/desert", true}, {"..", false},     {"../outside", false},
                  {"a/../b", false}, {"a\\..\\b", false},   {"/etc", false},   {"\\share", false},
                  {"c:desert", false}, {"", false},         {"..desert", true}, {"desert..", true}};
    for (const auto& c : aCases)
        EXPECT_EQ(RandomMap::IsTilesetNameSafe(c.m_pszName), c.m_bSafe) << c.m_pszName;
    // A tile beside the templates folder is never reached.
    WriteTile("maps/outside/tile.map", "m.set_heights(lambda i, j: 300.0)\nm.terrains = [2] * m.vertex_count()");
    for (const char* pszTemplate : {"Climb", "Rooted"})
    {
        FreeMap(m_pMap);
        m_pMap = NewMap(8);
        // A refused name does not fail the generation; it goes on without tiles, so the 300 of the
        // outside tile must not show up and no draw is added.
        EXPECT_TRUE(m_pMap->GenerateRandomMap(64, 64, pszTemplate));
        EXPECT_EQ(m_pMap->GetHeights()[100], 0.0f) << pszTemplate;
        EXPECT_EQ(DrawsSinceSeed(8, kGenerateNoiseDraws), kGenerateNoiseDraws) << pszTemplate;
    }
}

TEST_F(RandomMapGenerateTest, TemplatePlantsAreSeededAfterTheSitesAndLeaveLevelledGroundBare)
{
    FakeWorld kWorld;
    for (const char* pszName : {"shrub", "tuft", "palm"})
        kWorld.Define(pszName, "plant");
    // Two players: two levelled starting locations.
    m_pMap = NewMap(9);
    m_pMap->ResetFactions();
    for (uint8_t i = 1; i <= 2; i++)
        m_pMap->GetFaction(i)->SetRace(1);
    EXPECT_TRUE(m_pMap->GenerateRandomMap(64, 64, "Green"));
    const char* const apszStages[] = {"Making starting locations... ", "Refreshing height maps... ",
                                      "Scattering artefacts... ",      "Scattering xenolite... ",
                                      "Seeding plants... ",            "Repositioning objects... ",
                                      "Computing terrain AO... "};
    ASSERT_EQ(m_Console.m_Lines.size(), 14u);
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(m_Console.m_Lines[2 * i], apszStages[i]);

    // The band takes every noise value: a plant on every grid point of step
    // 8 (8 to 48, 6 x 6) whose vertex the sites did not level.
    const uint32_t* puFlags = m_pMap->GetFlags();
    // Counts the levelled vertices on the same 6 x 6 points that the seeding visits, to know how
    // many plants must be absent.
    int nLevelled = 0;
    for (int x = 8; x < 56; x += 8)
        for (int y = 8; y < 56; y += 8)
            nLevelled += (puFlags[m_pMap->VertexIndex(x, y)] & RandomMap::VF_LEVELLED) ? 1 : 0;
    // Without a levelled point on the grid, the checks for bare ground below would pass without
    // testing anything.
    EXPECT_GT(nLevelled, 0);
    std::set<std::string> setKinds;
    int nPlants = 0;
    for (FakeWorldObject* p : kWorld.Live())
    {
        if (p->m_pMap != m_pMap)
            continue;
        nPlants++;
        setKinds.insert(p->m_strDefinition);
        // Plants stand a little off their grid point, so the position is rounded to the nearest
        // one. Eight cells of 200 units make 1,600: x = 3,350 gives 2.09 + 0.5, cut to 2, hence
        // vertex 16.
        const int x = static_cast<int>(FixpToDouble(p->GetPosition().x) / 1600.0 + 0.5) * 8;
        const int y = static_cast<int>(FixpToDouble(p->GetPosition().y) / 1600.0 + 0.5) * 8;
        EXPECT_FALSE(puFlags[m_pMap->VertexIndex(x, y)] & RandomMap::VF_LEVELLED) << x << ", " << y;
    }
    EXPECT_EQ(nPlants, 36 - nLevelled);
    // Both subgroups of the list.
    EXPECT_EQ(setKinds, (std::set<std::string>{"palm", "shrub", "tuft"}));
}
