/*
 * Makes text widths computable by hand: a width is the character count times the advance of the
 * chosen style, so it also shows which face GetFont picked. The set holds its four fonts by value
 * and hands out pointers into itself, so it must outlive their users.
 */
#pragma once
// Fonts whose every character advances by the same amount, for layout tests
// and the markup fuzz target.
#include "library/foundation/CQFontService.h"

class FixedFont : public CQFont
{
public:
    using CQFont::GetCharWidth;

    FixedFont(float fAdvance, bool bBold, bool bItalic) : m_fAdvance(fAdvance), m_bBold(bBold), m_bItalic(bItalic) {}
    // The characters are never read, so a surrogate pair counts as two.
    float MeasureText(const char16_t*, int iCount) override { return m_fAdvance * static_cast<float>(iCount); }
    bool IsBold() const override { return m_bBold; }
    bool IsItalic() const override { return m_bItalic; }
    float GetCharWidth() override { return m_fAdvance; }
    int GetSize() const override { return 10; }
    const char* GetFaceName() const override { return "Fixed"; }

    float m_fAdvance;
    bool m_bBold;
    bool m_bItalic;
};

// Advances: 10 regular, 12 bold, 11 italic, 13 bold italic (times a factor).
class FixedFontSet : public CQFontSet
{
public:
    explicit FixedFontSet(float fFactor = 1.0f)
        : m_Regular(10 * fFactor, false, false), m_Bold(12 * fFactor, true, false),
          m_Italic(11 * fFactor, false, true), m_BoldItalic(13 * fFactor, true, true)
    {
    }
    CQFont* GetFont(bool bBold, bool bItalic) override
    {
        return bBold ? (bItalic ? &m_BoldItalic : &m_Bold) : (bItalic ? &m_Italic : &m_Regular);
    }
    bool IsBold() const override { return m_bStartBold; }
    bool IsItalic() const override { return false; }

    FixedFont m_Regular, m_Bold, m_Italic, m_BoldItalic;
    // Changes only what IsBold reports; GetFont goes by its arguments alone.
    bool m_bStartBold = false;
};
