/*
 * Holds the vector operations that need a square root, work on arrays or print text. Unitize cuts
 * off short vectors by a threshold, and UnitCross inherits that, while UnitizeArray uses FastSqrt
 * and treats only a squared length of zero specially.
 */
#include "engine/scene/NiPoint3.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/scene/NiMath.h"
#include "library/foundation/CQString.h"

float Point3::Length() const
{
    return std::sqrt(SqrLength());
}

float Point3::Unitize()
{
    float fLength = Length();
    // For (3,0,4) the length is 5 and the result (0.6, 0, 0.8). A NaN length fails this test as
    // well and gives the zero vector.
    if (fLength > NI_SINGULAR_EPSILON)
    {
        float fInverse = 1.0f / fLength;
        x *= fInverse;
        y *= fInverse;
        z *= fInverse;
        return fLength;
    }
    x = y = z = 0.0f;
    return 0.0f;
}

Point3 Point3::UnitCross(const Point3& kA, const Point3& kB)
{
    Point3 kCross = kA.Cross(kB);
    kCross.Unitize();
    return kCross;
}

void Point3::UnitizeArray(Point3* pkPoints, unsigned int uiCount, unsigned int uiStride)
{
    char* pcPoint = reinterpret_cast<char*>(pkPoints);
    for (unsigned int i = 0; i < uiCount; i++, pcPoint += uiStride)
    {
        Point3* pkPoint = reinterpret_cast<Point3*>(pcPoint);
        float fSqrLength = pkPoint->SqrLength();
        uint32_t uiBits;
        std::memcpy(&uiBits, &fSqrLength, sizeof(uiBits));
        // All bits clear means +0.0, which also happens when the squares of tiny components
        // underflow; the test avoids dividing by zero.
        float fScale = uiBits == 0 ? 0.0f : 1.0f / FastSqrt(fSqrLength);
        *pkPoint *= fScale;
    }
}

void Point3::AddScaledArray(Point3* pkDest, float fScale, const Point3* pkSource, unsigned int uiCount)
{
    for (unsigned int i = 0; i < uiCount; i++)
        pkDest[i] += pkSource[i] * fScale;
}

void Point3::DebugText(const char* pszName, CQString& kText) const
{
    CQString kLine;
    kLine.Format("%s = (%g,%g,%g)", pszName, (double)x, (double)y, (double)z);
    kText.AppendString(kLine);
}
