// Trails: the point slots a lifetime gives, a still source that adds no
// point and empties after its lifetime, the colour keys a controller reads,
// the proxy that ends once its trail has faded, trails hidden with a faded
// owner, one trail per particle of a particle-system emitter, the default
// material template and the shipped rocket's trail.
#include "Src/Game/Presentation/TrailObject.h"
#include "Src/Game/Presentation/Trails.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiZBufferProperty.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneArray.h"
#include "tests/Game/Actors/AmbientFixture.h"

namespace
{
class TrailsTest : public AmbientFixture
{
protected:
    // The proxies on the map, in map order.
    std::vector<CUpdateProxy*> Proxies() const
    {
        std::vector<CUpdateProxy*> vec;
        for (CQObject* pObject : m_pMap->GetTickedObjects())
            if (auto* pProxy = CUpdateProxy::DynamicCast(pObject))
                vec.push_back(pProxy);
        return vec;
    }
    // Reads the point count that the trail publishes on its strip as extra data. A strip without
    // it gives -1, which no real count can be, so a lost entry fails the check instead of passing
    // as 0.
    static float Points(CTrail& kTrail)
    {
        auto* p = static_cast<NiFloatExtraData*>(kTrail.GetStrip()->GetExtraData(CQSID("fPoints", true)));
        return p ? p->GetValue() : -1.0f;
    }
};

// The time is allowed ten times the error of the colours: key times run up to about 100, where
// floats are coarser than between 0 and 1.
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

// The lifetime is five steps, and each AddPoint call counts as one whether or not it stores a
// point. The first call stores the point at step 1. At step 6 it is 6 - 1 = 5 steps old and goes,
// and the source, still standing there, gets no new one in that same call.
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

// Key times are percentages of the trail's span. In steps the span ends at the lifetime less one,
// since 64 steps are numbered 0 to 63, so 20 percent is 0.2 * 63 = 12.6. In seconds it is the
// whole lifetime, so 50 percent of 2 is 1.
TEST(TrailColorKeys, KeysGetTransparentEndsAndTheirMissingPartsInterpolated)
{
    {
        // One red key at 20 % of the default lifetime of 64 steps.
        CQVarList kParams;
        kParams.SetVar(CQSID("time0", true), FLOAT(20.0f));
        kParams.SetVar(CQSID("color0", true), colora(1.0f, 0.0f, 0.0f, 1.0f));
        TTrailKey aKeys[TRAIL_MAX_KEYS];
        ASSERT_EQ(CTrailController::ReadColorKeys(kParams, 64.0f, true, aKeys), 3);
        // No key sits at 0 or 100 percent, so ReadColorKeys adds a transparent white one at each
        // end, and one given key becomes three.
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
        // An alpha above 1 is read on a scale of 0 to 255, while the 0.5 above is taken as it is.
        kParams.SetVar(CQSID("alpha3", true), FLOAT(128.0f));
        // A time without a colour is no key.
        kParams.SetVar(CQSID("time5", true), FLOAT(90.0f));
        // Key numbers may have gaps: 2 and 4 are absent and 5 is incomplete, yet reading goes on
        // to this one.
        kParams.SetVar(CQSID("time6", true), FLOAT(100.0f));
        kParams.SetVar(CQSID("color6", true), colora(0.0f, 0.0f, 1.0f, 0.0f));
        TTrailKey aKeys[TRAIL_MAX_KEYS];
        ASSERT_EQ(CTrailController::ReadColorKeys(kParams, 2.0f, false, aKeys), 4);
        // No colour comes before this alpha key, so it is black; the later colours are not used to
        // fill it. With keys at 0 and 100 percent, no ends are added.
        ExpectTrailKey(aKeys[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, "first alpha key");
        ExpectTrailKey(aKeys[1], 1.0f, 0.2f, 0.4f, 0.6f, 1.0f, "white");
        // Halfway from (0.2, 0.4, 0.6) at 1 s to (0, 0, 1) at 2 s.
        ExpectTrailKey(aKeys[2], 1.5f, 0.1f, 0.2f, 0.8f, 128.0f / 255.0f, "inner alpha key");
        ExpectTrailKey(aKeys[3], 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, "last");
    }
}

TEST_F(TrailsTest, AReleasedTrailLivesInAProxyUntilItHasFaded)
{
    // From TakeTrail on the trail belongs to the proxy: the test never deletes it and reads pTrail
    // only until the proxy is destroyed.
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
    // This is step 5: the two adds were steps 1 and 2, and each proxy update counts one more
    // without adding a point. The first point is 5 - 1 = 4 steps old and gone. The second follows
    // at step 6, where the return value reaches 4 and the proxy reports its end.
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
    // An empty list names no emitter. Attach then looks for a node called TrailEmitter, which the
    // particle test below relies on, and this model has none.
    CQVarList* pMissing = new CQVarList;
    CQVarObjectPtr spMissing(pMissing);
    EXPECT_FALSE(pLost->Attach(pOwner, pMissing));
    pLost->SetOwner(nullptr);
    ASSERT_NE(pController->GetTrail(), nullptr);
    EXPECT_EQ(pController->GetTrail()->GetMaxPoints(), 64u);
    EXPECT_FLOAT_EQ(pController->GetTtl(), 100.0f);
    CTrail& kTrail = *pController->GetTrail();
    // Two points make the strip visible in its own right, so whether it is hidden below depends on
    // the owner's alpha.
    kTrail.AddPoint(Point3(0.0f, 0.0f, 0.0f), 0.0f);
    kTrail.AddPoint(Point3(0.0f, 100.0f, 0.0f), 0.0f);
    const struct
    {
        float fAlpha;
        bool bHidden;
    } aCases[] = {{1.0f, false}, {0.5f, true}, {0.51f, false}};
    // Exactly 0.5 already hides the strip. The 0.51 row comes last, so it also proves that a
    // hidden trail is shown again.
    for (const auto& c : aCases)
    {
        pOwner->SetAlpha(c.fAlpha);
        pController->PostUpdate(1.0f);
        EXPECT_EQ(kTrail.GetStrip()->GetAppCulled(), c.bHidden) << c.fAlpha << " " << pOwner->GetAlpha();
    }
    // The owner holds the controller and ends it with itself.
}

namespace
{
// A world-space particle system "TrailEmitter" of four particles, none live.
NiParticleSystem* TrailTestParticles()
{
    // The array is handed over to NiPSysData and not freed here, so it has to come from the heap,
    // with one entry per particle the system can hold.
    Point3* pPositions = NewSceneArray<Point3>(4);
    for (int i = 0; i < 4; i++)
        pPositions[i] = Point3(0.0f, 0.0f, 0.0f);
    auto* pSystem = new NiParticleSystem(new NiPSysData(4, pPositions, nullptr, nullptr, nullptr));
    pSystem->SetName("TrailEmitter");
    // In world space the vertices are map positions already, so the trails record them without the
    // owner's transform: x = 500 comes back as 500 in the test.
    pSystem->SetWorldSpace(true);
    return pSystem;
}
}  // namespace

// Live particles fill the first entries of the particle data, so when one dies the last live one
// takes its place. Its trail has to move along with it, or the next point would join two unrelated
// paths with a line across the gap.
TEST_F(TrailsTest, ADyingParticleHandsItsTrailToAProxyAndTheLastParticleTakesItsSlot)
{
    CGameObject* pOwner = MakeObject("TestTree", 1000.0, 1000.0);
    ASSERT_TRUE(pOwner && pOwner->GetModel() && pOwner->GetModel()->GetRoot());
    NiParticleSystem* pSystem = TrailTestParticles();
    // Attach searches the model for the emitter, so the particle system has to hang there first.
    pOwner->GetModel()->GetRoot()->AttachChild(pSystem);
    auto* pData = pSystem->GetPSysData();
    CQVarObjectPtr spParams(new CQVarList);
    spParams->SetVar(CQSID("ttl", true), FLOAT(3.0f));
    auto* pController = new CTrailController;
    ASSERT_TRUE(pController->Attach(pOwner, spParams.Get()));
    // One slot per particle the system can hold, no trail before a particle.
    EXPECT_EQ(pController->GetSlotCount(), 4u);
    EXPECT_EQ(pController->GetTrail(), nullptr);
    pData->SetActiveVertexCount(2);
    for (int iStep = 0; iStep < 2; iStep++)
    {
        // Both particles move 10 per step; one that stood still would store a single point.
        pData->GetVertices()[0] = Point3(0.0f, 10.0f * static_cast<float>(iStep), 0.0f);
        pData->GetVertices()[1] = Point3(500.0f, 10.0f * static_cast<float>(iStep), 0.0f);
        pController->UpdatePhase2(0.0f);
    }
    CTrail* pFirst = pController->GetSlotTrail(0);
    CTrail* pSecond = pController->GetSlotTrail(1);
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_EQ(pFirst->GetPointCount(), 2u);
    EXPECT_FLOAT_EQ(pSecond->GetPoint(1).x, 500.0f);
    EXPECT_EQ(pController->GetSlotTrail(2), nullptr);
    // Particle 0 dies: its trail goes to a proxy, particle 1 (the last
    // live one) moves into slot 0 with its trail.
    pData->RemoveParticle(0);
    // The hand-over happens inside RemoveParticle, with no controller update in between, so the
    // slots match the particle data again at once.
    EXPECT_EQ(pController->GetSlotTrail(0), pSecond);
    EXPECT_EQ(pController->GetSlotTrail(1), nullptr);
    std::vector<CUpdateProxy*> vecProxies = Proxies();
    ASSERT_EQ(vecProxies.size(), 1u);
    EXPECT_EQ(vecProxies[0]->GetTrail(), pFirst);
    // Recorded at steps 1 and 2 with a lifetime of 3: gone at step 5.
    int iSteps = 0;
    // The proxy's updates continue the trail's count at step 3. The first point goes at step 4 and
    // the second at step 5, where 5 - 2 = 3, so two updates return less than 4 and the third ends
    // the loop. The bound of 10 stops a trail that fails to fade from looping forever.
    while (iSteps < 10 && vecProxies[0]->UpdatePhase2(TFixp{}) < 4)
        iSteps++;
    EXPECT_EQ(iSteps, 2);
    EXPECT_EQ(pFirst->GetPointCount(), 0u);
    DestroyMapObject(vecProxies[0]);
    // No live particle left: the last trail is released too.
    pData->SetActiveVertexCount(0);
    // The update compares the slots with the live count and releases the trails past it, here the
    // one in slot 0.
    pController->UpdatePhase2(0.0f);
    EXPECT_EQ(pController->GetSlotTrail(0), nullptr);
    vecProxies = Proxies();
    ASSERT_EQ(vecProxies.size(), 1u);
    EXPECT_EQ(vecProxies[0]->GetTrail(), pSecond);
    DestroyMapObject(vecProxies[0]);
}

TEST_F(TrailsTest, TheDefaultTemplateBlendsOverTheDepthAndTheAdditiveAndDepthSwitchesChangeIt)
{
    CGameObject* pOwner = MakeObject("TestTree", 1000.0, 1000.0);
    ASSERT_NE(pOwner, nullptr);
    const struct
    {
        // -1 leaves the parameter out of the list, so the first row tests the defaults. The third
        // row sets the same values by name and must look alike.
        int iAdditive;
        int iZWrite;
        uint16_t usDest;
        bool bAdditiveMark;
        bool bWrite;
    } aCases[] = {{-1, -1, NiAlphaProperty::ALPHA_INVSRCALPHA, false, true},
                  {1, 0, NiAlphaProperty::ALPHA_ONE, true, false},
                  {0, 1, NiAlphaProperty::ALPHA_INVSRCALPHA, false, true}};
    for (const auto& c : aCases)
    {
        CQVarObjectPtr spParams(new CQVarList);
        spParams->SetVar(CQSID("emitter", true), str(CQString("Lid")));
        if (c.iAdditive >= 0)
            spParams->SetVar(CQSID("additive", true), int_(c.iAdditive));
        if (c.iZWrite >= 0)
            spParams->SetVar(CQSID("z_write", true), int_(c.iZWrite));
        auto* pController = new CTrailController;
        ASSERT_TRUE(pController->Attach(pOwner, spParams.Get()));
        NiTriShape* pStrip = pController->GetTrail()->GetStrip();
        EXPECT_EQ(pStrip->GetRenderClass(), 20);
        auto* pAlpha = static_cast<NiAlphaProperty*>(pStrip->GetPropertyByType(NiProperty::ALPHA));
        ASSERT_NE(pAlpha, nullptr);
        EXPECT_TRUE(pAlpha->GetAlphaBlending());
        EXPECT_EQ(pAlpha->GetSrcBlendMode(), NiAlphaProperty::ALPHA_SRCALPHA);
        EXPECT_EQ(pAlpha->GetDestBlendMode(), c.usDest) << c.iAdditive;
        EXPECT_TRUE(pAlpha->GetAlphaTesting());
        // Passing alpha greater than 0 drops fully transparent pixels, so they write no depth even
        // while depth writing is on.
        EXPECT_EQ(pAlpha->GetTestMode(), NiProperty::TEST_GREATER);
        EXPECT_EQ(pAlpha->GetTestRef(), 0);
        EXPECT_EQ(pStrip->GetExtraData(CQSID("additive_alpha", true)) != nullptr, c.bAdditiveMark) << c.iAdditive;
        auto* pDepth = static_cast<NiZBufferProperty*>(pStrip->GetPropertyByType(NiProperty::ZBUFFER));
        ASSERT_NE(pDepth, nullptr);
        EXPECT_TRUE(pDepth->GetZBufferTest());
        EXPECT_EQ(pDepth->GetZBufferWrite(), c.bWrite) << c.iZWrite;
        // Its base map holds the default smoke and a texture transform.
        auto* pTexturing = static_cast<NiTexturingProperty*>(pStrip->GetPropertyByType(NiProperty::TEXTURING));
        ASSERT_TRUE(pTexturing && pTexturing->GetBaseMap());
        auto* pTexture = ::DynamicCast<NiSourceTexture>(pTexturing->GetBaseMap()->GetTexture());
        ASSERT_NE(pTexture, nullptr);
        EXPECT_STREQ(pTexture->GetFileName(), "data/textures/trails/smoke_trail1.dds");
        EXPECT_NE(pTexturing->GetBaseMap()->GetTextureTransform(), nullptr);
        // The template is a white unit quad.
        NiGeometryData* pQuad = pController->GetTemplate()->GetModelData();
        ASSERT_EQ(pQuad->GetVertexCount(), 4);
        EXPECT_FLOAT_EQ(pQuad->GetVertices()[3].x, 1.0f);
        EXPECT_FLOAT_EQ(pQuad->GetVertices()[3].y, 1.0f);
        EXPECT_FLOAT_EQ(pQuad->GetColors()[3].a, 1.0f);
        // The owner keeps its controllers, so each row removes its own before the next one
        // attaches to the same node.
        pOwner->RemoveController(pController);
    }
}

TEST_F(TrailsTest, TheTroopersRocketDrawsATrailFromItsTail)
{
    // The rocket's model block of the shipped forces, as a launched rocket
    // hands it to its map object.
    std::ifstream kIn(std::string(QUANDOR_TEST_DATA) + "/../../data/db/units/forces.dt");
    const std::string strText((std::istreambuf_iterator<char>(kIn)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string without an error, so this tells a
    // missing file apart from a missing block inside it.
    ASSERT_FALSE(strText.empty());
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    ParseDataTreeText(*pTree, strText.data(), strText.size(), "forces.dt");
    CQVarObjectPtr spModel = pTree->GetChild(CQSID("Trooper", true), false);
    // Walks down one level per name. A missing level leaves the pointer empty for the remaining
    // names, and the ASSERT below reports it.
    for (const char* pszName : {"rockets", "projectile", "model"})
        spModel = spModel ? spModel->GetChild(CQSID(pszName, true), false) : CQVarObjectPtr();
    ASSERT_TRUE(spModel);
    CMapObject* pRocket = CMapObject::Create(CQSID(), Vec3{Fx(1000), Fx(1000), Fx(100)}, 0, spModel.Get(),
                                             "data/models/projectiles/rocket.nif", &CGameObject::s_ClassRecord, 0);
    ASSERT_NE(pRocket, nullptr);
    // The test attaches no controller itself; creating the object from the model block must have
    // made it.
    auto* pController =
        static_cast<CTrailController*>(pRocket->FindController(&CTrailController::s_ClassRecord));
    ASSERT_NE(pController, nullptr);
    // max_points 100: a lifetime of 100 steps over the 64 slots.
    EXPECT_FLOAT_EQ(pController->GetTtl(), 100.0f);
    CTrail* pTrail = pController->GetTrail();
    ASSERT_NE(pTrail, nullptr);
    EXPECT_EQ(pTrail->GetMaxPoints(), 64u);
    // Its two keys: warm white at 0, transparent grey at the end (99).
    ASSERT_EQ(pTrail->GetKeyCount(), 2);
    ExpectTrailKey(pTrail->GetKey(0), 0.0f, 1.0f, 0.9f, 0.7f, 1.0f, "launch");
    // The last key sits at 100 - 1 = 99, measured on the lifetime and not on the 64 slots, so the
    // fade follows a point's age.
    ExpectTrailKey(pTrail->GetKey(1), 99.0f, 0.5f, 0.5f, 0.5f, 0.0f, "end");
    // The tail's world position feeds the trail.
    NiNode* pRoot = pRocket->GetModel()->GetRoot();
    for (int iStep = 0; iStep < 3; iStep++)
    {
        pRoot->SetTranslate(Point3(1000.0f, 1000.0f - 100.0f * static_cast<float>(iStep), 100.0f));
        // SetTranslate changes the root's local transform; Update carries it down to the tail,
        // whose world position the controller reads next. Without it the source would seem to
        // stand still and add no further points.
        pRoot->Update(0.0f, false);
        pController->UpdatePhase2(0.0f);
    }
    ASSERT_EQ(pTrail->GetPointCount(), 3u);
    EXPECT_FLOAT_EQ(pTrail->GetPoint(2).y, 800.0f);
    DestroyMapObject(pRocket);
}

TEST_F(TrailsTest, ATrailObjectFollowsItsTargetThenEndsOnceItsParticlesHaveDied)
{
    auto* pObject = CTrailObject::DynamicCast(CMapObject::Create(CQSID(), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, nullptr,
                                                                 "data/models/test/ping.nif",
                                                                 &CTrailObject::s_ClassRecord, 0));
    ASSERT_NE(pObject, nullptr);
    NiNode* pRoot = pObject->GetModel() ? pObject->GetModel()->GetRoot() : nullptr;
    ASSERT_NE(pRoot, nullptr);
    EXPECT_FALSE(pObject->AttachNode(nullptr));
    ASSERT_TRUE(pObject->AttachNode(pRoot));
    ASSERT_EQ(pObject->GetWatchedCount(), 1u);
    auto* pDepth = static_cast<NiZBufferProperty*>(pRoot->GetPropertyByType(NiProperty::ZBUFFER));
    ASSERT_NE(pDepth, nullptr);
    EXPECT_TRUE(pDepth->GetZBufferTest());
    EXPECT_FALSE(pDepth->GetZBufferWrite());
    EXPECT_EQ(pDepth->GetTestFunction(), NiProperty::TEST_LESSEQUAL);
    auto* pSystem = ::DynamicCast<NiParticleSystem>(pRoot->GetObjectByName("Ping"));
    ASSERT_NE(pSystem, nullptr);
    NiPSysData* pData = pSystem->GetPSysData();
    ASSERT_TRUE(pData && pData->GetVertexCount() > 0);

    CGameObject* pTarget = MakeObject("TestTree", 2000.0, 1500.0);
    ASSERT_NE(pTarget, nullptr);
    pObject->SetTarget(pTarget);
    pObject->PostUpdate(1.0f);
    EXPECT_EQ(pObject->GetPosition().x.m_uBits, pTarget->GetPosition().x.m_uBits);
    EXPECT_EQ(pObject->GetPosition().y.m_uBits, pTarget->GetPosition().y.m_uBits);
    EXPECT_EQ(pObject->GetState(), CTrailObject::STATE_RUNNING);
    // The target goes: the emitters stop, and the object waits for its
    // live particle.
    std::erase(m_Objects, pTarget);
    // The target has just been taken out of the fixture's list, so the fixture does not destroy it
    // a second time when the test ends.
    DestroyMapObject(pTarget);
    pData->SetActiveVertexCount(1);
    // Taken while the object exists: the last PostUpdate ends it, after which pObject must not be
    // read and the handle is what the test can still ask about.
    const uint32_t hObject = pObject->GetHandle();
    pObject->PostUpdate(1.05f);
    ASSERT_EQ(FindObjectByID(hObject), static_cast<CQObject*>(pObject));
    EXPECT_EQ(pObject->GetState(), CTrailObject::STATE_FINISHING);
    EXPECT_EQ(pObject->GetTarget(), 0u);
    for (NiTimeController* p = pSystem->GetControllers(); p; p = p->GetNext())
        EXPECT_FALSE(p->GetActive());
    pData->SetActiveVertexCount(0);
    pObject->PostUpdate(1.1f);
    EXPECT_EQ(FindObjectByID(hObject), nullptr);
}

TEST_F(TrailsTest, TheTextureMovesWithThePointsAsOldOnesGo)
{
    CGameObject* pOwner = MakeObject("TestTree", 1000.0, 1000.0);
    ASSERT_NE(pOwner, nullptr);
    CQVarObjectPtr spParams(new CQVarList);
    spParams->SetVar(CQSID("emitter", true), str(CQString("Lid")));
    spParams->SetVar(CQSID("texture", true), str(CQString("data/textures/test/streak.dds")));
    spParams->SetVar(CQSID("tex_ratio", true), FLOAT(2.0f));
    spParams->SetVar(CQSID("ttl", true), FLOAT(5.0f));
    auto* pController = new CTrailController;
    ASSERT_TRUE(pController->Attach(pOwner, spParams.Get()));
    CTrail& kTrail = *pController->GetTrail();
    ASSERT_EQ(kTrail.GetMaxPoints(), 5u);
    auto* pTexturing = static_cast<NiTexturingProperty*>(kTrail.GetStrip()->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_TRUE(pTexturing && pTexturing->GetBaseMap());
    EXPECT_STREQ(static_cast<NiSourceTexture*>(pTexturing->GetBaseMap()->GetTexture())->GetFileName(),
                 "data/textures/test/streak.dds");
    TextureTransform* pTransform = pTexturing->GetBaseMap()->GetTextureTransform();
    ASSERT_NE(pTransform, nullptr);
    // Seven points into five slots (four kept, one for the prediction):
    // three removed, each a step of ratio 2 / (5 - 1) along u.
    for (int i = 0; i < 7; i++)
        kTrail.AddPoint(Point3(100.0f * static_cast<float>(i), 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(kTrail.GetPointCount(), 4u);
    // The u scale is that same step, 2 / 4 = 0.5 per point, while v is left alone. When the oldest
    // point goes, the rest move down one slot, so the offset grows by one step to keep the texture
    // in place on them: 3 * 0.5 = 1.5.
    EXPECT_FLOAT_EQ(pTransform->GetScale().x, 0.5f);
    EXPECT_FLOAT_EQ(pTransform->GetScale().y, 1.0f);
    EXPECT_FLOAT_EQ(pTransform->GetTranslate().x, 1.5f);
}

TEST_F(TrailsTest, AMaterialModelGivesACopyOfItsFirstGeometryAsTheTemplate)
{
    CGameObject* pOwner = MakeObject("TestTree", 1000.0, 1000.0);
    ASSERT_NE(pOwner, nullptr);
    CQVarObjectPtr spParams(new CQVarList);
    spParams->SetVar(CQSID("emitter", true), str(CQString("Lid")));
    spParams->SetVar(CQSID("material", true), str(CQString("data/models/test/crate.nif")));
    auto* pController = new CTrailController;
    ASSERT_TRUE(pController->Attach(pOwner, spParams.Get()));
    // The template carries an alpha property of its own, so it must be a copy. The cached model
    // serves whatever else loads the crate, and a property set on it would show up there too.
    NiGeometry* pTemplate = pController->GetTemplate();
    ASSERT_NE(pTemplate, nullptr);
    EXPECT_NE(pTemplate->GetPropertyByType(NiProperty::ALPHA), nullptr);
    // The cached crate keeps its box as it was loaded.
    TModelData* pCached = g_Data->GetModel("data/models/test/crate.nif");
    ASSERT_TRUE(pCached && pCached->GetRoot());
    auto* pBox = ::DynamicCast<NiGeometry>(pCached->GetRoot()->GetObjectByName("Box"));
    ASSERT_NE(pBox, nullptr);
    EXPECT_NE(pBox, pTemplate);
    EXPECT_EQ(pTemplate->GetModelData()->GetVertexCount(), pBox->GetModelData()->GetVertexCount());
    EXPECT_EQ(pBox->GetPropertyByType(NiProperty::ALPHA), nullptr);
}

TEST_F(TrailsTest, TheStripHangsUnderThePatchThatHoldsItsPoints)
{
    CGameObject* pOwner = MakeObject("TestTree", 1000.0, 1000.0);
    ASSERT_NE(pOwner, nullptr);
    CQVarObjectPtr spParams(new CQVarList);
    spParams->SetVar(CQSID("emitter", true), str(CQString("Lid")));
    auto* pController = new CTrailController;
    ASSERT_TRUE(pController->Attach(pOwner, spParams.Get()));
    CTrail& kTrail = *pController->GetTrail();
    // A patch measures GetPatchSize cells of 200 units along a side, so dividing a position by
    // fPatch and cutting the fraction gives its patch index. This holds for positions of zero or
    // more.
    const float fPatch = 200.0f * static_cast<float>(m_pMap->GetPatchSize());
    ASSERT_GT(m_pMap->GetPatchesX(), 1);
    auto PatchNode = [&](float x, float y) {
        CTerrainPatch* pPatch = m_pMap->GetPatchAt(static_cast<int>(x / fPatch), static_cast<int>(y / fPatch));
        return pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_OBJECTS) : nullptr;
    };
    EXPECT_EQ(kTrail.GetStripRoot()->GetParent(), nullptr);
    kTrail.AddPoint(Point3(100.0f, 100.0f, 0.0f), 0.0f);
    kTrail.AddPoint(Point3(300.0f, 100.0f, 0.0f), 0.0f);
    ASSERT_NE(PatchNode(200.0f, 100.0f), nullptr);
    // The expected patch is taken at the middle of the points, (100 + 300) / 2 = 200 along x.
    EXPECT_EQ(kTrail.GetStripRoot()->GetParent(), PatchNode(200.0f, 100.0f));
    // Moved on into the next patch along x, it follows.
    const float x = fPatch + 500.0f;
    // Seventy points exceed the 64 slots a trail has at most, so the two points in the first patch
    // are pushed out and the strip lies wholly beyond the border. x + 35 is about its middle.
    for (int i = 0; i < 70; i++)
        kTrail.AddPoint(Point3(x + static_cast<float>(i), 100.0f, 0.0f), 0.0f);
    EXPECT_EQ(kTrail.GetStripRoot()->GetParent(), PatchNode(x + 35.0f, 100.0f));
    // Proves that the two patches differ. If both lookups gave the same node, the check above
    // would pass without the strip having moved.
    EXPECT_NE(PatchNode(x, 100.0f), PatchNode(200.0f, 100.0f));
}
