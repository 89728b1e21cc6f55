#include "library/foundation/CQText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQFontService.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/foundation/TestFixedFont.h"

namespace
{
// Scales by handing out fonts of twice the advance and a scale of m_fScale.
class FakeFontService : public CQFontService
{
public:
    FakeFontService() : m_Scaled(2.0f)
    {
        m_ColorTable.SetVar(CQSID("gold"), colora(1.0f, 0.5f, 0.0f, 1.0f));
        m_ColorTable.GetChild(CQSID("ui"), true)->SetVar(CQSID("warn"), colora(0.2f, 0.4f, 0.6f, 0.8f));
        g_pFontService = this;
    }
    ~FakeFontService() override { g_pFontService = nullptr; }
    CQFont* ScaleFont(CQFont* pFont) override
    {
        if (!m_bDoubleFonts)
            return pFont;
        // The same style in the doubled set.
        return m_Scaled.GetFont(pFont->IsBold(), pFont->IsItalic());
    }
    float GetScale() const override { return m_fScale; }
    CQVarObject* GetColorTable() override { return &m_ColorTable; }

    FixedFontSet m_Scaled;
    CQVarList m_ColorTable;
    bool m_bDoubleFonts = false;
    float m_fScale = 1.0f;
};

int Byte(float f)
{
    return static_cast<int>(f * 255.0f + 0.5f);
}

// Runs as "[text]" plus b, i, c=r,g,b,a (when not white), t=tab, l=link;
// a line break is "|".
std::string Describe(const CQText& text)
{
    std::string out;
    for (const TextRun& run : text.GetRuns())
    {
        if (!out.empty())
            out += ' ';
        if (run.m_bLineBreak)
        {
            out += '|';
            continue;
        }
        char szText[256] = {};
        Utf16ToUtf8(run.m_pText, static_cast<size_t>(run.m_iCount), szText, sizeof(szText) - 1);
        out += '[' + std::string(szText) + ']';
        if (run.m_bBold)
            out += 'b';
        if (run.m_bItalic)
            out += 'i';
        int aiColor[4] = {Byte(run.m_afColor[0]), Byte(run.m_afColor[1]), Byte(run.m_afColor[2]), Byte(run.m_afColor[3])};
        if (aiColor[0] != 255 || aiColor[1] != 255 || aiColor[2] != 255 || aiColor[3] != 255)
            out += "c=" + std::to_string(aiColor[0]) + ',' + std::to_string(aiColor[1]) + ',' +
                   std::to_string(aiColor[2]) + ',' + std::to_string(aiColor[3]);
        if (run.m_iTabPos != 0)
            out += "t=" + std::to_string(run.m_iTabPos);
        if (!run.m_strLink.IsEmpty())
        {
            char szLink[256] = {};
            Utf16ToUtf8(run.m_strLink.GetText(), static_cast<size_t>(run.m_strLink.GetLength()), szLink,
                        sizeof(szLink) - 1);
            out += "l=" + std::string(szLink);
        }
    }
    return out;
}

CQStringW FromUtf8(const char* pszText)
{
    return CQStringW::FromUtf8(pszText);
}

struct LayoutCase
{
    const char* m_pszText;
    int m_iWidth;
    const char* m_pszRuns;
};

void CheckLayout(const LayoutCase* pCases, size_t uCount)
{
    FakeFontService service;
    FixedFontSet fonts;
    for (size_t i = 0; i < uCount; ++i)
    {
        const LayoutCase& c = pCases[i];
        CQText text;
        text.SetFonts(&fonts);
        text.SetText(FromUtf8(c.m_pszText), c.m_iWidth);
        EXPECT_EQ(Describe(text), c.m_pszRuns) << c.m_pszText << " in " << c.m_iWidth;
        // Sequence numbers count every run from 1; runs point into the text.
        uint32_t uSequence = 1;
        const char16_t* pBegin = text.GetText().GetText();
        for (const TextRun& run : text.GetRuns())
        {
            EXPECT_EQ(run.m_uSequence, uSequence++) << c.m_pszText;
            EXPECT_EQ(run.m_pIcon, nullptr);
            EXPECT_GE(run.m_pText, pBegin);
            EXPECT_LE(run.m_pText + run.m_iCount, pBegin + text.GetText().GetLength());
            if (run.m_bLineBreak)
            {
                EXPECT_EQ(run.m_iCount, 0);
            }
        }
    }
}
}

