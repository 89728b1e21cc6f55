// The instance holders: the empty batch, the tracer's points over time, the
// instant shot's life, sharing by width scale, the capacity a large model
// allows, and the flash's matrix and texture frame.
#include <memory>

#include "Src/Game/Presentation/SmokeHolder.h"
#include "engine/scene/NiMaterialProperty.h"
#include "tests/Game/Presentation/ShotFixture.h"

namespace
{
const char* const s_pszHolderShots = R"(
trace Tracer {
	model = "tracer.nif"
	ttl = 2
	length = 10
	length_end = 30
	velocity = 1
}
trace Wide {
	model = "tracer.nif"
	width_scale = 2
}
trace SameWidth {
	model = "tracer.nif"
}
trace Heavy {
	model = "heavy.nif"
}
trace Red {
	model = "lit.nif"
	emit = colora: 1, 0, 0, 1
}
trace Blue {
	model = "lit.nif"
	emit = colora: 0, 0, 1, 1
}
instant_shot Beam {
	model = "beam.nif"
	duration = 0.2, 0.6, 0, 200
}
muzzle_fx Single {
	model = "flash.nif"
	frequency = 10
	active_fraction = 50
	scale = 2
}
muzzle_fx Framed {
	model = "flash.nif"
	frequency = 10
	active_fraction = 50
	frames = 4
}
muzzle_fx NoFrames {
	model = "flash.nif"
	frequency = 10
	active_fraction = 50
	frames = 0
}
)";

class InstanceHoldersTest : public ShotFixture
{
protected:
    void SetUp() override
    {
        ShotFixture::SetUp();
        m_kScene.m_Models["heavy.nif"] = MakeShotModel(3000, 1000);
        Load(s_pszHolderShots);
    }
};

TEST_F(InstanceHoldersTest, EmptyHolderIsCulledWithAZeroBound)
{
    auto* pHolder = m_pManager->AcquireHolder(SHOT_TRACE, Desc<CTraceDesc>(SHOT_TRACE, "Tracer"));
    ASSERT_NE(pHolder, nullptr);
    pHolder->Reset(0.0f);
    NiTriShape* pkBatch = pHolder->GetBatch();
    ASSERT_NE(pkBatch, nullptr);
    EXPECT_TRUE(pkBatch->GetAppCulled());
    EXPECT_EQ(pkBatch->GetModelData()->GetBound().m_fRadius, 0.0f);
    EXPECT_EQ(pkBatch->GetModelData()->GetBound().m_kCenter, Point3(0, 0, 0));
    EXPECT_EQ(pkBatch->GetParent(), m_kScene.m_spRoot.Get());
    EXPECT_EQ(pkBatch->GetRenderClass(), 20);
    // 64 copies of 4 vertices and 2 triangles.
    auto* pkCount = ::DynamicCast<NiIntegerExtraData>(pkBatch->GetExtraData(CQSID("rs_vc", true)));
    ASSERT_NE(pkCount, nullptr);
    EXPECT_EQ(pkCount->GetValue(), 256);
}

