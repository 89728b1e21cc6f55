/*
 * Implements Bezier and TCB keys, for floats and for positions, as a set of functions per key type
 * that RegisterHermiteKeyTypes puts into the key type table. Both kinds reduce to cubic Hermite
 * segments between neighbouring keys. TCB keys derive their tangents from tension, continuity and
 * bias, and position keys also cache polynomial coefficients in the key that starts a segment.
 * These derived fields are not saved, so the fill function must run after loading or changing keys
 * and before evaluating them. The insert functions build a new array, complete its tangents and
 * coefficients, and only then replace the caller's.
 */
#include "engine/scene/animation/NiHermiteKeys.h"

#include <cmath>
#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiKeyRecords.h"

// The copy functions memcpy these sizes and key access steps through arrays by them. The sizes are
// 4, 7, 16 and 19 floats, so padding or a new field would fail here.
static_assert(sizeof(FloatBezKey) == 16 && sizeof(FloatTCBKey) == 28 && sizeof(PosBezKey) == 64 &&
                  sizeof(PosTCBKey) == 76,
              "key records are packed at their key sizes");

// Evaluates the cubic in nested form, with fU from 0 to 1 across the segment and tangents scaled
// to the whole segment rather than per unit of time. For values 0 and 1 with zero tangents, fU =
// 0.5 gives 0.5 * 0.5 * (-2 * 0.5 + 3) = 0.5.
float HermiteEvaluate(float fU, float fP0, float fM0, float fP1, float fM1)
{
    const float fD = fP1 - fP0;
    return fP0 + fU * (fM0 + fU * ((fM0 + fM1 - 2.0f * fD) * fU + (3.0f * fD - (fM1 + 2.0f * fM0))));
}

// Splits one segment in two at fTime without changing its shape, provided the new key's value lies
// on the old curve. fM0 and fM1 are the outer keys' tangents and are rescaled in place. fT1 must
// differ from fT0, since the span is a divisor.
void SplitHermiteTangents(float fTime, float fT0, float fY0, float& fM0, float fT1, float fY1, float& fM1,
                          float& fIn, float& fOut)
{
    const float fL = fT1 - fT0;
    const float fA = fTime - fT0;
    const float fB = fT1 - fTime;
    const float fU = fA / fL;
    const float fD = fY1 - fY0;
    // The derivative of the segment's cubic at fU, divided by the span to give a slope per unit of
    // time. The slope is then scaled by the length of each new part. For times 0 and 4, values 0
    // and 8 and tangents of 8, a split at 1 has slope 2, so fIn is 2 and fOut 6, and the outer
    // tangents become 2 and 6.
    const float fSlope = (fM0 + fU * (3.0f * fU * (fM0 - 2.0f * fD + fM1) + 2.0f * (3.0f * fD - 2.0f * fM0 - fM1))) / fL;
    fIn = fSlope * fA;
    fOut = fSlope * fB;
    fM0 = fM0 * fA / fL;
    // Tangents are relative to their segment's length, so each outer one shrinks with its part of
    // the span.
    fM1 = fM1 * fB / fL;
}