TEST(CQTextTest, MarkupTags)
{
    const LayoutCase aCases[] = {
        {"<b>A</b>B", 1000, "[A]b [B]"},
        {"<color=255,0,0>red</> plain", 1000, "[red]c=255,0,0,255 [ plain]"},
        {"<color=255,0,0,128>x", 1000, "[x]c=255,0,0,128"},
        {"<color=10,20>x", 1000, "[x]c=0,0,0,0"},
        {"<color 0;255;0>x", 1000, "[x]c=0,255,0,255"},
        {"<color=300,0,0>x", 1000, "[x]c=255,0,0,255"},
        {"a<nl>b", 1000, "[a] | [b]"},
        {"a<BR>b", 1000, "[a] | [b]"},
        {"a< Nl >b", 1000, "[a] | [b]"},
        {"<tab=100>x", 1000, "[x]t=100"},
        {"<tab= 40>x<tab=5>y z", 1000, "[x]t=40 [y z]t=5"},
        {"1 < 2", 1000, "[1 < 2]"},
        {"a<b", 1000, "[a<b]"},
        {"<bold>x", 1000, "[<bold>x]"},
        {"<b1>x", 1000, "[x]b"},
        {"<what>x", 1000, "[<what>x]"},
        {"<p>x", 1000, "[x]"},
        {"<i>a<b>b</>c</>d", 1000, "[a]i [b]bi [c]i [d]"},
        {"<b><i>x<normal>y</>z", 1000, "[x]bi [y] [z]bi"},
        {"</>x</ anything>y", 1000, "[x] [y]"},
        {"<link=http://q/a b>go</> on", 1000, "[go]l=http://q/a b [ on]"},
        {"<link=outer><link=inner>a</>b</>c", 1000, "[a]l=inner [b]l=outer [c]"},
        {"<color=1,2,3>", 1000, ""},
        {"<B>x</B><I>y", 1000, "[x]b [y]i"},
    };
    CheckLayout(aCases, std::size(aCases));
}

TEST(CQTextTest, NamedColoursComeFromTheColourTable)
{
    const LayoutCase aCases[] = {
        {"<color=gold>x", 1000, "[x]c=255,127,0,255"},
        {"<color=ui.warn>x</>y", 1000, "[x]c=51,102,153,204 [y]"},
        {"<color=silver>x", 1000, "[x]c=0,0,0,0"},
        {"<color=ui.none>x", 1000, "[x]c=0,0,0,0"},
        // Only a lower-case first letter makes a name.
        {"<color=Gold>x", 1000, "[x]c=0,0,0,0"},
    };
    CheckLayout(aCases, std::size(aCases));

    // Without a user interface there is no table: transparent black.
    CQText text;
    text.SetText(CQStringW(u"<color=gold>x"), 1000);
    EXPECT_EQ(Describe(text), "[x]c=0,0,0,0");
}

