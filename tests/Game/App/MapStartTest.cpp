// Map start: the rules that need no map (sizes, tilesets, permutations,
// teams) and the start on the loader thread with a fake map.
#include "Src/Game/App/TMapStartParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/SkyBox.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CampaignGlobe.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQThreadGate.h"
#include "platform/gpu/GpuResource.h"
#include "platform/os/OSCritSection.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/App/MapStartFakes.h"

namespace
{
// Answers a fixed sequence of draws, then repeats the last one.
class ScriptedRandom : public CQRandom
{
public:
    // For code that draws again when an index is taken, the last draw must be one it accepts;
    // repeating a taken index would never end the retries.
    explicit ScriptedRandom(std::vector<uint32_t> draws) : m_Draws(std::move(draws)) {}
    uint32_t Next() override
    {
        // Counts repeated draws as well, so it can exceed the length of the script.
        ++m_iDraws;
        if (m_iNext < m_Draws.size())
            return m_Draws[m_iNext++];
        return m_Draws.empty() ? 0 : m_Draws.back();
    }
    std::vector<uint32_t> m_Draws;
    size_t m_iNext = 0;
    int m_iDraws = 0;
};

struct TClimateCase
{
    const char* pszName;
    float afClimate[3];
    const char* pszTileset;
};

std::vector<std::string> CallsOf(TMapLog& log)
{
    // Copied under the lock, so the caller can search the calls without holding it.
    std::lock_guard<std::mutex> kLock(log.m_Lock);
    return log.m_Calls;
}

using MapStartTest = MapStartFixture;

// An account with a force per race, item slots and one player-data record
// of two items; it records what the start asks of it.
class FakeAccount : public IPlayerAccount
{
public:
    FakeAccount()
    {
        // The account holds one reference to each object, so a force that nobody else uses has a
        // count of 1, and one more holder makes it 2.
        for (CQObject*& rpObject : m_apObjects) {
            rpObject = new CQRefObject;
            rpObject->AddRef();
        }
        TMPPlayerData data;
        data.m_strName = "Ann";
        for (int iTemplate : {11, 12}) {
            TMPPlayerData::TItem item;
            item.m_iTemplateId = iTemplate;
            data.m_lstItems.push_back(item);
        }
        m_PlayerData.push_back(data);
    }
    CQString GetName() override { return CQString("Ann"); }
    ~FakeAccount() override
    {
        for (CQObject* pObject : m_apObjects)
            pObject->Release();
    }
    // Races count from 1: race 2 gives slot 1. A race outside 1 to 3 gives null.
    CQObject* GetForce(int iRace) override { return (iRace >= 1 && iRace <= 3) ? m_apObjects[iRace - 1] : nullptr; }
    void ClearSlots(const char* pszKind) override { m_Calls.push_back(std::string("clear ") + pszKind); }
    bool Save() override
    {
        m_Calls.push_back("save");
        return true;
    }
    const TMPPlayerDataList& GetPlayerData() override { return m_PlayerData; }
    // Item indices count from 0, unlike races: item 1 is m_apObjects[4], behind the three forces.
    CQObject* GetItemObject(int i) override { return (i == 0 || i == 1) ? m_apObjects[3 + i] : nullptr; }
    // Has no range check, so the race must be 1 to 3.
    CQObject* Force(int iRace) { return m_apObjects[iRace - 1]; }

    // The three forces, then the two item objects.
    CQObject* m_apObjects[5] = {};
    TMPPlayerDataList m_PlayerData;
    std::vector<std::string> m_Calls;
};

// Item 12 is restricted.
class FakeItems : public IGameItems
{
public:
    // Logs the attempt before answering, so a refused item still appears as "apply 1 12". The
    // false answer is what the caller needs to leave out its bonus.
    bool ApplyToTargets(int iDefIndex, const TMPPlayerData::TItem& item) override
    {
        m_Calls.push_back("apply " + std::to_string(iDefIndex) + " " + std::to_string(item.m_iTemplateId));
        return item.m_iTemplateId != 12;
    }
    void RefreshItemEffects() override { m_Calls.push_back("refresh"); }
    void ApplyEnergyBonus(int iDefIndex, const TMPPlayerData::TItem& item) override
    {
        m_Calls.push_back("bonus " + std::to_string(iDefIndex) + " " + std::to_string(item.m_iTemplateId));
    }
    std::vector<std::string> m_Calls;
};
}  // namespace

//------------------------------------------------------------ the rules

TEST(MapStartRulesTest, RandomMapSizeFollowsThePlayerCount)
{
    // The cases sit on the edges of each step: 2 players still give 128 and 3 give 192; 4 still
    // give 192 and 5 give 256.
    const struct
    {
        int iPlayers;
        int iSize;
    } aCases[] = {{1, 128}, {2, 128}, {3, 192}, {4, 192}, {5, 256}, {8, 256}};
    for (const auto& c : aCases)
        EXPECT_EQ(RandomMapSizeForPlayers(c.iPlayers), c.iSize) << c.iPlayers << " players";
}

TEST(MapStartRulesTest, ClimateChoosesTheTilesetAfterNormalising)
{
    // Third components after normalising (hand-worked): (0,0,0) stays zero;
    // (0.866, 0, 0.5) is already unit length; (0.3, 0.3, -2.7) gives about
    // -0.988; (3, 4, 0) gives 0.
    const TClimateCase aCases[] = {
        {"zero", {0.0f, 0.0f, 0.0f}, "Desert"},
        {"half", {0.8660254f, 0.0f, 0.5f}, "Jungle"},
        {"long half", {1.7320508f, 0.0f, 1.0f}, "Jungle"},
        {"minus 0.9", {0.4358899f, 0.0f, -0.9f}, "Snow"},
        {"long negative", {0.3f, 0.3f, -2.7f}, "Snow"},
        {"flat", {3.0f, 4.0f, 0.0f}, "Desert"},
    };
    for (const TClimateCase& c : aCases) {
        // NormalizeClimate works in place, so the constant case is copied first.
        float afClimate[3] = {c.afClimate[0], c.afClimate[1], c.afClimate[2]};
        NormalizeClimate(afClimate);
        EXPECT_STREQ(TilesetForClimate(afClimate), c.pszTileset) << c.pszName;
    }
    // This vector has length 2, so its third component halves to 0.5. The value is checked
    // directly because the tileset alone would not show the exact length.
    float afLong[3] = {1.7320508f, 0.0f, 1.0f};
    NormalizeClimate(afLong);
    EXPECT_NEAR(afLong[2], 0.5, 1e-6);
    // The length is about 0.000007. Such a vector becomes exactly zero instead of being stretched
    // to unit length, which would turn noise into a third component of about 0.7.
    float afTiny[3] = {0.000005f, 0.0f, 0.000005f};
    NormalizeClimate(afTiny);
    EXPECT_EQ(afTiny[0], 0.0f);
    EXPECT_EQ(afTiny[2], 0.0f);
}

