// Moving projectiles: the logic steps, the hit predictions and their order,
// the lead of straight shots, the ground wave, the ballistic and cluster
// shells, and the two launches that end at once.
#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Settings/Settings.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/MovingProjectile.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
const char* const kBolt = "data/models/projectiles/bolt.nif";

double D(TFixp x)
{
    return FixpToDouble(x);
}

Mat3 Facing(double dx, double dy)
{
    // A rotation whose negated second column points along (dx, dy, 0).
    const double l = std::sqrt(dx * dx + dy * dy);
    const double fx = dx / l, fy = dy / l;
    Mat3 m{};
    m.m[0][0] = Fx(-fy);
    m.m[1][0] = Fx(fx);
    m.m[0][1] = Fx(-fx);
    m.m[1][1] = Fx(-fy);
    m.m[2][2] = Fx(1);
    return m;
}

// A projectile kind that notes where it spawns its named effects.
template <class TBase>
class Noting : public TBase
{
public:
    CQObject* SpawnNamed(const char* pszKey, const Vec3& kAt) override
    {
        m_strKey = pszKey;
        m_kAt = kAt;
        return nullptr;
    }
    std::string m_strKey;
    Vec3 m_kAt{};
};

// Predicted target and terrain hits at the same moment.
class TiedLinear : public CLinearProjectile
{
public:
    TFixp CalcTargetHitTime() override { return m_xTie; }
    TFixp CalcGroundHitTime() override { return m_xTie; }
    void TargetHit() override { ++m_iTargetHits; }
    void OnGroundHit() override { ++m_iGroundHits; }
    TFixp m_xTie{};
    int m_iTargetHits = 0;
    int m_iGroundHits = 0;
};
}  // namespace

class MovingProjectileTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        CQDeterministic::Enter();
    }
    void TearDown() override
    {
        for (CProjectile* p : m_Owned)
            delete p;
        CQDeterministic::Leave();
        ActorFixture::TearDown();
    }
    CQVarList* Params(std::initializer_list<std::pair<const char*, double>> lstValues)
    {
        CQVarList* p = new CQVarList;
        m_Keep.emplace_back(p);
        for (const auto& [pszName, dValue] : lstValues)
            p->SetVar(K(pszName), fixp(Fx(dValue)));
        p->SetVar(K("model"), str(kBolt));
        return p;
    }
    // Target, parameters, damage and launch transform, then the launch at
    // the time; the test deletes what stays.
    bool Fire(CProjectile& kShot, const CTarget& kTarget, CQVarObject* pParams, const Vec3& kFrom, double dTime,
              double dDamage = 0, double dDx = 1, double dDy = 0)
    {
        kShot.SetTarget(kTarget);
        kShot.SetParams(pParams);
        if (dDamage > 0) {
            TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(dDamage), CQSID(), nullptr);
            pDamage->AddRef();
            kShot.SetDamage(pDamage);
            pDamage->Release();
        }
        kShot.SetLaunchTransform(kFrom, Facing(dDx, dDy), Fx(1));
        m_pMap->SetLogicTime(Fx(dTime));
        return kShot.Launch(Fx(dTime));
    }
    template <class T>
    T* Own(T* p)
    {
        m_Owned.push_back(p);
        return p;
    }
    static CTarget Point(double x, double y, double z)
    {
        return CTarget(0, Vec3{Fx(x), Fx(y), Fx(z)}, Fx(0), Fx(0));
    }
    static CTarget At(Actor& kActor)
    {
        Vec3 kCentre{};
        kActor.GetCenter(kCentre);
        return CTarget(static_cast<uint32_t>(kActor.GetHandle()), kCentre, Fx(0), Fx(0));
    }

    std::vector<CProjectile*> m_Owned;
    std::vector<CQVarObjectPtr> m_Keep;
};

