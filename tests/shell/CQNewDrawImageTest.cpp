/*
 * Draws images through CQNewDraw and checks which texture, texture coordinates and vertices each
 * cached element ends up with, and reads single pixel colours back from a texture. A test opens a
 * frame with Begin, draws through handle variables that start at 0, looks at the elements while
 * the frame is open, and closes it with End, which carries out pending atlas copies and renders.
 * Small textures are copied into cells of a shared atlas; wide ones, and those drawn with
 * bNoAtlas, keep their own texture. A handle variable has to be kept between frames, since it is
 * what finds the same element again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/shell/draw/CQNewDraw.h"
#include "tests/shell/DrawCacheFixture.h"

namespace
{
// A toolkit texture of another back-end.
class ForeignTexture : public CQTexture
{
public:
    // A plausible size, small enough for the atlas, so a refused draw comes from the type of the
    // texture and not from its dimensions.
    uint32_t GetWidth() const override { return 16; }
    uint32_t GetHeight() const override { return 16; }
};

// A renderer that refuses to change targets, as inside a frame.
class RefusingRenderer : public TestRecordingRenderer
{
public:
    // While refusing, the short circuit skips the base class altogether, so the target stays as it
    // was and the caller gets false. This holds for every target, a null one included.
    bool SetRenderTarget(NiRenderedTexture* pkTarget) override
    {
        return !m_bRefuse && TestRecordingRenderer::SetRenderTarget(pkTarget);
    }
    bool m_bRefuse = true;
};

class CQNewDrawImageTest : public DrawFixture
{
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        m_pDraw = new CQNewDraw;
        m_pDraw->SetOwner(&m_kUI);
    }
    // The drawer was given the address of m_kUI, so it is deleted before the base fixture is taken
    // down, the reverse of SetUp.
    void TearDown() override
    {
        delete m_pDraw;
        DrawFixture::TearDown();
    }
    // Passes a source rectangle of four zeros, which selects the whole texture: a 64 x 32 icon
    // gets a source right of 64 and bottom of 32. The handle is in and out: 0 asks for a new
    // element and receives its number, while a refused texture returns null and leaves it at 0.
    NiGeometry* Image(int32_t& iHandle, CQTexture* pTexture, float fLeft, float fTop, float fRight, float fBottom,
                      const char* pcMaterial = nullptr, bool bNoAtlas = false)
    {
        return m_pDraw->DrawImage(iHandle, pTexture, 0, 0, 0, 0, fLeft, fTop, fRight, fBottom, false, nullptr,
                                  nullptr, bNoAtlas, pcMaterial);
    }
    // An empty frame requests no element, so everything already cached grows one frame older.
    void Frame() { m_pDraw->Begin(), m_pDraw->End(); }

    CQNewDraw* m_pDraw = nullptr;
};

TEST_F(CQNewDrawImageTest, AnIconDrawnByTwoHandlesSharesOneCellUntilBothAreCollected)
{
    std::unique_ptr<CNiTexture> pIcon = Texture(64, 32);
    int32_t iFirst = 0, iSecond = 0;
    m_pDraw->Begin();
    Image(iFirst, pIcon.get(), 10, 10, 74, 42);
    Image(iSecond, pIcon.get(), 100, 10, 164, 42);
    const CQAtlasNode* pkCell = m_pDraw->FindElement(iFirst)->m_pkCell;
    ASSERT_NE(pkCell, nullptr);
    EXPECT_EQ(m_pDraw->FindElement(iSecond)->m_pkCell, pkCell);
    EXPECT_EQ(pkCell->m_uiRefCount, 2u);
    // Drawing only queues the copy into the atlas and End performs it, so the count has to be read
    // before End. The second draw found the cell already there and added a reference, not another
    // copy.
    EXPECT_EQ(m_pDraw->GetAtlas().GetPendingCopies(), 1u);
    m_pDraw->End();
    EXPECT_EQ(m_pDraw->GetAtlas().GetPendingCopies(), 0u);

    // The whole image, sampled from its cell of the atlas.
    const CQNewDraw::TElement* pkElement = m_pDraw->FindElement(iFirst);
    EXPECT_EQ(pkElement->m_kSource.right, 64);
    EXPECT_EQ(pkElement->m_kSource.bottom, 32);
    const NiGeometryData* pkData = pkElement->m_spGeometry->GetModelData();
    ASSERT_EQ(pkData->GetTextureSets(), 2u);
    const Point2* pkUV = pkData->GetTextureSet(0);
    // Vertex 2 is the right bottom corner. The cell lies at the origin of an atlas 1024 pixels
    // wide and high, so the coordinates are 64 / 1024 = 0.0625 and 32 / 1024 = 0.03125.
    EXPECT_FLOAT_EQ(pkUV[2].x, 64.0f / 1024.0f);
    EXPECT_FLOAT_EQ(pkUV[2].y, 32.0f / 1024.0f);
    const NiTexturingProperty* pkTexturing =
        static_cast<const NiTexturingProperty*>(pkElement->m_spGeometry->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_NE(pkTexturing, nullptr);
    EXPECT_EQ(pkTexturing->GetBaseTexture(), m_pDraw->GetAtlas().GetTexture());

    // An element goes at the end of the second frame in which it is not drawn, so three empty
    // frames are one more than needed.
    for (int i = 0; i < 3; i++)
        Frame();
    EXPECT_EQ(m_pDraw->GetElementCount(), 0u);
    // With both references gone the cell is freed and the split parts of the atlas are joined
    // again, which leaves one empty root.
    EXPECT_TRUE(m_pDraw->GetAtlas().GetRoot()->IsLeaf());
    EXPECT_FALSE(m_pDraw->GetAtlas().GetRoot()->IsOccupied());
}

TEST_F(CQNewDrawImageTest, CopiesThatFindTheTargetRefusedWaitForTheNextEnd)
{
    RefPtr<RefusingRenderer> spRefusing = new RefusingRenderer;
    spRefusing->m_uiWidth = 1280;
    spRefusing->m_uiHeight = 960;
    m_kHost.m_pkRenderer = spRefusing;
    std::unique_ptr<CNiTexture> pIcon = Texture(16, 16);
    int32_t iHandle = 0;
    m_pDraw->Begin();
    Image(iHandle, pIcon.get(), 10, 10, 26, 26);
    m_pDraw->End();
    EXPECT_EQ(m_pDraw->GetAtlas().GetPendingCopies(), 1u);
    // Counts over the whole log, which this test does not clear, so the number grows from frame to
    // frame. The prefix test also accepts entries with text after the name.
    auto Draws = [&] {
        return std::count_if(spRefusing->m_kCalls.begin(), spRefusing->m_kCalls.end(),
                             [](const std::string& s) { return s.rfind("DrawShape", 0) == 0; });
    };
    // Only the element was drawn, not the copy.
    EXPECT_EQ(Draws(), 1);

    spRefusing->m_bRefuse = false;
    m_pDraw->Begin();
    Image(iHandle, pIcon.get(), 10, 10, 26, 26);
    m_pDraw->End();
    EXPECT_EQ(m_pDraw->GetAtlas().GetPendingCopies(), 0u);
    // One draw from the first frame, then the delayed copy, then the element: 1 + 1 + 1 = 3.
    EXPECT_EQ(Draws(), 3) << "the copy and the element again";
    // The host gets the fixture's renderer back before spRefusing goes out of scope and before
    // TearDown deletes the drawer.
    m_kHost.m_pkRenderer = m_spRenderer;
}

TEST_F(CQNewDrawImageTest, LargeTexturesAndNoAtlasRequestsDrawFromTheirOwnTexture)
{
    // The two widths lie on either side of the limit: 255 still gets a cell, 256 does not. The 8 x
    // 8 texture would fit easily, so its missing cell is due to bNoAtlas alone.
    std::unique_ptr<CNiTexture> pWide = Texture(256, 16);
    std::unique_ptr<CNiTexture> pFits = Texture(255, 16);
    std::unique_ptr<CNiTexture> pSmall = Texture(8, 8);
    int32_t iWide = 0, iFits = 0, iOwn = 0;
    m_pDraw->Begin();
    Image(iWide, pWide.get(), 0, 0, 256, 16);
    Image(iFits, pFits.get(), 0, 20, 255, 36);
    Image(iOwn, pSmall.get(), 0, 40, 8, 48, nullptr, true);
    EXPECT_EQ(m_pDraw->FindElement(iWide)->m_pkCell, nullptr);
    EXPECT_NE(m_pDraw->FindElement(iFits)->m_pkCell, nullptr);
    EXPECT_EQ(m_pDraw->FindElement(iOwn)->m_pkCell, nullptr);
    const NiTexturingProperty* pkTexturing = static_cast<const NiTexturingProperty*>(
        m_pDraw->FindElement(iWide)->m_spGeometry->GetPropertyByType(NiProperty::TEXTURING));
    EXPECT_EQ(pkTexturing->GetBaseTexture(), pWide->GetTexture());
    m_pDraw->End();

    // A same-size swap of a large texture keeps the geometry, changes the map.
    std::unique_ptr<CNiTexture> pOther = Texture(256, 16);
    NiGeometryData* pkData = m_pDraw->FindElement(iWide)->m_spGeometry->GetModelData();
    // The left edge is 0, so a rebuild would overwrite this -5 and the mark would be lost.
    pkData->GetVertices()[0].x = -5.0f;
    m_pDraw->Begin();
    Image(iWide, pOther.get(), 0, 0, 256, 16);
    EXPECT_EQ(pkData->GetVertices()[0].x, -5.0f);
    // The property pointer was taken in the previous frame, so this also shows that the map was
    // exchanged inside the existing property.
    EXPECT_EQ(pkTexturing->GetBaseTexture(), pOther->GetTexture());
    m_pDraw->End();
}

TEST_F(CQNewDrawImageTest, OnlyToolkitTexturesOfThisRendererDraw)
{
    ForeignTexture kForeign;
    int32_t iHandle = 0;
    m_pDraw->Begin();
    EXPECT_EQ(Image(iHandle, &kForeign, 0, 0, 16, 16), nullptr);
    CNiTexture kEmpty;
    EXPECT_EQ(Image(iHandle, &kEmpty, 0, 0, 16, 16), nullptr);
    m_pDraw->End();
    // A refused draw uses up no handle and leaves no half-made element behind.
    EXPECT_EQ(iHandle, 0);
    EXPECT_EQ(m_pDraw->GetElementCount(), 0u);
}

TEST_F(CQNewDrawImageTest, BlurredPanelMaterialsMatchOnTheirFirstTenLettersInAnyCase)
{
    std::unique_ptr<CNiTexture> pPanel = Texture(32, 32);
    int32_t iHandle = 0;
    m_pDraw->Begin();
    // The ten letters compared are "_misc_IDBB"; the rest, "panel", plays no part in the match.
    Image(iHandle, pPanel.get(), 128, 96, 384, 288, "_misc_IDBBpanel");
    const CQNewDraw::TElement* pkElement = m_pDraw->FindElement(iHandle);
    const NiTexturingProperty* pkTexturing =
        static_cast<const NiTexturingProperty*>(pkElement->m_spGeometry->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_NE(pkTexturing, nullptr);
    const NiTexturingProperty::ShaderMap* pkMap = pkTexturing->GetShaderMap(7);
    ASSERT_NE(pkMap, nullptr);
    EXPECT_EQ(pkMap->GetTexture(), m_pDraw->GetDownsampleTarget());
    // The second set is the panel's place on the 1280 x 960 target.
    const Point2* pkScreen = pkElement->m_spGeometry->GetModelData()->GetTextureSet(1);
    // Pixels divided by the target size: 128 / 1280 and 96 / 960 give 0.1, 384 / 1280 and 288 /
    // 960 give 0.3.
    EXPECT_FLOAT_EQ(pkScreen[0].x, 0.1f);
    EXPECT_FLOAT_EQ(pkScreen[0].y, 0.1f);
    EXPECT_FLOAT_EQ(pkScreen[2].x, 0.3f);
    EXPECT_FLOAT_EQ(pkScreen[2].y, 0.3f);
    m_pDraw->End();
}

TEST_F(CQNewDrawImageTest, ANineSliceImageIsNineRectanglesOverTheSurface)
{
    std::unique_ptr<CNiTexture> pFrame = Texture(32, 32);
    const int32_t aiMargins[4] = {8, 8, 8, 8};
    int32_t iHandle = 0;
    m_pDraw->Begin();
    // Drawn without the atlas so that texture coordinates are fractions of the 32 pixel image;
    // from a cell they would be fractions of the atlas. All margins are 8, so their order does not
    // matter here.
    m_pDraw->DrawImage(iHandle, pFrame.get(), 0, 0, 32, 32, 100, 100, 300, 200, true, aiMargins, nullptr, true,
                       nullptr);
    const NiScreenGeometryData* pkData =
        static_cast<const NiScreenGeometryData*>(m_pDraw->FindElement(iHandle)->m_spGeometry->GetModelData());
    EXPECT_EQ(pkData->GetElementCount(), 9u);
    // The centre piece: source (8, 8, 24, 24) stretched over (108, 108, 292, 192).
    const Point3* pkVertices = pkData->GetVertices();
    const Point2* pkUV = pkData->GetTextureSet(0);
    // Each piece has four vertices, so the centre, piece 4, begins at vertex 16 and its right
    // bottom corner is vertex 18. Its coordinates run from 8 / 32 = 0.25 to 24 / 32 = 0.75.
    EXPECT_EQ(pkVertices[16], Point3(108, 108, 0));
    EXPECT_EQ(pkVertices[18], Point3(292, 192, 0));
    EXPECT_FLOAT_EQ(pkUV[16].x, 0.25f);
    EXPECT_FLOAT_EQ(pkUV[18].x, 0.75f);
    m_pDraw->End();
}

TEST_F(CQNewDrawImageTest, PixelColoursComeFromTheScaledPointClampedIntoTheImage)
{
    RefPtr<NiPixelData> spPixels = new NiPixelData(4, 2, NiPixelLayout::RGB24);
    uint8_t* pucPixels = spPixels->GetPixels();
    // Every byte gets a different value, the largest 23 * 10 = 230, so nothing wraps and a wrong
    // pixel or channel shows up.
    for (uint32_t i = 0; i < 4 * 2 * 3; i++)
        pucPixels[i] = uint8_t(i * 10);
    CNiTexture kTexture(NiSourceTexture::Create(TexturePrefs(), spPixels));
    ASSERT_NE(kTexture.GetTexture(), nullptr);
    // No byte can be -1, so a channel left unwritten would be noticed.
    float afColor[3] = {-1, -1, -1};
    // Destination twice the source: the point (4, 2) is pixel (2, 1).
    m_pDraw->GetPixelColor(afColor, 0, &kTexture, 0, 0, 4, 2, 0, 0, 8, 4, 4, 2);
    // Pixel (2, 1) starts at byte 18, so red is 180 and blue, two bytes on, is 200. Colours come
    // back as 0 to 255, not 0 to 1.
    EXPECT_EQ(afColor[0], float((1 * 4 + 2) * 3 * 10));
    EXPECT_EQ(afColor[2], float(((1 * 4 + 2) * 3 + 2) * 10));
    // Beyond the image: the last pixel.
    m_pDraw->GetPixelColor(afColor, 0, &kTexture, 0, 0, 4, 2, 0, 0, 8, 4, 100, -50);
    // Each axis is clamped by itself: x 100 becomes 3 and y -50 becomes 0. That pixel starts at
    // byte 9, hence 90.
    EXPECT_EQ(afColor[0], float(3 * 3 * 10));
}
}   // namespace

// The transform moves an image's corners in screen pixels, and a drawn
// element is made again when the transform changes. Expected corners worked
// by hand for the image (100, 200)-(164, 232), corners in the order left
// top, left bottom, right bottom, right top.
TEST_F(CQNewDrawImageTest, TheTransformTurnsAndMovesTheCornersOfAnImage)
{
    struct TCase
    {
        const char* pcName;
        float afMatrix[16];
        float afCorners[8];
    };
    // Points are row vectors: x' = x * m[0] + y * m[4] + m[12] and y' = x * m[1] + y * m[5] +
    // m[13]. For the quarter turn (100, 200) gives -200 + 348 = 148 and 100 + 84 = 184.
    const TCase aCases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {100, 200, 100, 232, 164, 232, 164, 200}},
        // A quarter turn clockwise on screen about the centre (132, 216):
        // (x, y) -> (348 - y, x + 84).
        {"quarter turn", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 348, 84, 0, 1}, {148, 184, 116, 184, 116, 248, 148, 248}},
        {"moved", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -7, 0, 1}, {105, 193, 105, 225, 169, 225, 169, 193}},
        // Half a turn about the origin: (x, y) -> (-x, -y).
        {"half turn", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {-100, -200, -100, -232, -164, -232, -164, -200}},
    };
    std::unique_ptr<CNiTexture> pIcon = Texture(64, 32);
    int32_t iHandle = 0;
    for (const TCase& c : aCases)
    {
        m_pDraw->Begin();
        m_pDraw->SetTransform(c.afMatrix);
        // The handle and rectangle are the same in every case, so from the second case on it is
        // the transform alone that forces new vertices.
        Image(iHandle, pIcon.get(), 100, 200, 164, 232);
        m_pDraw->SetTransform(nullptr);
        const NiGeometryData* pkData = m_pDraw->FindElement(iHandle)->m_spGeometry->GetModelData();
        ASSERT_EQ(pkData->GetActiveVertexCount(), 4u) << c.pcName;
        const Point3* pkVertices = pkData->GetVertices();
        for (int i = 0; i < 4; i++)
        {
            EXPECT_FLOAT_EQ(pkVertices[i].x, c.afCorners[2 * i]) << c.pcName << " corner " << i;
            EXPECT_FLOAT_EQ(pkVertices[i].y, c.afCorners[2 * i + 1]) << c.pcName << " corner " << i;
        }
        m_pDraw->End();
    }
    // Reset to the identity, the image is drawn upright again.
    m_pDraw->Begin();
    // The last case left this corner at -164, so 164 proves a rebuild under the identity that the
    // null transform restored.
    Image(iHandle, pIcon.get(), 100, 200, 164, 232);
    EXPECT_FLOAT_EQ(m_pDraw->FindElement(iHandle)->m_spGeometry->GetModelData()->GetVertices()[2].x, 164.0f);
    m_pDraw->End();
}
