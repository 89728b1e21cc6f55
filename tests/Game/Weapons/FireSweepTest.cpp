/*
 * Makes fire sweeps from definitions written into the test data, steps them by hand and checks
 * when the ring burns, whom it burns and when the sweep ends. A test sets the logic time, places
 * its actors, creates a sweep and passes a list of times to the stepping helper, which can note
 * each actor's hull after each step. The checks then read that table, the step index of the end,
 * the spots on the map and the sweep's own variables. The last test also writes its results out as
 * a determinism record.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Weapons/FireSweep.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
class FireSweepTest : public ActorFixture
{
protected:
    // The definitions differ in what they leave out: Harmless has no damage and no spot, Still has
    // no expand_speed. Harmless and Still run on the same map in one test, so a spot_def on
    // Harmless would upset the count of one spot there.
    void AddDataFiles(const std::string& strData) override
    {
        std::ofstream(strData + "/db/test/fire_sweep.dt") << "CFireSweep Sweep {\n"
                                                             "\tradius = 600\n"
                                                             "\texpand_speed = 200\n"
                                                             "\tspot_def = \"Spot\"\n"
                                                             "\tdamage = 30\n"
                                                             "}\n"
                                                             "CFireSweep Harmless {\n"
                                                             "\tradius = 600\n"
                                                             "\texpand_speed = 200\n"
                                                             "}\n"
                                                             "CFireSweep Still {\n"
                                                             "\tradius = 600\n"
                                                             "\tspot_def = \"Spot\"\n"
                                                             "\tdamage = 30\n"
                                                             "}\n"
                                                             "CGameObject Spot {\n"
                                                             "}\n";
    }
    CFireSweep* Sweep(const char* pszId, double x, double y, uint32_t hSource)
    {
        // The list is reference counted: the reference taken here keeps it alive through Create
        // and is given back right after. A source handle of 0 stands for a sweep without a source.
        CQVarList* pVars = new CQVarList;
        pVars->AddRef();
        pVars->SetVar(K("src_handle"), int_(static_cast<int32_t>(hSource)));
        CMapObject* pMade = CMapObject::Create(K(pszId), Vec3{Fx(x), Fx(y), Fx(0)}, 0, pVars, "", nullptr, 0);
        pVars->Release();
        return CFireSweep::DynamicCast(pMade);
    }
    int Spots()
    {
        int n = 0;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, nullptr, false);
        // Spots are told apart by their definition's id, and objects without a definition are
        // passed over.
        while (CMapObject* pObject = it.Next())
            if (pObject->GetDefinition() && pObject->GetDefinition()->m_kId == K("Spot"))
                ++n;
        return n;
    }
    // Steps the sweep at the times until it answers 4; the step at which it
    // ended (its index), or -1.
    int StepUntilEnd(CFireSweep& kSweep, const std::vector<double>& times, std::vector<std::vector<double>>* pHealth,
                     const std::vector<Actor*>& actors)
    {
        for (size_t i = 0; i < times.size(); ++i) {
            m_pMap->SetLogicTime(Fx(times[i]));
            const int32_t iResult = kSweep.UpdatePhase2(Fx(times[i]));
            // Hulls are noted before the result is tested, so the ending step has its row too and
            // row i belongs to times[i]. An end at index 5 leaves six rows.
            if (pHealth) {
                pHealth->emplace_back();
                for (Actor* a : actors)
                    pHealth->back().push_back(FixpToDouble(a->GetCurHull()));
            }
            if (iResult == 4)
                return static_cast<int>(i);
        }
        return -1;
    }
};
}  // namespace

// Radius 600 at 200 a second in half-second steps: 100, 200, 300 (not past
// half), 400 (burns), 500, 600 (ends, at 3 s).
TEST_F(FireSweepTest, TheRingBurnsOncePastHalfItsRadiusAndEndsAtItsRadius)
{
    m_pMap->SetLogicTime(Fx(0));
    Actor* pSource = Make("walker", 1000, 1000, 1);
    // From the centre the three stand at 100, 590 and 700, against a radius of 600.
    Actor* pNear = Make("walker", 1100, 1000, 2);
    Actor* pEdge = Make("walker", 1000, 1590, 2);
    Actor* pFar = Make("walker", 1000, 1700, 2);
    ASSERT_TRUE(pSource && pNear && pEdge && pFar);
    CFireSweep* pSweep = Sweep("Sweep", 1000, 1000, pSource->GetHandle());
    ASSERT_NE(pSweep, nullptr);
    EXPECT_EQ(FixpToDouble(pSweep->GetExpandSpeed()), 200.0);
    const std::vector<Actor*> actors = {pSource, pNear, pEdge, pFar};
    std::vector<std::vector<double>> health;
    // The 3.5 is there to expose a late end; when the sweep ends at 3 s it is not stepped.
    const int iEnd = StepUntilEnd(*pSweep, {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5}, &health, actors);
    EXPECT_EQ(iEnd, 5);
    // The centre spot in the first step, and no other.
    EXPECT_EQ(Spots(), 1);
    // Places within 600 of the centre have x from 400 to 1600, so a negative x is no place in this
    // sweep.
    EXPECT_LT(pSweep->GetSpotPoint(0).x, Fx(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(health[i], (std::vector<double>{100, 100, 100, 100})) << i;
    // The burn takes in the full radius, not the ring's current one: at index 3 the ring is at
    // 400, yet the actor at 590 drops from 100 to 70. Later rows stay at 70 because the burn
    // happens once, and the source at the centre is spared.
    for (size_t i = 3; i < health.size(); ++i)
        EXPECT_EQ(health[i], (std::vector<double>{100, 70, 70, 100})) << i;
    int iDone = 0;
    EXPECT_TRUE(pSweep->GetInt(K("damage_done"), iDone));
    EXPECT_EQ(iDone, 1);
}

// Sixteenths of a second: R = 12.5 per step; past 300 first at 1.5625 s.
TEST_F(FireSweepTest, TheBurnComesInTheFirstStepPastOneAndAHalfSeconds)
{
    m_pMap->SetLogicTime(Fx(0));
    Actor* pTarget = Make("walker", 1200, 1000, 2);
    ASSERT_NE(pTarget, nullptr);
    CFireSweep* pSweep = Sweep("Sweep", 1000, 1000, 0);
    ASSERT_NE(pSweep, nullptr);
    std::vector<double> times;
    // Index i holds (i + 1) / 16 s, so the ring stands at exactly 300 at index 23 and at 312.5 at
    // index 24. That pins the burn to strictly past half. The list runs to 3.75 s, beyond the
    // expected end.
    for (int k = 1; k <= 60; ++k)
        times.push_back(k / 16.0);
    std::vector<std::vector<double>> health;
    EXPECT_EQ(StepUntilEnd(*pSweep, times, &health, {pTarget}), 47);   // 48 / 16 = 3 s
    EXPECT_EQ(health[23][0], 100.0);   // 1.5 s: R = 300
    EXPECT_EQ(health[24][0], 70.0);    // 1.5625 s
}

// No "damage": burns for 0; no speed and no animation: one step.
TEST_F(FireSweepTest, NoDamageBurnsForNothingAndNoSpeedEndsInTheFirstStep)
{
    m_pMap->SetLogicTime(Fx(0));
    Actor* pTarget = Make("walker", 1200, 1000, 2);
    ASSERT_NE(pTarget, nullptr);
    CFireSweep* pHarmless = Sweep("Harmless", 1000, 1000, 0);
    ASSERT_NE(pHarmless, nullptr);
    // The ring reaches 200, 400 and 600, so the burn falls in the second step and the end in the
    // third. The burn is marked as done even though it took nothing.
    EXPECT_EQ(StepUntilEnd(*pHarmless, {1.0, 2.0, 3.0}, nullptr, {}), 2);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(100));
    int iDone = 0;
    EXPECT_TRUE(pHarmless->GetInt(K("damage_done"), iDone));
    EXPECT_EQ(iDone, 1);

    CFireSweep* pStill = Sweep("Still", 1000, 1000, 0);
    ASSERT_NE(pStill, nullptr);
    // The steps above left the logic time at 3, so these times carry on from there. The single
    // step places the spot, burns and ends, and the 30 lost is all from this sweep.
    EXPECT_EQ(StepUntilEnd(*pStill, {3.05, 3.1}, nullptr, {}), 0);
    EXPECT_EQ(Spots(), 1);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(70));
}

// Six actors at drawn places around a sweep stepped at the map's 0.05 s.
TEST_F(FireSweepTest, ASweepAmongSixActorsIsTheSameInEveryBuild)
{
    m_pMap->SetLogicTime(Fx(0));
    // The fixed seed and the order of the draws, x before y for each actor, decide the places;
    // changing either changes the recorded results.
    DeterminismDraw kDraw(147);
    std::vector<Actor*> actors;
    for (int i = 0; i < 6; ++i) {
        const auto [iX, iFractionX] = kDraw.WholeAndFraction(700);
        const auto [iY, iFractionY] = kDraw.WholeAndFraction(700);
        const double x = 2000 + iX + iFractionX / 32768.0;
        const double y = 2000 + iY + iFractionY / 32768.0;
        actors.push_back(Make("walker", x, y, 2));
        ASSERT_NE(actors.back(), nullptr);
    }
    CFireSweep* pSweep = Sweep("Sweep", 2000, 2000, actors[0]->GetHandle());
    ASSERT_NE(pSweep, nullptr);
    std::vector<double> times;
    TFixp xTime = Fx(0);
    for (int k = 0; k < 80; ++k) {
        // Time is summed in fixed point, so any rounding of 0.05 builds up step by step as it
        // would in a running sum. The 80 steps cover about 4 s, enough for the end at about 3 s.
        xTime = xTime + Fx(0.05);
        times.push_back(FixpToDouble(xTime));
    }
    const int iEnd = StepUntilEnd(*pSweep, times, nullptr, actors);
    // Rules out both -1, no end at all, and an end in the first step.
    EXPECT_GT(iEnd, 0);
    DeterminismRecord record;
    record.Add("end", iEnd);
    // Raw bits are recorded instead of a converted number, so a difference in the last bit still
    // shows.
    record.Add("ring", pSweep->GetRingRadius().m_uBits);
    for (size_t i = 0; i < actors.size(); ++i) {
        const std::string strName = "actor" + std::to_string(i);
        record.Add((strName + ".handle").c_str(), static_cast<uint32_t>(actors[i]->GetHandle()));
        record.Add((strName + ".hull").c_str(), actors[i]->GetCurHull().m_uBits);
    }
    EXPECT_EQ(actors[0]->GetCurHull(), Fx(100));
    WriteDeterminism(record);
}
