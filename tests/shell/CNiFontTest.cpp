/*
 * Checks font creation, substitution, measuring and drawing against FreeType, which measures and
 * renders the same installed typefaces independently. A test builds a font cache through the
 * fixture, asks it for a font by name, point size and flags, and compares metrics or drawn pixels
 * with the oracle. Drawn text is read back from the vertices and textures a sprite has flushed, so
 * a sprite has to be ended before its output is inspected. The cache is published in a global
 * pointer and the lost state of fonts is global too, so teardown has to restore both.
 */
#include "library/shell/draw/CNiFont.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/font/GpuFont.h"
#include "platform/font/GpuSprite.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType on its own, the oracle of sizes and glyph images.
class FreeTypeOracle
{
public:
    FreeTypeOracle(const char* pcPath, int iPixels)
    {
        // The constructor reports no failure itself: a path that cannot be opened leaves the face
        // null. In the pixel size call, a width of 0 means the same as the height.
        FT_Init_FreeType(&m_pLibrary);
        FT_New_Face(m_pLibrary, pcPath, 0, &m_pFace);
        if (m_pFace)
            FT_Set_Pixel_Sizes(m_pFace, 0, FT_UInt(iPixels));
    }
    ~FreeTypeOracle()
    {
        // The face goes first because FT_Done_FreeType destroys the faces still belonging to the
        // library, after which the face pointer would dangle.
        if (m_pFace)
            FT_Done_Face(m_pFace);
        FT_Done_FreeType(m_pLibrary);
    }
    // The measuring and drawing methods use the face without checking it, so this has to hold
    // before any of them is called.
    bool IsOpen() const { return m_pFace != nullptr; }
    // FreeType metrics are in 1/64 pixel. Adding 63 before the shift rounds up, so 65 units become
    // (65 + 63) >> 6 = 2 pixels.
    int Ascent() const { return int((m_pFace->size->metrics.ascender + 63) >> 6); }
    // The descender is negative below the baseline, so it is negated and rounded up separately
    // from the ascent. Rounding the sum instead could come out one pixel smaller.
    int Height() const { return Ascent() + int((-m_pFace->size->metrics.descender + 63) >> 6); }
    int Advance(uint32_t c)
    {
        // Loading replaces the contents of the face's single glyph slot, so the advance has to be
        // read before another character is loaded.
        FT_Load_Char(m_pFace, c, FT_LOAD_DEFAULT);
        // Adding 32 rounds to the nearest pixel: 80 units (1.25) give 1, and 96 units (1.5) give
        // 2.
        return int((m_pFace->glyph->advance.x + 32) >> 6);
    }
    int Width(const char16_t* psz)
    {
        // Each advance is rounded before it is added and no kerning is applied, so a text's width
        // is exactly the sum of its characters' widths. One UTF-16 unit is taken as one character,
        // which rules out surrogate pairs.
        int iWidth = 0;
        for (; *psz; ++psz)
            iWidth += Advance(*psz);
        return iWidth;
    }
    // The text drawn with its pen starting at (x, baseline) into a canvas of coverage.
    void Draw(const char16_t* psz, int iX, int iBaseline, std::vector<int>& kCanvas, int iCanvasWidth)
    {
        // The canvas is stored row by row without padding, so its height follows from its size:
        // 8000 entries at width 200 are 40 rows.
        const int iCanvasHeight = int(kCanvas.size()) / iCanvasWidth;
        for (; *psz; ++psz) {
            FT_Load_Char(m_pFace, *psz, FT_LOAD_DEFAULT);
            FT_Render_Glyph(m_pFace->glyph, FT_RENDER_MODE_NORMAL);
            const FT_Bitmap& b = m_pFace->glyph->bitmap;
            for (int y = 0; y < int(b.rows); ++y)
                for (int x = 0; x < int(b.width); ++x) {
                    // The pen marks the glyph origin, not the bitmap's corner. bitmap_left shifts
                    // right from the pen, while bitmap_top counts upwards from the baseline and is
                    // therefore subtracted from a y that grows downwards.
                    const int cx = iX + m_pFace->glyph->bitmap_left + x;
                    const int cy = iBaseline - m_pFace->glyph->bitmap_top + y;
                    // Pixels outside the canvas are dropped. Inside it coverage is added, so where
                    // neighbouring glyphs overlap a value can exceed 255, as it can in
                    // RasteriseAlpha.
                    if (cx >= 0 && cy >= 0 && cx < iCanvasWidth && cy < iCanvasHeight)
                        kCanvas[size_t(cy) * iCanvasWidth + cx] += b.buffer[y * b.pitch + x];
                }
            // The pen moves by the same rounded advance as in Advance(), which keeps glyph
            // positions in step with Width().
            iX += int((m_pFace->glyph->advance.x + 32) >> 6);
        }
    }

private:
    FT_Library m_pLibrary = nullptr;
    FT_Face m_pFace = nullptr;
};

