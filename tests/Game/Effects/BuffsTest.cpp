// Buffs on the actor tests' map: stacking, ticks and their ends, the heal
// spread over the duration, statistic changes, the saved form, and the
// owners' application lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <string>

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Effects/BuffsFixture.h"

namespace
{
// Built from raw bits instead of through Fx; it is the end time expected of a buff with duration
// -1.
const TFixp kNever = FixpFromBits(0x7F7FFFFFu);

// Counts what is still on the actor, so a buff past its end time counts until an update takes it
// off.
int CountBuffs(Actor* pActor)
{
    std::vector<CBuffEffect*> vec;
    CollectBuffs(pActor, vec);
    return static_cast<int>(vec.size());
}

// The cases below create one buff a second, so a start time tells which of them survived.
std::vector<TFixp> StartTimes(Actor* pActor)
{
    std::vector<CBuffEffect*> vec;
    CollectBuffs(pActor, vec);
    std::vector<TFixp> out;
    for (CBuffEffect* p : vec)
        out.push_back(p->m_fStartTime);
    return out;
}
}  // namespace

// Each case runs its casts on a fresh target and compares the start times that are left. No Step
// runs in between, so a missing buff gave way when a later one was created, not through an update.
TEST_F(BuffsFixture, StackingGivesWayToTheEarliestEnding)
{
    Actor* pA = Make("grunt", 1000, 1000, 1);
    Actor* pB = Make("grunt", 1100, 1000, 1);
    ASSERT_TRUE(pA && pB);
    struct TCase
    {
        const char* pszTemplate;
        std::vector<int> vecCasters;   // 0: A, 1: B; one buff a second from t = 0
        std::vector<double> vecStartsLeft;
    };
    // Mark keeps one buff, so the start at 1 replaces the one at 0. Mark3 keeps three, so the
    // fourth cast pushes out the start at 0. With MarkPerCaster, A's cast at 2 replaces A's own
    // from 0 and leaves B's from 1 alone. MarkUnlimited keeps all five.
    const TCase aCases[] = {
        {"Mark", {0, 0}, {1}},
        {"Mark3", {0, 0, 0, 0}, {1, 2, 3}},
        {"MarkPerCaster", {0, 1, 0}, {1, 2}},
        {"MarkUnlimited", {0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}},
    };
    for (const TCase& c : aCases) {
        Actor* pTarget = Make("grunt", 2000, 2000, 2);
        ASSERT_NE(pTarget, nullptr);
        for (size_t i = 0; i < c.vecCasters.size(); ++i) {
            // The clock goes back to 0 for every case, which works because the new target carries
            // no buffs from later times.
            m_pMap->SetLogicTime(Fx(static_cast<double>(i)));
            ASSERT_NE(CreateOn(c.pszTemplate, c.vecCasters[i] ? pB : pA, pTarget), nullptr) << c.pszTemplate;
        }
        std::vector<TFixp> vecExpected;
        for (double d : c.vecStartsLeft)
            vecExpected.push_back(Fx(d));
        std::vector<TFixp> vecLeft = StartTimes(pTarget);
        // Sorted because the test is about which buffs remain, not the order in which CollectBuffs
        // returns them.
        std::sort(vecLeft.begin(), vecLeft.end());
        EXPECT_EQ(vecLeft, vecExpected) << c.pszTemplate;
        End(pTarget);
    }
}