TEST(MapStartRulesTest, PermutationUsesEveryNumberOnceAndRetriesTakenIndices)
{
    // n = 3: j=1 draws 4 (index 1); j=2 draws 1 (taken), then 0; j=3 draws
    // 7 (1, taken), 2.
    ScriptedRandom random({4, 1, 0, 7, 2});
    int aiFactions[3];
    MakeStartPermutation(3, random, aiFactions);
    // Draws are taken modulo 3, so 4 and 7 both mean index 1. Number 1 lands at index 1, number 2
    // at index 0 and number 3 at index 2, which makes 2, 1, 3 after five draws.
    EXPECT_EQ(aiFactions[0], 2);
    EXPECT_EQ(aiFactions[1], 1);
    EXPECT_EQ(aiFactions[2], 3);
    EXPECT_EQ(random.m_iDraws, 5);

    ScriptedRandom single({});
    // One faction leaves nothing to choose, so no number is drawn and the generator's state stays
    // untouched.
    int iOnly = 0;
    MakeStartPermutation(1, single, &iOnly);
    EXPECT_EQ(iOnly, 1);
    EXPECT_EQ(single.m_iDraws, 0);

    CQMTRandom twister;
    twister.Seed(76);
    int aiEight[8];
    MakeStartPermutation(8, twister, aiEight);
    // A set drops duplicates, so eight different numbers show that each was used once, without
    // tying the test to the order this seed gives.
    std::set<int> numbers(aiEight, aiEight + 8);
    EXPECT_EQ(numbers, std::set<int>({1, 2, 3, 4, 5, 6, 7, 8}));
}

// Factions count from 1, and team 1 takes the larger half of an odd count: of 5, factions 1 to 3
// are team 1, and 4 and 5 are team 2.
TEST(MapStartRulesTest, TeamsSplitTheFactionsInHalves)
{
    const int aiFour[] = {1, 1, 2, 2};
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(TeamForFaction(k, 4), aiFour[k - 1]) << "of 4, faction " << k;
    const int aiFive[] = {1, 1, 1, 2, 2};
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(TeamForFaction(k, 5), aiFive[k - 1]) << "of 5, faction " << k;
}

TEST(MapStartRulesTest, StartParamsDefaultsAndSharedReferences)
{
    const TMapStartParams params = MakeStartParams("maps/test.map", 3);
    EXPECT_STREQ(params.m_strMapName.GetText(), "maps/test.map");
    EXPECT_EQ(params.m_iLocalRace, 3);
    EXPECT_EQ(params.m_ucLocalSlot, 1);
    EXPECT_EQ(params.m_ucHumanPlayers, 1);
    EXPECT_EQ(params.m_iStartSetup, 1);
    EXPECT_TRUE(params.m_bStartPaused);
    EXPECT_FALSE(params.m_bGlobe);
    EXPECT_EQ(params.m_iGameKind, 6);
    // Without a queue in the parameters, a single-player start takes one from the map factory.
    EXPECT_EQ(params.m_pEventQueue, nullptr);

    CQObject* pForce = new CQRefObject;
    pForce->AddRef();
    {
        TMapStartParams copy;
        copy.m_aPlayers[0].SetForce(pForce);
        TMPPlayerData data;
        data.m_strName = "ann";
        data.m_lstItems.push_back({CQSID("hand", true), CQSID(), 2, 40, 3, true});
        copy.m_aPlayers[0].m_lstPlayerData.push_back(data);
        TMapStartParams second(copy);
        // One reference is the test's own, and each of the two parameter sets holds another.
        EXPECT_EQ(pForce->GetRefCount(), 3u);
        // The list is copied, not shared: a change of the copy stays there.
        ASSERT_EQ(second.m_aPlayers[0].m_lstPlayerData.size(), 1u);
        second.m_aPlayers[0].m_lstPlayerData[0].m_lstItems[0].m_iLevel = 9;
        second.m_aPlayers[0].m_lstPlayerData.push_back(data);
        EXPECT_EQ(copy.m_aPlayers[0].m_lstPlayerData.size(), 1u);
        EXPECT_EQ(copy.m_aPlayers[0].m_lstPlayerData[0].m_lstItems[0].m_iLevel, 3);
        EXPECT_STREQ(second.m_aPlayers[0].m_lstPlayerData[0].m_strName.GetText(), "ann");
        // Assignment replaces the list instead of adding to it: the second set had two records and
        // level 9, and is back to one record and level 3.
        second = copy;
        EXPECT_EQ(second.m_aPlayers[0].m_lstPlayerData.size(), 1u);
        EXPECT_EQ(second.m_aPlayers[0].m_lstPlayerData[0].m_lstItems[0].m_iLevel, 3);
    }
    // Both sets are gone and gave up their references, and assigning the same force over itself
    // neither lost nor added one.
    EXPECT_EQ(pForce->GetRefCount(), 1u);
    pForce->Release();
}

//------------------------------------------------------- loading a map

