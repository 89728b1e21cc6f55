// Constant-velocity path updates with time moving forward: the path
// interpolator (cumulative segment lengths, Newton steps on a five-point
// quadrature) against a hand-written table of 256 arc-length samples over the
// same Bezier curve, searched by bisection and interpolated linearly. Both
// read the percent from the same float keys and evaluate the same curve.
// Prints updates per second and the ratio.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiPathInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"

namespace
{
// Eight keys make seven segments, so the last segment that can be evaluated is 6.
constexpr uint32_t PATH_KEYS = 8;
// Must stay a power of two: AtPercent starts at half of it and halves down to 1, which reaches
// every index only when the steps are 128, 64 and so on to 1.
constexpr uint32_t TABLE_SAMPLES = 256;
constexpr uint32_t UPDATES_PER_PASS = 1024;
constexpr float DURATION = 10.0f;

// The keys climb a helix of radius 100, turning 0.9 radians and rising 10 per key, at key times 0
// to 7. The in tangent is 0.7 of the out tangent, so the two sides of a key share a direction but
// not a length.
NiPosData* MakePath()
{
    const uint32_t e = KeyTypeTable::Index(KEYCONTENT_POS, KEYKIND_BEZIER);
    AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[e](PATH_KEYS);
    for (uint32_t i = 0; i < PATH_KEYS; i++)
    {
        PosBezKey* pkKey = static_cast<PosBezKey*>(GetKeyAt(pkKeys, i, sizeof(PosBezKey)));
        const float f = (float)i;
        pkKey->m_fTime = f;
        pkKey->m_kValue = Point3(100.0f * std::cos(f * 0.9f), 100.0f * std::sin(f * 0.9f), 10.0f * f);
        pkKey->m_kOutTan = Point3(-90.0f * std::sin(f * 0.9f), 90.0f * std::cos(f * 0.9f), 30.0f);
        pkKey->m_kInTan = pkKey->m_kOutTan * 0.7f;
    }
    // Runs once all values and tangents are in place, because it fills what each key derives from
    // them, and before the keys are handed to the position data.
    g_kKeyTypeTable.m_apfnFillDerived[e](pkKeys, PATH_KEYS, sizeof(PosBezKey));
    NiPosData* pkData = new NiPosData;
    pkData->ReplaceKeys(pkKeys, PATH_KEYS, KEYKIND_BEZIER);
    return pkData;
}

// A straight ramp from 0 at time 0 to 1 at DURATION, so 2.5 seconds reads as 0.25 of the path.
NiFloatData* MakePercents()
{
    const uint32_t e = KeyTypeTable::Index(KEYCONTENT_FLOAT, KEYKIND_LINEAR);
    AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[e](2);
    static_cast<FloatKey*>(GetKeyAt(pkKeys, 0, sizeof(FloatKey)))->m_fTime = 0.0f;
    static_cast<FloatKey*>(GetKeyAt(pkKeys, 0, sizeof(FloatKey)))->m_fValue = 0.0f;
    static_cast<FloatKey*>(GetKeyAt(pkKeys, 1, sizeof(FloatKey)))->m_fTime = DURATION;
    static_cast<FloatKey*>(GetKeyAt(pkKeys, 1, sizeof(FloatKey)))->m_fValue = 1.0f;
    NiFloatData* pkData = new NiFloatData;
    pkData->ReplaceKeys(pkKeys, 2, KEYKIND_LINEAR);
    return pkData;
}

struct Shared
{
    NiPosData* m_pkPath;
    NiFloatData* m_pkPercents;
};

// Built on the first call and then shared by both benchmarks. The key types are registered first
// because MakePath and MakePercents take their functions from that table. The extra references are
// not given back, so releasing an interpolator cannot destroy the data.
const Shared& GetShared()
{
    static const Shared s_kShared = [] {
        RegisterAllKeyTypes();
        Shared k{MakePath(), MakePercents()};
        k.m_pkPath->IncRefCount();
        k.m_pkPercents->IncRefCount();
        return k;
    }();
    return s_kShared;
}

// The table: 256 samples of (segment, u, arc length up to there) spread
// evenly over the key parameter, lengths summed from chords.
struct ArcTable
{
    struct Sample
    {
        uint32_t uiSegment;
        float fU;
        float fLength;
    };
    std::vector<Sample> kSamples;
    InterpolateFunction pfnPosition;
    // Borrowed from the path data: the table stays usable only while that data lives and keeps the
    // same keys.
    const AnimKey* pkKeys;

