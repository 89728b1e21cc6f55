// The logic node tree: setters inside and outside the deterministic
// section, lazily composed world transforms, nodes inserted between a node
// and its logic children, rebinding by child paths and the "GLNode" extra
// data of bound scene nodes.
#include "Src/Common/World/GLNode.h"

#include <gtest/gtest.h>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQDeterministic.h"

namespace
{
TFixp G(int i)
{
    return FixpFromInt(i);
}

bool SameBits(const FixpTransform& a, const FixpTransform& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m_Rotate.m[r][c].m_uBits != b.m_Rotate.m[r][c].m_uBits)
                return false;
    return a.m_Translate.x.m_uBits == b.m_Translate.x.m_uBits && a.m_Translate.y.m_uBits == b.m_Translate.y.m_uBits &&
           a.m_Translate.z.m_uBits == b.m_Translate.z.m_uBits && a.m_fScale.m_uBits == b.m_fScale.m_uBits;
}

// base -> arm (at 10, 0, 0, scale 2) -> hand (at 0, 5, 0) -> tip (at 1, 0, 0);
// base also has a second child, "side".
class GLNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bStarted = !NiMainIsStarted();
        NiMainStartup();
        m_spBase = new NiNode;
        m_pSide = new NiNode;
        m_pArm = new NiNode;
        m_pHand = new NiNode;
        m_pTip = new NiNode;
        m_spBase->AttachChild(m_pSide);
        m_spBase->AttachChild(m_pArm);
        m_pArm->AttachChild(m_pHand);
        m_pHand->AttachChild(m_pTip);
        m_pArm->SetTranslate(Point3(10.0f, 0.0f, 0.0f));
        m_pArm->SetScale(2.0f);
        m_pHand->SetTranslate(Point3(0.0f, 5.0f, 0.0f));
        m_pTip->SetTranslate(Point3(1.0f, 0.0f, 0.0f));
        m_pRoot = CGLNode::GetOrCreate(m_spBase, nullptr, nullptr);
        ASSERT_NE(m_pRoot, nullptr);
    }
    void TearDown() override
    {
        delete m_pRoot;
        m_spBase = nullptr;
        if (m_bStarted)
            NiMainShutdown();
    }

    bool m_bStarted = false;
    RefPtr<NiNode> m_spBase;
    NiNode* m_pSide = nullptr;
    NiNode* m_pArm = nullptr;
    NiNode* m_pHand = nullptr;
    NiNode* m_pTip = nullptr;
    CGLNode* m_pRoot = nullptr;
};
}  // namespace

TEST_F(GLNodeTest, SettersMoveTheSceneAlwaysAndTheLogicInsideTheSection)
{
    ASSERT_EQ(CQDeterministic::GetDepth(), 0);
    m_pRoot->SetTranslate(Vec3{G(100), G(0), G(0)});
    EXPECT_EQ(m_spBase->GetLocalTransform().m_Translate.x, 100.0f);
    EXPECT_EQ(m_pRoot->GetLocal().m_Translate.x, G(0));
    EXPECT_EQ(m_pRoot->GetWorld().m_Translate.x, G(0));

    CQDeterministic::Enter();
    m_pRoot->SetTranslate(Vec3{G(7), G(0), G(0)});
    m_pRoot->SetScale(G(-3));
    CQDeterministic::Leave();
    EXPECT_EQ(m_spBase->GetLocalTransform().m_Translate.x, 7.0f);
    EXPECT_EQ(m_pRoot->GetWorld().m_Translate.x, G(7));
    // The scene takes the scale's absolute value.
    EXPECT_EQ(m_pRoot->GetLocal().m_fScale, G(-3));
    EXPECT_EQ(m_spBase->GetLocalTransform().m_fScale, 3.0f);
}

// hand's world: arm x hand = (10, 0, 0) + 2 x (0, 5, 0); after a quarter
// turn of the root about z, (x, y) becomes (-y, x).
TEST_F(GLNodeTest, AChildsWorldFollowsItsParentsRotation)
{
    CGLNode* pHand = CGLNode::GetOrCreate(m_pHand, m_pRoot, nullptr);
    ASSERT_NE(pHand, nullptr);
    EXPECT_EQ(pHand->GetParent(), m_pRoot);
    EXPECT_EQ(pHand->GetWorld().m_Translate.x, G(10));
    EXPECT_EQ(pHand->GetWorld().m_Translate.y, G(10));
    EXPECT_EQ(pHand->GetWorld().m_fScale, G(2));
    EXPECT_TRUE(pHand->IsWorldValid());

    Mat3 kQuarter{};
    kQuarter.m[0][1] = G(-1);
    kQuarter.m[1][0] = G(1);
    kQuarter.m[2][2] = G(1);
    CQDeterministic::Enter();
    m_pRoot->SetRotate(kQuarter);
    CQDeterministic::Leave();
    EXPECT_FALSE(pHand->IsWorldValid());
    EXPECT_EQ(pHand->GetWorld().m_Translate.x, G(-10));
    EXPECT_EQ(pHand->GetWorld().m_Translate.y, G(10));
    EXPECT_TRUE(pHand->IsWorldValid());
}

