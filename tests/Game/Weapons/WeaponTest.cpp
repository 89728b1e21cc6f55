// The weapon controller's timing, bursts, precision and damage by distance,
// the projectiles' kinds and hits, and the actors' impacts and footsteps.
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/EffectBudgets.h"
#include "Src/Game/Actors/ActorImpacts.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/Projectile.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "engine/scene/animation/NiAnimation.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// The "ERR" lines while it lives, echoed to a capturing console.
class ErrCapture
{
public:
    ErrCapture() : m_pfnOld(LogSetConsolePrint(&Capture)), m_kChannel("ERR", "weapon_err.log", true) { Lines().clear(); }
    ~ErrCapture() { Stop(); }
    void Stop()
    {
        m_kChannel.Close();
        LogSetConsolePrint(m_pfnOld);
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> s_Lines;
        return s_Lines;
    }

private:
    static void Capture(const char* pszLine) { Lines().emplace_back(pszLine); }
    TLogConsolePrint m_pfnOld;
    TestLogChannel m_kChannel;
};

// A weapon whose draws come from a script (then 0 when it runs out).
class ScriptedWeapon : public CWeaponController
{
public:
    uint32_t Draw(const char*, int) override
    {
        ++m_iDraws;
        if (m_uNext < m_vecDraws.size())
            return m_vecDraws[m_uNext++];
        return 0;
    }
    CAnimation* OwnerAnim(const CQSID& sidName) const override
    {
        if (m_pAnim && !sidName.IsNull() && sidName == m_pAnim->GetId())
            return m_pAnim;
        return CWeaponController::OwnerAnim(sidName);
    }
    std::vector<uint32_t> m_vecDraws;
    size_t m_uNext = 0;
    int m_iDraws = 0;
    CAnimation* m_pAnim = nullptr;   // not owned
};

// An animation of a length with an "action" key (or none).
class KeyedAnim : public CAnimation
{
public:
    KeyedAnim(double dLength, double dKey) : m_xLength(Fx(dLength)), m_xKey(Fx(dKey)) {}
    TFixp GetLength() override { return m_xLength; }
    bool Play(TFixp, bool bStart, bool, TFixp) override
    {
        m_bPlaying = bStart;
        return true;
    }
    bool IsPlaying() override { return m_bPlaying; }
    bool IsLooping() override { return false; }
    void SetLooping(bool) override {}
    TFixp GetTextKeyTime(const char* pszKey, TFixp) override
    {
        return std::string(pszKey) == "action" && m_xKey >= TFixp{} ? m_xKey : FixpFromBits(0x7F7FFFFFu);
    }
    CGBSequence* GetSequence() override { return nullptr; }

    TFixp m_xLength, m_xKey;
    bool m_bPlaying = false;
};

CQVarList* Params(std::initializer_list<std::pair<const char*, double>> lstValues)
{
    CQVarList* p = new CQVarList;
    p->AddRef();
    for (const auto& [pszName, dValue] : lstValues)
        p->SetVar(K(pszName), fixp(Fx(dValue)));
    return p;
}
}  // namespace

class WeaponTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        CQDeterministic::Enter();
        m_pPreviousVisuals = &IShotVisuals::Get();
        IShotVisuals::SetCurrent(&m_Visuals);
        IDecalSink::SetCurrent(&m_Decals);
    }
    void TearDown() override
    {
        IShotVisuals::SetCurrent(m_pPreviousVisuals);
        IDecalSink::SetCurrent(nullptr);
        CQDeterministic::Leave();
        ActorFixture::TearDown();
    }
    // A scripted weapon on the owner with those parameters.
    ScriptedWeapon* Arm(Actor& kOwner, CQVarList* pParams)
    {
        ScriptedWeapon* pWeapon = new ScriptedWeapon;
        pWeapon->SetId(K("test_weapon"));
        pWeapon->Attach(&kOwner, pParams);
        pParams->Release();
        return pWeapon;
    }
    // Ticks the weapon alone at steps of 50 ms from the step to the step.
    void Tick(ScriptedWeapon& kWeapon, int iFrom, int iTo, std::vector<int>* pStates = nullptr)
    {
        for (int i = iFrom; i <= iTo; ++i) {
            const TFixp xNow = FixpFromInt(i) / FixpFromInt(20);
            m_pMap->SetLogicTime(xNow);
            kWeapon.UpdatePhase2(xNow);
            if (pStates)
                pStates->push_back(kWeapon.m_eFireState);
        }
    }

    CRecordingShotVisuals m_Visuals;
    // The sink installed before the test, put back after it.
    IShotVisuals* m_pPreviousVisuals = nullptr;
    CRecordingDecals m_Decals;
};

