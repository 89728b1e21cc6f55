/*
 * Turns a percent along a curve of position keys into a segment, a parameter in it, a position and
 * a follow rotation. By time, the percent is looked up among the key times; with constant velocity
 * it becomes a distance, found in a table of cumulative arc lengths and refined by Newton steps.
 * Both searches share one cursor, which is only a starting hint. The table belongs to this object
 * and fits one set of keys, so linking other keys marks it dirty and drops or rebuilds it. What
 * depends on the key kind goes through function tables, where an entry may be null.
 */
#include "engine/scene/animation/NiPathCurve.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiFloatData.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiPosData.h"

namespace
{
// Nodes and weights are for the range 0 to 1 and the weights add up to 1, so a sum is an average
// speed: a constant speed of 10 up to u = 0.5 gives 0.5 * 10 = 5.
constexpr float GAUSS_NODES[5] = {0.046910077f, 0.23076534f, 0.5f, 0.76923466f, 0.9530899f};
constexpr float GAUSS_WEIGHTS[5] = {0.11846344f, 0.23931433f, 0.28444445f, 0.23931433f, 0.11846344f};
// The tolerance is an absolute distance in the units of the path, not a share of its length.
constexpr uint32_t NEWTON_STEPS = 32;
constexpr float NEWTON_TOLERANCE = 0.0001f;
constexpr float PI = 3.14159265358979f;

uint32_t PosIndex(const NiPosData* pkPath)
{
    return KeyTypeTable::Index(KEYCONTENT_POS, pkPath->GetKeyKind());
}

// The size of a key depends on its kind, so keys are reached by stride and not by plain indexing.
const AnimKey* PathKey(const NiPosData* pkPath, uint32_t i)
{
    return GetKeyAt(pkPath->GetKeys(), i, pkPath->GetKeySize());
}
} // namespace

NiPathCurve::~NiPathCurve()
{
    FreeLengths();
}

// Leaves m_fPathLength alone; callers set it to match. The pointer is cleared so that a later call
// or the destructor does not free the array twice.
void NiPathCurve::FreeLengths()
{
    NiContainerFree(m_pfLengthUpToKey);
    m_pfLengthUpToKey = nullptr;
}

// uiPathKeys must be the key count the source was measured with, as that many floats are read from
// its array. The dirty bit is copied with the other flags, so an unmeasured source gives an
// unmeasured copy.
void NiPathCurve::CopySettings(const NiPathCurve& kOther, uint32_t uiPathKeys)
{
    m_usFlags = kOther.m_usFlags;
    m_fBankAngleLimit = kOther.m_fBankAngleLimit;
    m_fSmoothSpan = kOther.m_fSmoothSpan;
    m_usAimAxis = kOther.m_usAimAxis;
    m_iBankSense = kOther.m_iBankSense;
    // A copy banks as its source: with a bound of 0 it would bank fully everywhere.
    m_fCurvatureBound = kOther.m_fCurvatureBound;
    FreeLengths();
    if (kOther.m_pfLengthUpToKey && uiPathKeys)
    {
        m_pfLengthUpToKey = static_cast<float*>(NiContainerAlloc(sizeof(float) * uiPathKeys));
        std::memcpy(m_pfLengthUpToKey, kOther.m_pfLengthUpToKey, sizeof(float) * uiPathKeys);
    }
    m_fPathLength = kOther.m_fPathLength;
}

bool NiPathCurve::Equals(const NiPathCurve& kOther, uint32_t uiPathKeys) const
{
    // The negations reduce both pointers to present or absent; one table without the other means
    // unequal.
    if (!m_pfLengthUpToKey != !kOther.m_pfLengthUpToKey)
        return false;
    if (m_pfLengthUpToKey &&
        std::memcmp(m_pfLengthUpToKey, kOther.m_pfLengthUpToKey, sizeof(float) * uiPathKeys) != 0)
        return false;
    return m_fPathLength == kOther.m_fPathLength && (m_usFlags & ALL_FLAGS) == (kOther.m_usFlags & ALL_FLAGS) &&
           m_iBankSense == kOther.m_iBankSense && m_fBankAngleLimit == kOther.m_fBankAngleLimit &&
           m_fSmoothSpan == kOther.m_fSmoothSpan && m_usAimAxis == kOther.m_usAimAxis;
}