namespace
{
// The cast is unchecked: T must be the type that the array was created with.
template <class T> T& Rec(AnimKey* pkKey) { return *static_cast<T*>(pkKey); }
template <class T> const T& Rec(const AnimKey* pkKey) { return *static_cast<const T*>(pkKey); }

// In- and out-tangent of one TCB component; dp and dn are the spans before
// and after the key.
void TCBTangents(float fP, float fPrev, float fNext, float fDp, float fDn, float fT, float fC, float fB, float& fIn,
                 float& fOut)
{
    const float fBefore = fP - fPrev;
    const float fAfter = fNext - fP;
    const float fK = 1.0f - fT;
    // With tension, continuity and bias at 0 this is (before + after) * dp / (dp + dn). For values
    // 0, 2, 6 and spans 1 and 3 the in-tangent is 6 * 1 / 4 = 1.5 and the out-tangent 6 * 3 / 4 =
    // 4.5, which is the same slope of 1.5 per unit of time on both sides. A tension of 1 makes
    // both tangents zero.
    fIn = (fK * (1.0f - fC) * (1.0f + fB) / 2.0f * fBefore + fK * (1.0f + fC) * (1.0f - fB) / 2.0f * fAfter) * 2.0f *
          fDp / (fDp + fDn);
    fOut = (fK * (1.0f + fC) * (1.0f + fB) / 2.0f * fBefore + fK * (1.0f - fC) * (1.0f - fB) / 2.0f * fAfter) * 2.0f *
           fDn / (fDp + fDn);
}

// The neighbour values and spans of key i for the TCB rule: the end keys
// reflect their one neighbour and use spans 1 and 1.
template <class T, class V>
void TCBNeighbours(const AnimKey* pkKeys, uint32_t uiCount, uint32_t i, uint8_t ucSize, V T::*pValue, V& kPrev,
                   V& kNext, float& fDp, float& fDn)
{
    // At least two keys are needed, because each end key reads its neighbour without a test; the
    // fill functions return early for fewer.
    const T& kKey = Rec<T>(GetKeyAt(pkKeys, i, ucSize));
    if (i == 0)
    {
        const V& kP1 = Rec<T>(GetKeyAt(pkKeys, 1, ucSize)).*pValue;
        // For a first key of 3 and a second of 5 the reflected value is 1, so the differences
        // before and after are both 2 and, with zero parameters, the tangents are 2 as well: the
        // curve leaves the end in a straight line towards its neighbour.
        kPrev = kKey.*pValue * 2.0f - kP1;
        kNext = kP1;
        fDp = fDn = 1.0f;
    }
    else if (i == uiCount - 1)
    {
        const V& kPn2 = Rec<T>(GetKeyAt(pkKeys, i - 1, ucSize)).*pValue;
        kPrev = kPn2;
        kNext = kKey.*pValue * 2.0f - kPn2;
        fDp = fDn = 1.0f;
    }
    else
    {
        const T& kPrevKey = Rec<T>(GetKeyAt(pkKeys, i - 1, ucSize));
        const T& kNextKey = Rec<T>(GetKeyAt(pkKeys, i + 1, ucSize));
        kPrev = kPrevKey.*pValue;
        kNext = kNextKey.*pValue;
        // Neighbouring keys must not all share one time, as the sum of the two spans is a divisor
        // in TCBTangents.
        fDp = kKey.m_fTime - kPrevKey.m_fTime;
        fDn = kNextKey.m_fTime - kKey.m_fTime;
    }
}

// Coefficients A and B of each segment from the values and tangents.
template <class T> void FillCoefficients(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    // The last key starts no segment, so its coefficients are not written. Testing i + 1 rather
    // than uiCount - 1 keeps an empty array from wrapping to a huge count.
    for (uint32_t i = 0; i + 1 < uiCount; i++)
    {
        T& kKey = Rec<T>(GetKeyAt(pkKeys, i, ucSize));
        const T& kNext = Rec<T>(GetKeyAt(pkKeys, i + 1, ucSize));
        const Point3 kDelta = kNext.m_kValue - kKey.m_kValue;
        // Chosen so that the cubic meets the next key: at u = 1 the out-tangent, A and B add up to
        // exactly kDelta. Both tangents must be final before this runs.
        kKey.m_kA = kDelta * 3.0f - kKey.m_kOutTan * 2.0f - kNext.m_kInTan;
        kKey.m_kB = kKey.m_kOutTan + kNext.m_kInTan - kDelta * 2.0f;
    }
}

// ---------------------------------------------------------------------------
// Float Bezier.
void FloatBezCopy(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, sizeof(FloatBezKey)); }
// Floats are compared exactly, so a key holding a NaN is not even equal to itself.
bool FloatBezEqual(const AnimKey& kA, const AnimKey& kB)
{
    const FloatBezKey& a = Rec<FloatBezKey>(&kA);
    const FloatBezKey& b = Rec<FloatBezKey>(&kB);
    return a.m_fTime == b.m_fTime && a.m_fValue == b.m_fValue && a.m_fInTan == b.m_fInTan && a.m_fOutTan == b.m_fOutTan;
}
void FloatBezSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, FloatBezKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        kStream.WriteFloat(kKey.m_fValue);
        kStream.WriteFloat(kKey.m_fInTan);
        kStream.WriteFloat(kKey.m_fOutTan);
    };
    SaveKeyRecords<FloatBezKey>(kStream, pkKeys, uiCount, sizeof(FloatBezKey), fnWrite);
}
AnimKey* FloatBezLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, FloatBezKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        kStream.ReadFloat(kKey.m_fValue);
        kStream.ReadFloat(kKey.m_fInTan);
        kStream.ReadFloat(kKey.m_fOutTan);
    };
    // A stored key is 16 bytes, the same four floats as in memory.
    return LoadKeyRecords<FloatBezKey>(kStream, uiCount, 16, CreateKeys16, sizeof(FloatBezKey), fnRead);
}
void FloatBezInterpolate(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    const FloatBezKey& k0 = Rec<FloatBezKey>(pkKey0);
    const FloatBezKey& k1 = Rec<FloatBezKey>(pkKey1);
    *static_cast<float*>(pvResult) = HermiteEvaluate(fU, k0.m_fValue, k0.m_fOutTan, k1.m_fValue, k1.m_fInTan);
}
// Adds a key at fTime. On failure it returns false before the caller's array and count are
// replaced.
bool FloatBezInsert(float fTime, AnimKey*& pkKeys, uint32_t& uiCount)
{
    uint32_t i = 0;
    AnimKey* pkNew = PrepareKeyInsert(KEYCONTENT_FLOAT, KEYKIND_BEZIER, fTime, pkKeys, uiCount, i);
    if (!pkNew)
        return false;
    FloatBezKey& kKey = Rec<FloatBezKey>(GetKeyAt(pkNew, i, sizeof(FloatBezKey)));
    kKey.m_fInTan = kKey.m_fOutTan = 0.0f;
    // uiCount is still the old count here, so i == uiCount means the key went in at the end. A key
    // at either end splits no segment and keeps zero tangents.
    if (i > 0 && i < uiCount)
    {
        FloatBezKey& kPrev = Rec<FloatBezKey>(GetKeyAt(pkNew, i - 1, sizeof(FloatBezKey)));
        FloatBezKey& kNext = Rec<FloatBezKey>(GetKeyAt(pkNew, i + 1, sizeof(FloatBezKey)));
        SplitHermiteTangents(fTime, kPrev.m_fTime, kPrev.m_fValue, kPrev.m_fOutTan, kNext.m_fTime, kNext.m_fValue,
                             kNext.m_fInTan, kKey.m_fInTan, kKey.m_fOutTan);
    }
    // The old array is released only after the new one is complete, and the count grows last
    // because the test above needs the old value.
    DeleteKeyArray(pkKeys);
    pkKeys = pkNew;
    uiCount++;
    return true;
}

