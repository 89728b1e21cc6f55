/*
 * Builds bitmap font files byte by byte and checks how CQBitmapFont loads, measures and refuses
 * them, and how the font cache and the font variant choose among loaded fonts. TnofBuilder lays
 * out the header, the range table and the glyphs; a test loads the bytes from memory or writes
 * them to a test disk and goes through the cache. Order matters there: a good font loaded into the
 * empty cache becomes the default that later misses fall back to. FindCachedFont and the font
 * variant work through g_pFontCache, so a test sets it first and TearDown clears it. The last
 * tests use DejaVu Sans in place of handmade glyphs.
 */
#include "library/shell/draw/CQBitmapFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "library/foundation/CQTextVariants.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQFontCache.h"
#include "library/shell/draw/CQFontVariant.h"
#include "platform/font/GpuFont.h"
#include "tests/foundation/TestFilesScope.h"
#include "tools/tnof/TnofWriter.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// A bitmap font file laid out by hand.
class TnofBuilder
{
public:
    // Widths in pixels: space before the glyph, the glyph itself and space after it. Only fBody
    // has bitmap columns.
    struct TGlyph
    {
        float fLead, fBody, fTrail;
    };
    // Covers the codes from uFirst up to but not including uEnd. Build does not check that kGlyphs
    // holds uEnd - uFirst entries, so the caller has to keep them in step.
    struct TRange
    {
        uint16_t uFirst, uEnd;
        std::vector<TGlyph> kGlyphs;
    };

    // Version 1 stores the glyph widths as whole numbers, later versions as floats.
    int32_t m_iVersion = 2;
    uint32_t m_uFlags = 1;
    uint16_t m_uSize = 4;
    std::u16string m_strFace = u"Arial";
    uint16_t m_uLineHeight = 14;
    int32_t m_aiMetrics[3] = {11, 3, 9};
    std::vector<TRange> m_kRanges;
    // When false, the rest of the 50-character name is filled with 'x', so that no zero ends it.
    bool m_bTerminateFace = true;

    Bytes Build() const
    {
        Bytes k;
        U32(k, 0x666F6E74u);
        U32(k, uint32_t(m_iVersion));
        U32(k, m_uFlags);
        U16(k, m_uSize);
        U16(k, uint16_t(m_kRanges.size()));
        for (int i = 0; i < 50; ++i)
            U16(k, i < int(m_strFace.size()) ? m_strFace[size_t(i)] : (m_bTerminateFace ? 0 : u'x'));
        U16(k, m_uLineHeight);
        for (int32_t i : m_aiMetrics)
            U32(k, uint32_t(i));
        // The header takes 130 bytes: 16 up to the range count, 100 for the face name, 2 for the
        // line height and 12 for the metrics. Each range entry adds 8. Offsets count from the
        // start of the file and must be known before the table is written, hence this pass ahead
        // of the glyphs.
        size_t uOffset = 130 + 8 * m_kRanges.size();
        std::vector<size_t> kOffsets;
        for (const TRange& r : m_kRanges)
        {
            kOffsets.push_back(uOffset);
            // A glyph is three 4-byte widths and then its bitmap. With size 4 and body 5, 'A'
            // takes 12 + 20 = 32 bytes, so from 138 on 'B' starts at 170. The rounding must match
            // the one used when the bitmap is written, or later offsets would be wrong.
            for (const TGlyph& g : r.kGlyphs)
                uOffset += 12 + size_t(m_uSize) * size_t(std::lround(g.fBody));
        }
        for (size_t i = 0; i < m_kRanges.size(); ++i)
        {
            U16(k, m_kRanges[i].uFirst);
            U16(k, m_kRanges[i].uEnd);
            U32(k, uint32_t(kOffsets[i]));
        }
        for (const TRange& r : m_kRanges)
        {
            for (const TGlyph& g : r.kGlyphs)
            {
                for (float f : {g.fLead, g.fBody, g.fTrail})
                {
                    if (m_iVersion > 1)
                    {
                        // Stores the bits of the float unchanged, so the loader can be expected to
                        // return exactly the same value.
                        uint32_t u;
                        memcpy(&u, &f, 4);
                        U32(k, u);
                    }
                    else
                        U32(k, uint32_t(int32_t(f)));
                }
                // One byte per pixel, m_uSize rows of the rounded body width, all of the same
                // grey.
                k.insert(k.end(), size_t(m_uSize) * size_t(std::lround(g.fBody)), 0x80);
            }
        }
        return k;
    }

private:
    static void U16(Bytes& k, uint32_t u)
    {
        // Low byte first; U32 builds on this and writes its low half first.
        k.push_back(uint8_t(u));
        k.push_back(uint8_t(u >> 8));
    }
    static void U32(Bytes& k, uint32_t u)
    {
        U16(k, u & 0xFFFF);
        U16(k, u >> 16);
    }
};

