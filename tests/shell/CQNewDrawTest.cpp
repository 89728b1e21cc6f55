/*
 * Exercises the element cache of CQNewDraw, mostly with plain boxes: how handles are given out,
 * when an element is rebuilt, kept or collected, and in what depth order elements render. Between
 * Begin and End a draw call finds or creates the element for its handle; End renders what was
 * requested in that frame and removes what has gone unrequested for too long. Tests look at the
 * result through FindElement, through the children of the screen camera's scene and through the
 * renderer's call log. Several write a false value into a vertex and see whether it survives,
 * which tells a kept geometry from a rebuilt one.
 */
#include "library/shell/draw/CQNewDraw.h"

#include <gtest/gtest.h>

#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQSID.h"
#include "tests/shell/DrawCacheFixture.h"

namespace
{
class CQNewDrawTest : public DrawFixture
{
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        m_pDraw = new CQNewDraw;
        m_pDraw->SetOwner(&m_kUI);
    }
    void TearDown() override
    {
        delete m_pDraw;
        DrawFixture::TearDown();
    }
    // Ends the frame with a clean renderer log.
    void EndFrame()
    {
        // Rendering happens inside End, so clearing just before it leaves a log of this one frame.
        // Clearing after End would lose the entries the tests look for.
        m_spRenderer->ClearLog();
        m_pDraw->End();
    }
    // Gives null when the handle has no element. The pointer carries no reference of its own, so
    // it is good only while the element lives; a test that compares it after the element has gone
    // must hold a RefPtr.
    NiScreenGeometry* Geometry(int32_t iHandle)
    {
        const CQNewDraw::TElement* pkElement = m_pDraw->FindElement(iHandle);
        return pkElement ? pkElement->m_spGeometry.Get() : nullptr;
    }
    // Counts geometry directly under the scene root, whether it came from a draw call or from
    // AttachObject. Children of other kinds are passed over, and nested geometry is not reached.
    uint32_t RootGeometryCount()
    {
        NiNode* pkRoot = DynamicCast<NiNode>(m_pDraw->GetScreenCamera()->GetScene());
        uint32_t uiCount = 0;
        for (uint32_t i = 0; i < pkRoot->GetArrayCount(); i++)
            uiCount += DynamicCast<NiGeometry>(pkRoot->GetAt(i)) ? 1 : 0;
        return uiCount;
    }

    CQNewDraw* m_pDraw = nullptr;
};

TEST_F(CQNewDrawTest, NewElementsTakeHandlesOneAndTwoAndKeepThemAcrossFrames)
{
    // Zero means no element yet; the first draw writes the new handle back into the variable.
    int32_t iFirst = 0, iSecond = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iFirst, 10, 10, 50, 50, 1, 0, 0, 1, false);
    m_pDraw->DrawBox(iSecond, 60, 10, 90, 50, 0, 1, 0, 1, false);
    EndFrame();
    EXPECT_EQ(iFirst, 1);
    EXPECT_EQ(iSecond, 2);
    m_pDraw->Begin();
    m_pDraw->DrawBox(iFirst, 10, 10, 50, 50, 1, 0, 0, 1, false);
    EndFrame();
    EXPECT_EQ(iFirst, 1);
    // The second box was left out of one frame only, which is not enough for it to be collected.
    EXPECT_EQ(m_pDraw->GetElementCount(), 2u);
}

TEST_F(CQNewDrawTest, AnElementDrawnInFrameFiveRendersThenGoesAtTheEndOfFrameSeven)
{
    for (int i = 0; i < 5; i++)
    {
        m_pDraw->Begin();
        EndFrame();
    }
    // The five empty frames were 0 to 4, so the next one is frame 5. The number is static and not
    // tied to one drawer, and the ages below depend on where it starts, hence an assertion that
    // stops the test.
    ASSERT_EQ(CQNewDraw::GetFrameNumber(), 5u);
    int32_t iHandle = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iHandle, 10, 10, 50, 50, 1, 1, 1, 1, false);
    NiScreenGeometry* pkBox = Geometry(iHandle);
    ASSERT_NE(pkBox, nullptr);
    EndFrame();
    EXPECT_TRUE(WasDrawn(pkBox));

    // Frame 6: still in the scene, not rendered.
    m_pDraw->Begin();
    EndFrame();
    // Being in the scene is not enough to be rendered: an element also has to be requested in the
    // current frame.
    EXPECT_FALSE(WasDrawn(pkBox));
    EXPECT_NE(m_pDraw->FindElement(iHandle), nullptr);
    EXPECT_EQ(RootGeometryCount(), 1u);

    // Frame 7 ends with the element destroyed.
    m_pDraw->Begin();
    EndFrame();
    // From here on pkBox may point to freed memory, so it is not used again.
    EXPECT_EQ(m_pDraw->FindElement(iHandle), nullptr);
    EXPECT_EQ(RootGeometryCount(), 0u);
}