// ---------------------------------------------------------------------------
// Float TCB.
AnimKey* FloatTCBCreate(uint32_t uiCount) { return AllocateKeyArray(uiCount, sizeof(FloatTCBKey)); }
void FloatTCBCopy(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, sizeof(FloatTCBKey)); }
bool FloatTCBEqual(const AnimKey& kA, const AnimKey& kB)
{
    const FloatTCBKey& a = Rec<FloatTCBKey>(&kA);
    const FloatTCBKey& b = Rec<FloatTCBKey>(&kB);
    return a.m_fTime == b.m_fTime && a.m_fValue == b.m_fValue && a.m_fTension == b.m_fTension &&
           a.m_fContinuity == b.m_fContinuity && a.m_fBias == b.m_fBias && a.m_fInTan == b.m_fInTan &&
           a.m_fOutTan == b.m_fOutTan;
}
// The tangents are left out, as FloatTCBFill can compute them again from the five values written.
void FloatTCBSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, FloatTCBKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        kStream.WriteFloat(kKey.m_fValue);
        kStream.WriteFloat(kKey.m_fTension);
        kStream.WriteFloat(kKey.m_fContinuity);
        kStream.WriteFloat(kKey.m_fBias);
    };
    SaveKeyRecords<FloatTCBKey>(kStream, pkKeys, uiCount, sizeof(FloatTCBKey), fnWrite);
}
AnimKey* FloatTCBLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, FloatTCBKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        kStream.ReadFloat(kKey.m_fValue);
        kStream.ReadFloat(kKey.m_fTension);
        kStream.ReadFloat(kKey.m_fContinuity);
        kStream.ReadFloat(kKey.m_fBias);
    };
    // A stored key takes 20 bytes, five floats, against 28 in memory. The two tangents are not
    // read and stay unset by fnRead until FloatTCBFill runs.
    return LoadKeyRecords<FloatTCBKey>(kStream, uiCount, 20, FloatTCBCreate, sizeof(FloatTCBKey), fnRead);
}
void FloatTCBFill(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    if (uiCount < 2)
        return;
    // Each key's tangents depend only on key values, times and its own parameters, never on
    // another key's tangents, so the order of the loop does not matter.
    for (uint32_t i = 0; i < uiCount; i++)
    {
        FloatTCBKey& kKey = Rec<FloatTCBKey>(GetKeyAt(pkKeys, i, ucSize));
        float fPrev, fNext, fDp, fDn;
        TCBNeighbours<FloatTCBKey, float>(pkKeys, uiCount, i, ucSize, &FloatTCBKey::m_fValue, fPrev, fNext, fDp, fDn);
        TCBTangents(kKey.m_fValue, fPrev, fNext, fDp, fDn, kKey.m_fTension, kKey.m_fContinuity, kKey.m_fBias,
                    kKey.m_fInTan, kKey.m_fOutTan);
    }
}
void FloatTCBInterpolate(float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, void* pvResult)
{
    const FloatTCBKey& k0 = Rec<FloatTCBKey>(pkKey0);
    const FloatTCBKey& k1 = Rec<FloatTCBKey>(pkKey1);
    *static_cast<float*>(pvResult) = HermiteEvaluate(fU, k0.m_fValue, k0.m_fOutTan, k1.m_fValue, k1.m_fInTan);
}
bool FloatTCBInsert(float fTime, AnimKey*& pkKeys, uint32_t& uiCount)
{
    uint32_t i = 0;
    AnimKey* pkNew = PrepareKeyInsert(KEYCONTENT_FLOAT, KEYKIND_TCB, fTime, pkKeys, uiCount, i);
    if (!pkNew)
        return false;
    FloatTCBKey& kKey = Rec<FloatTCBKey>(GetKeyAt(pkNew, i, sizeof(FloatTCBKey)));
    kKey.m_fTension = kKey.m_fContinuity = kKey.m_fBias = 0.0f;
    // The new key also changes the neighbours and spans of the keys beside it, so the whole array
    // is filled again. The count is passed as uiCount + 1 because uiCount is not raised until the
    // end.
    FloatTCBFill(pkNew, uiCount + 1, sizeof(FloatTCBKey));
    DeleteKeyArray(pkKeys);
    pkKeys = pkNew;
    uiCount++;
    return true;
}

