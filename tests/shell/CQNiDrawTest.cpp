/*
 * Runs the immediate drawers CQNiDraw and CNiDraw against a device that logs its calls. Images and
 * text collect in a sprite batch, while boxes and lines go out through a separate vertex path, so
 * the order on screen depends on the batch being flushed before a box is drawn. Tests usually call
 * Begin, clear the log, draw, and then compare the logged primitives and the last vertices. The
 * fixture registers a draw host that leads the drawers to its renderer.
 */
#include "library/shell/draw/CQNiDraw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiRenderedTexture.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CNiDraw.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQDrawHost.h"
#include "platform/font/GpuSprite.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/shell/RendererDrawHost.h"

namespace
{
// The immediate back-ends on a renderer over the recording system.
class ImmediateDrawTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // A fatal failure here leaves SetUp at once and GoogleTest skips the test body, so no test
        // runs without a renderer.
        ASSERT_NE(Make(), nullptr);
        m_kHost.m_pkRenderer = m_spRenderer;
        SetDrawHost(&m_kHost);
        SetFontSubstitutionPath("");
    }
    void TearDown() override
    {
        // The host is a fixture member registered by address, so it is withdrawn before the
        // renderer it points to is torn down.
        SetDrawHost(nullptr);
        RendererFixture::TearDown();
    }
    std::unique_ptr<CNiTexture> Texture(uint32_t uiWidth, uint32_t uiHeight)
    {
        return std::make_unique<CNiTexture>(NiRenderedTexture::Create(TexturePrefs(), uiWidth, uiHeight, m_spRenderer));
    }
    // The primitive types drawn since the log was cleared, in order.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> kDraws;
        // Cuts each line at its first comma: "DrawPrimitive(3, 0, 4)" becomes "DrawPrimitive(3".
        // This is why the expected strings have no closing bracket.
        for (const std::string& kLine : Lines("DrawPrimitive("))
            kDraws.push_back(kLine.substr(0, kLine.find(',')));
        return kDraws;
    }

    RendererDrawHost m_kHost;
};

TEST_F(ImmediateDrawTest, BeginRefusesALostDeviceAndTurnsDepthWritesOff)
{
    CQNiDraw kDraw;
    Device().SetCooperativeLevel(GpuErr::DEVICELOST);
    EXPECT_FALSE(kDraw.Begin());
    // A refused Begin stops before a sprite exists, so callers must check the result before using
    // the painter.
    EXPECT_EQ(kDraw.GetPainter().GetSprite(), nullptr);
    Device().SetCooperativeLevel(GpuErr::OK);
    ASSERT_TRUE(kDraw.Begin());
    EXPECT_EQ(Device().GetRenderStateValue(GpuRS::ZWRITEENABLE), 0u);
    EXPECT_EQ(kDraw.GetPainter().GetSprite()->GetFlags(), 144u);
    kDraw.End();
    // End closes the sprite but keeps the object, which can still be queried.
    EXPECT_FALSE(kDraw.GetPainter().GetSprite()->IsBegun());
}

TEST_F(ImmediateDrawTest, BoxesShowAboveEarlierImagesAndBelowLaterOnes)
{
    std::unique_ptr<CNiTexture> pImage = Texture(64, 32);
    CQNiDraw kDraw;
    int32_t iHandle = 0;
    for (bool bBoxFirst : {false, true})
    {
        ASSERT_TRUE(kDraw.Begin());
        // Cleared after Begin, so that only the drawing itself is compared.
        Log().Clear();
        if (bBoxFirst)
            kDraw.DrawBox(iHandle, 0, 0, 20, 20, 1, 0, 0, 1, false);
        kDraw.DrawImage(iHandle, pImage.get(), 0, 0, 0, 0, 10, 10, 74, 42, false, nullptr, nullptr, false, nullptr);
        if (!bBoxFirst)
            kDraw.DrawBox(iHandle, 0, 0, 20, 20, 1, 0, 0, 1, false);
        // The image may wait in the batch until End. When a box follows it, DrawBox has to flush
        // the batch first, or the box would end up beneath the image; the log shows the image as
        // type 4 and the box as type 6.
        kDraw.End();
        const std::vector<std::string> kExpected =
            bBoxFirst ? std::vector<std::string>{"DrawPrimitive(6", "DrawPrimitive(4"}
                      : std::vector<std::string>{"DrawPrimitive(4", "DrawPrimitive(6"};
        EXPECT_EQ(Draws(), kExpected) << bBoxFirst;
    }
    // The handle stays 0 through both rounds, as these drawers keep no element for a later frame.
    EXPECT_EQ(iHandle, 0);
}

