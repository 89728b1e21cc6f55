// The "map" module's objects, groups and spawning: what SpawnObject answers
// per kind of definition, SpawnObjects into a table and up to the first
// "}", the group queries, EnumActors with a failing filter, the player's
// unit kinds and the respawn of a group of mobs at a drawn place.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Missions/GameMapWorld.h"
#include "Src/Game/Missions/MissionCommand.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/Script/MapLua.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
// Each test runs Lua snippets against a real map: the snippet leaves its answers in globals, and
// the test reads them back with Number or Text and compares them with the C++ objects. The
// functions under the Lua table "map" are the registered ones themselves, so argument reading and
// result counts are tested too.
class MapLuaObjectsTest : public BuildingFixture
{
protected:
    // The three definitions give SpawnObject one object of each kind to answer for. objects_mob
    // allows two spawns, which GroupOfMobsDead sets against a spawn count of 1. The stream is a
    // temporary, so the file is flushed and closed before the map reads it.
    void AddDataFiles(const std::string& strData) override
    {
        AddBuildingFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/mission_command_test.dt",
                                   strData + "/db/test/mission_command_test.dt");
        std::ofstream(strData + "/db/test/map_objects_test.dt") << "CBaseEffect objects_effect {\n}\n"
                                                                   "CMapAnim objects_anim {\n\tduration = 4\n}\n"
                                                                   "Mob objects_mob {\n\thull = 30\n"
                                                                   "\tspawn_max_times = 2\n}\n";
    }
    void SetUp() override
    {
        BuildingFixture::SetUp();
        // Set once the base has built its map, and taken back in TearDown after the base's own
        // teardown, so whatever the base ends there still finds a current world.
        IMapWorld::SetCurrent(&m_World);
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        const CQScriptRegTable& kTable = GetScriptRegTable();
        for (int i = 0; i < kTable.GetCount(); i++) {
            const TScriptReg* pRecord = kTable.GetAt(i);
            // Records with a table name are methods of some other Lua table, so they are left out.
            // The module and the name may be null, and the module is checked first because strcmp
            // on null is undefined.
            if (pRecord->m_pszModule && std::strcmp(pRecord->m_pszModule, "map") == 0 && pRecord->m_pszName &&
                !pRecord->m_pszTable) {
                lua_pushcfunction(L, pRecord->m_pfnFunction);
                // The function is on top of the stack and the new table just below it, hence -2.
                // lua_setfield pops the function, so the table is on top again for the next
                // record.
                lua_setfield(L, -2, pRecord->m_pszName);
            }
        }
        lua_setglobal(L, "map");
        // Every actor's script table, made on first use as the game does.
        Run("_ACTORS = setmetatable({}, {__index = function(t, h) local a = {h = h}; rawset(t, h, a); return a end})");
    }
    void TearDown() override
    {
        // Closing the state first lets any Lua finalizer run while the map is still there.
        lua_close(L);
        // The respawn test hands the map generators that live on its own stack. They are gone by
        // now, so the map must let go of the pointer before the base teardown uses it.
        m_pMap->ScriptRandom(nullptr);
        BuildingFixture::TearDown();
        IMapWorld::SetCurrent(nullptr);
    }
    // A failed ASSERT leaves Run but not the calling test, which goes on with whatever the globals
    // hold. The text printed is Lua's error message, left on top of the stack.
    void Run(const char* pszCode) { ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1); }
    // The global as a number (-1 when it is none).
    double Number(const char* pszName)
    {
        lua_getglobal(L, pszName);
        // lua_isnumber also accepts a text that reads as a number, so a handle given as text
        // passes here. The -1 keeps a missing global apart from a real count of 0.
        const double d = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
        lua_pop(L, 1);
        return d;
    }
    std::string Text(const char* pszName)
    {
        lua_getglobal(L, pszName);
        const std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_pop(L, 1);
        return s;
    }
    void SetGlobal(const char* pszName, double d)
    {
        lua_pushnumber(L, d);
        lua_setglobal(L, pszName);
    }
    int UnitsOf(int iFaction) { return static_cast<int>(m_pMap->GetFaction(static_cast<uint8_t>(iFaction))->GetUnits().size()); }
    // Takes the actor out of its faction's view and sets the dead bit, without damage or any other
    // step of a death. The view goes first, while the actor still counts as alive.
    void Kill(Actor& kActor)
    {
        if (CBaseFaction* pFaction = kActor.GetFactionObject())
            IFactionView::Get().Unregister(*pFaction, kActor);
        kActor.SetStateBits(kActor.GetStateBits() | CMapObject::STATE_DEAD);
    }

    lua_State* L = nullptr;
    // Handed out by address in SetUp, so it has to be a member that lives until TearDown has
    // cleared the current world.
    CGameMapWorld m_World;
};
}  // namespace

