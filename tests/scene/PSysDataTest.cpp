/*
 * Checks the slot bookkeeping of particle data: new particles wait in a block behind the live ones
 * until a commit makes them live, and removals keep the live range dense by moving the last
 * particle down. The tests follow one set of counters, the active count, the added count and the
 * added base, through adding, removing and committing. The later tests take the same state,
 * pending block included, through a file and a clone.
 */
#include <gtest/gtest.h>

#include "tests/scene/PSysTestSupport.h"

namespace
{
class PSysDataTest : public PSysTest
{
};

ParticleInfo InfoWithAge(float fAge)
{
    ParticleInfo k;
    k.m_fAge = fAge;
    return k;
}
} // namespace

TEST_F(PSysDataTest, AddedParticlesWaitInTheirBlockUntilTheCommit)
{
    NiPSysDataPtr spEmpty = MakePSysData(0);
    EXPECT_EQ(spEmpty->AddParticle(), NiPSysData::NO_SLOT);

    NiPSysDataPtr spData = MakePSysData(3);
    EXPECT_EQ(spData->AddParticle(), 0u);
    EXPECT_EQ(spData->AddParticle(), 1u);
    EXPECT_EQ(spData->GetActiveVertexCount(), 0u);
    spData->CommitAddedParticles();
    EXPECT_EQ(spData->GetActiveVertexCount(), 2u);
    EXPECT_EQ(spData->GetAddedParticlesBase(), 2u);
    EXPECT_EQ(spData->AddParticle(), 2u);
    // All three slots are taken, so the call fails and must leave the added count at 1.
    EXPECT_EQ(spData->AddParticle(), NiPSysData::NO_SLOT);
    EXPECT_EQ(spData->GetNumAddedParticles(), 1u);
}

TEST_F(PSysDataTest, RemovalMovesTheLastParticleAndItsInfoIntoTheHole)
{
    NiPSysDataPtr spData = MakePSysData(4);
    AddLiveParticles(spData, 4);
    for (uint16_t i = 0; i < 4; i++)
        spData->GetParticleInfo()[i] = InfoWithAge((float)i);
    // Four are live, so particle 3 moves into slot 1 with its info and the live order becomes 0,
    // 3, 2.
    spData->RemoveParticle(1);
    EXPECT_EQ(spData->GetActiveVertexCount(), 3u);
    EXPECT_EQ(spData->GetVertices()[1], Point3(3, 0, 0));
    EXPECT_EQ(spData->GetParticleInfo()[1].m_fAge, 3.0f);
    spData->RemoveParticle(2);     // the last one: nothing moves
    EXPECT_EQ(spData->GetActiveVertexCount(), 2u);
    EXPECT_EQ(spData->GetVertices()[1], Point3(3, 0, 0));
}

TEST_F(PSysDataTest, TheCommitFillsAHoleLeftByRemovalsWithTheAddedParticles)
{
    struct Case
    {
        const char* m_pcWhat;
        uint16_t m_usLive, m_usAdded, m_usRemoved;
        uint16_t m_usActiveAfter;
        std::vector<float> m_kPositionsAfter;   // x of each live particle
    };
    // The commit moves min(hole, added) particles from the end of the added block into the hole.
    // With 3 live, 2 added and 2 removed, slots 1 and 2 are free: slot 4 goes to 1 and slot 3 to
    // 2, giving 0, 4, 3. With one removed only slot 4 moves, to slot 2.
    const std::vector<Case> kCases = {
        {"no removal", 3, 2, 0, 5, {0, 1, 2, 3, 4}},
        {"hole of two, two added", 3, 2, 2, 3, {0, 4, 3}},
        {"hole of two, one added", 3, 1, 2, 2, {0, 3}},
        {"hole of one, two added", 3, 2, 1, 4, {0, 1, 4, 3}},
        {"nothing added", 3, 0, 2, 1, {0}},
    };
    for (const Case& k : kCases)
    {
        SCOPED_TRACE(k.m_pcWhat);
        NiPSysDataPtr spData = MakePSysData(8);
        AddLiveParticles(spData, k.m_usLive);
        for (uint16_t i = 0; i < k.m_usAdded; i++)
            spData->GetVertices()[spData->AddParticle()] = Point3((float)(k.m_usLive + i), 0, 0);
        // Removing the last live particles leaves slots [live - removed, live) dead.
        for (uint16_t i = 0; i < k.m_usRemoved; i++)
            spData->RemoveParticle((uint16_t)(spData->GetActiveVertexCount() - 1));
        spData->CommitAddedParticles();
        // A wrong count must end the test here, because the loop below indexes the expected
        // positions by it.
        ASSERT_EQ(spData->GetActiveVertexCount(), k.m_usActiveAfter);
        for (uint16_t i = 0; i < k.m_usActiveAfter; i++)
            EXPECT_EQ(spData->GetVertices()[i].x, k.m_kPositionsAfter[i]) << i;
        EXPECT_EQ(spData->GetNumAddedParticles(), 0u);
        EXPECT_EQ(spData->GetAddedParticlesBase(), k.m_usActiveAfter);
    }
}

