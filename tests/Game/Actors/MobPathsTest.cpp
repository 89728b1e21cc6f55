// Mobs on behaviour paths: the step sequences of each path direction, the
// distance along a path with its legs measured flat, waiting for the herd,
// and the healing machine's choice between healing and attacking.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/MobPaths.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/script/TScriptReg.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
class MobPathsTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        std::ofstream(strData + "/db/test/mob_paths_test.dt") << "Unit paths_bot {\n\thull = 100\n\ttags = \"bot\"\n}\n"
                                                                  "Unit paths_target {\n\thull = 100\n}\n";
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        const CQScriptRegTable& kTable = GetScriptRegTable();
        for (int i = 0; i < kTable.GetCount(); i++) {
            const TScriptReg* pRecord = kTable.GetAt(i);
            if (pRecord->m_pszModule && std::strcmp(pRecord->m_pszModule, "actors") == 0 && pRecord->m_pszName &&
                pRecord->m_pszTable && std::strcmp(pRecord->m_pszTable, "Mob") == 0) {
                lua_pushcfunction(L, pRecord->m_pfnFunction);
                lua_setfield(L, -2, pRecord->m_pszName);
            }
        }
        lua_setglobal(L, "Mob");
        Run("_ACTORS = setmetatable({}, {__index = function(t, h) local a = {h = h}; rawset(t, h, a); return a end})");
    }
    void TearDown() override
    {
        lua_close(L);
        ActorFixture::TearDown();
    }
    void Run(const char* pszCode) { ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1); }
    std::string Text(const char* pszCode)
    {
        Run((std::string("r = tostring((") + pszCode + "))").c_str());
        lua_getglobal(L, "r");
        const std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_pop(L, 1);
        return s;
    }
    void SetGlobal(const char* pszName, double d)
    {
        lua_pushnumber(L, d);
        lua_setglobal(L, pszName);
    }
    // A path of the direction with waypoints at the points (x, y, z), linked
    // in order; the waypoints' handles.
    std::vector<uint32_t> MakePath(const char* pszName, const char* pszDirection,
                                   const std::vector<std::vector<double>>& vecPoints)
    {
        auto* pPath = new CBehaviorPath;
        pPath->SetVar(K("name"), str(CQString(pszName)));
        if (pszDirection)
            pPath->SetVar(K("direction"), str(CQString(pszDirection)));
        m_pMap->GetNamedThings().AddBehaviorPath(pPath);
        std::vector<CBaseBehaviorWaypoint*> vecMade;
        for (const std::vector<double>& p : vecPoints) {
            CMapObject* pObject = CMapObject::Create(K("rock"), Vec3{Fx(p[0]), Fx(p[1]), Fx(0)}, 0, nullptr, "",
                                                     &BehaviorWaypoint::s_ClassRecord, 0);
            auto* pWaypoint = CBaseBehaviorWaypoint::DynamicCast(pObject);
            EXPECT_NE(pWaypoint, nullptr);
            if (!pWaypoint)
                return {};
            // Held at the given height, off the ground.
            pWaypoint->SetStateBits(pWaypoint->GetStateBits() | CMapObject::STATE_NO_TERRAIN_SNAP);
            pWaypoint->SetPos(Vec3{Fx(p[0]), Fx(p[1]), Fx(p[2])});
            pWaypoint->SetPath(pPath);
            pPath->m_vecIds.push_back(static_cast<int32_t>(pWaypoint->GetHandle()));
            if (!vecMade.empty()) {
                vecMade.back()->SetNext(static_cast<int32_t>(pWaypoint->GetHandle()));
                pWaypoint->SetPrev(static_cast<int32_t>(vecMade.back()->GetHandle()));
            }
            vecMade.push_back(pWaypoint);
        }
        std::vector<uint32_t> vecHandles;
        for (CBaseBehaviorWaypoint* p : vecMade)
            vecHandles.push_back(p->GetHandle());
        return vecHandles;
    }
    Mob* MakeMob(double x, double y, uint32_t hWaypoint)
    {
        Mob* pMob = Mob::DynamicCast(Make("critter", x, y, 0));
        EXPECT_NE(pMob, nullptr);
        if (pMob)
            pMob->SetBehaviorWaypoint(hWaypoint);
        return pMob;
    }

    lua_State* L = nullptr;
};
}  // namespace