// A renderer on the recording system, a data tree and the program's font cache.
class FontTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // A fatal failure here keeps the test body from running, so the tests can use m_spRenderer
        // without checking it.
        ASSERT_NE(Make(), nullptr);
    }
    void TearDown() override
    {
        // The global pointer refers to this same object, so it is cleared right after the delete.
        // Resetting the fonts matters when a test stops early between ReleaseFonts and the next
        // measurement, since the lost state would otherwise reach the following test. The renderer
        // is torn down last.
        delete m_pCache;
        g_pFontCache = nullptr;
        SetFontSubstitutionPath("");
        ResetFonts();
        RendererFixture::TearDown();
    }
    CQNiFontCache& Cache(const char* pcSubst = "data/fonts/subst.ini", const char* pcFolder = "")
    {
        // Call this once per test, before Font(): TearDown deletes only the cache that m_pCache
        // points to at the end, and Font() uses that pointer unchecked.
        m_pCache = new CQNiFontCache(pcFolder, "english", pcSubst);
        g_pFontCache = m_pCache;
        return *m_pCache;
    }
    CNiFont* Font(const char* pcName, int iSize, uint32_t uiFlags)
    {
        return static_cast<CNiFont*>(m_pCache->CreateFont(pcName, iSize, uiFlags));
    }
    static int Weight(CNiFont* pFont) { return pFont->GetFontObject()->GetTextMetrics().m_iWeight; }
    static std::string Family(CNiFont* pFont) { return pFont->GetFontObject()->GetFamilyName(); }
    static int Height(const char* pcFace, int iPixels, uint32_t uiWeight)
    {
        // Widens the name character by character, which is correct for ASCII names only.
        std::u16string strFace(pcFace, pcFace + strlen(pcFace));
        // Asks for the face directly by pixel size, bypassing the cache and its substitution, so
        // the result can serve as the expected height of a substituted font. The size is passed
        // negated.
        return GpuFont::Create(nullptr, -iPixels, uiWeight, false, strFace.c_str())->GetTextMetrics().m_iHeight;
    }

    // Being a member, the tree outlives TearDown, so its files still exist while the cache is
    // deleted.
    TestDataTree m_kData;
    CQNiFontCache* m_pCache = nullptr;
};

TEST_F(FontTest, TwelvePointsAreSixteenPixels)
{
    EXPECT_EQ(16, FontPixelHeight(12));
    EXPECT_EQ(11, FontPixelHeight(8));    // 10.67 rounds up
    EXPECT_EQ(13, FontPixelHeight(10));   // 13.33 rounds down
    Cache("");
    CNiFont* pFont = Font("DejaVu Sans", 12, 0);
    // The oracle takes pixels while the font takes points, hence 16 here for the 12 above.
    // GetSize() still reports the 12 points asked for.
    FreeTypeOracle kOracle(DEJAVU_SANS, 16);
    ASSERT_TRUE(kOracle.IsOpen());
    EXPECT_EQ(kOracle.Height(), pFont->GetHeight());
    EXPECT_EQ(12, pFont->GetSize());
    EXPECT_STREQ("DejaVu Sans", pFont->GetName());
    EXPECT_EQ(kOracle.Advance('W'), pFont->GetCharWidth(u'W'));
    // The default font of the cache asks for a face this system lacks.
    CNiFont* pDefault = static_cast<CNiFont*>(m_pCache->GetDefaultFont());
    ASSERT_NE(nullptr, pDefault);
    EXPECT_STREQ("Tahoma", pDefault->GetName());
    EXPECT_EQ("DejaVu Sans", Family(pDefault));
}