// Tail speed 100, head speed (30 - 10) / 2 + 100 = 110, along B - A.
TEST_F(InstanceHoldersTest, TracerPointsMoveByTheirSpeeds)
{
    auto* pDesc = Desc<CTraceDesc>(SHOT_TRACE, "Tracer");
    auto* pHolder = static_cast<CTraceHolder*>(m_pManager->AcquireHolder(SHOT_TRACE, pDesc));
    m_kScene.m_fTime = 4.0f;
    pHolder->AddTrace(pDesc, Point3(0, 0, 0), Point3(0, 10, 0), 2.0f);
    EXPECT_TRUE(pHolder->UpdateInstances(4.0f));
    EXPECT_EQ(ShotFloats(pHolder->GetBatch(), "vTracePoints"), (std::vector<float>{0, 0, 0, 100, 0, 10, 0, 110}));
    EXPECT_FALSE(pHolder->GetBatch()->GetAppCulled());
    // Only the live copy is drawn: 4 of the 256 vertices, 2 of 128 triangles.
    auto* pkData = static_cast<NiTriShapeData*>(pHolder->GetBatch()->GetModelData());
    EXPECT_EQ(pkData->GetActiveVertexCount(), 4u);
    EXPECT_EQ(pkData->GetActiveTriangleCount(), 2u);
    EXPECT_EQ(pkData->GetVertexCount(), 256u);
    // Between rebuilds only the time moves.
    EXPECT_FALSE(pHolder->UpdateInstances(4.5f));
    EXPECT_EQ(ShotFloats(pHolder->GetBatch(), "vTracePoints")[1], 0.0f);
    pHolder->UpdateBatch(5.0f, true);
    EXPECT_EQ(ShotFloats(pHolder->GetBatch(), "vTracePoints"), (std::vector<float>{0, 100, 0, 100, 0, 120, 0, 110}));
    // Dead at birth + life.
    EXPECT_TRUE(pHolder->UpdateInstances(6.0f));
    EXPECT_EQ(pHolder->GetCount(), 0u);
    EXPECT_TRUE(pHolder->GetBatch()->GetAppCulled());
}

// 100 units between (0, 0.2) and (200, 0.6): 0.4 s.
TEST_F(InstanceHoldersTest, InstantShotLivesAlongItsDurationCurve)
{
    auto* pDesc = Desc<CInstantShotDesc>(SHOT_INSTANT, "Beam");
    struct
    {
        float m_fLength, m_fLife;
    } aCases[] = {{100.0f, 0.4f}, {0.0f, 0.2f}, {400.0f, 0.6f}, {50.0f, 0.3f}};
    for (const auto& c : aCases)
        EXPECT_NEAR(pDesc->DurationFor(c.m_fLength), c.m_fLife, 1e-6f) << c.m_fLength;
    int iOwner = 0;
    m_kScene.m_fTime = 1.0f;
    m_pManager->AddInstantShot(pDesc, &iOwner, Point3(0, 0, 0), Point3(0, 100, 0));
    m_pManager->Update(1.39f);
    EXPECT_EQ(pDesc->m_iLive, 1);
    const std::vector<float> kPoints = ShotFloats(m_pManager->GetHolders(SHOT_INSTANT)[0]->GetBatch(), "vShotPoints");
    ASSERT_EQ(kPoints.size(), 16u);
    EXPECT_EQ(kPoints[5], 100.0f);
    EXPECT_NEAR(kPoints[11], 1.0f - 1.39f, 1e-6f);
    EXPECT_EQ(kPoints[15], 1.0f);
    m_pManager->Update(1.41f);
    EXPECT_EQ(pDesc->m_iLive, 0);
}

TEST_F(InstanceHoldersTest, TracersShareOnlyWithTheSameWidthScale)
{
    CInstanceHolder* pTracer = m_pManager->AcquireHolder(SHOT_TRACE, Desc<CTraceDesc>(SHOT_TRACE, "Tracer"));
    CInstanceHolder* pWide = m_pManager->AcquireHolder(SHOT_TRACE, Desc<CTraceDesc>(SHOT_TRACE, "Wide"));
    CInstanceHolder* pSame = m_pManager->AcquireHolder(SHOT_TRACE, Desc<CTraceDesc>(SHOT_TRACE, "SameWidth"));
    EXPECT_NE(pTracer, pWide);
    EXPECT_EQ(pTracer, pSame);
    EXPECT_EQ(m_pManager->GetHolders(SHOT_TRACE).size(), 2u);
}

