/*
 * Runs three timed controllers, for height offset, scale and flares, at exact times and checks the
 * values they leave on their object. At sets the map's time before a controller is attached,
 * because its start is taken from there. Updating the controller directly shows its result code, 1
 * while it runs and 4 at its end; updating through the object also lets a finished controller be
 * detached. Animators made with new are held by a reference of the test's own, so they can still
 * be read after they leave the object.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "Src/Common/Controllers/FlareController.h"
#include "Src/Common/Controllers/ScaleAnimator.h"
#include "Src/Common/Controllers/ZOffsetAnimator.h"
#include "tests/Common/World/PlacedObjectsFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Reads the stored bits as a float without any conversion, so nothing is rounded.
float AsFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// The reverse of AsFloat, for times such as 10.4 that FixpFromInt cannot express.
TFixp Fx(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// A map animation that notes where it started and whether it was ended.
class FakeMapAnim : public CWorldObject
{
public:
    void Done() override
    {
        // Counted before the base class ends the object, and in a static, so the number can be
        // read once the object is gone.
        ++s_iEnded;
        CWorldObject::Done();
    }
    // Statics outlive a test, so one that counts ends has to set this to 0 first.
    static int s_iEnded;
    static Vec3 s_kAt;
    static CQSID s_sidDefinition;
};
int FakeMapAnim::s_iEnded = 0;
Vec3 FakeMapAnim::s_kAt{};
CQSID FakeMapAnim::s_sidDefinition;

// Matches the spawn hook's signature. It carries no test data of its own, so it leaves the
// arguments in statics, and it returns the new object without adding a reference.
CWorldObject* SpawnFake(const Vec3& kAt, const CQSID& sidDefinition)
{
    FakeMapAnim::s_kAt = kAt;
    FakeMapAnim::s_sidDefinition = sidDefinition;
    return new FakeMapAnim;
}

// 1 + 0.5 f sin(f pi / 2) in double precision.
double EasedScale(double f)
{
    // The 0.5 fixes the peak at 1.5, so this fits only a ramp from 1 to 1.5. For f = 0.5 it gives
    // 1 + 0.25 * 0.7071 = 1.1768, for f = 1 exactly the peak.
    return 1.0 + 0.5 * f * std::sin(f * 1.5707963267948966);
}

// Null means that the object has no controller of this class, which is how the tests see that one
// was detached.
template <class T>
T* Find(CWorldObject* pObject)
{
    return T::DynamicCast(pObject->FindController(&T::s_ClassRecord));
}

class AnimatorFixture : public PlacedObjectsFixture
{
protected:
    void TearDown() override
    {
        // The hook is shared state that outlasts the fixture; left set, it would make later tests
        // spawn fakes.
        CZOffsetAnimator::SpawnMapAnimHook() = nullptr;
        PlacedObjectsFixture::TearDown();
    }
    // As a member it is in force from before SetUp until after TearDown.
    DeterministicScope m_Deterministic;
};
}  // namespace

TEST_F(AnimatorFixture, AZOffsetAnimationSinksLinearlyAndEndsOnTime)
{
    CZOffsetAnimator::SpawnMapAnimHook() = &SpawnFake;
    FakeMapAnim::s_iEnded = 0;
    CGameObject* pTower = Make("tower", 1000, 1200);
    ASSERT_NE(pTower, nullptr);
    // The start time: with a duration of 2 the animation ends at 12.
    At(10.0f);
    CZOffsetAnimator* pSink = new CZOffsetAnimator("dust_cloud", FixpFromInt(-800), 2.0f, "data/sounds/test/start.wav");
    pSink->AddRef();
    ASSERT_TRUE(pSink->Attach(pTower, nullptr));
    EXPECT_TRUE(m_Services.Has("sound data/sounds/test/start.wav 8"));
    ASSERT_NE(pSink->GetMapAnim(), nullptr);
    EXPECT_EQ(FakeMapAnim::s_sidDefinition, CQSID("dust_cloud", true));
    EXPECT_EQ(FakeMapAnim::s_kAt.x, FixpFromInt(1000));
    EXPECT_EQ(FakeMapAnim::s_kAt.y, FixpFromInt(1200));
    EXPECT_EQ(FakeMapAnim::s_kAt.z, FixpFromInt(50));   // the ground under it

    EXPECT_EQ(pSink->UpdatePhase2(11.0f), 1);
    TFixp z{};
    pTower->GetZOffset(z);
    // Half the time has passed, (11 - 10) / 2 = 0.5, so the offset is 0.5 * -800 = -400.
    EXPECT_EQ(z, FixpFromInt(-400));
    EXPECT_EQ(pSink->UpdatePhase2(11.999f), 1);
    // The end time itself already counts as finished. The controller was updated directly, so it
    // is still attached and has to be taken off by hand below.
    EXPECT_EQ(pSink->UpdatePhase2(12.0f), 4);
    // Leaving the owner ends the animation it started.
    pSink->SetOwner(nullptr);
    EXPECT_EQ(FakeMapAnim::s_iEnded, 1);
    EXPECT_EQ(pSink->GetMapAnim(), nullptr);
    pSink->Release();
}

TEST_F(AnimatorFixture, ScaleRampsEaseUpHoldAndEaseDown)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    At(0.0f);
    CScaleAnimator* pGrow = new CScaleAnimator(FixpFromDouble(1.5), FixpFromDouble(0.5), FixpFromInt(5));
    pGrow->AddRef();
    ASSERT_TRUE(pGrow->Attach(pTower, nullptr));
    struct TCase
    {
        float m_fTime;
        double m_dExpected;
        int m_iResult;
    };
    DeterminismRecord kRecord;
    // The ramps last 0.5 of the 5 in total. At 0.25 the fraction is 0.25 / 0.5 = 0.5; on the way
    // down it is the time left, so 4.75 gives 0.5 again and 4.9 gives 0.1 / 0.5 = 0.2. Between the
    // ramps the scale holds at 1.5.
    for (const TCase& c : {TCase{0.25f, EasedScale(0.5), 1}, TCase{0.5f, 1.5, 1}, TCase{2.0f, 1.5, 1},
                           TCase{4.75f, EasedScale(0.5), 1}, TCase{4.9f, EasedScale(0.2), 1},
                           TCase{5.0f, 1.0, 4}}) {
        EXPECT_EQ(pGrow->UpdatePhase2(c.m_fTime), c.m_iResult) << c.m_fTime;
        TFixp s{};
        pTower->GetScale(s);
        EXPECT_NEAR(AsFloat(s), c.m_dExpected, 1e-4) << c.m_fTime;
        // Records the exact bits, since the tolerance of 1e-4 above would let small differences
        // pass.
        kRecord.Add(std::to_string(c.m_fTime).c_str(), s.m_uBits);
    }
    WriteDeterminism(kRecord);
    pGrow->SetOwner(nullptr);
    pGrow->Release();
}

// The second animation starts from the first one's scale at that time and
// restores the first one's restore scale; the first is detached.
TEST_F(AnimatorFixture, ASecondScaleAnimationTakesOverFromTheFirst)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    At(0.0f);
    CScaleAnimator* pFirst = new CScaleAnimator(FixpFromDouble(1.5), FixpFromDouble(0.5), FixpFromInt(5));
    pFirst->AddRef();
    pFirst->Attach(pTower, nullptr);
    // Halfway up the first ramp, so the second animation takes over at about 1.1768 and not at 1
    // or 1.5.
    At(0.25f);
    CScaleAnimator* pSecond = new CScaleAnimator(FixpFromInt(2), FixpFromDouble(0.5), FixpFromInt(5));
    pSecond->AddRef();
    pSecond->Attach(pTower, nullptr);
    EXPECT_EQ(pFirst->GetOwner(), nullptr);
    EXPECT_EQ(Find<CScaleAnimator>(pTower), pSecond);
    EXPECT_NEAR(AsFloat(pSecond->GetBaseScale()), EasedScale(0.5), 1e-4);
    // Had the second animation kept its own starting scale for this, the tower would stay at about
    // 1.1768 for good.
    EXPECT_EQ(pSecond->GetRestoreScale(), FixpFromInt(1));
    EXPECT_EQ(pSecond->GetEndTime(), Fx(5.25f));
    // 0.75 is 0.25 + 0.5, the end of the second ramp, so the full scale of 2 is reached. The
    // update goes through the tower, which lets the finished controller detach at 5.25.
    EXPECT_EQ(pTower->UpdatePhase2(0.75f), 1);
    TFixp s{};
    pTower->GetScale(s);
    EXPECT_NEAR(AsFloat(s), 2.0, 1e-4);
    pTower->UpdatePhase2(5.25f);
    pTower->GetScale(s);
    EXPECT_EQ(s, FixpFromInt(1));
    EXPECT_EQ(Find<CScaleAnimator>(pTower), nullptr);
    pFirst->Release();
    pSecond->Release();
}

TEST_F(AnimatorFixture, ATeamOnlyFlareOnAnEnemyRevealsNothingAndStillRuns)
{
    m_Services.m_iLocalSlot = 1;
    CGameObject* pEnemy = Make("tower", 1000, 1000);
    ASSERT_NE(pEnemy, nullptr);
    pEnemy->SetFactionIndex(3);
    const TGridCell kCell = m_pMap->PointToCellExact(pEnemy->GetPosition());
    // Cells hold counts, not flags, so the test compares with the value before the flare instead
    // of with 0.
    const uint16_t usBefore = m_pMap->GetRevealCounts()[m_pMap->CellToIndex(kCell)];
    At(0.0f);
    SetFlareTarget(pEnemy, FixpFromInt(5), 2, true, false);
    CFlareController* pFlare = Find<CFlareController>(pEnemy);
    ASSERT_NE(pFlare, nullptr);
    EXPECT_FALSE(pFlare->IsRevealing());
    EXPECT_NE(pFlare->GetFlags() & CFlareController::CONTROLLER_NOT_DUMPED, 0u);
    // The enemy is registered although nothing is revealed, and is released from it only when the
    // flare has ended.
    EXPECT_TRUE(pEnemy->IsRegistered());
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(kCell)], usBefore);
    // The end is 0 + 5 = 5, and a step at exactly that time still keeps the flare; it goes on the
    // first step past it, here 5.5.
    EXPECT_EQ(Step(pEnemy, 5.0f), 1);
    EXPECT_NE(Find<CFlareController>(pEnemy), nullptr);
    Step(pEnemy, 5.5f);
    EXPECT_EQ(Find<CFlareController>(pEnemy), nullptr);
    EXPECT_FALSE(pEnemy->IsRegistered());

    // On the local player's team it reveals, and gives the reveal back.
    CGameObject* pOwn = Make("tower", 3000, 3000);
    pOwn->SetFactionIndex(1);
    const TGridCell kOwnCell = m_pMap->PointToCellExact(pOwn->GetPosition());
    const uint16_t usOwn = m_pMap->GetRevealCounts()[m_pMap->CellToIndex(kOwnCell)];
    SetFlareTarget(pOwn, FixpFromInt(1), 2, true, false);
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(kOwnCell)], usOwn + 1);
    // A duration of 1 begun no later than the step at 5.5 is over by 6.5, so the flare has ended
    // here and the count must drop by the one it added.
    Step(pOwn, 7.0f);
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(kOwnCell)], usOwn);
}

TEST_F(AnimatorFixture, RenewingAFlareExtendsItsTimeAndKeepsItsRadius)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    At(1.0f);
    SetFlareTarget(pTower, FixpFromInt(5), 2, false, false);
    At(3.0f);
    // The running flare is renewed: it now ends at 3 + 8 = 11 instead of 1 + 5 = 6, while the new
    // radius of 6 is ignored.
    SetFlareTarget(pTower, FixpFromInt(8), 6, false, true);
    CFlareController* pFlare = Find<CFlareController>(pTower);
    ASSERT_NE(pFlare, nullptr);
    EXPECT_EQ(pFlare->GetRadius(), 2);
    EXPECT_EQ(pFlare->GetDuration(), FixpFromInt(8));
    EXPECT_EQ(pFlare->GetStartTime(), FixpFromInt(3));
    int nFlares = 0;
    // Find returns a single controller and would not reveal a second flare, so the whole list is
    // counted.
    for (const auto& kEntry : pTower->GetControllers())
        nFlares += CFlareController::DynamicCast(kEntry.m_pController) ? 1 : 0;
    EXPECT_EQ(nFlares, 1);
}

// The map's target time runs ahead of its logic time by a different amount
// on every machine; the flare ends on the logic time alone.
TEST_F(AnimatorFixture, AFlareExpiresOnTheLogicTimeUnderJitteredFrames)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    m_pMap->SetTargetTime(Fx(10.4f));
    At(10.0f);
    SetFlareTarget(pTower, FixpFromInt(2), 1, false, false);
    struct TFrame
    {
        float m_fLogic, m_fTarget;
        bool m_bRunning;
    };
    // On logic time the end is 10 + 2 = 12. The first frame's target time of 12.3 is already past
    // that, yet the flare runs. Timed from the target time it would end at 10.4 + 2 = 12.4 and be
    // gone in the second frame, at 12.9. At logic time 12.25 it must be gone.
    for (const TFrame& f : {TFrame{11.0f, 12.3f, true}, TFrame{12.0f, 12.9f, true}, TFrame{12.25f, 12.4f, false}}) {
        m_pMap->SetTargetTime(Fx(f.m_fTarget));
        Step(pTower, f.m_fLogic);
        EXPECT_EQ(Find<CFlareController>(pTower) != nullptr, f.m_bRunning) << f.m_fLogic;
    }
}
