// The pseudo-child controller: a node outside the owner's scene graph that
// follows the owner's model root composed with an offset.
#include <gtest/gtest.h>

#include "Src/Game/PseudoChildController.h"
#include "engine/scene/NiNode.h"

namespace
{
// A world object whose model root is a node the test owns.
class PseudoChildOwner : public CWorldObject
{
public:
    NiAVObject* GetNode() override { return m_spRoot; }
    RefPtr<NiNode> m_spRoot = new NiNode;
};
}  // namespace

TEST(PseudoChildController, FollowsTheRootComposedWithTheOffsetAndDetachesAtTheEnd)
{
    CQVarObjectPtr spOwner(new PseudoChildOwner);
    auto* pOwner = static_cast<PseudoChildOwner*>(spOwner.Get());
    pOwner->m_spRoot->SetTranslate(Point3(10.0f, 20.0f, 30.0f));
    pOwner->m_spRoot->SetScale(-2.0f);
    pOwner->m_spRoot->Update(0.0f);

    RefPtr<NiNode> spHolder = new NiNode;
    RefPtr<NiNode> spMark = new NiNode;
    spHolder->AttachChild(spMark);
    auto* pController = new CPseudoChildController(pOwner, spMark, CQSID("mark", true));
    EXPECT_EQ(pOwner->FindControllerById(CQSID("mark", true)), pController);

    // Placed at once with the identity offset; the scale is made positive.
    EXPECT_EQ(spMark->GetTranslate(), Point3(10.0f, 20.0f, 30.0f));
    EXPECT_FLOAT_EQ(spMark->GetScale(), 2.0f);

    // An offset of (1, 0, 0) under scale -2: 10 + (-2 x 1) = 8.
    Transform kOffset;
    kOffset.MakeIdentity();
    kOffset.m_Translate = Point3(1.0f, 0.0f, 0.0f);
    pController->SetOffset(kOffset);
    pController->UpdatePhase3(1.0f);
    EXPECT_EQ(spMark->GetTranslate(), Point3(8.0f, 20.0f, 30.0f));

    ASSERT_TRUE(pOwner->RemoveController(pController));
    EXPECT_EQ(spMark->GetParent(), nullptr);
    EXPECT_EQ(spHolder->GetChildCount(), 0u);
}
