// The instance manager and the shot descriptions: what a burst queues and
// emits, the description limit, the flash's duration, fog on instant shots,
// the colour keys, and a model that gives no batch.
#include <string>
#include <vector>

#include "Src/Common/Models/FlashLights.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiPointLight.h"
#include "tests/Game/Presentation/ShotFixture.h"

namespace
{
const char* const s_pszShots = R"(
trace Tracer {
	model = "tracer.nif"
	start_dist = 10
	end_dist = 5
	frequency = 23
	ttl = 2
	length = 10
	length_end = 30
	target_size = 0
	velocity = 1
}
instant_shot Beam {
	model = "beam.nif"
	duration = 0.2, 0.6, 0, 200
}
muzzle_fx Flash {
	model = "flash.nif"
	frequency = 10
	active_fraction = 50
}
muzzle_fx TimedFlash {
	model = "flash.nif"
	duration = 0.25
}
)";

class ShotInstancingTest : public ShotFixture
{
protected:
    void SetUp() override
    {
        ShotFixture::SetUp();
        Load(s_pszShots);
    }
};

TEST_F(ShotInstancingTest, TraceDescriptionReadsItsSpeeds)
{
    auto* pDesc = Desc<CTraceDesc>(SHOT_TRACE, "Tracer");
    ASSERT_NE(pDesc, nullptr);
    EXPECT_STREQ(pDesc->m_strModel.GetText(), "tracer.nif");
    EXPECT_FLOAT_EQ(pDesc->m_fTailSpeed, 100.0f);
    // (30 - 10) / 2 + 100.
    EXPECT_FLOAT_EQ(pDesc->m_fHeadSpeed, 110.0f);
    EXPECT_FLOAT_EQ(pDesc->m_fWidthScale, 1.0f);
    EXPECT_FALSE(pDesc->m_kEmit.IsSet());
    EXPECT_EQ(m_pManager->GetShotDesc(SHOT_TRACE, CQSID("Beam", true)), nullptr);
    EXPECT_EQ(m_pManager->GetShotDesc(SHOT_TRACE, CQSID("NoSuchShot", true)), nullptr);
}

// A segment not longer than start + end distance (10 + 5) queues nothing;
// an owner's next burst replaces its last; a null owner never deletes.
TEST_F(ShotInstancingTest, BurstsQueueByLengthAndOwner)
{
    auto* pDesc = Desc<CTraceDesc>(SHOT_TRACE, "Tracer");
    int iOwnerA = 0, iOwnerB = 0;
    m_kScene.m_fTime = 3.0f;
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(15, 0, 0), 1.0f, &iOwnerA);
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(0, 9, 12), 1.0f, &iOwnerA);
    EXPECT_TRUE(m_pManager->GetBursts().empty());
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(16, 0, 0), 0.5f, &iOwnerA);
    ASSERT_EQ(m_pManager->GetBursts().size(), 1u);
    EXPECT_FLOAT_EQ(m_pManager->GetBursts()[0].m_fQueueTime, 3.0f);
    EXPECT_FLOAT_EQ(m_pManager->GetBursts()[0].m_fEndTime, 3.5f);
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(20, 0, 0), 1.0f, &iOwnerB);
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(30, 0, 0), 1.0f, nullptr);
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(40, 0, 0), 1.0f, nullptr);
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(50, 0, 0), 1.0f, &iOwnerA);
    std::vector<float> kEnds;
    for (const TTraceBurst& k : m_pManager->GetBursts())
        kEnds.push_back(k.m_kEnd.x);
    EXPECT_EQ(kEnds, (std::vector<float>{20, 30, 40, 50}));
}