TEST_F(CQNewDrawTest, AColourChangeKeepsTheGeometryAndARectangleChangeRebuildsIt)
{
    int32_t iHandle = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iHandle, 10, 20, 110, 70, 1, 0, 0, 1, false);
    EndFrame();
    NiScreenGeometry* pkBox = Geometry(iHandle);
    NiGeometryData* pkData = pkBox->GetModelData();
    ASSERT_EQ(pkData->GetVertexCount(), 4u);
    EXPECT_EQ(pkData->GetVertices()[0].x, 10.0f);
    EXPECT_EQ(pkData->GetVertices()[0].y, 20.0f);
    // A mark that only a rebuild would wipe out.
    pkData->GetVertices()[0].x = -77.0f;

    m_pDraw->Begin();
    m_pDraw->DrawBox(iHandle, 10, 20, 110, 70, 0, 0, 1, 0.5f, false);
    EndFrame();
    EXPECT_EQ(Geometry(iHandle), pkBox);
    EXPECT_EQ(pkData->GetVertices()[0].x, -77.0f);
    // The colour travels as extra data on the geometry, not in the vertices, which is why it can
    // change without a rebuild.
    const NiColorExtraData* pkColor =
        DynamicCast<NiColorExtraData>(pkBox->GetExtraData(CQSID("cDrawInterfaceModul")));
    ASSERT_NE(pkColor, nullptr);
    EXPECT_EQ(pkColor->GetColor().b, 1.0f);
    EXPECT_EQ(pkColor->GetColor().a, 0.5f);

    m_pDraw->Begin();
    // Only the right edge moves, from 110 to 120, yet all the vertices are written again and the
    // mark at vertex 0 returns to 10.
    m_pDraw->DrawBox(iHandle, 10, 20, 120, 70, 0, 0, 1, 0.5f, false);
    EndFrame();
    EXPECT_EQ(Geometry(iHandle), pkBox);
    EXPECT_EQ(pkData->GetVertices()[0].x, 10.0f);
    // Still four: a rebuild replaces the old rectangle and does not add a second one. Reading
    // through the old pkData shows that it also happens in place.
    EXPECT_EQ(pkData->GetVertexCount(), 4u);
}

TEST_F(CQNewDrawTest, DepthStartsAtElevenAndStepsNearerInCallOrder)
{
    int32_t iFirst = 0, iSecond = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iFirst, 10, 10, 50, 50, 1, 0, 0, 1, false);
    m_pDraw->DrawBox(iSecond, 20, 20, 60, 60, 0, 1, 0, 1, false);
    EndFrame();
    EXPECT_EQ(Geometry(iFirst)->GetTranslate().z, 11.0f);
    // Depth is a counter over 9000: 99000 / 9000 = 11 for the first box, then 98999 / 9000, about
    // 10.9999. The comparison is exact, so the expected value is a product with 1 / 9000; a direct
    // division could round differently.
    EXPECT_EQ(Geometry(iSecond)->GetTranslate().z, float(98999) * (1.0f / 9000.0f));
    EXPECT_LT(Geometry(iSecond)->GetTranslate().z, 11.0f);
    // Back to front: the second box is drawn after (on top of) the first.
    std::vector<const void*> kDrawn;
    // m_kCalls and m_kObjects run in parallel, so one index gives both the name of a call and the
    // object it was made for.
    for (size_t i = 0; i < m_spRenderer->m_kCalls.size(); i++)
    {
        if (m_spRenderer->m_kCalls[i] == "DrawShape")
            kDrawn.push_back(m_spRenderer->m_kObjects[i]);
    }
    EXPECT_EQ(kDrawn, (std::vector<const void*>{Geometry(iFirst), Geometry(iSecond)}));
}