TEST_F(FontTest, SubstitutionKeysPickFaceSizeAndWeight)
{
    // A key is a face name, optionally followed by a size, a "b" for bold, or both; the value has
    // the same form. The file is written before the cache is given its path.
    m_kData.Write("data/fonts/subst.ini", "[subst]\n"
                                          "Tahoma,b = DejaVu Sans Mono\n"
                                          "Verdana = DejaVu Serif,20b\n"
                                          "Arial = DejaVu Sans,14\n"
                                          "Courier,10 = DejaVu Sans Mono\n"
                                          "Georgia,9b = DejaVu Serif,8\n");
    Cache();
    struct Case
    {
        const char* pcName;
        int iSize;
        uint32_t uiFlags;
        const char* pcFamily;
        // Expected height in pixels, worked out from the substituted point size if the value has
        // one, else from the requested size. "DejaVu Serif,20b" gives 20 * 4 / 3 = 26.67, so 27,
        // whether 8 or 30 points were requested. "Courier,10" does not match a request for 11
        // points, which keeps its own size of 14.67, so 15, and falls back to DejaVu Sans.
        int iPixels;
        int iWeight;
    };
    const Case akCases[] = {
        // A bold key to a face alone: that face at normal weight.
        {"Tahoma", 12, QFONT_BOLD, "DejaVu Sans Mono", 16, 400},
        {"Tahoma", 12, 0, "DejaVu Sans", 16, 400},
        // A size with "b" makes any request that face and size in bold.
        {"Verdana", 8, 0, "DejaVu Serif", 27, 700},
        {"Verdana", 30, QFONT_BOLD, "DejaVu Serif", 27, 700},
        // Without "b": that face and size at normal weight.
        {"Arial", 12, QFONT_BOLD, "DejaVu Sans", 19, 400},
        {"Courier", 10, 0, "DejaVu Sans Mono", 13, 400},
        {"Courier", 11, 0, "DejaVu Sans", 15, 400},
        {"Georgia", 9, QFONT_BOLD, "DejaVu Serif", 11, 400},
        {"Georgia", 9, 0, "DejaVu Sans", 12, 400},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(std::string(k.pcName) + " " + std::to_string(k.iSize) + " " + std::to_string(k.uiFlags));
        CNiFont* pFont = Font(k.pcName, k.iSize, k.uiFlags);
        EXPECT_EQ(k.pcFamily, Family(pFont));
        EXPECT_EQ(k.iWeight, Weight(pFont));
        // Family and weight alone would not reveal a wrong size, so the height is compared with
        // that of a font made directly at the expected pixel size.
        EXPECT_EQ(Height(k.pcFamily, k.iPixels, uint32_t(k.iWeight)), pFont->GetHeight());
        // The request itself is kept.
        EXPECT_STREQ(k.pcName, pFont->GetName());
        EXPECT_EQ(k.iSize, pFont->GetSize());
        // IsBold() reflects the request and not the face in use: bold Tahoma is drawn at weight
        // 400 yet still reports bold, and plain Verdana is drawn at 700 yet does not.
        EXPECT_EQ((k.uiFlags & QFONT_BOLD) != 0, pFont->IsBold());
    }
}

TEST_F(FontTest, MissingSubstitutionFileLeavesTheRequest)
{
    Cache("data/fonts/none.ini");
    CNiFont* pFont = Font("DejaVu Serif", 12, QFONT_BOLD | QFONT_ITALIC);
    EXPECT_EQ("DejaVu Serif", Family(pFont));
    EXPECT_EQ(700, Weight(pFont));
    EXPECT_TRUE(pFont->GetFontObject()->GetTextMetrics().m_bItalic);
    EXPECT_TRUE(pFont->IsItalic());
    EXPECT_TRUE(pFont->IsFlag0Clear());
    EXPECT_FALSE(Font("DejaVu Serif", 12, QFONT_FLAG_0)->IsFlag0Clear());
}

TEST_F(FontTest, TrailingSpacesMeasureWider)
{
    Cache("");
    CNiFont* pFont = Font("DejaVu Sans", 12, 0);
    FreeTypeOracle kOracle(DEJAVU_SANS, 16);
    // A count of 0 measures the whole string; it does not mean no characters.
    const int iWord = pFont->GetTextWidth(u"Hello", 0);
    EXPECT_EQ(kOracle.Width(u"Hello"), iWord);
    EXPECT_EQ(iWord + 2 * kOracle.Advance(' '), pFont->GetTextWidth(u"Hello  ", 0));
    // A count limits the text: "Hel".
    EXPECT_EQ(kOracle.Width(u"Hel"), pFont->GetTextWidth(u"Hello  ", 3));
    EXPECT_EQ(kOracle.Width(u"Hello") + kOracle.Advance(' '), pFont->GetTextWidth(u"Hello  ", 6));
    EXPECT_EQ(0, pFont->GetTextWidth(u"", 0));
}