// 23 tracers a second over 0.1 s expect 2.3: two, and a third when the
// draw is below 0.3.
TEST_F(ShotInstancingTest, BurstCarriesTheFractionAtRandom)
{
    struct
    {
        double m_dDraw;
        int m_iTracers;
    } aCases[] = {{0.29, 3}, {0.31, 2}, {0.0, 3}, {0.99, 2}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_dDraw);
        auto* pDesc = Desc<CTraceDesc>(SHOT_TRACE, "Tracer");
        m_pManager->SetTime(0.0f);
        m_kScene.m_fTime = 0.0f;
        m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(1000, 0, 0), 1.0f, nullptr);
        m_kScene.m_kRandom.m_Values.assign(16, 0u);
        m_kScene.m_kRandom.m_Values[0] = ShotDraw(c.m_dDraw);
        m_kScene.m_kRandom.m_iDraws = 0;
        m_kScene.m_fTime = 0.1f;
        m_pManager->Update(0.1f);
        EXPECT_EQ(pDesc->m_iLive, c.m_iTracers);
        EXPECT_EQ(m_pManager->GetBursts().size(), 1u);
    }
    // At its end time the burst goes.
    m_pManager->Update(1.0f);
    EXPECT_TRUE(m_pManager->GetBursts().empty());
}

// A burst asking for a billion tracers a second emits 1,024 in an update.
TEST_F(ShotInstancingTest, AWildFrequencyEmitsABoundedCount)
{
    Load(R"(
trace Wild {
	model = "tracer.nif"
	frequency = 1000000000
	ttl = 2
	length = 10
}
)");
    auto* pDesc = Desc<CTraceDesc>(SHOT_TRACE, "Wild");
    m_pManager->QueueTrace(pDesc, Point3(0, 0, 0), Point3(1000, 0, 0), 1.0f, nullptr);
    m_pManager->Update(0.5f);
    EXPECT_EQ(pDesc->m_iLive, 1024);
    EXPECT_EQ(m_pManager->GetHolders(SHOT_TRACE).size(), 16u);
}

// "instances" N allows N - 1 live effects; 0 sets no limit.
TEST_F(ShotInstancingTest, InstancesLimitLiveEffects)
{
    struct
    {
        int m_iInstances;
        int m_iLive;
    } aCases[] = {{1, 0}, {5, 4}, {0, 10}, {-3, 10}};
    auto* pDesc = Desc<CInstantShotDesc>(SHOT_INSTANT, "Beam");
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_iInstances);
        m_pManager->SetTime(0.0f);
        pDesc->m_iInstances = c.m_iInstances;
        int aiOwners[10];
        for (int& iOwner : aiOwners)
            m_pManager->AddInstantShot(pDesc, &iOwner, Point3(0, 0, 0), Point3(100, 0, 0));
        EXPECT_EQ(pDesc->m_iLive, c.m_iLive);
    }
}

TEST_F(ShotInstancingTest, InstantShotUnderFogAtBothEndsIsNotShown)
{
    auto* pDesc = Desc<CInstantShotDesc>(SHOT_INSTANT, "Beam");
    struct
    {
        float m_fFogStart, m_fFogEnd;
        bool m_bShown;
    } aCases[] = {{0.5f, 0.5f, false}, {1.0f, 0.7f, false}, {0.49f, 1.0f, true}, {1.0f, 0.0f, true}};
    int iOwner = 0;
    for (const auto& c : aCases) {
        m_kScene.m_fnFog = [&c](const Point3& p) { return p.x == 0.0f ? c.m_fFogStart : c.m_fFogEnd; };
        m_pManager->AddInstantShot(pDesc, &iOwner, Point3(0, 0, 0), Point3(100, 0, 0));
        EXPECT_EQ(pDesc->m_iLive, c.m_bShown ? 1 : 0) << c.m_fFogStart << " " << c.m_fFogEnd;
    }
    // Off screen: nothing, whatever the fog.
    m_kScene.m_fnFog = nullptr;
    m_kScene.m_fnOnScreen = [](const Point3&, float) { return false; };
    m_pManager->AddInstantShot(pDesc, &iOwner, Point3(0, 0, 0), Point3(100, 0, 0));
    EXPECT_EQ(pDesc->m_iLive, 0);
}

