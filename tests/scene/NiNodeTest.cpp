/*
 * Builds scene trees by hand, from seeded random numbers or from stream records, and checks how
 * nodes place, bound, visit, search, save and clone their children. World transforms and bounds
 * are compared with a separate double-precision calculation that walks from the root, and
 * selective updates are compared with full ones on a twin tree. Many results depend on slot order,
 * which decides the visiting order, the first name found and how bounds are merged. Smart pointers
 * hold the roots, while children are mostly kept as plain pointers that stay valid as long as
 * their tree does. The stream tests write records in index order because the links between objects
 * are those indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/scene/NiWireframeProperty.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
// Double-precision transforms and bounds, composed from the root apart from
// the engine's code.
struct DTransform
{
    // The defaults form the identity. A point p maps to t + s * (R * p), so scale acts before
    // translation.
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};
    double s = 1;
};
struct DBound
{
    // A radius of exactly 0 means an empty bound, and the centre then has no meaning.
    double c[3] = {0, 0, 0};
    double r = 0;
};

DTransform ToDouble(const Transform& k)
{
    DTransform d;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            d.R[i][j] = k.m_Rotate.GetEntry(i, j);
    d.t[0] = k.m_Translate.x;
    d.t[1] = k.m_Translate.y;
    d.t[2] = k.m_Translate.z;
    d.s = k.m_fScale;
    return d;
}

// Here a is the parent and b the child. The child's translation is rotated and scaled by the
// parent before the parent's is added, and the scales multiply. Swapping the arguments gives a
// different placement.
DTransform ComposeD(const DTransform& a, const DTransform& b)
{
    DTransform d;
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
        {
            d.R[i][j] = 0;
            for (int k = 0; k < 3; k++)
                d.R[i][j] += a.R[i][k] * b.R[k][j];
        }
        double v = 0;
        for (int k = 0; k < 3; k++)
            v += a.R[i][k] * b.t[k];
        d.t[i] = a.t[i] + a.s * v;
    }
    d.s = a.s * b.s;
    return d;
}

// Scales the radius directly by the transform's scale, which holds for the positive scales these
// trees use.
DBound MoveD(const SphereBound& k, const DTransform& x)
{
    const double c[3] = {k.m_kCenter.x, k.m_kCenter.y, k.m_kCenter.z};
    DBound b;
    for (int i = 0; i < 3; i++)
        b.c[i] = x.t[i] + x.s * (x.R[i][0] * c[0] + x.R[i][1] * c[1] + x.R[i][2] * c[2]);
    b.r = k.m_fRadius * x.s;
    return b;
}

// The smallest sphere around two spheres.
DBound EncloseD(const DBound& a, const DBound& b)
{
    // An empty sphere adds nothing, so the other one is returned as it is. Without this, the
    // centre of an empty child would stretch the result.
    if (a.r == 0)
        return b;
    if (b.r == 0)
        return a;
    const double d = std::sqrt((b.c[0] - a.c[0]) * (b.c[0] - a.c[0]) + (b.c[1] - a.c[1]) * (b.c[1] - a.c[1]) +
                               (b.c[2] - a.c[2]) * (b.c[2] - a.c[2]));
    // When one sphere already contains the other, the larger is the answer. These two tests also
    // catch equal centres, so d is above zero by the division below.
    if (d + b.r <= a.r)
        return a;
    if (d + a.r <= b.r)
        return b;
    DBound m;
    // Unit spheres centred at x = 0 and x = 4 give d = 4 and a radius of (4 + 1 + 1) / 2 = 3. The
    // centre moves by (3 - 1) / 4 of the way, to x = 2, which spans -1 to 5.
    m.r = (d + a.r + b.r) / 2;
    for (int i = 0; i < 3; i++)
        m.c[i] = a.c[i] + (b.c[i] - a.c[i]) * ((m.r - a.r) / d);
    return m;
}

// The tolerance mixes an absolute and a relative part: 2e-4 near zero and about 0.02 for a scale
// of 99. Single-precision errors grow with the size of the coordinates and with depth.
void ExpectNear(double dExpected, float fActual, double dScale, const char* pcWhat)
{
    EXPECT_NEAR(dExpected, fActual, 2e-4 * (1.0 + dScale)) << pcWhat;
}

// A random tree: about a third of the objects are nodes, at most 12 deep,
// the rest shapes with model bounds. Optionally some nodes move.
struct RandomTree
{
    // Holds the whole tree alive. The plain pointers in the list below stay usable only while this
    // is set and the objects remain attached.
    NiNodePtr m_spRoot;
    std::vector<NiAVObject*> m_kObjects;   // creation order, root first

    RandomTree(uint32_t uiSeed, uint32_t uiCount, bool bControllers)
    {
        std::mt19937 kRandom(uiSeed);
        // Returns a value from a up to just below b. Several calls may appear in one argument
        // list, whose evaluation order is the compiler's choice, so a seed is certain to give the
        // same tree only within one build.
        auto Uniform = [&](float a, float b) { return a + (b - a) * (float)(kRandom() % 100000) / 100000.0f; };
        std::vector<NiNode*> kNodes;
        std::vector<int> kDepth;
        m_spRoot = new NiNode;
        m_kObjects.push_back(m_spRoot);
        kNodes.push_back(m_spRoot);
        kDepth.push_back(0);
        for (uint32_t i = 1; i < uiCount; i++)
        {
            // The parent is picked among nodes that already exist, so parents come before their
            // children in the creation order and no cycle can form.
            const size_t uParent = kRandom() % kNodes.size();
            // The random draw stands before the depth test and is therefore always consumed. A
            // parent at depth 12 can receive shapes only, which caps the nodes at depth 12.
            const bool bNode = kRandom() % 3 == 0 && kDepth[uParent] < 12;
            // About one shape in ten gets radius 0, so that empty bounds also occur in the middle
            // of the tree.
            NiAVObject* pkObject = bNode ? static_cast<NiAVObject*>(new NiNode)
                                         : MakeShape(Point3(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)),
                                                     kRandom() % 10 == 0 ? 0.0f : Uniform(0.1f, 3.0f));
            Matrix3 kRotate;
            // Adding 2 puts z between 1 and 3, so the axis cannot have zero length when it is
            // normalised.
            Point3 kAxis(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1) + 2.0f);
            kAxis.Unitize();
            kRotate.MakeRotation(Uniform(-3, 3), kAxis);
            pkObject->SetRotate(kRotate);
            pkObject->SetTranslate(Point3(Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10)));
            // Scales near 1 keep deep chains in range: twelve factors of 1.25 multiply to about
            // 14.6, and twelve of 0.8 to about 0.07.
            pkObject->SetScale(Uniform(0.8f, 1.25f));
            kNodes[uParent]->AttachChild(pkObject);
            if (bNode)
            {
                kNodes.push_back(static_cast<NiNode*>(pkObject));
                kDepth.push_back(kDepth[uParent] + 1);
                // The draw happens only when controllers are wanted, so trees built from one seed
                // with and without them stop matching after the first node. Trees that are to be
                // compared need the same flag.
                if (bControllers && kRandom() % 8 == 0)
                {
                    TestMoveController* pkMove = new TestMoveController;
                    // The base is the position the node was just given, so the motion starts out
                    // from its place in the random tree.
                    pkMove->m_kBase = pkObject->GetTranslate();
                    pkMove->m_kVelocity = Point3(Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2));
                    pkMove->SetTarget(pkObject);
                }
            }
            // Appended in creation order, so the same index names the matching object in two trees
            // built with the same arguments.
            m_kObjects.push_back(pkObject);
        }
    }
};

// World transforms and bounds recomputed from the locals, root first.
void ExpectMatchesBruteForce(NiAVObject* pkObject, const DTransform& kParent, bool bRoot, DBound& kBound)
{
    // A root has no parent transform, so its world transform is its local one and kParent is
    // ignored. Others compose with the parent's double-precision value, not with the engine's
    // result, so that an engine error is not carried into the expectation.
    const DTransform kWorld = bRoot ? ToDouble(pkObject->GetLocalTransform())
                                    : ComposeD(kParent, ToDouble(pkObject->GetLocalTransform()));
    const Transform& kActual = pkObject->GetWorldTransform();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            ExpectNear(kWorld.R[i][j], kActual.m_Rotate.GetEntry(i, j), 1.0, "rotate");
    ExpectNear(kWorld.t[0], kActual.m_Translate.x, std::fabs(kWorld.t[0]), "translate x");
    ExpectNear(kWorld.t[1], kActual.m_Translate.y, std::fabs(kWorld.t[1]), "translate y");
    ExpectNear(kWorld.t[2], kActual.m_Translate.z, std::fabs(kWorld.t[2]), "translate z");
    ExpectNear(kWorld.s, kActual.m_fScale, kWorld.s, "scale");

    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
    {
        // Starts from an empty bound and folds in the children from slot 0 upwards. Merging
        // spheres in pairs can give another result in another order, so the expected bound depends
        // on slot order.
        kBound = DBound();
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
        {
            // Slots may be empty after a detach or a SetAt, so a null entry is passed over rather
            // than treated as the end.
            if (NiAVObject* pkChild = pkNode->GetAt(i))
            {
                DBound kChild;
                ExpectMatchesBruteForce(pkChild, kWorld, false, kChild);
                kBound = EncloseD(kBound, kChild);
            }
        }
    }
    else
        kBound = MoveD(static_cast<TestShape*>(pkObject)->m_kModelBound, kWorld);

    const SphereBound& kB = pkObject->GetWorldBound();
    // Measures how far out and how large the bound is. Both radius and centre errors are judged
    // against it, since a small sphere far from the origin still carries the rounding of its large
    // coordinates.
    const double dSize = std::fabs(kBound.c[0]) + std::fabs(kBound.c[1]) + std::fabs(kBound.c[2]) + kBound.r;
    // A fatal assertion leaves only the current call, and the calling levels go on. kBound has
    // been filled by then, so they still merge a proper value.
    ASSERT_EQ(kBound.r == 0, kB.IsEmpty());
    if (kBound.r == 0)
        return;
    ExpectNear(kBound.r, kB.m_fRadius, dSize, "radius");
    ExpectNear(kBound.c[0], kB.m_kCenter.x, dSize, "centre x");
    ExpectNear(kBound.c[1], kB.m_kCenter.y, dSize, "centre y");
    ExpectNear(kBound.c[2], kB.m_kCenter.z, dSize, "centre z");
}

class NiNodeTest : public NiSceneClassTest
{
protected:
    // The base fixture is set up first and the test classes are registered after it, before each
    // test body runs.
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestAVClasses();
    }
};
} // namespace

TEST_F(NiNodeTest, UpdateOfATenThousandObjectTreeMatchesAComposedRecomputation)
{
    RandomTree kTree(7, 10000, false);
    // A moved and scaled root makes its own transform count. With an identity root, a mistake in
    // applying it to the children would go unnoticed.
    kTree.m_spRoot->SetTranslate(Point3(3, -2, 1));
    kTree.m_spRoot->SetScale(1.5f);
    kTree.m_spRoot->Update(0.0f);
    DBound kBound;
    ExpectMatchesBruteForce(kTree.m_spRoot, DTransform(), true, kBound);
    EXPECT_FALSE(kTree.m_spRoot->GetWorldBound().IsEmpty());
}

TEST_F(NiNodeTest, SelectiveAndRigidUpdatesGiveTheTransformsOfAFullUpdateAndMatchingBounds)
{
    RandomTree kFull(11, 3000, true);
    // The same seed, count and flag give two identical trees, one updated in full and one
    // selectively, so objects can be compared by index.
    RandomTree kSelective(11, 3000, true);
    // Both flags start at the opposite of the expected answer, so the checks below fail if the
    // call leaves them unwritten.
    bool bSelective = false;
    bool bRigid = true;
    kSelective.m_spRoot->SetSelectiveUpdateFlags(bSelective, false, bRigid);
    EXPECT_TRUE(bSelective);
    EXPECT_FALSE(bRigid) << "the tree holds transform controllers";
    // Both trees get a full update first, because the selective one later skips what has not moved
    // and relies on world data that is already right.
    kFull.m_spRoot->Update(0.0f);
    kSelective.m_spRoot->Update(0.0f);
    // Taken after the full update, when the world data is current, and before the first
    // UpdateSelected call that is measured.
    kSelective.m_spRoot->CaptureModelBound();

    uint32_t uiRigidNodes = 0;
    for (float fTime : {1.5f, 4.0f})
    {
        kFull.m_spRoot->Update(fTime);
        kSelective.m_spRoot->UpdateSelected(fTime);
        for (size_t i = 0; i < kFull.m_kObjects.size(); i++)
        {
            NiAVObject* pkA = kFull.m_kObjects[i];
            NiAVObject* pkB = kSelective.m_kObjects[i];
            // Transforms must agree exactly, as both kinds of update compose the same locals.
            // Bounds are allowed a small difference, because a rigid subtree may reach its sphere
            // by another calculation.
            ASSERT_FALSE(pkA->GetWorldTransform().Differs(pkB->GetWorldTransform())) << "object " << i;
            const SphereBound& kA = pkA->GetWorldBound();
            const SphereBound& kB = pkB->GetWorldBound();
            // For a centre of (10, 0, 0) and a radius of 4 the allowance is 1e-3 * 15 = 0.015.
            const float fTol = 1e-3f * (1.0f + std::fabs(kA.m_kCenter.x) + std::fabs(kA.m_kCenter.y) +
                                        std::fabs(kA.m_kCenter.z) + kA.m_fRadius);
            ASSERT_NEAR(kA.m_fRadius, kB.m_fRadius, fTol) << "object " << i;
            // The centre of an empty bound carries no information. Its radius has already been
            // compared above.
            if (kA.IsEmpty())
                continue;
            ASSERT_NEAR(kA.m_kCenter.x, kB.m_kCenter.x, fTol) << "object " << i;
            ASSERT_NEAR(kA.m_kCenter.y, kB.m_kCenter.y, fTol) << "object " << i;
            ASSERT_NEAR(kA.m_kCenter.z, kB.m_kCenter.z, fTol) << "object " << i;
            // Counts nodes that were flagged both selective and rigid. Without at least one, the
            // comparison would pass while saying nothing about rigid subtrees.
            if (DynamicCast<NiNode>(pkB) && pkB->GetSelectiveUpdateRigid() && pkB->GetSelectiveUpdate())
                uiRigidNodes++;
        }
    }
    EXPECT_GT(uiRigidNodes, 0u) << "the rigid path was not taken";
}

TEST_F(NiNodeTest, SelectiveFlagsOfANodeFollowItsSubtree)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkMoving = new NiNode;
    NiNode* pkStatic = new NiNode;
    spRoot->AttachChild(pkMoving);
    spRoot->AttachChild(pkStatic);
    TestShape* pkUnderMoving = MakeShape(Point3(), 1);
    TestShape* pkUnderStatic = MakeShape(Point3(), 1);
    pkMoving->AttachChild(pkUnderMoving);
    pkStatic->AttachChild(pkUnderStatic);
    (new TestMoveController)->SetTarget(pkMoving);

    // The two flags are passed by reference and report the state of the subtree. They start
    // reversed so that an unwritten result shows up.
    bool bSelective = false;
    bool bRigid = true;
    spRoot->SetSelectiveUpdateFlags(bSelective, false, bRigid);
    EXPECT_TRUE(bSelective);
    EXPECT_FALSE(bRigid);
    // The root's subtree moves; the moving node's own subtree is rigid.
    EXPECT_TRUE(spRoot->GetSelectiveUpdate());
    // The root has no controller and no moving parent, so its own transform needs no
    // recalculation. It is still selective, since the update must pass through it to reach the
    // moving child and the bound must follow.
    EXPECT_FALSE(spRoot->GetSelectiveUpdateTransforms());
    EXPECT_FALSE(spRoot->GetSelectiveUpdateRigid());
    EXPECT_TRUE(pkMoving->GetSelectiveUpdate());
    EXPECT_TRUE(pkMoving->GetSelectiveUpdateTransforms());
    // Rigid describes motion inside a subtree. The controller moves this node together with all
    // below it, so nothing shifts relative to the node.
    EXPECT_TRUE(pkMoving->GetSelectiveUpdateRigid());
    // The shape has no controller, but its world transform depends on the moving parent, so it has
    // to be recalculated too.
    EXPECT_TRUE(pkUnderMoving->GetSelectiveUpdate());
    EXPECT_TRUE(pkUnderMoving->GetSelectiveUpdateTransforms());
    EXPECT_FALSE(pkStatic->GetSelectiveUpdate());
    EXPECT_FALSE(pkUnderStatic->GetSelectiveUpdate());
    // A subtree where nothing moves is rigid as well. It is not selective, so a selective update
    // has nothing to recalculate there.
    EXPECT_TRUE(pkUnderStatic->GetSelectiveUpdateRigid());
}

TEST_F(NiNodeTest, AChildOfARotatedScaledNodeIsPlacedByTheParentTransform)
{
    NiNodePtr spParent = new NiNode;
    Matrix3 kRotate;
    kRotate.MakeZRotation(1.5707963f);
    spParent->SetRotate(kRotate);
    spParent->SetScale(2.0f);
    spParent->SetTranslate(Point3(10, 0, 0));
    TestShape* pkChild = MakeShape(Point3(), 1);
    pkChild->SetTranslate(Point3(1, 0, 0));
    spParent->AttachChild(pkChild);
    spParent->Update(0.0f);
    // Rows (c, s, 0), (-s, c, 0): (1, 0, 0) turns to (0, -1, 0), times 2.
    EXPECT_NEAR(pkChild->GetWorldTranslate().x, 10.0f, 1e-5f);
    // Adding the translation gives (10, 0, 0) + (0, -2, 0) = (10, -2, 0).
    EXPECT_NEAR(pkChild->GetWorldTranslate().y, -2.0f, 1e-5f);
    EXPECT_EQ(pkChild->GetWorldScale(), 2.0f);
    // A child's own update refreshes the parent's bound on the way up.
    pkChild->SetTranslate(Point3(0, 3, 0));
    pkChild->Update(0.0f);
    // Now (0, 3, 0) turns to (3, 0, 0), doubles to (6, 0, 0) and lands at x = 16. The child is the
    // only one with a bound, so the parent's must equal it exactly.
    EXPECT_NEAR(pkChild->GetWorldTranslate().x, 16.0f, 1e-5f);
    EXPECT_EQ(spParent->GetWorldBound(), pkChild->GetWorldBound());
    // A root's world is its local.
    TestShape kRoot;
    kRoot.SetTranslate(Point3(1, 2, 3));
    kRoot.SetScale(3);
    kRoot.Update(0.0f);
    EXPECT_FALSE(kRoot.GetWorldTransform().Differs(kRoot.GetLocalTransform()));
}

TEST_F(NiNodeTest, AttachingAChildOfAnotherNodeMovesIt)
{
    NiNodePtr spA = new NiNode;
    NiNodePtr spB = new NiNode;
    NiAVObject* pkChild = MakeShape(Point3(), 1);
    spA->AttachChild(pkChild);
    // The child has to survive the move even though spA held the only counted reference.
    // Afterwards the count is 1 again, held by spB.
    spB->AttachChild(pkChild);
    EXPECT_EQ(pkChild->GetParent(), spB.Get());
    EXPECT_EQ(spA->GetChildCount(), 0u);
    EXPECT_EQ(spB->GetAt(0), pkChild);
    EXPECT_EQ(pkChild->GetRefCount(), 1u);

    // An ancestor cannot become a child: it would make a cycle.
    NiNode* pkInner = new NiNode;
    spB->AttachChild(pkInner);
    // The attempts to attach an ancestor or the node itself are ignored without a return value, so
    // a caller has to check the parent to learn that nothing happened.
    pkInner->AttachChild(spB);
    spB->AttachChild(spB);
    EXPECT_EQ(pkInner->GetChildCount(), 0u);
    EXPECT_EQ(spB->GetParent(), nullptr);
}

TEST_F(NiNodeTest, SlotsAreReusedOnlyWhenAskedAndSetAtGrowsTheArray)
{
    NiNodePtr spNode = new NiNode;
    // These references keep the shapes alive while they are detached, so that later lines can
    // still inspect and attach them.
    NiAVObjectPtr aspChild[4];
    for (auto& sp : aspChild)
        sp = MakeShape(Point3(), 1);
    spNode->AttachChild(aspChild[0]);
    spNode->AttachChild(aspChild[1]);
    spNode->AttachChild(aspChild[2]);
    // Detaching leaves a hole and does not shift later children, so the indices of the others stay
    // valid. The returned smart pointer keeps the child alive for the caller.
    NiAVObjectPtr spDetached = spNode->DetachChildAt(1);
    EXPECT_EQ(spDetached, aspChild[1]);
    EXPECT_EQ(spDetached->GetParent(), nullptr);
    EXPECT_EQ(spNode->DetachChildAt(1), nullptr) << "an empty slot";
    EXPECT_EQ(spNode->DetachChildAt(7), nullptr);

    // With the flag set, the child goes into the hole at slot 1. The next attach finds slots 0 to
    // 2 taken and lands in slot 3, for a count of 4.
    spNode->AttachChild(aspChild[3], true);
    EXPECT_EQ(spNode->GetAt(1), aspChild[3]);
    spNode->AttachChild(aspChild[1]);
    EXPECT_EQ(spNode->GetAt(3), aspChild[1]);
    EXPECT_EQ(spNode->GetArrayCount(), 4u);

    // Writing past the end grows the array to index + 1 = 10 entries and leaves slots 4 to 8
    // empty. Capacity grows to just 10 here, with no spare room.
    EXPECT_EQ(spNode->SetAt(9, MakeShape(Point3(), 2)), nullptr);
    EXPECT_EQ(spNode->GetArrayCount(), 10u);
    EXPECT_EQ(spNode->GetCapacity(), 10u);
    // Storing null empties the slot, clears the old child's parent and returns that child. A
    // following DetachChild then finds nothing and returns null.
    NiAVObjectPtr spOld = spNode->SetAt(0, nullptr);
    EXPECT_EQ(spOld, aspChild[0]);
    EXPECT_EQ(aspChild[0]->GetParent(), nullptr);
    EXPECT_EQ(spNode->DetachChild(aspChild[0]), nullptr);
}

TEST_F(NiNodeTest, AppCulledSubtreesAndEmptyNodesAreNotVisited)
{
    std::vector<NiAVObject*> kVisited;
    // A static pointer that makes the test shapes record their visits in this local vector. It is
    // cleared on the last line, or shapes in later tests would write to a vector that no longer
    // exists.
    TestShape::ms_pkVisited = &kVisited;
    NiNodePtr spRoot = new NiNode;
    NiNode* pkCulled = new NiNode;
    NiNode* pkEmpty = new NiNode;
    TestShape* pkShown = MakeShape(Point3(), 1);
    TestShape* pkHidden = MakeShape(Point3(5, 0, 0), 1);
    // Radius 0 gives an empty bound, which leaves the node above it empty too. This shape must
    // therefore be absent from both visit lists although it is not culled.
    TestShape* pkNoBound = MakeShape(Point3(), 0);
    spRoot->AttachChild(pkCulled);
    spRoot->AttachChild(pkShown);
    spRoot->AttachChild(pkEmpty);
    pkCulled->AttachChild(pkHidden);
    pkEmpty->AttachChild(pkNoBound);
    pkCulled->SetAppCulled(true);
    spRoot->Update(0.0f);
    EXPECT_TRUE(pkEmpty->GetWorldBound().IsEmpty());

    NiAVObject::ProcessVisible(nullptr, spRoot);
    EXPECT_EQ(kVisited, (std::vector<NiAVObject*>{pkShown}));
    kVisited.clear();
    pkCulled->SetAppCulled(false);
    NiAVObject::ProcessVisible(nullptr, spRoot);
    // The hidden shape comes first because its node sits in slot 0. Visits follow slot order, with
    // a subtree completed before the next slot.
    EXPECT_EQ(kVisited, (std::vector<NiAVObject*>{pkHidden, pkShown}));
    TestShape::ms_pkVisited = nullptr;
}

TEST_F(NiNodeTest, UpdateSelectedWithoutTheFlagOnlyRefreshesTheParentBound)
{
    NiNodePtr spRoot = new NiNode;
    TestShape* pkShape = MakeShape(Point3(), 1);
    spRoot->AttachChild(pkShape);
    spRoot->Update(0.0f);
    pkShape->SetTranslate(Point3(5, 0, 0));
    // Plants a bound that no update would compute from the shape's own data. Finding it in the
    // parent shows that the child's bound was used as it stood, and the unchanged world position
    // shows that the child itself was skipped.
    pkShape->SetWorldBound(SphereBound(Point3(0, 7, 0), 2));
    pkShape->SetSelectiveUpdate(false);
    pkShape->UpdateSelected(0.0f);
    EXPECT_EQ(pkShape->GetWorldTranslate(), Point3(0, 0, 0));
    EXPECT_EQ(spRoot->GetWorldBound(), SphereBound(Point3(0, 7, 0), 2));
}

TEST_F(NiNodeTest, PropertySetsBelowANodeHoldTheNearestPropertyOfEachType)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkInner = new NiNode;
    TestShape* pkOuterShape = MakeShape(Point3(), 1);
    TestShape* pkInnerShape = MakeShape(Point3(), 1);
    spRoot->AttachChild(pkInner);
    spRoot->AttachChild(pkOuterShape);
    pkInner->AttachChild(pkInnerShape);
    NiWireframeProperty* pkRootWire = new NiWireframeProperty;
    NiWireframeProperty* pkInnerWire = new NiWireframeProperty;
    spRoot->AttachProperty(pkRootWire);
    pkInner->AttachProperty(pkInnerWire);
    spRoot->UpdateProperties();
    // The outer shape has no property of its own and gets the root's. The inner node replaces that
    // type for its own subtree only, so the order of the two siblings does not matter.
    EXPECT_EQ(pkOuterShape->m_spSet->GetProperty(NiProperty::WIREFRAME), pkRootWire);
    EXPECT_EQ(pkInnerShape->m_spSet->GetProperty(NiProperty::WIREFRAME), pkInnerWire);
    // No object here has a property of this type, so the set falls back to the shared default
    // instead of holding null.
    EXPECT_EQ(pkInnerShape->m_spSet->GetProperty(NiProperty::ZBUFFER), NiProperty::GetDefault(NiProperty::ZBUFFER));
    EXPECT_EQ(pkInner->GetPropertySet()->GetProperty(NiProperty::WIREFRAME), pkInnerWire);
    // From a subtree root the parent's set is in force.
    pkInnerShape->m_spSet = nullptr;
    // The old set was cleared first so that it could not satisfy the check. The update starts at
    // the shape itself, so it must collect the properties in force above it.
    pkInnerShape->UpdateProperties();
    EXPECT_EQ(pkInnerShape->m_spSet->GetProperty(NiProperty::WIREFRAME), pkInnerWire);
}

TEST_F(NiNodeTest, NamesAreFoundDepthFirstAndControllersStartThroughTheTree)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkFirst = new NiNode;
    TestShape* pkDeep = MakeShape(Point3(), 1);
    TestShape* pkLater = MakeShape(Point3(), 1);
    spRoot->SetName("root");
    pkDeep->SetName("x");
    pkLater->SetName("x");
    spRoot->AttachChild(pkFirst);
    spRoot->AttachChild(pkLater);
    pkFirst->AttachChild(pkDeep);
    // Both shapes are named x. The deeper one wins because its branch is in slot 0 and is searched
    // to the end before slot 1. The match is case-sensitive, and a null name finds nothing.
    EXPECT_EQ(spRoot->GetObjectByName("x"), pkDeep);
    EXPECT_EQ(spRoot->GetObjectByName("root"), spRoot.Get());
    EXPECT_EQ(spRoot->GetObjectByName("X"), nullptr);
    EXPECT_EQ(spRoot->GetObjectByName(nullptr), nullptr);

    TestMoveController* pkOnShape = new TestMoveController;
    pkOnShape->SetTarget(pkDeep);
    NiWireframeProperty* pkWire = new NiWireframeProperty;
    TestMoveController* pkOnProperty = new TestMoveController;
    pkOnProperty->SetTarget(pkWire);
    // This controller targets a property, not a scene object. Attaching the property puts it
    // within reach of a walk from the root, which has to look at properties as well as children.
    pkLater->AttachProperty(pkWire);
    NiTimeController::StopAnimations(spRoot);
    EXPECT_FALSE(pkOnShape->GetActive());
    EXPECT_FALSE(pkOnProperty->GetActive());
    // The type is set before the start call, and the start time then becomes the 2.0 passed in.
    pkOnShape->SetAnimType(NiTimeController::APP_INIT);
    pkOnProperty->SetAnimType(NiTimeController::APP_INIT);
    NiTimeController::StartAnimationsAt(spRoot, 2.0f);
    EXPECT_TRUE(pkOnShape->GetActive());
    EXPECT_TRUE(pkOnProperty->GetActive());
    EXPECT_EQ(pkOnShape->GetStartTime(), 2.0f);
    EXPECT_EQ(pkOnProperty->GetStartTime(), 2.0f);
}

TEST_F(NiNodeTest, PropagateTransformHandsTheTransformInLocalSpaceToTheChildren)
{
    // Overrides the propagation step to store what the node hands down, so the values can be
    // checked directly.
    struct Recorder : public TestShape
    {
        void PropagateTransform(const Matrix3& kR, const Point3& kT, bool) override
        {
            m_kR = kR;
            m_kT = kT;
        }
        Matrix3 m_kR;
        Point3 m_kT;
    };
    NiNodePtr spNode = new NiNode;
    Matrix3 kL;
    kL.MakeZRotation(0.5f);
    spNode->SetRotate(kL);
    spNode->SetTranslate(Point3(1, 2, 3));
    spNode->SetScale(2.0f);
    Recorder* pkChild = new Recorder;
    spNode->AttachChild(pkChild);
    Matrix3 kR;
    kR.MakeXRotation(0.25f);
    const Point3 kT(4, 5, 6);
    spNode->PropagateTransform(kR, kT, true);
    // The moved local frame: L^T (R L) and (1/s) L^T (R u + t - u).
    const Matrix3 kExpectR = kL.Transpose() * (kR * kL);
    const Point3 kU(1, 2, 3);
    // A local point x lies at p = s L x + u, and the motion takes p to R p + t. Solving for the
    // new local point gives the rotation L^T R L and this offset. The factor 0.5 is 1/s for the
    // scale of 2, and leaving it out would double the child's shift.
    const Point3 kExpectT = (kL.Transpose() * (kR * kU + kT - kU)) * 0.5f;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(pkChild->m_kR.GetEntry(i, j), kExpectR.GetEntry(i, j), 1e-6f);
    EXPECT_NEAR(pkChild->m_kT.x, kExpectT.x, 1e-5f);
    EXPECT_NEAR(pkChild->m_kT.y, kExpectT.y, 1e-5f);
    EXPECT_NEAR(pkChild->m_kT.z, kExpectT.z, 1e-5f);
    // With false, the values are handed down untouched, so they are compared exactly.
    spNode->PropagateTransform(kR, kT, false);
    EXPECT_EQ(pkChild->m_kR, kR);
    EXPECT_EQ(pkChild->m_kT, kT);
}

// ---------------------------------------------------------------------------
namespace
{
// Root node (0) with a wireframe property (1), an empty slot, a shape (2) and
// a child node (3) holding a second shape (4); every object carries the
// given flags word.
std::vector<TestRecord> NodeScene(uint32_t uiVersion, uint16_t usRootFlags)
{
    // Links are indices into this list, so the order of the push_back calls matters and must match
    // the numbers written in the parts.
    std::vector<TestRecord> k;
    NiSceneWriter kRoot(uiVersion);
    AVPart kPart;
    kPart.m_pcName = "root";
    kPart.m_usFlags = usRootFlags;
    kPart.m_kTranslate = Point3(1, 2, 3);
    kPart.m_fScale = 2.0f;
    kPart.m_kProperties = {1};
    // The link -1 stands for an empty slot. It is stored and loaded like the others, so the shape
    // stays at index 1 and the inner node at index 2.
    WriteNodePart(kRoot, kPart, {-1, 2, 3});
    k.push_back(RawRecord("NiNode", kRoot));
    NiSceneWriter kWire(uiVersion);
    WriteNETPart(kWire, "wire");
    kWire.U16(1);
    k.push_back(RawRecord("NiWireframeProperty", kWire));
    for (int i = 0; i < 2; i++)
    {
        NiSceneWriter kShape(uiVersion);
        AVPart kShapePart;
        kShapePart.m_pcName = i ? "inner" : "shape";
        kShapePart.m_usFlags = usRootFlags;
        kShapePart.m_kTranslate = Point3(0, (float)i, 0);
        WriteAVPart(kShape, kShapePart);
        WriteBound(kShape, SphereBound(Point3(0, 0, 1), 1.5f));
        if (i == 0)
            k.push_back(RawRecord("TestShape", kShape));
        else
        {
            // The node is pushed before its shape although the shape was written first. That makes
            // the node record 3 and the shape record 4, as the links expect.
            NiSceneWriter kInner(uiVersion);
            AVPart kInnerPart;
            kInnerPart.m_pcName = "inner node";
            kInnerPart.m_usFlags = usRootFlags;
            WriteNodePart(kInner, kInnerPart, {4});
            k.push_back(RawRecord("NiNode", kInner));
            k.push_back(RawRecord("TestShape", kShape));
        }
    }
    return k;
}
} // namespace

TEST_F(NiNodeTest, NodesLoadAtEachVersionGateSaveTheCurrentFormReloadAndCloneEqual)
{
    const uint32_t auiVersions[] = {NiStreamVersion(3, 3, 0, 11), NiStreamVersion(4, 1, 0, 10),
                                    NiStreamVersion(4, 1, 0, 12), NiStreamVersion(5, 0, 0, 18),
                                    NiStreamVersion(5, 0, 0, 19), NiStreamVersion(10, 0, 1, 1), V_CURRENT};
    for (uint32_t uiVersion : auiVersions)
    {
        SCOPED_TRACE(VersionText(uiVersion));
        // Flags that the rewrites turn into 0x10 (rigid only); files up to
        // 4.1.0.11 get their selective flags from the stream instead.
        uint16_t usFlags = 0x10;
        if (uiVersion < NiStreamVersion(5, 0, 0, 19))
            usFlags = 0x80;
        if (uiVersion < NiStreamVersion(4, 1, 0, 12))
            usFlags = 0x0;
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, NodeScene(uiVersion, usFlags))))
            << kStream.GetErrorText();
        NiNode* pkRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkRoot, nullptr);
        EXPECT_STREQ(pkRoot->GetName(), "root");
        EXPECT_EQ(pkRoot->GetTranslate(), Point3(1, 2, 3));
        EXPECT_EQ(pkRoot->GetScale(), 2.0f);
        ASSERT_EQ(pkRoot->GetArrayCount(), 3u);
        EXPECT_EQ(pkRoot->GetAt(0), nullptr);
        ASSERT_NE(pkRoot->GetAt(2), nullptr);
        EXPECT_EQ(pkRoot->GetAt(2)->GetParent(), pkRoot);
        EXPECT_NE(pkRoot->GetPropertyByType(NiProperty::WIREFRAME), nullptr);
        if (uiVersion <= NiStreamVersion(4, 1, 0, 11))
        {
            // Old files leave every object to full selective updates.
            EXPECT_TRUE(pkRoot->GetSelectiveUpdate());
            EXPECT_TRUE(pkRoot->GetAt(1)->GetSelectiveUpdateTransforms());
            EXPECT_FALSE(pkRoot->GetAt(1)->GetSelectiveUpdateRigid());
        }
        else
            EXPECT_EQ(pkRoot->GetFlags(), 0x10);
        pkRoot->Update(0.0f);
        // The inner shape sits at y = 1 under a node that adds nothing, so the root gives (1, 2 +
        // 2 * 1, 3) = (1, 4, 3).
        EXPECT_EQ(static_cast<NiNode*>(pkRoot->GetAt(2))->GetAt(0)->GetWorldTranslate(), Point3(1, 4, 3));

        if (uiVersion > NiStreamVersion(4, 1, 0, 11))
        {
            // Whatever version was read, saving must produce the same bytes as a scene written
            // directly in the current form with flags 0x10. The Update call above must not leak
            // world data into the file. Older files are left out because their flags differ after
            // loading.
            const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
            EXPECT_EQ(kSaved, SceneBytes(V_CURRENT, NodeScene(V_CURRENT, 0x10)));
        }
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkRoot));

        // The copy mode is global. It is set to exact so that the clone's names match for IsEqual,
        // and it is put back right after cloning, before a check can end the test.
        const CloneNameMode eOld = CloneNameCopyMode;
        CloneNameCopyMode = NAME_COPY_EXACT;
        NiNodePtr spClone = static_cast<NiNode*>(pkRoot->Clone());
        CloneNameCopyMode = eOld;
        EXPECT_TRUE(spClone->IsEqual(pkRoot));
        // The clone is deep: its children are new objects whose parent is the clone, not the
        // original root.
        EXPECT_EQ(spClone->GetAt(1)->GetParent(), spClone.Get());
        EXPECT_NE(spClone->GetAt(1), pkRoot->GetAt(1));
        // The moved copy differs.
        spClone->GetAt(1)->SetTranslate(Point3(9, 9, 9));
        EXPECT_FALSE(spClone->IsEqual(pkRoot));
    }
}

TEST_F(NiNodeTest, AFileWhoseChildrenLoopIsRefused)
{
    std::vector<TestRecord> k;
    for (int i = 0; i < 2; i++)
    {
        NiSceneWriter w(V_CURRENT);
        // Record 0 names 1 as its child and record 1 names 0. Each link is valid by itself, so
        // only a check of the whole chain can refuse the file. Accepting it would let walks down
        // the tree go round without end.
        WriteNodePart(w, AVPart(), {1 - i});
        k.push_back(RawRecord("NiNode", w));
    }
    NiSceneStream kStream;
    EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, k)));
    NiSceneWriter w(V_CURRENT);
    // The shortest loop, a node that lists itself, must be refused in the same way.
    WriteNodePart(w, AVPart(), {0});
    NiSceneStream kSelf;
    EXPECT_FALSE(LoadSceneBytes(kSelf, SceneBytes(V_CURRENT, {RawRecord("NiNode", w)})));
}