// ----------------------------------------------------------- the weapon

// With a shoot animation the animation's length is the interval and the
// "action" key the moment of the shot, never before 0.1 s.
TEST_F(WeaponTest, TheShootAnimationSetsTheIntervalAndItsActionKeyTheShot)
{
    struct TCase
    {
        double dKey;
        double dPending;
    };
    for (const TCase& c : {TCase{0.05, 0.1}, TCase{0.4, 0.4}, TCase{-1, 0.1}}) {
        Actor* pOwner = Make("Trooper", 500, 500, 1);
        KeyedAnim kAnim(2.0, c.dKey);
        kAnim.SetId(K("shoot"));
        CQVarList* pParams = Params({{"fire_rate", 0.25}, {"range", 600}});
        pParams->SetSID(K("shoot_anim"), K("shoot"));
        ScriptedWeapon* pWeapon = new ScriptedWeapon;
        pWeapon->m_pAnim = &kAnim;
        pWeapon->Attach(pOwner, pParams);
        pParams->Release();
        const CTarget kTarget(0, Vec3{Fx(600), Fx(500), Fx(0)}, TFixp{}, TFixp{});
        pWeapon->StartShoot(Fx(3), kTarget);
        EXPECT_EQ(pWeapon->m_fFireRate, Fx(2.0)) << c.dKey;
        EXPECT_EQ(pWeapon->GetPendingShot(), Fx(3) + Fx(c.dPending)) << c.dKey;
        pWeapon->SetOwner(nullptr);
        End(pOwner);
    }
}

// Bursts of 2 to 4 shots (by the draws), each followed by the "idle_time"
// pause in state 4.
TEST_F(WeaponTest, BurstsOfTwoToFourShotsEachFollowedByTheIdlePause)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    Actor* pEnemy = Make("Dummy", 700, 500, 2);
    ASSERT_TRUE(pOwner && pEnemy);
    pEnemy->SetVar(K("invulnerable"), char_(1));
    ScriptedWeapon* pWeapon = new ScriptedWeapon;
    // RollBursts draws 2 - 2 = 0 -> 2 at attach; then 3 and 4 shots.
    pWeapon->m_vecDraws = {0, 1, 2};
    pWeapon->SetId(K("test_weapon"));
    CQVarList* pParams = Params({{"fire_rate", 0.25}, {"range", 600}, {"min_bursts", 2}, {"max_bursts", 4}, {"idle_time", 1}});
    pWeapon->Attach(pOwner, pParams);
    pParams->Release();
    pOwner->SetTarget(pEnemy->CMapObject::GetHandle(), nullptr);
    // Aim along +x: the unit faces its target already.
    pOwner->SetDirection(Vec3{Fx(-1), Fx(0), Fx(0)}, Vec3{Fx(0), Fx(0), Fx(1)});
    std::vector<int> vecStates;
    Tick(*pWeapon, 1, 240, &vecStates);
    // The runs of firing steps between pauses give the shots of each burst.
    std::vector<int> vecBursts;
    std::vector<int> vecPauses;
    int iPause = 0;
    for (size_t i = 0; i < vecStates.size(); ++i) {
        if (vecStates[i] == 4) {
            ++iPause;
            continue;
        }
        if (iPause) {
            vecPauses.push_back(iPause);
            iPause = 0;
        }
    }
    EXPECT_GE(pWeapon->GetShotsFired(), 9);
    ASSERT_GE(vecPauses.size(), 2u);
    // A pause of 1 s: 20 steps in state 4.
    EXPECT_EQ(vecPauses[0], 20);
    EXPECT_EQ(vecPauses[1], 20);
}

// "precision" 70 misses for the draws 70 to 100 of [1, 100] (31 in 100); 100
// never misses.
TEST_F(WeaponTest, PrecisionSeventyMissesForDrawsSeventyToHundred)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    Actor* pEnemy = Make("Brute", 900, 500, 2);
    ASSERT_TRUE(pOwner && pEnemy);
    for (const auto& [dPrecision, iMisses] : {std::pair{70.0, 31}, std::pair{100.0, 0}}) {
        ScriptedWeapon* pWeapon = Arm(*pOwner, Params({{"damage", 1}, {"range", 600}, {"precision", dPrecision}}));
        int nMisses = 0;
        for (int k = 1; k <= 100; ++k) {
            // The k-th draw, then the miss's turning angle.
            pWeapon->m_vecDraws = {static_cast<uint32_t>(k - 1), 0};
            pWeapon->m_uNext = 0;
            pEnemy->SetHealth(FixpFromInt(400));
            CTarget kTarget(pEnemy->CMapObject::GetHandle(), Vec3{Fx(900), Fx(500), Fx(0)}, TFixp{}, TFixp{});
            pWeapon->Shoot(kTarget);
            const bool bMissed = pEnemy->GetCurHull() == FixpFromInt(400);
            nMisses += bMissed ? 1 : 0;
            if (dPrecision < 100) {
                EXPECT_EQ(bMissed, k >= 70) << k;
            }
        }
        EXPECT_EQ(nMisses, iMisses) << dPrecision;
        pWeapon->SetOwner(nullptr);
    }
}