// Launched at 10 it stays put until a step of at least 0.1 s: at 10.05 it
// has not moved, at 10.12 it has moved by its velocity x 0.12.
TEST_F(MovingProjectileTest, TheLogicMovesOnlyInStepsOfATenthOfASecond)
{
    auto* pShot = Own(new CLinearProjectile);
    ASSERT_TRUE(Fire(*pShot, Point(3100, 100, 100), Params({{"speed", 2000}}), Vec3{Fx(100), Fx(100), Fx(100)}, 10));
    EXPECT_NEAR(D(pShot->GetVel().x), 2000, 1e-3);
    EXPECT_EQ(pShot->UpdateLogic(Fx(10)), 0);   // the first call only predicts
    // No object to hit, no ground ahead: a second past the point.
    EXPECT_NEAR(D(pShot->GetStopTime()), 10 + 3000.0 / 2000 + 1, 1e-3);
    EXPECT_EQ(pShot->UpdateLogic(Fx(10.05)), 0);
    EXPECT_NEAR(D(pShot->GetPos().x), 100, 1e-4);
    EXPECT_EQ(pShot->UpdateLogic(Fx(10.12)), 1);
    EXPECT_NEAR(D(pShot->GetPos().x), 100 + 2000 * 0.12, 1e-2);
    EXPECT_NEAR(D(pShot->GetPos().y), 100, 1e-4);
    EXPECT_NEAR(D(pShot->GetPosTime()), 10.12, 1e-5);
}

// The straight shot expires 1 s after it passes its target point and then
// spawns its expiry effect at the logic position, whatever the visual.
TEST_F(MovingProjectileTest, ExpiryComesASecondPastThePointAtTheLogicPosition)
{
    auto* pShot = Own(new Noting<CLinearProjectile>);
    CQVarList* pParams = Params({{"speed", 1000}});
    pParams->SetVar(K("expire_effect"), sid(K("ExpireBurst")));
    ASSERT_TRUE(Fire(*pShot, Point(1500, 1000, 300), pParams, Vec3{Fx(1000), Fx(1000), Fx(300)}, 4));
    pShot->UpdateLogic(Fx(4));
    // 500 units at 1000 per second, then one more second.
    EXPECT_NEAR(D(pShot->GetExpireTime()), 4 + 0.5 + 1, 1e-4);
    // A visual far from the logic must not place the effect.
    pShot->SetVisualPos(Point3(0.0f, 0.0f, 0.0f));
    int r = 0;
    double t = 4;
    while (r != 5 && t < 8) {
        t += 0.1;
        r = pShot->UpdateLogic(Fx(t));
    }
    ASSERT_EQ(r, 5);
    EXPECT_STREQ(pShot->GetEnd(), "expired");
    EXPECT_EQ(pShot->m_strKey, "expire_effect");
    EXPECT_NEAR(D(pShot->m_kAt.x), 1000 + 1000 * 1.5, 0.5);
    EXPECT_NEAR(D(pShot->m_kAt.y), 1000, 1e-3);
}

TEST_F(MovingProjectileTest, TargetAndTerrainHitsAtOneTimeRunTheTargetHit)
{
    auto* pShot = Own(new TiedLinear);
    pShot->m_xTie = Fx(5.5);
    ASSERT_TRUE(Fire(*pShot, Point(3000, 100, 100), Params({{"speed", 500}}), Vec3{Fx(100), Fx(100), Fx(100)}, 5));
    EXPECT_EQ(pShot->UpdateLogic(Fx(5)), 0);
    EXPECT_EQ(pShot->UpdateLogic(Fx(5.5)), 5);
    EXPECT_STREQ(pShot->GetEnd(), "target");
    EXPECT_EQ(pShot->m_iTargetHits, 1);
    EXPECT_EQ(pShot->m_iGroundHits, 0);
}

