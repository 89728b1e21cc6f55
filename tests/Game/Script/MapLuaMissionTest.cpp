// The "map" module's end of a mission: the outcome once, the music, the
// multiplayer points and statistics of the profile, and the mission's
// reward items.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/Script/MapLua.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Answers the script functions' questions from public fields that a test sets beforehand, and
// records the calls that a test checks afterwards. SetUp makes the fixture's instance the current
// host, so the map functions reach it without being handed it.
class MissionHost : public IMapScriptHost
{
public:
    bool HasLobby() override { return m_bLobby; }
    bool IsMissionEnded() override { return m_bEnded; }
    // Sets the flag that IsMissionEnded reports, as a second outcome must find the mission closed.
    // A test that ends more than one mission on the same host has to set m_bEnded back to false in
    // between.
    void EndMission(bool bWin) override
    {
        m_bEnded = true;
        m_bWon = bWin;
    }
    void PlayNextMusicTrack(const char* pszFolder) override { m_Music.push_back(pszFolder); }
    bool HasCompetitionRecord() override { return true; }
    void ReportOutcome(bool bWin) override { m_Reports.push_back(bWin); }
    int GetGameKind() override { return m_iKind; }
    // Derived from m_iKind, so it cannot disagree with GetGameKind when a test changes the kind.
    bool IsGameKind12() override { return m_iKind == 1 || m_iKind == 2; }
    bool HasOnlineLobby() override { return m_bOnline; }
    int GetPlayerCount() override { return m_nPlayers; }
    // Slots from 3 on answer null, although m_nPlayers may be set to 4. The pointers are borrowed:
    // the fixture holds the references.
    CPlayerForce* GetPlayerForce(int iSlot) override { return iSlot < 3 ? m_apForces[iSlot] : nullptr; }
    void ComputeOutcomeStats(int iKind, int64_t aiOut[6]) override
    {
        for (int i = 0; i < 6; ++i)
            aiOut[i] = 0;
        // Kind j: the local player 3j * 10, the ally j * 10, the enemy 1000.
        aiOut[0] = 30 * iKind;
        aiOut[1] = 10 * iKind;
        // Far above the team's values, so that counting the enemy in the average would show. For
        // kind 1 the team's average is (30 + 10) / 2 = 20, but with the enemy it would be about
        // 347.
        aiOut[2] = 1000;
    }
    bool IsMultiplayerQueue() override { return m_bMultiplayer; }
    void FillPVPItemOffer() override { ++m_nOffers; }
    void SaveSettings() override { ++m_nSettingsSaved; }
    const char* GetMapFileName() override { return m_strMap.c_str(); }
    void ReplaceInSelectionGroups(uint32_t uOld, uint32_t uNew) override { m_Replaced.push_back({uOld, uNew}); }
    // Appends to the caller's list without clearing it, and notes the mission number asked for.
    // The two ids read back as "#21" and "#22" in the account's recorded calls.
    void RollRewardItems(int iMission, std::vector<CQSID>& out) override
    {
        m_Rolled.push_back(iMission);
        out.push_back(CQSID::FromNumber(21));
        out.push_back(CQSID::FromNumber(22));
    }

    bool m_bLobby = false;
    bool m_bOnline = false;
    bool m_bEnded = false;
    bool m_bWon = false;
    bool m_bMultiplayer = false;
    int m_iKind = 1;
    int m_nPlayers = 2;
    int m_nOffers = 0;
    int m_nSettingsSaved = 0;
    // The leading 01 of the file name is what the rewards test expects back as mission number 1.
    std::string m_strMap = "data/maps/01_outpost.map";
    std::vector<std::string> m_Music;
    std::vector<bool> m_Reports;
    std::vector<int> m_Rolled;
    // Pairs of old and new handle, in the order of the calls.
    std::vector<std::pair<uint32_t, uint32_t>> m_Replaced;
    CPlayerForce* m_apForces[3] = {};
};

// An account that records its slot calls.
class MissionAccount : public IPlayerAccount
{
public:
    // The member initialiser has already created m_pData when this body runs. The account's own
    // reference keeps the list alive while counted pointers to it come and go, until the
    // destructor gives it up.
    MissionAccount() { m_pData->AddRef(); }
    ~MissionAccount() override { m_pData->Release(); }
    CQString GetName() override { return "Tess"; }
    CQVarObject* GetUserData() override { return m_pData; }
    CQObject* GetForce(int) override { return nullptr; }
    // Writes to the same list as PutItemInFreeSlot, so a test can check that the clearing came
    // before the putting.
    void ClearSlots(const char* pszKind) override { m_Calls.push_back(std::string("clear ") + pszKind); }
    bool Save() override { return true; }
    const TMPPlayerDataList& GetPlayerData() override { return m_lstData; }
    CQObject* GetItemObject(int) override { return nullptr; }
    // Reports success for any item, so the slots never fill up. The record has the form "put
    // MISSION #21".
    bool PutItemInFreeSlot(const CQSID& sidKind, const CQSID& sidTemplate) override
    {
        m_Calls.push_back("put " + std::string(sidKind.GetText().GetText()) + " " + sidTemplate.GetText().GetText());
        return true;
    }
    CQVarList* m_pData = new CQVarList;
    TMPPlayerDataList m_lstData;
    std::vector<std::string> m_Calls;
};