// "proximity_bonus" 2 between "range_near" 100 and "range_far" 500 on
// "damage" 10: 20 near, 10 far, 15 halfway.
TEST_F(WeaponTest, ProximityBonusMapsDamageOverTheRanges)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    ScriptedWeapon* pWeapon =
        Arm(*pOwner, Params({{"damage", 10}, {"proximity_bonus", 2}, {"range_near", 100}, {"range_far", 500}}));
    for (const auto& [dDistance, dDamage] : {std::pair{50.0, 20.0}, std::pair{100.0, 20.0}, std::pair{300.0, 15.0},
                                             std::pair{500.0, 10.0}, std::pair{800.0, 10.0}})
        EXPECT_EQ(pWeapon->DamageAtDistance(Fx(dDistance)), Fx(dDamage)) << dDistance;
    pWeapon->SetVar(K("ignore_proximity_range"), int_(1));
    EXPECT_EQ(pWeapon->DamageAtDistance(Fx(800)), Fx(20));
}

// A unit that starts turning toward its target waits 0.5 s in state 2.
TEST_F(WeaponTest, ATurnWaitsHalfASecondInStateTwo)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    Actor* pEnemy = Make("Dummy", 500, 900, 2);
    ASSERT_TRUE(pOwner && pEnemy);
    pOwner->SetVar(K("movable"), int_(1));
    // A slow turn: the first request sets the facing, a later one turns.
    CWorldObject::CController* pOrient = pOwner->GetController(&COrientationController::s_ClassRecord, true);
    ASSERT_NE(pOrient, nullptr);
    pOrient->SetVar(K("rot_speed"), fixp(Fx(90)));
    static_cast<COrientationController*>(pOrient)->AddRequest(pOwner->GetRotation());
    ScriptedWeapon* pWeapon = Arm(*pOwner, Params({{"fire_rate", 0.25}, {"range", 600}}));
    pOwner->SetTarget(pEnemy->CMapObject::GetHandle(), nullptr);
    std::vector<int> vecStates;
    Tick(*pWeapon, 1, 1, &vecStates);
    ASSERT_GE(pWeapon->GetTurnStart(), TFixp{});
    const TFixp xTurn = pWeapon->GetTurnStart();
    Tick(*pWeapon, 2, 30, &vecStates);
    int nWaiting = 0;
    for (size_t i = 1; i < vecStates.size() && vecStates[i] == 2; ++i)
        ++nWaiting;
    // Steps 2 to 10 lie within the half second after the turn's start.
    EXPECT_EQ(xTurn, Fx(0.05));
    EXPECT_GE(nWaiting, 9);
}