// ---------------------------------------------------------------------------
// Position curves: both kinds keep the cubic p0 + u (D + u (A + u B)).
template <class T> void PosCurveValue(float fU, const AnimKey* pkKey0, const AnimKey*, void* pvResult)
{
    // The key at the start of the segment holds everything the cubic needs, so the second key is
    // not used. The result is right only if the coefficients were filled after the last change to
    // either key.
    const T& k = Rec<T>(pkKey0);
    *static_cast<Point3*>(pvResult) = k.m_kValue + (k.m_kOutTan + (k.m_kA + k.m_kB * fU) * fU) * fU;
}
template <class T> void PosCurveD1(float fU, const AnimKey* pkKey0, const AnimKey*, void* pvResult)
{
    // The derivative is taken with respect to u and not to time; a caller needing a rate per unit
    // of time has to divide by the segment's span.
    const T& k = Rec<T>(pkKey0);
    *static_cast<Point3*>(pvResult) = k.m_kOutTan + (k.m_kA * 2.0f + k.m_kB * (3.0f * fU)) * fU;
}
// Hands out the parts of the first derivative, so that a caller can evaluate kOut + u * (kA2 + 3 *
// u * kB) itself without an indirect call for each u.
template <class T> void PosCurveVelocity(const AnimKey* pkKey0, Point3& kOut, Point3& kA2, Point3& kB)
{
    const T& k = Rec<T>(pkKey0);
    kOut = k.m_kOutTan;
    kA2 = k.m_kA * 2.0f;
    kB = k.m_kB;
}
template <class T> void PosCurveD2(float fU, const AnimKey* pkKey0, const AnimKey*, void* pvResult)
{
    const T& k = Rec<T>(pkKey0);
    *static_cast<Point3*>(pvResult) = k.m_kA * 2.0f + k.m_kB * (6.0f * fU);
}