TEST_F(PSysDataTest, AFileKeepsTheAddedBlockForTheNextCommitAndSavesAgainAlike)
{
    PSysDataRecord k;
    k.m_kPositions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    k.m_kInfo = {InfoWithAge(0.5f), InfoWithAge(1.5f), InfoWithAge(2.5f), InfoWithAge(3.5f)};
    // Values set on slots 2 and 3, which are not live yet, show that the file carries the info of
    // the pending block too.
    k.m_kInfo[2].m_usGeneration = 7;
    k.m_kInfo[3].m_kRotationAxis = Point3(0, 0, 1);
    k.m_usActive = 2;
    k.m_usAdded = 2;
    k.m_usAddedBase = 2;
    const std::vector<uint8_t> kFile = SceneBytes(V_CURRENT, {RawRecord("NiPSysData", PSysDataBody(V_CURRENT, k))});
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, kFile));
    NiPSysData* pkData = DynamicCast<NiPSysData>(kStream.GetObjectAt(0));
    ASSERT_TRUE(pkData);
    EXPECT_EQ(pkData->GetNumAddedParticles(), 2u);
    EXPECT_EQ(pkData->GetParticleInfo()[2].m_usGeneration, 7u);
    EXPECT_EQ(pkData->GetParticleInfo()[3].m_kRotationAxis, Point3(0, 0, 1));
    const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
    NiSceneStream kAgain;
    ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
    // Compared before the commit below, which changes pkData.
    EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(pkData));
    EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
    pkData->CommitAddedParticles();
    EXPECT_EQ(pkData->GetActiveVertexCount(), 4u);

    // An added block reaching past the slots is refused.
    k.m_usAddedBase = 3;
    // Base 3 plus 2 added would end at slot 5, but there are only four.
    NiSceneStream kBad;
    EXPECT_FALSE(LoadSceneBytes(kBad, SceneBytes(V_CURRENT, {RawRecord("NiPSysData", PSysDataBody(V_CURRENT, k))})));
    EXPECT_EQ(kBad.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
}

TEST_F(PSysDataTest, ACloneCopiesEveryArrayAndCounter)
{
    NiPSysDataPtr spData = MakePSysData(4, true);
    AddLiveParticles(spData, 2);
    spData->AddParticle();
    spData->GetParticleInfo()[1].m_fLifeSpan = 9.0f;
    NiPSysDataPtr spClone = static_cast<NiPSysData*>(spData->Clone());
    ASSERT_NE(spClone, spData);
    EXPECT_TRUE(spClone->IsEqual(spData));
    EXPECT_NE(spClone->GetParticleInfo(), spData->GetParticleInfo());
    // Two null pointers would compare equal, so this also proves that both objects have a rotation
    // array.
    EXPECT_NE(spClone->GetRotations(), spData->GetRotations());
    EXPECT_EQ(spClone->GetNumAddedParticles(), 1u);
    // A write to the clone must make the two unequal, which shows that the info is not shared and
    // that IsEqual looks at it.
    spClone->GetParticleInfo()[1].m_fLifeSpan = 1.0f;
    EXPECT_FALSE(spClone->IsEqual(spData));
}