// Puts a recording host and account in place of the global ones and offers the registered map
// functions to a bare Lua state. Tests set up the fields, run script text through Run, and then
// read the host, the profile or the actors.
class MapLuaMissionTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        IMapScriptHost::SetCurrent(&m_Host);
        m_pOldAccount = SetLocalPlayerAccount(&m_Account);
        // No standard libraries are opened, so the test scripts can use only the language itself
        // and the map table.
        L = luaL_newstate();
        lua_newtable(L);
        const CQScriptRegTable& kTable = GetScriptRegTable();
        for (int i = 0; i < kTable.GetCount(); i++) {
            const TScriptReg* pRecord = kTable.GetAt(i);
            // Takes only the functions that belong directly to the module; a record with a table
            // name is left out. The null check has to come before strcmp, which needs a real
            // string.
            if (pRecord->m_pszModule && std::strcmp(pRecord->m_pszModule, "map") == 0 && pRecord->m_pszName &&
                !pRecord->m_pszTable) {
                lua_pushcfunction(L, pRecord->m_pfnFunction);
                // The pushed function is on top of the stack, which puts the module table at -2.
                // The call pops the function, so the table is on top again for the next record and
                // for lua_setglobal.
                lua_setfield(L, -2, pRecord->m_pszName);
            }
        }
        lua_setglobal(L, "map");
        for (int i = 0; i < 3; ++i) {
            // The fixture takes its own reference here and gives it back in TearDown. Slot i gets
            // faction i + 1, so slot 0 is faction 1.
            m_apForces[i] = new CPlayerForce;
            m_apForces[i]->AddRef();
            // The name must not be empty: the statistics test empties one to take that player off
            // the team.
            m_apForces[i]->SetName("P");
            m_apForces[i]->SetFactionIndex(static_cast<uint8_t>(i + 1));
            m_Host.m_apForces[i] = m_apForces[i];
        }
        // Factions 1 and 2 share a team; faction 3 is the enemy.
        m_pMap->GetFaction(1)->SetTeam(1);
        m_pMap->GetFaction(2)->SetTeam(1);
        m_pMap->GetFaction(3)->SetTeam(2);
        // With this race the statistics test expects the game to count under "aliens" and not
        // under "humans".
        m_pMap->GetFaction(1)->SetRace(3);
        m_pPvp = g_Data->GetSection(CQSID("pvp"));
        // Clears the keys in the shared database section, so that each test starts without them
        // and sees only the values it sets through Pvp.
        for (const char* pszKey : {"winpoints", "losspoints", "maxpoints", "give1", "give1time", "give1val", "give2",
                                   "give2time", "give2val"})
            m_pPvp->RemoveVar(CQSID(pszKey));
    }
    void TearDown() override
    {
        for (CPlayerForce* pForce : m_apForces)
            pForce->Release();
        lua_close(L);
        // The account and the host are members of the fixture and die with it, so the global
        // pointers must let go of them here.
        SetLocalPlayerAccount(m_pOldAccount);
        IMapScriptHost::SetCurrent(nullptr);
        ActorFixture::TearDown();
    }
    // A script error fails the test and prints Lua's message. The assertion returns only from this
    // helper, so the test body carries on after a failure. Results are passed back through Lua
    // globals.
    void Run(const char* pszCode) { ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1); }
    // Gives -1 for a missing key, which tells "never written" apart from a stored 0.
    int Profile(const char* pszKey) { return m_Account.m_pData->GetIntDefault(CQSID(pszKey), -1); }
    // Gives -1 both when the profile has no "stats" entry and when the entry lacks the key. Asking
    // must not create the entry, hence the false.
    int Stat(CQSID sidKey)
    {
        CQVarObjectPtr spStats = m_Account.m_pData->GetChild(CQSID("stats"), false);
        return spStats ? spStats->GetIntDefault(sidKey, -1) : -1;
    }
    void Pvp(const char* pszKey, int iValue) { m_pPvp->SetInt(CQSID(pszKey), iValue); }

    lua_State* L = nullptr;
    MissionHost m_Host;
    MissionAccount m_Account;
    IPlayerAccount* m_pOldAccount = nullptr;
    CPlayerForce* m_apForces[3] = {};
    CQVarObjectPtr m_pPvp;
};
}  // namespace

