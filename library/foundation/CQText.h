#pragma once
// A wide text with inline markup laid out into lines of styled runs that fit
// a width. Tags: <b>, <i>, <normal>, <color=r,g,b[,a]> or <color=name>,
// <tab=n>, <nl>, <br>, <p> (ignored), <link=target>, and </...>, which closes
// the most recent open tag of the saving kinds. Anything else is text.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

class CQFontSet;
struct TTextIconEntry;

struct TextRun
{
    uint32_t m_uSequence = 0;                  // from 1 in each layout, line breaks included
    const TTextIconEntry* m_pIcon = nullptr;   // null in every run the markup produces
    const char16_t* m_pText = nullptr;         // first character, inside the laid-out text
    int32_t m_iCount = 0;
    int32_t m_iTabPos = 0;                     // x set by a preceding tab tag, else 0
    float m_afColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_bBold = false;
    bool m_bItalic = false;
    bool m_bLineBreak = false;                 // carries no text
    int32_t m_iWidth = 0;
    CQStringW m_strLink;
    uint32_t m_uReserved = 0;
};

using TTextRunVector = std::vector<TextRun, CQSTLAllocator<TextRun>>;

class CQText : public CQObject
{
    QCLASS_DECLARE(CQText)

public:
    CQText() = default;
    CQText(const CQText&) = delete;
    CQText& operator=(const CQText&) = delete;
    ~CQText() override = default;

    // The text of the name in g_Texts (no marker), else the name itself.
    virtual void SetTextById(const char* pszName, int iWidth);
    virtual void SetText(const CQStringW& text, int iWidth);
    // With auto layout on: lays out the appended text on its own (default
    // style, x = 0) and adds its runs after the existing ones. With auto
    // layout off only the width is taken.
    virtual void AppendText(const CQStringW& text, int iWidth);
    virtual void SetFonts(CQFontSet* pFonts);
    virtual void SetColor(float fRed, float fGreen, float fBlue, float fAlpha);
    // A 0 keeps the current value.
    virtual void SetFontSelectors(int iFirst, int iSecond);

    void Layout();
    void SetAutoLayout(bool bAutoLayout) { m_bAutoLayout = bAutoLayout; }

    const TTextRunVector& GetRuns() const { return m_Runs; }
    int GetRunCount() const { return static_cast<int>(m_Runs.size()); }
    const CQStringW& GetText() const { return m_strText; }
    const CQString& GetSourceName() const { return m_strSourceName; }
    int GetWidth() const { return m_iWidth; }
    // Red, green, blue, alpha.
    const float* GetColor() const { return m_afColor; }
    int GetFontSelector(int i) const { return i == 0 ? m_iFontSelector1 : m_iFontSelector2; }

    // Prefix measuring for line breaking: the number of the iCount characters
    // that fit into iRoom and the number up to and including the last break
    // opportunity (0 when there is none); both are iCount when all fit.
    static void FitCharacters(CQFontSet* pFonts, bool bBold, bool bItalic, const char16_t* pText, int iCount,
                              int iRoom, int& iFit, int& iBreak);
    // The font's measure times the interface scale, rounded to the nearest integer.
    static int MeasureWidth(CQFontSet* pFonts, bool bBold, bool bItalic, const char16_t* pText, int iCount);
    // The number of characters of the markup tag that starts at p (its '<'
    // to its '>'), 0 when no tag the layout knows starts there.
    static int TagLengthAt(const char16_t* p, const char16_t* pEnd);

protected:
    // Lays out [pText, pText + iLength) into runs numbered from uFirstSequence.
    void LayoutRange(const char16_t* pText, int iLength, uint32_t uFirstSequence, TTextRunVector& runs) const;

    TTextRunVector m_Runs;
    CQStringW m_strText;
    CQString m_strSourceName;
    CQFontSet* m_pFonts = nullptr;
    float m_afColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_iWidth = 0;
    int32_t m_iFontSelector1 = 3;
    int32_t m_iFontSelector2 = 6;
    bool m_bAutoLayout = true;
};