TEST_F(MobPathsTest, StepSequencesOfEachDirection)
{
    struct Case
    {
        const char* pszDirection;
        int iStart;   // index of the first waypoint
        // Per call: the index reached and whether the call answered true.
        std::vector<std::pair<int, bool>> vecSteps;
    } kCases[] = {
        {"ping_pong", 0, {{1, true}, {2, true}, {1, false}, {0, true}, {1, false}}},
        {"looped", 2, {{0, false}, {1, true}, {2, true}}},
        {"random", 0, {{0, false}, {0, false}}},
        {"clamped", 0, {{1, true}, {2, true}, {2, false}}},
    };
    int iPath = 0;
    for (const Case& c : kCases) {
        const std::string strName = "path" + std::to_string(iPath++);
        const std::vector<uint32_t> vecPoints =
            MakePath(strName.c_str(), c.pszDirection, {{100, 100, 0}, {600, 100, 0}, {1100, 100, 0}});
        ASSERT_EQ(vecPoints.size(), 3u);
        Mob* pMob = MakeMob(100, 400, vecPoints[static_cast<size_t>(c.iStart)]);
        ASSERT_NE(pMob, nullptr);
        SetGlobal("m", pMob->GetHandle());
        for (size_t i = 0; i < c.vecSteps.size(); ++i) {
            EXPECT_EQ(Text("Mob.ChooseNextBehaviorPoint(m)"), c.vecSteps[i].second ? "true" : "nil")
                << c.pszDirection << " call " << i;
            EXPECT_EQ(pMob->GetBehaviorWaypoint(), vecPoints[static_cast<size_t>(c.vecSteps[i].first)])
                << c.pszDirection << " call " << i;
        }
    }
    // Anything but a mob gets nothing.
    Actor* pPlain = Make("soldier", 300, 300, 1);
    SetGlobal("s", pPlain->GetHandle());
    Run("n = select('#', Mob.ChooseNextBehaviorPoint(s))");
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    lua_pop(L, 1);
}

TEST_F(MobPathsTest, PathDistanceMeasuresLegsFlat)
{
    // Legs 3000 and 4000 flat, with heights that a 3D measure would count.
    const std::vector<uint32_t> vecPoints =
        MakePath("hills", "clamped", {{1000, 1000, 0}, {4000, 1000, 400}, {4000, 5000, 0}});
    ASSERT_EQ(vecPoints.size(), 3u);
    auto* pMiddle = CBaseBehaviorWaypoint::DynamicCast(FindObjectByID(vecPoints[1]));
    ASSERT_EQ(pMiddle->GetPosition().z, Fx(400));
    auto* pLast = CBaseBehaviorWaypoint::DynamicCast(FindObjectByID(vecPoints[2]));
    pLast->SetVar(K("waypoint_radius"), fixp(Fx(250)));
    Mob* pMob = MakeMob(1000, 1000, vecPoints[0]);
    ASSERT_NE(pMob, nullptr);
    pMob->SetVar(K("waypoint_radius"), fixp(Fx(100)));
    // Within its waypoint's radius the walk starts at the mob: 3000 + 4000
    // less the target's 250.
    EXPECT_EQ(FixpToDouble(MobPaths::PathDistance(*pMob, vecPoints[2])), 6750.0);
    // Backwards on a clamped path nothing moves: never there.
    pMob->SetReversePath(true);
    pMob->SetBehaviorWaypoint(vecPoints[2]);
    EXPECT_EQ(MobPaths::PathDistance(*pMob, vecPoints[0]), MobPaths::Unreachable());
    // A waypoint of another path is never reached.
    const std::vector<uint32_t> vecOther = MakePath("other", "looped", {{100, 100, 0}, {200, 100, 0}});
    pMob->SetReversePath(false);
    pMob->SetBehaviorWaypoint(vecPoints[0]);
    EXPECT_EQ(MobPaths::PathDistance(*pMob, vecOther[0]), MobPaths::Unreachable());
}