void NiPathCurve::LoadSettings(NiSceneStream& kStream)
{
    kStream.ReadI32(m_iBankSense);
    kStream.ReadFloat(m_fBankAngleLimit);
    kStream.ReadFloat(m_fSmoothSpan);
    kStream.ReadU16(m_usAimAxis);
    // Two links are read, path first and progress second. LinkKeys takes the objects in that same
    // order.
    kStream.ReadLinkID();
    kStream.ReadLinkID();
}

void NiPathCurve::RegisterKeys(NiSceneStream& kStream, NiPosData* pkPath, NiFloatData* pkProgress)
{
    if (pkPath)
        pkPath->RegisterForSave(kStream);
    if (pkProgress)
        pkProgress->RegisterForSave(kStream);
}

void NiPathCurve::SaveToStream(NiSceneStream& kStream, NiPosData* pkPath, NiFloatData* pkProgress) const
{
    kStream.WriteU16(m_usFlags);
    kStream.WriteI32(m_iBankSense);
    kStream.WriteFloat(m_fBankAngleLimit);
    kStream.WriteFloat(m_fSmoothSpan);
    kStream.WriteU16(m_usAimAxis);
    kStream.SaveLinkID(pkPath);
    kStream.SaveLinkID(pkProgress);
}

void NiPathCurve::LinkKeys(NiSceneStream& kStream, RefPtr<NiPosData>& spPath, RefPtr<NiFloatData>& spProgress)
{
    // Both links are taken before either is checked, so the stream's link sequence moves on by two
    // even if the load fails. An absent link is accepted.
    NiObject* pkPath = kStream.GetNextLinkedObject();
    NiObject* pkProgress = kStream.GetNextLinkedObject();
    spPath = DynamicCast<NiPosData>(pkPath);
    spProgress = DynamicCast<NiFloatData>(pkProgress);
    if ((pkPath && !spPath) || (pkProgress && !spProgress))
        kStream.GetReader().Fail();
    Link(spPath);
}

