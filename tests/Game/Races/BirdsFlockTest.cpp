// The bird flocks: their size from "birds_num", what makes Init fail, the
// flock's cycle with its intervals, the birds' answer to it and the birds'
// script functions.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>

#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Races/BirdsFixture.h"

namespace
{
// A draw of 500000 makes every range its middle: 500000 mod 1000001 / 1e6.
const uint32_t kMiddleDraw = 500000;

// Walks the whole registration table for an entry of that name under table "Bird" in module
// "actors". The three name pointers may be null in an entry, so each is tested before its strcmp.
// No match gives null, which Call reports as a failed expectation.
TScriptFunction BirdFunction(const char* pszName)
{
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); ++i) {
        const TScriptReg* p = kTable.GetAt(i);
        if (p->m_pszName && p->m_pszTable && !std::strcmp(p->m_pszName, pszName) &&
            !std::strcmp(p->m_pszTable, "Bird") && p->m_pszModule && !std::strcmp(p->m_pszModule, "actors"))
            return p->m_pfnFunction;
    }
    return nullptr;
}

struct TCountCase
{
    const char* m_pszName;
    const char* m_pszFlock;
    // The one value the scripted random holds while Init runs. A "low,high" range takes low + draw
    // mod (high - low + 1).
    uint32_t m_uDraw;
    size_t m_uBirds;
};

// For "3,7" the divisor is 5: a draw of 4 gives the top, 3 + 4 = 7, and a draw of 5 wraps round to
// 3. The single number 5 ignores the draw of 12.
const TCountCase kCountCases[] = {
    {"RangeDrawTwelve", "FlockRange", 12, 5},   // 3 + 12 mod 5
    {"RangeDrawFour", "FlockRange", 4, 7},
    {"RangeDrawFive", "FlockRange", 5, 3},
    {"SingleNumber", "FlockFive", 12, 5},
    {"NoNumber", "FlockNone", 12, 0},
    {"BackwardsRangeIsItsFirstNumber", "FlockBackwards", 12, 7},
    {"AFlockHoldsAtMost256", "FlockHuge", 12, 256},
};
}  // namespace

// Holds the map's random source and clock in the test's hands: draws come from m_Random, time
// moves by At, and flocks made by Flock are ended in TearDown.
class BirdsFlockTest : public BirdsFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since the next line already needs its map.
        BirdsFixture::SetUp();
        m_pMap->ScriptRandom(&m_Random);
        m_Random.m_Values = {kMiddleDraw};
    }
    void TearDown() override
    {
        // Flocks end while the map still stands and still has its random source. The map then lets
        // go of m_Random, which is a member of this fixture, before the base's TearDown runs.
        for (CBirdsFlock* p : m_Flocks)
            EndFlock(p);
        m_Flocks.clear();
        m_pMap->ScriptRandom(nullptr);
        BirdsFixture::TearDown();
    }
    CBirdsFlock* Flock(const char* pszDefinition, bool bExpected = true)
    {
        CBirdsFlock* pFlock = NewFlock();
        // Listed before Init, so a flock whose Init fails is still ended in TearDown. The point
        // (1000, 1000, 400) is the centre that the position checks below count from.
        m_Flocks.push_back(pFlock);
        EXPECT_EQ(pFlock->Init(K(pszDefinition), Vec3{Fx(1000), Fx(1000), Fx(400)}), bExpected) << pszDefinition;
        return pFlock;
    }
    Bird* First(CBirdsFlock* pFlock)
    {
        // Null for an empty flock and also when the first member is not a Bird, so callers have to
        // check it before use.
        return pFlock->GetBoids().empty() ? nullptr : Bird::DynamicCast(pFlock->GetBoids().front());
    }
    void At(double dSeconds)
    {
        // Moves the clock and nothing else: flock and bird react at the next Update or Process the
        // test calls.
        m_pMap->SetLogicTime(Fx(dSeconds));
    }
    // The function's results for the bird, as numbers (a point counts as
    // its three coordinates).
    std::vector<double> Call(const char* pszFunction, Bird& kBird)
    {
        std::vector<double> vec;
        TScriptFunction pfn = BirdFunction(pszFunction);
        EXPECT_NE(pfn, nullptr) << pszFunction;
        if (!pfn)
            return vec;
        // A state that knows the vector classes, so a point reads by field.
        TScriptState kScript;
        CreateMainLuaState(kScript);
        OpenScriptLibraries(kScript);
        RegisterScriptClasses(kScript);
        lua_State* L = kScript.m_pState;
        lua_pushnumber(L, kBird.GetHandle());
        // The function is called directly and not through lua_call, so the handle stays on the
        // stack and the n results are the topmost slots. The loop therefore starts at top - n + 1.
        const int n = pfn(L);
        for (int i = lua_gettop(L) - n + 1; i <= lua_gettop(L); ++i) {
            if (lua_isuserdata(L, i)) {
                for (const char* pszAxis : {"x", "y", "z"}) {
                    // lua_getfield pushes the coordinate and the pop takes it off again, which
                    // keeps lua_gettop steady for the loop condition that reads it on each round.
                    lua_getfield(L, i, pszAxis);
                    vec.push_back(lua_tonumber(L, -1));
                    lua_pop(L, 1);
                }
            } else {
                vec.push_back(lua_tonumber(L, i));
            }
        }
        lua_close(L);
        return vec;
    }

    ScriptedRandom m_Random;
    std::vector<CBirdsFlock*> m_Flocks;
};

