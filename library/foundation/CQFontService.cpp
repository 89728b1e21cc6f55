/*
 * Turns the widths from MeasureText into whole numbers and limits the extra value.
 */
#include "library/foundation/CQFontService.h"

int CQFont::GetCharWidth(char16_t cCharacter)
{
    return static_cast<int>(MeasureText(&cCharacter, 1) + 0.5f);
}

int CQFont::GetTextWidth(const char16_t* pszText, int iCount)
{
    if (!pszText)
        return 0;
    int iLength = 0;
    // A count of 0 measures up to the terminator; otherwise the terminator or the count ends it.
    while (pszText[iLength] && (iCount == 0 || iLength < iCount))
        ++iLength;
    return static_cast<int>(MeasureText(pszText, iLength) + 0.5f);
}

void CQFont::SetExtraValue(int iValue)
{
    m_uExtraValue = iValue >= 0 && iValue < 100 ? static_cast<uint8_t>(iValue) : 0;
}

QCLASS_REGISTER_ABSTRACT(CQFont, CQObject)
