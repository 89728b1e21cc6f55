// The transparent-geometry sorter of the map: which geometry it keeps, and
// the order it draws them in (blended farthest first, then the water
// splats, then the geometry that writes no depth, each in the order given).
#include <gtest/gtest.h>

#include <vector>

#include "Src/Common/Render/WaterAccumulator.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/scenegraph/SceneArray.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
// Notes the shapes in drawing order and draws nothing. The pointers hold no reference, so the
// test's own RefPtrs must outlive the list.
class ShapeOrderRenderer : public TestRecordingRenderer
{
public:
    void RenderShape(NiTriShape* pkShape) override { m_vecDrawn.push_back(pkShape); }
    std::vector<NiTriShape*> m_vecDrawn;
};

// One triangle at (0, y, 0) in a node that holds its properties.
RefPtr<NiTriShape> Shape(const char* pcName, float fY, uint16_t usAlphaFlags, bool bDepthWrite)
{
    // Both arrays come from NewSceneArray and are handed to the shape; nothing here frees them.
    Point3* pkVertex = NewSceneArray<Point3>(3);
    pkVertex[0] = Point3(0.0f, fY, 0.0f);
    pkVertex[1] = Point3(1.0f, fY, 0.0f);
    pkVertex[2] = Point3(0.0f, fY, 1.0f);
    uint16_t* pusList = NewSceneArray<uint16_t>(3);
    for (uint16_t i = 0; i < 3; i++)
        pusList[i] = i;
    RefPtr<NiTriShape> spShape = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
    spShape->SetName(pcName);
    // Zero flags attach no alpha property at all, which is how the opaque "rock" and the unblended
    // "glow" are made.
    if (usAlphaFlags)
    {
        auto* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(usAlphaFlags);
        spShape->AttachProperty(pkAlpha);
    }
    if (!bDepthWrite)
    {
        auto* pkDepth = new NiZBufferProperty;
        // Sets the depth test and leaves the write bit clear. Shapes with bDepthWrite true get no
        // depth property and rely on the default.
        pkDepth->SetFlags(NiZBufferProperty::ZTEST_MASK);
        spShape->AttachProperty(pkDepth);
    }
    // The sorter reads world positions and the shape's effective properties, and these two calls
    // bring both up to date after the attachments above.
    spShape->Update(0.0f);
    spShape->UpdateProperties();
    return spShape;
}

TEST(WaterAccumulator, SplatsAndDepthWriteOffGeometryFollowTheSortedBlendedOnes)
{
    RefPtr<ShapeOrderRenderer> spRenderer = new ShapeOrderRenderer;
    RefPtr<NiCamera> spCamera = new NiCamera;
    // The camera looks along +y from -100, so a larger y is farther away: "far" at 90 is about 190
    // off, "near" at 10 about 110.
    spCamera->SetTranslate(Point3(0.0f, -100.0f, 0.0f));
    spCamera->Update(0.0f);
    ASSERT_TRUE(spCamera->LookAt(Point3(0.0f, 0.0f, 0.0f), Point3::UNIT_Z));
    spCamera->SetRenderer(spRenderer);
    spCamera->Update(0.0f);

    const uint16_t usBlend = NiAlphaProperty::ALPHA_BLEND_MASK;
    // Some shapes fit two groups, which fixes the order of the tests. "__WaterSplat" writes no
    // depth yet counts as a splat, so the name comes before the depth test and ignores case.
    // "mist" is blended but writes no depth, and goes with the depth-write-off geometry.
    RefPtr<NiTriShape> spNoDepth1 = Shape("glow", 50.0f, 0, false);
    RefPtr<NiTriShape> spSplat1 = Shape("__WATERSPLAT", 10.0f, usBlend, true);
    RefPtr<NiTriShape> spNear = Shape("near", 10.0f, usBlend, true);
    RefPtr<NiTriShape> spFar = Shape("far", 90.0f, usBlend, true);
    RefPtr<NiTriShape> spSplat2 = Shape("__WaterSplat", 90.0f, 0, false);
    RefPtr<NiTriShape> spNoDepth2 = Shape("mist", 5.0f, usBlend, false);
    RefPtr<NiTriShape> spOpaque = Shape("rock", 20.0f, 0, true);

    RefPtr<CWaterAccumulator> spSorter = new CWaterAccumulator;
    ASSERT_TRUE(spSorter->StartAccumulating(spCamera));
    for (NiTriShape* p : {spNoDepth1.Get(), spSplat1.Get(), spNear.Get(), spFar.Get(), spSplat2.Get(),
                          spNoDepth2.Get()})
        EXPECT_TRUE(spSorter->RegisterObject(p)) << p->GetName();
    // Opaque geometry is the caller's to draw at once.
    EXPECT_FALSE(spSorter->RegisterObject(spOpaque));
    EXPECT_EQ(spSorter->GetWaterSplatCount(), 2u);
    EXPECT_EQ(spSorter->GetDepthWriteOffCount(), 2u);
    // Registering only collects; drawing waits for FinishAccumulating.
    EXPECT_TRUE(spRenderer->m_vecDrawn.empty());

    spSorter->FinishAccumulating();
    // "near" was given before "far" and is drawn after it, so the blended pair was sorted. The
    // splats at 10 and 90 keep their given order, where sorting would have swapped them.
    const std::vector<NiTriShape*> kOrder = {spFar, spNear, spSplat1, spSplat2, spNoDepth1, spNoDepth2};
    EXPECT_EQ(spRenderer->m_vecDrawn, kOrder);
    // Finishing also empties the lists and lets go of the camera, so each round needs a new
    // StartAccumulating.
    EXPECT_EQ(spSorter->GetWaterSplatCount(), 0u);
    EXPECT_EQ(spSorter->GetDepthWriteOffCount(), 0u);
    EXPECT_EQ(spSorter->GetCamera(), nullptr);

    // Nothing is left for the next cull.
    spRenderer->m_vecDrawn.clear();
    ASSERT_TRUE(spSorter->StartAccumulating(spCamera));
    spSorter->FinishAccumulating();
    EXPECT_TRUE(spRenderer->m_vecDrawn.empty());
}

TEST(WaterAccumulator, ACloneKeepsBothSortingSwitches)
{
    RefPtr<CWaterAccumulator> spSorter = new CWaterAccumulator;
    // The two switches get opposite values, so a clone that mixed them up would fail.
    spSorter->SetObserveNoSortHint(false);
    spSorter->SetSortByClosestPoint(true);
    NiCloneContext kContext;
    RefPtr<NiObject> spObject = spSorter->CreateClone(kContext);
    // The clone comes back as the base type; the cast proves that it is a CWaterAccumulator and
    // not a plainer sorter.
    auto* pkClone = DynamicCast<CWaterAccumulator>(spObject.Get());
    ASSERT_NE(pkClone, nullptr);
    EXPECT_FALSE(pkClone->GetObserveNoSortHint());
    EXPECT_TRUE(pkClone->GetSortByClosestPoint());
}
} // namespace
