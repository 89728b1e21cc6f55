#pragma once
// Pieces of the blend interpolator tests: constant entries of every kind and
// blend records written field by field at any version.
#include <cfloat>
#include <vector>

#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiColorInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiQuaternionInterpolator.h"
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
    uint8_t m_ucSingle = 255;
    int32_t m_iTop = -128;
    int32_t m_iNext = -128;
    float m_fSingleTime = -FLT_MAX;
    float m_afSums[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    std::vector<SlotFields> m_kSlots;
    int32_t m_iSingleLink = -1;
};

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
        b.U8(k.m_ucFlags).U8((uint8_t)k.m_kSlots.size()).F32(k.m_fThreshold);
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
    for (uint8_t uc : kTail.Bytes())
        b.U8(uc);
    return b;
}

// A transform's record: its values, and validity bytes before 10.1.0.110.
inline Body TransformBody(uint32_t uiVersion, const NiQuatTransform& k)
{
    Body b;
    b.Floats({k.m_kTranslate.x, k.m_kTranslate.y, k.m_kTranslate.z});
    b.Floats({k.m_kRotate.m_fW, k.m_kRotate.m_fX, k.m_kRotate.m_fY, k.m_kRotate.m_fZ}).F32(k.m_fScale);
    if (uiVersion < V10_1_0_110)
        b.U8(k.IsTranslateValid()).U8(k.IsRotateValid()).U8(k.IsScaleValid());
    return b;
}
