/*
 * Tests the scene node that wraps a game object's model and decides, frame by frame, whether the
 * model is switched on, which bone detail level it uses and whether water reflections draw it.
 * Objects come from the shared fixture, whose services let a test put them in or out of view by
 * their x position. Frame times are passed in by hand, so the order and spacing of the FrameUpdate
 * calls are part of each case. The detail level functions are static and are checked with plain
 * numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/GameObjNode.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiFloatExtraData.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/shell/audio/NiAudioSource.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
// Counts the committed moves the node asks of its owner.
class CountingGameObject : public CGameObject
{
    // The class record this provides is what the tests pass to Make, so that it builds this class
    // and the cast to CountingGameObject holds.
    QCLASS_DECLARE(CountingGameObject)

public:
    void CommitMove() override
    {
        // Counting comes on top of the real move, which still runs, so the object behaves as
        // usual.
        ++m_nCommits;
        CGameObject::CommitMove();
    }
    int m_nCommits = 0;
};
}  // namespace

QCLASS_REGISTER(CountingGameObject, CGameObject)

TEST_F(GameObjectFixture, TheModelIsWrappedOnceWithItsRootAndAShadowlessNode)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    CGameObjNode* pNode = pTower->GetGameObjNode();
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(pNode->GetOwner(), pTower);
    NiAVObject* pModel = pTower->GetNode();
    ASSERT_NE(pModel, nullptr);
    EXPECT_STREQ(pModel->GetName(), "Scene Root");
    // GetNode answers the model below the wrapper, not the wrapper itself, so the cast has to
    // fail.
    EXPECT_EQ(DynamicCast<CGameObjNode>(pModel), nullptr);
    ASSERT_NE(pTower->GetSecondaryNode(), nullptr);
    EXPECT_NE(pTower->GetSecondaryNode(), pModel);
    // A model that already has the node is not wrapped again.
    TModelData* pModelData = pTower->GetModel();
    // Setting the same model data again must leave both pointers as they were; a second wrapper
    // would put one node inside another.
    ASSERT_TRUE(pTower->SetModelData(pModelData));
    EXPECT_EQ(pTower->GetGameObjNode(), pNode);
    EXPECT_EQ(pTower->GetNode(), pModel);
    ASSERT_TRUE(pTower->RecloneModel());
    // Recloning may replace the nodes, so the pointers are fetched anew and only their roles are
    // checked, not their addresses.
    ASSERT_NE(pTower->GetGameObjNode(), nullptr);
    EXPECT_EQ(DynamicCast<CGameObjNode>(pTower->GetNode()), nullptr);
    EXPECT_EQ(pTower->GetGameObjNode()->GetOwner(), pTower);
}

TEST_F(GameObjectFixture, TheFirstFrameSwitchesTheModelOnWithoutCommittingAMove)
{
    CGameObject* pObject = Make("tower", 1000, 1000, 0, nullptr, &CountingGameObject::s_ClassRecord,
                                CMapObject::CREATE_NO_START);
    CountingGameObject* pCounted = static_cast<CountingGameObject*>(pObject);
    ASSERT_NE(pCounted, nullptr);
    CGameObjNode* pNode = pCounted->GetGameObjNode();
    ASSERT_NE(pNode, nullptr);
    // A negative time marks a node that has not seen a frame yet, which the first-frame case
    // depends on.
    ASSERT_LT(pNode->GetLastFrameTime(), 0.0f);
    // Off screen on the first frame: switched on all the same.
    m_Services.m_fVisibleBelowX = 0.0f;
    pNode->FrameUpdate(0.0f);
    // Index 0 shows the model and -1 shows nothing. The model is on here although the node is out
    // of view.
    EXPECT_EQ(pNode->GetIndex(), 0);
    EXPECT_FALSE(pNode->IsVisible());
    // In view on the first frame: joins the visual list, commits nothing.
    CGameObject* pSecond = Make("tower", 2000, 1000, 0, nullptr, &CountingGameObject::s_ClassRecord,
                                CMapObject::CREATE_NO_START);
    CountingGameObject* pSeen = static_cast<CountingGameObject*>(pSecond);
    m_Services.m_fVisibleBelowX = 1.0e9f;
    // Creation may already have committed moves, so the checks below count from this value and not
    // from 0.
    const int nBefore = pSeen->m_nCommits;
    pSeen->GetGameObjNode()->FrameUpdate(0.0f);
    EXPECT_TRUE(pSeen->GetGameObjNode()->IsVisible());
    EXPECT_TRUE(pSeen->IsInVisualList());
    EXPECT_EQ(pSeen->m_nCommits, nBefore);
    // Later changes of view commit the move.
    m_Services.m_fVisibleBelowX = 0.0f;
    pSeen->GetGameObjNode()->FrameUpdate(0.1f);
    EXPECT_FALSE(pSeen->IsInVisualList());
    EXPECT_EQ(pSeen->m_nCommits, nBefore + 1);
    m_Services.m_fVisibleBelowX = 1.0e9f;
    // Leaving the view committed once and coming back commits once more, hence two in all.
    pSeen->GetGameObjNode()->FrameUpdate(0.2f);
    EXPECT_EQ(pSeen->m_nCommits, nBefore + 2);
}

TEST_F(GameObjectFixture, AnOffScreenObjectIsUpdatedOnceASecond)
{
    CGameObject* pTower = Make("tower", 1000, 1000, 0, nullptr, nullptr, CMapObject::CREATE_NO_START);
    ASSERT_NE(pTower, nullptr);
    CGameObjNode* pNode = pTower->GetGameObjNode();
    m_Services.m_fVisibleBelowX = 0.0f;
    // A node that has been through a pass before.
    pNode->NiSwitchNode::UpdateRigidDownward(0.01f, false);
    ASSERT_GT(pNode->GetLastUpdateTime(), 0.0f);
    struct TFrame
    {
        float m_fTime;
        int m_iIndex;
    };
    // The model is on for the first frame and then only when a full second has passed since it was
    // last on: at 1.9 only 0.9 s have gone by since 1.0, so it stays off until 2.0.
    const TFrame aMode1[] = {{0.0f, 0}, {0.5f, -1}, {1.0f, 0}, {1.5f, -1}, {1.9f, -1}, {2.0f, 0}};
    for (const TFrame& f : aMode1) {
        pNode->FrameUpdate(f.m_fTime);
        EXPECT_EQ(pNode->GetIndex(), f.m_iIndex) << "offscreen_mode 1 at " << f.m_fTime;
    }
    ASSERT_TRUE(pTower->SetVar(CQSID("offscreen_mode", true), int_(0)));
    for (float t : {2.1f, 2.2f, 2.3f}) {
        // In mode 1 these frames would be off, being only 0.1 to 0.3 s after the update at 2.0.
        // Mode 0 keeps the model on in each of them.
        pNode->FrameUpdate(t);
        EXPECT_EQ(pNode->GetIndex(), 0) << "offscreen_mode 0 at " << t;
    }
}

TEST(GameObjNodeLOD, FourLevelsByDistanceAndTheDefinitionsDistances)
{
    struct TCase
    {
        float m_fDistance;
        int m_iDefault;
        int m_iTower;   // blod_dist 1000, 2000, 3000
    };
    // Without distances of its own, a model with four levels changes at 3500, 5000 and 6500. A
    // distance equal to a limit belongs to the coarser level: 3499 gives 0 and 3500 gives 1.
    const TCase aCases[] = {{0.0f, 0, 0},       {999.0f, 0, 0},  {1000.0f, 0, 1}, {3499.0f, 0, 3},
                            {3500.0f, 1, 3},    {4999.0f, 1, 3}, {5000.0f, 2, 3}, {6499.0f, 2, 3},
                            {6500.0f, 3, 3},    {2999.0f, 0, 2}};
    // Three distances separate four levels; -1 fills the entries that are not used.
    const float afTower[5] = {1000.0f, 2000.0f, 3000.0f, -1.0f, -1.0f};
    for (const TCase& c : aCases) {
        EXPECT_EQ(CGameObjNode::DistanceBoneLOD(c.m_fDistance, 4, nullptr), c.m_iDefault) << c.m_fDistance;
        EXPECT_EQ(CGameObjNode::DistanceBoneLOD(c.m_fDistance, 4, afTower), c.m_iTower) << c.m_fDistance;
    }
    // Three levels; other counts map [0, 2500] linearly.
    EXPECT_EQ(CGameObjNode::DistanceBoneLOD(3999.0f, 3, nullptr), 0);
    EXPECT_EQ(CGameObjNode::DistanceBoneLOD(4000.0f, 3, nullptr), 1);
    EXPECT_EQ(CGameObjNode::DistanceBoneLOD(6000.0f, 3, nullptr), 2);
    EXPECT_EQ(CGameObjNode::DistanceBoneLOD(1249.0f, 2, nullptr), 0);
    // The far end must still be a valid level, so two levels give 1 here and not 2. Halfway
    // through the range, five levels give the middle one.
    EXPECT_EQ(CGameObjNode::DistanceBoneLOD(2500.0f, 2, nullptr), 1);
    EXPECT_EQ(CGameObjNode::DistanceBoneLOD(1250.0f, 5, nullptr), 2);
}

TEST(GameObjNodeLOD, BlodMinAndMaxClampTheLevel)
{
    // blod_min 1, blod_max 2.
    EXPECT_EQ(CGameObjNode::ClampBoneLOD(0, 4, 1, 2), 1);
    EXPECT_EQ(CGameObjNode::ClampBoneLOD(3, 4, 1, 2), 2);
    // Only blod_max 2: 0 to 2 stay.
    for (int i = 0; i <= 2; ++i)
        EXPECT_EQ(CGameObjNode::ClampBoneLOD(i, 4, -1, 2), i);
    // A limit of -1 means none, so only the maximum acts here.
    EXPECT_EQ(CGameObjNode::ClampBoneLOD(3, 4, -1, 2), 2);
    // Never n or more.
    EXPECT_EQ(CGameObjNode::ClampBoneLOD(5, 4, 5, -1), 3);
}

TEST_F(GameObjectFixture, AudioSourcesFollowTheNodeWhileAttached)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    CGameObjNode* pNode = pTower->GetGameObjNode();
    // The test's own reference keeps the source alive after it is detached, so its position can
    // still be read.
    RefPtr<NiAudioSource> spSource = new NiAudioSource;
    RefPtr<NiNode> spPlain = new NiNode;
    pNode->AttachChild(spSource);
    pNode->AttachChild(spPlain);
    // Both children are attached, but only the audio source enters the list.
    ASSERT_EQ(pNode->GetAudioSources().size(), 1u);
    pNode->SetTranslate(Point3(1234.0f, 567.0f, 89.0f));
    pNode->UpdateWorldData();
    EXPECT_EQ(spSource->GetWorldTranslate(), Point3(1234.0f, 567.0f, 89.0f));
    pNode->DetachChild(spSource);
    EXPECT_TRUE(pNode->GetAudioSources().empty());
    pNode->SetTranslate(Point3(10.0f, 20.0f, 30.0f));
    pNode->UpdateWorldData();
    // Once detached, the source is no longer moved along and keeps the last position it was given.
    EXPECT_EQ(spSource->GetWorldTranslate(), Point3(1234.0f, 567.0f, 89.0f));
    pNode->DetachChild(spPlain);
}

TEST_F(GameObjectFixture, ReflectionsDrawOnlyLargeObjectsOfTheReflectedWater)
{
    CGameObject* pDry = Make("tower", 3000, 3000);
    CGameObject* pWet = Make("tower", 2000, 2000);
    ASSERT_NE(pDry, nullptr);
    ASSERT_NE(pWet, nullptr);
    // The object standing in basin 1 (level 20).
    pWet->UpdateWaterTint(true);
    ASSERT_EQ(pWet->GetWaterBasin(), 1);
    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(Point3(2000.0f, 1000.0f, 1000.0f));
    // The camera's world position has to be worked out from the translation before it is used for
    // the line to the object.
    spCamera->UpdateWorldData();
    struct TCase
    {
        const char* m_pszName;
        CGameObject* m_pObject;
        Point3 m_kCentre;
        float m_fRadius;
        bool m_bDrawn;
    };
    // The line from the camera to the top of the 200-unit bound at
    // (3000, 3000) meets the plane z = 20 over a dry cell ...
    const TCase aCases[] = {
        {"40 units, in its basin", pWet, Point3(2000.0f, 2000.0f, 0.0f), 40.0f, false},
        {"100 units outside a basin", pDry, Point3(3000.0f, 3000.0f, 0.0f), 100.0f, false},
        {"100 units in its basin", pWet, Point3(2000.0f, 2000.0f, 0.0f), 100.0f, true},
        {"200 units, top over dry cells", pDry, Point3(3000.0f, 3000.0f, 0.0f), 200.0f, false},
    };
    // A radius of 40 is too small even in the right basin, and 100 is enough only there. For 200
    // the line from the camera past the object's top decides, and it ends over a dry cell.
    for (const TCase& c : aCases) {
        CGameObjNode* pNode = c.m_pObject->GetGameObjNode();
        // The bound is set by hand so that the case's radius counts and not the size of the model.
        pNode->SetWorldBound(SphereBound(c.m_kCentre, c.m_fRadius));
        EXPECT_EQ(pNode->DrawsIntoReflection(*spCamera, 20.0f), c.m_bDrawn) << c.m_pszName;
    }
    // ... which is water when the basin reaches there.
    const float fZ = 20.0f;
    // The top is at z = 0 + 200, so s = -980 / -800 = 1.225. It exceeds 1 because the plane lies
    // below the top, beyond it as seen from the camera. That gives x = 3225 and y = 3450.
    const float s = (fZ - 1000.0f) / (200.0f - 1000.0f);
    const float x = 2000.0f + s * (3000.0f - 2000.0f);
    const float y = 1000.0f + s * (3000.0f - 1000.0f);
    const TGridCell kCell = m_pMap->PointToCell(x, y);
    // Only this one entry is given basin 1, the basin with level 20, and the answer for the same
    // object and camera turns from false to true.
    m_pMap->GetWaterLayer()[m_pMap->VertexIndex(kCell.x, kCell.y)] = 1;
    CGameObjNode* pNode = pDry->GetGameObjNode();
    pNode->SetWorldBound(SphereBound(Point3(3000.0f, 3000.0f, 0.0f), 200.0f));
    EXPECT_TRUE(pNode->DrawsIntoReflection(*spCamera, 20.0f));
    // The plane above the top: not drawn.
    EXPECT_FALSE(pNode->DrawsIntoReflection(*spCamera, 250.0f));
}