TEST_F(CQNewDrawTest, ResetCacheDropsEverythingAndOldHandlesBuildAfresh)
{
    int32_t iHandle = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iHandle, 10, 10, 50, 50, 1, 0, 0, 1, false);
    EndFrame();
    // Held so that the old geometry outlives the reset. If it were freed, the new one could be
    // given the same address and the comparison below would mean nothing.
    RefPtr<NiScreenGeometry> spOld = Geometry(iHandle);
    m_pDraw->ResetCache();
    EXPECT_EQ(m_pDraw->GetElementCount(), 0u);
    EXPECT_EQ(RootGeometryCount(), 0u);

    m_pDraw->Begin();
    // The variable still holds 1, which no longer matches an element. The draw makes a new one
    // under that same number and does not choose another.
    m_pDraw->DrawBox(iHandle, 10, 10, 50, 50, 1, 0, 0, 1, false);
    EndFrame();
    EXPECT_EQ(iHandle, 1);
    ASSERT_NE(Geometry(iHandle), nullptr);
    EXPECT_NE(Geometry(iHandle), spOld.Get());
    const NiIntegerExtraData* pkHandle =
        DynamicCast<NiIntegerExtraData>(Geometry(iHandle)->GetExtraData(CQSID("dwCacheHandle")));
    ASSERT_NE(pkHandle, nullptr);
    EXPECT_EQ(pkHandle->GetValue(), 1);
}

TEST_F(CQNewDrawTest, ACallersHandleBeyondTheLastOneIsNeverHandedOutAgain)
{
    // The 5 was not given out by this drawer. It is accepted as it stands and moves the counter
    // past itself, so new handles go on with 6 and 7 and the numbers 1 to 4 are skipped.
    int32_t iKept = 5, iNew = 0, iNext = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iKept, 10, 10, 50, 50, 1, 0, 0, 1, false);
    m_pDraw->DrawBox(iNew, 60, 10, 90, 50, 1, 0, 0, 1, false);
    m_pDraw->DrawBox(iNext, 60, 60, 90, 90, 1, 0, 0, 1, false);
    EndFrame();
    EXPECT_EQ(iKept, 5);
    EXPECT_EQ(iNew, 6);
    EXPECT_EQ(iNext, 7);
    EXPECT_EQ(m_pDraw->GetElementCount(), 3u);
}

TEST_F(CQNewDrawTest, MaterialsAndExtraDataReachOnlyElementsThatExist)
{
    // Handle 3 has no element, so both calls do nothing: they create no element and keep nothing
    // for a later one.
    m_pDraw->SetMaterial(3, "_Misc_IDBW");
    const int32_t iValue = 42;
    m_pDraw->SetExtraInt(3, CQSID("nTest"), 1, &iValue);
    EXPECT_EQ(m_pDraw->GetElementCount(), 0u);

    int32_t iHandle = 0;
    m_pDraw->Begin();
    m_pDraw->DrawBox(iHandle, 10, 10, 50, 50, 1, 0, 0, 1, false);
    // A box has a material of its own from the first draw; SetMaterial then replaces it.
    EXPECT_STREQ(m_pDraw->GetMaterialName(Geometry(iHandle)), "_Misc_DrawBox");
    m_pDraw->SetMaterial(iHandle, "_Misc_IDBW");
    EXPECT_STREQ(m_pDraw->GetMaterialName(Geometry(iHandle)), "_Misc_IDBW");
    m_pDraw->SetExtraInt(iHandle, CQSID("nTest"), 1, &iValue);
    const NiIntegerExtraData* pkExtra = DynamicCast<NiIntegerExtraData>(Geometry(iHandle)->GetExtraData(CQSID("nTest")));
    ASSERT_NE(pkExtra, nullptr);
    EXPECT_EQ(pkExtra->GetValue(), 42);
    // A count of 0 removes the entry, even though a value pointer is passed.
    m_pDraw->SetExtraInt(iHandle, CQSID("nTest"), 0, &iValue);
    EXPECT_EQ(Geometry(iHandle)->GetExtraData(CQSID("nTest")), nullptr);
    EndFrame();
}