TEST_F(FontTest, WrappedRectanglesAndAlignment)
{
    Cache("");
    CNiFont* pFont = Font("DejaVu Sans", 12, 0);
    GpuFont* pkFont = pFont->GetFontObject();
    FreeTypeOracle kOracle(DEJAVU_SANS, 16);
    const int iLine = kOracle.Height();
    const int iOne = kOracle.Width(u"one"), iTwo = kOracle.Width(u"two"), iSpace = kOracle.Advance(' ');

    struct Case
    {
        const char16_t* pcText;
        int iWidth;
        uint32_t uiFormat;
        int iLines;
        int iExtent;
    };
    // A width one pixel short of the full text forces a break only with GPU_DT_WORDBREAK; without
    // it the line overruns the rectangle and the full extent is reported. The space at a break
    // counts towards neither line. GPU_DT_SINGLELINE turns the carriage return and line feed into
    // ordinary characters with advances of their own.
    const Case akCases[] = {
        {u"one two", 1000, 0, 1, iOne + iSpace + iTwo},
        {u"one two", iOne + iSpace + iTwo - 1, GPU_DT_WORDBREAK, 2, std::max(iOne, iTwo)},
        {u"one two", iOne + iSpace + iTwo - 1, 0, 1, iOne + iSpace + iTwo},
        {u"one\ntwo", 1000, 0, 2, std::max(iOne, iTwo)},
        {u"one\r\ntwo", 1000, GPU_DT_SINGLELINE, 1, iOne + kOracle.Advance('\r') + kOracle.Advance('\n') + iTwo},
        {u"one two one", iOne, GPU_DT_WORDBREAK, 3, std::max(iOne, iTwo)},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(std::u16string(k.pcText).size());
        // The left and top edges are not zero, so the checks below can tell a resulting edge from
        // a bare width or height.
        GpuRect kRect{10, 20, 10 + k.iWidth, 500};
        EXPECT_EQ(k.iLines * iLine, pkFont->DrawText(nullptr, k.pcText, -1, &kRect, k.uiFormat | GPU_DT_CALCRECT, 0));
        EXPECT_EQ(10 + k.iExtent, kRect.right);
        EXPECT_EQ(20 + k.iLines * iLine, kRect.bottom);
    }

    // Drawn: the first glyph's rectangle shows where each line starts.
    GpuSprite kSprite(m_spRenderer->GetD3DDevice());
    // Draws "one" into a rectangle 200 wide and 100 high and returns the left edge of its first
    // glyph. Vertex 0 is the top left corner of the first glyph's rectangle.
    auto FirstX = [&](uint32_t uiFormat, int* piResult) {
        GpuRect kRect{100, 50, 300, 150};
        kSprite.Begin(GPU_SPRITE_ALPHABLEND);
        *piResult = DrawFontText(pFont, &kSprite, u"one", -1, &kRect, uiFormat, 0xFFFFFFFF);
        kSprite.End();
        return kSprite.GetFlushedVertices().at(0).m_fX;
    };
    // The vertex lies at the bitmap's edge while alignment places the pen, so the expected
    // positions need the left bearing of "o". The oracle class does not expose it, hence the
    // separate face.
    FT_Int iLeft = 0;
    {
        FT_Library pLibrary;
        FT_Face pFace;
        FT_Init_FreeType(&pLibrary);
        FT_New_Face(pLibrary, DEJAVU_SANS, 0, &pFace);
        FT_Set_Pixel_Sizes(pFace, 0, 16);
        FT_Load_Char(pFace, 'o', FT_LOAD_RENDER);
        iLeft = pFace->glyph->bitmap_left;
        FT_Done_Face(pFace);
        FT_Done_FreeType(pLibrary);
    }
    int iResult = 0;
    EXPECT_EQ(float(100 + iLeft), FirstX(GPU_DT_LEFT, &iResult));
    EXPECT_EQ(iLine, iResult);
    EXPECT_EQ(float(300 - iOne + iLeft), FirstX(GPU_DT_RIGHT, &iResult));
    EXPECT_EQ(float(100 + (200 - iOne) / 2 + iLeft), FirstX(GPU_DT_CENTER, &iResult));
    // Vertical placement reports the distance to the text's bottom.
    FirstX(GPU_DT_BOTTOM, &iResult);
    // The rectangle runs from 50 to 150, so bottom-aligned text ends 100 below its top whatever
    // the line height. For centred text with a line of, say, 19 pixels, the result is (100 - 19) /
    // 2 + 19 = 59.
    EXPECT_EQ(100, iResult);
    FirstX(GPU_DT_VCENTER, &iResult);
    EXPECT_EQ((100 - iLine) / 2 + iLine, iResult);

    // Text without width draws nothing.
    GpuRect kRect{0, 0, 100, 100};
    kSprite.Begin(GPU_SPRITE_ALPHABLEND);
    // Spaces count in GetTextWidth, yet a string made only of them gives 0 here, just like the
    // empty string.
    EXPECT_EQ(0, DrawFontText(pFont, &kSprite, u"   ", -1, &kRect, 0, 0xFFFFFFFF));
    EXPECT_EQ(0, DrawFontText(pFont, &kSprite, u"", -1, &kRect, 0, 0xFFFFFFFF));
    kSprite.End();
    EXPECT_TRUE(kSprite.GetFlushedVertices().size() > 0);   // the last batch with glyphs stays
}