TEST(CQTextTest, LineBreaking)
{
    // Regular characters are 10 wide.
    const LayoutCase aCases[] = {
        {"aaa bbb", 70, "[aaa bbb]"},
        {"aaa bbb", 50, "[aaa ] | [bbb]"},
        {"aa bb cc dd", 60, "[aa bb ] | [cc dd]"},
        // No break opportunity: cut at the width.
        {"abcdefghij", 35, "[abc] | [def] | [ghi] | [j]"},
        {"x<nl>abcdefgh", 35, "[x] | [abc] | [def] | [gh]"},
        {"ab", 5, "[a] | [b]"},
        {"<tab=30>abc def", 60, "[abc ]t=30 | [def]"},
        // Ideographs break anywhere, but not before an ideographic full stop.
        {"一二三四五六", 35, "[一二三] | [四五六]"},
        {"一二三。四", 35, "[一二] | [三。四]"},
        {"一二三四", 25, "[一二] | [三四]"},
        // Styles measure with their own fonts: bold is 12 wide.
        {"<b>abcd</b>e", 50, "[abcd]b | [e]"},
        // Only a piece that ends at a break opportunity stays on the line.
        {"ab<b>cd</b>", 40, "[ab] | [cd]b"},
        {"ab<b>c d</b>", 40, "[ab] [c ]b | [d]b"},
    };
    CheckLayout(aCases, std::size(aCases));
}

TEST(CQTextTest, MeasuringUsesScaledFontsAndScale)
{
    FakeFontService service;
    FixedFontSet fonts;
    const char16_t* pszText = u"abc";
    EXPECT_EQ(CQText::MeasureWidth(&fonts, false, false, pszText, 3), 30);
    EXPECT_EQ(CQText::MeasureWidth(&fonts, true, true, pszText, 3), 39);

    // Doubled fonts times a scale of one half measure as the originals.
    service.m_bDoubleFonts = true;
    service.m_fScale = 0.5f;
    EXPECT_EQ(CQText::MeasureWidth(&fonts, false, false, pszText, 3), 30);
    EXPECT_EQ(CQText::MeasureWidth(&fonts, true, false, pszText, 2), 24);

    // Rounded to the nearest integer.
    service.m_bDoubleFonts = false;
    service.m_fScale = 1.23f;
    EXPECT_EQ(CQText::MeasureWidth(&fonts, false, false, pszText, 1), 12);
    EXPECT_EQ(CQText::MeasureWidth(&fonts, false, false, pszText, 3), 37);

    int iFit = -1;
    int iBreak = -1;
    service.m_fScale = 1.0f;
    CQText::FitCharacters(&fonts, false, false, u"ab cd", 5, 42, iFit, iBreak);
    EXPECT_EQ(iFit, 4);
    EXPECT_EQ(iBreak, 3);
    CQText::FitCharacters(&fonts, false, false, u"ab cd", 5, 50, iFit, iBreak);
    EXPECT_EQ(iFit, 5);
    EXPECT_EQ(iBreak, 5);
    // A blank ends the piece even when it overhangs the room.
    CQText::FitCharacters(&fonts, false, false, u"abcd ef", 7, 40, iFit, iBreak);
    EXPECT_EQ(iFit, 4);
    EXPECT_EQ(iBreak, 5);
    CQText::FitCharacters(&fonts, false, false, u"abcd", 4, 5, iFit, iBreak);
    EXPECT_EQ(iFit, 0);
    EXPECT_EQ(iBreak, 0);
}

TEST(CQTextTest, RunFieldsAndStartingStyle)
{
    FakeFontService service;
    FixedFontSet fonts;
    fonts.m_bStartBold = true;
    CQText text;
    text.SetFonts(&fonts);
    text.SetColor(0.2f, 0.4f, 0.6f, 0.8f);
    text.SetText(CQStringW(u"ab</b>cd<nl><i>e"), 1000);
    ASSERT_EQ(text.GetRunCount(), 4);
    const TTextRunVector& runs = text.GetRuns();
    // The font set starts the layout bold; a closing tag with nothing open
    // changes nothing.
    EXPECT_TRUE(runs[0].m_bBold);
    EXPECT_EQ(runs[0].m_iCount, 2);
    EXPECT_EQ(runs[0].m_iWidth, 24);
    EXPECT_FLOAT_EQ(runs[0].m_afColor[1], 0.4f);
    EXPECT_FLOAT_EQ(runs[0].m_afColor[3], 0.8f);
    EXPECT_EQ(std::u16string(runs[1].m_pText, 2), u"cd");
    EXPECT_TRUE(runs[2].m_bLineBreak);
    EXPECT_EQ(runs[2].m_iWidth, 0);
    EXPECT_TRUE(runs[3].m_bBold && runs[3].m_bItalic);
    EXPECT_EQ(runs[3].m_iWidth, 13);
    EXPECT_EQ(runs[3].m_uReserved, 0u);

    text.SetFontSelectors(0, 9);
    EXPECT_EQ(text.GetFontSelector(0), 3);
    EXPECT_EQ(text.GetFontSelector(1), 9);
    text.SetFontSelectors(4, 0);
    EXPECT_EQ(text.GetFontSelector(0), 4);
    EXPECT_EQ(text.GetFontSelector(1), 9);
}

