// Transform-interpolator sampling with time moving forward: the interpolator
// (each channel's search continues from its cursor) against a binary search
// per channel and sample with the same segment interpolation. Translation,
// rotation (slerp) and scale are linear keys. Prints samples per second and
// the ratio.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiRotKey.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

namespace
{
// SampleBinary uses this count instead of asking the channel, so each channel must hold exactly
// this many keys. The last key lies at 255 x 0.133 = 33.915 s.
constexpr uint32_t KEYS = 256;
// Four samples per key, as a 30 Hz update over keys about 0.13 s apart.
constexpr float KEY_SPACING = 0.133f;
// Dividing by four is exact in binary floating point, so every fourth sample falls exactly on a
// key time.
constexpr float TIME_STEP = KEY_SPACING / 4.0f;
// Samples 1020 to 1023 reach or pass the last key, so each pass also covers the end clamp.
constexpr uint32_t SAMPLES_PER_PASS = KEYS * 4;

// Builds one linear channel through the key type table, which must be registered first. Content
// other than float or position is filled as rotation keys.
AnimKey* MakeChannelKeys(uint32_t uiContent)
{
    const uint32_t e = KeyTypeTable::Index(uiContent, KEYKIND_LINEAR);
    AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[e](KEYS);
    const uint8_t ucSize = g_kKeyTypeTable.m_aucKeySize[e];
    for (uint32_t i = 0; i < KEYS; i++)
    {
        // The step between keys is the size of the concrete key type. Indexing pkKeys directly
        // would step by the size of the AnimKey base.
        AnimKey* pkKey = GetKeyAt(pkKeys, i, ucSize);
        pkKey->m_fTime = (float)i * KEY_SPACING;
        const float f = (float)i;
        if (uiContent == KEYCONTENT_FLOAT)
            static_cast<FloatKey*>(pkKey)->m_fValue = 1.0f + 0.5f * std::sin(f * 0.37f);
        else if (uiContent == KEYCONTENT_POS)
            static_cast<PosKey*>(pkKey)->m_kValue = Point3(std::sin(f * 0.3f), std::cos(f * 0.2f), f * 0.1f);
        else
            static_cast<RotKey*>(pkKey)->m_kValue.FromAngleAxis(f * 0.4f, Point3(0.6f, 0.0f, 0.8f));
    }
    // The table entry may be null for key types without derived data. The function takes the whole
    // array, so it runs after every key has its time and value.
    if (g_kKeyTypeTable.m_apfnFillDerived[e])
        g_kKeyTypeTable.m_apfnFillDerived[e](pkKeys, KEYS, ucSize);
    return pkKeys;
}

// Both benchmarks sample this one set of keys. It is built on the first call, which each of them
// makes before its timed loop.
NiTransformData* GetData()
{
    static NiTransformData* s_pkData = [] {
        RegisterAllKeyTypes();
        NiTransformData* pkData = new NiTransformData;
        // This reference is never given back, so the data outlives every interpolator that uses
        // it.
        pkData->IncRefCount();
        pkData->ReplacePosKeys(MakeChannelKeys(KEYCONTENT_POS), KEYS, KEYKIND_LINEAR);
        pkData->ReplaceRotKeys(MakeChannelKeys(KEYCONTENT_ROT), KEYS, KEYKIND_LINEAR);
        pkData->ReplaceScaleKeys(MakeChannelKeys(KEYCONTENT_FLOAT), KEYS, KEYKIND_LINEAR);
        return pkData;
    }();
    return s_pkData;
}


// The reference: binary search for the segment, then the channel's own
// interpolation into pvValue (the end keys' values outside the keys).
void SampleBinary(const NiKeyChannel& kChannel, float fTime, void* pvValue, size_t uValueSize)
{
    const AnimKey* pkKeys = kChannel.GetKeys();
    const uint8_t ucSize = kChannel.GetKeySize();
    const AnimKey* pkLast = GetKeyAt(pkKeys, KEYS - 1, ucSize);
    // Times at or beyond the ends have no segment to interpolate. Returning here also makes the
    // search's starting bounds true.
    if (fTime <= pkKeys->m_fTime || fTime >= pkLast->m_fTime)
    {
        const AnimKey* pkEnd = fTime <= pkKeys->m_fTime ? pkKeys : pkLast;
        // Skips the 4-byte time at the start of the key, so the value must follow it directly.
        // uValueSize must match the channel's content, or the copy would overrun pvValue.
        std::memcpy(pvValue, reinterpret_cast<const char*>(pkEnd) + 4, uValueSize);
        return;
    }
    uint32_t uiLo = 0, uiHi = KEYS - 1;    // time(lo) < t <= time(hi)
    // Halves the range until the two keys are neighbours, in at most eight steps for 256 keys. For
    // t = 1.0 it ends with keys 7 (0.931 s) and 8 (1.064 s).
    while (uiHi - uiLo > 1)
    {
        const uint32_t uiMid = (uiLo + uiHi) / 2;
        if (GetKeyAt(pkKeys, uiMid, ucSize)->m_fTime < fTime)
            uiLo = uiMid;
        else
            uiHi = uiMid;
    }
    const AnimKey* pkKey0 = GetKeyAt(pkKeys, uiLo, ucSize);
    const AnimKey* pkKey1 = GetKeyAt(pkKeys, uiHi, ucSize);
    // The search leaves time(lo) below t, so the divisor is positive and fU lies above 0 and up to
    // 1. For t = 1.0 it is 0.069 / 0.133, about 0.52; a time exactly on a key gives 1.
    const float fU = (fTime - pkKey0->m_fTime) / (pkKey1->m_fTime - pkKey0->m_fTime);
    g_kKeyTypeTable.m_apfnInterpolate[KeyTypeTable::Index(kChannel.GetContent(), kChannel.GetKind())](fU, pkKey0,
                                                                                                     pkKey1, pvValue);
}

void BM_TransformInterpolator(benchmark::State& state)
{
    NiTransformInterpolator* pkInterp = new NiTransformInterpolator(GetData());
    pkInterp->IncRefCount();
    for (auto _ : state)
    {
        // A fresh interpolator per pass, as an animation that starts over.
        pkInterp->SetKeyData(GetData());
        float fSum = 0.0f;
        NiQuatTransform kValue;
        for (uint32_t i = 0; i < SAMPLES_PER_PASS; i++)
        {
            pkInterp->UpdateTransform((float)i * TIME_STEP, nullptr, kValue);
            // Adding one component from each channel keeps all three results in use.
            fSum += kValue.m_kTranslate.x + kValue.m_kRotate.m_fW + kValue.m_fScale;
        }
        benchmark::DoNotOptimize(fSum);
    }
    pkInterp->DecRefCount();
    // One item is a whole transform, three channels together, in both benchmarks, so their rates
    // can be divided.
    state.SetItemsProcessed((int64_t)state.iterations() * SAMPLES_PER_PASS);
}
BENCHMARK(BM_TransformInterpolator);

// Nothing is carried from one sample to the next: each channel searches its full key range again,
// even though all three have the same key times.
void BM_BinarySearch(benchmark::State& state)
{
    const NiTransformData* pkData = GetData();
    for (auto _ : state)
    {
        float fSum = 0.0f;
        NiQuatTransform kValue;
        for (uint32_t i = 0; i < SAMPLES_PER_PASS; i++)
        {
            const float fTime = (float)i * TIME_STEP;
            SampleBinary(pkData->GetPosChannel(), fTime, &kValue.m_kTranslate, sizeof(Point3));
            SampleBinary(pkData->GetRotChannel(), fTime, &kValue.m_kRotate, sizeof(Quaternion));
            SampleBinary(pkData->GetScaleChannel(), fTime, &kValue.m_fScale, sizeof(float));
            fSum += kValue.m_kTranslate.x + kValue.m_kRotate.m_fW + kValue.m_fScale;
        }
        benchmark::DoNotOptimize(fSum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * SAMPLES_PER_PASS);
}
BENCHMARK(BM_BinarySearch);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dInterpolator = kReporter.Rate("BM_TransformInterpolator");
    const double dBinary = kReporter.Rate("BM_BinarySearch");
    // With a benchmark filtered out there is no pair to compare, so nothing is printed. A ratio
    // above 1 means the interpolator is faster.
    if (dInterpolator > 0 && dBinary > 0)
        std::printf("transform interpolator %.1f M samples/s, binary search %.1f M samples/s, ratio %.2f\n",
                    dInterpolator / 1e6, dBinary / 1e6, dInterpolator / dBinary);
    return 0;
}