// Samples every segment at 21 evenly spaced points, both ends included, and keeps the largest
// value. A peak between two samples can be higher than the result. Fewer than two keys give 0.
template <class T> float PosCurvatureBound(const AnimKey* pkKeys, uint32_t uiCount)
{
    float fMax = 0.0f;
    for (uint32_t i = 0; i + 1 < uiCount; i++)
    {
        const AnimKey* pkKey0 = GetKeyAt(pkKeys, i, sizeof(T));
        const AnimKey* pkKey1 = GetKeyAt(pkKeys, i + 1, sizeof(T));
        for (uint32_t j = 0; j <= 20; j++)
        {
            const float fU = (float)j * 0.05f;
            Point3 kD1, kD2;
            PosCurveD1<T>(fU, pkKey0, pkKey1, &kD1);
            PosCurveD2<T>(fU, pkKey0, pkKey1, &kD2);
            const float fS = kD1.SqrLength();
            // A point where the curve stands still has no direction and would divide by zero.
            if (fS == 0.0f)
                continue;
            // The length of d1 x d2 over the squared length of d1, the same measure as in
            // ComputePosKeyFrame. For d1 = (2, 0, 0) and d2 = (0, 3, 0) it is 6 / 4 = 1.5.
            const float fK = kD1.Cross(kD2).Length() / fS;
            if (fK > fMax)
                fMax = fK;
        }
    }
    return fMax;
}

// Position Bezier.
void PosBezCopy(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, sizeof(PosBezKey)); }
AnimKey* PosBezCreate(uint32_t uiCount) { return AllocateKeyArray(uiCount, sizeof(PosBezKey)); }
// The coefficients are not compared, because they follow from the values and tangents of this key
// and the next.
bool PosBezEqual(const AnimKey& kA, const AnimKey& kB)
{
    const PosBezKey& a = Rec<PosBezKey>(&kA);
    const PosBezKey& b = Rec<PosBezKey>(&kB);
    return a.m_fTime == b.m_fTime && a.m_kValue == b.m_kValue && a.m_kInTan == b.m_kInTan && a.m_kOutTan == b.m_kOutTan;
}
void PosBezSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, PosBezKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        WriteAnimPoint3(kStream, kKey.m_kValue);
        WriteAnimPoint3(kStream, kKey.m_kInTan);
        WriteAnimPoint3(kStream, kKey.m_kOutTan);
    };
    SaveKeyRecords<PosBezKey>(kStream, pkKeys, uiCount, sizeof(PosBezKey), fnWrite);
}
AnimKey* PosBezLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, PosBezKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        ReadAnimPoint3(kStream, kKey.m_kValue);
        ReadAnimPoint3(kStream, kKey.m_kInTan);
        ReadAnimPoint3(kStream, kKey.m_kOutTan);
    };
    // The file holds 40 bytes per key: time, value and two tangents. The remaining 24 bytes in
    // memory are the coefficients, which PosBezFill supplies.
    return LoadKeyRecords<PosBezKey>(kStream, uiCount, 40, PosBezCreate, sizeof(PosBezKey), fnRead);
}
// Bezier tangents are given data, so only the coefficients are derived. The stride is always that
// of PosBezKey, whatever size is passed.
void PosBezFill(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    (void)ucSize;
    FillCoefficients<PosBezKey>(pkKeys, uiCount, sizeof(PosBezKey));
}
bool PosBezInsert(float fTime, AnimKey*& pkKeys, uint32_t& uiCount)
{
    uint32_t i = 0;
    AnimKey* pkNew = PrepareKeyInsert(KEYCONTENT_POS, KEYKIND_BEZIER, fTime, pkKeys, uiCount, i);
    if (!pkNew)
        return false;
    PosBezKey& kKey = Rec<PosBezKey>(GetKeyAt(pkNew, i, sizeof(PosBezKey)));
    kKey.m_kInTan = kKey.m_kOutTan = Point3::ZERO;
    if (i > 0 && i < uiCount)
    {
        PosBezKey& kPrev = Rec<PosBezKey>(GetKeyAt(pkNew, i - 1, sizeof(PosBezKey)));
        PosBezKey& kNext = Rec<PosBezKey>(GetKeyAt(pkNew, i + 1, sizeof(PosBezKey)));
        float Point3::*apComponent[3] = {&Point3::x, &Point3::y, &Point3::z};
        // The split works on one number at a time, so it runs once for each axis with the same
        // times. It also rescales the facing tangents of the two neighbours.
        for (float Point3::*pC : apComponent)
            SplitHermiteTangents(fTime, kPrev.m_fTime, kPrev.m_kValue.*pC, kPrev.m_kOutTan.*pC, kNext.m_fTime,
                                 kNext.m_kValue.*pC, kNext.m_kInTan.*pC, kKey.m_kInTan.*pC, kKey.m_kOutTan.*pC);
    }
    // The split changed the tangents of the neighbours as well, so the coefficients cached in the
    // previous key are out of date until this call.
    PosBezFill(pkNew, uiCount + 1, sizeof(PosBezKey));
    DeleteKeyArray(pkKeys);
    pkKeys = pkNew;
    uiCount++;
    return true;
}

