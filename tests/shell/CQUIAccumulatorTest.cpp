/*
 * Checks the accumulator that draws the screen elements of CQNewDraw. A test calls Begin, the Draw
 * functions and then EndFrame, where End sorts the elements, plans which of them can be drawn as
 * one shape, and makes the screen copies that some materials need. What happened is read from the
 * test renderer's call log, the host's capture count and the accumulator's own counters. Handles
 * start at 0 and are kept between frames, so that a repeated call reaches the same element.
 * Sorting is also compared directly with that of NiBackToFrontAccumulator.
 */
#include "library/shell/draw/CQUIAccumulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/scene/NiBackToFrontAccumulator.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "tests/shell/DrawCacheFixture.h"

namespace
{
// Sorts geometries offered in a given order and answers the order the
// accumulator would draw them in (the array, nearest last).
template <class TAccumulator>
class SortProbe : public TAccumulator
{
public:
    // Runs a pass only as far as the sort. The order is copied out before the items are removed,
    // and the qualified call to the root class's FinishAccumulating ends the pass without the
    // derived classes' version, which would go on to draw.
    std::vector<const NiGeometry*> Sorted(NiCamera* pkCamera, const std::vector<RefPtr<NiScreenGeometry>>& kOffered)
    {
        this->StartAccumulating(pkCamera);
        for (const RefPtr<NiScreenGeometry>& spGeometry : kOffered)
            this->RegisterObject(spGeometry);
        this->Sort();
        std::vector<const NiGeometry*> kOrder(this->m_ppkItems, this->m_ppkItems + this->m_iNumItems);
        this->m_kItems.RemoveAll();
        this->NiAccumulator::FinishAccumulating();
        return kOrder;
    }
};

class CQUIAccumulatorTest : public DrawFixture
{
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        m_pDraw = new CQNewDraw;
        m_pDraw->SetOwner(&m_kUI);
        m_pPanel = Texture(32, 32);
    }
    // The draw object goes first, as its elements were given the panel's texture, and the base
    // fixture last, since both were made after it.
    void TearDown() override
    {
        delete m_pDraw;
        m_pPanel.reset();
        DrawFixture::TearDown();
    }
    // Draws a square with the material for which these tests expect a downsampled copy of the
    // screen. The handle is written back, so the caller must keep it to draw the same element in
    // the next frame.
    void Panel(int32_t& iHandle, float fLeft, float fTop, float fSize)
    {
        m_pDraw->DrawImage(iHandle, m_pPanel.get(), 0, 0, 0, 0, fLeft, fTop, fLeft + fSize, fTop + fSize, false,
                           nullptr, nullptr, false, "_Misc_IDBB");
    }
    // The accumulator is reached through the screen camera. The cast is unchecked and holds as
    // long as CQNewDraw installs this type there.
    CQUIAccumulator* Accumulator()
    {
        return static_cast<CQUIAccumulator*>(m_pDraw->GetScreenCamera()->GetUserAccumulator());
    }
    // The log and the capture count are cleared just before End, so that what the tests read
    // afterwards covers this frame's drawing alone.
    void EndFrame()
    {
        m_spRenderer->ClearLog();
        m_kHost.m_uiCaptures = 0;
        m_pDraw->End();
    }

    // The shapes of the last pass in draw order.
    std::vector<const NiTriShape*> Drawn() const
    {
        // Calls and objects are parallel lists: entry i of one belongs to entry i of the other.
        // The rfind at position 0 tests for the prefix, whatever follows it in the logged text.
        std::vector<const NiTriShape*> kShapes;
        for (size_t i = 0; i < m_spRenderer->m_kCalls.size(); i++)
        {
            if (m_spRenderer->m_kCalls[i].rfind("DrawShape", 0) == 0)
                kShapes.push_back(static_cast<const NiTriShape*>(m_spRenderer->m_kObjects[i]));
        }
        return kShapes;
    }
    // The handle must belong to an element that exists, as the result of the lookup is not tested.
    const NiTriShape* Shape(int32_t iHandle) const { return m_pDraw->FindElement(iHandle)->m_spGeometry.Get(); }

