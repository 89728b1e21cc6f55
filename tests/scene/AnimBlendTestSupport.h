/*
 * Builds inputs for blend interpolator tests and computes a reference result to hold the blends
 * against. Plain field structs are turned into record bytes whose layout follows the stream
 * version, so a test can state values once and write them in each form. A seeded generator
 * supplies transform entries that are constant, partly missing, keyed or themselves blends. The
 * reference blend reads a blend's own slots after having it bring its weights up to date, and the
 * bitwise comparison then tells whether two transforms agree exactly.
 */
#pragma once
// Pieces of the blend interpolator tests: constant entries of every kind and
// blend records written field by field at any version.
#include <cfloat>
#include <cstring>
#include <vector>

#include "engine/scene/animation/NiBlendTransformInterpolator.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiColorInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiQuaternionInterpolator.h"
#include "engine/scene/animation/NiRotKey.h"
#include "engine/scene/animation/NiTransformData.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "tests/scene/AnimTestSupport.h"

constexpr uint32_t V10_1_0_100 = NiStreamVersion(10, 1, 0, 100);
constexpr uint32_t V10_1_0_108 = NiStreamVersion(10, 1, 0, 108);
constexpr uint32_t V10_1_0_112 = NiStreamVersion(10, 1, 0, 112);

// Entries that give one value at every time; without a value they fail.
template <class TInterp, class TValue> RefPtr<TInterp> ConstantEntry(const TValue& kValue)
{
    RefPtr<TInterp> sp = new TInterp;
    sp->SetPoseValue(kValue);
    return sp;
}
inline RefPtr<NiTransformInterpolator> ConstantTransform(const NiQuatTransform& kValue)
{
    return new NiTransformInterpolator(kValue);
}

// One slot record of a file.
struct SlotFields
{
    // BlendBody casts the link to unsigned, so the default -1 goes out as 0xFFFFFFFF.
    int32_t m_iLink = -1;
    float m_fWeight = 0.0f;
    float m_fShare = 0.0f;
    int32_t m_iPriority = 0;
    float m_fEase = 0.0f;
};