// ---------------------------------------------------------------------------
namespace
{
// The speed of one segment, with its key pair and derivative looked up once
// for the many evaluations of a quadrature and its Newton steps. Bezier and
// TCB segments are evaluated inline from their velocity cubic, the five
// quadrature nodes side by side; each lane does the scalar operations in the
// scalar order, so both give the same bits.
class SegmentSpeed
{
public:
    // Needs a key after uiSegment. It keeps raw pointers to both keys, so it must not outlive the
    // path data.
    SegmentSpeed(const NiPosData* pkPath, uint32_t uiSegment)
        : m_pfnD1(g_kKeyTypeTable.m_apfnFirstDerivative[PosIndex(pkPath)]),
          m_pkKey0(PathKey(pkPath, uiSegment)), m_pkKey1(PathKey(pkPath, uiSegment + 1))
    {
        m_bCubic = m_pfnD1 && GetPosCurveVelocity(m_pfnD1, m_pkKey0, m_kOut, m_kA2, m_kB);
    }
    float At(float fU) const
    {
        if (m_bCubic)
        {
            // The derivative of the cubic in nested form: with out 1, a2 2 and b 1 on one axis, u
            // = 0.5 gives 1 + (2 + 1.5) * 0.5 = 2.75.
            const float fU3 = 3.0f * fU;
            const Point3 kVelocity = m_kOut + (m_kA2 + m_kB * fU3) * fU;
            return std::sqrt(kVelocity.SqrLength());
        }
        // A key kind without a derivative counts as standing still, so its arc lengths come out as
        // 0.
        if (!m_pfnD1)
            return 0.0f;
        Point3 kVelocity;
        m_pfnD1(fU, m_pkKey0, m_pkKey1, &kVelocity);
        return std::sqrt(kVelocity.SqrLength());
    }
    float ArcLength(float fU) const
    {
        float fSpeed;
        return ArcLengthAndSpeed(fU, fSpeed);
    }
    // The arc length up to u, and the speed at u.
    float ArcLengthAndSpeed(float fU, float& fSpeed) const
    {
        if (!m_bCubic)
        {
            fSpeed = At(fU);
            float fSum = 0.0f;
            for (uint32_t k = 0; k < 5; k++)
                fSum += GAUSS_WEIGHTS[k] * At(fU * GAUSS_NODES[k]);
            return fU * fSum;
        }
        const __m128 kU = _mm_set1_ps(fU);
        // Nodes 0-3, then node 4 and u itself.
        const __m128 kLow = _mm_mul_ps(kU, _mm_setr_ps(GAUSS_NODES[0], GAUSS_NODES[1], GAUSS_NODES[2], GAUSS_NODES[3]));
        const __m128 kHigh = _mm_setr_ps(fU * GAUSS_NODES[4], fU, 0.0f, 0.0f);
        alignas(16) float afLow[4];
        alignas(16) float afHigh[4];
        _mm_store_ps(afLow, _mm_mul_ps(LaneSpeeds(kLow), _mm_setr_ps(GAUSS_WEIGHTS[0], GAUSS_WEIGHTS[1],
                                                                       GAUSS_WEIGHTS[2], GAUSS_WEIGHTS[3])));
        // Stored without weights, because lane 1 is the plain speed at u that the Newton step
        // divides by. Lanes 2 and 3 are filler.
        _mm_store_ps(afHigh, LaneSpeeds(kHigh));
        // The first term is never -0, so 0 + it is itself.
        float fSum = afLow[0];
        // Added one by one in node order, as the scalar loop does; a horizontal add would group
        // the terms differently and could change the last bits.
        fSum += afLow[1];
        fSum += afLow[2];
        fSum += afLow[3];
        fSum += GAUSS_WEIGHTS[4] * afHigh[0];
        fSpeed = afHigh[1];
        // The nodes were scaled to the range 0 to u, so the average speed is multiplied by the
        // width u.
        return fU * fSum;
    }

private:
    __m128 LaneSpeeds(__m128 kU) const
    {
        const __m128 kU3 = _mm_mul_ps(_mm_set1_ps(3.0f), kU);
        const __m128 kX = Lane(m_kOut.x, m_kA2.x, m_kB.x, kU, kU3);
        const __m128 kY = Lane(m_kOut.y, m_kA2.y, m_kB.y, kU, kU3);
        const __m128 kZ = Lane(m_kOut.z, m_kA2.z, m_kB.z, kU, kU3);
        const __m128 kSqr = _mm_add_ps(_mm_add_ps(_mm_mul_ps(kX, kX), _mm_mul_ps(kY, kY)), _mm_mul_ps(kZ, kZ));
        return _mm_sqrt_ps(kSqr);
    }
    static __m128 Lane(float fOut, float fA2, float fB, __m128 kU, __m128 kU3)
    {
        // Keeps the same grouping as At. Regrouping it or fusing the multiply and add would break
        // the bit-for-bit match.
        const __m128 kInner = _mm_add_ps(_mm_set1_ps(fA2), _mm_mul_ps(_mm_set1_ps(fB), kU3));
        return _mm_add_ps(_mm_set1_ps(fOut), _mm_mul_ps(kInner, kU));
    }

    DerivativeFunction m_pfnD1;
    const AnimKey* m_pkKey0;
    const AnimKey* m_pkKey1;
    bool m_bCubic = false;
    Point3 m_kOut;
    Point3 m_kA2;
    Point3 m_kB;
};
} // namespace

float NiPathCurve::Speed(const NiPosData* pkPath, uint32_t uiSegment, float fU) const
{
    return SegmentSpeed(pkPath, uiSegment).At(fU);
}

float NiPathCurve::ArcLength(const NiPosData* pkPath, uint32_t uiSegment, float fU) const
{
    return SegmentSpeed(pkPath, uiSegment).ArcLength(fU);
}

void NiPathCurve::ComputeLengths(const NiPosData* pkPath)
{
    FreeLengths();
    m_usFlags &= (uint16_t)~LENGTHS_DIRTY;
    const uint32_t n = pkPath ? pkPath->GetNumKeys() : 0;
    if (n == 0)
    {
        m_fPathLength = 0.0f;
        return;
    }
    m_pfLengthUpToKey = static_cast<float*>(NiContainerAlloc(sizeof(float) * n));
    m_pfLengthUpToKey[0] = 0.0f;
    // Entry i is the distance from the first key to key i: segments of length 2 and 3 give 0, 2, 5
    // and a total of 5. A single key gives one entry of 0.
    for (uint32_t i = 0; i + 1 < n; i++)
        m_pfLengthUpToKey[i + 1] = m_pfLengthUpToKey[i] + ArcLength(pkPath, i, 1.0f);
    m_fPathLength = m_pfLengthUpToKey[n - 1];
}