// The second call names the opposite outcome, so anything it still did would show: the win flag
// would flip, or the music, points, offers and saves would count twice.
TEST_F(MapLuaMissionTest, AMissionEndsOnce)
{
    Pvp("winpoints", 3);
    Run("map.SetPlayerWin(true)");
    Run("map.SetPlayerWin(false)");
    EXPECT_TRUE(m_Host.m_bWon);
    EXPECT_EQ(m_Host.m_Music, std::vector<std::string>{"data/sounds/music/victory/"});
    EXPECT_EQ(Profile("bpoints"), 3);
    EXPECT_EQ(m_Host.m_nOffers, 1);
    EXPECT_EQ(m_Host.m_nSettingsSaved, 1);
    // Without a lobby no result is reported.
    EXPECT_TRUE(m_Host.m_Reports.empty());
}

TEST_F(MapLuaMissionTest, PointsOfTheOutcome)
{
    struct Case
    {
        const char* pszName;
        bool bWin;
        int iKind;
        bool bLobby;
        int nPlayers;
        float fSeconds;
        uint32_t uScore;
        // 0 means that the profile has no "bpoints" key at all before the run.
        int iBefore;
        int iMax;   // -1: none in the database
        int iLoss;
        int iAfter;   // -1: not changed
    };
    // A win adds winpoints 3 and a defeat the row's iLoss, plus 4 or 7 when the longer defeats
    // reach a threshold. The sum is kept between 0 and the cap: 98 + 3 = 101 becomes 99, the cap
    // when the database has none; 48 + 3 = 51 becomes 50; 2 - 5 = -3 becomes 0.
    const Case aCases[] = {
        {"win", true, 1, false, 2, 100, 0, 0, -1, 1, 3},
        {"four-player defeat at 600 s", false, 2, false, 4, 600, 5, 0, -1, 1, 1 + 7},
        {"defeat at 400 s: the first threshold", false, 1, false, 4, 400, 5, 0, -1, 1, 1 + 4},
        {"defeat with too small a score", false, 1, false, 4, 600, 1, 0, -1, 1, 1},
        {"a win above the default cap", true, 1, false, 2, 10, 0, 98, -1, 1, 99},
        {"a win above the cap", true, 1, false, 2, 10, 0, 48, 50, 1, 50},
        {"a negative sum", false, 1, false, 2, 10, 0, 2, -1, -5, 0},
        {"kind 0 with a local lobby", true, 0, true, 2, 10, 0, 0, -1, 1, 3},
        {"kind 0 without a lobby", true, 0, false, 2, 10, 0, 0, -1, 1, -1},
        {"a mission", true, 6, false, 2, 10, 0, 0, -1, 1, -1},
    };
    for (const Case& c : aCases) {
        // Without this reset every row after the first would find the mission already ended and
        // change nothing.
        m_Host.m_bEnded = false;
        m_Host.m_iKind = c.iKind;
        m_Host.m_bLobby = c.bLobby;
        m_Host.m_nPlayers = c.nPlayers;
        m_pMap->SetLogicTime(FixpDetail::FromFloat(c.fSeconds));
        // Faction 1 is the local player's. A score of 1 stays below give1 = 2, so that defeat
        // earns only the plain loss points.
        CFaction::DynamicCast(m_pMap->GetFaction(1))->m_uBuildingScore = c.uScore;
        Pvp("winpoints", 3);
        Pvp("losspoints", c.iLoss);
        Pvp("give1", 2);
        Pvp("give1time", 100);
        Pvp("give1val", 4);
        Pvp("give2", 5);
        Pvp("give2time", 250);
        Pvp("give2val", 7);
        // Removes the cap of 50 left by an earlier row, so that rows with iMax -1 really run
        // without one.
        m_pPvp->RemoveVar(CQSID("maxpoints"));
        if (c.iMax >= 0)
            Pvp("maxpoints", c.iMax);
        // Drops the total of the previous row. A row that starts from 0 then also shows whether
        // the key gets written.
        m_Account.m_pData->RemoveVar(CQSID("bpoints"));
        if (c.iBefore)
            m_Account.m_pData->SetInt(CQSID("bpoints"), c.iBefore);
        Run(c.bWin ? "map.SetPlayerWin(true)" : "map.SetPlayerWin(false)");
        // For an unchanged row the old total is expected, or -1 if there was none. Both such rows
        // start from 0, so they require that the key is never created.
        EXPECT_EQ(Profile("bpoints"), c.iAfter == -1 ? (c.iBefore ? c.iBefore : -1) : c.iAfter) << c.pszName;
    }
}

