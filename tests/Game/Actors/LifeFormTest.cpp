// Life forms: wander points within the square of their wander distance
// reached by a straight walk, the start back after 100 refused attempts,
// the same points from the same generator, the nature faction after a load,
// and the script function.
#include "Src/Game/Actors/LifeForm.h"

#include <cmath>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Map/MapGrid.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
double LifeD(TFixp x)
{
    return FixpToDouble(x);
}

class LifeFormTest : public ActorFixture
{
protected:
    // Null comes back if the object made is no LifeForm. ASSERT cannot be used in a function that
    // returns a value, so each caller checks the pointer itself.
    LifeForm* Deer(double x, double y)
    {
        LifeForm* p = LifeForm::DynamicCast(Make("deer", x, y, 3));
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The tests block their cells before BuildNavMesh, so that the mesh is built with the walls in
    // it.
    void Block(int i, int j) { m_pMap->SetCellWalkable(TGridCell{i, j}, false); }
};
}  // namespace

TEST_F(LifeFormTest, WanderPointsLieInTheSquareBeyondHalfTheDistanceOnThisSideOfAWall)
{
    // A wall of blocked cells at x 3600 to 3800.
    for (int j = 0; j < 32; ++j)
        Block(18, j);
    m_pMap->BuildNavMesh(false);
    // The wall begins 400 to the right of the deer, well within the 1000 a wander point may lie
    // away, so points behind it can be drawn and have to be refused.
    LifeForm* pDeer = Deer(3200, 3200);
    ASSERT_NE(pDeer, nullptr);
    EXPECT_EQ(pDeer->GetFaction(), 3);
    int iMoved = 0;
    for (int i = 0; i < 60; ++i)
    {
        // Null means the deer's own position. The call does not move the deer, so every point is
        // measured from (3200, 3200).
        const Vec3 p = pDeer->GetWanderDest(nullptr);
        const double dx = LifeD(p.x) - 3200, dy = LifeD(p.y) - 3200;
        EXPECT_EQ(LifeD(p.z), 0.0);
        // Getting the start back means that no point was found; such a result is not held to the
        // minimum distance and is not counted as a move.
        if (dx == 0 && dy == 0)
            continue;
        ++iMoved;
        // The lower limit is a true distance, the upper one holds for each axis, so a point in a
        // corner of the square may be up to about 1414 away.
        EXPECT_GT(std::hypot(dx, dy), 500.0);
        EXPECT_LE(std::abs(dx), 1000.0);
        EXPECT_LE(std::abs(dy), 1000.0);
        EXPECT_LT(LifeD(p.x), 3600.0) << "behind the wall";
    }
    EXPECT_GT(iMoved, 50);

    // A given start replaces the position.
    const Vec3 kStart{Fx(1200), Fx(1200), Fx(0)};
    const Vec3 p = pDeer->GetWanderDest(&kStart);
    EXPECT_LE(std::abs(LifeD(p.x) - 1200), 1000.0);
    EXPECT_LE(std::abs(LifeD(p.y) - 1200), 1000.0);
}

TEST_F(LifeFormTest, ABoxedInCreatureGetsItsStartAfter200Draws)
{
    // Blocked cells 14 and 18 of rows and columns 14 to 18 around (3300,
    // 3300): every point farther than 500 lies on or beyond them.
    for (int k = 14; k <= 18; ++k)
    {
        // The ring leaves cells 15 to 17 free, 3000 to 3600 on both axes. Their corners are about
        // 424 from the centre, less than the 500 a point must exceed, so no attempt can succeed.
        Block(k, 14);
        Block(k, 18);
        Block(14, k);
        Block(18, k);
    }
    m_pMap->BuildNavMesh(false);
    LifeForm* pDeer = Deer(3300, 3300);
    ASSERT_NE(pDeer, nullptr);
    m_pMap->GetRandomQuiet()->Seed(2026);
    const Vec3 p = pDeer->GetWanderDest(nullptr);
    EXPECT_EQ(LifeD(p.x), 3300.0);
    EXPECT_EQ(LifeD(p.y), 3300.0);
    // The second generator starts from the same seed and skips 200 numbers, two for each of 100
    // attempts. The next numbers agree only if the search drew exactly that many.
    CQMTRandom kReference;
    kReference.Seed(2026);
    for (int i = 0; i < 200; ++i)
        kReference.Next();
    EXPECT_EQ(m_pMap->GetRandomQuiet()->Next(), kReference.Next());
}

TEST_F(LifeFormTest, TwoRunsPickTheSamePoints)
{
    m_pMap->BuildNavMesh(false);
    LifeForm* pDeer = Deer(3000, 2000);
    ASSERT_NE(pDeer, nullptr);
    std::vector<uint32_t> vecRuns[2];
    for (std::vector<uint32_t>& vecRun : vecRuns)
    {
        // Seeding again before each run puts the generator back to the same start.
        m_pMap->GetRandomQuiet()->Seed(77);
        for (int i = 0; i < 20; ++i)
        {
            const Vec3 p = pDeer->GetWanderDest(nullptr);
            // The raw bits are compared, so even the smallest difference in a coordinate counts.
            vecRun.push_back(p.x.m_uBits);
            vecRun.push_back(p.y.m_uBits);
        }
    }
    EXPECT_EQ(vecRuns[0], vecRuns[1]);
    DeterminismRecord kRecord;
    // Each point was stored as x and then y, so even places are x and odd ones y.
    for (size_t i = 0; i < vecRuns[0].size(); ++i)
        kRecord.Add(i % 2 ? "y" : "x", vecRuns[0][i]);
    WriteDeterminism(kRecord);
}