    explicit ArcTable(const NiPosData* pkPath)
        : pfnPosition(g_kKeyTypeTable.m_apfnInterpolate[KeyTypeTable::Index(KEYCONTENT_POS, KEYKIND_BEZIER)]),
          pkKeys(pkPath->GetKeys())
    {
        // The walk starts at the first sample's own position, so the first chord has length zero
        // and sample 0 holds arc length 0. Position already needs pfnPosition and pkKeys, which
        // the initialiser list has set.
        Point3 kLast = Position(0, 0.0f);
        float fLength = 0.0f;
        for (uint32_t i = 0; i < TABLE_SAMPLES; i++)
        {
            // Spreads 256 samples over the parameter range 0 to 7. Sample 128 falls at 896/255 =
            // 3.514, that is segment 3 at u 0.514.
            const float fGlobal = (float)i * (float)(PATH_KEYS - 1) / (float)(TABLE_SAMPLES - 1);
            uint32_t uiSegment = (uint32_t)fGlobal;
            // The last sample lands on 7.0, which would name a segment with no key after it. It is
            // stored as the end of segment 6, with u equal to 1.
            if (uiSegment > PATH_KEYS - 2)
                uiSegment = PATH_KEYS - 2;
            const float fU = fGlobal - (float)uiSegment;
            const Point3 kPoint = Position(uiSegment, fU);
            fLength += (kPoint - kLast).Length();
            kLast = kPoint;
            kSamples.push_back({uiSegment, fU, fLength});
        }
    }
    // Reads the key after uiSegment as well, so the segment may be at most PATH_KEYS - 2.
    Point3 Position(uint32_t uiSegment, float fU) const
    {
        Point3 kPoint;
        pfnPosition(fU, GetKeyAt(pkKeys, uiSegment, sizeof(PosBezKey)), GetKeyAt(pkKeys, uiSegment + 1, sizeof(PosBezKey)),
                    &kPoint);
        return kPoint;
    }
    Point3 AtPercent(float fPercent) const
    {
        const float fArc = fPercent * kSamples.back().fLength;
        // The last sample below the arc length (or the first): eight fixed
        // halvings carry one index, and no loop exit depends on the data.
        uint32_t uiLo = 0;
        // For an arc length between samples 200 and 201, the steps 128 and 64 are taken, 32 and 16
        // refused, 8 taken and the rest refused, ending at 200. The bound keeps uiLo at 254 or
        // less, so the sample after it exists. An arc length of 0 refuses every step and stays at
        // 0.
        for (uint32_t uiStep = TABLE_SAMPLES / 2; uiStep; uiStep /= 2)
            if (uiLo + uiStep < TABLE_SAMPLES - 1 && kSamples[uiLo + uiStep].fLength < fArc)
                uiLo += uiStep;
        const Sample& a = kSamples[uiLo];
        const Sample& b = kSamples[uiLo + 1];
        // Two samples at the same arc length would divide by zero, so the first one is used as it
        // stands.
        const float fT = b.fLength > a.fLength ? (fArc - a.fLength) / (b.fLength - a.fLength) : 0.0f;
        // Across a key the far sample's u counts from the next segment.
        const float fUb = b.uiSegment == a.uiSegment ? b.fU : b.fU + 1.0f;
        // Samples 109 and 110 lie at segment 2, u 0.992 and segment 3, u 0.020. The far one counts
        // as 1.020, so halfway gives u 1.006: the curve of segment 2 is followed slightly past its
        // end.
        return Position(a.uiSegment, a.fU + (fUb - a.fU) * fT);
    }
};

void BM_PathInterpolator(benchmark::State& state)
{
    const Shared& k = GetShared();
    NiPathInterpolator* pkInterp = new NiPathInterpolator(k.m_pkPath, k.m_pkPercents);
    pkInterp->IncRefCount();
    pkInterp->SetConstantVelocity(true);
    // Its lowest bit switches the time offset between 0 and half the update spacing of 10/1024
    // seconds. The largest time of a pass stays just under DURATION, and each pass starts again
    // near 0.
    uint32_t uiPass = 0;
    for (auto _ : state)
    {
        // Each pass at new times, so that no update is a cache hit.
        const float fOffset = (float)(uiPass++ & 1) * 0.5f * DURATION / UPDATES_PER_PASS;
        float fSum = 0.0f;
        NiQuatTransform kValue;
        for (uint32_t i = 0; i < UPDATES_PER_PASS; i++)
        {
            pkInterp->UpdateTransform(fOffset + (float)i * DURATION / UPDATES_PER_PASS, nullptr, kValue);
            // Adding one coordinate of each result makes every update count towards a value that
            // is used, so none of them can be optimised away.
            fSum += kValue.m_kTranslate.x;
        }
        benchmark::DoNotOptimize(fSum);
    }
    // Gives up the reference taken right after creation, which held the interpolator through the
    // timed loop.
    pkInterp->DecRefCount();
    state.SetItemsProcessed((int64_t)state.iterations() * UPDATES_PER_PASS);
}
BENCHMARK(BM_PathInterpolator);

void BM_ArcLengthTable(benchmark::State& state)
{
    const Shared& k = GetShared();
    // Built outside the timed loop: the benchmark measures lookups, not the cost of sampling the
    // curve.
    const ArcTable kTable(k.m_pkPath);
    const NiFloatData* pkPercents = k.m_pkPercents;
    uint32_t uiCursor = 0;
    uint32_t uiPass = 0;
    for (auto _ : state)
    {
        const float fOffset = (float)(uiPass++ & 1) * 0.5f * DURATION / UPDATES_PER_PASS;
        float fSum = 0.0f;
        for (uint32_t i = 0; i < UPDATES_PER_PASS; i++)
        {
            const float fTime = fOffset + (float)i * DURATION / UPDATES_PER_PASS;
            const float fPercent = InterpolateFloatKeys(fTime, pkPercents->GetKeys(), pkPercents->GetKeyKind(),
                                                        pkPercents->GetNumKeys(), pkPercents->GetKeySize(), uiCursor);
            // The lookup is charged for the same work as the interpolator: reading the percent
            // from the keys, finding the place on the path and evaluating the curve there.
            fSum += kTable.AtPercent(fPercent).x;
        }
        benchmark::DoNotOptimize(fSum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * UPDATES_PER_PASS);
}
BENCHMARK(BM_ArcLengthTable);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dPath = kReporter.Rate("BM_PathInterpolator");
    const double dTable = kReporter.Rate("BM_ArcLengthTable");
    // Dividing the table's rate by the interpolator's gives the ratio of times: 10 M against 5 M
    // updates per second prints 2.00, the interpolator taking twice as long.
    if (dPath > 0 && dTable > 0)
        std::printf("path interpolator %.2f M updates/s, 256-sample arc-length table %.2f M updates/s, "
                    "cost ratio %.2f (goal at most 2)\n",
                    dPath / 1e6, dTable / 1e6, dTable / dPath);
    return 0;
}