    CQNewDraw* m_pDraw = nullptr;
    std::unique_ptr<CNiTexture> m_pPanel;
};

TEST_F(CQUIAccumulatorTest, PanelsApartShareOneDownsampleAndAnOverlapMakesAnother)
{
    int32_t iFirst = 0, iSecond = 0;
    m_pDraw->Begin();
    Panel(iFirst, 10, 10, 40);
    Panel(iSecond, 100, 10, 40);
    EndFrame();
    // The squares cover 10 to 50 and 100 to 140 across. With no overlap, the copy made for the
    // first serves the second too, and both rectangles are on the handled list.
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 1u);
    EXPECT_EQ(m_kHost.m_uiCaptures, 1u);
    EXPECT_EQ(Accumulator()->GetHandledRectCount(), 2u);

    m_pDraw->Begin();
    Panel(iFirst, 10, 10, 40);
    // Now the second covers 30 to 70 both ways and overlaps the first, so it needs a copy that
    // already shows the first panel.
    Panel(iSecond, 30, 30, 40);
    EndFrame();
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 2u);
    EXPECT_EQ(m_kHost.m_uiCaptures, 2u);
    // The second downsample comes after the first panel is drawn.
    std::vector<std::string> kOrder;
    for (size_t i = 0; i < m_spRenderer->m_kCalls.size(); i++)
    {
        const void* pObject = m_spRenderer->m_kObjects[i];
        if (pObject == m_pDraw->FindElement(iFirst)->m_spGeometry.Get())
            kOrder.push_back("first");
        else if (pObject == m_pDraw->FindElement(iSecond)->m_spGeometry.Get())
            kOrder.push_back("second");
        else if (m_spRenderer->m_kCalls[i] == "SetRenderTarget")
            kOrder.push_back("target");
    }
    // Each downsample sets the render target twice, which is why the targets come in pairs, one
    // pair ahead of each panel.
    EXPECT_EQ(kOrder, (std::vector<std::string>{"target", "target", "first", "target", "target", "second"}));
}

TEST_F(CQUIAccumulatorTest, AHundredAndOnePanelsApartStayWithinTheList)
{
    std::vector<int32_t> kHandles(101, 0);
    m_pDraw->Begin();
    // Eleven to a row, 110 apart across and 90 down, so squares of 40 never meet. Number 100 falls
    // in column 1 of row 9, at 120, 820.
    for (int i = 0; i < 101; i++)
        Panel(kHandles[size_t(i)], float(10 + (i % 11) * 110), float(10 + (i / 11) * 90), 40);
    EndFrame();
    // The hundred-and-first finds the list full and counts as overlapping.
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 2u);
    // The second downsample starts the list afresh, so it holds the last panel alone.
    EXPECT_EQ(Accumulator()->GetHandledRectCount(), 1u);
    EXPECT_EQ(m_kHost.m_uiCaptures, 2u);
}

TEST_F(CQUIAccumulatorTest, OtherMaterialsNeedNoCopyAndSharpPanelsCopyTheBackBuffer)
{
    int32_t iBox = 0, iSharp = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iBox, 10, 10, 50, 50, 1, 1, 1, 1, false);
    EndFrame();
    EXPECT_EQ(m_kHost.m_uiCaptures, 0u);
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 0u);

    m_pDraw->Begin();
    // The flag before the material name asks for the sharp version: the screen is captured once,
    // but no downsample follows and the render target is never changed.
    m_pDraw->DrawImage(iSharp, m_pPanel.get(), 0, 0, 0, 0, 10, 10, 50, 50, false, nullptr, nullptr, true,
                       "_MISC_IDBW_glass");
    EndFrame();
    EXPECT_EQ(m_kHost.m_uiCaptures, 1u);
    EXPECT_EQ(Accumulator()->GetDownsampleCount(), 0u);
    EXPECT_EQ(CallCount("SetRenderTarget"), 0u);
}

