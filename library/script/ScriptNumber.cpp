#include "library/script/ScriptNumber.h"

#include "library/script/ScriptNumberDecimal.h"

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
    if (f != f || f - f != 0.0f || (f < 16777216.0f && f > -16777216.0f && f == static_cast<float>(static_cast<int>(f))))
        return static_cast<double>(f);
    // The magnitude's shortest decimal and its double, worked out from the
    // bits; the library's text round trip where that declines. The sign goes
    // on after, as rounding to nearest is symmetric.
    const uint32_t uMagnitude = x.m_uBits & 0x7FFFFFFFu;
    const double dExact = static_cast<double>(f);
    double d = 0.0;
    uint64_t uDigits = 0;
    int iExp10 = 0;
    if (!ShortestDecimalOfFloat(uMagnitude, &uDigits, &iExp10) || !NearestDoubleOfDecimal(uDigits, iExp10, &d)) {
        char acText[32];
        const float fMagnitude = std::bit_cast<float>(uMagnitude);
        const std::to_chars_result written = std::to_chars(acText, acText + sizeof acText, fMagnitude);
        d = static_cast<double>(fMagnitude);
        std::from_chars(acText, written.ptr, d);
    }
    if (f < 0.0f)
        d = -d;
    if (FixpFromDouble(d).m_uBits == x.m_uBits)
        return d;
    // The decimal's double can land on a midpoint between two floats and
    // round to the other one; the next double toward the float rounds back
    // and still prints as the same decimal.
    uint64_t u = std::bit_cast<uint64_t>(d);
    u = (d > dExact) == (d > 0.0) ? u - 1 : u + 1;
    d = std::bit_cast<double>(u);
    return FixpFromDouble(d).m_uBits == x.m_uBits ? d : dExact;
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