TEST_F(ImmediateDrawTest, AnOutlineBoxIsAStripOfFourLinesInTheBoxColour)
{
    CQNiDraw kDraw;
    int32_t iHandle = 0;
    ASSERT_TRUE(kDraw.Begin());
    Log().Clear();
    kDraw.DrawBox(iHandle, 10, 10, 20, 20, 0, 1, 0, 1, true);
    kDraw.End();
    // Four connected lines starting at vertex 0 need 4 + 1 = 5 vertices.
    EXPECT_EQ(Lines("DrawPrimitive("), (std::vector<std::string>{"DrawPrimitive(3, 0, 4)"}));
    const std::vector<TScreenVertex>& kVertices = kDraw.GetPainter().GetVertices().GetLastVertices();
    ASSERT_EQ(kVertices.size(), 5u);
    // The colour (0, 1, 0, 1) is packed with alpha in the top byte, then red, green and blue: FF
    // 00 FF 00.
    EXPECT_EQ(kVertices[0].m_uiColor, 0xFF00FF00u);
    // The strip does not end on its starting point but one pixel above it.
    EXPECT_EQ(kVertices[4].m_fY, kVertices[0].m_fY - 1.0f);
}

TEST_F(ImmediateDrawTest, AStretchedImageCoversItsDestinationWithTheWholeSource)
{
    std::unique_ptr<CNiTexture> pImage = Texture(64, 32);
    CQNiDraw kDraw;
    int32_t iHandle = 0;
    ASSERT_TRUE(kDraw.Begin());
    const ColorA kTint(1.0f, 0.5f, 0.0f, 1.0f);
    // The destination is 228 - 100 = 128 wide and 164 - 100 = 64 high, twice the 64 by 32 image.
    // The zeros given for the source select the whole image, as the last corner's coordinates of 1
    // confirm.
    kDraw.DrawImage(iHandle, pImage.get(), 0, 0, 0, 0, 100, 100, 228, 164, false, nullptr, &kTint, false, nullptr);
    kDraw.End();
    const std::vector<GpuSprite::TVertex>& kQuad = kDraw.GetPainter().GetSprite()->GetFlushedVertices();
    // Two triangles without shared vertices, so a quad takes six.
    ASSERT_EQ(kQuad.size(), 6u);
    // Top left, top right, bottom left, ..., bottom right.
    EXPECT_EQ(kQuad[0].m_fX, 100.0f);
    EXPECT_EQ(kQuad[0].m_fY, 100.0f);
    EXPECT_EQ(kQuad[5].m_fX, 228.0f);
    EXPECT_EQ(kQuad[5].m_fY, 164.0f);
    EXPECT_EQ(kQuad[5].m_fU, 1.0f);
    EXPECT_EQ(kQuad[5].m_fV, 1.0f);
    EXPECT_EQ(kQuad[0].m_uiColor, kTint.ToARGB());
}

TEST_F(ImmediateDrawTest, ThePainterPreloadsANewTextOnceAndDrawsLinesAsPairs)
{
    CQUIDesktop kDesktop;
    // With equal sizes the ratio of desktop to reference is 1, so it brings no scaling into the
    // coordinates below.
    kDesktop.SetSize(800, 600);
    kDesktop.SetReferenceSize(800, 600);
    CQWndUI kWidget;
    kWidget.SetDesktop(&kDesktop);
    CNiDraw kPainter;
    kPainter.SetOwner(&kWidget);
    CNiFont kFont(12, 0, "DejaVu Sans");
    ASSERT_TRUE(kPainter.Begin());
    EXPECT_TRUE(kPainter.IsInFrame());
    const CQStringW strText(u"Preload");
    kPainter.DrawText(strText, 7, 10, 10, 200, 40, 0, &kFont, 1, 1, 1, 1);
    kPainter.DrawText(strText, 7, 10, 10, 200, 40, 0, &kFont, 1, 1, 1, 1);
    // The same text with the same length counts once. Taking only 3 characters of it, "Pre", is a
    // different text and adds a second preload.
    EXPECT_EQ(kPainter.GetPreloadCount(), 1u);
    kPainter.DrawText(strText, 3, 10, 10, 200, 40, 0, &kFont, 1, 1, 1, 1);
    EXPECT_EQ(kPainter.GetPreloadCount(), 2u);

    // A filled box after text flushes the text first, so it shows above.
    Log().Clear();
    kPainter.FillRect(0, 0, 30, 30, 0, 0, 1, 1);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawPrimitive(4", "DrawPrimitive(6"}));

    Log().Clear();
    kPainter.DrawLine(10, 20, 110, 20, 1, 1, 1, 1, 0);
    // One line is sent as two parallel ones, vertices 0 and 1 and then 2 and 3, with the second
    // pair one pixel lower.
    EXPECT_EQ(Lines("DrawPrimitive("), (std::vector<std::string>{"DrawPrimitive(2, 0, 2)"}));
    const std::vector<TScreenVertex>& kLine = kPainter.GetPainter().GetVertices().GetLastVertices();
    ASSERT_EQ(kLine.size(), 4u);
    EXPECT_EQ(kLine[2].m_fY - kLine[0].m_fY, 1.0f);
    EXPECT_EQ(kLine[3].m_fY - kLine[1].m_fY, 1.0f);
    kPainter.End();
    EXPECT_FALSE(kPainter.IsInFrame());
}
}   // namespace