class BirdsFlockCountTest : public BirdsFlockTest, public ::testing::WithParamInterface<TCountCase>
{
};

TEST_P(BirdsFlockCountTest, BirdsNumGivesTheFlockSize)
{
    const TCountCase& k = GetParam();
    // Has to be set before Flock, because the size is drawn inside Init.
    m_Random.m_Values = {k.m_uDraw};
    CBirdsFlock* pFlock = Flock(k.m_pszFlock);
    EXPECT_EQ(pFlock->GetBoids().size(), k.m_uBirds);
    EXPECT_EQ(pFlock->GetMemberCount(), static_cast<int>(k.m_uBirds));
}

// The case names become part of the test names, so they must be unique and made of characters
// gtest accepts there, without spaces.
INSTANTIATE_TEST_SUITE_P(Counts, BirdsFlockCountTest, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<TCountCase>& info) {
                             return std::string(info.param.m_pszName);
                         });

// With two birds a missing offset or one of two parts makes Init fail before any bird is kept, and
// so does an unknown definition. A flock of one needs no offset: FlockLand has none and its Init
// succeeds.
TEST_F(BirdsFlockTest, TwoBirdsNeedAThreePartOffset)
{
    EXPECT_TRUE(Flock("FlockNoOffset", false)->GetBoids().empty());
    EXPECT_TRUE(Flock("FlockShortOffset", false)->GetBoids().empty());
    EXPECT_TRUE(Flock("NoSuchFlock", false)->GetBoids().empty());
}

TEST_F(BirdsFlockTest, BirdsStartInTheOffsetBoxWithTheDefinitionsParameters)
{
    // Draws of 0 put every bird at the box's low corner.
    m_Random.m_Values = {0};
    CBirdsFlock* pFlock = Flock("FlockFive");
    ASSERT_EQ(pFlock->GetBoids().size(), 5u);
    Bird* pBird = First(pFlock);
    ASSERT_NE(pBird, nullptr);
    // The box of 300 x 300 x 100 is centred on the flock's point, so its low corner is (-150,
    // -150, -50) and the bird stands at x = 1000 - 150 = 850.
    EXPECT_NEAR(FixpToDouble(pBird->GetBirdOffset().x), -150, 1e-3);
    EXPECT_NEAR(FixpToDouble(pBird->GetBirdOffset().z), -50, 1e-3);
    EXPECT_NEAR(FixpToDouble(pBird->GetPosition().x), 850, 1e-3);
    EXPECT_EQ(pBird->GetState(), Bird::BIRD_NOT_STARTED);
    // FlockFive names no flags, and flying alone is what it gets.
    EXPECT_EQ(pFlock->GetFlags(), CBirdsFlock::FLOCK_FLY);

    CBirdsFlock* pLand = Flock("FlockLand");
    Bird* pLander = First(pLand);
    ASSERT_NE(pLander, nullptr);
    EXPECT_NEAR(FixpToDouble(pLander->GetParams().m_xAltitude), 300, 1e-6);
    // keep_distance_radius ends up as the separation radius. The definition says nothing of
    // cohesion, so 500 is the default.
    EXPECT_NEAR(FixpToDouble(pLander->GetParams().m_xSeparationRadius), 150, 1e-6);
    EXPECT_NEAR(FixpToDouble(pLander->GetParams().m_xCohesionRadius), 500, 1e-6);
}

