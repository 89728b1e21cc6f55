// Key channel sampling with time moving forward: the cached-index search of
// the key functions against a plain binary search over the key times with the
// same segment interpolation, for linear float, TCB position and squad
// (TCB rotation) channels. Prints samples per second and the ratio.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiRotKey.h"

namespace
{
// SampleBinary and the cached calls take this as the length of every channel, so MakeChannel must
// fill exactly this many keys.
constexpr uint32_t KEYS = 256;
// Four samples per key, as a 30 Hz update over keys about 0.13 s apart.
constexpr float KEY_SPACING = 0.133f;
// A quarter of the spacing is exact in floating point, so sample 4n has exactly the time of key n.
constexpr float TIME_STEP = KEY_SPACING / 4.0f;
// The last four samples of a pass lie at or after the last key, at 33.915 s, and take its value.
constexpr uint32_t SAMPLES_PER_PASS = KEYS * 4;

// A key array with what is needed to walk it: content and kind select the table's functions, and
// ucSize is the step from one key to the next.
struct Channel
{
    uint32_t uiContent;
    uint32_t uiKind;
    AnimKey* pkKeys;
    uint8_t ucSize;
};

// The casts below fit only the pairs GetChannel asks for: linear float, TCB position and TCB
// rotation. Another kind of position or rotation key needs its own cast.
Channel MakeChannel(uint32_t uiContent, uint32_t uiKind)
{
    // Has to come before any use of the table, whose entries create and size the keys.
    RegisterAllKeyTypes();
    const uint32_t e = KeyTypeTable::Index(uiContent, uiKind);
    Channel k = {uiContent, uiKind, g_kKeyTypeTable.m_apfnCreateKeyArray[e](KEYS), GetKeySize(uiContent, uiKind)};
    for (uint32_t i = 0; i < KEYS; i++)
    {
        AnimKey* pkKey = GetKeyAt(k.pkKeys, i, k.ucSize);
        pkKey->m_fTime = (float)i * KEY_SPACING;
        const float f = (float)i;
        if (uiContent == KEYCONTENT_FLOAT)
            static_cast<FloatKey*>(pkKey)->m_fValue = std::sin(f * 0.37f) * 10.0f;
        else if (uiContent == KEYCONTENT_POS)
            static_cast<PosTCBKey*>(pkKey)->m_kValue = Point3(std::sin(f * 0.3f), std::cos(f * 0.2f), f * 0.1f);
        else
        {
            Quaternion& kQ = static_cast<RotTCBKey*>(pkKey)->m_kValue;
            kQ.FromAngleAxis(f * 0.4f, Point3(0.6f, 0.0f, 0.8f));
        }
    }
    // Derived data is filled from the whole array, so this has to wait until all times and values
    // are set. Kinds without such data have no function here.
    if (g_kKeyTypeTable.m_apfnFillDerived[e])
        g_kKeyTypeTable.m_apfnFillDerived[e](k.pkKeys, KEYS, k.ucSize);
    return k;
}

// iWhich must be 0 to 2, in the order of s_apcNames. All three channels are built on the first
// call, before any timed loop, and are kept until the program ends.
const Channel& GetChannel(int iWhich)
{
    static const Channel s_akChannels[3] = {MakeChannel(KEYCONTENT_FLOAT, KEYKIND_LINEAR),
                                            MakeChannel(KEYCONTENT_POS, KEYKIND_TCB),
                                            MakeChannel(KEYCONTENT_ROT, KEYKIND_TCB)};
    return s_akChannels[iWhich];
}

const char* const s_apcNames[3] = {"linear", "tcb", "squad"};

// One forward pass through the channel's keys, through the cached search.
float SampleCached(const Channel& k, uint32_t& uiLast, float fTime)
{
    // Returns one component, x or m_fW, so that all contents give a float to sum. uiLast is passed
    // by reference and carries the search position from one call to the next.
    switch (k.uiContent)
    {
    case KEYCONTENT_FLOAT:
        return InterpolateFloatKeys(fTime, k.pkKeys, k.uiKind, KEYS, k.ucSize, uiLast);
    case KEYCONTENT_POS:
        return InterpolatePosKeys(fTime, k.pkKeys, k.uiKind, KEYS, k.ucSize, uiLast).x;
    default:
        return InterpolateRotKeys(fTime, k.pkKeys, k.uiKind, KEYS, k.ucSize, uiLast).m_fW;
    }
}

// The reference: binary search for the segment, then the same interpolation.
float SampleBinary(const Channel& k, float fTime)
{
    const AnimKey* pkLast = GetKeyAt(k.pkKeys, KEYS - 1, k.ucSize);
    // Room for the largest value, a quaternion of four floats.
    char acValue[16];
    if (fTime <= k.pkKeys->m_fTime || fTime >= pkLast->m_fTime)
    {
        const AnimKey* pkEnd = fTime <= k.pkKeys->m_fTime ? k.pkKeys : pkLast;
        std::memcpy(acValue, reinterpret_cast<const char*>(pkEnd) + 4, sizeof(acValue));
    }
    else
    {
        uint32_t uiLo = 0, uiHi = KEYS - 1;    // time(lo) < t <= time(hi)
        // Keeps t above time(lo) and not above time(hi) while the gap halves, from 255 down to 1
        // in at most eight steps.
        while (uiHi - uiLo > 1)
        {
            const uint32_t uiMid = (uiLo + uiHi) / 2;
            if (GetKeyAt(k.pkKeys, uiMid, k.ucSize)->m_fTime < fTime)
                uiLo = uiMid;
            else
                uiHi = uiMid;
        }
        const AnimKey* pkKey0 = GetKeyAt(k.pkKeys, uiLo, k.ucSize);
        const AnimKey* pkKey1 = GetKeyAt(k.pkKeys, uiHi, k.ucSize);
        // For t = 0.2 the keys are 1 (0.133 s) and 2 (0.266 s), so fU is 0.067 / 0.133, about 0.5.
        // Key times rise strictly, so the divisor is not zero.
        const float fU = (fTime - pkKey0->m_fTime) / (pkKey1->m_fTime - pkKey0->m_fTime);
        g_kKeyTypeTable.m_apfnInterpolate[KeyTypeTable::Index(k.uiContent, k.uiKind)](fU, pkKey0, pkKey1, acValue);
    }
    float fFirst;
    // Copies the first float out of the byte buffer, since reading it through a float pointer
    // would break the aliasing rules.
    std::memcpy(&fFirst, acValue, sizeof(fFirst));
    return fFirst;
}

void BM_Cached(benchmark::State& state)
{
    const Channel& k = GetChannel((int)state.range(0));
    for (auto _ : state)
    {
        // Each pass starts again at time 0, so the search position goes back to the first key with
        // it.
        uint32_t uiLast = 0;
        float fSum = 0.0f;
        for (uint32_t i = 0; i < SAMPLES_PER_PASS; i++)
            fSum += SampleCached(k, uiLast, (float)i * TIME_STEP);
        benchmark::DoNotOptimize(fSum);
    }
    // An item is one sample of a single channel, counted the same way in BM_BinarySearch.
    state.SetItemsProcessed((int64_t)state.iterations() * SAMPLES_PER_PASS);
    state.SetLabel(s_apcNames[state.range(0)]);
}
// Registers the arguments 0, 1 and 2, which index the channels and become the name suffixes that
// main looks up.
BENCHMARK(BM_Cached)->DenseRange(0, 2);

// Takes the same times from the same channels as BM_Cached, but starts each search from the full
// key range.
void BM_BinarySearch(benchmark::State& state)
{
    const Channel& k = GetChannel((int)state.range(0));
    for (auto _ : state)
    {
        float fSum = 0.0f;
        for (uint32_t i = 0; i < SAMPLES_PER_PASS; i++)
            fSum += SampleBinary(k, (float)i * TIME_STEP);
        benchmark::DoNotOptimize(fSum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * SAMPLES_PER_PASS);
    state.SetLabel(s_apcNames[state.range(0)]);
}
BENCHMARK(BM_BinarySearch)->DenseRange(0, 2);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    for (int i = 0; i < 3; i++)
    {
        // The library appends the argument to the name, as in BM_Cached/1 for the TCB position
        // channel. Renaming a benchmark means changing these strings too.
        const std::string kCached = "BM_Cached/" + std::to_string(i);
        const std::string kBinary = "BM_BinarySearch/" + std::to_string(i);
        const double dCached = kReporter.Rate(kCached), dBinary = kReporter.Rate(kBinary);
        // Prints a channel's line only if both of its benchmarks gave a rate, so a filtered run
        // leaves out incomplete pairs and never divides by zero.
        if (dCached > 0 && dBinary > 0)
            std::printf("%-6s: cached index %.1f M samples/s, binary search %.1f M samples/s, ratio %.2f\n",
                        s_apcNames[i], dCached / 1e6, dBinary / 1e6, dCached / dBinary);
    }
    return 0;
}
