/*
 * Checks a camera that draws a scene of its own in pixel units, using a recording renderer in
 * place of a real one. The fixture joins a fresh camera and renderer for each test; shapes are
 * attached under the camera's root, the camera and root are updated, and RenderScene is judged by
 * the calls the renderer logged. Updating comes before rendering because world positions and
 * bounds are read from its results. The accumulator is the shared state to watch: a render starts
 * it with the camera, and it lets go of that camera only when it finishes or the camera dies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBackToFrontAccumulator.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiZBufferProperty.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestRecordingRenderer.h"
#include "tests/scene/TestVisibleShape.h"

namespace
{
class NiScreenSpaceCameraTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        m_spRenderer = new TestRecordingRenderer;
        m_spCamera = new NiScreenSpaceCamera;
        m_spCamera->SetRenderer(m_spRenderer);
    }
    void TearDown() override
    {
        // Both references are dropped here and not left to the member destructors, which would run
        // only after the base class's teardown.
        m_spCamera = nullptr;
        m_spRenderer = nullptr;
        NiSceneClassTest::TearDown();
    }

    RefPtr<TestRecordingRenderer> m_spRenderer;
    NiScreenSpaceCameraPtr m_spCamera;
};

TEST_F(NiScreenSpaceCameraTest, ANewCameraLooksAlongZWithDepthOffUnderItsRoot)
{
    EXPECT_TRUE(m_spCamera->GetViewFrustum().m_bOrtho);
    EXPECT_EQ(m_spCamera->GetWorldRightVector(), Point3(1, 0, 0));
    // Up is negative y, so a larger world y lies lower on the screen.
    EXPECT_EQ(m_spCamera->GetWorldUpVector(), Point3(0, -1, 0));
    EXPECT_EQ(m_spCamera->GetWorldDirection(), Point3(0, 0, 1));
    EXPECT_NE(DynamicCast<NiBackToFrontAccumulator>(m_spCamera->GetOwnAccumulator()), nullptr);
    NiNode* pkRoot = DynamicCast<NiNode>(m_spCamera->GetScene());
    ASSERT_NE(pkRoot, nullptr);
    // The root sits one unit along the view direction, so a child at depth 0 lies at distance 1,
    // which is the near distance the fitted frustum uses.
    EXPECT_EQ(pkRoot->GetTranslate(), Point3(0, 0, 1));

    // What is attached inherits the disabled depth test and write.
    NiTriShape* pkShape = MakeVisibleShape("sprite", Point3(), 1);
    m_spCamera->AttachToScene(pkShape);
    // The cast relies on the ZBUFFER slot holding nothing but a depth property. The comparison
    // function stays at less-or-equal even though test and write are off.
    const NiZBufferProperty* pkZ =
        static_cast<const NiZBufferProperty*>(pkShape->GetPropertySet()->GetProperty(NiProperty::ZBUFFER));
    ASSERT_NE(pkZ, nullptr);
    EXPECT_FALSE(pkZ->GetZBufferTest());
    EXPECT_FALSE(pkZ->GetZBufferWrite());
    EXPECT_EQ(pkZ->GetTestFunction(), NiProperty::TEST_LESSEQUAL);
}

TEST_F(NiScreenSpaceCameraTest, FittingToTheTargetPlacesChildrenInPixels)
{
    m_spRenderer->m_uiWidth = 1024;
    m_spRenderer->m_uiHeight = 768;
    m_spCamera->FitToRenderTarget();
    const ViewFrustum& F = m_spCamera->GetViewFrustum();
    // The frustum is the 1024 by 768 target shifted by half a pixel on each axis: 0.5 to 1024.5
    // across and -0.5 to 767.5 upwards.
    EXPECT_EQ(F.m_fLeft, 0.5f);
    EXPECT_EQ(F.m_fRight, 1024.5f);
    EXPECT_EQ(F.m_fTop, 767.5f);
    EXPECT_EQ(F.m_fBottom, -0.5f);
    EXPECT_EQ(F.m_fNear, 1.0f);
    EXPECT_EQ(F.m_fFar, 10000.0f);
    EXPECT_TRUE(F.m_bOrtho);
    NiAVObject* pkRoot = m_spCamera->GetScene();
    // Moving the root by the target height to y = -768 makes up for the flipped up vector, so a
    // child's y counts down from the top edge.
    EXPECT_EQ(pkRoot->GetTranslate(), Point3(0, -768, 1));

    NiTriShape* pkShape = MakeVisibleShape("sprite", Point3(100, 40, 0), 1);
    m_spCamera->AttachToScene(pkShape);
    // The camera and the root are updated separately, as the camera is not reached by updating the
    // scene it draws.
    m_spCamera->Update(0.0f);
    pkRoot->Update(0.0f);
    // Camera x = right . (p - P), camera y = up . (p - P).
    const Point3 kOffset = pkShape->GetWorldTranslate() - m_spCamera->GetWorldTranslate();
    EXPECT_EQ(m_spCamera->GetWorldRightVector().Dot(kOffset), 100.0f);
    // The shape's world position is (100, 40, 0) + (0, -768, 1) = (100, -728, 1). Against up (0,
    // -1, 0) that gives 728, which is 40 pixels below the top at 768.
    EXPECT_EQ(m_spCamera->GetWorldUpVector().Dot(kOffset), 768.0f - 40.0f);
    EXPECT_EQ(m_spCamera->GetWorldDirection().Dot(kOffset), 1.0f);
    // Inside the frustum: in front of the near plane and within the sides.
    EXPECT_TRUE(m_spCamera->IsVisible(pkShape));
}

TEST_F(NiScreenSpaceCameraTest, RenderingDrawsThroughTheChosenAccumulatorAndRestoresTheSorter)
{
    m_spCamera->FitToRenderTarget();
    NiTriShape* pkFar = MakeVisibleShape("far", Point3(10, 10, 50), 1);
    NiTriShape* pkNear = MakeVisibleShape("near", Point3(20, 10, 5), 1);
    // The near shape is attached first, so drawing in attachment order would give the wrong log;
    // only sorting by depth puts the shape at 50 before the one at 5.
    for (NiTriShape* pkShape : {pkNear, pkFar})
    {
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(NiAlphaProperty::ALPHA_BLEND_MASK);
        pkShape->AttachProperty(pkAlpha);
        m_spCamera->AttachToScene(pkShape);
    }
    m_spCamera->Update(0.0f);
    m_spCamera->GetScene()->Update(0.0f);
    NiAccumulatorPtr spPrevious = new NiBackToFrontAccumulator;
    // A sorter is already set on the renderer, so the test can tell whether rendering puts it back
    // or merely clears it.
    m_spRenderer->SetSorter(spPrevious);

    m_spRenderer->ClearLog();
    m_spCamera->RenderScene();
    EXPECT_EQ(m_spRenderer->m_kCalls, (std::vector<std::string>{"SetCameraData", "BeginFrame", "SetCameraData",
                                                                "DrawShape far", "DrawShape near", "EndFrame"}));
    EXPECT_EQ(m_spRenderer->GetSorter(), spPrevious.Get());
    // A null camera shows that the accumulator was finished by the render.
    EXPECT_EQ(m_spCamera->GetOwnAccumulator()->GetCamera(), nullptr);

    // A user accumulator draws in place of the own one, which stays idle.
    RefPtr<NiBackToFrontAccumulator> spUser = new NiBackToFrontAccumulator;
    m_spCamera->SetUserAccumulator(spUser);
    NiAccumulatorPtr spOwn = m_spCamera->GetOwnAccumulator();
    // The own accumulator is started by hand with no camera and stays in that state across the
    // render, while the user accumulator must yield the same draw order as before.
    ASSERT_TRUE(spOwn->StartAccumulating(nullptr));
    m_spRenderer->ClearLog();
    m_spCamera->RenderScene();
    EXPECT_EQ(m_spRenderer->m_kCalls, (std::vector<std::string>{"SetCameraData", "BeginFrame", "SetCameraData",
                                                                "DrawShape far", "DrawShape near", "EndFrame"}));
    EXPECT_EQ(m_spRenderer->GetSorter(), spPrevious.Get());
    EXPECT_EQ(spUser->GetCamera(), nullptr);
    spOwn->FinishAccumulating();
    m_spRenderer->SetSorter(nullptr);
}

TEST_F(NiScreenSpaceCameraTest, AnEmptyRootLeavesTheAccumulatorStartedUntilALaterRender)
{
    RefPtr<NiBackToFrontAccumulator> spUser = new NiBackToFrontAccumulator;
    m_spCamera->SetUserAccumulator(spUser);
    m_spCamera->GetScene()->Update(0.0f);
    // The zero radius is the condition under test: with it the render logs no draw and no second
    // SetCameraData.
    ASSERT_EQ(m_spCamera->GetScene()->GetWorldBound().m_fRadius, 0.0f);
    m_spCamera->RenderScene();
    EXPECT_EQ(m_spRenderer->m_kCalls, (std::vector<std::string>{"SetCameraData", "BeginFrame", "EndFrame"}));
    // The frame ended, yet the accumulator still holds the camera, which is the sign that it was
    // started and not finished.
    EXPECT_EQ(spUser->GetCamera(), m_spCamera.Get());

    m_spCamera->AttachToScene(MakeVisibleShape("sprite", Point3(0, 0, 5), 1));
    // Without this update the root's bound would keep its zero radius and the new shape would not
    // be drawn.
    m_spCamera->GetScene()->Update(0.0f);
    m_spCamera->RenderScene();
    EXPECT_EQ(spUser->GetCamera(), nullptr);
    EXPECT_EQ(m_spRenderer->m_kCalls.back(), "EndFrame");

    // A camera that goes while its accumulator is still started lets go of it.
    m_spCamera->GetScene()->Update(0.0f);
    // A new empty node brings back the zero bound, so the next render leaves the accumulator
    // started again.
    m_spCamera->SetScene(new NiNode);
    m_spCamera->GetScene()->Update(0.0f);
    m_spCamera->RenderScene();
    ASSERT_EQ(spUser->GetCamera(), m_spCamera.Get());
    // The accumulator outlives the camera because the test still holds it, so a camera pointer
    // left in it would dangle.
    m_spCamera = nullptr;
    EXPECT_EQ(spUser->GetCamera(), nullptr);
}

TEST_F(NiScreenSpaceCameraTest, AClonedCameraDrawsItsOwnCopyOfTheRoot)
{
    m_spCamera->AttachToScene(MakeVisibleShape("sprite", Point3(3, 4, 0), 1));
    NiScreenSpaceCameraPtr spClone = static_cast<NiScreenSpaceCamera*>(m_spCamera->Clone());
    NiNode* pkRoot = static_cast<NiNode*>(m_spCamera->GetScene());
    NiNode* pkCloneRoot = DynamicCast<NiNode>(spClone->GetScene());
    ASSERT_NE(pkCloneRoot, nullptr);
    ASSERT_NE(pkCloneRoot, pkRoot);
    ASSERT_NE(pkCloneRoot->GetAt(0), nullptr);
    EXPECT_NE(pkCloneRoot->GetAt(0), pkRoot->GetAt(0));
    EXPECT_NE(spClone->GetOwnAccumulator(), m_spCamera->GetOwnAccumulator());
    // Moving the clone's child proves the copy is deep: the original child has to stay at (3, 4,
    // 0).
    pkCloneRoot->GetAt(0)->SetTranslate(Point3(9, 9, 0));
    EXPECT_EQ(pkRoot->GetAt(0)->GetTranslate(), Point3(3, 4, 0));
    EXPECT_EQ(pkCloneRoot->GetTranslate(), pkRoot->GetTranslate());

    DebugLineList kLines;
    spClone->AppendDebugLines(kLines);
    // The class's heading comes last, so it lists no fields beneath it.
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "--- NiScreenSpaceCamera ---");
    FreeDebugLines(kLines);
}
} // namespace