TEST_F(BirdsFlockTest, ABirdOfAnotherClassIsNotAdded)
{
    // "walker" is not a Bird. Init still succeeds, as Flock expects by default, and the flock
    // simply stays empty.
    CBirdsFlock* pFlock = Flock("FlockPlain");
    EXPECT_TRUE(pFlock->GetBoids().empty());
}

TEST_F(BirdsFlockTest, WithoutLandTheFlockKeepsFlying)
{
    CBirdsFlock* pFlock = Flock("FlockFlyOnly");
    // 300 seconds span several flying intervals of 20 to 40 seconds, so a flock that was able to
    // land would have left this state.
    for (int t = 1; t <= 300; ++t) {
        At(t);
        pFlock->Update();
        ASSERT_EQ(pFlock->GetState(), CBirdsFlock::FLOCK_FLYING) << t;
    }
}

TEST_F(BirdsFlockTest, TheFlockCyclesWithTheIntervalsAndTellsItsBirds)
{
    CBirdsFlock* pFlock = Flock("FlockLand");
    Bird* pBird = First(pFlock);
    ASSERT_NE(pBird, nullptr);
    // A new flock counts as landed with no interval running, which is why the first Update already
    // sends it up.
    EXPECT_EQ(pFlock->GetState(), CBirdsFlock::FLOCK_LANDED);
    At(1);
    pFlock->Update();
    EXPECT_EQ(pFlock->GetState(), CBirdsFlock::FLOCK_FLYING);
    EXPECT_NEAR(FixpToDouble(pFlock->GetNextPhaseTime()), 31, 1e-3);   // 1 + the middle of 20..40
    // The flock's Update itself put the bird in flight; Process is not called in this test.
    EXPECT_EQ(pBird->GetState(), Bird::BIRD_FLYING);
    EXPECT_EQ(pBird->GetRuleFlags(), 0x1000fu);
    // Exactly at the phase's end nothing changes yet: the time has to be past it, as it is at
    // 31.05.
    At(31);
    pFlock->Update();
    EXPECT_EQ(pFlock->GetState(), CBirdsFlock::FLOCK_FLYING);
    At(31.05);
    pFlock->Update();
    ASSERT_EQ(pFlock->GetState(), CBirdsFlock::FLOCK_LANDING);
    // The landing is given 30 seconds, 31.05 + 30. Its first half is 15 seconds, whose middle is
    // the 7.5 expected of the bird below.
    EXPECT_NEAR(FixpToDouble(pFlock->GetNextPhaseTime()), 61.05, 1e-3);
    EXPECT_NEAR(FixpToDouble(pFlock->GetLandingPoint().x), FixpToDouble(pBird->GetPosition().x), 1e-3);
    // A flying bird leaves at a moment in the first half of the landing.
    EXPECT_NEAR(FixpToDouble(pBird->GetNextPhaseTime()), 31.05 + 7.5, 1e-3);
    EXPECT_EQ(pBird->GetRuleFlags(), 0xc000fu);
    At(61.1);
    pFlock->Update();
    EXPECT_EQ(pFlock->GetState(), CBirdsFlock::FLOCK_LANDED);
    EXPECT_NEAR(FixpToDouble(pFlock->GetNextPhaseTime()), 86.1, 1e-3);   // the middle of 20..30
    At(86.15);
    pFlock->Update();
    EXPECT_EQ(pFlock->GetState(), CBirdsFlock::FLOCK_FLYING);
    EXPECT_NEAR(FixpToDouble(pFlock->GetNextPhaseTime()), 116.15, 1e-3);
}