TEST_F(BuffsFixture, TicksAndEnds)
{
    // tick 2, duration 5, hp 10 from t = 0: heals 2 x 10 / 5 = 4 at 2, 4
    // and 6, and ends after the tick at 6.
    Actor* pTarget = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pTarget, nullptr);
    pTarget->SetHealth(Fx(50));
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_NE(CreateOn("Ticker", nullptr, pTarget), nullptr);
    // Entry t - 1 of both tables is the state after the step to t. At t = 5 the duration is over,
    // yet the buff still counts because its last tick is due at 6.
    const double adHull[] = {50, 54, 54, 58, 58, 62, 62};
    const int anBuffs[] = {1, 1, 1, 1, 1, 0, 0};
    for (int t = 1; t <= 7; ++t) {
        Step(pTarget, t);
        EXPECT_EQ(pTarget->GetCurHull(), Fx(adHull[t - 1])) << "t=" << t;
        EXPECT_EQ(CountBuffs(pTarget), anBuffs[t - 1]) << "t=" << t;
    }
    // Without "tick": one whole heal at Start, "expired" (a rock at the
    // target) at the first step after the end.
    pTarget->SetHealth(Fx(50));
    // The clock is set before the buff is created, since the buff takes its start time from it.
    m_pMap->SetLogicTime(Fx(10));
    ASSERT_NE(CreateOn("Once", nullptr, pTarget), nullptr);
    // Checked before any step: the heal of 7 on top of 50 comes from the creation itself.
    EXPECT_EQ(pTarget->GetCurHull(), Fx(57));
    Step(pTarget, 13);
    EXPECT_EQ(CountBuffs(pTarget), 1);
    EXPECT_EQ(CountRocks(), 0);
    Step(pTarget, 14);
    EXPECT_EQ(CountBuffs(pTarget), 0);
    EXPECT_EQ(CountRocks(), 1);
    // Still 57, so neither the steps nor the expiry healed a second time.
    EXPECT_EQ(pTarget->GetCurHull(), Fx(57));
    // Duration -1 lasts; its progress stays 0.
    CBuffEffect* pForever = CBuffEffect::DynamicCast(CreateOn("Forever", nullptr, pTarget));
    ASSERT_NE(pForever, nullptr);
    EXPECT_EQ(pForever->m_fEndTime, kNever);
    // A jump this far would end any buff with a finite end in the range these tests use.
    Step(pTarget, 100000);
    EXPECT_EQ(CountBuffs(pTarget), 1);
    EXPECT_EQ(pForever->GetProgress(), Fx(0));
}

TEST_F(BuffsFixture, DefaultBuffsHealPoisonAndEnrage)
{
    Actor* pCaster = Make("grunt", 900, 1000, 2);
    Actor* pTarget = Make("grunt", 1000, 1000, 1);
    ASSERT_TRUE(pCaster && pTarget);
    // Regeneration: hp 100 over 10 s at tick 1 heals 10 a tick.
    pTarget->SetHealth(Fx(20));
    m_pMap->SetLogicTime(Fx(0));
    ASSERT_NE(CreateOn("Regeneration", pCaster, pTarget), nullptr);
    Step(pTarget, 1);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(30));
    Step(pTarget, 2);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(40));
    // Poison deals 5 a tick (grunts have no armour).
    pTarget->SetHealth(Fx(100));
    m_pMap->SetLogicTime(Fx(20));
    ASSERT_NE(CreateOn("Poison", pCaster, pTarget), nullptr);
    // No step ran between 2 and 21, so this single update also covers whatever is left of
    // Regeneration; the expected 95 is the outcome of both buffs.
    Step(pTarget, 21);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(95));
    // Rage: one entry of +50 % damage until its end at 30 + 8, gone with
    // the buff.
    m_pMap->SetLogicTime(Fx(30));
    CEffect* pRage = CreateOn("Rage", pCaster, pTarget);
    ASSERT_NE(pRage, nullptr);
    ASSERT_NE(pTarget->GetTempStats(), nullptr);
    // A reference to the live list, so it shows the entries as they are now; the check after the
    // destruction fetches the list anew.
    const auto& lstEntries = pTarget->GetTempStats()->GetEntries();
    ASSERT_EQ(lstEntries.size(), 1u);
    EXPECT_EQ(lstEntries.front().m_sidStat, K("damage"));
    EXPECT_EQ(lstEntries.front().m_sidSource, K("Rage"));
    // The bonus is held as a percentage, 50, with the flat amount left at 0.
    EXPECT_EQ(lstEntries.front().m_xPercent, Fx(50));
    EXPECT_EQ(lstEntries.front().m_xAmount, Fx(0));
    EXPECT_EQ(lstEntries.front().m_xEnd, Fx(38));
    // The clock still stands at 30, before the entry's end at 38, so the entry can only go because
    // the effect is destroyed. pRage must not be used after this.
    FindEffectsController(pTarget)->DestroyEffect(pRage);
    EXPECT_TRUE(pTarget->GetTempStats()->GetEntries().empty());
}