// 'A' (lead 1.2, body 5, trail 0.4) and 'B' (0.3, 6, 1.1).
TnofBuilder TwoLetters()
{
    TnofBuilder b;
    b.m_kRanges.push_back({u'A', u'C', {{1.2f, 5.0f, 0.4f}, {0.3f, 6.0f, 1.1f}}});
    return b;
}

class BitmapFont : public ::testing::Test
{
protected:
    // A file written under a bare name, such as "good.fnt", is loaded through the cache as
    // "FONTS/good.fnt".
    BitmapFont() : m_kDisk("tnof", "FONTS/") {}
    // The global pointer would outlive m_kCache, which dies with the fixture, and leave later
    // tests with a dangling cache.
    void TearDown() override
    {
        if (g_pFontCache == &m_kCache)
            g_pFontCache = nullptr;
    }
    void Write(const char* pszName, const Bytes& k)
    {
        m_kDisk.Write(pszName, std::string(k.begin(), k.end()));
    }
    TestDiskFiles m_kDisk;
    CQFontCache m_kCache;
};

TEST_F(BitmapFont, WidthsAddLeadBodyAndTrailRoundedOnce)
{
    CQBitmapFont kFont;
    const Bytes k = TwoLetters().Build();
    ASSERT_TRUE(kFont.LoadFromMemory(k.data(), k.size()));
    // 1.2 + 5 + 0.4 + 0.3 + 6 = 12.9 -> 13 (the last trail left out).
    EXPECT_EQ(kFont.GetTextWidth(u"AB", 0), 13);
    // The second argument limits the number of characters, so only "AB" is measured; 0 measures
    // the whole string.
    EXPECT_EQ(kFont.GetTextWidth(u"ABBA", 2), 13);
    // One character omits its trail: 6.2 -> 6; its advance keeps it: 6.6 -> 7.
    EXPECT_EQ(kFont.GetTextWidth(u"A", 0), 6);
    EXPECT_EQ(kFont.GetCharWidth(u'A'), 7);
    // Characters without a glyph add nothing.
    EXPECT_EQ(kFont.GetTextWidth(u"AzB", 0), 13);   // 6.6 + 0 + 6.3
    EXPECT_EQ(kFont.GetCharWidth(u'z'), 0);
    EXPECT_EQ(kFont.GetTextWidth(nullptr, 0), 0);
    EXPECT_EQ(kFont.GetSize(), 4);
    EXPECT_EQ(kFont.GetHeight(), 14);
    EXPECT_STREQ(kFont.GetFaceName(), "Arial");
    EXPECT_EQ(kFont.GetMetric1(), 11);
    EXPECT_EQ(kFont.GetMetric2(), 3);
    EXPECT_TRUE(kFont.TestStyleBit0());   // header flag bit 0 set: style bit 0 stays clear
    ASSERT_NE(kFont.FindGlyph(u'B'), nullptr);
    // Size 4 times body width 6 gives 24 pixels of one byte.
    EXPECT_EQ(kFont.FindGlyph(u'B')->m_kBitmap.size(), 24u);
}

TEST_F(BitmapFont, IntegerWidthsAndTheFlagsBit)
{
    TnofBuilder b = TwoLetters();
    b.m_iVersion = 1;
    b.m_uFlags = 0;
    // The widths are whole numbers because Build casts them to integers for version 1: 1 + 5 + 2 +
    // 0 + 6 = 14, again without the last trail.
    b.m_kRanges[0].kGlyphs = {{1, 5, 2}, {0, 6, 1}};
    CQBitmapFont kFont;
    const Bytes k = b.Build();
    ASSERT_TRUE(kFont.LoadFromMemory(k.data(), k.size()));
    EXPECT_EQ(kFont.GetTextWidth(u"AB", 0), 14);
    // Header flag bit 0 clear sets style bit 0, which the test reads as "clear" false.
    EXPECT_FALSE(kFont.TestStyleBit0());
}

