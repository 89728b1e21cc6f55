// Decimal text of the deterministic float, and the number parser. The parser
// works in x87 extended precision (64-bit significand), which the
// deterministic section sets; the text is built from binary32 steps.
#include "library/foundation/TFixp.h"

#include <cstring>

#include "library/foundation/CQString.h"

namespace
{
constexpr uint32_t SIGN_BIT = 0x80000000u;

// Sign, ten integer digits, the point, at most 149 fraction digits (each
// multiplication by ten raises the lowest set bit of the fraction) and NUL.
constexpr int TEXT_CAPACITY = 192;

int AppendInt(char* p, int iValue)
{
    uint32_t u = static_cast<uint32_t>(iValue);
    int n = 0;
    if (iValue < 0) {
        p[n++] = '-';
        u = 0u - u;
    }
    char digits[10];
    int iDigits = 0;
    do {
        digits[iDigits++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (iDigits > 0)
        p[n++] = digits[--iDigits];
    return n;
}

const char* SpecialText(uint32_t u)
{
    switch (u) {
    case 0x7F800000u:
        return "#+INF";
    case 0xFF800000u:
        return "#-INF";
    case 0x7FC00000u:
        return "#QNAN";
    case 0xFFC00000u:
        return "#-IND";
    default:
        return nullptr;
    }
}

int BuildText(TFixp x, char* p)
{
    if (const char* pszSpecial = SpecialText(x.m_uBits)) {
        const int n = static_cast<int>(strlen(pszSpecial));
        memcpy(p, pszSpecial, static_cast<size_t>(n) + 1);
        return n;
    }
    int n = 0;
    // Ordered: NaNs and -0 are not below zero.
    if ((x.m_uBits & SIGN_BIT) && x.m_uBits != SIGN_BIT && x.m_uBits <= 0xFF800000u) {
        if (x.m_uBits == 0xFF7FFFFFu) {
            n += AppendInt(p + n, FixpToIntTrunc(x));
        } else {
            p[n++] = '-';
            n += AppendInt(p + n, FixpToIntTrunc(-x));
        }
    } else {
        n += AppendInt(p + n, FixpToIntTrunc(x));
    }
    TFixp f = FixpFrac(x);
    if (f != g_fixpZero) {
        p[n++] = '.';
        const TFixp ten = FixpFromUInt(10);
        while (f > g_fixpZero && n < TEXT_CAPACITY - 1) {
            f = f * ten;
            p[n++] = static_cast<char>('0' + FixpToIntTrunc(f));
            f = FixpFrac(f);
        }
    }
    p[n] = 0;
    return n;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
}

int FixpToTextBuffer(TFixp x, char* pBuffer, size_t uSize)
{
    char text[TEXT_CAPACITY];
    const int n = BuildText(x, text);
    if (uSize > 0) {
        const size_t uCopy = static_cast<size_t>(n) < uSize ? static_cast<size_t>(n) : uSize - 1;
        memcpy(pBuffer, text, uCopy);
        pBuffer[uCopy] = 0;
    }
    return n;
}

CQString FixpToText(TFixp x)
{
    char text[TEXT_CAPACITY];
    BuildText(x, text);
    return CQString(text);
}

bool IsNumberChar(char c)
{
    return c == '+' || c == '-' || c == '.' || IsDigit(c);
}

bool IsSignOrDigit(char c)
{
    return c == '+' || c == '-' || IsDigit(c);
}

int ParseUInt(const char*& pszCursor)
{
    // Unsigned arithmetic: the wrap of large values is part of the format
    // (decimal u32 values read back as the same 32 bits).
    uint32_t u = 0;
    while (IsDigit(*pszCursor)) {
        u = u * 10u + static_cast<uint32_t>(*pszCursor - '0');
        ++pszCursor;
    }
    return static_cast<int>(u);
}

long double ParseReal(const char*& pszCursor, bool bSkip)
{
    if (bSkip) {
        while (*pszCursor && !IsNumberChar(*pszCursor))
            ++pszCursor;
    }
    if (*pszCursor == 0)
        return 0.0L;
    bool bNegative = false;
    if (*pszCursor == '-' || *pszCursor == '+') {
        bNegative = *pszCursor == '-';
        ++pszCursor;
    }
    const int iInt = ParseUInt(pszCursor);
    long double fFraction = 0.0L;
    long double fScale = 1.0L;
    if (*pszCursor == '.') {
        ++pszCursor;
        while (IsDigit(*pszCursor)) {
            fFraction = (fFraction * 10.0L + static_cast<long double>(static_cast<unsigned char>(*pszCursor))) - 48.0L;
            fScale = fScale * 10.0L;
            ++pszCursor;
        }
    }
    if (fFraction != 0.0L) {
        const long double fValue = fFraction / fScale + static_cast<long double>(iInt);
        return bNegative ? -fValue : fValue;
    }
    const int iValue = bNegative ? static_cast<int>(0u - static_cast<uint32_t>(iInt)) : iInt;
    return static_cast<long double>(iValue);
}

TFixp FixpParse(const char* pszText)
{
    if (pszText[0] == '#') {
        static const struct
        {
            const char* pszName;
            uint32_t uBits;
        } s_Specials[] = {
            {"+INF", 0x7F800000u},
            {"-INF", 0xFF800000u},
            {"QNAN", 0x7FC00000u},
            {"-IND", 0xFFC00000u},
        };
        for (const auto& special : s_Specials) {
            if (strncmp(pszText + 1, special.pszName, 4) == 0)
                return TFixp{special.uBits};
        }
    }
    const char* pszCursor = pszText;
    // One rounding from the extended value; gradual underflow on the x87 unit.
    const float f = static_cast<float>(ParseReal(pszCursor, true));
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}