TEST_F(MobPathsTest, WaitingForAStraggler)
{
    const std::vector<uint32_t> vecPoints = MakePath("trail", "clamped", {{500, 500, 0}, {3500, 500, 0}, {6500, 500, 0}});
    ASSERT_EQ(vecPoints.size(), 3u);
    // The leader stands at the last waypoint; the straggler at the first,
    // 6000 along the path behind it.
    Mob* pLeader = MakeMob(6500, 500, vecPoints[2]);
    Mob* pStraggler = MakeMob(500, 500, vecPoints[0]);
    ASSERT_TRUE(pLeader && pStraggler);
    pLeader->GetCoSpawns().push_back(pStraggler->GetHandle());
    SetGlobal("m", pLeader->GetHandle());
    auto* pLast = CBaseBehaviorWaypoint::DynamicCast(FindObjectByID(vecPoints[2]));
    struct Case
    {
        double dRadius;
        bool bDontWait;
        const char* pszExpected;
    } kCases[] = {
        {100, false, "true"},
        {-2, false, "nil"},   // the waypoint says never wait
        {100, true, "nil"},   // the straggler asks not to be waited for
    };
    for (const Case& c : kCases) {
        pLast->SetVar(K("waypoint_radius"), fixp(Fx(c.dRadius)));
        pStraggler->SetVar(K("dont_wait_for_me"), int_(c.bDontWait ? 1 : 0));
        EXPECT_EQ(Text("Mob.ShouldWaitForOthers(m)"), c.pszExpected) << c.dRadius << " " << c.bDontWait;
    }
}

TEST_F(MobPathsTest, TheHealingMachinesChoice)
{
    Actor* pMachine = Make("soldier", 2000, 2000, 1);
    Actor* pNearEnemy = Make("paths_target", 2500, 2000, 2);
    Actor* pFarEnemy = Make("paths_target", 3500, 2000, 2);
    Actor* pHurtFriend = Make("paths_bot", 2200, 2000, 1);
    ASSERT_TRUE(pMachine && pNearEnemy && pFarEnemy && pHurtFriend);
    // Need 3: 97 of 100.
    pHurtFriend->SetHealth(Fx(97));
    SetGlobal("me", pMachine->GetHandle());
    SetGlobal("near", pNearEnemy->GetHandle());
    SetGlobal("far", pFarEnemy->GetHandle());
    SetGlobal("friend", pHurtFriend->GetHandle());
    // Keep 0 and a targetable enemy as the current target: it stays.
    EXPECT_EQ(Text("Mob.FindMachineHealerTarget(me, 1500, 2000, far, 0, 5).h == far"), "true");
    // Minimum need 5 and a best need of 3: the nearest enemy in range wins.
    EXPECT_EQ(Text("Mob.FindMachineHealerTarget(me, 1500, 2000, nil, 0, 5).h == near"), "true");
    // No enemy within the attack range: the heal candidate after all.
    EXPECT_EQ(Text("Mob.FindMachineHealerTarget(me, 100, 2000, nil, 0, 5).h == friend"), "true");
    // A minimum need of 3 is met.
    EXPECT_EQ(Text("Mob.FindMachineHealerTarget(me, 1500, 2000, nil, 0, 3).h == friend"), "true");
}