// Against a moving target the shot aims where the target will be after the
// flight time; against a standing one at its centre.
TEST_F(MovingProjectileTest, AStraightShotLeadsAMovingTargetByItsVelocityTimesTheFlight)
{
    for (const double dSpeed : {0.0, 300.0}) {
        SCOPED_TRACE(dSpeed);
        Actor* pTarget = Make("walker", 2000, 1000, 2);
        ASSERT_NE(pTarget, nullptr);
        auto* pMove = static_cast<CMovementController*>(pTarget->GetMovementController());
        ASSERT_NE(pMove, nullptr);
        pMove->SetVelocity(Vec3{Fx(0), Fx(dSpeed), Fx(0)});
        const CTarget kTarget = At(*pTarget);
        auto* pShot = Own(new CLinearProjectile);
        const Vec3 kFrom{Fx(1000), Fx(1000), Fx(50)};
        ASSERT_TRUE(Fire(*pShot, kTarget, Params({{"speed", 1500}}), kFrom, 2));
        // By hand in doubles: the flight to the centre, then the lead.
        const double cx = D(kTarget.m_kPoint.x), cy = D(kTarget.m_kPoint.y), cz = D(kTarget.m_kPoint.z);
        const double dx = cx - 1000, dy = cy - 1000, dz = cz - 50;
        const double t = std::sqrt(dx * dx + dy * dy + dz * dz) / 1500;
        EXPECT_NEAR(D(pShot->GetVel().x), dx / t, 0.05);
        EXPECT_NEAR(D(pShot->GetVel().y), (dy + dSpeed * t) / t, 0.05);
        EXPECT_NEAR(D(pShot->GetVel().z), dz / t, 0.05);
        End(pTarget);
    }
}

// A wave with "safe_distance" 100 hurts nobody in its first 100 units, and
// a unit it passes over in several steps is hurt once.
TEST_F(MovingProjectileTest, AWaveSparesItsFirstHundredUnitsAndHitsEachUnitOnce)
{
    Actor* pSource = Make("walker", 1000, 1000, 1);
    Actor* pVictim = Make("walker", 1300, 1000, 2);
    Actor* pBehind = Make("walker", 940, 1000, 2);
    ASSERT_TRUE(pSource && pVictim && pBehind);
    const TFixp xFull = pVictim->GetCurHull();
    auto* pShot = Own(new CSpreadProjectile);
    CQVarList* pParams = Params({{"speed", 800}, {"distance", 1000}, {"safe_distance", 100}, {"impact_radius", 250}});
    pShot->SetSource(pSource);
    ASSERT_TRUE(Fire(*pShot, Point(2000, 1000, 0), pParams, Vec3{Fx(1000), Fx(1000), Fx(20)}, 1, 10));
    EXPECT_NEAR(D(pShot->GetTarget().m_kPoint.x), 2000, 1e-3);
    pShot->UpdateLogic(Fx(1));
    EXPECT_NEAR(D(pShot->GetExpireTime()), 1 + 1000.0 / 800, 1e-4);
    // 80 units out: the victim is within the radius, but the wave is safe.
    pShot->UpdateLogic(Fx(1.1));
    EXPECT_EQ(pVictim->GetCurHull(), xFull);
    EXPECT_TRUE(pShot->GetHitList().empty());
    pShot->UpdateLogic(Fx(1.2));
    const TFixp xOnce = pVictim->GetCurHull();
    EXPECT_LT(D(xOnce), D(xFull));
    pShot->UpdateLogic(Fx(1.3));
    pShot->UpdateLogic(Fx(1.4));
    EXPECT_EQ(pVictim->GetCurHull(), xOnce);
    ASSERT_EQ(pShot->GetHitList().size(), 1u);
    EXPECT_EQ(pShot->GetHitList()[0], static_cast<uint32_t>(pVictim->GetHandle()));
    EXPECT_EQ(pSource->GetCurHull(), xFull);
    EXPECT_EQ(pBehind->GetCurHull(), xFull);
}