TEST_F(MapLuaObjectsTest, SpawnObjectAnswersByKind)
{
    // An effect: nothing comes back and no object joins the faction.
    Run("n = select('#', map.SpawnObject('objects_effect', {100, 100, 0}, 2))");
    // select('#', ...) counts the values returned, so 0 means no value at all; a returned nil
    // would count as 1.
    EXPECT_EQ(Number("n"), 0);
    EXPECT_EQ(UnitsOf(2), 0);
    // A map animation: its handle as a text.
    Run("a = map.SpawnObject('objects_anim', {200, 200, 0}, 2)\nkind = type(a)");
    // The type is asked inside Lua because Text would turn a number into a string as well and hide
    // the difference.
    EXPECT_EQ(Text("kind"), "string");
    CMapObject* pAnim = MapLua::FindObject(static_cast<uint32_t>(std::stoul(Text("a"))));
    ASSERT_NE(pAnim, nullptr);
    EXPECT_NE(CMapAnim::DynamicCast(pAnim), nullptr);
    DestroyMapObject(pAnim);
    // A unit: its table, with the name given as "obj_name".
    Run("u = map.SpawnObject('soldier', {300, 300, 0}, 2, 0, 'scout')\nh = u.h");
    // u is the entry of _ACTORS, whose __index function stores the key it was asked for as h. That
    // is how the handle gets from the spawned unit into the test.
    Actor* pUnit = Actor::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(Number("h"))));
    ASSERT_NE(pUnit, nullptr);
    EXPECT_EQ(pUnit->GetDefinitionId(), K("soldier"));
    CQString strName;
    pUnit->GetStr(strName, K("obj_name"));
    EXPECT_STREQ(strName.GetText(), "scout");
    // The script made this unit, so the test enters it in m_Actors by hand and takes a reference
    // for that entry.
    m_Actors.push_back(pUnit);
    pUnit->AddRef();
    // A faction above 12 gives nothing.
    Run("n = select('#', map.SpawnObject('soldier', {300, 300, 0}, 13))");
    EXPECT_EQ(Number("n"), 0);
}

TEST_F(MapLuaObjectsTest, SpawnObjectTakesTheReferenceFacingAndScale)
{
    // Walkers have a model, which holds the facing; logic turns happen
    // inside the simulation's section.
    CQDeterministic::Enter();
    Actor* pReference = Make("walker", 500, 500, 2);
    Actor* pPlain = Make("walker", 700, 700, 2);
    Vec3 kDefault{};
    // pPlain is left as it was made, so its forward vector is the facing of a new unit. Measuring
    // it spares the test from assuming an axis.
    GetForwardVector(*pPlain, kDefault);
    // A quarter turn from where a new unit faces, twice the size.
    pReference->SetDirection(Vec3{-kDefault.y, kDefault.x, Fx(0)}, Vec3{});
    pReference->SetScale(Fx(2));
    Vec3 kExpected{};
    // Read back from the reference to prove that the turn took effect. A quarter turn maps (x, y)
    // to (-y, x), so (1, 0) becomes (0, 1). Without this check the last comparison could pass with
    // every unit still at the default facing.
    GetForwardVector(*pReference, kExpected);
    EXPECT_NEAR(FixpToDouble(kExpected.x), -FixpToDouble(kDefault.y), 1e-5);
    EXPECT_NEAR(FixpToDouble(kExpected.y), FixpToDouble(kDefault.x), 1e-5);
    SetGlobal("ref", pReference->GetHandle());
    // The fourth argument is the handle of the reference unit; the test before passes 0 there to
    // do without one.
    Run("h = map.SpawnObject('walker', {600, 600, 0}, 2, ref).h");
    Actor* pMade = Actor::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(Number("h"))));
    // Leave comes before the ASSERT below: a failing ASSERT returns from the test, and the section
    // would stay entered for the tests that follow.
    CQDeterministic::Leave();
    ASSERT_NE(pMade, nullptr);
    m_Actors.push_back(pMade);
    pMade->AddRef();
    Vec3 kForward{};
    GetForwardVector(*pMade, kForward);
    // The facing goes through fixed-point turning, so it is compared with a tolerance; the scale
    // of 2 is an exact value and is compared as such.
    EXPECT_NEAR(FixpToDouble(kForward.x), FixpToDouble(kExpected.x), 1e-5);
    EXPECT_NEAR(FixpToDouble(kForward.y), FixpToDouble(kExpected.y), 1e-5);
    TFixp xScale{};
    pMade->GetScale(xScale);
    EXPECT_EQ(FixpToDouble(xScale), 2.0);
}

