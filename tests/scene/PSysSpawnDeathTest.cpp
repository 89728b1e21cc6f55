/*
 * Checks how particles spawn children, age and die. One spawn modifier, shared through the
 * fixture, creates the children; the tests call it directly or through the modifiers for death and
 * for spawning along the way. Children are written behind the live particles and only counted as
 * added until CommitAddedParticles makes them live. Where chance is involved, a second generator
 * with the same seed is kept in step with the spawner's draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/scene/particle/NiPSysAgeDeathModifier.h"
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"
#include "engine/scene/particle/NiPSysSpawnModifier.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
class PSysSpawnDeathTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(200));
        m_spSystem->Update(0.0f);
        m_pkData = m_spSystem->GetPSysData();
        m_pkSpawner = new NiPSysSpawnModifier;
        m_pkSpawner->SetName("spawn");
        m_spSystem->AddModifier(m_pkSpawner);
    }
    void TearDown() override
    {
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    // Live particles with the velocity, life span and generation given.
    void AddParents(uint16_t usCount, const Point3& kVelocity, float fLifeSpan = 10.0f, uint16_t usGeneration = 0)
    {
        // Read before adding, so that the loop writes only the new particles and leaves earlier
        // parents as they are.
        const uint16_t usFirst = m_pkData->GetActiveVertexCount();
        AddLiveParticles(m_pkData, usCount);
        for (uint16_t i = usFirst; i < usFirst + usCount; i++)
        {
            ParticleInfo& k = m_pkData->GetParticleInfo()[i];
            k.m_kVelocity = kVelocity;
            k.m_fLifeSpan = fLifeSpan;
            k.m_usGeneration = usGeneration;
        }
    }
    // The index may also point past the live particles, which is how the tests read children that
    // are not yet committed.
    const ParticleInfo& Info(uint16_t i) const { return m_pkData->GetParticleInfo()[i]; }

    NiParticleSystemPtr m_spSystem;
    NiPSysData* m_pkData = nullptr;
    NiPSysSpawnModifier* m_pkSpawner = nullptr;
};
} // namespace

TEST_F(PSysSpawnDeathTest, SpawnCountsFollowTheHalfRuleBetweenMinimumAndMaximum)
{
    AddParents(1, Point3(0, 0, 1));
    m_pkSpawner->SetMinNumToSpawn(2);
    m_pkSpawner->SetMaxNumToSpawn(4);
    ClassicRand r(PSYS_SEED);
    std::set<uint16_t> kSeen;
    for (int iCall = 0; iCall < 30; iCall++)
    {
        const uint16_t usBefore = m_pkData->GetNumAddedParticles();
        m_pkSpawner->SpawnParticles(1.0f, 1.0f, 0, m_spSystem);
        const uint16_t usCount = (uint16_t)(m_pkData->GetNumAddedParticles() - usBefore);

        r.U();                                  // the percentage draw
        const double f = 2.0 * r.U();
        // The range 4 - 2 scales the draw to f between 0 and 2, which is rounded and added to the
        // minimum. An f of 0.4 gives 2, 1.5 still gives 3 and 1.6 gives 4, so the middle count
        // takes half of the range.
        const uint16_t usExpected = f < 0.5 ? 2 : f <= 1.5 ? 3 : 4;
        ASSERT_EQ(usCount, usExpected) << "call " << iCall << ", f = " << f;
        kSeen.insert(usCount);
        // Each child uses up four draws, so three children use twelve. Skipping them keeps r level
        // with the spawner; one draw too many or too few would spoil the counts expected from all
        // later calls.
        for (uint16_t i = 0; i < 4 * usCount; i++)
            r.Next();                           // speed, theta, phi, life span per child
        m_pkData->SetNumAddedParticles(0);
    }
    EXPECT_EQ(kSeen, (std::set<uint16_t>{2, 3, 4}));
}

TEST_F(PSysSpawnDeathTest, ChildrenFollowTheirParentsDirectionAndGenerationsLimitTheDepth)
{
    struct Case
    {
        const char* m_pcWhat;
        Point3 m_kParentVelocity;
        Point3 m_kChildVelocity;
    };
    const std::vector<Case> kCases = {
        {"along -z", {0, 0, -2}, {0, 0, -2}},
        {"along +z", {0, 0, 2}, {0, 0, 2}},
        {"along +x", {2, 0, 0}, {2, 0, 0}},
        {"along -y", {0, -2, 0}, {0, -2, 0}},
    };
    m_pkSpawner->SetSpawnSpeedAddition(0.5f);
    for (const Case& k : kCases)
    {
        SCOPED_TRACE(k.m_pcWhat);
        m_spSystem->ResetParticles();
        AddParents(1, k.m_kParentVelocity);
        m_pkData->GetParticleInfo()[0].m_kRotationAxis = Point3(0, 1, 0);
        // The time is 2 and the birth 1.5, hence an age of 0.5 and a last update at 1.5, from
        // which later movement can start.
        m_pkSpawner->SpawnParticle(2.0f, 1.5f, 0, m_spSystem);
        m_pkData->CommitAddedParticles();
        ASSERT_EQ(m_pkData->GetActiveVertexCount(), 2u);
        // Direction chaos 0: the child leaves along the parent, plus half the
        // parent's velocity as speed addition.
        ExpectNear(Info(1).m_kVelocity, k.m_kChildVelocity * 1.5f);
        EXPECT_EQ(Info(1).m_usGeneration, 1u);
        EXPECT_EQ(Info(1).m_fAge, 0.5f);
        EXPECT_EQ(Info(1).m_fLastUpdate, 1.5f);
        EXPECT_EQ(Info(1).m_kRotationAxis, Point3(0, 1, 0));
        EXPECT_EQ(m_pkData->GetVertices()[1], m_pkData->GetVertices()[0]);
    }

    m_spSystem->ResetParticles();
    // Parents of generation 0 and 1 may spawn, and their children are one generation further on.
    // The parent already at 2 has reached the limit, so three calls give two children, at indices
    // 3 and 4.
    m_pkSpawner->SetNumSpawnGenerations(2);
    for (uint16_t usGeneration : {0, 1, 2})
        AddParents(1, Point3(1, 0, 0), 10.0f, usGeneration);
    for (uint16_t i = 0; i < 3; i++)
        m_pkSpawner->SpawnParticles(1.0f, 1.0f, i, m_spSystem);
    EXPECT_EQ(m_pkData->GetNumAddedParticles(), 2u);
    EXPECT_EQ(Info(3).m_usGeneration, 1u);
    EXPECT_EQ(Info(4).m_usGeneration, 2u);
}

TEST_F(PSysSpawnDeathTest, AgeAndDeathKeepsAParticleAtItsLifeSpanAndSpawnsAtTheMomentOfDeath)
{
    NiPSysAgeDeathModifier* pkDeath = new NiPSysAgeDeathModifier("death", true, m_pkSpawner);
    m_spSystem->AddModifier(pkDeath);
    AddParents(3, Point3(0, 0, 1), 1.0f);
    // Death needs an age greater than the life span: 1 against 0.75 dies, 1 against 1 does not,
    // and a comparison with NaN is false.
    m_pkData->GetParticleInfo()[1].m_fLifeSpan = 0.75f;
    m_pkData->GetParticleInfo()[2].m_fLifeSpan = NAN;
    pkDeath->Update(1.0f, m_pkData);
    // Particle 1 died; the last one (a NaN life span never dies) took its place.
    EXPECT_EQ(m_pkData->GetActiveVertexCount(), 2u);
    EXPECT_EQ(Info(0).m_fAge, 1.0f);
    EXPECT_TRUE(std::isnan(Info(1).m_fLifeSpan));
    // One child, born at the moment of death 0.75 and so 0.25 old.
    ASSERT_EQ(m_pkData->GetNumAddedParticles(), 1u);
    // The child was written behind the three particles live at the time, so it stays at index 3
    // although only two remain. The commit has to close that gap to reach three live particles.
    EXPECT_EQ(Info(3).m_fAge, 0.25f);
    EXPECT_EQ(Info(3).m_usGeneration, 1u);
    m_pkData->CommitAddedParticles();
    EXPECT_EQ(m_pkData->GetActiveVertexCount(), 3u);
}

TEST_F(PSysSpawnDeathTest, PartSpawningShedsAtItsRateAndStartsAfreshAfterAReset)
{
    NiPSysPartSpawnModifier* pkTrail = new NiPSysPartSpawnModifier("trail", m_pkSpawner, 10.0f);
    m_spSystem->AddModifier(pkTrail);
    AddParents(4, Point3(0, 0, 1));
    for (uint16_t i = 0; i < 4; i++)
        m_pkData->GetParticleInfo()[i].m_fAge = 5.0f;

    struct Step
    {
        float m_fTime;
        uint16_t m_usChildren;
    };
    // The first update only starts the clock; 0.1 s at 10 per second is one
    // child each; less than 0.0001 s sheds nothing.
    for (const Step& k : std::vector<Step>{{1.0f, 0}, {1.1f, 4}, {1.10005f, 0}, {1.3f, 8}})
    {
        SCOPED_TRACE(k.m_fTime);
        // Cleared before each update so that the count covers this step alone; 0.2 s at 10 per
        // second then gives two children for each of four parents, 8 in all.
        m_pkData->SetNumAddedParticles(0);
        pkTrail->Update(k.m_fTime, m_pkData);
        EXPECT_EQ(m_pkData->GetNumAddedParticles(), k.m_usChildren);
        EXPECT_EQ(CurrentSpawnParent, NiPSysPartSpawnModifier::NO_PARENT);
    }
    EXPECT_FLOAT_EQ(pkTrail->GetLastSpawnTime(), 1.3f);
    m_spSystem->ResetParticles();
    // This value marks a clock that has not started, so the first update after a reset sheds
    // nothing and does not make up for the time before it.
    EXPECT_EQ(pkTrail->GetLastSpawnTime(), -FLT_MAX);
}

TEST_F(PSysSpawnDeathTest, PartSpawningRatesOutOfRangeShedNothingOrFillTheSystem)
{
    struct Case
    {
        float m_fRate;
        uint16_t m_usChildren;
    };
    // 196 slots are free after the four parents.
    for (const Case& k : std::vector<Case>{{-10.0f, 0}, {1e30f, 196}, {INFINITY, 196}})
    {
        SCOPED_TRACE(k.m_fRate);
        // The counters are set back by hand to empty the data between cases, pending children
        // included; the full system left by one case would otherwise have no room in the next.
        m_pkData->SetActiveVertexCount(0);
        m_pkData->SetNumAddedParticles(0);
        m_pkData->SetAddedParticlesBase(0);
        AddParents(4, Point3(0, 0, 1));
        for (uint16_t i = 0; i < 4; i++)
            m_pkData->GetParticleInfo()[i].m_fAge = 5.0f;
        RefPtr<NiPSysPartSpawnModifier> spTrail = new NiPSysPartSpawnModifier("trail", m_pkSpawner, k.m_fRate);
        // The modifier is only linked to the system, not added to its list, so each case works
        // with its own one, and the link is cut again before the modifier goes.
        spTrail->SetSystem(m_spSystem);
        spTrail->Update(1.0f, m_pkData);
        // 0.1 s at 1e30 per second fits no integer type, and C++ leaves such a conversion
        // undefined, so the count has to be limited before it is converted. The limit is the free
        // room, 200 - 4 = 196.
        spTrail->Update(1.1f, m_pkData);
        EXPECT_EQ(m_pkData->GetNumAddedParticles(), k.m_usChildren);
        spTrail->SetSystem(nullptr);
    }
}