// A description "duration" of 0 takes the caller's; 0.25 its own.
TEST_F(ShotInstancingTest, FlashDurationComesFromTheDescriptionOrTheCaller)
{
    RefPtr<NiNode> spMuzzle = new NiNode;
    spMuzzle->Update(0.0f);
    int iOwner = 0, iOther = 0;
    m_kScene.m_fTime = 2.0f;
    m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, "Flash"), spMuzzle, 0.5f, &iOwner);
    m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, "TimedFlash"), spMuzzle, 0.5f, &iOther);
    const auto& kHolders = m_pManager->GetHolders(SHOT_MUZZLE);
    ASSERT_EQ(kHolders.size(), 1u);
    ASSERT_EQ(kHolders[0]->GetCount(), 2u);
    auto* pFirst = static_cast<CMuzzleHolder::CFlash*>(kHolders[0]->GetInstances()[0]);
    auto* pSecond = static_cast<CMuzzleHolder::CFlash*>(kHolders[0]->GetInstances()[1]);
    EXPECT_FLOAT_EQ(pFirst->m_fDeath, 2.5f);
    EXPECT_FLOAT_EQ(pSecond->m_fDeath, 2.25f);
    // The same owner's next flash of a description replaces its last.
    m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, "Flash"), spMuzzle, 0.5f, &iOwner);
    EXPECT_EQ(Desc<CMuzzleDesc>(SHOT_MUZZLE, "Flash")->m_iLive, 1);
    EXPECT_EQ(Desc<CMuzzleDesc>(SHOT_MUZZLE, "TimedFlash")->m_iLive, 1);
    RemoveInstance(Desc<CMuzzleDesc>(SHOT_MUZZLE, "Flash"), &iOwner);
    RemoveInstance(Desc<CMuzzleDesc>(SHOT_MUZZLE, "TimedFlash"), &iOther);
    m_pManager->Update(2.0f);
    EXPECT_EQ(kHolders[0]->GetCount(), 0u);
}

// "50" = 128: white opaque at 0, white at 128/255 at half the far
// duration, white opaque at the far duration; linear between.
TEST_F(ShotInstancingTest, ColorAlphaKeysFillTheEnds)
{
    Load(R"(
instant_shot Half {
	duration = 0.2, 0.6, 0, 200
	color_alpha {
		50 = 128
		soon = 7
	}
}
instant_shot Plain {
	duration = 0.4
}
instant_shot Mixed {
	duration = 1
	color_alpha {
		0 = 0
		50 = colora: 0.5, 0, 1, 1
		100 = color: 0, 1, 0
	}
}
)");
    auto* pHalf = Desc<CInstantShotDesc>(SHOT_INSTANT, "Half");
    ASSERT_NE(pHalf, nullptr);
    const float fHalf = 128.0f / 255.0f;
    struct
    {
        float m_fTime, m_fAlpha;
    } aHalf[] = {{0.0f, 1.0f}, {0.3f, fHalf}, {0.6f, 1.0f}, {0.15f, (1.0f + fHalf) / 2}, {0.45f, (1.0f + fHalf) / 2}};
    for (const auto& c : aHalf) {
        const ColorA k = pHalf->ColorAt(c.m_fTime);
        EXPECT_NEAR(k.a, c.m_fAlpha, 1e-5f) << c.m_fTime;
        EXPECT_NEAR(k.r, 1.0f, 1e-6f);
        EXPECT_NEAR(k.b, 1.0f, 1e-6f);
    }
    // A single duration: near = far, distances 1; no keys, white.
    auto* pPlain = Desc<CInstantShotDesc>(SHOT_INSTANT, "Plain");
    EXPECT_FLOAT_EQ(pPlain->DurationFor(500.0f), 0.4f);
    EXPECT_FLOAT_EQ(pPlain->m_fNearDistance, 1.0f);
    const ColorA kPlain = pPlain->ColorAt(0.2f);
    EXPECT_EQ(kPlain.r + kPlain.g + kPlain.b + kPlain.a, 4.0f);
    // The first key's missing colour and the last's missing alpha become 1.
    auto* pMixed = Desc<CInstantShotDesc>(SHOT_INSTANT, "Mixed");
    const ColorA kStart = pMixed->ColorAt(0.0f);
    EXPECT_NEAR(kStart.r, 1.0f, 1e-6f);
    EXPECT_NEAR(kStart.a, 0.0f, 1e-6f);
    const ColorA kMiddle = pMixed->ColorAt(0.5f);
    EXPECT_NEAR(kMiddle.r, 0.5f, 1e-6f);
    EXPECT_NEAR(kMiddle.g, 0.0f, 1e-6f);
    const ColorA kEnd = pMixed->ColorAt(1.0f);
    EXPECT_NEAR(kEnd.g, 1.0f, 1e-6f);
    EXPECT_NEAR(kEnd.r, 0.0f, 1e-6f);
    EXPECT_NEAR(kEnd.a, 1.0f, 1e-6f);
}

