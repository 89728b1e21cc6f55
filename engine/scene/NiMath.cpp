/*
 * Trades accuracy for speed in square root and arc tangent, and keeps arc sine and cosine from
 * returning NaN when the input is slightly out of range. FastSqrt reads a 256-entry table that
 * must be built first, which a static initialiser does; the other approximations hold no state.
 */
#include "engine/scene/NiMath.h"

#include <cmath>
#include <cstring>

namespace
{
uint32_t s_auiFastSqrtTable[256];

uint32_t FloatBits(float fValue)
{
    uint32_t uiBits;
    std::memcpy(&uiBits, &fValue, sizeof(uiBits));
    return uiBits;
}

float BitsFloat(uint32_t uiBits)
{
    float fValue;
    std::memcpy(&fValue, &uiBits, sizeof(fValue));
    return fValue;
}

// Built before main so that FastSqrt is usable from any static constructor
// that runs after this file's.
const bool s_bTableBuilt = (NiBuildFastSqrtTable(), true);
} // namespace

void NiBuildFastSqrtTable()
{
    for (uint32_t i = 0; i < 128; i++)
    {
        // i fills the top seven mantissa bits: i = 64 gives the root of 1.5 here and of 3.0 on the
        // next line.
        float fLow = std::sqrt(BitsFloat((i | 0x3F80u) << 16));
        float fHigh = std::sqrt(BitsFloat((i | 0x4000u) << 16));
        // Both roots lie in [1, 2), so their exponent is the same throughout and only the mantissa
        // is kept.
        s_auiFastSqrtTable[i] = FloatBits(fLow) & 0x7FFFFFu;
        s_auiFastSqrtTable[128 + i] = FloatBits(fHigh) & 0x7FFFFFu;
    }
}

uint32_t NiFastSqrtTableEntry(unsigned int uiIndex)
{
    (void)s_bTableBuilt;
    return uiIndex < 256 ? s_auiFastSqrtTable[uiIndex] : 0;
}

float FastSqrt(float fValue)
{
    uint32_t uiBits = FloatBits(fValue);
    uint32_t uiExponent = (uiBits >> 23) & 0xFFu;
    // floor((e - 127) / 2) + 127 without a signed shift.
    uint32_t uiHalved = (uiExponent + 127u) >> 1;
    // The flip sends odd exponents to the lower half. For 4.0 the exponent 129 halves to 128 and
    // the index is 0, giving 2.0; for 2.0 they are 127 and 128, giving about 1.414.
    uint32_t uiMantissa = s_auiFastSqrtTable[((uiBits >> 16) & 0xFFu) ^ 0x80u];
    return BitsFloat((uiHalved << 23) | uiMantissa);
}

float FastATan2(float fY, float fX)
{
    if (fX == 0.0f && fY == 0.0f)
        return 0.0f;

    float fResult;
    float fF;
    bool bSwapped = std::fabs(fX) < std::fabs(fY);
    if (bSwapped)
    {
        // Dividing the smaller by the larger keeps fF within [-1, 1], the range the polynomial is
        // used on.
        fF = fX / fY;
        if (fF == 0.0f)
            return fY > 0.0f ? NI_HALF_PI : -NI_HALF_PI;
    }
    else
    {
        fF = fY / fX;
        if (fF == 0.0f)
            return fX > 0.0f ? 0.0f : NI_PI;
    }

    float fG = fF * fF;
    float fH = fG * (fG * (fG * 0.0208351f - 0.085133f) + 0.180141f) - 0.3302995f;
    float fP = fF * (fG * fH + 0.999866f);

    if (bSwapped)
        fResult = (fF > 0.0f ? NI_HALF_PI : -NI_HALF_PI) - fP;
    else
        fResult = fP;

    // For fY = 1 and fX = -2, fF is -0.5 and fP about -0.464; adding NI_PI gives 2.678.
    if (fY < 0.0f && fX < 0.0f)
        fResult -= NI_PI;
    else if (fY > 0.0f && fX < 0.0f)
        fResult += NI_PI;
    return fResult;
}

float NiClampedASin(float fValue)
{
    // Rounding can push a dot product just past 1, where std::asin would return NaN.
    if (fValue <= -1.0f)
        return -NI_HALF_PI;
    if (fValue >= 1.0f)
        return NI_HALF_PI;
    return std::asin(fValue);
}

float NiClampedACos(float fValue)
{
    if (fValue <= -1.0f)
        return NI_PI;
    if (fValue >= 1.0f)
        return 0.0f;
    return std::acos(fValue);
}
