// Trails: the point slots a lifetime gives, a still source that adds no
// point and empties after its lifetime, the colour keys a controller reads,
// the proxy that ends once its trail has faded, and trails hidden with a
// faded owner.
#include "Src/Game/Trails.h"

#include <string>

#include "Src/Common/TModelData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/actor/AmbientFixture.h"

namespace
{
class TrailsTest : public AmbientFixture
{
protected:
    static float Points(CTrail& kTrail)
    {
        auto* p = static_cast<NiFloatExtraData*>(kTrail.GetStrip()->GetExtraData(CQSID("fPoints", true)));
        return p ? p->GetValue() : -1.0f;
    }
};

void ExpectTrailKey(const TTrailKey& k, float fTime, float r, float g, float b, float a, const char* pszWhat)
{
    EXPECT_NEAR(k.m_fTime, fTime, 1e-4) << pszWhat;
    EXPECT_NEAR(k.m_kColor.r, r, 1e-5) << pszWhat;
    EXPECT_NEAR(k.m_kColor.g, g, 1e-5) << pszWhat;
    EXPECT_NEAR(k.m_kColor.b, b, 1e-5) << pszWhat;
    EXPECT_NEAR(k.m_kColor.a, a, 1e-5) << pszWhat;
}
}  // namespace

TEST_F(TrailsTest, TheLifetimeGivesThePointSlotsUpTo64)
{
    const struct
    {
        bool bSimple;
        float fTtl;
        uint32_t uMax;
    } aCases[] = {{true, 100.0f, 64}, {true, 64.0f, 64}, {true, 10.5f, 10}, {false, 1.0f, 20}, {false, 10.0f, 64},
                  {true, 0.5f, 1}, {true, -3.0f, 1}};
    for (const auto& c : aCases)
    {
        CTrail kTrail;
        kTrail.SetupStrip(nullptr, 50.0f, 100.0f, 1.0f);
        kTrail.SetTiming(c.bSimple, c.fTtl, 0.1f);
        EXPECT_EQ(kTrail.GetMaxPoints(), c.uMax) << c.fTtl << (c.bSimple ? " steps" : " s");
        // However many points come, the count stays below the maximum.
        for (int i = 0; i < 200; i++)
            kTrail.AddPoint(Point3(10.0f * static_cast<float>(i), 0.0f, 0.0f), 0.05f * static_cast<float>(i));
        EXPECT_LE(kTrail.GetPointCount(), c.uMax) << c.fTtl;
    }
}