// The blend part of a record, in the form of the version.
struct BlendFields
{
    uint8_t m_ucFlags = 0;   // manager-controlled 1, only-highest 2, recompute 4
    float m_fThreshold = 0.0f;
    uint8_t m_ucCount = 0;
    // Stays 255 when an older form widens it to 16 bits; it does not become 0xFFFF.
    uint8_t m_ucSingle = 255;
    // -128 is the lowest value one signed byte can hold. Priority swaps it for the lowest 32-bit
    // value where the form stores four bytes, so the marker means the same in both widths.
    int32_t m_iTop = -128;
    int32_t m_iNext = -128;
    float m_fSingleTime = -FLT_MAX;
    float m_afSums[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    std::vector<SlotFields> m_kSlots;
    int32_t m_iSingleLink = -1;
};

// Writes the low byte first: 0x0102 goes out as 02, 01.
inline void U16(Body& b, uint16_t us)
{
    b.U8((uint8_t)us).U8((uint8_t)(us >> 8));
}

inline void Priority(Body& b, uint32_t uiVersion, int32_t iPriority)
{
    if (uiVersion >= V10_1_0_110)
        b.U8((uint8_t)iPriority);
    else
        b.U32(iPriority == -128 ? 0x80000000u : (uint32_t)iPriority);
}

inline Body BlendBody(uint32_t uiVersion, const BlendFields& k)
{
    Body b;
    // Captures the body by reference, so the slots land at whatever point of the record the call
    // stands.
    auto fnSlots = [&]() {
        for (const SlotFields& s : k.m_kSlots)
        {
            b.U32((uint32_t)s.m_iLink).F32(s.m_fWeight).F32(s.m_fShare);
            Priority(b, uiVersion, s.m_iPriority);
            b.F32(s.m_fEase);
        }
    };
    if (uiVersion >= V10_1_0_112)
    {
        // The slot count is cut to one byte, so at most 255 slots can be written truthfully; 256
        // would be stored as 0.
        b.U8(k.m_ucFlags).U8((uint8_t)k.m_kSlots.size()).F32(k.m_fThreshold);
        // A manager-controlled record ends after these six bytes, even when the caller filled in
        // slots or sums.
        if (k.m_ucFlags & 1)
            return b;
        b.U8(k.m_ucCount).U8(k.m_ucSingle).U8((uint8_t)k.m_iTop).U8((uint8_t)k.m_iNext);
        b.F32(k.m_fSingleTime).F32(k.m_afSums[0]).F32(k.m_afSums[1]).F32(k.m_afSums[2]);
        fnSlots();
        b.U32((uint32_t)k.m_iSingleLink);
        return b;
    }
    if (uiVersion >= V10_1_0_110)
        b.U8((uint8_t)k.m_kSlots.size());
    else
    {
        U16(b, (uint16_t)k.m_kSlots.size());
        U16(b, 2);
    }
    fnSlots();
    // Bits 1 and 2 become a byte each, with the threshold between them. Bit 4 and the three sums
    // have no place here: flags of 7 write 1 and 1, just as flags of 3 do.
    b.U8(k.m_ucFlags & 1).F32(k.m_fThreshold).U8((k.m_ucFlags & 2) ? 1 : 0);
    if (uiVersion >= V10_1_0_110)
        b.U8(k.m_ucCount).U8(k.m_ucSingle);
    else
    {
        U16(b, k.m_ucCount);
        U16(b, k.m_ucSingle);
    }
    if (uiVersion >= V10_1_0_108)
        b.U32((uint32_t)k.m_iSingleLink).F32(k.m_fSingleTime);
    Priority(b, uiVersion, k.m_iTop);
    Priority(b, uiVersion, k.m_iNext);
    return b;
}

// Appends the bytes of another body.
inline Body& Append(Body& b, const Body& kTail)
{
    // Pass two different bodies, as the loop reads kTail while it grows b.
    for (uint8_t uc : kTail.Bytes())
        b.U8(uc);
    return b;
}

// A transform's record: its values, and validity bytes before 10.1.0.110.
inline Body TransformBody(uint32_t uiVersion, const NiQuatTransform& k)
{
    // The rotation goes out with W first. Eight floats make 32 bytes, and the three validity bytes
    // bring the older form to 35.
    Body b;
    b.Floats({k.m_kTranslate.x, k.m_kTranslate.y, k.m_kTranslate.z});
    b.Floats({k.m_kRotate.m_fW, k.m_kRotate.m_fX, k.m_kRotate.m_fY, k.m_kRotate.m_fZ}).F32(k.m_fScale);
    if (uiVersion < V10_1_0_110)
        b.U8(k.IsTranslateValid()).U8(k.IsRotateValid()).U8(k.IsScaleValid());
    return b;
}

// ---------------------------------------------------------------------------
// The transform blend written slot by slot: every slot in order, each entry
// asked through its virtual update, a rotation of the other hemisphere
// negated, every part's sum divided by its weight. The blends' own paths must
// give the same bits.
inline bool SlotBySlotTransformBlend(NiBlendInterpolator& kBlend, float fTime, NiQuatTransform& kOut)
{
    // Under a manager each entry is asked at the time stored with it and fTime is ignored;
    // otherwise all entries share fTime.
    const bool bManaged = kBlend.GetManagerControlled();
    if (kBlend.GetInterpCount() == 0)
        return false;
    if (kBlend.GetInterpCount() == 1)
    {
        const float fEntryTime = bManaged ? kBlend.GetSingleTime() : fTime;
        NiInterpolator* pkSingle = kBlend.GetSingleInterpolator();
        // A lone entry's value passes through unweighted and without normalising its rotation. The
        // time is tested first, so an entry whose time is -FLT_MAX is not asked at all.
        if (fEntryTime != -FLT_MAX && pkSingle->UpdateTransform(fEntryTime, nullptr, kOut))
            return true;
        kOut = NiQuatTransform();
        return false;
    }
    // Has to come before the loop, which reads the shares this call computes.
    kBlend.ComputeNormalizedWeights();
    Point3 kT(0, 0, 0);
    Quaternion kQ(0, 0, 0, 0);
    // Both weights start at 1, the sum of normalized shares, and lose the share of each entry that
    // lacks the part. With shares 0.75 and 0.25 and no translation in the second, fWt ends at 0.75
    // and the first translation comes back whole.
    float fS = 0, fWt = 1, fWs = 1;
    bool bT = false, bQ = false, bS = false;
    for (uint8_t i = 0; i < kBlend.GetArraySize(); i++)
    {
        const NiBlendInterpolator::BlendItem& kItem = kBlend.GetItem(i);
        const float w = kItem.m_fShareOfWeight;
        // Written as a negated comparison so that a NaN share is skipped too; w <= 0 would let it
        // through.
        if (!kItem.m_spInterpolator || !(w > 0.0f))
            continue;
        const float fEntryTime = bManaged ? kItem.m_fEntryTime : fTime;
        NiQuatTransform v;
        if (fEntryTime == -FLT_MAX || !kItem.m_spInterpolator->UpdateTransform(fEntryTime, nullptr, v))
        {
            fWt -= w;
            fWs -= w;
            continue;
        }
        if (v.IsTranslateValid())
        {
            kT += v.m_kTranslate * w;
            bT = true;
        }
        else
            fWt -= w;
        if (v.IsRotateValid())
        {
            Quaternion r = v.m_kRotate;
            // q and -q are the same rotation but would cancel in a sum. The test is against the
            // sum so far, not the first rotation, so the order of the slots can change the result.
            if (bQ && Quaternion::Dot(kQ, r) < 0.0f)
                r = -r;
            kQ = kQ + r * w;
            bQ = true;
        }
        if (v.IsScaleValid())
        {
            fS += w * v.m_fScale;
            bS = true;
        }
        else
            fWs -= w;
    }
    kOut = NiQuatTransform();
    // Multiplying by 1/fWt can round differently from dividing by fWt. As results are compared bit
    // by bit, this form and the plain division used for the scale are not interchangeable.
    if (bT)
        kOut.m_kTranslate = kT * (1.0f / fWt);
    if (bQ)
    {
        kOut.m_kRotate = kQ;
        kOut.m_kRotate.Normalize();
    }
    if (bS)
        kOut.m_fScale = fS / fWs;
    return bT || bQ || bS;
}

// A small fixed-sequence generator for scripted cases.
struct TestSequence
{
    // Starts as the seed. The step relies on unsigned arithmetic wrapping at 32 bits, so equal
    // seeds give equal sequences on any platform.
    uint32_t m_uiState;
    uint32_t Next()
    {
        m_uiState = m_uiState * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very short cycles, so the lowest eight are
        // dropped; results stay below 2^24.
        return m_uiState >> 8;
    }
    // uiCount must not be 0, as it is the divisor.
    uint32_t Below(uint32_t uiCount) { return Next() % uiCount; }
    // Both ends can be reached: 16 low bits of 0 give fLow and 0xFFFF gives fHigh, up to rounding.
    float Range(float fLow, float fHigh) { return fLow + (fHigh - fLow) * (float)(Next() & 0xFFFF) / 65535.0f; }
};

// Transform entries of several kinds, the same object for the same kind and
// seed: 0 a constant full pose, 1 a constant with parts missing (all of them
// at times), 2 keyed parts over [0, 2], 3 a blend of two constant poses.
inline RefPtr<NiInterpolator> TransformEntry(uint32_t uiKind, uint32_t uiSeed)
{
    TestSequence r{uiSeed};
    auto fnPose = [&r]() {
        // A W of either sign puts poses in both hemispheres, which makes blends go through the
        // negation. Its size of at least 0.1 keeps the quaternion away from zero length.
        const float fSign = r.Below(2) ? 1.0f : -1.0f;
        return NiQuatTransform(Point3(r.Range(-5, 5), r.Range(-5, 5), r.Range(-5, 5)),
                               Quaternion(fSign * r.Range(0.1f, 1), r.Range(-1, 1), r.Range(-1, 1), r.Range(-1, 1)),
                               r.Range(0.5f, 2));
    };
    // Drawn before the kind is looked at, so entries of different kinds with one seed start from
    // the same pose.
    NiQuatTransform kPose = fnPose();
    switch (uiKind)
    {
    case 0:
        return RefPtr<NiInterpolator>(new NiTransformInterpolator(kPose));
    case 1:
    {
        // A mask of 0 to 7: 5 removes translation and scale, 0 removes nothing and 7 leaves an
        // entry with no valid part.
        const uint32_t uiMissing = r.Below(8);
        if (uiMissing & 1)
            kPose.SetTranslateInvalid();
        if (uiMissing & 2)
            kPose.SetRotateInvalid();
        if (uiMissing & 4)
            kPose.SetScaleInvalid();
        return RefPtr<NiInterpolator>(new NiTransformInterpolator(kPose));
    }
    case 2:
    {
        RefPtr<NiTransformData> spData = new NiTransformData;
        // The added 1 rules out a mask of 0, so at least one part is keyed.
        const uint32_t uiKeyed = 1 + r.Below(7);
        if (uiKeyed & 1)
        {
            const Point3 kA(r.Range(-5, 5), r.Range(-5, 5), 0), kB(r.Range(-5, 5), 0, r.Range(-5, 5));
            spData->ReplacePosKeys(PosKeys({{0, kA}, {2, kB}}), 2, KEYKIND_LINEAR);
        }
        if (uiKeyed & 2)
        {
            AnimKey* pkRot = MakeKeys(KEYCONTENT_ROT, KEYKIND_LINEAR, {0, 2});
            KeyAt<RotKey>(pkRot, 0).m_kValue = fnPose().m_kRotate;
            KeyAt<RotKey>(pkRot, 1).m_kValue = fnPose().m_kRotate;
            spData->ReplaceRotKeys(pkRot, 2, KEYKIND_LINEAR);
        }
        if (uiKeyed & 4)
            spData->ReplaceScaleKeys(FloatKeys(KEYKIND_LINEAR, {{0, r.Range(0.5f, 2)}, {2, r.Range(0.5f, 2)}}), 2,
                                     KEYKIND_LINEAR);
        RefPtr<NiTransformInterpolator> spEntry = new NiTransformInterpolator(spData);
        // Parts without keys come from the pose, or stay missing.
        if (r.Below(2))
            spEntry->SetPoseTransform(kPose);
        // The new pointer takes its reference while spEntry still holds one, so the object
        // survives the return.
        return RefPtr<NiInterpolator>(spEntry.Get());
    }
    default:
    {
        RefPtr<NiBlendTransformInterpolator> spBlend = new NiBlendTransformInterpolator(false, 0.0f, 2);
        spBlend->AddInterpolator(new NiTransformInterpolator(kPose), r.Range(0.1f, 1), 0, 1);
        spBlend->AddInterpolator(new NiTransformInterpolator(fnPose()), r.Range(0.1f, 1), 0, 1);
        return RefPtr<NiInterpolator>(spBlend.Get());
    }
    }
}

// Every bit of two transforms.
inline bool SameBits(const NiQuatTransform& kA, const NiQuatTransform& kB)
{
    // Stricter than comparing floats: 0.0 and -0.0 differ here, while NaNs of the same bits match.
    // Padding inside the struct would be compared as well, so it must have none.
    return std::memcmp(&kA, &kB, sizeof(NiQuatTransform)) == 0;
}