// Position TCB.
void PosTCBCopy(AnimKey* pkDest, const AnimKey* pkSource) { memcpy(pkDest, pkSource, sizeof(PosTCBKey)); }
AnimKey* PosTCBCreate(uint32_t uiCount) { return AllocateKeyArray(uiCount, sizeof(PosTCBKey)); }
// Unlike the Bezier comparison this one includes the coefficients, so a filled key and the same
// key before filling can differ.
bool PosTCBEqual(const AnimKey& kA, const AnimKey& kB)
{
    const PosTCBKey& a = Rec<PosTCBKey>(&kA);
    const PosTCBKey& b = Rec<PosTCBKey>(&kB);
    return a.m_fTime == b.m_fTime && a.m_kValue == b.m_kValue && a.m_fTension == b.m_fTension &&
           a.m_fContinuity == b.m_fContinuity && a.m_fBias == b.m_fBias && a.m_kInTan == b.m_kInTan &&
           a.m_kOutTan == b.m_kOutTan && a.m_kA == b.m_kA && a.m_kB == b.m_kB;
}
void PosTCBSave(NiSceneStream& kStream, AnimKey* pkKeys, uint32_t uiCount)
{
    auto fnWrite = [](NiSceneStream& kStream, PosTCBKey& kKey) {
        kStream.WriteFloat(kKey.m_fTime);
        WriteAnimPoint3(kStream, kKey.m_kValue);
        kStream.WriteFloat(kKey.m_fTension);
        kStream.WriteFloat(kKey.m_fContinuity);
        kStream.WriteFloat(kKey.m_fBias);
    };
    SaveKeyRecords<PosTCBKey>(kStream, pkKeys, uiCount, sizeof(PosTCBKey), fnWrite);
}
AnimKey* PosTCBLoad(NiSceneStream& kStream, uint32_t uiCount)
{
    auto fnRead = [](NiSceneStream& kStream, PosTCBKey& kKey) {
        kStream.ReadFloat(kKey.m_fTime);
        ReadAnimPoint3(kStream, kKey.m_kValue);
        kStream.ReadFloat(kKey.m_fTension);
        kStream.ReadFloat(kKey.m_fContinuity);
        kStream.ReadFloat(kKey.m_fBias);
    };
    // Seven floats, 28 bytes, are stored per key; the tangents and coefficients that make up the
    // rest of the 76 bytes come from PosTCBFill.
    return LoadKeyRecords<PosTCBKey>(kStream, uiCount, 28, PosTCBCreate, sizeof(PosTCBKey), fnRead);
}
void PosTCBFill(AnimKey* pkKeys, uint32_t uiCount, uint8_t ucSize)
{
    (void)ucSize;
    if (uiCount < 2)
        return;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        PosTCBKey& kKey = Rec<PosTCBKey>(GetKeyAt(pkKeys, i, sizeof(PosTCBKey)));
        Point3 kPrev, kNext;
        float fDp, fDn;
        TCBNeighbours<PosTCBKey, Point3>(pkKeys, uiCount, i, sizeof(PosTCBKey), &PosTCBKey::m_kValue, kPrev, kNext,
                                         fDp, fDn);
        float Point3::*apComponent[3] = {&Point3::x, &Point3::y, &Point3::z};
        for (float Point3::*pC : apComponent)
            TCBTangents(kKey.m_kValue.*pC, kPrev.*pC, kNext.*pC, fDp, fDn, kKey.m_fTension, kKey.m_fContinuity,
                        kKey.m_fBias, kKey.m_kInTan.*pC, kKey.m_kOutTan.*pC);
    }
    // This needs a pass of its own: a segment's coefficients use the next key's in-tangent, which
    // the loop above has not yet computed while it is at the current key.
    FillCoefficients<PosTCBKey>(pkKeys, uiCount, sizeof(PosTCBKey));
}
bool PosTCBInsert(float fTime, AnimKey*& pkKeys, uint32_t& uiCount)
{
    uint32_t i = 0;
    AnimKey* pkNew = PrepareKeyInsert(KEYCONTENT_POS, KEYKIND_TCB, fTime, pkKeys, uiCount, i);
    if (!pkNew)
        return false;
    PosTCBKey& kKey = Rec<PosTCBKey>(GetKeyAt(pkNew, i, sizeof(PosTCBKey)));
    kKey.m_fTension = kKey.m_fContinuity = kKey.m_fBias = 0.0f;
    // Recomputes tangents and coefficients for all keys, including the neighbours whose spans the
    // new key has shortened. No shape-preserving split is made, so the curve near the new key may
    // change.
    PosTCBFill(pkNew, uiCount + 1, sizeof(PosTCBKey));
    DeleteKeyArray(pkKeys);
    pkKeys = pkNew;
    uiCount++;
    return true;
}

