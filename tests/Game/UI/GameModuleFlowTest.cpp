// The script module game's map flow: which map names game.LoadMap takes,
// game.CloseMap, game.IsInMap, and the functions that give no value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/UI/CGameUI.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/App/MapStartFakes.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
std::vector<std::string> CallFlow(const char* pszName, const char* pszArgs)
{
    return CallModule(pszName, pszArgs);
}

class GameModuleFlowTest : public MapStartFixture
{
};

TEST_F(GameModuleFlowTest, FunctionsWithoutAValueGiveNoneWhateverTheArguments)
{
    MakeStartApp();
    for (const char* pszArgs : {"nil", "1", "'text'", "{}", "{}, 'x', 2"}) {
        for (const char* pszName : {"GetZoneInfo", "DeleteProfile", "SetSpeed", "CloseMap", "LoadMap"})
            EXPECT_TRUE(CallFlow(pszName, pszArgs).empty()) << pszName << "(" << pszArgs << ")";
        EXPECT_EQ(CallFlow("IsInMap", pszArgs), std::vector<std::string>{"false"}) << pszArgs;
    }
}

TEST_F(GameModuleFlowTest, LoadMapTakesOnlyPlainNamesBelowTheMapsFolder)
{
    MapStartApp& app = MakeStartApp();
    TestDiskFiles files("flowmaps", "DATA/");
    files.Write("maps/temp/a/b.map", "x");
    files.Write("maps/temp/solo.map", "x");
    files.Write("maps/up.map", "x");

    // A name with a folder is looked for under data/maps/ only.
    EXPECT_TRUE(CallFlow("LoadMap", "'a/b', 'humans'").empty());
    const struct
    {
        const char* pszArgs;
    } refused[] = {{"'../up'"}, {"'/up'"}, {"'c:\\\\up'"}, {"'temp/../../up'"}, {"''"}, {"'missing'"}, {"'a//b'"}};
    for (const auto& c : refused)
        EXPECT_TRUE(CallFlow("LoadMap", c.pszArgs).empty()) << c.pszArgs;
    EXPECT_FALSE(app.IsLoading());
    EXPECT_FALSE(m_Factory.m_Log.Has("load data/maps/temp/a/b.map"));

    CallFlow("LoadMap", "'solo', 'aliens'");
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_TRUE(m_Factory.m_Log.Has("load data/maps/temp/solo.map"));
}

TEST_F(GameModuleFlowTest, StartRandomMapLoadsAnExistingTempMapWithItsParameters)
{
    MapStartApp& app = MakeStartApp();
    TestDiskFiles files("flowrandom", "DATA/");
    files.Write("Maps/temp/duel.map", "x");
    EXPECT_TRUE(CallFlow("StartRandomMap", "'aliens', 3, 'duel', {1.5, 2.25, 7}").empty());
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_TRUE(m_Factory.m_Log.Has("load DATA/Maps/temp/duel.map"));
    ASSERT_NE(m_Factory.m_pLast, nullptr);
    const TMapStartParams& params = m_Factory.m_pLast->m_kMissionParams;
    EXPECT_FALSE(params.m_bRandomMap);
    EXPECT_EQ(params.m_iLocalRace, 3);
    EXPECT_EQ(params.m_ucTotalPlayers, 3);
    EXPECT_EQ(params.m_afClimate[0], 1.5f);
    EXPECT_EQ(params.m_afClimate[2], 7.0f);
    // a = 1500, b = 2250: ((a ^ (b * 214013 + 2531011)) * 3959916901 >> 16) & 32767
    // in 32-bit two's complement, worked by hand: 21109.
    EXPECT_EQ(params.m_uRandomSeed, 21109u);
}
// The point is the climate too: without a template its direction chooses
// the tileset the map is generated with (the menu's skirmish rows).
TEST_F(GameModuleFlowTest, StartRandomMapGeneratesTheTilesetOfThePointsDirection)
{
    const struct
    {
        const char* pszPoint;
        const char* pszLog;
    } aCases[] = {
        // Third components after normalising: 0, 0.707 and 1.
        {"{0, 0, 0}", "generate 128x128 Desert"},
        {"{1, 0, 1}", "generate 128x128 Jungle"},
        {"{0, 0, 1}", "generate 128x128 Snow"},
    };
    MapStartApp& app = MakeStartApp();
    for (const auto& c : aCases) {
        EXPECT_TRUE(CallFlow("StartRandomMap", (std::string("'humans', 2, 'none', ") + c.pszPoint).c_str()).empty());
        ASSERT_TRUE(RunFramesUntilLoaded(app)) << c.pszPoint;
        EXPECT_TRUE(m_Factory.m_Log.Has(c.pszLog)) << c.pszPoint;
        app.CloseMap();
        std::lock_guard<std::mutex> kLock(m_Factory.m_Log.m_Lock);
        m_Factory.m_Log.m_Calls.clear();
    }
}
}  // namespace
