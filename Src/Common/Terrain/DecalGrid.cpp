/*
 * Turns a decal's placement into the rectangle of terrain vertices it covers, the index list
 * joining them and the transform that lays the texture over them. ComputeDecalGridRect gives the
 * bare rectangle and WidenDecalGridRect extends its high sides; triangles and transform are made
 * for the widened one. DecalFitsGrid repeats those two steps for a new placement to tell whether a
 * grid built earlier still holds it. One grid step is 200 world units.
 */
#include "Src/Common/Terrain/DecalGrid.h"

#include <cmath>

#include "engine/scene/NiTextureTransform.h"
#include "library/foundation/CQLog.h"

namespace
{
// trunc(value), kept inside [lo, hi] before the conversion (NaN gives lo).
int32_t DecalTruncInto(float fValue, int32_t iLow, int32_t iHigh)
{
    // The negated test also catches NaN, and both limits are checked before the cast because
    // converting a float outside the int32 range is undefined.
    if (!(fValue >= static_cast<float>(iLow)))
        return iLow;
    if (fValue >= static_cast<float>(iHigh))
        return iHigh;
    return static_cast<int32_t>(fValue);
}
} // namespace

float DecalScaleOfSize(float fSize, float fDefinitionSize)
{
    return fSize < 0.0f ? -fSize : fSize / fDefinitionSize;
}

TDecalGridRect ComputeDecalGridRect(const TDecalPlacement& k, const TDecalGridBounds& kBounds, int32_t* piCentre)
{
    // Wide enough past the bounds that clamping afterwards gives the same.
    const int32_t iLow = kBounds.m_iMinX < kBounds.m_iMinY ? kBounds.m_iMinX : kBounds.m_iMinY;
    const int32_t iHigh = kBounds.m_iMaxX > kBounds.m_iMaxY ? kBounds.m_iMaxX : kBounds.m_iMaxY;
    // Times 200 this is 209715200, so the scaled limits below fit int32.
    const int32_t iFar = 1 << 20;
    const int32_t iLo = iLow - 2 > -iFar ? iLow - 2 : -iFar;
    const int32_t iHi = iHigh + 2 < iFar ? iHigh + 2 : iFar;
    if (piCentre) {
        piCentre[0] = DecalTruncInto(k.x + 0.5f, iLo * 200, iHi * 200) / 200;
        piCentre[1] = DecalTruncInto(k.y + 0.5f, iLo * 200, iHi * 200) / 200;
    }
    float r = k.m_fSize * k.m_fScale / 1.4142135f;
    // Negated so that a NaN radius also becomes 101. Size 400 at scale 1 gives about 282.8, so a
    // centre at x = 1000 takes columns 3 up to, but not including, 7.
    if (!(r > 101.0f))
        r = 101.0f;
    TDecalGridRect kRect;
    kRect.x0 = DecalTruncInto((k.x - r) / 200.0f, iLo, iHi);
    kRect.y0 = DecalTruncInto((k.y - r) / 200.0f, iLo, iHi);
    kRect.x1 = DecalTruncInto((k.x + r) / 200.0f + 1.0f, iLo, iHi);
    kRect.y1 = DecalTruncInto((k.y + r) / 200.0f + 1.0f, iLo, iHi);
    // Low sides are only raised and high sides only lowered, so a decal far past the maximum comes
    // out empty, with x0 still above x1.
    if (kRect.x0 < kBounds.m_iMinX)
        kRect.x0 = kBounds.m_iMinX;
    if (kRect.y0 < kBounds.m_iMinY)
        kRect.y0 = kBounds.m_iMinY;
    if (kRect.x1 > kBounds.m_iMaxX)
        kRect.x1 = kBounds.m_iMaxX;
    if (kRect.y1 > kBounds.m_iMaxY)
        kRect.y1 = kBounds.m_iMaxY;
    return kRect;
}

TDecalGridRect WidenDecalGridRect(TDecalGridRect kRect, const TDecalGridBounds& kBounds)
{
    // Without the extra column the grid could end short of the decal: columns 3 to 6 stop at 1200
    // where the decal reaches 1282.8, and column 7 at 1400 covers it.
    if (kRect.x1 < kBounds.m_iMaxX)
        kRect.x1++;
    if (kRect.y1 < kBounds.m_iMaxY)
        kRect.y1++;
    return kRect;
}