// A node made for the arm, which lies between the root and the tip's node,
// takes the tip's node as its child; the tip's world does not change.
TEST_F(GLNodeTest, ANodeInsertedBetweenTakesTheChildAndKeepsItsWorld)
{
    CGLNode* pTip = CGLNode::GetOrCreate(m_pTip, m_pRoot, nullptr);
    ASSERT_NE(pTip, nullptr);
    const FixpTransform kBefore = pTip->GetWorld();
    EXPECT_EQ(kBefore.m_Translate.x, G(12));
    EXPECT_EQ(kBefore.m_Translate.y, G(10));
    const std::vector<uint32_t> vecTipPath = {1, 0, 0};
    EXPECT_EQ(pTip->GetPath(), vecTipPath);

    CGLNode* pArm = CGLNode::GetOrCreate(m_pArm, m_pRoot, nullptr);
    ASSERT_NE(pArm, nullptr);
    EXPECT_EQ(pArm->GetParent(), m_pRoot);
    EXPECT_EQ(pTip->GetParent(), pArm);
    EXPECT_EQ(m_pRoot->GetFirstChild(), pArm);
    EXPECT_EQ(pArm->GetNextSibling(), nullptr);
    EXPECT_TRUE(SameBits(pTip->GetWorld(), kBefore));
    // tip in arm's frame: ((12, 10, 0) - (10, 0, 0)) / 2 = (1, 5, 0), scale 1.
    EXPECT_EQ(pTip->GetLocal().m_Translate.x, G(1));
    EXPECT_EQ(pTip->GetLocal().m_Translate.y, G(5));
    EXPECT_EQ(pTip->GetLocal().m_fScale, G(1));

    EXPECT_EQ(CGLNode::GetOrCreate(m_pTip, m_pRoot, nullptr), pTip);
    EXPECT_EQ(CGLNode::FromSceneNode(m_pTip), pTip);
    EXPECT_EQ(CGLNode::FromSceneNode(m_pArm), pArm);
    EXPECT_EQ(CGLNode::FromSceneNode(m_pSide), nullptr);
    m_pRoot->UnbindSceneNodes();
    EXPECT_EQ(CGLNode::FromSceneNode(m_pTip), nullptr);
    EXPECT_EQ(pTip->GetSceneNode(), nullptr);
}

// A path index beyond a node's child count binds nothing; a scene node with
// no logic ancestor in the tree gets no node.
TEST_F(GLNodeTest, PathsBeyondTheSceneAndNodesOutsideTheTree)
{
    CGLNode* pTip = CGLNode::GetOrCreate(m_pTip, m_pRoot, nullptr);
    CGLNode* pSide = CGLNode::GetOrCreate(m_pSide, m_pRoot, nullptr);
    ASSERT_NE(pTip, nullptr);
    ASSERT_NE(pSide, nullptr);

    // A second scene with only the first child of the base.
    RefPtr<NiNode> spOther = new NiNode;
    NiNode* pOtherSide = new NiNode;
    spOther->AttachChild(pOtherSide);
    CGLNode* pCopy = m_pRoot->Clone(spOther);
    EXPECT_EQ(pCopy->GetSceneNode(), spOther.Get());
    int nBound = 0, nUnbound = 0;
    for (CGLNode* p = pCopy->GetFirstChild(); p; p = p->GetNextSibling())
        (p->GetSceneNode() ? nBound : nUnbound)++;
    EXPECT_EQ(nBound, 1);
    EXPECT_EQ(nUnbound, 1);
    EXPECT_EQ(CGLNode::FromSceneNode(pOtherSide) ? CGLNode::FromSceneNode(pOtherSide)->GetPath() : std::vector<uint32_t>{9},
              std::vector<uint32_t>{0});

    pTip->RebindSceneNodes(spOther, false);
    EXPECT_EQ(pTip->GetSceneNode(), nullptr);
    m_pRoot->RebindSceneNodes(m_spBase, true);
    EXPECT_EQ(pTip->GetSceneNode(), m_pTip);
    EXPECT_EQ(CGLNode::FromSceneNode(m_pTip), pTip);

    // Outside the tree: nothing.
    NiNode* pStray = new NiNode;
    spOther->AttachChild(pStray);
    EXPECT_EQ(CGLNode::GetOrCreate(pStray, m_pRoot, nullptr), nullptr);
    delete pCopy;
}