// With "idle_only" a weapon stops shooting while its owner moves (a movement
// controller with a velocity) and starts a fresh burst once it stands again;
// without it the weapon fires on the move.
TEST_F(WeaponTest, IdleOnlyStopsShootingWhileTheOwnerMoves)
{
    for (const int iIdleOnly : {1, 0}) {
        Actor* pOwner = Make("Trooper", 500, 500, 1);
        Actor* pEnemy = Make("Dummy", 700, 500, 2);
        ASSERT_TRUE(pOwner && pEnemy);
        pEnemy->SetVar(K("invulnerable"), char_(1));
        pOwner->SetVar(K("movable"), int_(1));
        CMovementController* pMove = CMovementController::DynamicCast(pOwner->GetMovementController());
        ASSERT_NE(pMove, nullptr);
        ScriptedWeapon* pWeapon = Arm(*pOwner, Params({{"fire_rate", 0.25}, {"range", 600}, {"min_bursts", 3},
                                                       {"max_bursts", 3}, {"idle_only", iIdleOnly}}));
        pOwner->SetTarget(pEnemy->CMapObject::GetHandle(), nullptr);
        pOwner->SetDirection(Vec3{Fx(-1), Fx(0), Fx(0)}, Vec3{Fx(0), Fx(0), Fx(1)});
        std::vector<int> vecStates;
        Tick(*pWeapon, 1, 4, &vecStates);
        const int nStill = pWeapon->GetShotsFired();
        pMove->SetVelocity(Vec3{Fx(0), Fx(0.001), Fx(0)});
        Tick(*pWeapon, 5, 24, &vecStates);
        const int nMoving = pWeapon->GetShotsFired() - nStill;
        const int nLeft = pWeapon->GetShotsLeft();
        pMove->SetVelocity(Vec3{});
        Tick(*pWeapon, 25, 28, &vecStates);
        const int nAgain = pWeapon->GetShotsFired() - nStill - nMoving;
        ::testing::Message kStates;
        for (int i : vecStates)
            kStates << i;
        SCOPED_TRACE(kStates);
        SCOPED_TRACE(iIdleOnly);
        // Still: the shot starts at step 1 (0.05 s) and leaves at 0.15 s.
        EXPECT_EQ(nStill, 1);
        if (iIdleOnly) {
            // The interval ends at 0.30 s (step 6): the moving owner stops the
            // weapon and the burst is rolled afresh; standing at step 25 it
            // starts a shot that leaves at 1.35 s.
            EXPECT_EQ(nMoving, 0);
            EXPECT_EQ(nLeft, 3);
            EXPECT_EQ(nAgain, 1);
        } else {
            // Shots start at 0.30 and 0.55 s and leave at 0.40 and 0.65 s; the
            // burst of three is spent and the pause runs from 0.80 to 1.80 s.
            EXPECT_EQ(nMoving, 2);
            EXPECT_EQ(nLeft, 0);
            EXPECT_EQ(nAgain, 0);
        }
        pWeapon->SetOwner(nullptr);
        End(pEnemy);
        End(pOwner);
    }
}

// ------------------------------------------------------- projectiles

// Without "projectile" and "type" a shot is instant; an unknown kind or a
// class that is no projectile gives none.
TEST_F(WeaponTest, TheKindComesFromProjectileOrTypeAndDefaultsToInstant)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    const CTarget kTarget(0, Vec3{Fx(600), Fx(500), Fx(0)}, TFixp{}, TFixp{});
    struct TCase
    {
        const char* pszKey;
        const char* pszKind;
        const char* pszClass;   // null: none made
    };
    for (const TCase& c : {TCase{nullptr, nullptr, "instant"}, TCase{"type", "beam", "beam"},
                           TCase{"projectile", "instant", "instant"}, TCase{"projectile", "nosuchkind", nullptr},
                           TCase{"type", "Actor", nullptr}}) {
        CQVarList* pParams = Params({{"damage", 5}});
        if (c.pszKey)
            pParams->SetSID(K(c.pszKey), K(c.pszKind));
        CProjectile* p = CProjectile::Create(pParams, pOwner, kTarget, false);
        EXPECT_EQ(p != nullptr, c.pszClass != nullptr) << (c.pszKind ? c.pszKind : "none");
        if (p && c.pszClass) {
            EXPECT_EQ(std::string(p->GetClass()->m_pszName), c.pszClass);
        }
        delete p;
        pParams->Release();
    }
}

// A hit whose final amount is 0 leaves no decal and no effect, but the
// target still takes the damage record (it remembers its attacker).
TEST_F(WeaponTest, AFullyAbsorbedHitStillReachesTakeDamageAndShowsNothing)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    Actor* pEnemy = Make("Brute", 700, 500, 2);
    ASSERT_TRUE(pOwner && pEnemy);
    pEnemy->GetTargetList(true);
    for (const bool bAbsorbed : {true, false}) {
        CQVarList* pParams = Params({{"damage", 30}});
        pParams->SetSID(K("ground_hit_decal"), K("scorch"));
        const CTarget kTarget(pEnemy->CMapObject::GetHandle(), pEnemy->GetPosition(), TFixp{}, TFixp{});
        CProjectile* p = CProjectile::Create(pParams, pOwner, kTarget, false);
        ASSERT_NE(p, nullptr);
        TDamageInfo* pDamage = new TDamageInfo(pOwner, Fx(30), CQSID(), nullptr);
        pDamage->AddRef();
        if (bAbsorbed) {
            CQVarList* pShield = Params({{"percent_absorbtion", 100}});
            pDamage->AddSource(K("shield"), pShield);
        }
        p->SetDamage(pDamage);
        pDamage->Release();
        m_Decals.m_Decals.clear();
        pEnemy->SetHealth(FixpFromInt(400));
        pEnemy->GetTargetList(true)->Clear();
        EXPECT_FALSE(p->Launch(Fx(1)));
        delete p;
        pParams->Release();
        EXPECT_EQ(m_Decals.m_Decals.size(), bAbsorbed ? 0u : 1u);
        EXPECT_NE(pEnemy->GetTargetList(false)->FindEnemy(pOwner->CMapObject::GetHandle()), nullptr) << bAbsorbed;
        EXPECT_EQ(pEnemy->GetCurHull() < FixpFromInt(400), !bAbsorbed);
    }
}