// Red boxes at 10..30 and 70..90 with a blue box or a blurred panel drawn
// between them: the second red box may be drawn with the first only when it
// does not overlap (or touch) what lies between.
TEST_F(CQUIAccumulatorTest, ElementsOfEqualStatesDrawAsOneShapeUnlessWhatLiesBetweenOverlapsThem)
{
    struct TCase
    {
        const char* m_pcWhat;
        float m_fLeft, m_fRight;
        bool m_bPanel;
        bool m_bJoined;
    };
    // Overlapping the first red box does no harm, since that box is drawn before the middle one
    // either way. The second red box would be moved ahead of the middle one, so even a shared edge
    // at 70 forbids it. A panel between them prevents joining even when it is apart.
    const TCase akCases[] = {
        {"apart", 40, 60, false, true},
        {"overlapping the first red box", 20, 60, false, true},
        {"touching the second", 40, 70, false, false},
        {"overlapping the second", 40, 80, false, false},
        {"a blurred panel apart", 40, 60, true, false},
    };
    for (const TCase& c : akCases)
    {
        SCOPED_TRACE(c.m_pcWhat);
        int32_t iFirst = 0, iMiddle = 0, iLast = 0;
        // Together with the fresh handles, this keeps the elements and the grouping of one case
        // from carrying over into the next.
        m_pDraw->ResetCache();
        m_pDraw->Begin();
        m_pDraw->DrawBox(iFirst, 10, 10, 30, 30, 1, 0, 0, 1, false);
        if (c.m_bPanel)
            Panel(iMiddle, c.m_fLeft, 10, c.m_fRight - c.m_fLeft);
        else
            m_pDraw->DrawBox(iMiddle, c.m_fLeft, 10, c.m_fRight, 30, 0, 0, 1, 1, false);
        m_pDraw->DrawBox(iLast, 70, 10, 90, 30, 1, 0, 0, 1, false);
        EndFrame();
        const std::vector<const NiTriShape*> kDrawn = Drawn();
        if (!c.m_bJoined)
        {
            // A panel's downsample draws a quad of its own as well.
            std::vector<const NiTriShape*> kElements;
            // Keeps only the shapes of the three elements, which must then appear singly and in
            // the order they were asked for.
            for (const NiTriShape* pkShape : kDrawn)
            {
                if (pkShape == Shape(iFirst) || pkShape == Shape(iMiddle) || pkShape == Shape(iLast))
                    kElements.push_back(pkShape);
            }
            EXPECT_EQ(kElements, (std::vector<const NiTriShape*>{Shape(iFirst), Shape(iMiddle), Shape(iLast)}));
            EXPECT_EQ(Accumulator()->GetBatchCount(), 0u);
            continue;
        }
        ASSERT_EQ(kDrawn.size(), 2u);
        // The joined shape takes the place of the first red box, so the middle box comes second.
        EXPECT_EQ(kDrawn[1], Shape(iMiddle));
        // The corners of both boxes where the screen camera's root (at 0,
        // -960, 1) places them, each at its own depth, and two triangles
        // per box.
        const NiTriShapeData* pkData = static_cast<const NiTriShapeData*>(kDrawn[0]->GetModelData());
        ASSERT_EQ(pkData->GetActiveVertexCount(), 8u);
        // The root adds 1 to each depth. The first element lies at 11, which is 99000 / 9000, and
        // the third two steps of 1/9000 nearer at 98998 / 9000, so the sums are 12 and about
        // 11.9998.
        const float fFirst = 1.0f + 11.0f, fLast = 1.0f + float(98998) * (1.0f / 9000.0f);
        // Screen y is moved by the root's -960, so 10 becomes -950 and 30 becomes -930. Each box
        // gives its corners as top left, bottom left, bottom right, top right.
        const Point3 akCorners[8] = {{10, -950, fFirst}, {10, -930, fFirst}, {30, -930, fFirst}, {30, -950, fFirst},
                                     {70, -950, fLast},  {70, -930, fLast},  {90, -930, fLast},  {90, -950, fLast}};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(pkData->GetVertices()[i], akCorners[i]) << "corner " << i;
        ASSERT_EQ(pkData->GetActiveTriangleCount(), 4u);
        uint16_t a = 0, b = 0, d = 0;
        // Triangle 3 is the second one of the second box: corners 0, 2 and 3 of a box, moved on by
        // the four vertices of the first.
        pkData->GetTriangleCorners(3, a, b, d);
        EXPECT_EQ((std::vector<uint16_t>{a, b, d}), (std::vector<uint16_t>{4, 6, 7}));
        // The joined shape carries the very material property of its first member, which is why
        // only elements of equal states can share it.
        EXPECT_EQ(kDrawn[0]->GetPropertySet()->GetProperty(NiProperty::MATERIAL),
                  Shape(iFirst)->GetPropertySet()->GetProperty(NiProperty::MATERIAL));
    }
}

