#include "library/script/ScriptNumber.h"

#include <charconv>
#include <climits>

TFixp ScriptNumberToFixp(double dNumber)
{
    return FixpFromDouble(dNumber);
}

double FixpToScriptNumber(TFixp x)
{
    const float f = std::bit_cast<float>(x.m_uBits);
    // Integers below 2^24 and the non-finite values need no decimal step.
    if (f != f || f - f != 0.0f || (f == static_cast<float>(static_cast<int>(f)) && f < 16777216.0f && f > -16777216.0f))
        return static_cast<double>(f);
    char acText[32];
    const std::to_chars_result written = std::to_chars(acText, acText + sizeof acText, f);
    double d = static_cast<double>(f);
    std::from_chars(acText, written.ptr, d);
    return d;
}

int ScriptNumberToInt(double dNumber)
{
    if (dNumber != dNumber)
        return 0;
    if (dNumber >= 2147483647.0)
        return INT_MAX;
    if (dNumber <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(dNumber);
}
