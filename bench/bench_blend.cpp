// Transform blends of a skeleton's bones: 8,000 blend interpolators of two or
// three constant entries each, updated once per pass at a new time, against
// a hand-written loop over the same entry values (weighted translate and
// scale, normalised quaternion sum in one hemisphere). Prints ns per bone and
// the ratio to the hand loop.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/scene/animation/NiBlendTransformInterpolator.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

namespace
{
constexpr uint32_t BONES = 8000;

NiQuatTransform EntryValue(uint32_t uiBone, uint32_t uiEntry)
{
    const float f = (float)(uiBone * 3 + uiEntry);
    Quaternion kRotate;
    kRotate.FromAngleAxis(f * 0.37f, Point3(0.6f, 0.0f, 0.8f));
    return NiQuatTransform(Point3(std::sin(f), std::cos(f), f * 0.01f), kRotate, 1.0f + 0.1f * (float)uiEntry);
}

// Makes the compiler compute the values without storing them or giving up
// what it holds in registers.
inline void KeepInRegister(float fValue)
{
    asm volatile("" : : "x"(fValue));
}
template <class... Floats>
inline void KeepInRegisters(Floats... afValue)
{
    (KeepInRegister(afValue), ...);
}

float EntryWeight(uint32_t uiEntry)
{
    return 1.0f + (float)uiEntry;
}

struct Skeleton
{
    std::vector<RefPtr<NiBlendTransformInterpolator>> m_kBlends;
    std::vector<NiQuatTransform> m_kValues;   // bone-major, the entries' values
    std::vector<float> m_kShares;              // the normalised weights
};

Skeleton MakeSkeleton(uint32_t uiEntries)
{
    Skeleton k;
    float fTotal = 0.0f;
    for (uint32_t e = 0; e < uiEntries; e++)
        fTotal += EntryWeight(e);
    for (uint32_t e = 0; e < uiEntries; e++)
        k.m_kShares.push_back(EntryWeight(e) / fTotal);
    for (uint32_t b = 0; b < BONES; b++)
    {
        RefPtr<NiBlendTransformInterpolator> spBlend = new NiBlendTransformInterpolator(false, 0.0f, 2);
        for (uint32_t e = 0; e < uiEntries; e++)
        {
            spBlend->AddInterpolator(new NiTransformInterpolator(EntryValue(b, e)), EntryWeight(e), 0, 1.0f);
            k.m_kValues.push_back(EntryValue(b, e));
        }
        k.m_kBlends.push_back(spBlend);
    }
    return k;
}

void BM_BlendInterpolator(benchmark::State& state)
{
    Skeleton k = MakeSkeleton((uint32_t)state.range(0));
    float fTime = 0.0f;
    for (auto _ : state)
    {
        fTime += 1.0f / 30.0f;
        float fSum = 0.0f;
        NiQuatTransform kValue;
        for (const RefPtr<NiBlendTransformInterpolator>& spBlend : k.m_kBlends)
        {
            spBlend->UpdateTransform(fTime, nullptr, kValue);
            fSum += kValue.m_kTranslate.x + kValue.m_kRotate.m_fW + kValue.m_fScale;
        }
        benchmark::DoNotOptimize(fSum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BONES);
}
BENCHMARK(BM_BlendInterpolator)->Arg(2)->Arg(3);

void BM_HandLoop(benchmark::State& state)
{
    const uint32_t uiEntries = (uint32_t)state.range(0);
    Skeleton k = MakeSkeleton(uiEntries);
    for (auto _ : state)
    {
        float fSum = 0.0f;
        const NiQuatTransform* pkValue = k.m_kValues.data();
        for (uint32_t b = 0; b < BONES; b++, pkValue += uiEntries)
        {
            Point3 kT(0.0f, 0.0f, 0.0f);
            Quaternion kQ(0.0f, 0.0f, 0.0f, 0.0f);
            float fS = 0.0f;
            for (uint32_t e = 0; e < uiEntries; e++)
            {
                const float w = k.m_kShares[e];
                kT += pkValue[e].m_kTranslate * w;
                const Quaternion& kR = pkValue[e].m_kRotate;
                kQ = kQ + (Quaternion::Dot(kQ, kR) < 0.0f ? -kR : kR) * w;
                fS += pkValue[e].m_fScale * w;
            }
            kQ.Normalize();
            // Every part of the blended value is made, as the interpolator
            // makes it, without forcing it through memory.
            KeepInRegisters(kT.y, kT.z, kQ.m_fX, kQ.m_fY, kQ.m_fZ);
            fSum += kT.x + kQ.m_fW + fS;
        }
        benchmark::DoNotOptimize(fSum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BONES);
}
BENCHMARK(BM_HandLoop)->Arg(2)->Arg(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    for (const char* pcArg : {"2", "3"})
    {
        const double dBlend = kReporter.Rate(std::string("BM_BlendInterpolator/") + pcArg);
        const double dHand = kReporter.Rate(std::string("BM_HandLoop/") + pcArg);
        if (dBlend > 0 && dHand > 0)
            std::printf("%s-entry transform blend %.1f ns per bone, hand loop %.1f ns per bone, ratio %.2f x  "
                        "(goal at most 1.5 x; 8,000 blends %.0f us)\n",
                        pcArg, 1e9 / dBlend, 1e9 / dHand, dHand / dBlend, 8000 * 1e6 / dBlend);
    }
    return 0;
}
