/*
 * Does small text, rectangle, interpolation, plane and water-depth calculations for the map code.
 * The functions do not call one another and keep nothing between calls but constants. Results go
 * into storage the caller supplies, and several functions also return that storage so a call can
 * be used inside an expression. Where machines must agree bit for bit, the work is done on TFixp
 * values, and floats enter by their bits, not by a conversion.
 */
#include "Src/Common/Map/MapUtilities.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQString.h"

int StrRemoveAll(CQString& strText, const char* pszRemove, bool bIgnoreCase)
{
    // An empty text would be found at every position, for ever.
    if (!pszRemove || !pszRemove[0])
        return 0;
    std::string text = strText.GetText();
    const size_t uLength = std::strlen(pszRemove);
    int nRemoved = 0;
    for (;;)
    {
        // Searching from the front also finds matches formed by a removal: taking "ab" out of
        // "aabb" leaves "ab", then nothing, and counts 2. The pointer is valid only until the
        // erase, so it is fetched anew each time round.
        const char* pszHit = bIgnoreCase ? StrFindNoCase(text.c_str(), pszRemove) : std::strstr(text.c_str(), pszRemove);
        if (!pszHit)
            break;
        text.erase(static_cast<size_t>(pszHit - text.c_str()), uLength);
        nRemoved++;
    }
    if (nRemoved > 0)
        strText = text.c_str();
    return nRemoved;
}

bool IntPairEqual(const int* piA, const int* piB)
{
    return piA[0] == piB[0] && piA[1] == piB[1];
}

// Each output depends only on the same index of the inputs, so piOut may be piA or piB. Rectangles
// that do not meet give crossed edges: (0, 0, 10, 10) with (20, 0, 30, 10) gives (20, 0, 10, 10),
// which callers must recognise as empty.
void IntRectIntersect(int* piOut, const int* piA, const int* piB)
{
    piOut[0] = piA[0] > piB[0] ? piA[0] : piB[0];
    piOut[1] = piA[1] > piB[1] ? piA[1] : piB[1];
    piOut[2] = piA[2] < piB[2] ? piA[2] : piB[2];
    piOut[3] = piA[3] < piB[3] ? piA[3] : piB[3];
}

// All four edges count as inside, so a point on a border shared by two rectangles is in both.
bool InRectInclusive(const FloatRect& kRect, float x, float y)
{
    return kRect.left <= x && x <= kRect.right && kRect.top <= y && y <= kRect.bottom;
}

// A NaN fails both comparisons and comes back unchanged.
float Clamp01(float f)
{
    if (f < 0.0f)
        return 0.0f;
    if (f > 1.0f)
        return 1.0f;
    return f;
}

// The value is not clamped to the range: from 0 to 10 over the range 2 to 4, a value of 5 gives
// 15.
float LerpByRange(float a, float b, float fValue, float r0, float r1)
{
    if (std::fabs(r1 - r0) < 0.00001f)
        return (a + b) / 2.0f;
    return a + (b - a) * (fValue - r0) / (r1 - r0);
}

// t is not clamped. Each component is read before it is written, so kOut may be one of the end
// points.
Point3& Point3Lerp(Point3& kOut, const Point3& kP0, const Point3& kP1, float t)
{
    kOut.x = kP0.x + t * (kP1.x - kP0.x);
    kOut.y = kP0.y + t * (kP1.y - kP0.y);
    kOut.z = kP0.z + t * (kP1.z - kP0.z);
    return kOut;
}

Point3& Point3LerpByRange(Point3& kOut, const Point3& kP0, const Point3& kP1, float fValue, float r0, float r1)
{
    if (std::fabs(r1 - r0) < 0.00001f)
    {
        kOut = Point3((kP0.x + kP1.x) / 2.0f, (kP0.y + kP1.y) / 2.0f, (kP0.z + kP1.z) / 2.0f);
        return kOut;
    }
    kOut.x = kP0.x + (kP1.x - kP0.x) * (fValue - r0) / (r1 - r0);
    kOut.y = kP0.y + (kP1.y - kP0.y) * (fValue - r0) / (r1 - r0);
    kOut.z = kP0.z + (kP1.z - kP0.z) * (fValue - r0) / (r1 - r0);
    return kOut;
}