TEST_F(MapStartTest, GlobePostsEarthLoadedOnlyAndEarthClosedOnClose)
{
    MapStartApp& app = MakeStartApp();
    // No globe file: the empty globe map with its "Earth".
    m_Factory.m_bFileGivesMap = false;
    TMapStartParams params = MakeStartParams("", 1);
    params.m_bGlobe = true;
    ASSERT_TRUE(app.StartMap(params));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    ASSERT_NE(app.GetGameMap(), nullptr);
    EXPECT_FALSE(app.IsMapRunning());
    EXPECT_TRUE(app.GetGameMap()->IsGlobe());
    FakeStartMap* pMap = m_Factory.m_pLast;
    ASSERT_NE(pMap->m_spGlobe, nullptr);
    EXPECT_STREQ(pMap->m_spGlobe->GetName(), "__Earth");
    EXPECT_TRUE(m_Factory.m_Log.Has("load data/maps/globe/earth.map"));
    EXPECT_TRUE(m_Factory.m_Log.Has("earth"));
    EXPECT_FALSE(m_Factory.m_Log.Has("start"));
    // Five rounds are more than the two after which a running map posts "MAP_STARTED", so an event
    // scheduled for the globe by mistake would show up.
    for (int i = 0; i < 5; ++i)
        app.RunFrameTasks();
    EXPECT_EQ(Events(), std::vector<std::string>({"EARTH_LOADED"}));
    // The update and news tasks wait outside maps.
    EXPECT_EQ(app.GetFrameTaskCount(), 2u);
    // The globe's window and the sky go with the map.
    static int s_iDestroyed = 0;
    // The handler is a lambda without captures and can reach only static data. The count is reset
    // because a static keeps its value if the test is repeated in one process.
    s_iDestroyed = 0;
    SetEarthUIDestroyHandler([]() { ++s_iDestroyed; });
    IMapHost* pHost = IMapHost::GetCurrent();
    ASSERT_NE(pHost, nullptr);
    // Gives the host a sky to lose, so that the null check after the close means something.
    ASSERT_TRUE(pHost->SetSkyBox(new TSkyBox(nullptr)));
    app.CloseMap();
    // The handler is not tied to this application, so it is taken out before later tests close
    // their own maps.
    SetEarthUIDestroyHandler(nullptr);
    EXPECT_EQ(s_iDestroyed, 1);
    EXPECT_EQ(pHost->GetSkyBox(), nullptr);
    EXPECT_EQ(Events(), std::vector<std::string>({"EARTH_LOADED", "EARTH_CLOSED"}));
    EXPECT_EQ(app.GetGameMap(), nullptr);
    EXPECT_EQ(app.GetMap(), nullptr);
    EXPECT_EQ(m_Factory.m_Log.m_iLiveMaps, 0);
}

// The start event is counted down by the frame tasks: nothing after the load or the first round,
// "MAP_STARTED" on the second, and no repeat on the third.
TEST_F(MapStartTest, MultiplayerPostsNoMapLoadedAndMapStartedTwoFramesLater)
{
    MapStartApp& app = MakeStartApp();
    TMapStartParams params = MakeStartParams("maps/mp.map", 2);
    FakeQueue* pQueue = new FakeQueue;
    pQueue->m_eKind = IGameEventQueue::QUEUE_MULTIPLAYER;
    pQueue->m_bNetworked = true;
    // The queue travels with the parameters to the map, which deletes it on close, so pQueue is
    // not used after CloseMap.
    params.m_pEventQueue = pQueue;
    // Loaded on this thread, so that the frames after the load are counted.
    ASSERT_TRUE(app.LoadMap(params));
    EXPECT_FALSE(app.IsLoading());
    ASSERT_NE(app.GetGameMap(), nullptr);
    EXPECT_TRUE(app.IsMapRunning());
    EXPECT_EQ(app.GetGameMap()->GetEventQueue(), pQueue);
    EXPECT_TRUE(Events().empty());
    app.RunFrameTasks();
    EXPECT_TRUE(Events().empty());
    app.RunFrameTasks();
    EXPECT_EQ(Events(), std::vector<std::string>({"MAP_STARTED"}));
    app.RunFrameTasks();
    EXPECT_EQ(Events().size(), 1u);
    // A running map starts in this order; the start pauses the game.
    const std::vector<std::string> calls = CallsOf(m_Factory.m_Log);
    // Gives the position of the first exact match, so "start" is not confused with "start
    // objects". A name that was not logged gives the end position.
    const auto at = [&](const char* psz) { return std::find(calls.begin(), calls.end(), psz) - calls.begin(); };
    EXPECT_LT(at("start objects"), at("start"));
    EXPECT_LT(at("start"), at("skirmish"));
    EXPECT_LT(at("skirmish"), at("mission"));
    EXPECT_LT(at("mission"), at("finish"));
    // Both starts run inside the deterministic section.
    ASSERT_NE(m_Factory.m_pLast, nullptr);
    // Outside the section the depth would be 0, and -1 means that the start was not called or
    // there was no application.
    EXPECT_GT(m_Factory.m_pLast->m_iStartDepth, 0);
    EXPECT_GT(m_Factory.m_pLast->m_iMissionDepth, 0);
    ASSERT_FALSE(pQueue->m_Pauses.empty());
    EXPECT_TRUE(pQueue->m_Pauses.back().bPause);
    // The pause at the start comes from the game itself and is not marked as the player's request.
    EXPECT_FALSE(pQueue->m_Pauses.back().bPlayerRequest);
    app.CloseMap();
    EXPECT_EQ(Events().back(), "MAP_CLOSED");
}

TEST_F(MapStartTest, SinglePlayerMapGetsItsOwnQueueAndPostsMapLoaded)
{
    MapStartApp& app = MakeStartApp();
    ASSERT_TRUE(app.StartMap(MakeStartParams("maps/sp.map", 1)));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    ASSERT_NE(app.GetGameMap(), nullptr);
    ASSERT_NE(app.GetGameMap()->GetEventQueue(), nullptr);
    EXPECT_EQ(app.GetGameMap()->GetEventQueue()->GetKind(), IGameEventQueue::QUEUE_SINGLE_PLAYER);
    // The frame that saw the load end may have counted down already.
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events()[0], "MAP_LOADED");
    // Two rounds are enough whether or not the countdown had already begun, and the exact list
    // also shows that nothing is posted twice.
    app.RunFrameTasks();
    app.RunFrameTasks();
    EXPECT_EQ(Events(), std::vector<std::string>({"MAP_LOADED", "MAP_STARTED"}));
    EXPECT_TRUE(m_Factory.m_Log.Has("load maps/sp.map"));
    // The default local slot is 1, which is index 0 here, and it gets the race given to
    // MakeStartParams.
    EXPECT_EQ(m_Factory.m_pLast->m_Factions[0].m_iRace, 1);
    str lastMap;
    ASSERT_TRUE(app.GetConfigValue("last_map", lastMap));
    // The folder and the extension are cut off: "maps/sp.map" is remembered as "sp".
    EXPECT_STREQ(lastMap.m_Text.GetText(), "sp");
}

TEST_F(MapStartTest, EachFrameOfALoadSleeps25AndASecondStartIsRefused)
{
    MapStartApp& app = MakeStartApp();
    TMapStartParams params = MakeStartParams("", 1);
    params.m_bEmptyMap = true;
    // The load cannot end while the main thread holds the application lock
    // for its last step, so the frames below see it loading.
    app.GetRenderLock().Lock();
    ASSERT_TRUE(app.StartMap(params));
    EXPECT_TRUE(app.IsLoading());
    // The first load is still going on, so this request must be turned down without disturbing it.
    EXPECT_FALSE(app.StartMap(params));
    app.GetRenderLock().Unlock();
    // Sleeps made before the frames are left out of the check below.
    const size_t uBefore = app.Sleeps().size();
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    const std::vector<uint32_t> sleeps = app.Sleeps();
    for (size_t i = uBefore; i < sleeps.size(); ++i)
        EXPECT_EQ(sleeps[i], 25u) << "sleep " << i;
    EXPECT_TRUE(m_Factory.m_Log.Has("create 0 -"));
    // An empty map is kept open but never started, hence one live map that does not run.
    EXPECT_FALSE(app.IsMapRunning());
    EXPECT_EQ(m_Factory.m_Log.m_iLiveMaps, 1);
}