TEST_F(BitmapFont, SetExtraValueKeepsOnlyValuesBelowAHundred)
{
    CQBitmapFont kFont;
    kFont.SetExtraValue(150);
    // 150 is ignored, not reduced to 99: the initial 0 stays.
    EXPECT_EQ(kFont.GetExtraValue(), 0);
    kFont.SetExtraValue(99);
    EXPECT_EQ(kFont.GetExtraValue(), 99);
}

// Files that are refused, each from a good one changed in one way.
struct TBadFont
{
    const char* pszName;
    // Gets the builder as well as the finished bytes, so a case can patch the bytes or build them
    // anew. As a plain function pointer it takes only lambdas without captures.
    void (*pfnSpoil)(TnofBuilder&, Bytes&);
};

// gtest finds this function through the namespace of TBadFont and prints the case name with it,
// instead of the raw bytes of the struct.
void PrintTo(const TBadFont& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class BitmapFontRefuses : public ::testing::TestWithParam<TBadFont>
{
};

TEST_P(BitmapFontRefuses, AndKeepsNoGlyph)
{
    TnofBuilder b = TwoLetters();
    Bytes k = b.Build();
    GetParam().pfnSpoil(b, k);
    CQBitmapFont kFont;
    EXPECT_FALSE(kFont.LoadFromMemory(k.data(), k.size()));
    // A refused file must leave nothing behind, even if the fault comes late: CutInsideABitmap
    // fails in the bitmap of 'B', when 'A' is already complete.
    EXPECT_EQ(kFont.GetGlyphCount(), 0u);
    EXPECT_EQ(kFont.GetSize(), 0);
}

// Overwrites in place at offset o, where the builder's U16 appends.
void PutU16(Bytes& k, size_t o, uint16_t u)
{
    k[o] = uint8_t(u);
    k[o + 1] = uint8_t(u >> 8);
}

void PutU32(Bytes& k, size_t o, uint32_t u)
{
    PutU16(k, o, uint16_t(u));
    PutU16(k, o + 2, uint16_t(u >> 16));
}

// The offsets follow from the layout for a single range. The range count is at 14, the end code at
// 132 and the glyph offset at 134; the first glyph starts at 138 with its lead, and its body is at
// 142. An end code of 'A' equals the first code and makes the range empty. 60000 ranges would need
// 480000 bytes of table, and a body of 8388608 would need 4 times that many bytes of bitmap, both
// far beyond this file.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapFontRefuses,
    ::testing::Values(
        TBadFont{"BadMagic", [](TnofBuilder&, Bytes& k) { k[0] = 'x'; }},
        TBadFont{"ShortHeader", [](TnofBuilder&, Bytes& k) { k.resize(100); }},
        TBadFont{"FirstNotBeforeEnd", [](TnofBuilder&, Bytes& k) { PutU16(k, 132, u'A'); }},
        TBadFont{"RangeTableOutsideTheFile", [](TnofBuilder&, Bytes& k) { PutU16(k, 14, 60000); }},
        TBadFont{"GlyphOffsetOutsideTheFile", [](TnofBuilder&, Bytes& k) { PutU32(k, 134, 0x7FFFFFF0u); }},
        TBadFont{"CutInsideABitmap", [](TnofBuilder&, Bytes& k) { k.resize(k.size() - 3); }},
        TBadFont{"NegativeBody", [](TnofBuilder&, Bytes& k) { PutU32(k, 142, 0xC0A00000u); }},   // -5.0f
        TBadFont{"NotANumberWidth", [](TnofBuilder&, Bytes& k) { PutU32(k, 138, 0x7FC00000u); }},
        TBadFont{"HugeBodyWidth", [](TnofBuilder&, Bytes& k) { PutU32(k, 142, 0x4B000000u); }},   // 8388608.0f
        TBadFont{"UnterminatedFaceName",
                 [](TnofBuilder& b, Bytes& k) {
                     b.m_bTerminateFace = false;
                     k = b.Build();
                 }}),
    [](const ::testing::TestParamInfo<TBadFont>& info) { return info.param.pszName; });