void NiPathCurve::Link(const NiPosData* pkPath)
{
    // Set first because ComputeLengths clears it again. Without constant velocity it stays set,
    // and the first search by length then measures the curve.
    m_usFlags |= LENGTHS_DIRTY;
    if (Has(CONSTANT_VELOCITY))
        ComputeLengths(pkPath);
    else
    {
        // Lengths of other keys would be read past their end.
        FreeLengths();
        m_fPathLength = -1.0f;
    }
    if (pkPath && pkPath->GetNumKeys())
    {
        // Kinds without a bound function get 0, which makes FollowRotation bank by the full angle.
        CurvatureBoundFunction pfnBound = g_kKeyTypeTable.m_apfnCurvatureBound[PosIndex(pkPath)];
        m_fCurvatureBound = pfnBound ? pfnBound(pkPath->GetKeys(), pkPath->GetNumKeys()) : 0.0f;
    }
}

// ---------------------------------------------------------------------------
void NiPathCurve::FindSegment(const NiPosData* pkPath, float fPercent, uint32_t& uiSegment, float& fU)
{
    if (Has(CONSTANT_VELOCITY))
        FindSegmentByLength(pkPath, fPercent, uiSegment, fU);
    else
        FindSegmentByTime(pkPath, fPercent, uiSegment, fU);
}

void NiPathCurve::FindSegmentByTime(const NiPosData* pkPath, float fPercent, uint32_t& uiSegment, float& fU)
{
    const uint32_t n = pkPath->GetNumKeys();
    // A percent at or beyond the first or last key time is clamped to that end of the curve, and
    // the cursor stays where it was.
    if (fPercent <= PathKey(pkPath, 0)->m_fTime)
    {
        uiSegment = 0;
        fU = 0.0f;
        return;
    }
    if (fPercent >= PathKey(pkPath, n - 1)->m_fTime)
    {
        uiSegment = n - 2;
        fU = 1.0f;
        return;
    }
    // The cursor may stem from other data: it starts inside this one.
    uint32_t i = m_uiPathKeyCursor < n - 1 ? m_uiPathKeyCursor : 0;
    // Tries each segment at most once, starting at the last hit and wrapping round. With key times
    // 0, 0.5 and 1, a percent of 0.75 lands in segment 1 at u = 0.25 / 0.5 = 0.5.
    for (uint32_t uiTried = 0; uiTried < n - 1; uiTried++)
    {
        const float fT0 = PathKey(pkPath, i)->m_fTime;
        const float fT1 = PathKey(pkPath, i + 1)->m_fTime;
        if (fT0 == fPercent || (fT0 < fPercent && fPercent < fT1))
        {
            m_uiPathKeyCursor = i;
            uiSegment = i;
            fU = (fPercent - fT0) / (fT1 - fT0);
            return;
        }
        i = i + 1 < n - 1 ? i + 1 : 0;
    }
    // Keys out of time order: no segment holds the percent.
    uiSegment = 0;
    fU = 0.0f;
}