TEST_F(MapStartTest, ThreadThatCannotStartLeavesTheGameNotLoading)
{
    MapStartApp& app = MakeStartApp();
    app.m_bFailThreads = true;
    EXPECT_FALSE(app.StartMap(MakeStartParams("maps/a.map", 1)));
    EXPECT_FALSE(app.IsLoading());
    EXPECT_EQ(app.GetGameMap(), nullptr);
    // The same application tries again, which shows that the failed attempt left no loading state
    // behind to refuse the next start.
    app.m_bFailThreads = false;
    ASSERT_TRUE(app.StartMap(MakeStartParams("maps/a.map", 1)));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_NE(app.GetGameMap(), nullptr);
}

TEST_F(MapStartTest, FileThatGivesNoMapEndsWithoutMapAndNotLoading)
{
    MapStartApp& app = MakeStartApp();
    m_Factory.m_bFileGivesMap = false;
    ASSERT_TRUE(app.StartMap(MakeStartParams("maps/broken.map", 1)));
    // A load that fails still has to end; otherwise the frames would go on until their bound.
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_EQ(app.GetGameMap(), nullptr);
    EXPECT_FALSE(app.IsLoading());
    // An early end must leave the deterministic section as well. A depth left above 0 would carry
    // over into later play.
    EXPECT_EQ(app.GetDeterministicDepth(), 0);
    EXPECT_TRUE(Events().empty());
}

TEST_F(MapStartTest, RandomMapTakesSizeTilesetNamesAndRaces)
{
    MapStartApp& app = MakeStartApp();
    TMapStartParams params = MakeStartParams("", 2);
    params.m_bRandomMap = true;
    params.m_ucTotalPlayers = 4;
    // The first and third components are those of the "minus 0.9" rule case, already of unit
    // length, so the tileset is Snow.
    params.m_afClimate[2] = -0.9f;
    params.m_afClimate[0] = 0.4358899f;
    ASSERT_TRUE(app.StartMap(params));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    ASSERT_NE(m_Factory.m_pLast, nullptr);
    EXPECT_TRUE(m_Factory.m_Log.Has("generate 192x192 Snow"));
    EXPECT_TRUE(m_Factory.m_Log.Has("fog texture"));
    const std::vector<FakeFaction>& factions = m_Factory.m_pLast->m_Factions;
    EXPECT_EQ(factions[0].m_strName, "Faction 1");
    EXPECT_EQ(factions[3].m_strName, "Faction 4");
    // The local player keeps the race that was asked for; the other three only need to get one
    // from 1 to 3.
    EXPECT_EQ(factions[0].m_iRace, 2);
    for (int i = 1; i < 4; ++i) {
        EXPECT_GE(factions[size_t(i)].m_iRace, 1) << i;
        EXPECT_LE(factions[size_t(i)].m_iRace, 3) << i;
    }
    // Four players take part, so the fifth faction stays unnamed.
    EXPECT_EQ(factions[4].m_strName, "");
}