TEST_F(BitmapFont, ABadFileGivesTheDefaultFontAndAMissingOneNothing)
{
    Write("good.fnt", TwoLetters().Build());
    Bytes kBad = TwoLetters().Build();
    // Damages the second byte of the magic number, so the file exists but cannot be loaded.
    kBad[1] = 'X';
    Write("bad.fnt", kBad);
    EXPECT_EQ(m_kCache.LoadFont("FONTS/bad.fnt"), nullptr);   // no default yet
    CQFont* pGood = m_kCache.LoadFont("FONTS/good.fnt");
    ASSERT_NE(pGood, nullptr);
    EXPECT_EQ(m_kCache.GetDefaultFont(), pGood);
    // The same call gave null above; the only difference is that a default font now exists. A
    // missing file gives null even so.
    EXPECT_EQ(m_kCache.LoadFont("FONTS/bad.fnt"), pGood);
    EXPECT_EQ(m_kCache.LoadFont("FONTS/missing.fnt"), nullptr);
    // Neither the bad nor the missing file leaves an entry in the cache.
    EXPECT_EQ(m_kCache.GetFontCount(), 1u);
}

TEST_F(BitmapFont, FindCachedFontMatchesFaceInAnyCaseAndFlagsExactly)
{
    TnofBuilder b = TwoLetters();
    b.m_uSize = 12;
    Write("arial12.fnt", b.Build());
    CQBitmapFont* pArial = CQBitmapFont::DynamicCast(m_kCache.LoadFont("FONTS/arial12.fnt"));
    ASSERT_NE(pArial, nullptr);
    ASSERT_EQ(pArial->GetStyleFlags(), 0u);
    // FindCachedFont has no cache parameter and searches the global one.
    g_pFontCache = &m_kCache;
    EXPECT_EQ(FindCachedFont("arial", 12, 0), pArial);
    EXPECT_EQ(FindCachedFont("ARIAL", 12, 0), pArial);
    // No font of flags 2 or size 10: the base cache creates none and gives the default.
    EXPECT_EQ(FindCachedFont("arial", 12, 2), m_kCache.GetDefaultFont());
    EXPECT_EQ(FindCachedFont(nullptr, 0, 0), m_kCache.GetDefaultFont());

    // A second font, bold: found by flags 2 only.
    TnofBuilder kBold = TwoLetters();
    kBold.m_uSize = 12;
    Write("arial12b.fnt", kBold.Build());
    CQBitmapFont* pBold = CQBitmapFont::DynamicCast(m_kCache.LoadFont("FONTS/arial12b.fnt"));
    ASSERT_NE(pBold, nullptr);
    // Built like the first file, this font would load with style flags 0 as well, so boldness is
    // set by hand and is all that tells the two apart.
    pBold->SetStyleFlagsForTest(QFONT_STYLE_BOLD);
    EXPECT_EQ(FindCachedFont("arial", 12, 2), pBold);
    // The bold font must not hide the plain one of the same face and size.
    EXPECT_EQ(FindCachedFont("arial", 12, 0), pArial);
}

TEST_F(BitmapFont, TheFontVariantNamesFaceSizeAndBoldness)
{
    TnofBuilder b = TwoLetters();
    b.m_uSize = 12;
    Write("a.fnt", b.Build());
    Write("b.fnt", b.Build());
    CQBitmapFont* pPlain = CQBitmapFont::DynamicCast(m_kCache.LoadFont("FONTS/a.fnt"));
    CQBitmapFont* pBold = CQBitmapFont::DynamicCast(m_kCache.LoadFont("FONTS/b.fnt"));
    ASSERT_TRUE(pPlain && pBold);
    pBold->SetStyleFlagsForTest(QFONT_STYLE_BOLD);
    g_pFontCache = &m_kCache;
    font kFont;
    // The text is the face, a comma and the size, with a trailing b for bold; ToValueText gives
    // the same form back.
    ASSERT_TRUE(kFont.Parse(CQString("Arial,12b")));
    EXPECT_EQ(kFont.m_pFont, pBold);
    EXPECT_STREQ(kFont.ToValueText().GetText(), "Arial,12b");
    // Assigning a string variant is expected to read the text just as Parse does.
    ASSERT_TRUE(kFont.AssignFrom(str(CQString("Arial,12"))));
    EXPECT_EQ(kFont.m_pFont, pPlain);
    // Without a size the text is refused, and the font from the earlier success is dropped, not
    // kept.
    EXPECT_FALSE(kFont.Parse(CQString("Arial")));
    EXPECT_EQ(kFont.m_pFont, nullptr);
}

