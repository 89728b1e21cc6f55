/*
 * Checks how a collision group decides whether two scene trees touch: which volumes or triangles
 * are compared, when the walk goes down to the children, and what collision data it leaves behind.
 * The tests build small trees from spheres of radius 0.5 and matching cubes, then hand two of them
 * to a helper that updates their world placement, puts them alone into the shared group and
 * returns its answer. Spacing along x mostly decides the outcome, since two such shapes meet below
 * a distance of 1.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSwitchNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiCollisionGroup.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestCollisionMeshes.h"

namespace
{
using CD = NiCollisionData;

class CollisionGroupTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        CD::Startup();
    }
    void TearDown() override
    {
        // The group is a member and outlives TearDown, so it has to let go of its colliders here,
        // while the collision data is still started.
        m_kGroup.RemoveAll();
        CD::Shutdown();
        NiSceneClassTest::TearDown();
    }

    // A geometry at a place with collision data of the given modes; USE_ABV
    // objects get a unit sphere volume.
    static NiTriShape* Leaf(const Point3& kAt, CD::CollisionMode eMode,
                            CD::PropagationMode eProp = CD::PROPAGATE_ALWAYS, const TestMesh& kMesh = MakeCubeMesh(0.5f))
    {
        NiTriShape* pkShape = MakeTriShape(kMesh);
        pkShape->SetTranslate(kAt);
        CD* pkData = new CD(pkShape);
        pkData->SetCollisionMode(eMode);
        pkData->SetPropagationMode(eProp);
        if (eMode == CD::USE_ABV)
            pkData->SetModelABV(new SphereBV(Point3::ZERO, 0.5f));
        return pkShape;
    }
    static NiNode* Root(std::initializer_list<NiAVObject*> kChildren)
    {
        NiNode* pkRoot = new NiNode;
        for (NiAVObject* pkChild : kChildren)
            pkRoot->AttachChild(pkChild);
        return pkRoot;
    }
    bool Test(NiAVObject* pkA, NiAVObject* pkB, float fDt = 0.0f)
    {
        pkA->Update(0.0f);
        pkB->Update(0.0f);
        m_kGroup.RemoveAll();
        m_kGroup.AddCollider(pkA);
        m_kGroup.AddCollider(pkB);
        return m_kGroup.TestCollisions(fDt);
    }

    CollisionGroup m_kGroup;
};

TEST_F(CollisionGroupTest, PairCodesIgnoreOrder)
{
    // The table is symmetric, as [1][4] and [4][1] are both 6. Modes 0, 1, 2 and 4 form ten
    // unordered pairs with the distinct codes 0 to 9; a pair that contains 3 gives 10, as does the
    // out of range 7 below.
    const int aaiExpected[5][5] = {
        {0, 1, 2, 10, 3}, {1, 4, 5, 10, 6}, {2, 5, 7, 10, 8}, {10, 10, 10, 10, 10}, {3, 6, 8, 10, 9}};
    for (uint32_t a = 0; a < 5; a++)
        for (uint32_t b = 0; b < 5; b++)
            EXPECT_EQ(CollisionGroup::PairCode(a, b), aaiExpected[a][b]) << a << " " << b;
    EXPECT_EQ(CollisionGroup::PairCode(7, CD::USE_OBB), 10);
}

TEST_F(CollisionGroupTest, EmptyGroupsAndLoneCollidersMeetNothing)
{
    EXPECT_FALSE(m_kGroup.TestCollisions(0.0f));
    NiNodePtr spRoot = Root({Leaf(Point3::ZERO, CD::USE_ABV)});
    spRoot->Update(0.0f);
    m_kGroup.AddCollider(spRoot);
    EXPECT_FALSE(m_kGroup.TestCollisions(0.0f));
}

TEST_F(CollisionGroupTest, RootsWithoutDataAreWalkedDownToTheirLeaves)
{
    // Only the second leaf of A can meet B: centres 0.9 apart are within the radius sum of 1.0.
    // Moving B by 0.2 makes that 1.1, a miss. In the timed test B travels -1 * 0.5 = -0.5, which
    // closes the distance to 0.6.
    NiNodePtr spA = Root({Leaf(Point3(-5, 0, 0), CD::USE_ABV), Leaf(Point3(0, 0, 0), CD::USE_ABV)});
    NiNodePtr spB = Root({Leaf(Point3(0.9f, 0, 0), CD::USE_ABV)});
    EXPECT_TRUE(Test(spA, spB));
    spB->SetTranslate(Point3(0.2f, 0, 0));
    EXPECT_FALSE(Test(spA, spB));
    // Moving towards A over the step meets it; the same step of 0 does not.
    CD::GetCollisionData(spB->GetAt(0))->SetWorldVelocity(Point3(-1, 0, 0));
    EXPECT_TRUE(Test(spA, spB, 0.5f));
    EXPECT_FALSE(Test(spA, spB, 0.0f));
}

TEST_F(CollisionGroupTest, NotestCollidersAreSkippedUnlessTheyAlwaysPropagate)
{
    NiNodePtr spA = Root({Leaf(Point3(0, 0, 0), CD::USE_ABV)});
    NiNodePtr spB = Root({Leaf(Point3(0.9f, 0, 0), CD::USE_ABV)});
    // The root's collision mode stays as constructed and only its propagation changes. With NEVER
    // the leaf of A is not offered, although it lies 0.9 from B's leaf and would meet it.
    CD* pkRootData = new CD(spA);
    pkRootData->SetPropagationMode(CD::PROPAGATE_NEVER);
    EXPECT_FALSE(Test(spA, spB));
    pkRootData->SetPropagationMode(CD::PROPAGATE_ALWAYS);
    EXPECT_TRUE(Test(spA, spB));
}

TEST_F(CollisionGroupTest, TouchingVolumesThatNeverPropagateStopTheWalk)
{
    // The children would be tested triangle by triangle; a stop at the roots
    // leaves them without world vertices.
    NiTriShape* pkChildA = Leaf(Point3(0, 0, 0), CD::USE_TRI);
    NiTriShape* pkChildB = Leaf(Point3(0.5f, 0, 0), CD::USE_TRI);
    NiNodePtr spA = Root({pkChildA});
    NiNodePtr spB = Root({pkChildB});
    CD* pkA = new CD(spA);
    CD* pkB = new CD(spB);
    for (CD* pkData : {pkA, pkB})
    {
        pkData->SetCollisionMode(CD::USE_ABV);
        pkData->SetPropagationMode(CD::PROPAGATE_NEVER);
        pkData->SetModelABV(new SphereBV(Point3::ZERO, 1.0f));
    }
    // The NEVER case has to run before ON_SUCCESS, because a triangle test creates the world
    // vertices whose absence proves the early stop.
    EXPECT_TRUE(Test(spA, spB));
    EXPECT_EQ(CD::GetCollisionData(pkChildA)->GetWorldVertices(), nullptr);
    // On success the children decide, and theirs touch as well.
    pkA->SetPropagationMode(CD::PROPAGATE_ON_SUCCESS);
    pkB->SetPropagationMode(CD::PROPAGATE_ON_SUCCESS);
    EXPECT_TRUE(Test(spA, spB));
    EXPECT_NE(CD::GetCollisionData(pkChildA)->GetWorldVertices(), nullptr);
    // The cubes are now 1.5 apart in y, more than their side of 1, while the root spheres still
    // overlap, so the miss comes from the children.
    pkChildB->SetTranslate(Point3(0.5f, 1.5f, 0));
    EXPECT_FALSE(Test(spA, spB));
}

TEST_F(CollisionGroupTest, SwitchNodesOfferTheirChildrenUpToTheActiveOne)
{
    NiSwitchNodePtr spA = new NiSwitchNode;
    spA->AttachChild(Leaf(Point3(-5, 0, 0), CD::USE_ABV));
    spA->AttachChild(Leaf(Point3(0, 0, 0), CD::USE_ABV));
    spA->AttachChild(Leaf(Point3(5, 0, 0), CD::USE_ABV));
    NiNodePtr spB = Root({Leaf(Point3(0.9f, 0, 0), CD::USE_ABV)});
    // Index 1 reaches the leaf at 0, which meets B. Index -1 offers no child, and index 0 offers
    // only the leaf at -5, far from B.
    spA->SetIndex(1);
    EXPECT_TRUE(Test(spA, spB));
    spA->SetIndex(-1);
    EXPECT_FALSE(Test(spA, spB));
    spA->SetIndex(0);
    EXPECT_FALSE(Test(spA, spB));
}

TEST_F(CollisionGroupTest, TriangleModesTestTheTriangles)
{
    struct Case
    {
        CD::CollisionMode m_eA, m_eB;
    };
    const Case aCases[] = {{CD::USE_OBB, CD::USE_OBB}, {CD::USE_OBB, CD::USE_TRI}, {CD::USE_TRI, CD::USE_TRI},
                           {CD::USE_TRI, CD::USE_ABV}, {CD::USE_ABV, CD::USE_OBB}, {CD::USE_NIBOUND, CD::USE_OBB}};
    for (const Case& kCase : aCases)
    {
        SCOPED_TRACE(std::to_string(kCase.m_eA) + " " + std::to_string(kCase.m_eB));
        NiTriShapePtr spA = Leaf(Point3(0, 0, 0), kCase.m_eA);
        // An offset of 0.9 overlaps the cubes by 0.1 in x; at 1.2 they are 0.2 apart. A USE_ABV
        // sphere also reaches 0.5 along x, so the same answers hold for it.
        NiTriShapePtr spB = Leaf(Point3(0.9f, 0.2f, 0.1f), kCase.m_eB);
        EXPECT_TRUE(Test(spA, spB));
        spB->SetTranslate(Point3(1.2f, 0.2f, 0.1f));
        // A sphere around a cube of half side 0.5 needs a radius of about 0.87, which passes the
        // other cube's near face at 1.2 - 0.5 = 0.7.
        if (kCase.m_eA == CD::USE_NIBOUND)
            continue; // the bounds still meet
        EXPECT_FALSE(Test(spA, spB));
    }
}

TEST_F(CollisionGroupTest, TreesThatDoNotMeetEndThePair)
{
    // Cubes whose bounds meet but whose faces do not: the trees answer no,
    // and the pair's walk ends.
    NiTriShapePtr spA = Leaf(Point3(0, 0, 0), CD::USE_OBB);
    NiTriShapePtr spB = Leaf(Point3(1.1f, 0, 0), CD::USE_OBB);
    EXPECT_FALSE(Test(spA, spB));
    // Trees are built only when a test gets as far as needing them, so a tree here rules out an
    // earlier rejection.
    ASSERT_NE(CD::GetCollisionData(spA)->GetOBBTree(), nullptr);
}

TEST_F(CollisionGroupTest, LargeTriangleObjectsKeepAFittedBox)
{
    // The sphere mesh gets its box without a SetModelABV call; the cube mesh gets none, even after
    // taking part in a test.
    NiTriShapePtr spSphere = Leaf(Point3(0, 0, 0), CD::USE_OBB, CD::PROPAGATE_ALWAYS, MakeSphereMesh(0.5f, 6, 8));
    NiTriShapePtr spOther = Leaf(Point3(5, 0, 0), CD::USE_OBB, CD::PROPAGATE_ALWAYS, MakeSphereMesh(0.5f, 6, 8));
    NiTriShapePtr spCube = Leaf(Point3(9, 0, 0), CD::USE_OBB);
    EXPECT_FALSE(Test(spSphere, spOther));
    ASSERT_NE(CD::GetCollisionData(spSphere)->GetModelABV(), nullptr);
    EXPECT_EQ(CD::GetCollisionData(spSphere)->GetModelABV()->GetType(), BoundingVolume::BOX_BV);
    EXPECT_EQ(CD::GetCollisionData(spSphere)->GetOBBTree(), nullptr) << "the boxes were apart";
    EXPECT_FALSE(Test(spCube, spOther));
    EXPECT_EQ(CD::GetCollisionData(spCube)->GetModelABV(), nullptr);
}
} // namespace