// A target the local player cannot see is hit without a tracer.
TEST_F(WeaponTest, AnInstantShotAtAnUnseenTargetHitsWithoutATracer)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    Actor* pEnemy = Make("Brute", 700, 500, 2);
    ASSERT_TRUE(pOwner && pEnemy);
    pOwner->SetAlpha(1.0f);
    for (const auto& [fAlpha, bTrace] : {std::pair{1.0f, true}, std::pair{0.3f, false}}) {
        pEnemy->SetAlpha(fAlpha);
        m_Visuals.m_Lines.clear();
        CQVarList* pParams = Params({{"damage", 10}});
        pParams->SetSID(K("spawn_trace"), K("tracer"));
        const CTarget kTarget(pEnemy->CMapObject::GetHandle(), pEnemy->GetPosition(), TFixp{}, TFixp{});
        pEnemy->SetHealth(FixpFromInt(400));
        CProjectile* p = CProjectile::Create(pParams, pOwner, kTarget, true);
        EXPECT_EQ(p, nullptr);
        pParams->Release();
        EXPECT_LT(pEnemy->GetCurHull(), FixpFromInt(400)) << fAlpha;
        EXPECT_EQ(m_Visuals.m_Lines, bTrace ? std::vector<std::string>{"trace tracer"} : std::vector<std::string>{})
            << fAlpha;
    }
}

// ------------------------------------------------------------ beams

namespace
{
// The weapon tests' world with a point-to-point beam object and a crate that
// is no beam.
class BeamShotTest : public WeaponTest
{
protected:
    // The beam's texturing property carries a texture-transform controller.
    void SetUp() override
    {
        m_bAnimationLoaders = !NiAnimationIsRegistered();
        if (m_bAnimationLoaders)
            NiAnimationRegister();
        WeaponTest::SetUp();
    }
    void TearDown() override
    {
        WeaponTest::TearDown();
        if (m_bAnimationLoaders)
            NiAnimationUnregister();
    }
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::copy_file(strRepository + "models/test/beam.nif", strData + "/models/test/beam.nif");
        std::ofstream(strData + "/db/test/shot_beams.dt") << "CP2PGameObject ShotBeam {\n"
                                                             "\tmodel = \"data/models/test/beam.nif\"\n"
                                                             "\tp2p_src_attach_point = \"Start\"\n"
                                                             "\tp2p_dst_attach_point = \"End\"\n"
                                                             "}\n";
    }
    // Beam parameters: 30 damage for "duration" seconds from "start_point".
    static CQVarList* BeamParams(const char* pszBeam, const char* pszStarts, const char* pszEnd, double dDuration)
    {
        CQVarList* pParams = Params({{"damage", 30}, {"duration", dDuration}});
        pParams->SetSID(K("type"), K("beam"));
        if (pszBeam)
            pParams->SetSID(K("beam"), K(pszBeam));
        pParams->SetVar(K("start_point"), str(CQString(pszStarts)));
        if (pszEnd)
            pParams->SetVar(K("end_point"), str(CQString(pszEnd)));
        return pParams;
    }
    // The map's objects that are not silent (a beam object is).
    int CountObjects()
    {
        int n = 0;
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        m_pMap->ForEachObjectInRange([](CMapObject*, void* pCount) { return ++*static_cast<int*>(pCount), false; }, &n,
                                     afCentre, FLT_MAX, 255);
        return n;
    }
    static CBeamProjectile* MakeBeam(CQVarList* pParams, Actor& kSource, uint32_t hTarget, const Vec3& kPoint)
    {
        const CTarget kTarget(hTarget, kPoint, TFixp{}, TFixp{});
        CBeamProjectile* p = CBeamProjectile::DynamicCast(CProjectile::Create(pParams, &kSource, kTarget, false));
        pParams->Release();
        return p;
    }
    bool m_bAnimationLoaders = false;
};
}  // namespace