// A model that does not load gives one holder of capacity 0, not a new
// holder for every shot.
TEST_F(ShotInstancingTest, MissingModelGivesOneEmptyHolder)
{
    Load(R"(
instant_shot Lost {
	model = "missing.nif"
	duration = 1
}
)");
    auto* pDesc = Desc<CInstantShotDesc>(SHOT_INSTANT, "Lost");
    int aiOwners[5];
    for (int& iOwner : aiOwners)
        m_pManager->AddInstantShot(pDesc, &iOwner, Point3(0, 0, 0), Point3(100, 0, 0));
    ASSERT_EQ(m_pManager->GetHolders(SHOT_INSTANT).size(), 1u);
    EXPECT_EQ(m_pManager->GetHolders(SHOT_INSTANT)[0]->GetCapacity(), 0u);
    EXPECT_EQ(pDesc->m_iLive, 0);
}
}  // namespace

namespace
{
// What the flashes tell the light host: the node, and how many lights hang
// under it at that moment.
class RecordingFlashLights : public IFlashLightHost
{
public:
    void LightAttached(NiAVObject& kNode) override { Note("attached", kNode); }
    void LightDetaching(NiAVObject& kNode) override { Note("detaching", kNode); }
    void LightDetached(NiAVObject& kNode) override { Note("detached", kNode); }
    void Note(const char* pszWhat, NiAVObject& kNode)
    {
        int nLights = 0;
        if (NiNode* pNode = ::DynamicCast<NiNode>(&kNode))
            for (uint32_t i = 0; i < pNode->GetArrayCount(); ++i)
                nLights += ::DynamicCast<NiLight>(pNode->GetAt(i)) ? 1 : 0;
        m_Lines.push_back(std::string(pszWhat) + (&kNode == m_pExpected ? " muzzle " : " other ") +
                          std::to_string(nLights));
    }
    const NiAVObject* m_pExpected = nullptr;
    std::vector<std::string> m_Lines;
};

// A flash whose model holds a light hangs a copy of it under the muzzle and
// tells the host after attaching it; its end tells the host before and after
// the light leaves. A flash of a model without a light tells nothing.
TEST_F(ShotInstancingTest, AFlashTellsTheLightHostWhenItsLightComesAndGoes)
{
    NiNode* pkLitModel = MakeShotModel();
    pkLitModel->AttachChild(new NiPointLight);
    pkLitModel->Update(0.0f);
    m_kScene.m_Models["lit_flash.nif"] = pkLitModel;
    Load("muzzle_fx LitFlash {\n\tmodel = \"lit_flash.nif\"\n\tfrequency = 10\n\tactive_fraction = 50\n}\n");
    RecordingFlashLights kLights;
    IFlashLightHost::SetCurrent(&kLights);
    RefPtr<NiNode> spMuzzle = new NiNode;
    spMuzzle->Update(0.0f);
    kLights.m_pExpected = spMuzzle;
    int iOwner = 0;
    m_kScene.m_fTime = 1.0f;
    m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, "Flash"), spMuzzle, 0.5f, &iOwner);
    m_pManager->Update(1.0f);
    EXPECT_TRUE(kLights.m_Lines.empty());
    m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, "LitFlash"), spMuzzle, 0.5f, &iOwner);
    EXPECT_EQ(kLights.m_Lines, std::vector<std::string>{"attached muzzle 1"});
    m_pManager->Update(1.25f);
    EXPECT_EQ(kLights.m_Lines.size(), 1u);
    m_pManager->Update(1.5f);
    EXPECT_EQ(kLights.m_Lines,
              (std::vector<std::string>{"attached muzzle 1", "detaching muzzle 1", "detached muzzle 0"}));
    IFlashLightHost::SetCurrent(nullptr);
}
}  // namespace