TEST_F(CQUIAccumulatorTest, AnUnchangedFrameDrawsAsTheLastOneAndAColourChangeRegroups)
{
    int32_t aiHandles[3] = {};
    // The last box is red for 1 and blue for 0; places and sizes stay the same, so colour is the
    // only thing that can change the plan.
    auto Frame = [&](float fLastRed) {
        m_pDraw->Begin();
        m_pDraw->DrawBox(aiHandles[0], 10, 10, 30, 30, 1, 0, 0, 1, false);
        m_pDraw->DrawBox(aiHandles[1], 40, 10, 60, 30, 0, 0, 1, 1, false);
        m_pDraw->DrawBox(aiHandles[2], 70, 10, 90, 30, fLastRed, 0, fLastRed > 0 ? 0.0f : 1.0f, 1, false);
        EndFrame();
    };
    Frame(1);
    const uint32_t uiPlans = Accumulator()->GetPlanCount();
    const std::vector<const NiTriShape*> kFirst = Drawn();
    ASSERT_EQ(kFirst.size(), 2u);
    Frame(1);
    // An equal frame makes no new plan and draws the very same shapes, compared here by pointer.
    EXPECT_EQ(Accumulator()->GetPlanCount(), uiPlans);
    EXPECT_EQ(Drawn(), kFirst);

    // Blue now, the last box goes with the middle one.
    Frame(0);
    // The colour decides which boxes may join, so one new plan is made.
    EXPECT_EQ(Accumulator()->GetPlanCount(), uiPlans + 1);
    const std::vector<const NiTriShape*> kRegrouped = Drawn();
    ASSERT_EQ(kRegrouped.size(), 2u);
    EXPECT_EQ(kRegrouped[0], Shape(aiHandles[0]));
    // The blue boxes now share a shape. Vertex 4 is the first corner of its second box, hence the
    // last box's left edge at 70.
    EXPECT_EQ(kRegrouped[1]->GetModelData()->GetVertices()[4].x, 70.0f);
}