bool DecalFitsGrid(const TDecalPlacement& kPlacement, const TDecalGridBounds& kBounds, const TDecalGridRect& kBuilt)
{
    const TDecalGridRect kRect = WidenDecalGridRect(ComputeDecalGridRect(kPlacement, kBounds), kBounds);
    return !kRect.IsEmpty() && kRect.x0 >= kBuilt.x0 && kRect.y0 >= kBuilt.y0 && kRect.x1 <= kBuilt.x1 &&
           kRect.y1 <= kBuilt.y1;
}

bool BuildDecalTriangles(const TDecalGridRect& kRect, std::vector<uint16_t>& vecIndices)
{
    vecIndices.clear();
    if (kRect.IsEmpty())
        return false;
    const int64_t W = static_cast<int64_t>(kRect.x1) - kRect.x0;
    const int64_t H = static_cast<int64_t>(kRect.y1) - kRect.y0;
    if (W * H > DECAL_MAX_VERTICES) {
        LogPrintf("ERROR", "Decal grid of %lld x %lld vertices exceeds %lld, not built\r\n",
                  static_cast<long long>(W), static_cast<long long>(H), static_cast<long long>(DECAL_MAX_VERTICES));
        return false;
    }
    auto Add = [&vecIndices](int64_t a, int64_t b, int64_t c) {
        vecIndices.push_back(static_cast<uint16_t>(a));
        vecIndices.push_back(static_cast<uint16_t>(b));
        vecIndices.push_back(static_cast<uint16_t>(c));
    };
    for (int64_t j = 0; j + 1 < H; j++)
        for (int64_t i = 0; i + 1 < W; i++) {
            const int64_t v = j * W + i;
            const int64_t cx = kRect.x0 + i;
            const int64_t cy = kRect.y0 + j;
            // A grid corner's triangle is left out only where the diagonal cuts that corner off
            // from the rest of the cell. A 3 x 3 vertex grid from (0, 0) thus keeps 4 of its 8
            // triangles.
            if (cx % 2 == cy % 2) {
                if (!(i == 0 && j == 0))
                    Add(v, v + 1, v + W);
                if (!(i == W - 2 && j == H - 2))
                    Add(v + 1, v + W + 1, v + W);
            } else {
                if (!(i == W - 2 && j == 0))
                    Add(v, v + 1, v + W + 1);
                if (!(i == 0 && j == H - 2))
                    Add(v, v + W + 1, v + W);
            }
        }
    return true;
}

bool UpdateDecalTexTransform(TextureTransform& kTransform, const TDecalPlacement& k, const TDecalGridRect& kBuilt,
                             bool bMirror, bool bFlip)
{
    const float a = 200.0f / (k.m_fSize * k.m_fScale);
    const float b = bFlip ? -a : a;
    // The centre in grid steps from the built corner. With size 400, scale 1, x = 1000 and x0 = 3,
    // a is 0.5 and cu is 2, so the unmirrored translation is -0.5.
    const float cu = k.x / 200.0f - static_cast<float>(kBuilt.x0);
    const float cv = k.y / 200.0f - static_cast<float>(kBuilt.y0);
    kTransform.SetScale(Point2(a, b));
    kTransform.SetRotate(bFlip ? -k.m_fRotation : k.m_fRotation);
    if (bMirror) {
        kTransform.SetTranslate(Point2(-cu * a, -cv * b));
        kTransform.SetCenter(Point2(0.0f, 0.0f));
    } else {
        kTransform.SetTranslate(Point2(-cu * a + 0.5f, -cv * b + 0.5f));
        kTransform.SetCenter(Point2(0.5f, 0.5f));
    }
    // Read before SetMethod, which would hide the difference.
    const bool bOtherMethod = kTransform.GetMethod() != TextureTransform::METHOD_ABOUT_CENTER;
    kTransform.SetMethod(TextureTransform::METHOD_ABOUT_CENTER);
    return kTransform.IsChanged() || bOtherMethod;
}