TEST(CQTextTest, AppendedTextLaysOutFreshAndKeepsRunsValid)
{
    FakeFontService service;
    FixedFontSet fonts;
    CQText text;
    text.SetFonts(&fonts);
    text.SetText(CQStringW(u"<b>ab<color=255,0,0>"), 1000);
    for (int i = 0; i < 20; ++i)
        text.AppendText(CQStringW(u"cd<nl>e"), 1000);
    EXPECT_EQ(text.GetText().GetLength(), 20 + 20 * 7);
    ASSERT_EQ(text.GetRunCount(), 1 + 20 * 3);
    // The appended parts start in the default style, not in the open tags.
    EXPECT_EQ(Describe(text).substr(0, 26), "[ab]b [cd] | [e] [cd] | [e");

    const char16_t* pBegin = text.GetText().GetText();
    const TTextRunVector& runs = text.GetRuns();
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ(runs[i].m_uSequence, i + 1);
        // Every run points into the current text, also after it was moved.
        ptrdiff_t iOffset = runs[i].m_pText - pBegin;
        ASSERT_GE(iOffset, 0);
        ASSERT_LE(iOffset + runs[i].m_iCount, text.GetText().GetLength());
    }
    EXPECT_EQ(runs[0].m_pText - pBegin, 3);
    EXPECT_EQ(std::u16string(runs.back().m_pText, 1), u"e");
    EXPECT_EQ(runs.back().m_pText - pBegin, 20 + 19 * 7 + 6);

    // With auto layout off the text is not appended; SetText waits for Layout
    // and drops the runs of the text it replaces (they pointed into it).
    text.SetAutoLayout(false);
    text.AppendText(CQStringW(u"zz"), 500);
    EXPECT_EQ(text.GetWidth(), 500);
    EXPECT_EQ(text.GetText().GetLength(), 160);
    EXPECT_EQ(text.GetRunCount(), 61);
    text.SetText(CQStringW(u"<i>q"), 500);
    EXPECT_EQ(text.GetRunCount(), 0);
    text.Layout();
    EXPECT_EQ(Describe(text), "[q]i");
}

TEST(CQTextTest, TextById)
{
    FakeFontService service;
    FixedFontSet fonts;
    CQText text;
    text.SetFonts(&fonts);
    // No table: the name itself.
    text.SetTextById("greeting", 1000);
    EXPECT_EQ(Describe(text), "[greeting]");

    CQTexts texts;
    texts.Add("greeting", CQStringW(u"<b>Hi</b> there"));
    text.SetTextById("greeting", 1000);
    EXPECT_EQ(Describe(text), "[Hi]b [ there]");
    EXPECT_STREQ(text.GetSourceName().GetText(), "greeting");
    EXPECT_EQ(text.GetWidth(), 1000);

    // A missing name shows as itself, never as the marker.
    text.SetTextById("missing_name", 40);
    EXPECT_EQ(std::u16string(text.GetText().GetText()), u"missing_name");
    EXPECT_EQ(Describe(text), "[miss] | [ing_] | [name]");
}