// 45 degrees over 1000 flat units: tau = sqrt(2 x 1000 / 3920) ~ 0.714 s
// and the start velocity (1000 / tau, 0, 1000 / tau).
TEST_F(MovingProjectileTest, AShellAtFortyFiveDegreesFliesSqrtOf2000Over3920Seconds)
{
    Vec3 W{};
    TFixp xTau{};
    ASSERT_TRUE(CParabolicProjectile::BallisticVelocity(Vec3{}, Vec3{Fx(1000), Fx(0), Fx(0)}, Fx(45), Fx(3920), W,
                                                        xTau));
    const double dTau = std::sqrt(2000.0 / 3920.0);
    EXPECT_NEAR(D(xTau), dTau, 1e-4);
    EXPECT_NEAR(D(xTau), 0.714, 1e-3);
    EXPECT_NEAR(D(W.x), 1000 / dTau, 0.05);
    EXPECT_NEAR(D(W.z), 1000 / dTau, 0.05);

    auto* pShell = Own(new CParabolicProjectile);
    ASSERT_TRUE(Fire(*pShell, Point(1800, 1000, 0), Params({{"dispersion", 0}}), Vec3{Fx(800), Fx(1000), Fx(0)}, 3));
    pShell->UpdateLogic(Fx(3));
    EXPECT_NEAR(D(pShell->GetTargetHitTime()), 3 + dTau, 1e-3);
    // Half-way the shell is at the top: tau / 2 in, height g tau^2 / 8.
    pShell->UpdateLogic(Fx(3 + dTau / 2));
    EXPECT_NEAR(D(pShell->GetPos().x), 1300, 0.5);
    EXPECT_NEAR(D(pShell->GetPos().z), 3920 * dTau * dTau / 8, 0.5);
}

// A cluster shell splits at the top of its arc (W.z / g after the launch),
// also when its target lies below its start; it ends there.
TEST_F(MovingProjectileTest, AClusterShellSplitsAtTheTopOfItsArcAlsoForALowerTarget)
{
    CQVarList* pBlock = Params({{"secondary_radius", 100}});
    pBlock->SetVar(K("secondary_projectiles"), int_(3));
    CQVarObjectPtr spPrimary = pBlock->GetChild(K("primary"), true);
    spPrimary->SetVar(K("model"), str(kBolt));
    spPrimary->SetVar(K("dispersion"), fixp(Fx(0)));
    CQVarObjectPtr spSecondary = pBlock->GetChild(K("secondary"), true);
    spSecondary->SetVar(K("model"), str(kBolt));
    spSecondary->SetVar(K("dispersion"), fixp(Fx(0)));

    auto* pShell = Own(new CSplitParabolicProjectile);
    pShell->SetTarget(Point(2000, 1000, 0));
    ASSERT_TRUE(pShell->SetParams(pBlock));
    pShell->SetLaunchTransform(Vec3{Fx(1000), Fx(1000), Fx(500)}, Facing(1, 0), Fx(1));
    m_pMap->SetLogicTime(Fx(2));
    ASSERT_TRUE(pShell->Launch(Fx(2)));
    // By hand: h tan 45 - dz = 1000 + 500, tau = sqrt(3000 / 3920),
    // W.z = 1000 / tau, the top at W.z / 3920.
    const double dTau = std::sqrt(3000.0 / 3920.0);
    const double dTop = (1000 / dTau) / 3920;
    EXPECT_NEAR(D(pShell->GetSplitTime()), 2 + dTop, 1e-4);
    EXPECT_LT(dTop, dTau / 2);   // earlier than half-way: the target is lower
    EXPECT_EQ(pShell->UpdateLogic(Fx(2)), 0);
    EXPECT_EQ(pShell->UpdateLogic(Fx(2 + dTop - 0.15)), 1);
    EXPECT_EQ(pShell->GetSplitCount(), 0);
    EXPECT_EQ(pShell->UpdateLogic(Fx(2 + dTop + 0.001)), 5);
    EXPECT_EQ(pShell->GetSplitCount(), 1);
    EXPECT_EQ(pShell->GetSplitTime(), FixpFromBits(0x7F7FFFFFu));
    // Where it split, the shell rose no further: vertical speed about 0.
    EXPECT_NEAR(D(pShell->GetVel().z), 1000 / dTau - 3920 * (dTop + 0.001), 0.5);
    EXPECT_NEAR(D(pShell->GetVel().z), 0, 5);
}