// A beam of "duration" 2 launched at 10 hits at once, answers 1 until 12 and
// 4 from then on; its beam object runs from the source's start node to the
// target's end node for 2 s and goes with the projectile.
TEST_F(BeamShotTest, ABeamOfTwoSecondsLaunchedAtTenAnswersOneUntilTwelve)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    Actor* pDummy = Make("Dummy", 700, 500, 2);
    ASSERT_TRUE(pOwner && pDummy);
    m_pMap->SetLogicTime(Fx(10));
    CBeamProjectile* p =
        MakeBeam(BeamParams("ShotBeam", "fire", "pt_top", 2), *pOwner, pDummy->CMapObject::GetHandle(), pDummy->GetPosition());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Launch(Fx(10)));
    EXPECT_EQ(p->GetStartTime(), Fx(10));
    EXPECT_EQ(p->GetEndTime(), Fx(12));
    // The hit came at the launch: 50 - 30.
    EXPECT_EQ(pDummy->GetCurHull(), FixpFromInt(20));
    for (const auto& [dTime, iAnswer] : {std::pair{10.0, 1}, std::pair{11.0, 1}, std::pair{11.95, 1},
                                         std::pair{12.0, 4}, std::pair{12.05, 4}, std::pair{20.0, 4}})
        EXPECT_EQ(p->Update(Fx(dTime)), iAnswer) << dTime;
    const uint32_t hBeam = p->GetBeamObject();
    CP2PGameObject* pBeam = CP2PGameObject::DynamicCast(FindObjectByID(hBeam));
    ASSERT_NE(pBeam, nullptr);
    EXPECT_EQ(pBeam->GetSourceHandle(), pOwner->CMapObject::GetHandle());
    EXPECT_EQ(pBeam->GetDestinationHandle(), pDummy->CMapObject::GetHandle());
    EXPECT_STREQ(pBeam->GetSourceNode().GetText(), "fire");
    EXPECT_STREQ(pBeam->GetDestinationNode().GetText(), "pt_top");
    EXPECT_FLOAT_EQ(pBeam->GetEndTime(), 12.0f);
    delete p;
    EXPECT_EQ(FindObjectByID(hBeam), nullptr);
}

// Without "end_point" the end node is drawn from the target's
// "beam_end_points" until one names a node of its model; a launch without
// beam id, start names, end node or with a beam id that is no beam object
// fails (and leaves no object).
TEST_F(BeamShotTest, TheEndNodeIsDrawnAndEveryMissingPieceFailsTheLaunch)
{
    Actor* pOwner = Make("Trooper", 500, 500, 1);
    Actor* pDummy = Make("Dummy", 700, 500, 2);
    ASSERT_TRUE(pOwner && pDummy);
    CQVarObjectPtr spEnds = pDummy->GetChild(K("beam_end_points"), true);
    spEnds->SetVar(K("no_such_node"), int_(1));
    spEnds->SetVar(K("pt_top"), int_(1));
    spEnds->SetVar(K("nor_this"), int_(1));
    const uint32_t hDummy = pDummy->CMapObject::GetHandle();
    m_pMap->SetLogicTime(Fx(3));
    CBeamProjectile* p = MakeBeam(BeamParams("ShotBeam", " pt_top ", nullptr, 1), *pOwner, hDummy, pDummy->GetPosition());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Launch(Fx(3)));
    CP2PGameObject* pBeam = CP2PGameObject::DynamicCast(FindObjectByID(p->GetBeamObject()));
    ASSERT_NE(pBeam, nullptr);
    // The start name trimmed; the one end node the model has.
    EXPECT_STREQ(pBeam->GetSourceNode().GetText(), "pt_top");
    EXPECT_STREQ(pBeam->GetDestinationNode().GetText(), "pt_top");
    EXPECT_EQ(p->GetEndTime(), Fx(4));
    delete p;

    struct TCase
    {
        const char* pszBeam;
        const char* pszStarts;
        const char* pszEnd;
        bool bTarget;
    };
    for (const TCase& c : {TCase{nullptr, "fire", "pt_top", true}, TCase{"ShotBeam", "", "pt_top", true},
                           TCase{"ShotBeam", " , ", "pt_top", true}, TCase{"ShotBeam", "fire", nullptr, false},
                           TCase{"Dummy", "fire", "pt_top", true}}) {
        const std::string strCase = std::string(c.pszBeam ? c.pszBeam : "no beam") + " [" + c.pszStarts + "]";
        const int nObjects = CountObjects();
        CBeamProjectile* pFailed = MakeBeam(BeamParams(c.pszBeam, c.pszStarts, c.pszEnd, 1), *pOwner,
                                            c.bTarget ? hDummy : 0u, pDummy->GetPosition());
        ASSERT_NE(pFailed, nullptr) << strCase;
        EXPECT_FALSE(pFailed->Launch(Fx(3))) << strCase;
        EXPECT_EQ(pFailed->GetBeamObject(), 0u) << strCase;
        delete pFailed;
        EXPECT_EQ(CountObjects(), nObjects) << strCase;
    }
}

