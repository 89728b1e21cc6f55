// The script module rndmap, called from Lua on the current map: its entries
// in the registration table, mask tables and their draw, number lists cut at
// a zero and at their room, and the style texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQRandom.h"
#include "library/script/TScriptReg.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"

namespace
{
// Fixture for driving the module from Lua. Each test has its own Lua state, but no map is made in
// SetUp: a test calls Map first, then Run, and reads the result from m_pMap.
class RandomMapScriptTest : public RandomMapTest
{
protected:
    void SetUp() override { m_L = NewRndmapState(&m_vecNames); }
    void TearDown() override { lua_close(m_L); }

    // Replaces the map with a fresh one and seeds its generator, so two calls with the same seed
    // start from equal conditions. Pointers into the earlier map's heights or terrains are dead
    // afterwards.
    void Map(uint32_t uSeed)
    {
        FreeMap(m_pMap);
        m_pMap = MakeGridMap(32, 32, 16);
        m_pMap->GetRandomQuiet()->Seed(uSeed);
        // The script finds its map through the host, which must be given the new pointer because
        // the old map has just been freed.
        m_Host.SetCurrentMap(m_pMap);
    }
    // Returns the tags logged while the chunk ran. Logging stops before the result is checked, so
    // a Lua error fails the test without leaving the log open.
    std::vector<std::string> Run(const std::string& strCode)
    {
        StartTagLog();
        const int iResult = luaL_dostring(m_L, strCode.c_str());
        std::vector<std::string> vecLog = StopTagLog();
        // Only a failed chunk leaves a message on top of the Lua stack, so the stack is read only
        // then.
        EXPECT_EQ(iResult, 0) << (iResult ? lua_tostring(m_L, -1) : "");
        return vecLog;
    }
    std::set<int> Terrains() const
    {
        std::set<int> setOut;
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            setOut.insert(m_pMap->GetTerrains()[k]);
        return setOut;
    }
    // Heights as raw bits, so that runs compare exactly: even 0.0 and -0.0 count as different.
    std::vector<uint32_t> HeightBits() const
    {
        std::vector<uint32_t> vecOut;
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            vecOut.push_back(std::bit_cast<uint32_t>(m_pMap->GetHeights()[k]));
        return vecOut;
    }

    lua_State* m_L = nullptr;
    std::vector<std::string> m_vecNames;
};
}  // namespace

TEST_F(RandomMapScriptTest, TheModuleListsItsFunctionsWithoutASubTable)
{
    // A set drops duplicates, so a count of 1 below shows that a name is present, not that it was
    // registered once.
    const std::set<std::string> setNames(m_vecNames.begin(), m_vecNames.end());
    for (const char* pszName : {"FillWithTiles", "ApplyWaterMask", "AddRandomHeights", "SetRandomHeights",
                                "ScatterTexture", "Warp", "PaintTextures", "PaintHillsides", "PaintHeights",
                                "PaintTransition", "SeedPlants", "MakeStartingLocations", "ScatterObjects"})
        EXPECT_EQ(setNames.count(pszName), 1u) << pszName;
    for (int i = 0; i < GetScriptRegTable().GetCount(); i++)
    {
        const TScriptReg* pReg = GetScriptRegTable().GetAt(i);
        // The module pointer may be null and is tested before a string is built from it.
        if (pReg->m_pszModule && std::string(pReg->m_pszModule) == "rndmap")
        {
            EXPECT_EQ(pReg->m_pszTable, nullptr) << pReg->m_pszName;
        }
    }
}

TEST_F(RandomMapScriptTest, MaskTablesDrawOnlyForTwoOrMoreMasks)
{
    Map(3);
    const std::string strTag = "..\\Src\\Common\\RandomMap(2213)";
    EXPECT_EQ(CountTag(Run("rndmap.ApplyWaterMask({'128/lake.bmp'})"), strTag.c_str()), 0u);
    EXPECT_EQ(CountTag(Run("rndmap.ApplyWaterMask({'a.bmp', 'b.bmp'})"), strTag.c_str()), 1u);
    EXPECT_TRUE(Run("rndmap.ApplyWaterMask({})").empty());
}