// A shot whose target lies at its muzzle hits at the launch and leaves
// nothing to fly; a shell without a real flight time fails its launch with
// a log line instead of flying for ever.
TEST_F(MovingProjectileTest, AShotAtTheMuzzleHitsAtLaunchAndAnUnreachableShellEnds)
{
    Actor* pTarget = Make("walker", 1500, 1500, 2);
    ASSERT_NE(pTarget, nullptr);
    const TFixp xFull = pTarget->GetCurHull();
    const CTarget kTarget = At(*pTarget);
    auto* pShot = Own(new CLinearProjectile);
    EXPECT_FALSE(Fire(*pShot, kTarget, Params({{"speed", 2000}}), kTarget.m_kPoint, 1, 10));
    EXPECT_STREQ(pShot->GetEnd(), "target");
    EXPECT_LT(D(pTarget->GetCurHull()), D(xFull));

    auto* pShell = Own(new CParabolicProjectile);
    EXPECT_FALSE(Fire(*pShell, Point(1100, 1000, 3000), Params({{"dispersion", 0}}), Vec3{Fx(1000), Fx(1000), Fx(0)}, 1));
    Vec3 W{};
    TFixp xTau{};
    EXPECT_FALSE(
        CParabolicProjectile::BallisticVelocity(Vec3{}, Vec3{Fx(100), Fx(0), Fx(3000)}, Fx(45), Fx(3920), W, xTau));
}

// The debug bolts are off by default. On, a shot gets a bolt of this
// machine beside its map object, which follows the shot and goes with it.
TEST_F(MovingProjectileTest, TheDebugBoltIsOffByDefaultAndFollowsTheShotWhenOn)
{
    ASSERT_FALSE(DebugProjectileBolts());
    auto* pPlain = Own(new CLinearProjectile);
    ASSERT_TRUE(Fire(*pPlain, Point(3100, 100, 100), Params({{"speed", 2000}}), Vec3{Fx(100), Fx(100), Fx(100)}, 10));
    EXPECT_EQ(pPlain->GetDebugObject(), 0u);

    SetDebugProjectileBolts(true);
    auto* pShot = new CLinearProjectile;
    const bool bLaunched =
        Fire(*pShot, Point(3100, 100, 100), Params({{"speed", 2000}}), Vec3{Fx(100), Fx(100), Fx(100)}, 10);
    SetDebugProjectileBolts(false);
    ASSERT_TRUE(bLaunched);
    const uint32_t hBolt = pShot->GetDebugObject();
    ASSERT_NE(hBolt, 0u);
    CMapObject* pBolt = CMapObject::DynamicCast(FindObjectByID(hBolt));
    ASSERT_NE(pBolt, nullptr);
    EXPECT_NE(CAsyncGameObject::DynamicCast(pBolt), nullptr);
    ASSERT_NE(pBolt->GetModel(), nullptr);
    EXPECT_STRCASEEQ(pBolt->GetModel()->m_strFileName.GetText(), kBolt);
    pShot->UpdateLogic(Fx(10));
    ASSERT_EQ(pShot->UpdateLogic(Fx(10.12)), 1);
    EXPECT_NEAR(D(pBolt->GetPosition().x), 100 + 2000 * 0.12, 1e-2);
    EXPECT_NEAR(D(pBolt->GetPosition().y), 100, 1e-4);
    delete pShot;
    EXPECT_EQ(FindObjectByID(hBolt), nullptr);
}
