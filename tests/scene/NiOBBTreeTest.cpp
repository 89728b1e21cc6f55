/*
 * Tests how an OBBTree is built and searched, and the box and triangle contact functions beneath
 * it. The build tests walk the nodes of a StandaloneTree directly. The query tests pose two shapes
 * through Prepare, search them through Find and read the contacts that RecordContact copied into
 * the fixture's log, which it reaches through a file-level pointer set for the length of a test.
 * The last tests skip the search: MovingBox sets world boxes by hand, and the triangle functions
 * get bare corner points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiIntersectionRecord.h"
#include "engine/scene/collision/NiMovingTriangleContact.h"
#include "engine/scene/collision/NiOBBTree.h"
#include "engine/scene/collision/NiOBBTreeNode.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestCollisionMeshes.h"

namespace
{
// A tree over a mesh without a scene object: world = model vertices.
struct StandaloneTree
{
    explicit StandaloneTree(const TestMesh& kMesh, int iLeafSize = 1)
        : m_kModel(kMesh.m_kVertices), m_kWorld(kMesh.m_kVertices), m_kIndices(kMesh.m_kIndices),
          m_kTree(uint16_t(m_kIndices.size() / 3), m_kIndices.data(), m_kModel.data(), m_kWorld.data(), iLeafSize)
    {
    }
    // The tree is built in the initializer list from pointers into these vectors. Members are
    // constructed in the order of their declaration, so the vectors must stay above the tree.
    std::vector<Point3> m_kModel, m_kWorld;
    std::vector<uint16_t> m_kIndices;
    OBBTree m_kTree;
};

// Projects the offset from the centre onto each axis and compares it with the extent: with an
// extent of 1 and a tolerance of 1e-4, a projection of 1.00005 still counts as inside. The box is
// taken in model space. A NaN in the box makes the comparison false and so passes as inside, which
// is why a caller that fears one has to check for it separately.
bool Contains(const OrientedBox& kBox, const Point3& kP, float fTolerance)
{
    for (int i = 0; i < 3; i++)
    {
        if (std::fabs(kBox.m_akAxis[i].Dot(kP - kBox.m_kCenter)) > kBox.m_afExtent[i] + fTolerance)
            return false;
    }
    return true;
}

// Every corner of every leaf lies in the leaf's box and every ancestor's;
// counts the leaves and the triangles of unsplit nodes.
void CheckContainment(const OBBTreeNode* pkNode, std::vector<const OBBTreeNode*>& kPath, uint32_t& uiLeaves)
{
    // kPath holds the nodes from the root down to this one; the matching pop_back restores it for
    // the sibling. The count comes back through a reference because ASSERT_TRUE needs a function
    // that returns void.
    kPath.push_back(pkNode);
    if (pkNode->IsLeaf())
    {
        // Only leaves are counted here. A node that is neither a leaf nor split adds nothing, so a
        // total equal to the triangle count shows a tree that was split all the way down.
        uiLeaves++;
        const OBBTreeLeaf* pkLeaf = static_cast<const OBBTreeLeaf*>(pkNode);
        for (const Point3* pkCorner : pkLeaf->m_apkCorner)
            for (const OBBTreeNode* pkBox : kPath)
                ASSERT_TRUE(Contains(pkBox->m_kBox, *pkCorner, 1e-4f));
    }
    else if (pkNode->HasChildren())
    {
        CheckContainment(pkNode->m_pkLeft, kPath, uiLeaves);
        CheckContainment(pkNode->m_pkRight, kPath, uiLeaves);
    }
    kPath.pop_back();
}

// Counts the nodes on the longest way down, this one included. A null pointer, a leaf and an
// unsplit node each count as 1, so a node with two leaves gives 2.
int Depth(const OBBTreeNode* pkNode)
{
    if (!pkNode || pkNode->IsLeaf() || !pkNode->HasChildren())
        return 1;
    return 1 + std::max(Depth(pkNode->m_pkLeft), Depth(pkNode->m_pkRight));
}

TEST(OBBTreeBuild, EveryCornerLiesInItsLeafAndAncestorBoxes)
{
    struct Case
    {
        const char* m_pcName;
        TestMesh m_kMesh;
    };
    const Case aCases[] = {
        {"cube", MakeCubeMesh(1.0f)},
        {"sphere", MakeSphereMesh(1.0f, 12, 24)},
        {"sphere 50000", MakeSphereMesh(1.0f, 100, 250)},
    };
    for (const Case& kCase : aCases)
    {
        SCOPED_TRACE(kCase.m_pcName);
        StandaloneTree kTree(kCase.m_kMesh);
        std::vector<const OBBTreeNode*> kPath;
        uint32_t uiLeaves = 0;
        CheckContainment(kTree.m_kTree.GetRoot(), kPath, uiLeaves);
        // With a leaf size of 1 each triangle must end in a leaf of its own; a lost or doubled
        // triangle would change the total.
        EXPECT_EQ(uiLeaves, kCase.m_kMesh.m_kIndices.size() / 3);
    }
}

TEST(OBBTreeBuild, StripsLoseTheirDegenerateJoins)
{
    const TestStrip kGrid = MakeStripGrid(6, 4);
    NiTriStripsPtr spStrips = MakeTriStrips(kGrid);
    NiCollisionData* pkData = new NiCollisionData(spStrips);
    // The joins are dropped while the tree is built, not from the geometry: 6 x 4 quads of two
    // triangles give 48 leaves, while the model data checked below still counts 60.
    pkData->BuildOBBTree(1);
    ASSERT_NE(pkData->GetOBBTree(), nullptr);
    std::vector<const OBBTreeNode*> kPath;
    uint32_t uiLeaves = 0;
    CheckContainment(pkData->GetOBBTree()->GetRoot(), kPath, uiLeaves);
    // 6 x 4 quads; the three joins add 12 degenerate triangles to the strip.
    EXPECT_EQ(uiLeaves, 48u);
    EXPECT_EQ(spStrips->GetModelData() ? static_cast<NiTriBasedGeomData*>(spStrips->GetModelData())->GetTriangleCount()
                                       : 0,
              60u);
}

TEST(OBBTreeBuild, SmallTreesAndLeafSizes)
{
    const TestMesh kNone{{Point3(0, 0, 0)}, {}};
    StandaloneTree kEmpty(kNone);
    // Without triangles there is no root at all, so whoever walks the tree has to expect null. The
    // two searches below meet the empty tree once as the caller and once as the argument.
    EXPECT_EQ(kEmpty.m_kTree.GetRoot(), nullptr);
    const TestMesh kOne{{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {0, 1, 2}};
    StandaloneTree kSingle(kOne);
    EXPECT_TRUE(kSingle.m_kTree.GetRoot()->IsLeaf());
    bool bHit = false;
    EXPECT_FALSE(kEmpty.m_kTree.TestCollision(&kSingle.m_kTree, nullptr, nullptr, -1, -1));
    EXPECT_EQ(kSingle.m_kTree.FindIntersections(&kEmpty.m_kTree, nullptr, nullptr, nullptr, nullptr, -1, -1, bHit), 0);

    TestMesh kTwo = kOne;
    kTwo.m_kVertices.push_back(Point3(5, 5, 0));
    // The second triangle shares the edge from vertex 1 to vertex 2. Two triangles exceed the leaf
    // size of 1, so the root must split into two leaves.
    kTwo.m_kIndices.insert(kTwo.m_kIndices.end(), {1, 3, 2});
    StandaloneTree kPair(kTwo, 1);
    const OBBTreeNode* pkRoot = kPair.m_kTree.GetRoot();
    ASSERT_FALSE(pkRoot->IsLeaf());
    ASSERT_TRUE(pkRoot->HasChildren());
    EXPECT_TRUE(pkRoot->m_pkLeft->IsLeaf());
    EXPECT_TRUE(pkRoot->m_pkRight->IsLeaf());

    // A leaf size above the count: the root box alone stands for the object.
    const TestMesh kSphere = MakeSphereMesh(1.0f, 4, 8);
    StandaloneTree kCoarse(kSphere, 1000);
    // A leaf stands for a single triangle, so an unsplit box is no leaf although it has no
    // children. Code that descends needs both checks, as CheckContainment does.
    EXPECT_FALSE(kCoarse.m_kTree.GetRoot()->IsLeaf());
    EXPECT_FALSE(kCoarse.m_kTree.GetRoot()->HasChildren());
}

TEST(OBBTreeBuild, CentroidsThatCannotBeSplitAreCutAtTheMiddle)
{
    // Five copies of one triangle: every centroid projects to the centre on
    // every axis, so each range splits at its middle position.
    TestMesh kMesh{{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)}, {}};
    for (int i = 0; i < 5; i++)
        kMesh.m_kIndices.insert(kMesh.m_kIndices.end(), {0, 1, 2});
    StandaloneTree kTree(kMesh);
    const OBBTreeNode* pkRoot = kTree.m_kTree.GetRoot();
    ASSERT_TRUE(pkRoot->HasChildren());
    // Left [0, 2] (three triangles), right [3, 4].
    ASSERT_FALSE(pkRoot->m_pkLeft->IsLeaf());
    ASSERT_FALSE(pkRoot->m_pkRight->IsLeaf());
    // [0, 2] is cut into [0, 1] and [2], then [0, 1] into [0] and [1], which makes three levels.
    // The right side [3, 4] needs one cut and has two.
    EXPECT_EQ(Depth(pkRoot->m_pkLeft), 3);
    EXPECT_EQ(Depth(pkRoot->m_pkRight), 2);
}

TEST(OBBTreeBuild, DegenerateTrianglesGetIdentityAxesAndAZeroAreaRangeIsFitted)
{
    // Both triangles are shrunk to a point, so the areas add up to zero and cannot serve as
    // weights for the root's fit.
    const TestMesh kMesh{{Point3(1, 2, 3), Point3(4, 4, 4)}, {0, 0, 0, 1, 1, 1}};
    StandaloneTree kTree(kMesh);
    const OBBTreeNode* pkRoot = kTree.m_kTree.GetRoot();
    ASSERT_TRUE(pkRoot->HasChildren());
    const OBBTreeNode* pkLeaf = pkRoot->m_pkLeft;
    ASSERT_TRUE(pkLeaf->IsLeaf());
    EXPECT_EQ(pkLeaf->m_kBox.m_akAxis[0], Point3::UNIT_X);
    EXPECT_EQ(pkLeaf->m_kBox.m_akAxis[2], Point3::UNIT_Z);
    for (float fExtent : pkLeaf->m_kBox.m_afExtent)
        EXPECT_EQ(fExtent, 0.0f);
    // Equal weights: the root box spans both points.
    EXPECT_TRUE(Contains(pkRoot->m_kBox, Point3(1, 2, 3), 1e-4f));
    EXPECT_TRUE(Contains(pkRoot->m_kBox, Point3(4, 4, 4), 1e-4f));
    // Needed beside the two checks above, since Contains lets a NaN centre through.
    EXPECT_TRUE(std::isfinite(pkRoot->m_kBox.m_kCenter.x));
}

TEST(OBBTreeBuild, OnlyAChangedTransformMovesTheStamp)
{
    StandaloneTree kTree(MakeCubeMesh(1.0f));
    Transform kIdentity;
    kIdentity.MakeIdentity();
    // A new tree already stands at the identity, so setting it again is no change.
    kTree.m_kTree.SetTransform(kIdentity);
    EXPECT_EQ(kTree.m_kTree.GetStamp(), 0u);
    EXPECT_FALSE(kTree.m_kTree.GetTransformChanged());
    Transform kMoved = kIdentity;
    kMoved.m_Translate = Point3(1, 0, 0);
    kTree.m_kTree.SetTransform(kMoved);
    // The repeated transform must neither raise the stamp a second time nor lower the changed flag
    // that the first call set.
    kTree.m_kTree.SetTransform(kMoved);
    EXPECT_EQ(kTree.m_kTree.GetStamp(), 1u);
    EXPECT_TRUE(kTree.m_kTree.GetTransformChanged());
}

// ---------------------------------------------------------------------------
// Two shapes with collision data in the scene, placed by their world
// transforms; A's callback records what it is shown.
struct ContactLog
{
    std::vector<IntersectionRecord> m_kRecords;
    int m_iAnswer = 0;
};
// The callback receives nothing but the record, so it finds the log through this pointer. It is
// set only between SetUp and TearDown, and RecordContact uses it without a check.
ContactLog* s_pkLog = nullptr;
int RecordContact(IntersectionRecord& kRecord)
{
    // The copy holds pointers to the triangle corners, not the corners themselves, so a test reads
    // its records before it prepares the shapes again.
    s_pkLog->m_kRecords.push_back(kRecord);
    return s_pkLog->m_iAnswer;
}

// Starts the collision data system after the scene and shuts it down before the scene. Smart
// pointers local to a test body are gone by the time TearDown runs, so the shapes they own are
// released while both still work.
class OBBTreeQueryTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        NiCollisionData::Startup();
        s_pkLog = &m_kLog;
    }
    void TearDown() override
    {
        s_pkLog = nullptr;
        NiCollisionData::Shutdown();
        NiSceneClassTest::TearDown();
    }

    // Brings a shape, its world vertices and its tree to one pose. Update must come first because
    // it computes the world transform that the later steps use, and the vertices must be allocated
    // before they are filled. It may be called again for the same shape: the collision data is
    // created once and then found again.
    NiCollisionData* Prepare(NiTriShape* pkShape, const Transform& kWorld, int iLeafSize = 1)
    {
        // The pose is set as the local transform, which equals the world transform as long as the
        // shape has no parent.
        pkShape->SetLocalTransform(kWorld);
        pkShape->Update(0.0f);
        NiCollisionData* pkData = NiCollisionData::GetCollisionData(pkShape);
        if (!pkData)
            pkData = new NiCollisionData(pkShape);
        pkData->AllocateWorldVertices();
        pkData->UpdateWorldVertices();
        pkData->BuildOBBTree(iLeafSize);
        pkData->GetOBBTree()->SetTransform(pkShape->GetWorldTransform());
        return pkData;
    }

    // Runs the search from A's tree, with each shape serving as both the object and the geometry.
    // A budget of -1 sets no limit and 0 stops at the root boxes. bHit is passed on without a
    // reset, so a test that expects false clears it first.
    int Find(NiTriShape* pkA, NiTriShape* pkB, int iBudgetA, int iBudgetB, bool& bHit)
    {
        OBBTree* pkTreeA = NiCollisionData::GetCollisionData(pkA)->GetOBBTree();
        OBBTree* pkTreeB = NiCollisionData::GetCollisionData(pkB)->GetOBBTree();
        return pkTreeA->FindIntersections(pkTreeB, pkA, pkB, pkA, pkB, iBudgetA, iBudgetB, bHit);
    }

    ContactLog m_kLog;
};

Transform Pose(float fAngle, const Point3& kAxis, const Point3& kTranslate, float fScale = 1.0f)
{
    Transform kT;
    kT.MakeIdentity();
    // The axis is brought to unit length here, so callers may pass any axis but zero, such as (1,
    // 2, 3).
    Point3 kUnit = kAxis;
    kUnit.Unitize();
    kT.m_Rotate.MakeRotation(fAngle, kUnit);
    kT.m_Translate = kTranslate;
    kT.m_fScale = fScale;
    return kT;
}

TEST_F(OBBTreeQueryTest, ATreeNeverMeetsItself)
{
    NiTriShapePtr spShape = MakeTriShape(MakeCubeMesh(1.0f));
    NiCollisionData* pkData = Prepare(spShape, Pose(0.0f, Point3::UNIT_Z, Point3::ZERO));
    // The callback is registered so that a contact of the tree with itself would show up in the
    // log.
    pkData->SetIntersectCallback(RecordContact);
    bool bHit = false;
    EXPECT_FALSE(pkData->GetOBBTree()->TestCollision(pkData->GetOBBTree(), spShape, spShape, -1, -1));
    EXPECT_EQ(Find(spShape, spShape, -1, -1, bHit), 0);
    EXPECT_FALSE(bHit);
    EXPECT_TRUE(m_kLog.m_kRecords.empty());
}

TEST_F(OBBTreeQueryTest, WithoutBudgetsTheTreeFindsEveryTrianglePairOfABruteForceSearch)
{
    const TestMesh kMesh = MakeSphereMesh(1.0f, 8, 16);
    NiTriShapePtr spA = MakeTriShape(kMesh);
    NiTriShapePtr spB = MakeTriShape(kMesh);
    uint32_t uiState = 7;
    // A small generator with a fixed start. Bits 16 to 30 give 0 to 32767, which the division and
    // the shift map to -1 to 1: 32767 / 16383.5 - 1 = 1. The multiplication is meant to wrap,
    // which is well defined for unsigned values.
    auto Next = [&uiState]() {
        uiState = uiState * 214013u + 2531011u;
        return float((uiState >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    };
    int iPosesWithContacts = 0;
    for (int iPose = 0; iPose < 12; iPose++)
    {
        SCOPED_TRACE(iPose);
        NiCollisionData* pkA = Prepare(spA, Pose(3.0f * Next(), Point3(Next(), Next(), 1.0f), Point3::ZERO));
        // B's centre lies at x from 1.1 to 1.7 and y from -0.3 to 0.3, at most about 1.73 from
        // A's. Two spheres of radius 1 overlap below 2, so the poses differ mainly in how deep and
        // at what angle they meet.
        NiCollisionData* pkB = Prepare(
            spB, Pose(3.0f * Next(), Point3(1.0f, Next(), Next()), Point3(1.4f + 0.3f * Next(), 0.3f * Next(), 0)));
        pkA->SetIntersectCallback(RecordContact);
        m_kLog.m_kRecords.clear();
        bool bHit = false;
        EXPECT_EQ(Find(spA, spB, -1, -1, bHit), 0);

        std::set<std::pair<const Point3*, const Point3*>> kFound;
        for (const IntersectionRecord& kRecord : m_kLog.m_kRecords)
        {
            // A record made from boxes has no triangles. Without budgets the search goes down to
            // the leaves, so each record must name a pair.
            ASSERT_NE(kRecord.m_ppkFirstTriangle, nullptr);
            // The key is made of the addresses of the two first corners. They can be compared with
            // those from GetWorldTriangle below because both point at the same world vertices.
            kFound.insert({kRecord.m_ppkFirstTriangle[0], kRecord.m_ppkSecondTriangle[0]});
        }
        size_t uExpected = 0;
        for (uint16_t i = 0; i < pkA->GetTriangleCount(); i++)
        {
            Point3 *apkA[3], *apkB[3];
            if (!pkA->GetWorldTriangle(i, apkA[0], apkA[1], apkA[2]))
                continue;
            const Point3 akA[3] = {*apkA[0], *apkA[1], *apkA[2]};
            for (uint16_t j = 0; j < pkB->GetTriangleCount(); j++)
            {
                if (!pkB->GetWorldTriangle(j, apkB[0], apkB[1], apkB[2]))
                    continue;
                const Point3 akB[3] = {*apkB[0], *apkB[1], *apkB[2]};
                float fTime;
                Point3 kPoint;
                // Zero velocities and a time span of 0 reduce the moving test to the question of
                // whether the triangles touch where they stand.
                if (!FindMovingTriangleContact(akB, Point3::ZERO, akA, Point3::ZERO, 0.0f, fTime, kPoint))
                    continue;
                uExpected++;
                // The check runs from the direct search to the tree: whatever the direct search
                // finds must be among the records.
                EXPECT_EQ(kFound.count({apkA[0], apkB[0]}), 1u) << i << " " << j;
            }
        }
        EXPECT_EQ(bHit, uExpected > 0);
        if (uExpected > 0)
            iPosesWithContacts++;
    }
    // Poses without contact would pass the loop without testing much, so at least four of the
    // twelve must have some.
    EXPECT_GT(iPosesWithContacts, 3);
}

TEST_F(OBBTreeQueryTest, TheTreeSearchReportsWhatThePlainDescentReportsInItsOrder)
{
    const TestMesh kMesh = MakeSphereMesh(1.0f, 10, 20);
    NiTriShapePtr spA = MakeTriShape(kMesh);
    NiTriShapePtr spB = MakeTriShape(kMesh);
    NiCollisionData* pkA = Prepare(spA, Pose(0.7f, Point3(1, 2, 3), Point3::ZERO));
    NiCollisionData* pkB = Prepare(spB, Pose(-1.1f, Point3(3, 1, 0), Point3(1.2f, 0.9f, 0.3f)));
    pkA->SetIntersectCallback(RecordContact);
    // Answer 0 lets both searches run to their end, while 1 makes them stop at the first contact,
    // so the early exit is compared as well.
    for (int iAnswer : {0, 1})
    {
        SCOPED_TRACE(iAnswer);
        m_kLog.m_iAnswer = iAnswer;
        m_kLog.m_kRecords.clear();
        bool bHit = false;
        const int iTree = Find(spA, spB, -1, -1, bHit);
        // Copied because the log is cleared and filled again by the second search.
        const std::vector<IntersectionRecord> kTree = m_kLog.m_kRecords;

        // The descent node by node, as the roots run it.
        OBBTreeQuery kQuery;
        // Calling the node directly means filling in what the tree's own entry takes from its
        // arguments: the stamps, the transforms, the objects and the place for the hit flag.
        kQuery.m_uiStampA = pkA->GetOBBTree()->GetStamp();
        kQuery.m_uiStampB = pkB->GetOBBTree()->GetStamp();
        kQuery.m_pkTransformA = &spA->GetWorldTransform();
        kQuery.m_pkTransformB = &spB->GetWorldTransform();
        kQuery.m_pkFirstObject = kQuery.m_pkGeometryA = spA;
        kQuery.m_pkSecondObject = kQuery.m_pkGeometryB = spB;
        bool bPlainHit = false;
        kQuery.m_pbHit = &bPlainHit;
        m_kLog.m_kRecords.clear();
        const int iPlain = pkA->GetOBBTree()->GetRoot()->FindIntersections(
            NiCollisionData::GetCollisionData(spB)->GetOBBTree()->GetRoot(), -1, -1, kQuery);
        EXPECT_EQ(iTree, iPlain);
        EXPECT_EQ(bHit, bPlainHit);
        // Equal sizes keep the index below in range for both lists, and a list that is not empty
        // keeps the comparison from being trivial.
        ASSERT_EQ(kTree.size(), m_kLog.m_kRecords.size());
        ASSERT_FALSE(kTree.empty());
        for (size_t i = 0; i < kTree.size(); i++)
        {
            EXPECT_EQ(kTree[i].m_ppkFirstTriangle[0], m_kLog.m_kRecords[i].m_ppkFirstTriangle[0]) << i;
            EXPECT_EQ(kTree[i].m_ppkSecondTriangle[0], m_kLog.m_kRecords[i].m_ppkSecondTriangle[0]) << i;
            EXPECT_EQ(kTree[i].m_fTime, m_kLog.m_kRecords[i].m_fTime);
            EXPECT_EQ(kTree[i].m_kPoint, m_kLog.m_kRecords[i].m_kPoint);
        }
    }
}

TEST_F(OBBTreeQueryTest, CallbackAnswersDecideWhetherTheSearchGoesOn)
{
    NiTriShapePtr spA = MakeTriShape(MakeSphereMesh(1.0f, 8, 16));
    NiTriShapePtr spB = MakeTriShape(MakeSphereMesh(1.0f, 8, 16));
    NiCollisionData* pkA = Prepare(spA, Pose(0.3f, Point3::UNIT_Z, Point3::ZERO));
    NiCollisionData* pkB = Prepare(spB, Pose(0.0f, Point3::UNIT_Z, Point3(1.5f, 0, 0)));
    pkA->SetIntersectCallback(RecordContact);
    bool bHit = false;
    m_kLog.m_iAnswer = 0;
    EXPECT_EQ(Find(spA, spB, -1, -1, bHit), 0);
    EXPECT_TRUE(bHit);
    const size_t uAll = m_kLog.m_kRecords.size();
    // With a single contact, a search that stops could not be told from one that goes on.
    ASSERT_GT(uAll, 1u);
    for (int iAnswer : {1, 2})
    {
        m_kLog.m_kRecords.clear();
        m_kLog.m_iAnswer = iAnswer;
        bHit = false;
        // An answer other than 0 ends the search after that record and comes back as the result,
        // while the flag still reports the contact.
        EXPECT_EQ(Find(spA, spB, -1, -1, bHit), iAnswer);
        EXPECT_TRUE(bHit);
        EXPECT_EQ(m_kLog.m_kRecords.size(), 1u);
    }
    // Each party sees itself first: B's callback gets the exchanged record.
    pkA->SetIntersectCallback(nullptr);
    pkB->SetIntersectCallback(RecordContact);
    m_kLog.m_kRecords.clear();
    m_kLog.m_iAnswer = 2;
    EXPECT_EQ(Find(spA, spB, -1, -1, bHit), 2);
    ASSERT_EQ(m_kLog.m_kRecords.size(), 1u);
    EXPECT_EQ(m_kLog.m_kRecords[0].m_pkFirstObject, spB.Get());
    EXPECT_EQ(m_kLog.m_kRecords[0].m_pkSecondObject, spA.Get());
    // Only the objects are exchanged for B's callback; the geometry keeps the order of the search,
    // so the first one is still A's.
    EXPECT_EQ(m_kLog.m_kRecords[0].m_pkFirstGeometry, spA.Get());
}

TEST_F(OBBTreeQueryTest, BudgetsStopTheDescentAtBoxes)
{
    NiTriShapePtr spA = MakeTriShape(MakeSphereMesh(1.0f, 16, 32));
    NiTriShapePtr spB = MakeTriShape(MakeSphereMesh(1.0f, 16, 32));
    NiCollisionData* pkA = Prepare(spA, Pose(0.0f, Point3::UNIT_Z, Point3::ZERO));
    Prepare(spB, Pose(0.0f, Point3::UNIT_Z, Point3(1.9f, 0.2f, 0)));
    pkA->SetIntersectCallback(RecordContact);
    bool bHit = false;
    EXPECT_EQ(Find(spA, spB, 0, 0, bHit), 0);
    EXPECT_TRUE(bHit);
    ASSERT_EQ(m_kLog.m_kRecords.size(), 1u);
    // Refers into the log, so it must not be used after the clear below.
    const IntersectionRecord& kBox = m_kLog.m_kRecords[0];
    EXPECT_EQ(kBox.m_fTime, 0.0f);
    EXPECT_EQ(kBox.m_ppkFirstTriangle, nullptr);
    // The expected point is the midpoint of the two world centres. They are read after the search
    // and combined in one expression, as the comparison below is exact.
    const Point3 kMid = (pkA->GetOBBTree()->GetRoot()->m_kBox.m_kWorldCenter +
                         NiCollisionData::GetCollisionData(spB)->GetOBBTree()->GetRoot()->m_kBox.m_kWorldCenter) *
                        0.5f;
    EXPECT_EQ(kBox.m_kPoint, kMid);

    // A budget of 0 stops at the root, so 5 should stop well above the deepest leaves of a tree
    // with more than six levels. In a shallower tree, triangle records would be legitimate.
    ASSERT_GT(Depth(pkA->GetOBBTree()->GetRoot()), 6);
    m_kLog.m_kRecords.clear();
    Find(spA, spB, 5, 5, bHit);
    ASSERT_FALSE(m_kLog.m_kRecords.empty());
    for (const IntersectionRecord& kRecord : m_kLog.m_kRecords)
        EXPECT_EQ(kRecord.m_ppkFirstTriangle, nullptr);
}

TEST_F(OBBTreeQueryTest, OverlappingLeafBoxesCollideForTheBoxTest)
{
    // Two triangles in crossing planes whose boxes overlap but which do not
    // touch: the box test says yes, the contact search finds nothing.
    const TestMesh kA{{Point3(0, 0, 0), Point3(2, 0, 0), Point3(0, 2, 0)}, {0, 1, 2}};
    // B cuts the plane z = 0 along the line from (1.5, 1.5) to (3, 3), where x + y is at least 3.
    // A lies in that plane but reaches no further than x + y = 2, so the two stay apart.
    const TestMesh kB{{Point3(1.5f, 1.5f, -1), Point3(1.5f, 1.5f, 1), Point3(3, 3, 0)}, {0, 1, 2}};
    NiTriShapePtr spA = MakeTriShape(kA);
    NiTriShapePtr spB = MakeTriShape(kB);
    NiCollisionData* pkA = Prepare(spA, Pose(0.0f, Point3::UNIT_Z, Point3::ZERO));
    NiCollisionData* pkB = Prepare(spB, Pose(0.0f, Point3::UNIT_Z, Point3::ZERO));
    EXPECT_TRUE(pkA->GetOBBTree()->TestCollision(pkB->GetOBBTree(), spA, spB, -1, -1));
    bool bHit = false;
    EXPECT_EQ(Find(spA, spB, -1, -1, bHit), 0);
    EXPECT_FALSE(bHit);
}

TEST_F(OBBTreeQueryTest, AnUnsplitTreeStillMeetsASplitOne)
{
    NiTriShapePtr spA = MakeTriShape(MakeSphereMesh(1.0f, 8, 16));
    NiTriShapePtr spB = MakeTriShape(MakeSphereMesh(1.0f, 8, 16));
    NiCollisionData* pkA = Prepare(spA, Pose(0.0f, Point3::UNIT_Z, Point3::ZERO));
    // The leaf size of 1000 leaves B with its root box only, so the descent can go on in A's tree
    // alone.
    NiCollisionData* pkB = Prepare(spB, Pose(0.0f, Point3::UNIT_Z, Point3(1.5f, 0, 0)), 1000);
    ASSERT_FALSE(pkB->GetOBBTree()->GetRoot()->HasChildren());
    EXPECT_TRUE(pkA->GetOBBTree()->TestCollision(pkB->GetOBBTree(), spA, spB, -1, -1));
    spB->SetTranslate(Point3(5.0f, 0, 0));
    spB->Update(0.0f);
    // Only the tree learns of the move; the world vertices are not refilled, because this test
    // goes by the boxes. The centres are now 5 apart, far more than the two radii together.
    pkB->GetOBBTree()->SetTransform(spB->GetWorldTransform());
    EXPECT_FALSE(pkA->GetOBBTree()->TestCollision(pkB->GetOBBTree(), spA, spB, -1, -1));
}

// ---------------------------------------------------------------------------
// Boxes on trees of their own, for the moving contact.
struct MovingBox
{
    // The one-triangle tree is there to carry the velocity and the time span, which the box
    // reaches through m_pkTree. The world centre, axes and extents are written directly, so no
    // transform is involved.
    MovingBox(const Point3& kCenter, const Point3& kExtent, const Point3& kVelocity, float fT)
        : m_kTree(1, ms_ausIndices, ms_akCorners, m_akWorld, 1)
    {
        m_kTree.SetVelocity(kVelocity);
        m_kTree.SetTimeSpan(fT);
        m_kBox.m_kWorldCenter = kCenter;
        m_kBox.m_akWorldAxis[0] = Point3::UNIT_X;
        m_kBox.m_akWorldAxis[1] = Point3::UNIT_Y;
        m_kBox.m_akWorldAxis[2] = Point3::UNIT_Z;
        m_kBox.m_afWorldExtent[0] = kExtent.x;
        m_kBox.m_afWorldExtent[1] = kExtent.y;
        m_kBox.m_afWorldExtent[2] = kExtent.z;
        // Points at a member of this same object, so a copied MovingBox would still refer to the
        // tree of the original.
        m_kBox.m_pkTree = &m_kTree;
    }
    static inline const uint16_t ms_ausIndices[3] = {0, 1, 2};
    static inline const Point3 ms_akCorners[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    Point3 m_akWorld[3];
    OBBTree m_kTree;
    OrientedBox m_kBox;
};

TEST(OrientedBoxContact, BoxesMovingApartNeverMeet)
{
    // A's face at x = 1 and B's at x = 2 start 1 apart and both move outwards, so the gap has
    // grown to 3 at the end of the time span.
    MovingBox kA(Point3(0, 0, 0), Point3(1, 1, 1), Point3(-1, 0, 0), 1.0f);
    MovingBox kB(Point3(3, 0, 0), Point3(1, 1, 1), Point3(1, 0, 0), 1.0f);
    float fTime = -1.0f;
    Point3 kPoint;
    EXPECT_FALSE(kA.m_kBox.Overlaps(kB.m_kBox));
    EXPECT_FALSE(OrientedBox::FindContact(kA.m_kBox, kB.m_kBox, fTime, kPoint));
}

TEST(OrientedBoxContact, FaceToFaceContactTimeAndPoint)
{
    // A's x face at 1, B's at 4 - 0.5 = 3.5 approaching at 5 per unit time:
    // the gap of 2.5 closes at 0.5; B's face centre then lies at (1, 0.25, 0).
    MovingBox kA(Point3(0, 0, 0), Point3(1, 1, 1), Point3(0, 0, 0), 1.0f);
    MovingBox kB(Point3(4, 0.25f, 0), Point3(0.5f, 0.5f, 0.5f), Point3(-5, 0, 0), 1.0f);
    // True although the boxes are apart at the start, since the test covers the whole time span:
    // B's near face could travel from 3.5 to -1.5.
    EXPECT_TRUE(kA.m_kBox.Overlaps(kB.m_kBox));
    float fTime = -1.0f;
    Point3 kPoint;
    ASSERT_TRUE(OrientedBox::FindContact(kA.m_kBox, kB.m_kBox, fTime, kPoint));
    EXPECT_FLOAT_EQ(fTime, 0.5f);
    EXPECT_FLOAT_EQ(kPoint.x, 1.0f);
    EXPECT_FLOAT_EQ(kPoint.y, 0.25f);
    EXPECT_FLOAT_EQ(kPoint.z, 0.0f);
    // Already overlapping: time 0 at the midpoint of the centres.
    MovingBox kC(Point3(1, 1, 0), Point3(1, 1, 1), Point3(1, 0, 0), 1.0f);
    // B's role is now taken by a box that moves away, but an overlap at the start decides the time
    // before any motion counts.
    ASSERT_TRUE(OrientedBox::FindContact(kA.m_kBox, kC.m_kBox, fTime, kPoint));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_EQ(kPoint, Point3(0.5f, 0.5f, 0.0f));
}

TEST(OrientedBoxContact, RaysAgainstSlabs)
{
    MovingBox kA(Point3(0, 0, 0), Point3(1, 1, 1), Point3(0, 0, 0), 0.0f);
    // The ray runs parallel to the x axis at y = 2, outside the slab from -1 to 1, and can never
    // enter it.
    EXPECT_FALSE(kA.m_kBox.IntersectsRay(Point3(-5, 2, 0), Point3(1, 0, 0)));
    // An origin inside the box counts as a hit.
    EXPECT_TRUE(kA.m_kBox.IntersectsRay(Point3(0.5f, 0, 0), Point3(0, 1, 0)));
    EXPECT_TRUE(kA.m_kBox.IntersectsRay(Point3(-5, 0.5f, 0), Point3(1, 0, 0)));
    // The box lies behind the origin: its near face at x = 1 would need a parameter of -4, and a
    // ray does not run backwards.
    EXPECT_FALSE(kA.m_kBox.IntersectsRay(Point3(5, 0, 0), Point3(1, 0, 0)));
}

TEST(MovingTriangleContact, ParallelTrianglesMeetWhenThePlanesDo)
{
    const Point3 akB[3] = {Point3(-1, -1, 0), Point3(2, -1, 0), Point3(-1, 2, 0)};
    const Point3 akA[3] = {Point3(0, 0, 2), Point3(0.5f, 0, 2), Point3(0, 0.5f, 2)};
    // No contact time is negative, so a call that failed to write the time would be noticed.
    float fTime = -1.0f;
    Point3 kPoint;
    // The still triangle comes first and the moving one second. From z = 2 at -4 per unit of time,
    // A reaches the plane z = 0 at 2 / 4 = 0.5, with its corners inside B.
    ASSERT_TRUE(FindMovingTriangleContact(akB, Point3::ZERO, akA, Point3(0, 0, -4), 1.0f, fTime, kPoint));
    EXPECT_FLOAT_EQ(fTime, 0.5f);
    EXPECT_NEAR(kPoint.z, 0.0f, 1e-6f);
    // At -1 per unit of time A only gets down to z = 1 before the time span ends.
    EXPECT_FALSE(FindMovingTriangleContact(akB, Point3::ZERO, akA, Point3(0, 0, -1), 1.0f, fTime, kPoint));
}

TEST(MovingTriangleContact, EqualTimesFromBothPassesTakeTheFirst)
{
    // Two copies of one triangle: both passes touch at time 0; pass 1's point
    // is moved with B's velocity (zero here), so the point lies on A's edges.
    const Point3 akT[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    float fTime = -1.0f;
    Point3 kPoint;
    ASSERT_TRUE(FindMovingTriangleContact(akT, Point3::ZERO, akT, Point3(1, 0, 0), 1.0f, fTime, kPoint));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_EQ(kPoint.z, 0.0f);
}

TEST(MovingTriangleContact, AnEdgeInThePlaneGivesBothEnds)
{
    Point3 kQ1, kQ2;
    float fS1 = -1, fS2 = -1;
    // The edge already lies in the plane, so there is no single crossing point; its two ends are
    // returned, both at time 0.
    ASSERT_TRUE(IntersectSweptSegmentPlane(Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 0, 1), 2.0f, Point3::UNIT_Z,
                                           0.0f, kQ1, kQ2, fS1, fS2));
    EXPECT_EQ(kQ1, Point3(0, 0, 0));
    EXPECT_EQ(kQ2, Point3(1, 0, 0));
    EXPECT_EQ(fS1, 0.0f);
    EXPECT_EQ(fS2, 0.0f);
    // A sweep that crosses at a quarter of the way: both sweeping sides.
    ASSERT_TRUE(IntersectSweptSegmentPlane(Point3(0, 0, -1), Point3(1, 0, -1), Point3(0, 0, 2), 2.0f,
                                           Point3::UNIT_Z, 0.0f, kQ1, kQ2, fS1, fS2));
    // The results are times, not fractions of the sweep: -1 + 2 * 0.5 = 0, and 0.5 is a quarter of
    // the span of 2.
    EXPECT_FLOAT_EQ(fS1, 0.5f);
    EXPECT_FLOAT_EQ(fS2, 0.5f);
    // The edge starts at z = 1 and moves on to z = 3, away from the plane.
    EXPECT_FALSE(IntersectSweptSegmentPlane(Point3(0, 0, 1), Point3(1, 0, 1), Point3(0, 0, 1), 2.0f,
                                            Point3::UNIT_Z, 0.0f, kQ1, kQ2, fS1, fS2));
}

TEST(MovingTriangleContact, ADegenerateStillTriangleGivesNoContact)
{
    float afW[3];
    // Three equal corners span no area, so no weights exist; the array is not read after this
    // call.
    EXPECT_FALSE(TriangleBarycentric(Point3(0, 0, 0), Point3(1, 1, 1), Point3(1, 1, 1), Point3(1, 1, 1), afW));
    ASSERT_TRUE(TriangleBarycentric(Point3(0.25f, 0.25f, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0), afW));
    // The weights follow the order of the corners and add up to 1: 0.25 * (1, 0, 0) + 0.25 * (0,
    // 1, 0) + 0.5 * (0, 0, 0) gives the point back.
    EXPECT_FLOAT_EQ(afW[0], 0.25f);
    EXPECT_FLOAT_EQ(afW[1], 0.25f);
    EXPECT_FLOAT_EQ(afW[2], 0.5f);
    // The corners lie on one line, so the triangle has no plane. Even two identical copies, which
    // share every point, must give no contact.
    const Point3 akFlat[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)};
    float fTime;
    Point3 kPoint;
    EXPECT_FALSE(FindMovingTriangleContact(akFlat, Point3::ZERO, akFlat, Point3::ZERO, 0.0f, fTime, kPoint));
}
} // namespace