// Float Bezier keys are evaluated straight from their stored tangents, so they have nothing to
// derive.
void DoNothingFill(AnimKey*, uint32_t, uint8_t) {}
} // namespace

// ---------------------------------------------------------------------------
void ComputePosKeyFrame(uint32_t uiKind, float fU, const AnimKey* pkKey0, const AnimKey* pkKey1, Point3& kTangent,
                        Point3& kNormal, Point3& kBinormal, float& fCurvature)
{
    // The outputs are cleared first, so that each early return below leaves a defined zero frame.
    kTangent = kNormal = kBinormal = Point3::ZERO;
    fCurvature = 0.0f;
    const uint32_t i = KeyTypeTable::Index(KEYCONTENT_POS, uiKind);
    DerivativeFunction pfnD1 = g_kKeyTypeTable.m_apfnFirstDerivative[i];
    DerivativeFunction pfnD2 = g_kKeyTypeTable.m_apfnSecondDerivative[i];
    // Key kinds registered without derivative functions end here with the zero frame.
    if (!pfnD1 || !pfnD2)
        return;
    Point3 kD1, kD2;
    pfnD1(fU, pkKey0, pkKey1, &kD1);
    pfnD2(fU, pkKey0, pkKey1, &kD2);
    const float fS = kD1.SqrLength();
    // A zero first derivative has no direction: the frame stays zero rather
    // than filling with NaNs from 1 / 0.
    if (fS == 0.0f)
        return;
    const float fR = 1.0f / std::sqrt(fS);
    kTangent = kD1 * fR;
    const Point3 kB = kD1.Cross(kD2);
    fCurvature = kB.Length() * fR * fR;
    if (std::fabs(fCurvature) > 1e-6f)
        kNormal = kD2 * fS - kD1 * kD1.Dot(kD2);
    else
    {
        // On a straight stretch the second derivative gives no sideways direction, so a vector
        // perpendicular to the tangent is built instead. A tangent of (1, 0, 0) gives (0, -1, 0).
        // One along z would make that first form zero and uses the second, which gives (0, -1, 0)
        // for (0, 0, 1).
        fCurvature = 0.0f;
        if (std::fabs(kTangent.x) > 1e-6f || std::fabs(kTangent.y) > 1e-6f)
            kNormal = Point3(kTangent.y, -kTangent.x, 0.0f);
        else
            kNormal = Point3(0.0f, -kTangent.z, kTangent.y);
    }
    kNormal.Unitize();
    // Both factors are unit vectors at right angles, so the binormal has unit length without
    // another Unitize.
    kBinormal = kTangent.Cross(kNormal);
}

