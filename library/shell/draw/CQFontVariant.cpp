/*
 * Wraps a pointer to a cached font as a variant that is read from and written as text. Parse asks
 * the program's font cache for the font, and ToValueText writes back the font actually held.
 * Numeric and raw-data conversions are refused by returning false. Copies share the pointer, so a
 * value must not be used after the cache has deleted its fonts.
 */
#include "library/shell/draw/CQFontVariant.h"

#include <cstdlib>
#include <cstring>

#include "library/foundation/CQFontService.h"
#include "library/shell/draw/CQFontCache.h"

bool font::Equals(const CQVariant& other) const
{
    return SameClass(other) && static_cast<const font&>(other).m_pFont == m_pFont;
}

bool font::SetData(const void*, int)
{
    return false;
}

// "Arial,12b" gives face "Arial", size 12 and bold. The cache may answer with its default font, so
// success does not mean that the requested face was found, and ToValueText can then give a
// different text.
bool font::Parse(const CQString& text)
{
    m_pFont = nullptr;
    const char* pszText = text.GetText();
    const char* pszComma = strchr(pszText, ',');
    if (!pszComma)
        return false;
    const CQString strFace = CQString::FromBuffer(pszText, int(pszComma - pszText));
    char* pszEnd = nullptr;
    const long lSize = strtol(pszComma + 1, &pszEnd, 10);
    const bool bBold = pszEnd && (*pszEnd == 'b' || *pszEnd == 'B');
    // Clamped while still a long, so a huge number cannot wrap on conversion: 5000 becomes 1000
    // and -3 becomes 0.
    const int iSize = lSize < 0 ? 0 : lSize > 1000 ? 1000 : int(lSize);
    m_pFont = FindCachedFont(strFace.GetText(), iSize, bBold ? QFONT_STYLE_BOLD : 0u);
    return m_pFont != nullptr;
}

bool font::AssignFrom(const CQVariant& other)
{
    if (const font* pOther = DynamicCast(&other))
    {
        m_pFont = pOther->m_pFont;
        return true;
    }
    return Parse(other.GetString());
}

bool font::SetDouble(double)
{
    return false;
}

bool font::SetInt(int)
{
    return false;
}

bool font::SetFloat(float)
{
    return false;
}

bool font::SetFixp(TFixp)
{
    return false;
}

bool font::GetData(void**, int*) const
{
    return false;
}

CQString font::ToValueText() const
{
    CQString s;
    if (m_pFont)
        s.Format("%s,%d%s", m_pFont->GetFaceName(), m_pFont->GetSize(), m_pFont->IsBold() ? "b" : "");
    return s;
}

bool font::GetDouble(double*) const
{
    return false;
}

bool font::GetInt(int*) const
{
    return false;
}

bool font::GetFloat(float*) const
{
    return false;
}

bool font::GetFixp(TFixp*) const
{
    return false;
}

bool font::GetDoubles(int, double*) const
{
    return false;
}

bool font::GetInts(int, int*) const
{
    return false;
}

bool font::GetFloats(int, float*) const
{
    return false;
}

bool font::GetFixps(int, TFixp*) const
{
    return false;
}

CQVariant* font::Clone() const
{
    return new font(m_pFont);
}

QCLASS_REGISTER(font, CQVariant)