TEST_F(MapLuaObjectsTest, SpawnObjectsFillsTheTableAndStopsAtTheBrace)
{
    // The doubled backslashes leave \n for Lua to turn into line breaks. The table already holds
    // three entries, so the two soldiers land at 4 and 5 and #t is 5. The walkers stand after the
    // brace and must not be made.
    Run("t = {1, 2, 3}\n"
        "n = map.SpawnObjects('soldier = 2\\n}\\nwalker = 3\\n', {800, 800, 0}, 2, t)\n"
        "k = #t\nfirst = t[4].h\nsecond = t[5].h");
    EXPECT_EQ(Number("n"), 2);
    EXPECT_EQ(Number("k"), 5);
    for (const char* pszKey : {"first", "second"}) {
        Actor* pMade = Actor::DynamicCast(MapLua::FindObject(static_cast<uint32_t>(Number(pszKey))));
        ASSERT_NE(pMade, nullptr) << pszKey;
        EXPECT_EQ(pMade->GetDefinitionId(), K("soldier"));
        m_Actors.push_back(pMade);
        pMade->AddRef();
    }
    // The faction's own count agrees with the answer: two soldiers and no walker.
    EXPECT_EQ(UnitsOf(2), 2);
    // A count far beyond any map's stays bounded.
    Run("n = map.SpawnObjects('soldier = 2000000000', {800, 800, 0}, 3)");
    // No table is passed here, so this also covers the call with three arguments. Of the
    // 2000000000 asked for, 256 are made.
    EXPECT_EQ(Number("n"), 256);
}

TEST_F(MapLuaObjectsTest, GroupQueries)
{
    Actor* pNear = Make("soldier", 1000, 1000, 2);
    Actor* pFar = Make("soldier", 3000, 3000, 2);
    Actor* pQuiet = Make("soldier", 900, 900, 2);
    // pFar joins first, so simply taking the first member would give the wrong answer. From (950,
    // 950) pNear and pQuiet are both 50 off on each axis, about 71 away, and pFar is about 2899
    // away.
    for (Actor* pActor : {pFar, pNear, pQuiet})
        m_pMap->AddToNamedGroup(true, pActor, "squad");
    pQuiet->SetStateBits(pQuiet->GetStateBits() | CMapObject::STATE_SILENT);
    Kill(*pNear);
    // A dead member still counts, a quiet one does not.
    Run("h = map.GetNearestFromGroup('squad', {950, 950, 0}).h\nalive = map.GetNumAliveInGroup('squad')");
    EXPECT_EQ(Number("h"), pNear->GetHandle());
    // The two are pFar and the dead pNear; pQuiet is the one left out.
    EXPECT_EQ(Number("alive"), 2);
    // Joining and leaving again gives a name that was used but has no member, unlike "nogroup",
    // which nobody ever joined.
    m_pMap->AddToNamedGroup(true, pNear, "empty");
    m_pMap->RemoveFromNamedGroup(pNear, "empty");
    Run("e = map.GetNearestFromGroup('empty', {0, 0, 0}) == nil\n"
        "none = select('#', map.GetNearestFromGroup('nogroup', {0, 0, 0}))");
    // Read straight from the stack, because neither Number nor Text can tell true from false.
    lua_getglobal(L, "e");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(Number("none"), 0);
    SetGlobal("far", pFar->GetHandle());
    Run("inside = map.UnitInGroup(far, 'squad')\nn = #map.GetNamedGroup('squad')");
    lua_getglobal(L, "inside");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    // The plain list holds all three members, the quiet one and the dead one included.
    EXPECT_EQ(Number("n"), 3);
}

