/*
 * Checks how mesh particle data keeps an instance for a live particle in the same-numbered slot of
 * a container node. The fixture builds an eight-particle system and borrows its data and node;
 * tests then add particles with instances, remove, reset, simulate, transform or clone them, and
 * inspect slots, pools and reference counts. Two tests instead write scene records by hand and
 * load them, covering the pool fields of several file versions and a pool count the file cannot
 * back.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiMeshParticleSystem.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
constexpr uint32_t V10_1_0_0 = NiStreamVersion(10, 1, 0, 0);
constexpr uint32_t V10_1_0_1 = NiStreamVersion(10, 1, 0, 1);

class MeshParticlesTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiMeshParticleSystem(8, NewArray<Point3>(8), nullptr, nullptr, nullptr);
        // Both pointers are borrowed from the system, so they are valid only while m_spSystem
        // keeps it alive.
        m_pkData = static_cast<NiMeshPSysData*>(m_spSystem->GetPSysData());
        m_pkNode = m_pkData->GetContainerNode();
    }
    void TearDown() override
    {
        // The system goes before the base class tears down, and m_pkData and m_pkNode dangle from
        // here on.
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    // Live particles of a generation, each with a new instance.
    std::vector<NiAVObject*> AddWithInstances(uint16_t usCount, uint16_t usGeneration = 0)
    {
        std::vector<NiAVObject*> kInstances;
        // Read before the particles are added, because the count is also the index of the first
        // new one. With 3 live, adding 2 fills slots 3 and 4.
        const uint16_t usFirst = m_pkData->GetActiveVertexCount();
        AddLiveParticles(m_pkData, usCount);
        for (uint16_t i = usFirst; i < usFirst + usCount; i++)
        {
            m_pkData->GetParticleInfo()[i].m_usGeneration = usGeneration;
            NiAVObject* pkInstance = new NiNode;
            m_pkNode->SetAt(i, pkInstance);
            // The returned pointers hold no reference: an instance lives only as long as a slot, a
            // pool or a caller's RefPtr keeps it.
            kInstances.push_back(pkInstance);
        }
        return kInstances;
    }
    // Gives 0 both for an empty pool and for a generation that has none.
    uint32_t PoolSize(uint32_t g) const
    {
        const NiMeshPSysData::Pool* pkPool = m_pkData->GetPool(g);
        return pkPool ? pkPool->m_kInstances.GetSize() : 0;
    }

    NiMeshParticleSystemPtr m_spSystem;
    NiMeshPSysData* m_pkData = nullptr;
    NiNode* m_pkNode = nullptr;
};
} // namespace

TEST_F(MeshParticlesTest, RemovalPoolsTheRemovedInstanceAndMovesTheLastIntoItsSlot)
{
    ASSERT_TRUE(m_pkNode);
    EXPECT_EQ(m_pkData->GetPoolCount(), 1u);
    EXPECT_EQ(m_pkData->GetPool(0)->m_uiCapacity, 8u);
    const std::vector<NiAVObject*> k = AddWithInstances(3);

    // Slot 2 is the last live one, so nothing moves: the slot empties and k[2] goes to the pool of
    // generation 0.
    m_pkData->RemoveParticle(2);
    EXPECT_EQ(m_pkNode->GetAt(2), nullptr);
    EXPECT_EQ(m_pkData->GetPool(0)->m_kInstances.GetAt(0), k[2]);
    EXPECT_EQ(k[2]->GetParent(), nullptr);

    // With two left, removing slot 0 pools k[0] and moves k[1] from slot 1 into the gap, still a
    // child of the node.
    m_pkData->RemoveParticle(0);
    EXPECT_EQ(m_pkNode->GetAt(0), k[1]);
    EXPECT_EQ(m_pkNode->GetAt(1), nullptr);
    EXPECT_EQ(k[1]->GetParent(), m_pkNode);
    EXPECT_EQ(PoolSize(0), 2u);
    // The pool holds k[2], then k[0], and hands back the one added last.
    EXPECT_EQ(m_pkData->TakeFromPool(0), k[0]);
    EXPECT_EQ(PoolSize(0), 1u);
}

TEST_F(MeshParticlesTest, AnInstanceWithoutAPoolOrWithAFullPoolIsReleased)
{
    // Dropping to zero pools first makes both new ones take the default size of 1 set in between;
    // the pool from construction had room for 8.
    m_pkData->SetPoolCount(0);
    m_pkData->SetDefaultPoolSize(1);
    m_pkData->SetPoolCount(2);
    // Generation 5 has no pool, as only 0 and 1 exist. The RefPtr keeps the instance alive so that
    // its count can be read after the removal.
    RefPtr<NiAVObject> spFifth = AddWithInstances(1, 5)[0];
    m_pkData->RemoveParticle(0);
    EXPECT_EQ(spFifth->GetRefCount(), 1u);      // only ours
    EXPECT_EQ(PoolSize(0) + PoolSize(1), 0u);

    const std::vector<NiAVObject*> k = AddWithInstances(2, 1);
    RefPtr<NiAVObject> spSecond = k[1];
    // Slot 1 goes first and fills the single place in pool 1, so k[0] finds it full and is
    // released.
    m_pkData->RemoveParticle(1);
    m_pkData->RemoveParticle(0);
    EXPECT_EQ(PoolSize(1), 1u);
    EXPECT_EQ(m_pkData->GetPool(1)->m_kInstances.GetAt(0), k[1]);
    EXPECT_EQ(spSecond->GetRefCount(), 2u);     // ours and the pool's
}

TEST_F(MeshParticlesTest, AResetDetachesEveryInstanceAndNewOnesStayHiddenUntilTheNextStep)
{
    AddWithInstances(3);
    m_spSystem->ResetParticles();
    EXPECT_EQ(m_pkNode->GetChildCount(), 0u);
    // A reset does not pool the instances, unlike RemoveParticle.
    EXPECT_EQ(PoolSize(0), 0u);

    const uint16_t usSlot = m_pkData->AddParticle();
    NiAVObjectPtr spHidden = new NiNode;
    spHidden->SetAppCulled(true);
    m_pkNode->SetAt(usSlot, spHidden);
    // A step of zero length is enough to show the new instance, and it leaves the particle alive.
    m_spSystem->Simulate(0.0f);
    EXPECT_EQ(m_pkData->GetActiveVertexCount(), 1u);
    EXPECT_FALSE(spHidden->GetAppCulled());
}

TEST_F(MeshParticlesTest, TheInstanceNodeFollowsTheSystemWithAWorldSpaceSystemReducedToItsScale)
{
    NiNodePtr spParent = new NiNode;
    Matrix3 kTurn;
    kTurn.MakeXRotation(0.5f);
    spParent->SetRotate(kTurn);
    spParent->SetTranslate(Point3(1, 2, 3));
    spParent->SetScale(2.0f);
    spParent->AttachChild(m_spSystem);
    m_spSystem->SetScale(1.5f);

    // The system starts in world space, so the node takes no rotation or translation from the
    // parent, only the combined scale 2 x 1.5 = 3.
    spParent->Update(0.25f);
    EXPECT_EQ(m_pkNode->GetWorldTranslate(), Point3::ZERO);
    EXPECT_EQ(m_pkNode->GetWorldRotate(), Matrix3::IDENTITY);
    EXPECT_FLOAT_EQ(m_pkNode->GetWorldScale(), 3.0f);
    EXPECT_EQ(m_spSystem->GetLastDownwardTime(), 0.25f);

    m_spSystem->SetWorldSpace(false);
    // Out of world space, the node takes the system's full world transform. The system has no turn
    // or offset of its own, so this equals the parent's.
    spParent->Update(0.5f);
    EXPECT_EQ(m_pkNode->GetWorldTranslate(), Point3(1, 2, 3));
    EXPECT_EQ(m_pkNode->GetWorldRotate(), kTurn);
    spParent->DetachChild(m_spSystem);
}

TEST_F(MeshParticlesTest, OldFilesGetOnePoolOfTheVertexCountAndNewerOnesTheirListedPools)
{
    struct Case
    {
        uint32_t m_uiVersion;
        std::vector<uint32_t> m_kCapacities;   // written from 10.1.0.1
        uint32_t m_uiDefaultSize;
        std::vector<uint32_t> m_kExpected;     // 0: no pool
        uint32_t m_uiExpectedDefault;
    };
    const std::vector<Case> kCases = {
        {V10_1_0_0, {}, 0, {4}, 4},
        {V10_1_0_1, {0, 3}, 2, {0, 3}, 2},
        {V_CURRENT, {2}, 3, {2}, 3},
        // Capacities and the default size are capped at the particle count.
        {V_CURRENT, {100000, 1}, 0xFFFFFFFF, {4, 1}, 4},
    };
    for (const Case& k : kCases)
    {
        SCOPED_TRACE(VersionText(k.m_uiVersion));
        PSysDataRecord kData;
        kData.m_kPositions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
        kData.m_kInfo.resize(4);
        NiSceneWriter w = PSysDataBody(k.m_uiVersion, kData);
        if (k.m_uiVersion >= V10_1_0_1)
        {
            w.U32(k.m_uiDefaultSize);
            w.U8(0);
            w.U32((uint32_t)k.m_kCapacities.size());
            for (uint32_t ui : k.m_kCapacities)
                w.U32(ui);
        }
        // Links are record positions in the file: the system is 0, its data 1 and this node 2.
        w.U32(2);                               // the instance node
        NiSceneWriter kNode(k.m_uiVersion);
        WriteNodePart(kNode, AVPart(), {});
        const std::vector<uint8_t> kFile =
            SceneBytes(k.m_uiVersion, {RawRecord("NiMeshParticleSystem", ParticleSystemBody(k.m_uiVersion, 1, true, {})),
                                       RawRecord("NiMeshPSysData", w), RawRecord("NiNode", kNode)});
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, kFile));
        NiMeshParticleSystem* pkSystem = DynamicCast<NiMeshParticleSystem>(kStream.GetObjectAt(0));
        ASSERT_TRUE(pkSystem);
        NiMeshPSysData* pkData = DynamicCast<NiMeshPSysData>(pkSystem->GetPSysData());
        ASSERT_TRUE(pkData);
        ASSERT_TRUE(pkData->GetContainerNode());
        EXPECT_EQ(pkData->GetDefaultPoolSize(), k.m_uiExpectedDefault);
        ASSERT_EQ(pkData->GetPoolCount(), k.m_kExpected.size());
        for (uint32_t g = 0; g < k.m_kExpected.size(); g++)
            EXPECT_EQ(pkData->GetPool(g) ? pkData->GetPool(g)->m_uiCapacity : 0u, k.m_kExpected[g]) << g;

        // Saved, loaded and saved again alike.
        const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, kSaved));
        EXPECT_TRUE(kAgain.GetObjectAt(0)->IsEqual(pkSystem));
        // Two saves are compared, not a save with kFile, since the first two cases start from
        // older versions.
        EXPECT_EQ(SaveSceneBytes(kAgain), kSaved);
    }
}

TEST_F(MeshParticlesTest, APoolCountPastTheFileIsRefused)
{
    PSysDataRecord kData;
    kData.m_kPositions = {{0, 0, 0}};
    kData.m_kInfo.resize(1);
    NiSceneWriter w = PSysDataBody(V_CURRENT, kData);
    w.U32(1);
    w.U8(0);
    // At four bytes per capacity this count needs 2^32 bytes, which wraps to 0 in 32-bit
    // arithmetic, so a size check must not multiply in 32 bits. Only one capacity follows.
    w.U32(0x40000000);      // pools
    w.U32(1);
    NiSceneStream kStream;
    EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiMeshPSysData", w)})));
    EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
}

TEST_F(MeshParticlesTest, ACloneHasItsOwnDataAndNodeButNoPools)
{
    AddWithInstances(2);
    NiMeshParticleSystemPtr spClone = static_cast<NiMeshParticleSystem*>(m_spSystem->Clone());
    NiMeshPSysData* pkCloneData = DynamicCast<NiMeshPSysData>(spClone->GetPSysData());
    ASSERT_TRUE(pkCloneData);
    EXPECT_NE(pkCloneData, m_pkData);
    ASSERT_TRUE(pkCloneData->GetContainerNode());
    EXPECT_NE(pkCloneData->GetContainerNode(), m_pkNode);
    // Instances in the node are cloned along with it.
    EXPECT_EQ(pkCloneData->GetContainerNode()->GetChildCount(), 2u);
    EXPECT_EQ(pkCloneData->GetPoolCount(), 0u);
    // The original still has its one pool and the clone has none, so equality does not take pools
    // into account.
    EXPECT_TRUE(spClone->IsEqual(m_spSystem));
}