// A generated map places its starts itself and clears the shuffle: its
// fresh factions still split into the two teams (2 + 1 of 3 players).
TEST_F(MapStartTest, AGeneratedMapWithPlacedStartsSplitsItsSidesIntoTeams)
{
    MapStartApp& app = MakeStartApp();
    m_Factory.m_bRandomStarts = false;
    TMapStartParams params = MakeStartParams("", 1);
    params.m_bRandomMap = true;
    params.m_ucTotalPlayers = 3;
    ASSERT_TRUE(app.StartMap(params));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    ASSERT_NE(m_Factory.m_pLast, nullptr);
    const std::vector<FakeFaction>& factions = m_Factory.m_pLast->m_Factions;
    // The larger half of 3 players is 2, so factions 1 and 2 are team 1 and faction 3 is team 2.
    // Faction 4 does not play and keeps its initial 0.
    const int aiTeams[] = {1, 1, 2, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(factions[size_t(i)].m_iTeam, aiTeams[i]) << "faction " << i + 1;
}

TEST_F(MapStartTest, StartPositionsAreShuffledAndTeamsSplit)
{
    MapStartApp& app = MakeStartApp();
    m_Factory.m_bRandomStarts = true;
    // The positions differ in x alone, so x is enough to tell them apart.
    const std::vector<Point3> positions = {
        {100.0f, 100.0f, 0.0f}, {200.0f, 100.0f, 0.0f}, {300.0f, 100.0f, 0.0f}, {400.0f, 100.0f, 0.0f}};
    m_Factory.m_StartPositions = positions;
    TMapStartParams params = MakeStartParams("maps/four.map", 1);
    params.m_ucTotalPlayers = 4;
    ASSERT_TRUE(app.StartMap(params));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    const std::vector<FakeFaction>& factions = m_Factory.m_pLast->m_Factions;
    std::vector<float> xs;
    for (int i = 0; i < 4; ++i)
        xs.push_back(factions[size_t(i)].m_kStart.x);
    // The shuffled order is random, so the sorted values are compared: each start must still be
    // there once, none lost and none handed out twice.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, std::vector<float>({100.0f, 200.0f, 300.0f, 400.0f}));
    // Teams go by the faction's number, wherever the shuffle has placed it.
    const int aiTeams[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(factions[size_t(i)].m_iTeam, aiTeams[i]) << "faction " << i + 1;
}

TEST_F(MapStartTest, OneUsableStartPositionIsKept)
{
    MapStartApp& app = MakeStartApp();
    m_Factory.m_bRandomStarts = true;
    // The second equals the map's centre: the search stops there.
    m_Factory.m_StartPositions = {{700.0f, 900.0f, 0.0f}, {5000.0f, 4000.0f, 0.0f}, {100.0f, 100.0f, 0.0f}};
    TMapStartParams params = MakeStartParams("maps/one.map", 1);
    params.m_ucTotalPlayers = 5;
    ASSERT_TRUE(app.StartMap(params));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    // One usable position leaves nothing to shuffle. The third keeps its place too, although it
    // lies behind the point where the search stopped.
    const std::vector<FakeFaction>& factions = m_Factory.m_pLast->m_Factions;
    EXPECT_EQ(factions[0].m_kStart, Point3(700.0f, 900.0f, 0.0f));
    EXPECT_EQ(factions[1].m_kStart, Point3(5000.0f, 4000.0f, 0.0f));
    EXPECT_EQ(factions[2].m_kStart, Point3(100.0f, 100.0f, 0.0f));
    // The teams are split even without a shuffle: 3 and 2 of 5.
    const int aiTeams[] = {1, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(factions[size_t(i)].m_iTeam, aiTeams[i]) << "faction " << i + 1;
}

TEST_F(MapStartTest, RunningMapPutsTheInGameViewOverTheLocalStartAndItsOwnControllerFollows)
{
    MapStartApp& app = MakeStartApp();
    // The test holds its own reference to the camera, so it can read the eye position that the
    // controller writes.
    RefPtr<NiCamera> spCamera = new NiCamera;
    CCameraController* pMain = new CCameraController(spCamera);
    pMain->AddMainOperators();
    pMain->SetActive(true);
    app.SetCameraController(pMain);
    // The two starts lie far apart, so a view over slot 1 instead of the local slot 2 would show x
    // = 7000.
    m_Factory.m_StartPositions = {{7000.0f, 6000.0f, 0.0f}, {3000.0f, 2000.0f, 0.0f}};
    TMapStartParams params = MakeStartParams("maps/camera.map", 1);
    params.m_ucLocalSlot = 2;
    params.m_ucTotalPlayers = 2;
    ASSERT_TRUE(app.StartMap(params));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    ASSERT_TRUE(app.IsMapRunning());

    // No view was active: the in-game view, 4,500 from slot 2's start at
    // 40 degrees (4500 cos 40 = 3447.2 back along -y, 4500 sin 40 = 2892.5 up).
    EXPECT_EQ(pMain->GetActiveOperator(), ICameraController::OPERATOR_PLAY);
    const Point3 kEye = spCamera->GetTranslate();
    EXPECT_NEAR(kEye.x, 3000.0f, 0.05f);
    EXPECT_NEAR(kEye.y, 2000.0f - 3447.200f, 0.05f);
    EXPECT_NEAR(kEye.z, 2892.544f, 0.05f);
    // The z of the rotation's first column is minus the sine of 40 degrees, so the view tilts down
    // towards the start.
    EXPECT_NEAR(spCamera->GetRotate().GetColumn(0).z, -0.6427876f, 1e-5f);

    CCameraController* pGame = app.GetGameCameraController();
    ASSERT_NE(pGame, nullptr);
    // The game's controller has its own camera, so following the start does not move the view that
    // was just placed.
    EXPECT_NE(pGame->GetCamera(), spCamera.Get());
    EXPECT_EQ(pGame->GetActiveOperator(), ICameraController::OPERATOR_FOLLOW);
    EXPECT_EQ(pGame->GetCurrentState().m_kTarget, Point3(3000.0f, 2000.0f, 0.0f));
    app.CloseMap();
    EXPECT_EQ(app.GetGameCameraController(), nullptr);

    // The globe does not run: the view stays as the objects' start left it.
    TMapStartParams globe = MakeStartParams("", 1);
    globe.m_bGlobe = true;
    // Set to free first, so that a switch to the in-game view by the globe's start would be
    // noticed.
    pMain->SetOperator(ICameraController::OPERATOR_FREE);
    ASSERT_TRUE(app.StartMap(globe));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_EQ(pMain->GetActiveOperator(), ICameraController::OPERATOR_FREE);
    EXPECT_NE(app.GetGameCameraController(), nullptr);
}

TEST_F(MapStartTest, LoggedInAccountBringsItsForceAndItemsAndIsClearedAndSaved)
{
    MapStartApp& app = MakeStartApp();
    FakeAccount* pAccount = new FakeAccount;
    // The account has to be set before MakeStartParams, which already fills in player 1's force,
    // race and profile name from it.
    app.SetPlayerAccount(pAccount);
    FakeItems items;
    app.SetGameItems(&items);

    TMapStartParams params = MakeStartParams("maps/account.map", 2);
    EXPECT_EQ(params.m_aPlayers[0].m_pForce, pAccount->Force(2));
    EXPECT_EQ(params.m_aPlayers[0].m_iForceRace, 2);
    EXPECT_STREQ(params.m_aPlayers[0].m_strProfileName.GetText(), "Ann");
    ASSERT_TRUE(app.StartMap(params));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    // The items live in this test's stack frame, so the application lets go of them before the
    // test returns.
    app.SetGameItems(nullptr);

    EXPECT_EQ(app.GetPlayerObject(0), pAccount->Force(2));
    EXPECT_EQ(m_Factory.m_pLast->m_Factions[0].m_pPlayer, pAccount->Force(2));
    // The single player takes the account's item objects; the second is
    // the faction's item set.
    EXPECT_EQ(m_Factory.m_pLast->m_Factions[0].m_pItems, pAccount->GetItemObject(1));
    // The restricted item gets no energy bonus; the bonuses follow the
    // database's refresh.
    EXPECT_EQ(items.m_Calls, (std::vector<std::string>{"apply 1 11", "apply 1 12", "refresh", "bonus 1 11"}));
    // The three slot kinds are cleared by the start. Nothing is saved yet; the save comes with the
    // close below.
    EXPECT_EQ(pAccount->m_Calls, (std::vector<std::string>{"clear REWARDS", "clear MISSION", "clear PVP"}));
    app.CloseMap();
    EXPECT_EQ(pAccount->m_Calls.back(), "save");
    EXPECT_EQ(app.GetPlayerObject(0), nullptr);

    // A start without a force for player 1 takes the account's for the race.
    TMapStartParams bare = MakeStartParams("maps/account.map", 3);
    // Takes away the force that MakeStartParams has just filled in, so the start itself has to ask
    // the account.
    bare.m_aPlayers[0].SetForce(nullptr);
    ASSERT_TRUE(app.StartMap(bare));
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_EQ(app.GetPlayerObject(0), pAccount->Force(3));
    // Forces are held while the map runs, and released with it.
    EXPECT_EQ(pAccount->Force(3)->GetRefCount(), 2u);
    app.CloseMap();
    EXPECT_EQ(pAccount->Force(3)->GetRefCount(), 1u);
}

// Run under ThreadSanitizer by `make test-tsan`.
TEST_F(MapStartTest, ThreadsLoadingAndClosingMapsInALoopWhileFramesRun)
{
    MapStartApp& app = MakeStartApp();
    CCameraController* pMain = new CCameraController(new NiCamera);
    pMain->AddMainOperators();
    pMain->SetActive(true);
    app.SetCameraController(pMain);
    for (int i = 0; i < 12; ++i) {
        // Three kinds of load take turns: a globe in rounds 0, 3, 6 and 9, a random map in 1, 4, 7
        // and 10, and a map file in the rest. The race runs through 1, 2 and 3 along with them.
        TMapStartParams params = MakeStartParams(i % 3 == 0 ? "" : "maps/loop.map", 1 + i % 3);
        params.m_bGlobe = i % 3 == 0;
        params.m_bRandomMap = i % 3 == 1;
        params.m_ucTotalPlayers = 4;
        ASSERT_TRUE(app.StartMap(params)) << "start " << i;
        ASSERT_TRUE(RunFramesUntilLoaded(app)) << "load " << i;
        ASSERT_NE(app.GetGameMap(), nullptr) << "load " << i;
        for (int j = 0; j < 3; ++j)
            app.Step();
        // Odd rounds close their map. After an even round it stays open, so the next start has to
        // replace a loaded map.
        if (i % 2)
            app.CloseMap();
    }
    // Round 11 has already closed its map, so this call runs with none open and must cope with
    // that.
    app.CloseMap();
    EXPECT_EQ(m_Factory.m_Log.m_iLiveMaps, 0);
    EXPECT_FALSE(app.IsLoading());
    EXPECT_EQ(app.GetDeterministicDepth(), 0);
}

//------------------------------ holding the loader at its safe points

namespace
{
// Ends a wait that would never end: a hold the loader does not honour is
// released after a long while, so the test fails instead of hanging.
class LoaderHoldWatchdog
{
public:
    LoaderHoldWatchdog()
        : m_kThread([this] {
              std::unique_lock<std::mutex> kGuard(m_Mutex);
              // Waiting with the flag as the condition covers both a false wake-up and a test that
              // finishes before this thread starts to wait.
              if (!m_Signal.wait_for(kGuard, std::chrono::seconds(20), [this] { return m_bDone; }))
                  CQThreadGate::GetLoader().Release();
          })
    {
    }
    ~LoaderHoldWatchdog()
    {
        {
            // Setting the flag under the mutex keeps the signal from falling between the thread's
            // check and its sleep. The join then ends the thread before the members it uses are
            // destroyed.
            std::lock_guard<std::mutex> kGuard(m_Mutex);
            m_bDone = true;
        }
        m_Signal.notify_all();
        m_kThread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Signal;
    bool m_bDone = false;
    // Must stay the last member: members are built in the order of declaration, and the thread
    // uses the mutex, the signal and the flag as soon as it starts.
    std::thread m_kThread;
};

// Some work for the memory manager while the loader is held.
size_t AllocateAndFreeWhileHeld()
{
    size_t uTotal = 0;
    std::vector<void*> kBlocks;
    // Doubles from 8 to 65536, which is 14 blocks and 131,064 bytes. They are all held until the
    // second loop, so sizes do not reuse each other's memory.
    for (size_t uSize = 8; uSize <= 65536; uSize *= 2) {
        kBlocks.push_back(QAlloc(uSize));
        uTotal += uSize;
    }
    for (void* p : kBlocks)
        QFree(p);
    return uTotal;
}
}  // namespace

// Run under ThreadSanitizer by `make test-tsan`. A script asks for the hold
// under the interface lock, which the loader needs for its next event; the
// wait gives that lock up, the loader posts, parks at its next safe point
// and stays there while frames draw and memory is allocated; resuming
// finishes the load.
TEST_F(MapStartTest, ThreadsPauseGameLoadingHoldsTheLoaderAtASafePointUnderTheInterfaceLock)
{
    MapStartApp& app = MakeStartApp();
    FakeMapHooks hooks(m_Factory.m_Log);
    app.SetMapSessionHooks(&hooks);
    CQThreadGate& kGate = CQThreadGate::GetLoader();
    // No load: nothing to hold.
    EXPECT_TRUE(CallModule("PauseGameLoading", "").empty());
    EXPECT_FALSE(kGate.IsRunning());

    // Taken before the start, so the loader cannot post its first event until the wait below gives
    // the lock up.
    m_pUI->Lock();
    ASSERT_TRUE(app.StartMap(MakeStartParams("maps/held.map", 1)));
    // The loader's last step before its first event; it then waits for the
    // interface lock this thread holds.
    for (int i = 0; i < 20000 && !m_Factory.m_Log.Has("special actions"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(m_Factory.m_Log.Has("special actions"));
    // Read before the hold, so that exactly one further park can be checked whatever earlier loads
    // have counted.
    const unsigned uParks = kGate.GetParkCount();
    {
        LoaderHoldWatchdog kWatchdog;
        EXPECT_TRUE(CallModule("PauseGameLoading", "").empty());
    }
    // The wait gave the lock up on the way, but the script's call must return with it held again,
    // as its caller still relies on it.
    EXPECT_TRUE(CQUI::IsLockedByThisThread());
    EXPECT_TRUE(kGate.IsParked());
    EXPECT_EQ(kGate.GetParkCount(), uParks + 1);
    const std::vector<std::string> kPosted = Events();
    // The loader needs the interface lock to post this, so its presence shows that the lock really
    // was free during the wait.
    EXPECT_NE(std::find(kPosted.begin(), kPosted.end(), "MAP_LOADED"), kPosted.end());
    m_pUI->Unlock();
    EXPECT_FALSE(CQUI::IsLockedByThisThread());

    // Held: frames and allocations go on, the map start does not.
    size_t uAllocated = 0;
    for (int i = 0; i < 20; ++i) {
        app.Step();
        uAllocated += AllocateAndFreeWhileHeld();
    }
    EXPECT_GT(uAllocated, 0u);
    EXPECT_TRUE(kGate.IsParked());
    EXPECT_TRUE(app.IsLoading());
    // The hold lies between the first event and the mission start, so this call must be missing
    // until the loader is resumed.
    EXPECT_FALSE(m_Factory.m_Log.Has("mission"));

    // Resuming gives the script nothing back, and the load ends.
    EXPECT_TRUE(CallModule("ResumeGameLoading", "1, 'x'").empty());
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_TRUE(m_Factory.m_Log.Has("mission"));
    EXPECT_TRUE(m_Factory.m_Log.Has("finish"));
    EXPECT_FALSE(kGate.IsRunning());
    app.CloseMap();

    // A frame's draw holds the application's lock too, and the loader takes
    // it before its first safe point: the wait gives both up.
    {
        CritSectionLock kDraw(app.GetRenderLock());
        m_pUI->Lock();
        ASSERT_TRUE(app.StartMap(MakeStartParams("maps/held.map", 1)));
        {
            LoaderHoldWatchdog kWatchdog;
            app.PauseLoading();
        }
        // The render lock is back with this thread and held once, as before the wait, so the
        // single release at the end of the block frees it.
        EXPECT_EQ(app.GetRenderLock().GetOwningThreadID(), OSCurrentThreadId());
        EXPECT_EQ(app.GetRenderLock().GetLockCount(), 1u);
        EXPECT_TRUE(kGate.IsParked());
        m_pUI->Unlock();
    }
    // Both locks are free by now, so the loader can take them as soon as it goes on.
    app.ResumeLoading();
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    EXPECT_TRUE(m_Factory.m_Log.Has("finish"));
    // The second map is still open and TearDown closes it after this function has ended, when the
    // local hooks no longer exist.
    app.SetMapSessionHooks(nullptr);
}

// The globe's file gives the map, its "Earth" included: the file's map is
// marked as the globe and gets the globe node, and no further "Earth" is
// made. A globe request that names a map loads no file.
TEST_F(MapStartTest, TheGlobeFileGivesTheGlobeMapWithItsOwnEarth)
{
    MapStartApp& app = MakeStartApp();
    TMapStartParams params = MakeStartParams("", 1);
    params.m_bGlobe = true;
    // Loads on this thread, so the result can be checked at once without running frames.
    ASSERT_TRUE(app.LoadMap(params));
    FakeStartMap* pMap = m_Factory.m_pLast;
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(app.GetGameMap(), pMap);
    EXPECT_TRUE(pMap->IsGlobe());
    ASSERT_NE(pMap->m_spGlobe, nullptr);
    EXPECT_STREQ(pMap->m_spGlobe->GetName(), "__Earth");
    EXPECT_TRUE(m_Factory.m_Log.Has("load data/maps/globe/earth.map"));
    // The log is searched for the whole text "earth", so the path of the globe's file does not
    // count as a match.
    EXPECT_FALSE(m_Factory.m_Log.Has("earth"));
    EXPECT_FALSE(m_Factory.m_Log.Has("start"));
    EXPECT_FALSE(app.IsMapRunning());
    EXPECT_EQ(Events(), std::vector<std::string>({"EARTH_LOADED"}));
    app.CloseMap();

    // Cleared without the lock, which is fine here because no loader thread is running. It keeps
    // the first load's path from answering the checks below.
    m_Factory.m_Log.m_Calls.clear();
    TMapStartParams named = MakeStartParams("maps/elsewhere.map", 1);
    named.m_bGlobe = true;
    ASSERT_TRUE(app.LoadMap(named));
    EXPECT_FALSE(m_Factory.m_Log.Has("load data/maps/globe/earth.map"));
    EXPECT_FALSE(m_Factory.m_Log.Has("load maps/elsewhere.map"));
    EXPECT_TRUE(app.GetGameMap()->IsGlobe());
    app.CloseMap();
}

//------------------------------------ the calls around a map, in order

namespace
{
// The destroy handler is a lambda without captures, so it reaches the log through this pointer,
// which is set for the length of one test.
TMapLog* s_pGlobeLog = nullptr;

struct TSessionCase
{
    const char* pszName;
    bool bGlobe;
    bool bNetworked;
    std::vector<std::string> expected;
};
}  // namespace

// Loads and closes one map per case on this thread and compares the full filtered list, so a call
// that is missing, doubled or out of place fails the case.
TEST_F(MapStartTest, LoadAndCloseCallTheGameAroundTheMapInOrder)
{
    // The window lets go of the map before it is deleted, and the definitions are reset after it
    // is gone. The tail is the same for each kind of map.
    static const std::vector<std::string> kClose = {"ui close flags", "window end", "deleted", "definitions",
                                                     "globe window", "desktop", "items ui", "presence"};
    const auto with = [](std::vector<std::string> load) {
        load.insert(load.end(), kClose.begin(), kClose.end());
        return load;
    };
    const std::vector<TSessionCase> cases = {
        {"map", false, false,
         with({"checkpoint", "window start", "special actions", "ui flags", "render cache"})},
        {"globe", true, false, with({"checkpoint", "window start", "render cache"})},
        // Only the birds that network games leave out go, before the visuals.
        {"networked", false, true,
         with({"checkpoint", "window start", "special actions", "ui flags", "network flag", "delete bird",
               "delete second bird", "render cache"})},
    };
    // Names left out here, such as the file loads and the start steps, are ignored, so these cases
    // do not depend on them.
    const std::set<std::string> kTracked = {"checkpoint", "window start", "special actions", "ui flags",
                                            "render cache", "network flag", "ui close flags", "window end", "deleted",
                                            "definitions", "globe window", "desktop", "items ui", "presence"};
    MapStartApp& app = MakeStartApp();
    FakeMapHooks hooks(m_Factory.m_Log);
    app.SetMapSessionHooks(&hooks);
    m_Factory.m_bWithBirds = true;
    s_pGlobeLog = &m_Factory.m_Log;
    SetEarthUIDestroyHandler([]() { s_pGlobeLog->Add("globe window"); });
    for (const TSessionCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_Factory.m_Log.m_Calls.clear();
        // The previous case's map is deleted by now, so its address must not pass for the map of
        // this case.
        m_Factory.m_pLast = nullptr;

        TMapStartParams params = MakeStartParams(c.bGlobe ? "" : "maps/a.map", 1);
        params.m_bGlobe = c.bGlobe;
        if (c.bNetworked) {
            // Each networked load needs a new queue, as closing the map deletes the one it was
            // given.
            FakeQueue* pQueue = new FakeQueue;
            pQueue->m_eKind = IGameEventQueue::QUEUE_MULTIPLAYER;
            pQueue->m_bNetworked = true;
            params.m_pEventQueue = pQueue;
        }
        ASSERT_TRUE(app.LoadMap(params));
        if (!c.bGlobe) {
            ASSERT_NE(m_Factory.m_pLast, nullptr);
            // Shows that the file's objects were there. It is 4 in the networked case too, because
            // deleted birds leave empty slots.
            EXPECT_EQ(m_Factory.m_pLast->m_Objects.size(), 4u);
        }
        app.CloseMap();

        std::vector<std::string> tracked;
        // The prefix "delete " with its space keeps the removal of objects, whatever their names;
        // the map's own "deleted" comes in through the set.
        for (const std::string& call : CallsOf(m_Factory.m_Log))
            if (kTracked.count(call) || call.rfind("delete ", 0) == 0)
                tracked.push_back(call);
        EXPECT_EQ(tracked, c.expected);
    }
    SetEarthUIDestroyHandler(nullptr);
    s_pGlobeLog = nullptr;
    app.SetMapSessionHooks(nullptr);
}

//---------------------------------- what a closed map leaves behind

namespace
{
// A Lua C function has no object to hold the log, so it goes through this pointer, which must be
// set whenever a tagged userdata can be collected.
TMapLog* s_pCollectLog = nullptr;

int LogCollected(lua_State* L)
{
    // The tag travels as the closure's first upvalue, so one function serves each userdata under
    // its own name.
    s_pCollectLog->Add(lua_tostring(L, lua_upvalueindex(1)));
    return 0;
}

// A userdata that notes its collection under the tag.
void PushCollectable(lua_State* L, const char* pszTag)
{
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushstring(L, pszTag);
    lua_pushcclosure(L, &LogCollected, 1);
    // Pops the closure into the table. It comes before lua_setmetatable because some Lua releases
    // mark an object for finalising only if __gc is already present then. The userdata is left on
    // top of the stack.
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
}

class OwnStateLogic : public IGameLogicEnvironment
{
public:
    OwnStateLogic() : m_pState(luaL_newstate()) {}
    // Closing a state also runs the finalisers still waiting in it, so objects that CloseMap
    // failed to collect would be logged only here.
    ~OwnStateLogic() override { lua_close(m_pState); }
    lua_State* GetState() override { return m_pState; }
    bool CallErrorHandler(const char*, const char*) override { return false; }
    void InitScripts() override {}
    lua_State* m_pState;
};

class OwnStateUI : public CGameUI
{
public:
    // Has a state of its own, apart from the game logic's, so the test can tell which of the two
    // was collected.
    OwnStateUI() : m_pState(luaL_newstate()) {}
    ~OwnStateUI() override { lua_close(m_pState); }
    lua_State* GetScriptState() override { return m_pState; }
    lua_State* m_pState;
};

class FakeVolumeTexture : public GpuBaseTexture
{
public:
    uint32_t GetType() const override { return 0; }
    uint32_t GetLevelCount() override { return 1; }
};

// A loaded cache entry over a bare node.
TModelData* InjectEntry(const char* pszFile)
{
    TModelData* pEntry = new TModelData;
    pEntry->m_strFileName = pszFile;
    pEntry->SetRoot(new NiNode);
    // Puts the entry into the cache as if it had been loaded, with no model file on disk. The
    // returned pointer is borrowed; the cache holds the entry.
    pEntry->m_uFlags |= TModelData::FLAG_CACHED;
    pEntry->m_pPool = new TModelData::TPool;
    g_Data->GetModelCache()[pszFile] = pEntry;
    return pEntry;
}
}  // namespace

TEST_F(MapStartTest, ClosingAMapCollectsTheScriptsAfterTheWindowLetGoAndDropsUnusedModels)
{
    MapStartApp& app = MakeStartApp();
    ASSERT_NE(g_Data, nullptr);
    FakeMapHooks hooks(m_Factory.m_Log);
    app.SetMapSessionHooks(&hooks);
    OwnStateLogic* pLogic = new OwnStateLogic;
    app.SetGameLogic(pLogic);
    OwnStateUI ui;
    app.SetGameUI(&ui);
    s_pCollectLog = &m_Factory.m_Log;
    FakeVolumeTexture* pVolume = new FakeVolumeTexture;
    TModelData* pHeldEntry = InjectEntry("data/models/test/held.nif");
    // This clone stays alive over the close, so its entry counts as used and must be kept.
    TModelData* pHeld = pHeldEntry->Clone(TModelData::CLONE_FAST);
    // The only clone is given back at once, so the entry stays in the cache without a user and is
    // the one the close should drop.
    g_Data->ReleaseModel(InjectEntry("data/models/test/spare.nif")->Clone(TModelData::CLONE_FAST));

    TMapStartParams params = MakeStartParams("maps/a.map", 1);
    ASSERT_TRUE(app.LoadMap(params));
    // Stays reachable through the global "map", so it can be collected only after the close has
    // cleared that name.
    PushCollectable(pLogic->m_pState, "map collected");
    lua_setglobal(pLogic->m_pState, "map");
    PushCollectable(ui.m_pState, "interface garbage collected");
    // Nothing refers to this one any more, but it stays until the close runs a collection in the
    // interface's state.
    lua_pop(ui.m_pState, 1);
    app.SetVolumeOcclusionTexture(pVolume);
    // One reference from its creation, which the test gives back at the end, and one held by the
    // application.
    ASSERT_EQ(pVolume->GetRefCount(), 2u);
    app.CloseMap();

    std::vector<std::string> tracked;
    for (const std::string& call : CallsOf(m_Factory.m_Log))
        if (call == "window end" || call == "deleted" || call.find("collected") != std::string::npos)
            tracked.push_back(call);
    // The scripts' objects go after the window has let go of them and before the map is deleted,
    // so a finaliser that reaches into the map still finds it there.
    EXPECT_EQ(tracked, (std::vector<std::string>{"window end", "map collected", "interface garbage collected",
                                                 "deleted"}));
    EXPECT_EQ(app.GetVolumeOcclusionTexture(), nullptr);
    EXPECT_EQ(pVolume->GetRefCount(), 1u);
    const CData::TModelMap& cache = g_Data->GetModelCache();
    EXPECT_EQ(cache.count("data/models/test/spare.nif"), 0u);
    ASSERT_EQ(cache.count("data/models/test/held.nif"), 1u);
    // The surviving clone still belongs to the same entry, which was neither replaced nor loaded
    // again.
    EXPECT_EQ(pHeld->GetCountingEntry(), pHeldEntry);

    // With its last clone gone the held entry has no user either, so the flush can remove it. The
    // reference to the cache sees the change.
    CData::DestroyModelInstance(pHeld);
    g_Data->FlushModelCache();
    EXPECT_EQ(cache.count("data/models/test/held.nif"), 0u);
    pVolume->Release();
    // The interface is a local object and would be destroyed before TearDown, so the application
    // must drop it here.
    app.SetGameUI(nullptr);
    app.SetGameLogic(nullptr);
    app.SetMapSessionHooks(nullptr);
    // Cleared after the game logic is detached, as a finaliser writes through this pointer. The
    // interface's userdata was collected by the close, so none is left when its state closes at
    // the end of the test.
    s_pCollectLog = nullptr;
}