Vec3& Point3LerpByRangeExact(Vec3& kOut, const Vec3& kP0, const Vec3& kP1, TFixp xValue, TFixp r0, TFixp r1)
{
    static const TFixp s_xThreshold = FixpFromDouble(1e-5);
    const TFixp xRange = r1 - r0;
    // Clearing the top bit drops the sign, which gives the range's magnitude for the comparison.
    if (s_xThreshold > FixpFromBits(xRange.m_uBits & 0x7FFFFFFFu))
    {
        const TFixp xTwo = FixpFromUInt(2);
        kOut = Vec3{(kP0.x + kP1.x) / xTwo, (kP0.y + kP1.y) / xTwo, (kP0.z + kP1.z) / xTwo};
        return kOut;
    }
    // Each software-float operation rounds, so regrouping the multiplication and division below
    // could change the low bits of a result that must match on other machines.
    const TFixp xOffset = xValue - r0;
    kOut.x = kP0.x + (kP1.x - kP0.x) * xOffset / xRange;
    kOut.y = kP0.y + (kP1.y - kP0.y) * xOffset / xRange;
    kOut.z = kP0.z + (kP1.z - kP0.z) * xOffset / xRange;
    return kOut;
}

bool RayPlaneIntersect(const Point3& kDirection, const Point3& kOrigin, const float* pfPlane, Point3& kOut)
{
    const float s = kDirection.x * pfPlane[0] + kDirection.y * pfPlane[1] + kDirection.z * pfPlane[2];
    if (std::fabs(s) < 0.001f)
        return false;
    const float fDot = kOrigin.x * pfPlane[0] + kOrigin.y * pfPlane[1] + kOrigin.z * pfPlane[2];
    // t may be negative, so a plane behind the origin counts as met. For the plane (0, 0, 1, 100),
    // from z = 500 with direction (0, 0, -1), t is -(500 - 100) / -1 = 400 and the point lies at z
    // = 100.
    const float t = -(fDot - pfPlane[3]) / s;
    kOut = Point3(kOrigin.x + t * kDirection.x, kOrigin.y + t * kDirection.y, kOrigin.z + t * kDirection.z);
    return true;
}

float Vec2Normalize(float* pfVector)
{
    const float fLength = std::sqrt(pfVector[0] * pfVector[0] + pfVector[1] * pfVector[1]);
    // The epsilon is a TFixp, so its bits are read as a float to compare.
    if (fLength <= std::bit_cast<float>(g_fixpEpsilon.m_uBits))
    {
        pfVector[0] = 0.0f;
        pfVector[1] = 0.0f;
        return 0.0f;
    }
    pfVector[0] /= fLength;
    pfVector[1] /= fLength;
    return fLength;
}

float Vec3FastLength(const float* pfVector)
{
    const float q = pfVector[0] * pfVector[0] + pfVector[1] * pfVector[1] + pfVector[2] * pfVector[2];
    if (q == 0.0f)
        return 0.0f;
    return FastSqrt(q);
}

TNeighbourStep& Neighbour8(TNeighbourStep& kStep)
{
    // Opposite directions are four apart: from centre (5, 5), direction 3 gives (6, 5) and
    // direction 7 gives (4, 5).
    static const int s_aiOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    if (kStep.m_iDirection >= 0 && kStep.m_iDirection < 8)
    {
        kStep.m_iOutX = kStep.m_iCentreX + s_aiOffsets[kStep.m_iDirection][0];
        kStep.m_iOutY = kStep.m_iCentreY + s_aiOffsets[kStep.m_iDirection][1];
    }
    return kStep;
}

TFixp& RadToDegExact(TFixp& xOut, TFixp xAngle)
{
    static const TFixp s_x180 = FixpFromUInt(180);
    // Multiplying before dividing is part of the result, as the other order may round differently.
    const TFixp xProduct = s_x180 * xAngle;
    xOut = xProduct / g_fixpPi;
    return xOut;
}

TFixp* AddIntExact(int iValue, TFixp* pxValue)
{
    // The magnitude as unsigned, so that INT_MIN converts too.
    const uint32_t uMagnitude = iValue < 0 ? 0u - static_cast<uint32_t>(iValue) : static_cast<uint32_t>(iValue);
    *pxValue = *pxValue + FixpFromUInt(uMagnitude, iValue < 0);
    return pxValue;
}

TFixp& WaterDepthAtVertexTop(const BaseMap& kMap, const int* piVertex, TFixp& xOut)
{
    const int i = piVertex[0];
    const int j = piVertex[1];
    if (!kMap.IsWaterVertex(i, j))
    {
        xOut = g_fixpZero;
        return xOut;
    }
    const TFixp xLevel = kMap.GetVertexWaterLevelExact(i, j);
    const TFixp xHeight = FixpFromBits(std::bit_cast<uint32_t>(kMap.GetVertexHeight(i, j, -2)));
    // Not clamped: a vertex height of 120 under a water level of 100 gives -20.
    xOut = xLevel - xHeight;
    return xOut;
}