// Recognises the key type by the address of its registered derivative function. For any other
// function it returns false and leaves the outputs untouched, so the caller must then go through
// pfnD1 itself.
bool GetPosCurveVelocity(DerivativeFunction pfnD1, const AnimKey* pkKey0, Point3& kOut, Point3& kA2, Point3& kB)
{
    if (pfnD1 == &PosCurveD1<PosBezKey>)
        PosCurveVelocity<PosBezKey>(pkKey0, kOut, kA2, kB);
    else if (pfnD1 == &PosCurveD1<PosTCBKey>)
        PosCurveVelocity<PosTCBKey>(pkKey0, kOut, kA2, kB);
    else
        return false;
    return true;
}

// Must run before these key kinds are looked up in g_kKeyTypeTable.
void RegisterHermiteKeyTypes()
{
    // The entries are matched by position, so their order must follow KeyTypeEntries. The null
    // slots are those that the position rows fill with the second derivative, the first derivative
    // and the curvature bound; float keys offer none of these.
    const KeyTypeEntries kFloatBez = {sizeof(FloatBezKey), DoNothingFill, FloatBezInsert, DeleteKeyArray,
                                      CreateKeys16,        FloatBezCopy,  FloatBezSave,   FloatBezEqual,
                                      nullptr,             nullptr,       FloatBezInterpolate, nullptr,
                                      FloatBezLoad};
    const KeyTypeEntries kFloatTCB = {sizeof(FloatTCBKey), FloatTCBFill, FloatTCBInsert, DeleteKeyArray,
                                      FloatTCBCreate,      FloatTCBCopy, FloatTCBSave,   FloatTCBEqual,
                                      nullptr,             nullptr,      FloatTCBInterpolate, nullptr,
                                      FloatTCBLoad};
    const KeyTypeEntries kPosBez = {sizeof(PosBezKey),         PosBezFill,               PosBezInsert,
                                    DeleteKeyArray,            PosBezCreate,             PosBezCopy,
                                    PosBezSave,                PosBezEqual,              PosCurveD2<PosBezKey>,
                                    PosCurveD1<PosBezKey>,     PosCurveValue<PosBezKey>, PosCurvatureBound<PosBezKey>,
                                    PosBezLoad};
    const KeyTypeEntries kPosTCB = {sizeof(PosTCBKey),         PosTCBFill,               PosTCBInsert,
                                    DeleteKeyArray,            PosTCBCreate,             PosTCBCopy,
                                    PosTCBSave,                PosTCBEqual,              PosCurveD2<PosTCBKey>,
                                    PosCurveD1<PosTCBKey>,     PosCurveValue<PosTCBKey>, PosCurvatureBound<PosTCBKey>,
                                    PosTCBLoad};
    RegisterKeyType(KEYCONTENT_FLOAT, KEYKIND_BEZIER, kFloatBez);
    RegisterKeyType(KEYCONTENT_FLOAT, KEYKIND_TCB, kFloatTCB);
    RegisterKeyType(KEYCONTENT_POS, KEYKIND_BEZIER, kPosBez);
    RegisterKeyType(KEYCONTENT_POS, KEYKIND_TCB, kPosTCB);
}