// Emissive colours: a holder each, and each batch's own material; the
// model's material keeps its colour.
TEST_F(InstanceHoldersTest, EmissiveColoursGetMaterialsOfTheirOwn)
{
    RefPtr<NiNode> spLit = MakeShotModel();
    auto* pkModelMaterial = new NiMaterialProperty;
    pkModelMaterial->SetEmittance(Color(0, 1, 0));
    spLit->GetAt(0)->AttachProperty(pkModelMaterial);
    m_kScene.m_Models["lit.nif"] = spLit;
    CInstanceHolder* pRed = m_pManager->AcquireHolder(SHOT_TRACE, Desc<CTraceDesc>(SHOT_TRACE, "Red"));
    CInstanceHolder* pBlue = m_pManager->AcquireHolder(SHOT_TRACE, Desc<CTraceDesc>(SHOT_TRACE, "Blue"));
    ASSERT_NE(pRed, pBlue);
    auto Emit = [](CInstanceHolder* p) {
        return static_cast<NiMaterialProperty*>(p->GetBatch()->GetPropertyByType(NiProperty::MATERIAL))
            ->GetEmittance();
    };
    EXPECT_EQ(Emit(pRed), Color(1, 0, 0));
    EXPECT_EQ(Emit(pBlue), Color(0, 0, 1));
    EXPECT_EQ(pkModelMaterial->GetEmittance(), Color(0, 1, 0));
}

// 65,535 / 3,000 vertices = 21 copies; 65,535 / 1,000 triangles would allow
// 65.
TEST_F(InstanceHoldersTest, LargeModelLowersTheCapacity)
{
    CInstanceHolder* pHolder = m_pManager->AcquireHolder(SHOT_TRACE, Desc<CTraceDesc>(SHOT_TRACE, "Heavy"));
    ASSERT_NE(pHolder, nullptr);
    EXPECT_EQ(pHolder->GetCapacity(), 21u);
    auto* pkCount = ::DynamicCast<NiIntegerExtraData>(pHolder->GetBatch()->GetExtraData(CQSID("rs_vc", true)));
    ASSERT_NE(pkCount, nullptr);
    EXPECT_EQ(pkCount->GetValue(), 63000);
}

// A node with the world axes: the flash's rotation has the columns z, -x,
// -y; no variation and roll 0 leave M = scale x that rotation.
TEST_F(InstanceHoldersTest, FlashWritesItsMatrixAndFrame)
{
    RefPtr<NiNode> spMuzzle = new NiNode;
    spMuzzle->SetTranslate(Point3(7, 8, 9));
    spMuzzle->Update(0.0f);
    int iOwner = 0;
    // Only the roll and the frame are drawn: equal bounds draw nothing.
    m_kScene.m_kRandom.m_Values = {0, 6};
    m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, "Single"), spMuzzle, 1.0f, &iOwner);
    CInstanceHolder* pHolder = m_pManager->GetHolders(SHOT_MUZZLE)[0];
    pHolder->UpdateInstances(0.01f);
    // Lit: active time 0.5 / 10 = 0.05 s.
    EXPECT_EQ(ShotFloats(pHolder->GetBatch(), "mFlashWorld"),
              (std::vector<float>{0, 0, 2, 1, -2, 0, 0, 0, 0, -2, 0, 0, 7, 8, 9, 1}));
    // Dark after 0.05 s of the 0.1 s period: fifteen zeros and 1.
    EXPECT_TRUE(pHolder->UpdateInstances(0.07f));
    std::vector<float> kDark(16, 0.0f);
    kDark[15] = 1.0f;
    EXPECT_EQ(ShotFloats(pHolder->GetBatch(), "mFlashWorld"), kDark);

    // Frames 4 takes the next integer modulo 4; frames 1 and 0 always 0.
    struct
    {
        const char* m_pszDesc;
        float m_fFrame, m_fFrames;
    } aCases[] = {{"Framed", 2.0f, 4.0f}, {"NoFrames", 0.0f, 1.0f}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_pszDesc);
        m_pManager->SetTime(0.0f);
        m_kScene.m_fTime = 0.0f;
        m_kScene.m_kRandom.m_Values = {0, 6};
        m_kScene.m_kRandom.m_iDraws = 0;
        m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, c.m_pszDesc), spMuzzle, 1.0f, &iOwner);
        m_pManager->Update(0.01f);
        const std::vector<float> kFlash = ShotFloats(m_pManager->GetHolders(SHOT_MUZZLE)[0]->GetBatch(), "mFlashWorld");
        ASSERT_EQ(kFlash.size(), 16u);
        EXPECT_EQ(kFlash[3], c.m_fFrames);
        EXPECT_EQ(kFlash[7], c.m_fFrame);
    }
}
}  // namespace

