/*
 * Turns the text of command arguments into numbers. The integer and real readers skip blanks,
 * convert the longest number they find and report through ppEnd where it stopped, so a caller can
 * chain reads along one string. When there is no number the reported end is the first non-blank
 * character, not the start of the text. The triple reader therefore skips blanks itself before
 * each read, so that an unmoved end means a missing number.
 */
#include "Src/Game/Console/ConsoleArgs.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
bool IsNumberDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* SkipNumberBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return p;
}

// The end of the decimal number at p, or p when there is none.
const char* ScanReal(const char* p)
{
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    const char* pDigits = q;
    while (IsNumberDigit(*q))
        ++q;
    bool bDigits = q != pDigits;
    // A point needs a digit on at least one side: "5." and ".5" are numbers, "." and "-." are not.
    if (*q == '.')
    {
        const char* pFraction = ++q;
        while (IsNumberDigit(*q))
            ++q;
        bDigits = bDigits || q != pFraction;
    }
    if (!bDigits)
        return p;
    if (*q == 'e' || *q == 'E')
    {
        const char* pExponent = q + 1;
        if (*pExponent == '+' || *pExponent == '-')
            ++pExponent;
        // The exponent counts only when a digit follows; "2e" and "2e+x" end after the 2 and leave
        // the rest to the caller.
        if (IsNumberDigit(*pExponent))
        {
            q = pExponent;
            while (IsNumberDigit(*q))
                ++q;
        }
    }
    return q;
}
}  // namespace

int ParseLeadingInt(const char* pszText, const char** ppEnd)
{
    const char* p = SkipNumberBlanks(pszText ? pszText : "");
    const char* pStart = p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    if (!IsNumberDigit(*p))
    {
        if (ppEnd)
            *ppEnd = pStart;
        return 0;
    }
    long long llValue = 0;
    while (IsNumberDigit(*p))
    {
        // No digit is added once the value passes 2147483648, which keeps the 64-bit value from
        // overflowing, while p still moves over the remaining digits: 99999999999 is held at
        // 9999999999 and returned as INT_MAX.
        if (llValue <= static_cast<long long>(INT_MAX) + 1)
            llValue = llValue * 10 + (*p - '0');
        ++p;
    }
    if (ppEnd)
        *ppEnd = p;
    if (bNegative)
        return llValue > static_cast<long long>(INT_MAX) ? INT_MIN : static_cast<int>(-llValue);
    return llValue > INT_MAX ? INT_MAX : static_cast<int>(llValue);
}

float ParseLeadingReal(const char* pszText, const char** ppEnd)
{
    const char* p = SkipNumberBlanks(pszText ? pszText : "");
    const char* pEnd = ScanReal(p);
    if (ppEnd)
        *ppEnd = pEnd;
    if (pEnd == p)
        return 0.0f;
    // from_chars rounds the decimal once to the nearest float in the "C"
    // form whatever the locale; only the scanned decimal form reaches it (no
    // "inf", "nan" or hexadecimal forms). It takes no '+'.
    const char* pFrom = *p == '+' ? p + 1 : p;
    float fValue = 0.0f;
    const std::from_chars_result kResult = std::from_chars(pFrom, pEnd, fValue, std::chars_format::general);
    if (kResult.ec == std::errc::result_out_of_range)
    {
        // Past the float range: the nearest end, as strtof answers.
        const bool bNegative = *pFrom == '-';
        const char* pExponent = pFrom;
        while (pExponent < pEnd && *pExponent != 'e' && *pExponent != 'E')
            ++pExponent;
        const bool bTiny = pExponent + 1 < pEnd && pExponent[1] == '-';
        const float fEnd = bTiny ? 0.0f : HUGE_VALF;
        return bNegative ? -fEnd : fEnd;
    }
    return kResult.ec == std::errc() ? fValue : 0.0f;
}

bool ParseRealTriple(const char* pszText, float afValues[3])
{
    // The numbers gather here first, so that a failure at the second or third leaves the caller's
    // array as it was.
    float afRead[3];
    const char* p = pszText ? pszText : "";
    for (int i = 0; i < 3; ++i)
    {
        const char* pStart = SkipNumberBlanks(p);
        afRead[i] = ParseLeadingReal(pStart, &p);
        if (p == pStart)
            return false;
        p = SkipNumberBlanks(p);
        if (i < 2)
        {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    for (int i = 0; i < 3; ++i)
        afValues[i] = afRead[i];
    return true;
}