// Items in order either way, shuffled, with equal or NaN depths: the same
// order as the base's sort, ascending by depth where the depths differ.
TEST_F(CQUIAccumulatorTest, ItemsSortAsTheBaseSortsThemWhetherOrNotTheyCameInOrder)
{
    m_pDraw->Begin();
    EndFrame();
    NiCamera* pkCamera = m_pDraw->GetScreenCamera();
    // The depths below are set along z, so they could not affect the order if the camera's
    // direction had no z part. An empty frame has been run before the camera is used.
    ASSERT_NE(pkCamera->GetWorldDirection().z, 0.0f);
    const float fNaN = std::nanf("");
    const struct
    {
        const char* m_pcWhat;
        std::vector<float> m_kDepths;
        bool m_bDistinct;
    } akCases[] = {
        {"rising", {1, 2, 3, 4, 5, 6}, true},
        {"falling", {6, 5, 4, 3, 2, 1}, true},
        {"shuffled", {3, 6, 1, 5, 2, 4}, true},
        {"rising with two equal", {1, 2, 2, 3, 4, 5}, false},
        {"all equal", {2, 2, 2, 2}, false},
        {"falling with a NaN", {6, 5, fNaN, 3, 2, 1}, false},
        {"one", {7}, true},
    };
    for (const auto& c : akCases)
    {
        SCOPED_TRACE(c.m_pcWhat);
        std::vector<RefPtr<NiScreenGeometry>> kOffered;
        for (float fDepth : c.m_kDepths)
        {
            // The quads are alike except for their depth. Update carries the translation into the
            // world bound, which the check at the end reads.
            kOffered.push_back(MakeScreenQuad(0, 0, 10, 10, 0, 0, 1, 1));
            kOffered.back()->SetTranslate(Point3(0, 0, fDepth));
            kOffered.back()->Update(0.0f);
        }
        RefPtr<SortProbe<NiBackToFrontAccumulator>> spBase = new SortProbe<NiBackToFrontAccumulator>;
        RefPtr<SortProbe<CQUIAccumulator>> spOurs = new SortProbe<CQUIAccumulator>;
        // Equal and NaN depths have no order of their own, so the base's result is the reference:
        // both accumulators are offered the same objects in the same order.
        const std::vector<const NiGeometry*> kExpected = spBase->Sorted(pkCamera, kOffered);
        const std::vector<const NiGeometry*> kOrder = spOurs->Sorted(pkCamera, kOffered);
        EXPECT_EQ(kOrder, kExpected);
        ASSERT_EQ(kOrder.size(), c.m_kDepths.size());
        // Skipped for equal or NaN depths, where a strict comparison between neighbours cannot
        // hold.
        for (size_t i = 1; c.m_bDistinct && i < kOrder.size(); i++)
        {
            const Point3& kDir = pkCamera->GetWorldDirection();
            EXPECT_LT(kDir.Dot(kOrder[i - 1]->GetWorldBound().m_kCenter), kDir.Dot(kOrder[i]->GetWorldBound().m_kCenter));
        }
    }
}

// Frame by frame, the material an image is drawn with decides whether a
// copy of the screen is made before it, however many frames came before
// with another.
TEST_F(CQUIAccumulatorTest, AMaterialChangedBetweenFramesDecidesTheNextFramesCopies)
{
    int32_t iImage = 0, iBox = 0;
    const struct
    {
        const char* m_pcMaterial;   // null: set through SetMaterial to "_Misc_IDBW"
        uint32_t m_uiDownsamples;
        uint32_t m_uiCaptures;
    } akFrames[] = {
        {"_Misc_InterfaceDraw", 0, 0}, {"_Misc_InterfaceDraw", 0, 0}, {"_Misc_IDBB", 1, 1},
        {"_Misc_IDBB", 1, 1},          {"_Misc_InterfaceDraw", 0, 0}, {nullptr, 0, 1},
    };
    // The image keeps its handle through all six frames, so it is one element whose material
    // changes, and a decision left over from the frame before would show in the counts.
    for (size_t f = 0; f < sizeof(akFrames) / sizeof(akFrames[0]); f++)
    {
        SCOPED_TRACE(f);
        m_pDraw->Begin();
        m_pDraw->DrawBox(iBox, 100, 100, 140, 140, 1, 0, 0, 1, false);
        m_pDraw->DrawImage(iImage, m_pPanel.get(), 0, 0, 0, 0, 10, 10, 50, 50, false, nullptr, nullptr, false,
                           akFrames[f].m_pcMaterial);
        // Here the material arrives after DrawImage but before the frame ends, and must still
        // count: "_Misc_IDBW" needs a capture without a downsample.
        if (!akFrames[f].m_pcMaterial)
            m_pDraw->SetMaterial(iImage, "_Misc_IDBW");
        EndFrame();
        EXPECT_EQ(Accumulator()->GetDownsampleCount(), akFrames[f].m_uiDownsamples);
        EXPECT_EQ(m_kHost.m_uiCaptures, akFrames[f].m_uiCaptures);
    }
}