TEST_F(MapLuaMissionTest, StatisticsInPercentOfTheTeamAverage)
{
    m_Host.m_iKind = 1;
    m_Host.m_bMultiplayer = true;
    m_pMap->SetLogicTime(FixpDetail::FromFloat(600.75f));
    Run("map.SetPlayerWin(false)");
    // Local 30j and ally 10j: the average 20j, so 150 % for every kind.
    for (int j = 1; j <= 6; ++j)
        EXPECT_EQ(Stat(CQSID::FromNumber(j)), 150) << j;
    EXPECT_EQ(Stat(CQSID("count")), 1);
    EXPECT_EQ(Stat(CQSID("pvp_games_count")), 1);
    // Rounded, not truncated.
    EXPECT_EQ(Stat(CQSID("pvp_games_duration")), 601);
    EXPECT_EQ(Stat(CQSID("aliens")), 1);
    EXPECT_EQ(Stat(CQSID("humans")), -1);

    // Alone on the team: no averages, only the game counts.
    m_Host.m_bEnded = false;
    // A force without a name no longer counts as a player, which leaves the local player without
    // an ally.
    m_apForces[1]->SetName("");
    Run("map.SetPlayerWin(true)");
    // Still the value of the first game: this game adds no percentages and does not raise "count",
    // while "pvp_games_count" goes from 1 to 2.
    EXPECT_EQ(Stat(CQSID::FromNumber(1)), 150);
    EXPECT_EQ(Stat(CQSID("count")), 1);
    EXPECT_EQ(Stat(CQSID("pvp_games_count")), 2);
}

// Two values of 2000000000 add up to 4000000000, past the 2147483647 of a signed 32-bit integer,
// and so does one of them times 100. Being equal, each is 100 % of the average.
TEST_F(MapLuaMissionTest, StatisticsOfLargeValuesDoNotOverflow)
{
    class LargeHost : public MissionHost
    {
    public:
        void ComputeOutcomeStats(int, int64_t aiOut[6]) override
        {
            for (int i = 0; i < 6; ++i)
                aiOut[i] = 0;
            aiOut[0] = 2000000000;
            aiOut[1] = 2000000000;
        }
    } host;
    // The local host starts with null forces of its own, so it borrows the fixture's; the
    // references stay with the fixture.
    for (int i = 0; i < 3; ++i)
        host.m_apForces[i] = m_apForces[i];
    IMapScriptHost::SetCurrent(&host);
    Run("map.SetPlayerWin(true)");
    EXPECT_EQ(Stat(CQSID::FromNumber(1)), 100);
}

TEST_F(MapLuaMissionTest, RewardsOfTheMissionNumber)
{
    IUIEvents* pOld = IUIEvents::GetCurrent();
    RecordingUIEvents events;
    IUIEvents::SetCurrent(&events);
    Run("map.GiveMissionRewards()");
    // This name has no number in front, so the second call must neither roll items nor touch the
    // slots: the lists below hold the results of the first call alone.
    m_Host.m_strMap = "data/maps/skirmish.map";
    Run("map.GiveMissionRewards()");
    // The recorder is a local object, so the old receiver is put back before the checks.
    IUIEvents::SetCurrent(pOld);
    EXPECT_EQ(m_Host.m_Rolled, std::vector<int>{1});
    EXPECT_EQ(m_Account.m_Calls, (std::vector<std::string>{"clear MISSION", "put MISSION #21", "put MISSION #22"}));
    // One event for the whole reward, although two items were put.
    EXPECT_EQ(events.m_Events, std::vector<std::string>{"ITEM_PICKED"});
}

TEST_F(MapLuaMissionTest, TheLocalForceRestoresTakesDamageAndIsSummedUp)
{
    Actor* pFirst = Make("Trooper", 1000, 1000, 1);
    Actor* pSecond = Make("Trooper", 1300, 1000, 1);
    Actor* pCaptain = Make("Captain", 1000, 1300, 1);
    // The enemy shows that the calls keep to the local force: its health must stay at 1, and its
    // Trooper must not raise the dumped count to 3.
    Actor* pEnemy = Make("Trooper", 3000, 3000, 2);
    ASSERT_TRUE(pFirst && pSecond && pCaptain && pEnemy);
    const TFixp xOne = FixpFromInt(1);
    pSecond->SetHealth(xOne);
    pSecond->SetPower(g_fixpZero);
    pEnemy->SetHealth(xOne);

    const std::string strHandle = std::to_string(pSecond->GetHandle());
    Run(("map.FullRestoreAllUnits(" + strHandle + ")").c_str());
    EXPECT_EQ(pSecond->GetCurHull(), pSecond->GetHull());
    EXPECT_EQ(pSecond->GetCurPower(), pSecond->GetMaxPower());
    EXPECT_EQ(pEnemy->GetCurHull(), xOne);

    Run(("map.DamageUnit(" + strHandle + ", 30)").c_str());
    EXPECT_TRUE(pSecond->GetCurHull() < pSecond->GetHull());
    // Without the damage amount the call raises a Lua error. The message stays on the stack and is
    // popped afterwards.
    EXPECT_NE(luaL_dostring(L, ("map.DamageUnit(" + strHandle + ")").c_str()), 0);
    lua_pop(L, 1);

    Run("dump = map.DumpPlayerForce()");
    lua_getglobal(L, "dump");
    // Units are summed up by definition, with a number only where there is more than one.
    EXPECT_STREQ(lua_tostring(L, -1), "Trooper:2|Captain");
    lua_pop(L, 1);
}