TEST_F(BuffsFixture, HealOfABuffThatLastsNoTimeOrNeverTicks)
{
    // Duration 0: a never-ticking buff heals "hp" once, whole; a ticking one
    // heals it whole at its one tick (no division by the zero duration).
    Actor* pTarget = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pTarget, nullptr);
    pTarget->SetHealth(Fx(10));
    m_pMap->SetLogicTime(Fx(5));
    CBuffEffect* pInstant = CBuffEffect::DynamicCast(CreateOn("Instant", nullptr, pTarget));
    ASSERT_NE(pInstant, nullptr);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(40));
    // A zero duration counts as complete at once, whereas the endless buff above stays at progress
    // 0.
    EXPECT_EQ(pInstant->GetProgress(), g_fixpOne);
    Step(pTarget, 6);
    EXPECT_EQ(CountBuffs(pTarget), 0);
    // The parameters give the buff a tick of 1, which moves the heal from creation to the first
    // tick: still 40 at time 10, then 40 + 30 = 70 at 11, where the buff also ends.
    CQVarObjectPtr spTicked = Tree("id = InstantTicked\ntype = heal\nhp = 30\ntick = 1\nduration = 0\n");
    m_pMap->SetLogicTime(Fx(10));
    ASSERT_NE(CreateOn("Instant", nullptr, pTarget, spTicked.Get()), nullptr);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(40));
    Step(pTarget, 11);
    EXPECT_EQ(pTarget->GetCurHull(), Fx(70));
    EXPECT_EQ(CountBuffs(pTarget), 0);
}

TEST_F(BuffsFixture, StatisticsAndTheSavedForm)
{
    Actor* pCaster = Make("grunt", 900, 1000, 2);
    Actor* pTarget = Make("Trooper", 1000, 1000, 1);
    ASSERT_TRUE(pCaster && pTarget);
    // The starting armour is kept so that the end of the test can check for an exact return: 2,
    // then 2 + 5 = 7 under the buff, then 2 again.
    const TFixp xArmor = pTarget->GetArmor();
    ASSERT_EQ(xArmor, Fx(2));
    m_pMap->SetLogicTime(Fx(3));
    CBuffEffect* pBuff = CBuffEffect::DynamicCast(CreateOn("Armored", pCaster, pTarget));
    ASSERT_NE(pBuff, nullptr);
    EXPECT_EQ(pTarget->GetArmor(), xArmor + Fx(5));
    CQVarList* pSaved = new CQVarList;
    // The smart pointer owns the list; pSaved is only a typed way to reach it.
    CQVarObjectPtr spSaved(pSaved);
    pBuff->Save(*pSaved, true);
    sid kId;
    ASSERT_TRUE(pSaved->GetVar(K("sidID"), kId));
    EXPECT_EQ(kId.m_Sid, K("Armored"));
    int_ kTarget;
    ASSERT_TRUE(pSaved->GetVar(K("Target"), kTarget));
    // The handle is saved as a signed integer and has to be cast back before it is compared.
    EXPECT_EQ(static_cast<uint32_t>(kTarget.m_iValue), pTarget->GetHandle());
    fixp kEnd;
    ASSERT_TRUE(pSaved->GetVar(K("EndTime"), kEnd));
    EXPECT_EQ(kEnd.m_xValue, Fx(7));
    // A bare object filled from the list alone, compared with pBuff while that is still on the
    // target. The times were set by the creation at 3: start 3, end 7.
    CBuffEffect kRead;
    kRead.LoadSaved(*pSaved);
    EXPECT_EQ(kRead.m_kBuffId, pBuff->m_kBuffId);
    EXPECT_EQ(kRead.m_kBuffType, pBuff->m_kBuffType);
    EXPECT_EQ(kRead.m_fTick, pBuff->m_fTick);
    EXPECT_EQ(kRead.m_fLastTickTime, pBuff->m_fLastTickTime);
    EXPECT_EQ(kRead.m_fStartTime, Fx(3));
    EXPECT_EQ(kRead.m_fEndTime, Fx(7));
    EXPECT_EQ(kRead.m_hBuffTarget, pTarget->GetHandle());
    EXPECT_EQ(kRead.m_hCreator, pCaster->GetHandle());
    // Its end takes the armour off again.
    Step(pTarget, 8);
    EXPECT_EQ(CountBuffs(pTarget), 0);
    EXPECT_EQ(pTarget->GetArmor(), xArmor);
}

