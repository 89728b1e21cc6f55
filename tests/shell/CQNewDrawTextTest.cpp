/*
 * Covers how CQNewDraw turns labels into cached screen quads. A label submitted between Begin and
 * End becomes an element with its own geometry, while its rasterised text is a run in an atlas
 * cell that several elements can share. The tests submit labels through the fixture's helper, then
 * read back elements, runs, vertices and the logged device calls. Frames count as time here:
 * elements and runs that go unused are dropped only after some Begin/End pairs, which is why
 * several tests run empty frames.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQNewDraw.h"
#include "tests/shell/DrawCacheFixture.h"

namespace
{
class CQNewDrawTextTest : public DrawFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first and its tear-down last, so the font and the drawer live
        // entirely within what the base fixture provides.
        DrawFixture::SetUp();
        SetFontSubstitutionPath("");
        m_pFont = new CNiFont(12, 0, "DejaVu Sans");
        m_pDraw = new CQNewDraw;
        m_pDraw->SetOwner(&m_kUI);
    }
    void TearDown() override
    {
        // Released in the reverse order of creation: the drawer goes while the font its labels
        // were drawn with still exists.
        delete m_pDraw;
        delete m_pFont;
        DrawFixture::TearDown();
    }
    // Draws the whole string by passing -1 as the length. Red is the only colour component a test
    // can vary; the other three stay at 1.
    void Label(const char16_t* pcText, float fLeft, float fTop, float fRight, float fBottom, uint32_t uiFormat = 0,
               float fRed = 1.0f, float* pfExtent = nullptr)
    {
        m_pDraw->DrawText(CQStringW(pcText), -1, fLeft, fTop, fRight, fBottom, uiFormat, m_pFont, fRed, 1, 1, 1,
                          pfExtent, nullptr);
    }
    // An empty frame submits no label, so whatever the drawer still holds grows one frame older.
    void Frame() { m_pDraw->Begin(), m_pDraw->End(); }
    // The only text element.
    const CQNewDraw::TElement* Element() const
    {
        // Tries the ids 1 to 99 instead of assuming one, and returns the lowest that is in use.
        // With two labels alive it therefore finds just one of them; null means no element has
        // such an id.
        for (int32_t i = 1; i < 100; i++)
        {
            if (const CQNewDraw::TElement* pkElement = m_pDraw->FindElement(i))
                return pkElement;
        }
        return nullptr;
    }

    CNiFont* m_pFont = nullptr;
    CQNewDraw* m_pDraw = nullptr;
};

TEST_F(CQNewDrawTextTest, AnUnchangedLabelIsRasterisedOnceAndKeepsItsElement)
{
    ASSERT_NE(m_pFont->GetFontObject(), nullptr);
    float afExtent[4] = {};
    const NiScreenGeometry* pkFirst = nullptr;
    for (int i = 0; i < 3; i++)
    {
        m_pDraw->Begin();
        Label(u"Hello", 10, 10, 300, 60, 0, 1.0f, afExtent);
        // The geometry is remembered in the first frame and compared in the two after it, so a
        // rebuilt quad would show up as a different pointer.
        if (i == 0)
            pkFirst = Element()->m_spGeometry;
        EXPECT_EQ(Element()->m_spGeometry.Get(), pkFirst);
        m_pDraw->End();
    }
    EXPECT_EQ(m_pDraw->GetElementCount(), 1u);
    EXPECT_EQ(m_pDraw->GetTextRunCount(), 1u);
    // One rasterisation: into the atlas and back.
    EXPECT_EQ(CallCount("SetRenderTarget"), 2u);
    EXPECT_EQ(afExtent[0], 10.0f);
    // The extent reports the text's own width, not the rectangle's. A source 40 pixels wide would
    // end at 10 + 40 = 50, although the rectangle runs to 300.
    EXPECT_EQ(afExtent[2], 10.0f + float(Element()->m_kSource.right));
    EXPECT_GT(afExtent[3], 10.0f);
}

TEST_F(CQNewDrawTextTest, EqualWidthsShareTheRunAndColourChangesKeepTheElement)
{
    m_pDraw->Begin();
    // Both rectangles are 200 wide and 30 high and differ only in their position. That makes two
    // elements but a single run, whose cell counts one reference for each element.
    Label(u"Options", 10, 10, 210, 40);
    Label(u"Options", 10, 100, 210, 130);
    m_pDraw->End();
    EXPECT_EQ(m_pDraw->GetElementCount(), 2u);
    ASSERT_EQ(m_pDraw->GetTextRunCount(), 1u);
    const CQAtlasNode* pkCell = m_pDraw->FindElement(1)->m_pkCell;
    EXPECT_EQ(m_pDraw->FindElement(2)->m_pkCell, pkCell);
    EXPECT_EQ(pkCell->m_uiRefCount, 2u);

    const NiScreenGeometry* pkGeometry = m_pDraw->FindElement(1)->m_spGeometry;
    m_pDraw->Begin();
    Label(u"Options", 10, 10, 210, 40, 0, 0.25f);
    m_pDraw->End();
    EXPECT_EQ(m_pDraw->FindElement(1)->m_spGeometry.Get(), pkGeometry);
    EXPECT_EQ(m_pDraw->FindElement(1)->m_pkCell, pkCell);
    // The colour sits in extra data attached to the geometry, so a new red value can be written
    // there while the quad and its cell stay as they are.
    const NiColorExtraData* pkColor =
        DynamicCast<NiColorExtraData>(pkGeometry->GetExtraData(CQSID("cDrawInterfaceModul")));
    EXPECT_EQ(pkColor->GetColor().r, 0.25f);

    // Two frames without the second label take its share of the cell away.
    Label(u"Options", 10, 10, 210, 40);
    Frame();
    m_pDraw->Begin();
    Label(u"Options", 10, 10, 210, 40);
    m_pDraw->End();
    m_pDraw->Begin();
    Label(u"Options", 10, 10, 210, 40);
    m_pDraw->End();
    EXPECT_EQ(m_pDraw->GetElementCount(), 1u);
    // The cell can still be read here because the first label holds the remaining reference; the
    // count went from 2 to 1 when the second label's element was dropped.
    EXPECT_EQ(pkCell->m_uiRefCount, 1u);
    for (int i = 0; i < 3; i++)
        Frame();
    EXPECT_EQ(m_pDraw->GetTextRunCount(), 0u);
    EXPECT_EQ(m_pDraw->GetTextElementCount(), 0u);
    // A root that is a leaf again has no cells below it, so the freed run has handed its space
    // back to the atlas.
    EXPECT_TRUE(m_pDraw->GetAtlas().GetRoot()->IsLeaf());
}

TEST_F(CQNewDrawTextTest, ALabelTallerThanItsRectangleIsCutAtTheBottomOrTheTop)
{
    struct Case
    {
        uint32_t uiFormat;
        bool bKeepsTop;
    };
    // Format 0 keeps the first rows of the text and format 8 the last ones, each in a rectangle
    // from 10 to 14, which is 4 rows high.
    for (const Case& k : {Case{0, true}, Case{8, false}})
    {
        // Without the reset, Element() could return the quad left over from the previous case.
        m_pDraw->ResetCache();
        m_pDraw->Begin();
        Label(u"Tall", 10, 10, 200, 14, k.uiFormat);
        const CQNewDraw::TElement* pkElement = Element();
        ASSERT_NE(pkElement, nullptr);
        const int32_t iH = pkElement->m_kSource.bottom - pkElement->m_kSource.top;
        // The test means something only if the text is taller than the 4 rows it is given.
        ASSERT_GT(iH, 4);
        const NiGeometryData* pkData = pkElement->m_spGeometry->GetModelData();
        const Point3* pkVertices = pkData->GetVertices();
        const Point2* pkUV = pkData->GetTextureSet(0);
        // On screen only the rectangle's four rows.
        EXPECT_EQ(pkVertices[0].y, 10.0f) << k.uiFormat;
        EXPECT_EQ(pkVertices[1].y, 14.0f) << k.uiFormat;
        const CQAtlasNode* pkCell = pkElement->m_pkCell;
        // Cell edges are pixels in an atlas 1024 high. A cell from 0 to 16 spans 0 to 0.015625 in
        // texture space.
        const float fT0 = float(pkCell->m_iTop) / 1024.0f, fT1 = float(pkCell->m_iBottom) / 1024.0f;
        if (k.bKeepsTop)
        {
            // With a text 16 rows high in that cell, 4 / 16 of the span is kept, so the
            // coordinates run from 0 to 0.00390625.
            EXPECT_FLOAT_EQ(pkUV[0].y, fT0);
            EXPECT_FLOAT_EQ(pkUV[1].y, fT0 + (fT1 - fT0) * 4.0f / float(iH));
        }
        else
        {
            // Here the same quarter is taken from the far end: 0.01171875 to 0.015625.
            EXPECT_FLOAT_EQ(pkUV[0].y, fT1 - (fT1 - fT0) * 4.0f / float(iH));
            EXPECT_FLOAT_EQ(pkUV[1].y, fT1);
        }
        m_pDraw->End();
    }
}

TEST_F(CQNewDrawTextTest, TextOffTheScreenOrWithoutRoomMakesNothing)
{
    m_pDraw->Begin();
    Label(u"Below", 10, 961, 300, 990);
    Label(u"Above", 10, -40, 300, -1);
    // Left and right are both 300, so the rectangle has no width.
    Label(u"Narrow", 300, 10, 300, 40);
    Label(u"", 10, 10, 300, 40);
    m_pDraw->End();
    EXPECT_EQ(m_pDraw->GetElementCount(), 0u);
    EXPECT_EQ(m_pDraw->GetTextRunCount(), 0u);
    // No switch of render target means the text was never rasterised, rather than rasterised and
    // then thrown away.
    EXPECT_EQ(CallCount("SetRenderTarget"), 0u);
}

TEST_F(CQNewDrawTextTest, RunsThatFindTheAtlasFullAreKeptAndCollectedNotRemadeEveryFrame)
{
    // One cell of 1024 by 1024 takes up the whole atlas, so no run can find room afterwards.
    ASSERT_NE(m_pDraw->GetAtlas().Insert(nullptr, 1024, 1024), nullptr);
    m_spRenderer->ClearLog();
    for (int i = 0; i < 4; i++)
    {
        m_pDraw->Begin();
        Label(u"Overflow", 10, 10, 300, 60);
        m_pDraw->End();
    }
    // The run is made in the first frame and found again in the next three, even though it has no
    // cell. Making it anew each time would log 4 creations.
    EXPECT_EQ(CallCount("CreateRenderedTextureData"), 1u);
    EXPECT_EQ(m_pDraw->GetOverflowRunCount(), 1u);
    EXPECT_EQ(m_pDraw->GetElementCount(), 0u);
    for (int i = 0; i < 3; i++)
        Frame();
    EXPECT_EQ(m_pDraw->GetOverflowRunCount(), 0u);
}
}   // namespace

// A label under a transform has its quad's corners moved in screen pixels
// and is an element apart from the same label drawn upright.
TEST_F(CQNewDrawTextTest, ALabelUnderATransformIsTurnedAndKeptApartFromTheUprightOne)
{
    ASSERT_NE(m_pFont->GetFontObject(), nullptr);
    m_pDraw->Begin();
    Label(u"North", 100, 200, 300, 240);
    const CQNewDraw::TElement* pkUpright = Element();
    ASSERT_NE(pkUpright, nullptr);
    const NiGeometryData* pkUprightData = pkUpright->m_spGeometry->GetModelData();
    ASSERT_EQ(pkUprightData->GetVertexCount(), 4u);
    float afUpright[8];
    // Corner i is stored as x at 2 * i and y at 2 * i + 1, the layout the final loop reads.
    for (int i = 0; i < 4; i++)
    {
        afUpright[2 * i] = pkUprightData->GetVertices()[i].x;
        afUpright[2 * i + 1] = pkUprightData->GetVertices()[i].y;
    }
    const Point2* pkUprightUV = pkUprightData->GetTextureSet(0);
    // A quarter turn clockwise on screen: (x, y) -> (348 - y, x + 84).
    const float afTurn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 348, 84, 0, 1};
    // The translation is in the last row and points multiply as row vectors. The point (100, 200)
    // goes to x = 348 - 200 = 148 and y = 100 + 84 = 184.
    m_pDraw->SetTransform(afTurn);
    // The arguments repeat those of the upright label, so only the transform can set the two
    // elements apart.
    Label(u"North", 100, 200, 300, 240);
    m_pDraw->SetTransform(nullptr);
    EXPECT_EQ(m_pDraw->GetTextElementCount(), 2u);
    // One run of the atlas serves both.
    EXPECT_EQ(m_pDraw->GetTextRunCount(), 1u);
    const CQNewDraw::TElement* pkTurned = nullptr;
    // Looks for any element other than the upright one, so the test does not depend on how ids are
    // given out.
    for (int32_t i = 1; i < 100 && !pkTurned; i++)
    {
        const CQNewDraw::TElement* pkElement = m_pDraw->FindElement(i);
        if (pkElement && pkElement != pkUpright)
            pkTurned = pkElement;
    }
    ASSERT_NE(pkTurned, nullptr);
    EXPECT_EQ(pkTurned->m_pkCell, pkUpright->m_pkCell);
    const NiGeometryData* pkData = pkTurned->m_spGeometry->GetModelData();
    ASSERT_EQ(pkData->GetVertexCount(), 4u);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(pkData->GetVertices()[i].x, 348.0f - afUpright[2 * i + 1]) << "corner " << i;
        EXPECT_FLOAT_EQ(pkData->GetVertices()[i].y, afUpright[2 * i] + 84.0f) << "corner " << i;
        // Each corner keeps its texture coordinates, so the image turns along with the quad and
        // needs no pixels of its own.
        EXPECT_EQ(pkData->GetTextureSet(0)[i].x, pkUprightUV[i].x) << "corner " << i;
        EXPECT_EQ(pkData->GetTextureSet(0)[i].y, pkUprightUV[i].y) << "corner " << i;
    }
    m_pDraw->End();
}