// Rasterises the flushed rectangles of a sprite, sampling the device textures
// at pixel centres (glyph rectangles map texels one to one).
std::vector<int> RasteriseAlpha(const GpuSprite& kSprite, int iWidth, int iHeight)
{
    std::vector<int> kCanvas(size_t(iWidth) * iHeight, 0);
    const auto& kVertices = kSprite.GetFlushedVertices();
    const auto& kTextures = kSprite.GetFlushedTextures();
    for (size_t q = 0; q < kTextures.size(); ++q)
    {
        // Each rectangle is two triangles, so six vertices, and has one entry in the texture list.
        // Its first and last vertices are opposite corners, which is enough to recover position
        // and texture coordinates.
        const GpuSprite::TVertex& a = kVertices[q * 6];       // top left
        const GpuSprite::TVertex& d = kVertices[q * 6 + 5];   // bottom right
        GpuTexture* pTexture = kTextures[q];
        GpuSurfaceDesc kDesc;
        pTexture->GetLevelDesc(0, &kDesc);
        GpuLockedRect kLocked;
        pTexture->LockRect(0, &kLocked, nullptr, GpuLock::READONLY);
        for (int y = int(a.m_fY); y < int(d.m_fY); ++y)
            for (int x = int(a.m_fX); x < int(d.m_fX); ++x)
            {
                // The half pixel samples the middle of a texel. In a rectangle starting at x = 10
                // with its texture at texel 0, pixel 12 maps to 2.5 and truncates to 2; without
                // the half it would map to 2.0, where a tiny rounding error could select texel 1.
                const float fU = a.m_fU + (x + 0.5f - a.m_fX) / (d.m_fX - a.m_fX) * (d.m_fU - a.m_fU);
                const float fV = a.m_fV + (y + 0.5f - a.m_fY) / (d.m_fY - a.m_fY) * (d.m_fV - a.m_fV);
                const int tx = int(fU * kDesc.Width), ty = int(fV * kDesc.Height);
                const uint8_t* p = static_cast<const uint8_t*>(kLocked.pBits) + ty * kLocked.Pitch + tx * 4;
                // Only the texture's alpha byte is added, as it holds the glyph's coverage. Vertex
                // colour plays no part, so the result is comparable with the oracle's canvas.
                if (x >= 0 && y >= 0 && x < iWidth && y < iHeight)
                    kCanvas[size_t(y) * iWidth + x] += p[3];
            }
        pTexture->UnlockRect(0);
    }
    return kCanvas;
}