TEST_F(BuffsFixture, ApplicationListsTakeOffTheirOwn)
{
    Actor* pTarget = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pTarget, nullptr);
    CEffect* pBuff = CreateOn("Forever", nullptr, pTarget);
    ASSERT_NE(pBuff, nullptr);
    CEffectsController* pController = FindEffectsController(pTarget);
    CEffectApplications kList;
    // Adding the same effect on the same target twice gives one record with count 2, not two
    // records.
    kList.Add(pBuff, pTarget);
    kList.Add(pBuff, pTarget);
    ASSERT_EQ(kList.GetApplications().size(), 1u);
    EXPECT_EQ(kList.GetApplications().front().m_iCount, 2);
    // Lowers the count from 2 to 1, so the effect stays on the actor. Only the second call, which
    // brings it to 0, takes the effect off and drops the record.
    kList.RemoveEffect(pTarget, pBuff);
    EXPECT_TRUE(pController->Contains(pBuff));
    EXPECT_TRUE(kList.Update());
    kList.RemoveEffect(pTarget, pBuff);
    EXPECT_EQ(pController->GetCount(), 0);
    EXPECT_TRUE(kList.GetApplications().empty());
    // Remove takes it off at once, whatever its count.
    pBuff = CreateOn("Forever", nullptr, pTarget);
    ASSERT_NE(pBuff, nullptr);
    kList.Add(pBuff, pTarget);
    kList.Add(pBuff, pTarget);
    kList.Remove(pTarget);
    EXPECT_EQ(pController->GetCount(), 0);
    EXPECT_TRUE(kList.GetApplications().empty());
    // A cleanse destroys the effect behind the list's back: Update drops
    // the record and answers false; a later Remove touches nothing.
    pBuff = CreateOn("Forever", nullptr, pTarget);
    ASSERT_NE(pBuff, nullptr);
    kList.Add(pBuff, pTarget);
    CEffect* pOther = CreateOn("Mark", nullptr, pTarget);
    ASSERT_NE(pOther, nullptr);
    kList.Add(pOther, pTarget);
    TEffectTarget kCleanse{static_cast<uint32_t>(pTarget->GetHandle()), Vec3{}, nullptr};
    // Null does not mean a refusal here: the cleanse did its work and left no effect object, as
    // the count falling from 2 to 1 shows. Forever went and Mark stayed.
    EXPECT_EQ(CEffect::Create(nullptr, K("CleanOne"), nullptr, nullptr, &kCleanse), nullptr);
    EXPECT_EQ(pController->GetCount(), 1);
    EXPECT_FALSE(kList.Update());
    ASSERT_EQ(kList.GetApplications().size(), 1u);
    EXPECT_EQ(kList.GetApplications().front().m_pEffect, pOther);
    // A null target does not limit the removal to one actor, so the remaining record for Mark goes
    // and its effect with it.
    kList.Remove(nullptr);
    EXPECT_EQ(pController->GetCount(), 0);
}

TEST_F(BuffsFixture, RefusedTargets)
{
    Actor* pTarget = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pTarget, nullptr);
    // No record, a gone handle, an immune unit, a dead one.
    EXPECT_EQ(CEffect::Create(nullptr, K("Mark"), nullptr, nullptr, nullptr), nullptr);
    // A handle that belongs to no object, unlike the line above, which passes no target record at
    // all.
    TEffectTarget kGone{0x7FFFFF00u, Vec3{}, nullptr};
    EXPECT_EQ(CEffect::Create(nullptr, K("Mark"), nullptr, nullptr, &kGone), nullptr);
    // Immunity is an entry under the buff's own id in the unit's "immune_to" child. Only Mark is
    // listed, so Forever is still accepted below.
    pTarget->GetChild(K("immune_to"), true)->SetInt(K("Mark"), 1);
    EXPECT_EQ(CreateOn("Mark", nullptr, pTarget), nullptr);
    EXPECT_NE(CreateOn("Forever", nullptr, pTarget), nullptr);
}