TEST_F(MapLuaObjectsTest, MissionCommandInListOrder)
{
    CMapObject::Create(K("Xenolite"), Vec3{Fx(2000), Fx(2000), TFixp{}}, 0, nullptr, "", nullptr, 0);
    // The site is created before the finished post, and the query must answer with the first of
    // the two in the list. Its second result says whether the command is finished, so it is false
    // here although a finished post exists.
    CConstruction* pSite = CConstruction::Create(1, Vec3{Fx(2000), Fx(2000), TFixp{}},
                                                 &CMissionCommandConstruction::s_ClassRecord, K("TestCommandPost"));
    ASSERT_NE(pSite, nullptr);
    Actor* pPost = Make("TestCommandPost", 4000, 4000, 1);
    ASSERT_NE(MissionCommand::DynamicCast(pPost), nullptr);
    Run("post, done = map.GetMissionCommand(1)\nh = post.h\nflag = tostring(done)");
    EXPECT_EQ(Number("h"), pSite->GetHandle());
    EXPECT_EQ(Text("flag"), "false");
    Run("n = select('#', map.GetMissionCommand(2))");
    EXPECT_EQ(Number("n"), 0);
}

// The filter raises an error for the middle unit. Were that error passed on, luaL_dostring would
// fail and Run would report it; instead the walker after the failing unit must still be listed, in
// its original order.
TEST_F(MapLuaObjectsTest, EnumActorsLeavesOutTheUnitWhoseFilterFails)
{
    Actor* pFirst = Make("soldier", 1000, 1000, 2);
    Actor* pSecond = Make("soldier", 1200, 1000, 2);
    Actor* pThird = Make("walker", 1400, 1000, 2);
    SetGlobal("bad", pSecond->GetHandle());
    Run("t = map.EnumActors(2, function(a) if a.h == bad then error('no') end return true end)\n"
        "n = #t\nfirst = t[1].h\nsecond = t[2].h");
    EXPECT_EQ(Number("n"), 2);
    EXPECT_EQ(Number("first"), pFirst->GetHandle());
    EXPECT_EQ(Number("second"), pThird->GetHandle());
    Run("n = select('#', map.EnumActors(13, function() return true end))");
    EXPECT_EQ(Number("n"), 0);
}

TEST_F(MapLuaObjectsTest, AddActorsToActorGroupsStopsAtTheFirstNonActor)
{
    Actor* pLeader = Make("soldier", 1000, 1000, 2);
    Actor* pFirst = Make("soldier", 1200, 1000, 2);
    Actor* pLast = Make("soldier", 1400, 1000, 2);
    // The leader belongs to two groups, so a single call has to extend both of them.
    m_pMap->AddToNamedGroup(true, pLeader, "alpha");
    m_pMap->AddToNamedGroup(true, pLeader, "beta");
    SetGlobal("leader", pLeader->GetHandle());
    SetGlobal("first", pFirst->GetHandle());
    SetGlobal("last", pLast->GetHandle());
    // The text 'nobody' is no actor and ends the list there: pFirst, before it, is added, and
    // pLast, after it, is not.
    Run("map.AddActorsToActorGroups(leader, {first, 'nobody', last})");
    const std::vector<int32_t> kExpected{static_cast<int32_t>(pLeader->GetHandle()),
                                         static_cast<int32_t>(pFirst->GetHandle())};
    EXPECT_EQ(m_pMap->FindNamedGroup("alpha")->m_vecIds, kExpected);
    EXPECT_EQ(m_pMap->FindNamedGroup("beta")->m_vecIds, kExpected);
}

