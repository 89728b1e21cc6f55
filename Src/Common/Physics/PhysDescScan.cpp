/*
 * Reads numbers from text through the C library's locale-taking conversions, so a process locale
 * with a decimal comma can't change the result. The two integer scans share one long long parser
 * and clamp its value to their own width, while float text goes straight to strtof_l. The byte
 * count returned by the single float scan is what moves PhysDescScanFloats along a row of values.
 */
#include "Src/Common/Physics/PhysDescScan.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace
{
locale_t CLocale()
{
    // Made on the first call and shared by the later ones, so callers must not free it.
    static const locale_t s_kLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_kLocale;
}

bool IsScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "%d" of a long long: blanks, sign, decimal digits.
int ScanLong(const char* pszText, long long* plValue)
{
    const char* p = pszText;
    while (IsScanSpace(*p))
        ++p;
    const char* pStart = p;
    if (*p == '+' || *p == '-')
        ++p;
    // A sign without a digit right after it, as in "- 5", matches nothing and leaves the value
    // alone.
    if (*p < '0' || *p > '9')
        return 0;
    // Conversion starts at the sign, but the returned length counts from pszText, blanks included:
    // "  -12x" gives 5.
    char* pEnd = nullptr;
    *plValue = strtoll_l(pStart, &pEnd, 10, CLocale());
    return static_cast<int>(pEnd - pszText);
}
} // namespace

int PhysDescScanFloat(const char* pszText, float* pfValue)
{
    char* pEnd = nullptr;
    const float fValue = strtof_l(pszText, &pEnd, CLocale());
    if (pEnd == pszText)
        return 0;
    *pfValue = fValue;
    return static_cast<int>(pEnd - pszText);
}

int PhysDescScanInt(const char* pszText, int32_t* piValue)
{
    long long lValue = 0;
    const int iUsed = ScanLong(pszText, &lValue);
    if (iUsed)
    {
        if (lValue > std::numeric_limits<int32_t>::max())
            lValue = std::numeric_limits<int32_t>::max();
        if (lValue < std::numeric_limits<int32_t>::min())
            lValue = std::numeric_limits<int32_t>::min();
        *piValue = static_cast<int32_t>(lValue);
    }
    return iUsed;
}

int PhysDescScanShort(const char* pszText, int16_t* piValue)
{
    long long lValue = 0;
    const int iUsed = ScanLong(pszText, &lValue);
    if (iUsed)
    {
        // 70000 is stored as 32767, not wrapped to 4464.
        if (lValue > std::numeric_limits<int16_t>::max())
            lValue = std::numeric_limits<int16_t>::max();
        if (lValue < std::numeric_limits<int16_t>::min())
            lValue = std::numeric_limits<int16_t>::min();
        *piValue = static_cast<int16_t>(lValue);
    }
    return iUsed;
}

int PhysDescScanFloats(const char* pszText, float* pfValues, int n)
{
    int iStored = 0;
    while (iStored < n)
    {
        const int iUsed = PhysDescScanFloat(pszText, &pfValues[iStored]);
        if (!iUsed)
            break;
        pszText += iUsed;
        iStored++;
    }
    return iStored;
}