TEST_F(BitmapFont, TheWritersDejaVuGlyphsLoadWithTheWritersWidths)
{
    TTnofFont kWritten;
    // Reads the DejaVu file from the system's font directory, so the test fails where that font is
    // not installed. The codes run from 32 up to but not including 127, which gives the 95 widths
    // expected below.
    ASSERT_TRUE(WriteTnofFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", 16, 32, 127,
                              kWritten));
    Write("dejavu16.fnt", kWritten.m_kBytes);
    CQBitmapFont* pFont = CQBitmapFont::DynamicCast(m_kCache.LoadFont("FONTS/dejavu16.fnt"));
    ASSERT_NE(pFont, nullptr);
    EXPECT_STREQ(pFont->GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(pFont->GetSize(), 16);
    EXPECT_EQ(pFont->GetHeight(), kWritten.m_uLineHeight);
    ASSERT_EQ(kWritten.m_kWidths.size(), 95u);
    for (const TTnofGlyphWidths& w : kWritten.m_kWidths)
    {
        const TBitmapGlyph* pGlyph = pFont->FindGlyph(char16_t(w.m_uCode));
        ASSERT_NE(pGlyph, nullptr) << w.m_uCode;
        // Exact comparison of floats is right here, because the widths travel through the file as
        // unchanged bits.
        EXPECT_EQ(pGlyph->m_fLead, w.m_fLead);
        EXPECT_EQ(pGlyph->m_fBody, w.m_fBody);
        EXPECT_EQ(pGlyph->m_fTrail, w.m_fTrail);
        // Adding 0.5 and cutting to int rounds the sum once, after the three parts are added, as
        // the font does.
        EXPECT_EQ(pFont->GetCharWidth(char16_t(w.m_uCode)), int(w.m_fLead + w.m_fBody + w.m_fTrail + 0.5f));
    }
    // "Hi": H's whole advance and i without its trail.
    const TTnofGlyphWidths& h = kWritten.m_kWidths[u'H' - 32];
    const TTnofGlyphWidths& i = kWritten.m_kWidths[u'i' - 32];
    EXPECT_EQ(pFont->GetTextWidth(u"Hi", 0), int(h.m_fLead + h.m_fBody + h.m_fTrail + i.m_fLead + i.m_fBody + 0.5f));
    // The advances are DejaVu's at 16 pixels: 'H' is about 12 wide.
    EXPECT_NEAR(h.m_fLead + h.m_fBody + h.m_fTrail, 12.0, 1.5);
}

TEST(FontSubstitution, TheDefaultFontIsDrawnInDejaVuSans)
{
    TestFilesScope kFiles;
    kFiles.m_Files.AddContainer(new CQWinContainer("DATA/", QUANDOR_TEST_DATA "/../../data"));
    // This path is global state that outlives the test, so the last line replaces it.
    SetFontSubstitutionPath("DATA/fonts/subst.ini");
    // Only the face is exchanged; the requested size comes through unchanged.
    const TFontRequest kRequest = SubstituteFont(CQString("Tahoma"), 12, false);
    EXPECT_STREQ(kRequest.m_strFace.GetText(), "DejaVu Sans");
    EXPECT_EQ(kRequest.m_iSize, 12);
    // Asks for Tahoma by name, so the family name below shows that CNiFont applies the
    // substitution itself.
    CNiFont kFont(12, 0, "Tahoma");
    ASSERT_NE(kFont.GetFontObject(), nullptr);
    EXPECT_STREQ(kFont.GetFontObject()->GetFamilyName(), "DejaVu Sans");
    SetFontSubstitutionPath("");
}
}  // namespace