void NiPathCurve::FindSegmentByLength(const NiPosData* pkPath, float fPercent, uint32_t& uiSegment, float& fU)
{
    const uint32_t n = pkPath->GetNumKeys();
    if (fPercent == 0.0f)
    {
        uiSegment = 0;
        fU = 0.0f;
        return;
    }
    // Percents outside 0 to 1 wrap round instead of being clamped: -0.25 becomes 0.75 and 2.5
    // becomes 0.5. This comes before the test for 1 because -1 wraps to exactly 1, the end of the
    // curve, while 2 wraps to the start.
    if (fPercent < 0.0f)
        fPercent = std::fmod(fPercent, 1.0f) + 1.0f;
    if (fPercent == 1.0f)
    {
        uiSegment = n - 2;
        fU = 1.0f;
        return;
    }
    if (fPercent > 1.0f)
        fPercent = std::fmod(fPercent, 1.0f);
    // Measures on demand, for instance when constant velocity was switched on after the keys were
    // linked.
    if (m_fPathLength < 0.0f || !m_pfLengthUpToKey || Has(LENGTHS_DIRTY))
        ComputeLengths(pkPath);

    const float* pfL = m_pfLengthUpToKey;
    const float fE = fPercent * m_fPathLength;
    // The first segment whose end reaches e. The lengths never fall, so
    // every segment before the last one found ends below e when that one
    // starts below it: the search goes on from there.
    uint32_t i = m_uiPathKeyCursor < n - 1 && pfL[m_uiPathKeyCursor] < fE ? m_uiPathKeyCursor : 0;
    // Stops at the last segment even if rounding puts e past the final length. With lengths 0, 2,
    // 5 and a percent of 0.6, e is 3: segment 1 is chosen, 1 unit into its 3, and the first guess
    // is u = 1/3.
    while (i < n - 2 && pfL[i + 1] < fE)
        i++;
    m_uiPathKeyCursor = i;
    uiSegment = i;
    const float fB = fE - pfL[i];
    const float fSegment = pfL[i + 1] - pfL[i];
    // A segment of no length has nowhere to go but its start.
    fU = fSegment > 0.0f ? fB / fSegment : 0.0f;
    // Refines the guess until the arc length up to u matches the distance b. After the last
    // permitted step the current u is used as it is.
    const SegmentSpeed kSpeed(pkPath, i);
    for (uint32_t k = 0; k < NEWTON_STEPS; k++)
    {
        float fSpeed;
        const float fD = kSpeed.ArcLengthAndSpeed(fU, fSpeed) - fB;
        if (std::fabs(fD) <= NEWTON_TOLERANCE)
            break;
        // Without speed there is no slope to divide by, so the current u stands.
        if (fSpeed == 0.0f)
            break;
        fU = NewtonStep(fU, fD, fSpeed);
    }
}

float NiPathCurve::NewtonStep(float fU, float fD, float fSpeed)
{
    // The quotient through a reciprocal, whose division waits only for the
    // speed, not for the difference, which comes last. With float operands
    // both roundings stay normal, so the product lies less than four units
    // in its last place from d / s; scaling it by 1 -+ 2^-49 moves it at
    // least seven units either way. When both ends of that bracket give one
    // float, d / s gives it too, as every rounding here is monotonic. A NaN
    // compares unequal and takes the division; zero and infinite quotients
    // are exact either way.
    const double dU = fU;
    // For u = 0.5, d = 0.25 and s = 2 the step gives 0.5 - 0.125 = 0.375. The caller has ruled out
    // a speed of 0.
    const double dQuotient = (double)fD * (1.0 / (double)fSpeed);
    const double dLow = dQuotient * (1.0 - 0x1p-49);
    const double dHigh = dQuotient * (1.0 + 0x1p-49);
    if (__builtin_expect((float)(dU - dLow) == (float)(dU - dHigh), 1))
        return (float)(dU - dQuotient);
    return (float)(dU - (double)fD / (double)fSpeed);
}

Point3 NiPathCurve::Position(const NiPosData* pkPath, uint32_t uiSegment, float fU) const
{
    Point3 kPosition = Point3::ZERO;
    // A key kind without an interpolation function leaves the position at zero.
    if (InterpolateFunction pfn = g_kKeyTypeTable.m_apfnInterpolate[PosIndex(pkPath)])
        pfn(fU, PathKey(pkPath, uiSegment), PathKey(pkPath, uiSegment + 1), &kPosition);
    return kPosition;
}

// ---------------------------------------------------------------------------
void NiPathCurve::NormalAt(const NiPosData* pkPath, uint32_t uiSegment, float fU, Point3& kNormal,
                           float& fCurvature) const
{
    Point3 kTangent, kBinormal;
    ComputePosKeyFrame(pkPath->GetKeyKind(), fU, PathKey(pkPath, uiSegment), PathKey(pkPath, uiSegment + 1),
                       kTangent, kNormal, kBinormal, fCurvature);
}