namespace
{
// Supplies the corners that a mission area refers to by id, so that no corner objects have to
// exist in the world. The areas store only the ids, so this source must be current while a script
// uses them.
class MissionCorners : public CMissionArea::ICornerSource
{
public:
    // For an unknown id it returns false and leaves rkOut as it was.
    bool GetCorner(int32_t iHandle, CMissionArea::TCorner& rkOut) override
    {
        auto it = m_Corners.find(iHandle);
        if (it == m_Corners.end())
            return false;
        rkOut = it->second;
        return true;
    }
    // A square area of the map under the name.
    void AddSquare(BaseMap& kMap, const char* pszName, float x0, float y0, float x1, float y1)
    {
        auto* pArea = new CMissionArea;
        pArea->SetVar(CQSID("name"), str(CQString(pszName)));
        const float afPoints[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        // Numbers run on over all squares: the first gets 9001 to 9004, the next starts at 9005.
        const int32_t iFirst = 9001 + static_cast<int32_t>(m_Corners.size());
        for (int i = 0; i < 4; i++) {
            CMissionArea::TCorner kCorner;
            kCorner.x = afPoints[i][0];
            kCorner.y = afPoints[i][1];
            kCorner.m_pMap = &kMap;
            // Links the corners into a ring. In the first square 9001 leads to 9002, and 9004
            // leads back to 9001, since (3 + 1) % 4 is 0.
            kCorner.m_iNext = iFirst + (i + 1) % 4;
            m_Corners[iFirst + i] = kCorner;
            pArea->m_vecIds.push_back(iFirst + i);
        }
        kMap.GetNamedThings().AddMissionArea(pArea);
    }
    std::map<int32_t, CMissionArea::TCorner> m_Corners;
};
}  // namespace

TEST_F(MapLuaMissionTest, AreasAreExploredAndRevealedOnce)
{
    MissionCorners corners;
    CMissionArea::ICornerSource::SetCurrent(&corners);
    corners.AddSquare(*m_pMap, "base", 410, 410, 1010, 1010);
    // The cell (3, 3) lies inside, (0, 0) outside.
    const int kIn = m_pMap->CellToIndex(TGridCell{3, 3});
    const int kOut = m_pMap->CellToIndex(TGridCell{0, 0});
    uint8_t* pExplored = m_pMap->GetExploration();
    uint16_t* pReveals = m_pMap->GetRevealCounts();
    ASSERT_TRUE(pExplored && pReveals);
    // The starting values are kept because the checks are about the change, whatever the map has
    // already set for this cell.
    const uint8_t ucBefore = pExplored[kIn];
    const uint16_t usBefore = pReveals[kIn];

    // The number 10 still answers true for a known area but leaves the cell's byte as it was,
    // whereas 2 sets the bit of value 2.
    Run("a = map.ExploreArea('base', 10)");
    lua_getglobal(L, "a");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(pExplored[kIn], ucBefore);
    Run("map.ExploreArea('base', 2)");
    EXPECT_EQ(pExplored[kIn], ucBefore | 2);
    EXPECT_EQ(pExplored[kOut] & 2, 0);

    // Revealing twice must raise the count by one only, and hiding twice must lower it by one
    // only. Otherwise the count would not return to its starting value.
    Run("map.RevealArea('base', true) map.RevealArea('base', true)");
    EXPECT_EQ(pReveals[kIn], usBefore + 1);
    EXPECT_EQ(pReveals[kOut], 0);
    Run("map.RevealArea('base', false) map.RevealArea('base', false)");
    EXPECT_EQ(pReveals[kIn], usBefore);
    // An unknown area answers nil instead of raising an error.
    Run("b = map.RevealArea('nowhere', true)");
    lua_getglobal(L, "b");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // The corner source is a local object, so the global pointer to it is cleared before the test
    // returns.
    CMissionArea::ICornerSource::SetCurrent(nullptr);
}

TEST_F(MapLuaMissionTest, UserDataReplacesTheProfilesEntry)
{
    Run("map.SaveUserData('journal', {seen = 3, note = 'bridge', [2] = 1.5, deep = {x = 1}})");
    // The second save replaces the entry as a whole and merges nothing, so "note" and "deep" of
    // the first save are gone.
    Run("map.SaveUserData('journal', {seen = 4})");
    // A table that contains itself must not send the copying into endless recursion; the entry is
    // still created.
    Run("t = {} t.self = t map.SaveUserData('loop', t)");
    Run("map.SaveUserData('', {a = 1}) map.SaveUserData('none', 5)");
    CQVarObjectPtr spJournal = m_Account.m_pData->GetChild(CQSID("journal"), false);
    ASSERT_TRUE(spJournal);
    EXPECT_EQ(spJournal->GetIntDefault(CQSID("seen"), 0), 4);
    EXPECT_FALSE(spJournal->GetChild(CQSID("deep"), false));
    CQString strNote;
    EXPECT_FALSE(spJournal->GetStr(strNote, CQSID("note")));

    Run("map.SaveUserData('journal', {note = 'bridge', [2] = 1.5, deep = {x = 1}})");
    // Fetched again because the save put a new entry in place of the one this pointer held.
    spJournal = m_Account.m_pData->GetChild(CQSID("journal"), false);
    EXPECT_TRUE(spJournal->GetStr(strNote, CQSID("note")));
    EXPECT_STREQ(strNote.GetText(), "bridge");
    TFixp xHalf = g_fixpZero;
    // The numeric Lua key 2 is stored under the id made from that number, and 1.5 keeps its
    // fraction as a fixed-point value.
    EXPECT_TRUE(spJournal->GetFixp(CQSID::FromNumber(2), xHalf));
    EXPECT_EQ(xHalf, FixpDetail::FromFloat(1.5f));
    CQVarObjectPtr spDeep = spJournal->GetChild(CQSID("deep"), false);
    ASSERT_TRUE(spDeep);
    EXPECT_EQ(spDeep->GetIntDefault(CQSID("x"), 0), 1);
    EXPECT_TRUE(m_Account.m_pData->GetChild(CQSID("loop"), false));
    EXPECT_FALSE(m_Account.m_pData->GetChild(CQSID("none"), false));
}

TEST_F(MapLuaMissionTest, DamageInAnAreaStrikesEveryFactionOrOne)
{
    MissionCorners corners;
    CMissionArea::ICornerSource::SetCurrent(&corners);
    corners.AddSquare(*m_pMap, "field", 400, 400, 2000, 2000);
    Actor* pMine = Make("Trooper", 1000, 1000, 1);
    Actor* pOther = Make("Trooper", 1500, 1500, 7);
    Actor* pOutside = Make("Trooper", 3000, 3000, 1);
    ASSERT_TRUE(pMine && pOther && pOutside);
    // Serves as the full health of all three, since they share one definition.
    const TFixp xFull = pMine->GetCurHull();

    // With a faction number only that faction's units in the area are hurt. Without one, as in the
    // next call, every faction's are.
    Run("map.DamageUnitsInArea('field', 30, 7)");
    EXPECT_EQ(pMine->GetCurHull(), xFull);
    EXPECT_TRUE(pOther->GetCurHull() < xFull);
    const TFixp xOther = pOther->GetCurHull();
    Run("map.DamageUnitsInArea('field', 30)");
    EXPECT_TRUE(pMine->GetCurHull() < xFull);
    EXPECT_TRUE(pOther->GetCurHull() < xOther);
    EXPECT_EQ(pOutside->GetCurHull(), xFull);
    // Faction number 13 must pass without a Lua error, while a missing damage amount raises one.
    Run("map.DamageUnitsInArea('field', 30, 13)");
    EXPECT_NE(luaL_dostring(L, "map.DamageUnitsInArea('field')"), 0);
    lua_pop(L, 1);
    CMissionArea::ICornerSource::SetCurrent(nullptr);
}

// The commander stands in "base", an officer and a plain unit outside.
TEST_F(MapLuaMissionTest, TeleportUnitsMovesTheChosenUnitsOrSendsThemHome)
{
    MissionCorners corners;
    CMissionArea::ICornerSource::SetCurrent(&corners);
    corners.AddSquare(*m_pMap, "base", 400, 400, 2000, 2000);
    Actor* pCommander = Make("Trooper", 1000, 1000, 1);
    Actor* pOfficer = Make("Trooper", 3000, 3000, 1);
    Actor* pPlain = Make("Trooper", 3500, 3000, 1);
    ASSERT_TRUE(pCommander && pOfficer && pPlain);
    // The selection words go by these variables of the unit. 'officers' takes in the commander as
    // well, and 'non_officers' leaves out both.
    pCommander->SetInt(CQSID("commander"), 1);
    pOfficer->SetInt(CQSID("officer"), 1);
    Actor* const apUnits[] = {pCommander, pOfficer, pPlain};
    // Taken from the actors once they are made, so that the comparison uses the positions they
    // really got.
    const Vec3 akHome[] = {pCommander->GetPosition(), pOfficer->GetPosition(), pPlain->GetPosition()};
    const struct
    {
        const char* pszCall;
        bool abMoved[3];   // commander, officer, plain
    } aCases[] = {
        {"map.TeleportUnits(1, {6000, 6000, 0}, '!base')", {false, true, true}},
        {"map.TeleportUnits(1, {6000, 6000, 0}, 'base')", {true, false, false}},
        {"map.TeleportUnits(1, {6000, 6000, 0}, nil, 'officers')", {true, true, false}},
        {"map.TeleportUnits(1, {6000, 6000, 0}, nil, 'commander')", {true, false, false}},
        {"map.TeleportUnits(1, {6000, 6000, 0}, nil, 'non_officers')", {false, false, true}},
        {"map.TeleportUnits(0, {6000, 6000, 0}, nil, 'everyone')", {true, true, true}},
        {"map.TeleportUnits(2, {6000, 6000, 0})", {false, false, false}},
        {"map.TeleportUnits(13, {6000, 6000, 0})", {false, false, false}},
        {"map.TeleportUnits(1, {6000, 6000, 0}, 'nowhere')", {false, false, false}},
    };
    for (const auto& c : aCases) {
        // Each row starts from the home positions, so no row depends on where the one before left
        // the units.
        for (int i = 0; i < 3; ++i)
            apUnits[i]->SetPos(akHome[i]);
        Run(c.pszCall);
        for (int i = 0; i < 3; ++i) {
            const Vec3& kPos = apUnits[i]->GetPosition();
            // Height is left out of the comparison; only a move across the map counts.
            const bool bHome = kPos.x == akHome[i].x && kPos.y == akHome[i].y;
            EXPECT_EQ(!bHome, c.abMoved[i]) << c.pszCall << " unit " << i;
            if (c.abMoved[i]) {
                const float dx = FixpDetail::ToFloat(kPos.x) - 6000.0f;
                const float dy = FixpDetail::ToFloat(kPos.y) - 6000.0f;
                // The units need only land within 1000 of the point, not exactly on it, as several
                // are sent to the same place. The squared distance avoids the root.
                EXPECT_LT(dx * dx + dy * dy, 1000.0f * 1000.0f) << c.pszCall << " unit " << i;
            }
        }
    }
    EXPECT_NE(luaL_dostring(L, "map.TeleportUnits('x')"), 0);
    lua_pop(L, 1);

    // Without a point the chosen units go through their death entry, which
    // hands each to its destruction (whoever ends the dead actor).
    struct DestructionRecorder : IActorWorld
    {
        void StartDestruction(Actor& kActor) override { m_Dying.push_back(&kActor); }
        std::vector<Actor*> m_Dying;
    } kWorld;
    IActorWorld* pOldWorld = &IActorWorld::Get();
    IActorWorld::SetCurrent(&kWorld);
    for (int i = 0; i < 3; ++i)
        apUnits[i]->SetPos(akHome[i]);
    Run("map.TeleportUnits(1, nil, 'base')");
    // The old world comes back before the checks, as the recorder is a local object.
    IActorWorld::SetCurrent(pOldWorld);
    EXPECT_TRUE(pCommander->IsDead());
    EXPECT_FALSE(pOfficer->IsDead());
    EXPECT_FALSE(pPlain->IsDead());
    EXPECT_EQ(kWorld.m_Dying, std::vector<Actor*>{pCommander});
    // The unit dies where it stands and is not moved first.
    EXPECT_EQ(pCommander->GetPosition().x, akHome[0].x);
    CMissionArea::ICornerSource::SetCurrent(nullptr);
}

namespace
{
// The map's view of its objects for the initial forces: every faction is a
// player's.
class ForcesWorld : public IMapWorld
{
public:
    bool IsPlayerControlled(CBaseFaction&) override { return true; }
    // The map's interface uses signed ids and the object table unsigned handles; the casts here
    // and in GetObjectId convert between the two.
    CMapObject* FindObjectById(int32_t iId) override { return CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(iId))); }
    int32_t GetObjectId(const CMapObject& kObject) override { return static_cast<int32_t>(kObject.GetHandle()); }
    // Knows the class name "Unit" only and answers false for any other. The const_cast is there
    // because DynamicCast takes a non-const pointer; the object is not changed.
    bool IsOfClass(const CMapObject& kObject, const char* pszClass) override
    {
        return std::string(pszClass) == "Unit" && Unit::DynamicCast(const_cast<CMapObject*>(&kObject));
    }
    CQSID GetDefinitionName(const CMapObject& kObject) override { return kObject.GetDefinitionId(); }
    // An object that is not an actor counts as alive.
    bool IsDead(const CMapObject& kObject) override
    {
        const Actor* pActor = Actor::DynamicCast(const_cast<CMapObject*>(&kObject));
        return pActor && pActor->IsDead();
    }
};

}  // namespace

