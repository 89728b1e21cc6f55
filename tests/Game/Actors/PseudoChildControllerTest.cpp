// The pseudo-child controller: a node outside the owner's scene graph that
// follows the owner's model root composed with an offset.
#include <gtest/gtest.h>

#include "Src/Game/Actors/PseudoChildController.h"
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

// A world object at a position whose stop point lies an offset away.
class StopPointOwner : public PseudoChildOwner
{
public:
    void GetPos(Vec3& out) override { out = m_kPos; }
    void GetPredictedPos(Vec3& out, TFixp) override { out = m_kToStop; }
    Vec3 m_kPos {};
    Vec3 m_kToStop {};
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

TEST(VisBoundController, GroundStopIsDrawnAtTheCentreOfTheStopPointsCell)
{
    // x = 200 + 50 or 200 + 199 lies in the cell 200..400: centre 300;
    // y = 100 - 30 = 70 in the cell 0..200: centre 100.
    struct
    {
        float fPosX, fToStopX, fCentreX;
    } const aCases[] = {
        {200.0f, 50.0f, 300.0f},
        {200.0f, 199.0f, 300.0f},
        {400.0f, 1.0f, 500.0f},
    };
    for (const auto& c : aCases) {
        CQVarObjectPtr spOwner(new StopPointOwner);
        auto* pOwner = static_cast<StopPointOwner*>(spOwner.Get());
        pOwner->m_kPos = Vec3{FixpFromDouble(c.fPosX), FixpFromInt(100), FixpFromInt(0)};
        pOwner->m_kToStop = Vec3{FixpFromDouble(c.fToStopX), FixpFromInt(-30), FixpFromInt(5)};
        auto* pBound = new CVisBoundController(pOwner, CQSID("gstop", true));
        EXPECT_EQ(pOwner->FindControllerById(CQSID("vis_bound", true)), pBound);
        ASSERT_NE(pBound->GetNode(), nullptr);
        const Point3 kAt = pBound->GetNode()->GetTranslate();
        EXPECT_FLOAT_EQ(kAt.x, c.fCentreX) << c.fPosX + c.fToStopX;
        EXPECT_FLOAT_EQ(kAt.y, 100.0f);
        EXPECT_FLOAT_EQ(kAt.z, 5.0f);
        ASSERT_TRUE(pOwner->RemoveController(pBound));
    }
}

TEST(VisBoundController, AxisBoxCoversTheOwnersWorldBox)
{
    class BoxOwner : public PseudoChildOwner
    {
    public:
        void GetWorldBox(Vec3& kMin, Vec3& kMax) override
        {
            kMin = Vec3{FixpFromInt(10), FixpFromInt(20), FixpFromInt(0)};
            kMax = Vec3{FixpFromInt(30), FixpFromInt(60), FixpFromInt(10)};
        }
    };
    CQVarObjectPtr spOwner(new BoxOwner);
    auto* pBound = new CVisBoundController(static_cast<CWorldObject*>(spOwner.Get()), CQSID("aabb", true));
    NiAVObject* pNode = pBound->GetNode();
    ASSERT_NE(pNode, nullptr);
    // Centre (20, 40, 5), half extents (10, 20, 5): the first x line at
    // (0, -20, -5) spans +-10, the first z line at (-10, -20, 0) spans +-5.
    EXPECT_EQ(pNode->GetTranslate(), Point3(20.0f, 40.0f, 5.0f));
    auto* pWire = ::DynamicCast<NiNode>(pNode);
    ASSERT_NE(pWire, nullptr);
    ASSERT_EQ(pWire->GetArrayCount(), 1u);
    auto* pBox = ::DynamicCast<NiNode>(pWire->GetAt(0));
    ASSERT_NE(pBox, nullptr);
    ASSERT_EQ(pBox->GetArrayCount(), 12u);
    EXPECT_EQ(pBox->GetAt(0)->GetTranslate(), Point3(0.0f, -20.0f, -5.0f));
    EXPECT_FLOAT_EQ(pBox->GetAt(0)->GetScale(), 10.0f);
    EXPECT_EQ(pBox->GetAt(8)->GetTranslate(), Point3(-10.0f, -20.0f, 0.0f));
    EXPECT_FLOAT_EQ(pBox->GetAt(8)->GetScale(), 5.0f);
    EXPECT_TRUE(static_cast<CWorldObject*>(spOwner.Get())->RemoveController(pBound));
}