// Builds three axes from the curve's tangent, turns them for the flip and aim settings, then banks
// the result about the tangent. Needs a valid segment, as both of its keys are read.
Matrix3 NiPathCurve::FollowRotation(const NiPosData* pkPath, uint32_t uiSegment, float fU) const
{
    const uint32_t i = uiSegment;
    const uint32_t j = i + 1;
    const uint32_t uiLast = pkPath->GetNumKeys() - 1;
    Point3 kT, kN, kB;
    float fK = 0.0f;
    ComputePosKeyFrame(pkPath->GetKeyKind(), fU, PathKey(pkPath, i), PathKey(pkPath, j), kT, kN, kB, fK);

    Point3 akColumn[3];
    if (Has(CURVE_FRAME))
    {
        const float fS = m_fSmoothSpan;
        if (fS != 0.0f)
        {
            Point3 kN0, kN1;
            float fK0 = 0.0f, fK1 = 0.0f;
            if (fU >= 1.0f - fS)
            {
                // On a closed curve the last segment blends into the first. On an open one uiNext
                // equals uiLast there, so the end of the curve is not smoothed.
                const uint32_t uiNext = (!Has(OPEN_CURVE) && j == uiLast) ? 0 : j;
                if (uiNext < uiLast)
                {
                    NormalAt(pkPath, i, 1.0f - fS, kN0, fK0);
                    NormalAt(pkPath, uiNext, fS, kN1, fK1);
                    // Weight of this segment's normal: 1 at u = 1 - s, falling to 0.5 at the key.
                    // With s = 0.1, u = 0.95 gives 0.15 / 0.2 = 0.75.
                    const float fD = (1.0f - fU + fS) / (2.0f * fS);
                    kN = kN0 * fD + kN1 * (1.0f - fD);
                    kN.Unitize();
                    fK = fK1 * (1.0f - fD) + fK0 * fD;
                    kB = kT.Cross(kN);
                }
            }
            else if (fU <= fS)
            {
                // The mirror case at the segment's start; 0 means there is no segment before it.
                const uint32_t uiPrevEnd = (!Has(OPEN_CURVE) && i == 0) ? uiLast : i;
                if (uiPrevEnd != 0)
                {
                    NormalAt(pkPath, i, fS, kN0, fK0);
                    NormalAt(pkPath, uiPrevEnd - 1, 1.0f - fS, kN1, fK1);
                    // Weight of the previous segment: 0.5 at the key and 0 at u = s. Both sides
                    // thus reach the key with equal halves, and the normal does not jump there.
                    const float fD = (fS - fU) / (2.0f * fS);
                    kN = kN0 * (1.0f - fD) + kN1 * fD;
                    kN.Unitize();
                    fK = fK1 * fD + fK0 * (1.0f - fD);
                    kB = kT.Cross(kN);
                }
            }
        }
        akColumn[0] = kT;
        akColumn[1] = -kN;
        akColumn[2] = -kB;
    }
    else
    {
        // Keeps the second axis level by crossing z with the tangent. A tangent along +x gives the
        // axes x, y and z, so no turn at all.
        const Point3 kU = Point3::UnitCross(Point3(0.0f, 0.0f, 1.0f), kT);
        akColumn[0] = kT;
        akColumn[1] = kU;
        akColumn[2] = kT.Cross(kU);
    }

    // Two axes are negated, not one, so the frame keeps its handedness.
    if (Has(FLIP))
    {
        akColumn[0] = -akColumn[0];
        akColumn[1] = -akColumn[1];
    }
    // The aim axis is the column that ends up holding the tangent. The column it displaces is
    // negated as it moves, which again keeps the handedness.
    if (m_usAimAxis == 1)
    {
        const Point3 kFirst = akColumn[0];
        akColumn[0] = -akColumn[1];
        akColumn[1] = kFirst;
    }
    else if (m_usAimAxis == 2)
    {
        const Point3 kFirst = akColumn[0];
        akColumn[0] = -akColumn[2];
        akColumn[2] = kFirst;
    }

    Matrix3 kRotate;
    kRotate.SetColumns(akColumn[0], akColumn[1], akColumn[2]);
    if (Has(BANK))
    {
        float fAngle = (float)m_iBankSense * m_fBankAngleLimit;
        // Below the bound the angle is eased: at half the bound the factor is atan(0.5) * 4 / pi,
        // about 0.59, and it reaches 1 at the bound, so there is no step. A bound of 0 skips the
        // division, as a curvature of 0 or more is not below it.
        if (fK < m_fCurvatureBound)
            fAngle *= std::atan(fK / m_fCurvatureBound) * 4.0f / PI;
        Matrix3 kBank;
        kBank.MakeRotation(fAngle, kT);
        // The bank is multiplied on the left because kT is given in the space the columns are
        // expressed in, not in the turned object's own axes.
        kRotate = kBank * kRotate;
    }
    return kRotate;
}