TEST_F(CQNewDrawTest, FreeSceneObjectsAreAlwaysRenderedAndNeverCollected)
{
    NiTriShape* pkObject = new NiScreenGeometry(new NiScreenGeometryData);
    static_cast<NiScreenGeometryData*>(pkObject->GetModelData())->AddRect(0, 0, 20, 20, nullptr, nullptr, 0);
    static_cast<NiScreenGeometryData*>(pkObject->GetModelData())->Rebuild();
    // This reference keeps the object alive after DetachObject has taken it out of the scene.
    RefPtr<NiTriShape> spHeld = pkObject;
    pkObject->SetTranslate(Point3(0, 0, 5));
    // The last argument is a scale: -2 gives a scale of 2, and the object keeps its own z of 5. In
    // PlaceObject below, the last argument sets z instead.
    m_pDraw->AttachObject(pkObject, 100, 200, -2.0f);
    EXPECT_EQ(pkObject->GetTranslate(), Point3(100, 200, 5));
    EXPECT_EQ(pkObject->GetScale(), 2.0f);
    // Four empty frames are more than a drawn element would survive. This object has no draw
    // stamp, so it neither ages nor needs a request to be rendered.
    for (int i = 0; i < 4; i++)
    {
        m_pDraw->Begin();
        EndFrame();
        EXPECT_TRUE(WasDrawn(pkObject)) << "frame " << i;
    }
    EXPECT_EQ(RootGeometryCount(), 1u);
    m_pDraw->PlaceObject(pkObject, 7, 8, 1.0f);
    EXPECT_EQ(pkObject->GetTranslate(), Point3(7, 8, 1));
    m_pDraw->DetachObject(pkObject);
    EXPECT_EQ(RootGeometryCount(), 0u);
}

// While every element is drawn each frame, a stamp that went stale some
// other way is still collected at the end of the frame it went stale in.
TEST_F(CQNewDrawTest, StaleStampsGoWhileEveryElementIsDrawn)
{
    enum TWhat
    {
        STAMPED_OBJECT,
        STAMP_SET_BACK,
        ONE_LEFT_OUT,
    };
    const struct
    {
        const char* m_pcWhat;
        TWhat m_eWhat;
    } akCases[] = {
        {"a scene object with a stamp", STAMPED_OBJECT},
        {"an element's stamp set back", STAMP_SET_BACK},
        {"one of two elements left out", ONE_LEFT_OUT},
    };
    for (const auto& c : akCases)
    {
        SCOPED_TRACE(c.m_pcWhat);
        // Each case starts with an empty cache and new handles, so nothing carries over from the
        // case before.
        m_pDraw->ResetCache();
        int32_t iKept = 0, iOther = 0;
        // Leaves the frame open: the caller has to finish it with EndFrame, which lets a case
        // change stamps between the draws and the collection in End.
        auto Frame = [&](bool bOther) {
            m_pDraw->Begin();
            m_pDraw->DrawBox(iKept, 10, 10, 50, 50, 1, 0, 0, 1, false);
            if (bOther)
                m_pDraw->DrawBox(iOther, 60, 10, 90, 50, 0, 1, 0, 1, false);
        };
        // A few frames with both drawn, so that nothing is left to find.
        for (int i = 0; i < 4; i++)
        {
            Frame(true);
            EndFrame();
        }
        RefPtr<NiScreenGeometry> spObject = new NiScreenGeometry(new NiScreenGeometryData);
        const RefPtr<NiScreenGeometry> spOther = Geometry(iOther);   // held: a new one cannot share its address
        const uint32_t uiStale = CQNewDraw::GetFrameNumber();   // this frame's number
        Frame(c.m_eWhat != ONE_LEFT_OUT);
        if (c.m_eWhat == STAMPED_OBJECT)
        {
            // The stamp alone makes the difference: a scene object that has one is collected by
            // age like an element, while one without is left alone.
            spObject->AddExtraDataNamed(CQSID("dwLastDrawRqStamp"), new NiIntegerExtraData(int32_t(uiStale)));
            m_pDraw->AttachObject(spObject, 0, 0, 1);
        }
        else if (c.m_eWhat == STAMP_SET_BACK)
        {
            // Written after the draw, which gives the element a fresh stamp; set earlier, it would
            // be overwritten. Three frames back is old enough for the End that follows to collect
            // the element at once.
            const int32_t iOld = int32_t(uiStale) - 3;
            m_pDraw->SetExtraInt(iOther, CQSID("dwLastDrawRqStamp"), 1, &iOld);
        }
        EndFrame();
        // The object's stamp is 1 frame old now; the set-back one is 4.
        EXPECT_EQ(m_pDraw->FindElement(iOther) != nullptr, c.m_eWhat != STAMP_SET_BACK);
        // Two boxes and the object make 3. The left-out box has missed just one frame and still
        // counts, which makes 2. With the set-back box gone only the kept one remains, which makes
        // 1.
        EXPECT_EQ(RootGeometryCount(), c.m_eWhat == STAMPED_OBJECT ? 3u : c.m_eWhat == ONE_LEFT_OUT ? 2u : 1u);
        for (int i = 0; i < 2; i++)
        {
            // In the set-back case iOther still holds its old handle, so the first of these draws
            // builds the element anew under it.
            Frame(c.m_eWhat != ONE_LEFT_OUT);
            EndFrame();
        }
        // Two more frames: the object's stamp and the left-out element are
        // three frames old; the set-back element was built afresh.
        EXPECT_EQ(m_pDraw->FindElement(iOther) != nullptr, c.m_eWhat != ONE_LEFT_OUT);
        if (c.m_eWhat == STAMP_SET_BACK)
        {
            EXPECT_NE(Geometry(iOther), spOther.Get());
        }
        EXPECT_NE(m_pDraw->FindElement(iKept), nullptr);
        // The object or the left-out box has been collected by now and the set-back box is there
        // again, so two boxes remain, or one where iOther is not drawn.
        EXPECT_EQ(RootGeometryCount(), c.m_eWhat == ONE_LEFT_OUT ? 1u : 2u);
        // Collection took the object out of the scene, while spObject keeps it alive to be asked.
        // In the other two cases it was never attached.
        EXPECT_EQ(spObject->GetParent(), nullptr);
    }
}
}   // namespace