TEST_F(RandomMapScriptTest, NumberListsEndAtAZeroAndAreCutAtTheirRoom)
{
    Map(5);
    Run("rndmap.PaintTextures({3, 5})");
    EXPECT_EQ(Terrains(), (std::set<int>{3, 5}));
    Map(5);
    Run("rndmap.PaintTextures({3, 0, 5})");
    // The 5 behind the zero must not appear on any vertex.
    EXPECT_EQ(Terrains(), (std::set<int>{3}));
    // Thirty entries: only the first 24 are read.
    Map(5);
    // The entries are 101 to 130, so the first 24 are 101 to 124 and any terrain from 125 up would
    // betray a longer read.
    Run("local t = {} for i = 1, 30 do t[i] = 100 + i end rndmap.PaintTextures(t)");
    for (int t : Terrains())
        EXPECT_TRUE(t >= 101 && t <= 124) << t;
    // More than one terrain shows that the list was really drawn from, not just its first entry.
    EXPECT_GT(Terrains().size(), 1u);
}

TEST_F(RandomMapScriptTest, StyleTextsOtherThanTheNamesSelectTheSimpleStyle)
{
    struct TRun
    {
        const char* pszStyle;
        std::vector<uint32_t> vecHeights;
    };
    std::vector<TRun> vecRuns = {{"simple", {}}, {"Simple", {}}, {"ridged", {}}, {"whatever", {}}};
    for (TRun& k : vecRuns)
    {
        // The same seed on a fresh map for each style leaves the style text as the only difference
        // between runs.
        Map(11);
        Run(std::string("rndmap.SetRandomHeights('") + k.pszStyle + "', 30, 500, 2, 2, 4)");
        k.vecHeights = HeightBits();
    }
    EXPECT_EQ(vecRuns[1].vecHeights, vecRuns[0].vecHeights);
    EXPECT_EQ(vecRuns[3].vecHeights, vecRuns[0].vecHeights);
    EXPECT_NE(vecRuns[2].vecHeights, vecRuns[0].vecHeights);
    // Ridges of up to 500 units.
    float fMax = 0.0f;
    // m_pMap is still the map of the last run, "whatever", whose heights were just found equal to
    // those of "simple".
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        fMax = std::max(fMax, m_pMap->GetHeights()[k]);
    EXPECT_GT(fMax, 0.0f);
    EXPECT_LE(fMax, 500.0f);
}

TEST_F(RandomMapScriptTest, FillWithTilesReadsTheTileSetFolderOfTheTemplatesThroughTheFileSystem)
{
    // One height and one terrain throughout, so the tile looks the same after any quarter-turn and
    // the expected values don't depend on the draw.
    WriteTile("maps/templates/flat/tile.map", "m.set_heights(lambda i, j: 77.0)\nm.terrains = [4] * m.vertex_count()");
    // Folder names match without regard to case.
    for (const char* pszName : {"flat", "FLAT"})
    {
        Map(3);
        const std::vector<std::string> vecLog = Run(std::string("rndmap.FillWithTiles('") + pszName + "')");
        EXPECT_EQ(m_pMap->GetHeights()[m_pMap->VertexIndex(10, 20)], 77.0f) << pszName;
        EXPECT_EQ(Terrains(), (std::set<int>{4})) << pszName;
        EXPECT_EQ(m_pMap->GetKind(), CQSID("random", true));
        // One slot: its quarter-turn and its seams' draws, nothing else.
        EXPECT_EQ(CountTag(vecLog, "..\\Src\\Common\\RandomMap(800)"), 1u);
    }
    // Names that climb or are absolute, and a missing set, reach nothing.
    for (const char* pszName : {"../templates/flat", "/flat", "C:flat", "none"})
    {
        Map(3);
        // "../templates/flat" would lead back to the tile written above if it were followed, so an
        // empty log and a height of 0 instead of 77 show that the name itself was refused.
        EXPECT_TRUE(Run(std::string("rndmap.FillWithTiles('") + pszName + "')").empty()) << pszName;
        EXPECT_EQ(m_pMap->GetHeights()[m_pMap->VertexIndex(10, 20)], 0.0f) << pszName;
    }
}