TEST_F(TrailsTest, AStillSourceAddsNoPointAfterTheFirstAndEmptiesAfterItsLifetime)
{
    CTrail kTrail;
    kTrail.SetupStrip(nullptr, 50.0f, 100.0f, 1.0f);
    kTrail.SetTiming(true, 5.0f, 0.1f);
    const Point3 kStill(100.0f, 200.0f, 30.0f);
    for (int iStep = 1; iStep <= 5; iStep++)
    {
        kTrail.AddPoint(kStill, 0.0f);
        EXPECT_EQ(kTrail.GetPointCount(), 1u) << "step " << iStep;
    }
    // One point draws nothing.
    EXPECT_TRUE(kTrail.GetStrip()->GetAppCulled());
    EXPECT_EQ(kTrail.GetStrip()->GetModelData()->GetActiveVertexCount(), 2);
    kTrail.AddPoint(kStill, 0.0f);
    EXPECT_EQ(kTrail.GetPointCount(), 0u);
    EXPECT_FLOAT_EQ(Points(kTrail), 0.0f);
    // A moving source draws from its second point on.
    kTrail.AddPoint(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    kTrail.AddPoint(Point3(0.0f, 10.0f, 0.0f), 0.0f);
    EXPECT_EQ(kTrail.GetPointCount(), 2u);
    EXPECT_FALSE(kTrail.GetStrip()->GetAppCulled());
    EXPECT_EQ(static_cast<NiTriShapeData*>(kTrail.GetStrip()->GetModelData())->GetActiveTriangleCount(), 2);
    // The predicted point continues the line.
    EXPECT_FLOAT_EQ(kTrail.GetPoint(2).y, 20.0f);
}

TEST(TrailColorKeys, KeysGetTransparentEndsAndTheirMissingPartsInterpolated)
{
    {
        // One red key at 20 % of the default lifetime of 64 steps.
        CQVarList kParams;
        kParams.SetVar(CQSID("time0", true), FLOAT(20.0f));
        kParams.SetVar(CQSID("color0", true), colora(1.0f, 0.0f, 0.0f, 1.0f));
        TTrailKey aKeys[TRAIL_MAX_KEYS];
        ASSERT_EQ(CTrailController::ReadColorKeys(kParams, 64.0f, true, aKeys), 3);
        ExpectTrailKey(aKeys[0], 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "start");
        ExpectTrailKey(aKeys[1], 12.6f, 1.0f, 0.0f, 0.0f, 1.0f, "red");
        ExpectTrailKey(aKeys[2], 63.0f, 1.0f, 1.0f, 1.0f, 0.0f, "end");
    }
    {
        // An alpha key at 0, a white one, an alpha of 128 / 255 inside and
        // one at the end: seconds, ttl 2.
        CQVarList kParams;
        kParams.SetVar(CQSID("time0", true), FLOAT(0.0f));
        kParams.SetVar(CQSID("alpha0", true), FLOAT(0.5f));
        kParams.SetVar(CQSID("time1", true), FLOAT(50.0f));
        kParams.SetVar(CQSID("color1", true), colora(0.2f, 0.4f, 0.6f, 1.0f));
        kParams.SetVar(CQSID("time3", true), FLOAT(75.0f));
        kParams.SetVar(CQSID("alpha3", true), FLOAT(128.0f));
        // A time without a colour is no key.
        kParams.SetVar(CQSID("time5", true), FLOAT(90.0f));
        kParams.SetVar(CQSID("time6", true), FLOAT(100.0f));
        kParams.SetVar(CQSID("color6", true), colora(0.0f, 0.0f, 1.0f, 0.0f));
        TTrailKey aKeys[TRAIL_MAX_KEYS];
        ASSERT_EQ(CTrailController::ReadColorKeys(kParams, 2.0f, false, aKeys), 4);
        ExpectTrailKey(aKeys[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, "first alpha key");
        ExpectTrailKey(aKeys[1], 1.0f, 0.2f, 0.4f, 0.6f, 1.0f, "white");
        // Halfway from (0.2, 0.4, 0.6) at 1 s to (0, 0, 1) at 2 s.
        ExpectTrailKey(aKeys[2], 1.5f, 0.1f, 0.2f, 0.8f, 128.0f / 255.0f, "inner alpha key");
        ExpectTrailKey(aKeys[3], 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, "last");
    }
}

TEST_F(TrailsTest, AReleasedTrailLivesInAProxyUntilItHasFaded)
{
    CTrail* pTrail = new CTrail;
    pTrail->SetupStrip(nullptr, 50.0f, 100.0f, 1.0f);
    pTrail->SetTiming(true, 4.0f, 0.1f);
    pTrail->AddPoint(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    pTrail->AddPoint(Point3(50.0f, 0.0f, 0.0f), 0.0f);
    CMapObject* pMade = CMapObject::Create(CQSID("UpdateProxy", true), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, nullptr,
                                           "", nullptr, 0);
    auto* pProxy = CUpdateProxy::DynamicCast(pMade);
    ASSERT_NE(pProxy, nullptr);
    pProxy->TakeTrail(pTrail);
    // Points recorded at steps 1 and 2 age out at steps 5 and 6.
    EXPECT_LT(pProxy->UpdatePhase2(TFixp{}), 4);
    EXPECT_LT(pProxy->UpdatePhase2(TFixp{}), 4);
    EXPECT_LT(pProxy->UpdatePhase2(TFixp{}), 4);
    EXPECT_EQ(pTrail->GetPointCount(), 1u);
    EXPECT_EQ(pProxy->UpdatePhase2(TFixp{}), 4);
    EXPECT_EQ(pTrail->GetPointCount(), 0u);
    DestroyMapObject(pProxy);
}

TEST_F(TrailsTest, AnOwnerFadedToHalfHidesItsTrail)
{
    CGameObject* pOwner = MakeObject("TestTree", 1000.0, 1000.0);
    ASSERT_NE(pOwner, nullptr);
    ASSERT_NE(pOwner->GetModel(), nullptr);
    auto* pController = new CTrailController;
    CQVarList* pParams = new CQVarList;
    CQVarObjectPtr spParams(pParams);
    // The crate's lid is the emitter.
    pParams->SetVar(CQSID("emitter", true), str(CQString("Lid")));
    pParams->SetVar(CQSID("max_points", true), int_(100));
    ASSERT_TRUE(pController->Attach(pOwner, pParams));
    // Without the emitter node the attach fails.
    auto* pLost = new CTrailController;
    CQVarList* pMissing = new CQVarList;
    CQVarObjectPtr spMissing(pMissing);
    EXPECT_FALSE(pLost->Attach(pOwner, pMissing));
    pLost->SetOwner(nullptr);
    ASSERT_NE(pController->GetTrail(), nullptr);
    EXPECT_EQ(pController->GetTrail()->GetMaxPoints(), 64u);
    EXPECT_FLOAT_EQ(pController->GetTtl(), 100.0f);
    CTrail& kTrail = *pController->GetTrail();
    kTrail.AddPoint(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    kTrail.AddPoint(Point3(0.0f, 100.0f, 0.0f), 0.0f);
    const struct
    {
        float fAlpha;
        bool bHidden;
    } aCases[] = {{1.0f, false}, {0.5f, true}, {0.51f, false}};
    for (const auto& c : aCases)
    {
        pOwner->SetAlpha(c.fAlpha);
        pController->PostUpdate(1.0f);
        EXPECT_EQ(kTrail.GetStrip()->GetAppCulled(), c.bHidden) << c.fAlpha << " " << pOwner->GetAlpha();
    }
    // The owner holds the controller and ends it with itself.
}