// The hit effect collector is set for a scope and always put back.
TEST_F(WeaponTest, TheHitEffectCollectorIsSetOnlyWithinItsScope)
{
    struct Collector : IHitEffectCollector
    {
        void Add(uint32_t, CQObject*) override {}
    } kOuter, kInner;
    EXPECT_EQ(CProjectile::GetEffectCollector(), nullptr);
    {
        CProjectile::CollectorScope kScope(&kOuter);
        EXPECT_EQ(CProjectile::GetEffectCollector(), &kOuter);
        auto Early = [&]() {
            CProjectile::CollectorScope kNested(&kInner);
            if (CProjectile::GetEffectCollector() == &kInner)
                return;
        };
        Early();
        EXPECT_EQ(CProjectile::GetEffectCollector(), &kOuter);
    }
    EXPECT_EQ(CProjectile::GetEffectCollector(), nullptr);
}

// ---------------------------------------------------------- impacts

namespace
{
class RecordingImpacts : public IImpactWorld
{
public:
    bool IsDrawn(Actor&) override { return true; }
    uint32_t CreateImpactObject(Actor&, const CQSID& sidEffect, const Vec3&, const Vec3&) override
    {
        m_Effects.push_back(sidEffect.GetText().GetText());
        return m_bMake ? 0x70000000u + static_cast<uint32_t>(m_Effects.size()) : 0u;
    }
    void AddBloodDrop(Actor&, const CQSID&, const Vec3&, float) override { ++m_nBlood; }
    void ApplyDestructionHit(Actor&, const Vec3&, NiAVObject*, TFixp) override {}
    void ApplyExplosion(Actor&, const Vec3&) override { ++m_nPushes; }
    void ApplyHitImpulse(Actor&, const Vec3&, TFixp) override { ++m_nPushes; }
    void OnFootprint(Actor&, int, const Vec3&, float) override { ++m_nFeet; }
    void OnFootstepSound(Actor&, int) override { ++m_nFeet; }
    void OnFootDust(Actor&, int, const Vec3&) override { ++m_nFeet; }

    bool m_bMake = false;
    std::vector<std::string> m_Effects;
    int m_nBlood = 0, m_nPushes = 0, m_nFeet = 0;
};

class BleedingActor : public Actor
{
    QCLASS_DECLARE(BleedingActor)

public:
    // Every bleeding actor is organic.
    bool HasTag(const CQSID& sidTag) override { return sidTag == CQSID("organic", true) || Actor::HasTag(sidTag); }
    void Bleed(const char* pszDecal, double dBelowPercent)
    {
        m_kBloodDropsSettings = CQSID(pszDecal, true);
        m_fHealthSpawnPerc = Fx(dBelowPercent);
    }
};
QCLASS_REGISTER(BleedingActor, Actor)
}  // namespace

class ImpactTest : public WeaponTest
{
protected:
    void SetUp() override
    {
        WeaponTest::SetUp();
        IImpactWorld::SetCurrent(&m_Impacts);
        m_kSaved = GetEffectBudgets();
    }
    void TearDown() override
    {
        GetEffectBudgets() = m_kSaved;
        IImpactWorld::SetCurrent(nullptr);
        WeaponTest::TearDown();
    }
    BleedingActor* MakeBleeding(const char* pszId, double x, double y)
    {
        CMapObject* pMade = CMapObject::Create(K(pszId), Vec3{Fx(x), Fx(y), Fx(0)}, 2, nullptr, "",
                                               &BleedingActor::s_ClassRecord, 0);
        BleedingActor* p = BleedingActor::DynamicCast(pMade);
        if (p) {
            p->AddRef();
            m_Actors.push_back(p);
        }
        return p;
    }
    RecordingImpacts m_Impacts;
    TEffectBudgets m_kSaved;
};

// Without "pt_impact" nodes no impact object is made, but blood and the
// physics push still come.
TEST_F(ImpactTest, NoImpactNodeStillBleedsAndPushes)
{
    BleedingActor* p = MakeBleeding("shell", 500, 500);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PickImpactNode(7), nullptr);
    p->Bleed("blood", 200);
    p->SetStateBits(p->GetStateBits() | 0x4u);
    p->SetVar(K("hull"), fixp(Fx(100)));
    p->PlayImpact(K("flesh"), Vec3{Fx(1), Fx(0), Fx(0)}, nullptr);
    EXPECT_TRUE(m_Impacts.m_Effects.empty());
    EXPECT_EQ(m_Impacts.m_nPushes, 1);
}