TEST_F(LifeFormTest, ALoadedLifeFormIsInTheNatureFaction)
{
    CQVarList* pTree = new CQVarList;
    pTree->AddRef();
    pTree->SetVar(CQSID("ID", true), str(CQString("deer")));
    pTree->GetChild(CQSID("$vars", true), true)->SetVar(CQSID("faction", true), int_(3));
    LifeForm* pDeer = LifeForm::DynamicCast(CreateObjectByName("LifeForm"));
    ASSERT_NE(pDeer, nullptr);
    // The object comes from CreateObjectByName and not from Make, so the test holds its own
    // reference and ends it with Done before letting go.
    pDeer->AddRef();
    ASSERT_TRUE(pDeer->LoadVars(*pTree));
    EXPECT_EQ(pDeer->GetFaction(), LifeForm::NATURE_FACTION);
    pDeer->Done();
    pDeer->Release();
    pTree->Release();
}

TEST_F(LifeFormTest, TheScriptFunctionOfTheLifeFormClass)
{
    m_pMap->BuildNavMesh(false);
    LifeForm* pDeer = Deer(3200, 3200);
    Actor* pOther = Make("walker", 1000, 1000, 3);
    ASSERT_NE(pDeer, nullptr);
    ASSERT_NE(pOther, nullptr);
    TScriptState kState;
    CreateMainLuaState(kState);
    ASSERT_NE(kState.m_pState, nullptr);
    lua_State* L = kState.m_pState;
    OpenScriptLibraries(kState);
    RegisterScriptClasses(kState);
    CreateScriptEnvironment(L, "actors");

    // (handle or table, point or nil) -> the number of results and the point.
    auto Call = [&](auto pushActor, bool bPoint, xpoint3& rkOut) {
        const int iTop = lua_gettop(L);
        lua_getglobal(L, "actors");
        lua_getfield(L, -1, "LifeForm");
        lua_getfield(L, -1, "GetWanderDest");
        pushActor();
        if (bPoint)
            xpoint3(Fx(1200), Fx(1200), Fx(0)).ToLua(L);
        EXPECT_EQ(lua_pcall(L, bPoint ? 2 : 1, LUA_MULTRET, 0), 0);
        // The call removes the function and its arguments but leaves the two tables below them,
        // hence the 2. From an empty stack, one result gives a top of 3 and 3 - 0 - 2 = 1.
        const int nResults = lua_gettop(L) - iTop - 2;
        if (nResults == 1) {
            EXPECT_TRUE(rkOut.FromLua(L, -1));
        }
        lua_settop(L, iTop);
        return nResults;
    };
    const double dHandle = static_cast<double>(pDeer->GetHandle());
    xpoint3 kPoint;
    // The same seed before the script call and before the direct one makes both draw the same
    // numbers, so the points must be equal bit for bit.
    m_pMap->GetRandomQuiet()->Seed(5);
    ASSERT_EQ(Call([&] { lua_pushnumber(L, dHandle); }, false, kPoint), 1);
    m_pMap->GetRandomQuiet()->Seed(5);
    const Vec3 kDirect = pDeer->GetWanderDest(nullptr);
    EXPECT_EQ(kPoint.m_axValues[0], kDirect.x);
    EXPECT_EQ(kPoint.m_axValues[1], kDirect.y);

    // The actor's script table (its field "h") and a given start point.
    m_pMap->GetRandomQuiet()->Seed(6);
    const auto PushTable = [&] {
        lua_newtable(L);
        lua_pushnumber(L, dHandle);
        lua_setfield(L, -2, "h");
    };
    ASSERT_EQ(Call(PushTable, true, kPoint), 1);
    m_pMap->GetRandomQuiet()->Seed(6);
    const Vec3 kStart{Fx(1200), Fx(1200), Fx(0)};
    const Vec3 kFromStart = pDeer->GetWanderDest(&kStart);
    EXPECT_EQ(kPoint.m_axValues[0], kFromStart.x);
    EXPECT_EQ(kPoint.m_axValues[1], kFromStart.y);

    // No life form: no result.
    const double dOther = static_cast<double>(pOther->GetHandle());
    // The walker is an actor but no LifeForm. Like nil and the handle 0 it gives no result at all,
    // not a nil.
    EXPECT_EQ(Call([&] { lua_pushnumber(L, dOther); }, false, kPoint), 0);
    EXPECT_EQ(Call([&] { lua_pushnil(L); }, false, kPoint), 0);
    EXPECT_EQ(Call([&] { lua_pushnumber(L, 0.0); }, false, kPoint), 0);
    lua_close(L);
}