// A panel never joins others, so its colour is no part of the plan: a
// new colour keeps the plan and still reaches the panel's material.
TEST_F(CQUIAccumulatorTest, APanelsNewColourKeepsThePlanAndReachesItsMaterial)
{
    int32_t iBox = 0, iPanel = 0;
    // Only the alpha differs between frames, so any new plan could come from the panel's colour
    // alone.
    auto Frame = [&](float fAlpha) {
        const ColorA kColor(0.5f, 0.25f, 1.0f, fAlpha);
        m_pDraw->Begin();
        m_pDraw->DrawBox(iBox, 100, 100, 140, 140, 1, 0, 0, 1, false);
        m_pDraw->DrawImage(iPanel, m_pPanel.get(), 0, 0, 0, 0, 10, 10, 50, 50, false, nullptr, &kColor, false,
                           "_Misc_IDBB");
        EndFrame();
    };
    Frame(1.0f);
    Frame(1.0f);
    // Read after a repeated frame, so that the change of alpha is the only thing left that could
    // raise it.
    const uint32_t uiPlans = Accumulator()->GetPlanCount();
    Frame(0.25f);
    EXPECT_EQ(Accumulator()->GetPlanCount(), uiPlans);
    const auto* pkMaterial = static_cast<const NiMaterialProperty*>(
        m_pDraw->FindElement(iPanel)->m_spGeometry->GetPropertyByType(NiProperty::MATERIAL));
    ASSERT_NE(pkMaterial, nullptr);
    EXPECT_EQ(pkMaterial->GetAlpha(), 0.25f);
    // The colour is split: red, green and blue go to the emittance, and the fourth value to the
    // material's alpha.
    EXPECT_EQ(pkMaterial->GetEmittance(), Color(0.5f, 0.25f, 1.0f));
    EXPECT_TRUE(WasDrawn(m_pDraw->FindElement(iPanel)->m_spGeometry.Get()));
}

// The frame draws the first two of last frame's three boxes in the same
// places: the red box joined with the first is not drawn any more.
TEST_F(CQUIAccumulatorTest, ABoxLeftOutAtTheEndLeavesTheJoinedShape)
{
    int32_t aiHandles[3] = {};
    // Leaves out the last box when the count is not 3, while the first two calls stay exactly as
    // they were.
    auto Frame = [&](int iCount) {
        m_pDraw->Begin();
        m_pDraw->DrawBox(aiHandles[0], 10, 10, 30, 30, 1, 0, 0, 1, false);
        m_pDraw->DrawBox(aiHandles[1], 40, 10, 60, 30, 0, 0, 1, 1, false);
        if (iCount == 3)
            m_pDraw->DrawBox(aiHandles[2], 70, 10, 90, 30, 1, 0, 0, 1, false);
        EndFrame();
    };
    Frame(3);
    Frame(3);
    ASSERT_EQ(Drawn().size(), 2u);
    // One joined shape holds both red boxes, and the blue one is drawn by itself.
    EXPECT_EQ(Accumulator()->GetBatchCount(), 1u);
    Frame(2);
    // With its partner gone, the first box is drawn through its own shape again. Keeping last
    // frame's plan because the first two boxes match would still show the third.
    EXPECT_EQ(Drawn(), (std::vector<const NiTriShape*>{Shape(aiHandles[0]), Shape(aiHandles[1])}));
    EXPECT_EQ(Accumulator()->GetBatchCount(), 0u);
}
}   // namespace