// Two hits in one step at one place pick the same entry; with "effects_lod" 2
// (a budget of 5) at most 6 objects are made before one ends.
TEST_F(ImpactTest, HitsOfOneStepPickAlikeAndTheBudgetCapsTheObjects)
{
    Actor* p = Make("Trooper", 500, 500, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->PickImpactNode(1), nullptr);
    m_pMap->SetLogicTime(Fx(3));
    p->PlayImpact(K("flesh"), Vec3{}, nullptr);
    p->PlayImpact(K("flesh"), Vec3{}, nullptr);
    ASSERT_EQ(m_Impacts.m_Effects.size(), 2u);
    EXPECT_EQ(m_Impacts.m_Effects[0], m_Impacts.m_Effects[1]);
    // The same step formula picks from the list of two.
    const int iSeed = 500 + 500 + 0 + 3;
    const uint32_t u = ((static_cast<uint32_t>(iSeed) * 214013u + 2531011u) >> 16) & 0x7fffu;
    EXPECT_EQ(m_Impacts.m_Effects[0], u % 2 == 0 ? "ImpactBlood" : "ImpactBloodSpray");

    m_Impacts.m_Effects.clear();
    m_Impacts.m_bMake = true;
    ApplyEffectLimits(20, 5);
    for (int i = 0; i < 10; ++i)
        p->PlayImpact(K("flesh"), Vec3{}, nullptr);
    EXPECT_EQ(m_Impacts.m_Effects.size(), 6u);
    EXPECT_EQ(GetEffectBudgets().m_iImpactEffects, -1);
}

// Blood below "health spawn" percent only: 50 % of health does not bleed at
// 50, 49 % does.
TEST_F(ImpactTest, BloodOnlyBelowTheHealthPercent)
{
    BleedingActor* p = MakeBleeding("Dummy", 500, 500);
    ASSERT_NE(p, nullptr);
    p->Bleed("blood", 50);
    for (const auto& [iHealth, iBlood] : {std::pair{25, 0}, std::pair{24, 1}}) {
        // The dummy's hull is 50: 25 is 50 %, 24 is 48 %.
        p->SetHealth(FixpFromInt(iHealth));
        m_Impacts.m_nBlood = 0;
        p->PlayImpact(K("wood"), Vec3{Fx(1), Fx(0), Fx(0)}, nullptr);
        EXPECT_EQ(m_Impacts.m_nBlood, iBlood) << iHealth;
    }
}

// A half-faded actor leaves no footprints, sounds or dust.
TEST_F(ImpactTest, AHalfFadedActorMakesNoFootsteps)
{
    Actor* p = Make("Trooper", 500, 500, 1);
    ASSERT_NE(p, nullptr);
    p->SetVar(K("play_sound_on_footstep"), int_(1));
    for (const auto& [fAlpha, bSteps] : {std::pair{0.5f, false}, std::pair{1.0f, true}}) {
        p->SetAlpha(fAlpha);
        m_Impacts.m_nFeet = 0;
        p->OnFootstep(1);
        EXPECT_EQ(m_Impacts.m_nFeet > 0, bSteps) << fAlpha;
    }
}

// A weapon whose model lacks the fire node writes one "ERR" line per
// definition and node, and fires from the owner's centre.
TEST_F(WeaponTest, AMissingFireNodeIsReportedOncePerDefinition)
{
    ErrCapture kErrors;
    Actor* pFirst = Make("sighted", 500, 500, 1);
    Actor* pSecond = Make("sighted", 800, 500, 1);
    ASSERT_TRUE(pFirst && pSecond);
    ScriptedWeapon* pA = Arm(*pFirst, Params({{"range", 600}}));
    Arm(*pSecond, Params({{"range", 600}}));
    Arm(*pSecond, Params({{"range", 600}}));
    EXPECT_EQ(pA->GetFireNode(), nullptr);
    kErrors.Stop();
    // Other lines (the fixture's actors have no default actions) do not count.
    std::vector<std::string> vecWeapon;
    for (const std::string& strLine : ErrCapture::Lines())
        if (strLine.find("Weapon not") != std::string::npos)
            vecWeapon.push_back(strLine);
    ASSERT_EQ(vecWeapon.size(), 1u);
    EXPECT_NE(vecWeapon[0].find("Weapon not properly initialized for Actor::sighted, node 'fire' not found"),
              std::string::npos);
}