namespace
{
// The plain smoke holder, made by its class name: its puffs go out farthest
// from the camera first (equal distances in their order), each with the
// holder's smoke size, about the origin; the bound is the one it was given,
// grown by the smoke size times the square root of two.
TEST_F(InstanceHoldersTest, SmokeIsMadeByNameAndDrawsItsPuffsFarthestFirst)
{
    m_kScene.m_Models["smoke.nif"] = MakeShotModel();
    CQObject* pMade = CreateObjectByName("CSmoke");
    auto* pSmoke = dynamic_cast<CSmoke*>(pMade);
    ASSERT_NE(pSmoke, nullptr);
    std::unique_ptr<CSmoke> spOwned(pSmoke);
    EXPECT_EQ(pSmoke->m_fBoundRadius, 0.0f);
    EXPECT_EQ(pSmoke->m_fSmokeSize, 0.0f);
    EXPECT_EQ(pSmoke->m_kOrigin, Point3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(pSmoke->Accepts(nullptr));
    pSmoke->SetModel("smoke.nif");
    ASSERT_NE(pSmoke->GetBatch(), nullptr);
    EXPECT_EQ(pSmoke->GetCapacity(), 64u);
    pSmoke->SetBound(Point3(10.0f, 20.0f, 30.0f), 100.0f);
    pSmoke->SetSmokeSize(8.0f);
    m_kScene.m_kCamera = Point3(0.0f, 0.0f, 0.0f);
    // Distances 5, 20, 5 (a tie with the first) and 12.
    for (const Point3& p : {Point3(3.0f, 4.0f, 0.0f), Point3(0.0f, 20.0f, 0.0f), Point3(0.0f, 0.0f, -5.0f),
                            Point3(12.0f, 0.0f, 0.0f)})
        ASSERT_TRUE(pSmoke->AddInstance(new CSmoke::CPuff(nullptr, nullptr, p), -1.0f));
    EXPECT_TRUE(pSmoke->UpdateInstances(1.0f));
    EXPECT_EQ(ShotFloats(pSmoke->GetBatch(), "vSmokePos"),
              (std::vector<float>{0, 20, 0, 8, 12, 0, 0, 8, 3, 4, 0, 8, 0, 0, -5, 8}));
    EXPECT_EQ(ShotFloats(pSmoke->GetBatch(), "vSmokeOrigin"), (std::vector<float>{10, 20, 30}));
    const SphereBound& kBound = pSmoke->GetBatch()->GetModelData()->GetBound();
    EXPECT_EQ(kBound.m_kCenter, Point3(10.0f, 20.0f, 30.0f));
    EXPECT_NEAR(kBound.m_fRadius, 100.0 + 8.0 * std::sqrt(2.0), 1e-4);
    EXPECT_FALSE(pSmoke->GetBatch()->GetAppCulled());
    // The camera moves behind the nearest: the order follows at the next update.
    m_kScene.m_kCamera = Point3(0.0f, 40.0f, 0.0f);
    EXPECT_TRUE(pSmoke->UpdateInstances(2.0f));
    // Squared distances 1744, 1625, 1305 and 400.
    EXPECT_EQ(ShotFloats(pSmoke->GetBatch(), "vSmokePos"),
              (std::vector<float>{12, 0, 0, 8, 0, 0, -5, 8, 3, 4, 0, 8, 0, 20, 0, 8}));
}
}  // namespace
