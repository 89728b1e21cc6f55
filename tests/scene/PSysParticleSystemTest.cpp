/*
 * Drives a particle system with room for eight particles through stepping, transform updates,
 * saving and cloning. The fixture builds a new system for each test and releases it in TearDown.
 * Recording modifiers write a line to a log shared through the fixture whenever the system
 * updates, resets or initialises them, so a test can compare whole call sequences. Particles added
 * to the data stay pending until a later step commits them, which is why the step test adds its
 * particles after its checks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiPSysBoundUpdateModifier.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
class ParticleSystemTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(8));
    }
    void TearDown() override
    {
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    // The system's modifier list keeps the new modifier alive, so the plain pointer returned may
    // be used until TearDown releases the system.
    RecordingModifier* Add(const char* pcName, uint32_t uiOrder)
    {
        RecordingModifier* pk = new RecordingModifier(pcName, uiOrder, &m_kLog);
        m_spSystem->AddModifier(pk);
        return pk;
    }

    NiParticleSystemPtr m_spSystem;
    // The modifiers hold the address of this log. Members are destroyed in reverse order, so the
    // log would go before m_spSystem; the release in TearDown lets the modifiers go first.
    std::vector<std::string> m_kLog;
};
} // namespace

TEST_F(ParticleSystemTest, ModifiersRunByOrderWithEqualOrdersInAddingOrderAndTheLastNameWins)
{
    Add("a3000", 3000);
    Add("b1000", 1000);
    RecordingModifier* pkSecond = Add("c3000", 3000);
    Add("d0", 0);
    EXPECT_EQ(ModifierNames(m_spSystem), (std::vector<std::string>{"d0", "b1000", "a3000", "c3000"}));
    for (auto* p = m_spSystem->GetModifiers().GetHeadNode(); p; p = p->m_pNext)
        EXPECT_EQ(p->m_pElement->GetSystem(), m_spSystem.Get());

    // The twin takes a name already in use but runs at 500. Both modifiers stay in the list,
    // making five, while the name now leads to the twin.
    RecordingModifier* pkTwin = Add("c3000", 500);
    EXPECT_EQ(m_spSystem->GetModifierCount(), 5u);
    EXPECT_EQ(m_spSystem->GetModifierByName("c3000"), pkTwin);
    EXPECT_NE(m_spSystem->GetModifierByName("c3000"), pkSecond);
    EXPECT_EQ(m_spSystem->GetModifierByName("none"), nullptr);
    // The search by type follows the running order: d0 was added fourth but has order 0, so it is
    // found before a3000.
    EXPECT_EQ(m_spSystem->FindModifier(&RecordingModifier::ms_Type)->GetName(), std::string("d0"));
    EXPECT_EQ(m_spSystem->FindModifier(&NiPSysBoundUpdateModifier::ms_Type), nullptr);
}

TEST_F(ParticleSystemTest, StepsCommitResetOnTimeGoingBackOrOnRequestAndSkipInactiveModifiers)
{
    Add("m", 10);
    RecordingModifier* pkIdle = Add("idle", 20);
    pkIdle->SetActive(false);
    NiPSysData* pkData = m_spSystem->GetPSysData();

    struct Step
    {
        float m_fTime;
        bool m_bRequestReset;
        std::vector<std::string> m_kLog;
        // Live count before the two new particles are added. Step two commits the pair from step
        // one and gives 2; step three resets, which drops live and pending particles alike and
        // gives 0.
        uint16_t m_usActiveAfter;
    };
    // Each step first adds two particles, which become live at the next step.
    const std::vector<Step> kSteps = {
        {1.0f, false, {"U m t=1.00 last=1.00"}, 0},                              // first step: no elapsed time
        {3.0f, false, {"U m t=3.00 last=1.00"}, 2},
        {2.0f, false, {"R m", "R idle", "U m t=2.00 last=2.00"}, 0},            // time went back
        {2.5f, true, {"R m", "R idle", "U m t=2.50 last=2.50"}, 0},             // reset request
        {2.6f, false, {"U m t=2.60 last=2.50"}, 2},
    };
    for (const Step& k : kSteps)
    {
        SCOPED_TRACE(k.m_fTime);
        m_kLog.clear();
        // Cleared so that the bits checked after Simulate must come from this step.
        pkData->SetDirtyFlags(0);
        if (k.m_bRequestReset)
            m_spSystem->SetResetSystem(true);
        m_spSystem->Simulate(k.m_fTime);
        EXPECT_EQ(m_kLog, k.m_kLog);
        EXPECT_EQ(pkData->GetActiveVertexCount(), k.m_usActiveAfter);
        EXPECT_EQ(pkData->GetDirtyFlags() & 0x7, 0x7);
        // A reset request holds for one step only; if it stayed set, the step at 2.6 would reset
        // again and lose its two particles.
        EXPECT_FALSE(m_spSystem->GetResetSystem());
        EXPECT_EQ(m_spSystem->GetLastTime(), k.m_fTime);
        pkData->AddParticle();
        pkData->AddParticle();
    }

    // New particles are initialised by every modifier, active or not.
    m_kLog.clear();
    m_spSystem->InitializeNewParticle(3);
    EXPECT_EQ(m_kLog, (std::vector<std::string>{"I m 3", "I idle 3"}));
}

TEST_F(ParticleSystemTest, AWorldSpaceSystemKeepsOnlyTheScaleAndItsBoundFollowsTheBoundModifier)
{
    NiNodePtr spParent = new NiNode;
    Matrix3 kTurn;
    kTurn.MakeZRotation(NI_HALF_PI);
    spParent->SetTranslate(Point3(10, 0, 0));
    spParent->SetRotate(kTurn);
    spParent->SetScale(3.0f);
    spParent->AttachChild(m_spSystem);
    m_spSystem->SetTranslate(Point3(1, 0, 0));
    m_spSystem->SetScale(2.0f);
    m_spSystem->GetPSysData()->SetBound(SphereBound(Point3(0, 1, 0), 0.5f));

    spParent->Update(0.0f);
    // In world space the position and rotation of parent and system are dropped, and only the
    // scales multiply: 3 * 2 = 6.
    EXPECT_EQ(m_spSystem->GetWorldTranslate(), Point3::ZERO);
    EXPECT_EQ(m_spSystem->GetWorldRotate(), Matrix3::IDENTITY);
    EXPECT_FLOAT_EQ(m_spSystem->GetWorldScale(), 6.0f);
    // Without the bound modifier: the data bound through the parent's and
    // the local transform, each applied by hand.
    const Point3 kLocalCentre = Point3(1, 0, 0) + Point3(0, 1, 0) * 2.0f;
    const Point3 kExpected = Point3(10, 0, 0) + (kTurn * kLocalCentre) * 3.0f;
    const SphereBound& kBound = m_spSystem->GetWorldBound();
    EXPECT_NEAR(kBound.m_kCenter.x, kExpected.x, 1e-5f);
    EXPECT_NEAR(kBound.m_kCenter.y, kExpected.y, 1e-5f);
    EXPECT_NEAR(kBound.m_kCenter.z, kExpected.z, 1e-5f);
    EXPECT_FLOAT_EQ(kBound.m_fRadius, 3.0f);

    // With this modifier present the bound takes the system's own world transform, here a bare
    // scale of 1 * 2. The centre (0, 1, 0) becomes (0, 2, 0) and the radius 0.5 becomes 1.
    m_spSystem->AddModifier(new NiPSysBoundUpdateModifier("bound", 0));
    spParent->SetScale(1.0f);
    spParent->Update(0.0f);
    EXPECT_EQ(m_spSystem->GetWorldBound().m_kCenter, Point3(0, 2, 0));
    EXPECT_FLOAT_EQ(m_spSystem->GetWorldBound().m_fRadius, 1.0f);

    // A system in local space keeps its whole world transform.
    m_spSystem->SetWorldSpace(false);
    spParent->Update(0.0f);
    const Point3 kTranslate = Point3(10, 0, 0) + kTurn * Point3(1, 0, 0);   // parent scale 1 now
    EXPECT_NEAR(m_spSystem->GetWorldTranslate().x, kTranslate.x, 1e-5f);
    EXPECT_NEAR(m_spSystem->GetWorldTranslate().y, kTranslate.y, 1e-5f);
    spParent->DetachChild(m_spSystem);
}

TEST_F(ParticleSystemTest, SavingAndLoadingKeepsTheModifierOrder)
{
    Add("late", 3000);
    Add("early", 1000);
    Add("also-late", 3000);
    m_spSystem->SetWorldSpace(false);
    // The stream creates objects by their class name, so the test's own modifier type needs a
    // loader before LoadSceneBytes runs.
    NiRegisterLoader("RecordingModifier", []() -> NiObject* { return new RecordingModifier; });

    NiSceneStream kSave;
    kSave.InsertTopObject(m_spSystem);
    const std::vector<uint8_t> kBytes = SaveSceneBytes(kSave);
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kBytes));
    NiParticleSystem* pkLoaded = DynamicCast<NiParticleSystem>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkLoaded);
    EXPECT_EQ(ModifierNames(pkLoaded), (std::vector<std::string>{"early", "late", "also-late"}));
    EXPECT_FALSE(pkLoaded->GetWorldSpace());
    EXPECT_TRUE(pkLoaded->IsEqual(m_spSystem));
    // Saving the loaded scene again must give the same bytes, which also covers state that the
    // checks above do not read.
    EXPECT_EQ(SaveSceneBytes(kLoad), kBytes);

    NiUnregisterLoader("RecordingModifier");
}

TEST_F(ParticleSystemTest, ACloneHasItsOwnDataAndModifierClonesInOrder)
{
    Add("b", 2);
    Add("a", 1);
    AddLiveParticles(m_spSystem->GetPSysData(), 3);
    m_spSystem->Simulate(1.0f);

    NiParticleSystemPtr spClone = static_cast<NiParticleSystem*>(m_spSystem->Clone());
    EXPECT_EQ(ModifierNames(spClone), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(spClone->GetPSysData(), m_spSystem->GetPSysData());
    EXPECT_EQ(spClone->GetPSysData()->GetActiveVertexCount(), 3u);
    EXPECT_EQ(spClone->GetLastTime(), 1.0f);
    for (auto* p = spClone->GetModifiers().GetHeadNode(); p; p = p->m_pNext)
    {
        EXPECT_EQ(p->m_pElement->GetSystem(), spClone.Get());
        // The clone's name lookup must lead to its own modifiers; a table copied as it stands
        // would still point at those of the original.
        EXPECT_EQ(spClone->GetModifierByName(p->m_pElement->GetName()), p->m_pElement);
        EXPECT_NE(m_spSystem->GetModifierByName(p->m_pElement->GetName()), p->m_pElement);
    }
    EXPECT_TRUE(spClone->IsEqual(m_spSystem));
    // The two systems were equal just before, so this single vertex proves both that the arrays
    // are separate and that IsEqual compares particle data.
    spClone->GetPSysData()->GetVertices()[0] = Point3(9, 9, 9);
    EXPECT_EQ(m_spSystem->GetPSysData()->GetVertices()[0], Point3(0, 0, 0));
    EXPECT_FALSE(spClone->IsEqual(m_spSystem));
}