TEST_F(MobPathsTest, APathNameHeadsForItsNearestWaypoint)
{
    // Two waypoints at the same distance from the mob: the first wins.
    const std::vector<uint32_t> vecPoints =
        MakePath("ridge", "ping_pong", {{4000, 1000, 0}, {1000, 2000, 0}, {1000, 0, 0}});
    ASSERT_EQ(vecPoints.size(), 3u);
    // Placed with its path: the start picks the waypoint.
    CQVarObjectPtr spVars(new CQVarList);
    spVars->SetVar(K("path"), str(CQString("ridge")));
    Mob* pMob = Mob::DynamicCast(Make("critter", 1000, 1000, 0, spVars.Get()));
    ASSERT_NE(pMob, nullptr);
    EXPECT_EQ(pMob->GetBehaviorWaypoint(), vecPoints[1]);
    str kDirection;
    ASSERT_TRUE(pMob->GetVar(K("path_direction"), kDirection));
    EXPECT_STREQ(kDirection.m_Text.GetText(), "ping_pong");
    pMob->SetPos(Vec3{Fx(3900), Fx(1000), Fx(0)});
    pMob->SetVar(K("path"), str(CQString("ridge")));
    EXPECT_EQ(pMob->GetBehaviorWaypoint(), vecPoints[0]);
    // No such path, or none named: no waypoint, and no path variables.
    pMob->SetVar(K("path"), str(CQString("nowhere")));
    EXPECT_EQ(pMob->GetBehaviorWaypoint(), 0u);
    EXPECT_FALSE(pMob->GetVar(K("path_direction"), kDirection));
    pMob->SetVar(K("path"), str(CQString("ridge")));
    pMob->SetVar(K("path"), str(CQString("")));
    EXPECT_EQ(pMob->GetBehaviorWaypoint(), 0u);
    // The spawn count answers as "respawn_count".
    pMob->SetSpawnCount(4);
    int_ kCount(0);
    ASSERT_TRUE(pMob->GetVar(K("respawn_count"), kCount));
    EXPECT_EQ(kCount.m_iValue, 4);
}

// Path distances over drawn waypoints, the same bits in every build.
TEST_F(MobPathsTest, PathDistancesOfDrawnPathsMatchAcrossBuilds)
{
    DeterminismDraw kDraw(139);
    DeterminismRecord kRecord;
    for (int iPath = 0; iPath < 4; ++iPath) {
        std::vector<std::vector<double>> vecPoints;
        for (int i = 0; i < 5; ++i) {
            const auto [iX, iFractionX] = kDraw.WholeAndFraction(3000);
            const auto [iY, iFractionY] = kDraw.WholeAndFraction(3000);
            const auto [iZ, iFractionZ] = kDraw.WholeAndFraction(200);
            vecPoints.push_back({3200.0 + iX + iFractionX / 32768.0, 3200.0 + iY + iFractionY / 32768.0,
                                 300.0 + iZ + iFractionZ / 32768.0});
        }
        const std::string strName = "drawn" + std::to_string(iPath);
        const std::vector<uint32_t> vecHandles =
            MakePath(strName.c_str(), iPath % 2 ? "ping_pong" : "looped", vecPoints);
        ASSERT_EQ(vecHandles.size(), 5u);
        const auto [iMobX, iMobFraction] = kDraw.WholeAndFraction(3000);
        const int iRadius = kDraw.Next() % 400;
        Mob* pMob = MakeMob(3200.0 + iMobX + iMobFraction / 32768.0, 3200.0, vecHandles[1]);
        ASSERT_NE(pMob, nullptr);
        pMob->SetVar(K("waypoint_radius"), fixp(Fx(iRadius)));
        for (size_t i = 0; i < vecHandles.size(); ++i) {
            const std::string strKey = strName + "." + std::to_string(i);
            const TFixp xDistance = MobPaths::PathDistance(*pMob, vecHandles[i]);
            // Both kinds of path lead to every one of their waypoints.
            EXPECT_NE(xDistance, MobPaths::Unreachable()) << strKey;
            kRecord.Add(strKey.c_str(), xDistance.m_uBits);
        }
    }
    WriteDeterminism(kRecord);
}