TEST_F(MapLuaMissionTest, ForcesAreRefilledAndLeadersResurrected)
{
    ForcesWorld world;
    IMapWorld::SetCurrent(&world);
    Actor* pFirst = Make("Trooper", 1000, 1000, 1);
    Actor* pSecond = Make("Trooper", 1300, 1000, 1);
    ASSERT_TRUE(pFirst && pSecond);
    auto* pGroup = new CNamedGroup;
    pGroup->SetVar(CQSID("name"), str(CQString("army")));
    pGroup->m_vecIds = {static_cast<int32_t>(pFirst->GetHandle()), static_cast<int32_t>(pSecond->GetHandle())};
    m_pMap->GetNamedThings().AddNamedGroup(pGroup);
    Run("map.AddNamedGroupToInitialForces('army')");
    CQVarList* pForces = m_pMap->GetInitialForces(1);
    ASSERT_NE(pForces, nullptr);
    // The initial forces are keyed by the unit's handle, turned into an id.
    const CQSID sidSecond = CQSID::FromNumber(static_cast<int32_t>(pSecond->GetHandle()));
    ASSERT_TRUE(pForces->FindVar(sidSecond));

    // Everyone alive: health and power come back, nobody new.
    pSecond->SetHealth(FixpFromInt(1));
    const size_t nUnits = m_pMap->GetFaction(1)->GetUnits().size();
    Run(("r = map.RefillForces(" + std::to_string(pFirst->GetHandle()) + ")").c_str());
    lua_getglobal(L, "r");
    EXPECT_EQ(lua_tonumber(L, -1), 0.0);
    lua_pop(L, 1);
    EXPECT_EQ(pSecond->GetCurHull(), pSecond->GetHull());
    EXPECT_EQ(m_pMap->GetFaction(1)->GetUnits().size(), nUnits);
    EXPECT_TRUE(m_Host.m_Replaced.empty());

    // A dead one is replaced by a new unit of its definition.
    const uint32_t uSecond = pSecond->GetHandle();
    // Sets the dead bit directly and keeps the others. The unit counts as dead without going
    // through its death entry, so it is still there to be replaced.
    pSecond->SetStateBits(pSecond->GetStateBits() | CMapObject::STATE_DEAD);
    Run(("map.RefillForces(" + std::to_string(pFirst->GetHandle()) + ")").c_str());
    ASSERT_EQ(m_Host.m_Replaced.size(), 1u);
    EXPECT_EQ(m_Host.m_Replaced[0].first, uSecond);
    Actor* pNew = Actor::DynamicCast(FindObjectByID(m_Host.m_Replaced[0].second));
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetDefinitionId(), CQSID("Trooper"));
    EXPECT_EQ(pNew->GetCurHull(), pNew->GetHull());
    // The list must swap the old handle for the new one, or a later refill would look for the dead
    // unit again.
    EXPECT_FALSE(pForces->FindVar(sidSecond));
    EXPECT_TRUE(pForces->FindVar(CQSID::FromNumber(static_cast<int32_t>(pNew->GetHandle()))));

    // A leader comes back with a tenth of its health and no power.
    Run(("t = map.ResurrectLeader(1, 'Captain', {2000, 2000, 0}, " + std::to_string(pFirst->GetHandle()) + ")").c_str());
    ASSERT_EQ(m_Host.m_Replaced.size(), 2u);
    // The handle given as the last argument is the one the new leader takes over, in the selection
    // groups as well as in the initial forces.
    EXPECT_EQ(m_Host.m_Replaced[1].first, pFirst->GetHandle());
    Actor* pLeader = Actor::DynamicCast(FindObjectByID(m_Host.m_Replaced[1].second));
    ASSERT_NE(pLeader, nullptr);
    EXPECT_EQ(pLeader->GetCurHull(), pLeader->GetHull() / FixpFromInt(10));
    EXPECT_EQ(pLeader->GetCurPower(), g_fixpZero);
    EXPECT_FALSE(pForces->FindVar(CQSID::FromNumber(static_cast<int32_t>(pFirst->GetHandle()))));
    EXPECT_TRUE(pForces->FindVar(CQSID::FromNumber(static_cast<int32_t>(pLeader->GetHandle()))));
    const size_t nReplaced = m_Host.m_Replaced.size();
    // An unknown definition raises no Lua error and replaces nothing.
    Run("map.ResurrectLeader(1, 'NoSuchThing', {0, 0, 0})");
    EXPECT_EQ(m_Host.m_Replaced.size(), nReplaced);

    Run("map.RemoveNamedGroupFromInitialForces('army')");
    IMapWorld::SetCurrent(nullptr);
}