TEST_F(BirdsFlockTest, ProcessTakesTheBirdThroughItsStates)
{
    // The flock is not updated here, so it stays in its first state, landed, while Process alone
    // moves the bird on.
    CBirdsFlock* pFlock = Flock("FlockLand");
    Bird* pBird = First(pFlock);
    ASSERT_NE(pBird, nullptr);
    At(1);
    EXPECT_NEAR(FixpToDouble(pBird->Process()), 1, 1e-6);
    EXPECT_EQ(pBird->GetState(), Bird::BIRD_FLYING);
    // Past its landing moment it descends to the landing point moved by at
    // most 50 (the middle draw: none).
    pBird->SetNextPhaseTime(Fx(5));
    At(6);
    pBird->Process();
    EXPECT_EQ(pBird->GetState(), Bird::BIRD_LANDING);
    EXPECT_EQ(pBird->GetRuleFlags(), static_cast<uint32_t>(Bird::RULE_DESCEND));
    EXPECT_NEAR(FixpToDouble(pBird->GetLandingDestination().x), FixpToDouble(pFlock->GetLandingPoint().x), 1e-3);
    // Low, then touching.
    pBird->SetPos(Vec3{Fx(1000), Fx(1000), Fx(200)});
    pBird->Process();
    EXPECT_EQ(pBird->GetSubState(), 1);
    pBird->SetPos(Vec3{Fx(1000), Fx(1000), Fx(5)});
    EXPECT_NEAR(FixpToDouble(pBird->Process()), 0, 1e-6);
    EXPECT_EQ(pBird->GetState(), Bird::BIRD_LANDED);
    EXPECT_EQ(pBird->GetRuleFlags(), 0u);
    // The flock is still landed (its first state): the bird takes its
    // moment to rise, and rises past it joining the flying birds.
    EXPECT_NE(pBird->GetNextPhaseTime(), TFixp{});
    // The moment must be past, not just reached, hence the extra 0.05.
    At(FixpToDouble(pBird->GetNextPhaseTime()) + 0.05);
    pBird->Process();
    EXPECT_EQ(pBird->GetState(), Bird::BIRD_FLYING);
    // The flags of the flying phase, with 0x140000 added on the rise.
    EXPECT_EQ(pBird->GetRuleFlags(), 0x1000fu | 0x140000u);
}

TEST_F(BirdsFlockTest, GroundPatternOnlyForLandedBirdsAndTheWalkOnlyWithWalk)
{
    CBirdsFlock* pLand = Flock("FlockLand");
    CBirdsFlock* pWalk = Flock("FlockWalk");
    Bird* pLander = First(pLand);
    Bird* pWalker = First(pWalk);
    ASSERT_TRUE(pLander && pWalker);
    pLander->SetStateFlying();
    EXPECT_TRUE(Call("GetGroundPattern", *pLander).empty());
    EXPECT_EQ(Call("GetFlyTemplate", *pLander), std::vector<double>{1});   // 1 + 500000 mod 2
    EXPECT_EQ(Call("GetExitPoint", *pLander).size(), 3u);
    for (Bird* p : {pLander, pWalker}) {
        p->SetPos(Vec3{Fx(1000), Fx(1000), Fx(0)});
        p->SetStateLanded();
    }
    EXPECT_EQ(Call("GetGroundPattern", *pLander), std::vector<double>{1.25});
    EXPECT_EQ(Call("GetFlyTemplate", *pLander), std::vector<double>{5});
    // Delay, the walk target (no move with the middle draw) and the walk time.
    const std::vector<double> vec = Call("GetGroundPattern", *pWalker);
    // Three script results make five numbers, since Call spreads the point into x, y and z: the
    // delay is at 0, the target at 1 to 3 and the walk time at 4.
    ASSERT_EQ(vec.size(), 5u);
    EXPECT_DOUBLE_EQ(vec[0], 1.25);
    EXPECT_NEAR(vec[1], 1000, 1e-3);
    EXPECT_NEAR(vec[2], 1000, 1e-3);
    EXPECT_DOUBLE_EQ(vec[4], 1.25);
}

TEST_F(BirdsFlockTest, AClosingMapsFlockEndsNoBird)
{
    CBirdsFlock* pFlock = Flock("FlockFive");
    ASSERT_EQ(pFlock->GetBoids().size(), 5u);
    // The handle is kept instead of the pointer, as it can still be looked up once the bird is
    // gone.
    const uint32_t hFirst = pFlock->GetBoids().front()->GetHandle();
    // While this is set DeleteAll leaves both list and birds alone. It has to be cleared again for
    // the second DeleteAll, and for the one TearDown makes on the then empty flock.
    m_pMap->SetTearingDown(true);
    pFlock->DeleteAll();
    m_pMap->SetTearingDown(false);
    EXPECT_EQ(pFlock->GetBoids().size(), 5u);
    EXPECT_NE(FindObjectByID(hFirst), nullptr);
    // Open again, the flock ends its birds.
    pFlock->DeleteAll();
    EXPECT_TRUE(pFlock->GetBoids().empty());
    EXPECT_EQ(FindObjectByID(hFirst), nullptr);
}