TEST_F(FontTest, LabelMatchesFreeTypesOwnRendering)
{
    Cache("");
    CNiFont* pFont = Font("DejaVu Sans", 12, 0);
    GpuSprite kSprite(m_spRenderer->GetD3DDevice());
    GpuRect kRect{3, 2, 200, 40};
    const char16_t* pcLabel = u"Quandor, gy!";
    ASSERT_TRUE(kSprite.Begin(GPU_SPRITE_ALPHABLEND | GPU_SPRITE_SORT_TEXTURE));
    DrawFontText(pFont, &kSprite, pcLabel, -1, &kRect, 0, 0xFFFFFFFF);
    ASSERT_TRUE(kSprite.End());
    const int iW = 200, iH = 40;
    std::vector<int> kDrawn = RasteriseAlpha(kSprite, iW, iH);

    FreeTypeOracle kOracle(DEJAVU_SANS, 16);
    std::vector<int> kExpected(size_t(iW) * iH, 0);
    // Left-aligned text starts its pen at the rectangle's left edge, 3, and its baseline lies one
    // ascent below the top edge, 2.
    kOracle.Draw(pcLabel, 3, 2 + kOracle.Ascent(), kExpected, iW);
    int iWorst = 0;
    long lInk = 0;
    for (size_t i = 0; i < kDrawn.size(); ++i)
    {
        iWorst = std::max(iWorst, std::abs(kDrawn[i] - kExpected[i]));
        lInk += kExpected[i];
    }
    // Two empty canvases would also match, so the oracle has to supply more ink than 20 fully
    // covered pixels, 5100 in total.
    EXPECT_GT(lInk, 255 * 20);   // the oracle drew something to compare with
    // The worst single pixel is judged, not an average, so even one misplaced glyph fails. One
    // level of 255 is allowed as a rounding difference.
    EXPECT_LE(iWorst, 1);
}

TEST_F(FontTest, LossAndResetKeepMetrics)
{
    Cache("");
    CNiFont* pFont = Font("DejaVu Sans", 12, 0);
    GpuSprite kSprite(m_spRenderer->GetD3DDevice());
    GpuRect kRect{0, 0, 200, 40};
    kSprite.Begin(GPU_SPRITE_ALPHABLEND);
    DrawFontText(pFont, &kSprite, u"Lost", -1, &kRect, 0, 0xFFFFFFFF);
    kSprite.End();
    // The pixels are copied out before the release, because the page texture they come from is
    // gone afterwards.
    const std::vector<int> kBefore = RasteriseAlpha(kSprite, 200, 40);
    GpuFont* pkFont = pFont->GetFontObject();
    ASSERT_EQ(1u, pkFont->GetPageCount());
    ASSERT_NE(nullptr, pkFont->GetPageTexture(0));
    const int iHeight = pFont->GetHeight(), iWidth = pFont->GetTextWidth(u"Lost", 0);

    ReleaseFonts();
    kSprite.OnLostDevice();
    // These checks have to precede the GetTextWidth call, which ends the lost state. The height is
    // read from the font object's stored metrics, which survive without a texture.
    EXPECT_TRUE(AreFontsLost());
    EXPECT_EQ(nullptr, pkFont->GetPageTexture(0));
    EXPECT_EQ(iHeight, pkFont->GetTextMetrics().m_iHeight);
    // Measuring while lost resets the fonts first.
    EXPECT_EQ(iWidth, pFont->GetTextWidth(u"Lost", 0));
    EXPECT_FALSE(AreFontsLost());
    ASSERT_NE(nullptr, pkFont->GetPageTexture(0));

    kSprite.Begin(GPU_SPRITE_ALPHABLEND);
    DrawFontText(pFont, &kSprite, u"Lost", -1, &kRect, 0, 0xFFFFFFFF);
    kSprite.End();
    // Compares every pixel exactly, so the glyphs have to be rebuilt and placed just as they were
    // before the loss.
    EXPECT_EQ(kBefore, RasteriseAlpha(kSprite, 200, 40));
    EXPECT_EQ(iHeight, pFont->GetHeight());
}

TEST_F(FontTest, FontFolderFilesAreInstalled)
{
    std::ifstream kIn("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The string takes the file's bytes unchanged, including zeros.
    const std::string strFace((std::istreambuf_iterator<char>(kIn)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(strFace.empty());
    m_kData.Write("data/fonts/mono.ttf", strFace);
    m_kData.Write("data/fonts/readme.txt", "not a font");
    m_kData.Write("data/fonts/sub/keep.ttf", strFace);
    // Of the three files only mono.ttf counts: the text file is no font, and the valid font in the
    // subfolder shows that the search does not descend.
    EXPECT_EQ(1u, Cache("", "data/fonts/").GetPrivateFontCount());
}
} // namespace