// Boxes follow the transform as images do. Corners of the box (100, 200)
// to (164, 232) worked by hand, in the order left top, left bottom, right
// bottom, right top.
TEST_F(CQNewDrawTest, TheTransformTurnsAndMovesABoxAndAChangeRebuildsIt)
{
    struct TCase
    {
        const char* pcName;
        float afMatrix[16];
        float afCorners[8];
    };
    const TCase aCases[] = {
        // A quarter turn clockwise on screen about the centre (132, 216):
        // (x, y) -> (348 - y, x + 84).
        {"quarter turn", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 348, 84, 0, 1}, {148, 184, 116, 184, 116, 248, 148, 248}},
        {"moved", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -7, 0, 1}, {105, 193, 105, 225, 169, 225, 169, 193}},
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {100, 200, 100, 232, 164, 232, 164, 200}},
    };
    int32_t iHandle = 0;
    for (const TCase& c : aCases)
    {
        m_pDraw->Begin();
        m_pDraw->SetTransform(c.afMatrix);
        // One handle and one rectangle serve all cases, so each later case shows that a new
        // transform is enough to rebuild the box.
        m_pDraw->DrawBox(iHandle, 100, 200, 164, 232, 1, 1, 1, 1, false);
        m_pDraw->SetTransform(nullptr);
        NiGeometryData* pkData = Geometry(iHandle)->GetModelData();
        ASSERT_EQ(pkData->GetVertexCount(), 4u) << c.pcName;
        for (int i = 0; i < 4; i++)
        {
            EXPECT_FLOAT_EQ(pkData->GetVertices()[i].x, c.afCorners[2 * i]) << c.pcName << " corner " << i;
            EXPECT_FLOAT_EQ(pkData->GetVertices()[i].y, c.afCorners[2 * i + 1]) << c.pcName << " corner " << i;
        }
        EndFrame();
    }
    // The same rectangle under the same transform keeps its vertices; the
    // mark shows no rebuild.
    const float afMoved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -7, 0, 1};
    m_pDraw->Begin();
    m_pDraw->SetTransform(afMoved);
    m_pDraw->DrawBox(iHandle, 100, 200, 164, 232, 1, 1, 1, 1, false);
    // The transform is not reset here, because the next frame relies on it still being in force.
    EndFrame();
    NiGeometryData* pkData = Geometry(iHandle)->GetModelData();
    pkData->GetVertices()[0].x = -77.0f;
    m_pDraw->Begin();
    // No SetTransform in this frame: the transform outlasts End and Begin, so rectangle and
    // transform both match and the -77 stays. A rebuild would have written 100 + 5 = 105.
    m_pDraw->DrawBox(iHandle, 100, 200, 164, 232, 1, 1, 1, 1, false);
    EXPECT_EQ(pkData->GetVertices()[0].x, -77.0f);
    m_pDraw->SetTransform(nullptr);
    // Second draw of the same handle within one frame. The rectangle is unchanged but the
    // transform is the identity again, so the vertices are rebuilt at once and the left edge is
    // back at 100.
    m_pDraw->DrawBox(iHandle, 100, 200, 164, 232, 1, 1, 1, 1, false);
    EXPECT_EQ(pkData->GetVertices()[0].x, 100.0f);
    EndFrame();
}
