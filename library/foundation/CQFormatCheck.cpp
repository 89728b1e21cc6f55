/*
 * Checks a wide format string against a list of argument kinds before it is used.
 * FormatFitsArguments walks the format much as the formatter does and matches one kind letter per
 * conversion, in order: 'i' integer, 'f' floating point, 's' wide text. The first mismatch ends
 * the walk with false; kinds left over at the end are accepted.
 */
#include "library/foundation/CQFormatCheck.h"

#include <cstring>

namespace
{
// Digits of a width or precision; false past the largest field.
bool SkipFormatCheckDigits(const char16_t*& p)
{
    int iValue = 0;
    while (*p >= u'0' && *p <= u'9')
    {
        iValue = iValue * 10 + (*p - u'0');
        if (iValue > FORMAT_CHECK_MAX_FIELD)
            return false;
        ++p;
    }
    return true;
}

bool FormatCheckConversionFits(char cKind, char16_t cConv, bool bShort, bool bLong)
{
    switch (cKind)
    {
    case 'i':
        // The range test precedes the cast, which would turn U+0164 into 'd'. Zero is excluded
        // because strchr would find the terminator.
        return !bLong && cConv < 0x80 && cConv != 0 && strchr("dioxXucC", static_cast<char>(cConv));
    case 'f':
        return !bLong && !bShort && cConv < 0x80 && cConv != 0 && strchr("eEfgG", static_cast<char>(cConv));
    case 's':
        // The h prefix is refused because it would make the formatter read narrow text.
        return !bShort && (cConv == u's' || cConv == u'S');
    default:
        return false;
    }
}
}  // namespace

bool FormatFitsArguments(const char16_t* pszFormat, const char* pszKinds)
{
    if (!pszFormat)
        return true;
    const char* pKind = pszKinds ? pszKinds : "";
    for (const char16_t* p = pszFormat; *p; )
    {
        if (*p++ != u'%')
            continue;
        if (*p == u'%')
        {
            ++p;
            continue;
        }
        while (*p == u'-' || *p == u'+' || *p == u'0' || *p == u' ' || *p == u'#')
            ++p;
        // A '*' would take an argument that the kinds do not list.
        if (*p == u'*' || !SkipFormatCheckDigits(p))
            return false;
        if (*p == u'.')
        {
            ++p;
            if (*p == u'*' || !SkipFormatCheckDigits(p))
                return false;
        }
        bool bShort = false;
        bool bLong = false;
        for (;;)
        {
            if (*p == u'I' && p[1] == u'6' && p[2] == u'4')
            {
                bLong = true;
                p += 3;
            }
            else if (*p == u'h')
            {
                bShort = true;
                ++p;
            }
            else if (*p == u'l')
            {
                bLong = true;
                ++p;
            }
            else if (*p == u'F' || *p == u'L' || *p == u'N')
            {
                ++p;
            }
            else
            {
                break;
            }
        }
        const char16_t cConv = *p;
        if (!*pKind)
            return false;
        // A wide text may carry l: it reads the same pointer.
        const bool bLongFits = *pKind == 's' ? false : bLong;
        // A format ending inside a conversion has cConv 0 and fails here, so the increment below
        // cannot pass the terminator.
        if (!FormatCheckConversionFits(*pKind, cConv, bShort, bLongFits))
            return false;
        ++pKind;
        ++p;
    }
    return true;
}