// pTemplate is never killed, yet the second case expects true, so its own state does not decide
// the answer. What does is its co-spawn and, unless the second argument is false, whether its
// spawns are used up: here 1 of 2.
TEST_F(MapLuaObjectsTest, GroupOfMobsDead)
{
    Mob* pTemplate = Mob::DynamicCast(Make("objects_mob", 1000, 1000, 0));
    Mob* pCopy = Mob::DynamicCast(Make("critter", 1100, 1000, 0));
    ASSERT_TRUE(pTemplate && pCopy);
    pTemplate->GetCoSpawns().push_back(pCopy->GetHandle());
    pTemplate->SetSpawnCount(1);
    m_pMap->AddToNamedGroup(true, pTemplate, "herd");
    struct Case
    {
        const char* pszCall;
        bool bCopyDead;
        bool bExpected;
    } kCases[] = {
        {"map.IsGroupOfMobsDead('herd')", true, false},         // 1 of 2 spawns
        {"map.IsGroupOfMobsDead('herd', false)", true, true},   // the count not asked
        {"map.IsGroupOfMobsDead('herd', false)", false, false}, // a co-spawn lives
    };
    for (const Case& c : kCases) {
        // The cases share one pCopy and run in order, so a copy that is already dead must not be
        // taken out of its faction a second time.
        if (c.bCopyDead && !pCopy->IsDead())
            Kill(*pCopy);
        // Only the dead bit is cleared; the faction entry that Kill removed is not put back.
        if (!c.bCopyDead)
            pCopy->SetStateBits(pCopy->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
        Run((std::string("r = tostring(") + c.pszCall + ")").c_str());
        EXPECT_EQ(Text("r"), c.bExpected ? "true" : "false") << c.pszCall << " " << c.bCopyDead;
    }
    Run("n = select('#', map.IsGroupOfMobsDead('nogroup'))");
    EXPECT_EQ(Number("n"), 0);
}

// The kinds follow the variables given at creation, not the definition: 'trash' gives the two
// units with neither variable, the walker among them, and 'soldier' gives all four. The faction
// may be a number or a text, as '2' shows.
TEST_F(MapLuaObjectsTest, PlayerUnitsByKind)
{
    CQVarObjectPtr spCommander(new CQVarList);
    spCommander->SetInt(K("commander"), 1);
    CQVarObjectPtr spOfficer(new CQVarList);
    spOfficer->SetInt(K("officer"), 1);
    Actor* pBoss = Make("soldier", 1000, 1000, 2, spCommander.Get());
    Actor* pAide = Make("soldier", 1200, 1000, 2, spOfficer.Get());
    Actor* pTrooperA = Make("soldier", 1400, 1000, 2);
    Actor* pTrooperB = Make("walker", 1600, 1000, 2);
    Run("t = map.GetPlayerUnits(2, 'trash')\nn = #t\na = t[1].h\nb = t[2].h\n"
        "c = map.GetPlayerUnits(2, 'commander')[1].h\nall = #map.GetPlayerUnits('2', 'soldier')\n"
        "only = tostring(map.IsPlayerForceOnlyWithOfficers(2))");
    EXPECT_EQ(Number("n"), 2);
    EXPECT_EQ(Number("a"), pTrooperA->GetHandle());
    EXPECT_EQ(Number("b"), pTrooperB->GetHandle());
    EXPECT_EQ(Number("c"), pBoss->GetHandle());
    EXPECT_EQ(Number("all"), 4);
    // The two units without a rank are enough to make the answer false.
    EXPECT_EQ(Text("only"), "false");
    (void)pAide;
}

TEST_F(MapLuaObjectsTest, RespawnOfAGroupOfMobsAtADrawnPlace)
{
    Mob* pMob = Mob::DynamicCast(Make("critter", 1000, 1000, 0));
    ASSERT_NE(pMob, nullptr);
    Kill(*pMob);
    m_pMap->AddToNamedGroup(true, pMob, "herd");
    // Every cell blocked: 50 pairs of draws, then nothing happens.
    for (int y = 0; y < m_iMapCells; ++y)
        for (int x = 0; x < m_iMapCells; ++x)
            m_pMap->SetCellWalkable(TGridCell{x, y}, false);
    CountingRandom kCounting;
    m_pMap->ScriptRandom(&kCounting);
    Run("map.RespawnMobGroupAtRandomPosition('herd')");
    // Each try draws one number per axis, so 50 tries make 100 draws.
    EXPECT_EQ(kCounting.m_iDraws, 100);
    EXPECT_TRUE(pMob->IsDead());
    // Draws of 250000 give 1600 (a quarter of 6400): that cell is blocked;
    // 500000 give 3200, whose cell is clear.
    for (int y = 0; y < m_iMapCells; ++y)
        for (int x = 0; x < m_iMapCells; ++x)
            m_pMap->SetCellWalkable(TGridCell{x, y}, x == 8 && y == 8 ? false : true);
    ScriptedRandom kScripted;
    // The first pair leads to the blocked cell (8, 8) and the second to a clear one. That makes
    // exactly two tries, hence the 4 draws checked below.
    kScripted.m_Values = {250000, 250000, 500000, 500000};
    m_pMap->ScriptRandom(&kScripted);
    Run("map.RespawnMobGroupAtRandomPosition('herd')");
    EXPECT_EQ(kScripted.m_iDraws, 4);
    EXPECT_FALSE(pMob->IsDead());
    EXPECT_EQ(FixpToDouble(pMob->GetPosition().x), 3200.0);
    EXPECT_EQ(FixpToDouble(pMob->GetPosition().y), 3200.0);
    xpoint3 kAggro;
    // The mob's aggro position has to move with it, or it would still refer to the place where it
    // died.
    ASSERT_TRUE(pMob->GetVar(K("aggro_pos"), kAggro));
    EXPECT_EQ(FixpToDouble(kAggro.m_axValues[0]), 3200.0);
    EXPECT_NE(pMob->FindController(&CMapPingController::s_ClassRecord), nullptr);
}
