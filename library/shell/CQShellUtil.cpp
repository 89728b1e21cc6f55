/*
 * Plain arithmetic on angles, ranges and colour components, plus a read of one integer from a
 * variable object with a fallback value; the routines keep no state between calls.
 */
#include "library/shell/CQShellUtil.h"

#include "engine/scene/NiColor.h"
#include "library/foundation/CQVarObject.h"

float DegToRad(double dDegrees)
{
    float fScaled = static_cast<float>(dDegrees * 3.141592653589793);
    return static_cast<float>(static_cast<double>(fScaled) / 180.0);
}

float RemapF(float fValue, float fFromLow, float fFromHigh, float fToLow, float fToHigh)
{
    // Linear and unclamped: 5 taken from 0..10 into 100..200 gives 150, and 12 gives 220. The two
    // source ends must differ, or the division is by zero.
    return fToLow + (fValue - fFromLow) * (fToHigh - fToLow) / (fFromHigh - fFromLow);
}

namespace
{
// Truncated toward zero; values no int holds (and NaN) give 0 rather than
// undefined behaviour.
uint32_t TruncatedByteProduct(float fComponent)
{
    float fProduct = fComponent * 255.0f;
    if (!(fProduct > -2147483648.0f && fProduct < 2147483648.0f))
        return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(fProduct));
}
}  // namespace

uint32_t ColorToRGB(const Color& color)
{
    return TruncatedByteProduct(color.r) << 16 | TruncatedByteProduct(color.g) << 8 | TruncatedByteProduct(color.b);
}

void ColorFromBytes(Color& color, uint8_t uRed, uint8_t uGreen, uint8_t uBlue)
{
    color.r = uRed / 255.0f;
    color.g = uGreen / 255.0f;
    color.b = uBlue / 255.0f;
}

int GetIntDefault(CQVarObject& object, const CQSID& sidName, int iDefault)
{
    // The default goes in first, so it is the result when GetInt leaves the variable alone.
    int iValue = iDefault;
    object.GetInt(sidName, iValue);
    return iValue;
}
