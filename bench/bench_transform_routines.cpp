// Transforming 65,535 points and normals with the routines the processor
// probe chose, against a plain loop over Transform::TransformPoint and
// Matrix3 times a vector.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/NiTransformRoutines.h"

namespace
{
// Four benchmarks read one shared input and write to a destination of their own, allocated before
// timing starts. For points and for normals there is one version that hands the whole batch to a
// function pointer and one that calls the maths types element by element. The reporter then pairs
// them by name and prints how many times faster the routine was. The count is the largest value a
// uint16_t can hold.
constexpr uint16_t POINTS = 65535;

struct Input
{
    std::vector<Point3> kSource;
    Transform kTransform;
};

const Input& Points()
{
    static const Input s_kInput = [] {
        Input k;
        // A fixed seed gives repeated runs of the same build the same points, so their timings can
        // be compared.
        std::mt19937 kRandom(7);
        std::uniform_real_distribution<float> kUniform(-100.0f, 100.0f);
        k.kSource.resize(POINTS);
        for (Point3& p : k.kSource)
            p = Point3(kUniform(kRandom), kUniform(kRandom), kUniform(kRandom));
        // Rotation, translation and scale all differ from the identity, so the point benchmarks
        // work with a full transform.
        k.kTransform.m_Rotate.FromEulerAngles(0.3f, -1.1f, 2.0f);
        k.kTransform.m_Translate = Point3(4.0f, -2.0f, 9.0f);
        k.kTransform.m_fScale = 1.5f;
        return k;
    }();
    return s_kInput;
}

void BM_RoutinePoints(benchmark::State& kState)
{
    const Input& k = Points();
    std::vector<Point3> kDest(POINTS);
    for (auto _ : kState)
    {
        // One indirect call covers the whole batch, so the cost of going through the pointer is
        // spread over 65,535 points.
        g_pfnTransformPoints(POINTS, k.kSource.data(), kDest.data(), k.kTransform);
        benchmark::DoNotOptimize(kDest.data());
    }
    kState.SetItemsProcessed((int64_t)kState.iterations() * POINTS);
}
BENCHMARK(BM_RoutinePoints);

void BM_PlainLoopPoints(benchmark::State& kState)
{
    const Input& k = Points();
    std::vector<Point3> kDest(POINTS);
    for (auto _ : kState)
    {
        for (uint32_t i = 0; i < POINTS; i++)
            kDest[i] = k.kTransform.TransformPoint(k.kSource[i]);
        benchmark::DoNotOptimize(kDest.data());
    }
    kState.SetItemsProcessed((int64_t)kState.iterations() * POINTS);
}
BENCHMARK(BM_PlainLoopPoints);

void BM_RoutineNormals(benchmark::State& kState)
{
    const Input& k = Points();
    std::vector<Point3> kDest(POINTS);
    for (auto _ : kState)
    {
        // The random points serve as normals here without being normalised. The rotation alone is
        // passed, since normals take neither the translation nor the scale of the transform.
        g_pfnTransformNormals(POINTS, k.kSource.data(), kDest.data(), k.kTransform.m_Rotate);
        benchmark::DoNotOptimize(kDest.data());
    }
    kState.SetItemsProcessed((int64_t)kState.iterations() * POINTS);
}
BENCHMARK(BM_RoutineNormals);

void BM_PlainLoopNormals(benchmark::State& kState)
{
    const Input& k = Points();
    std::vector<Point3> kDest(POINTS);
    for (auto _ : kState)
    {
        // Multiplies by the same rotation matrix as the routine, so both sides do the same
        // arithmetic.
        for (uint32_t i = 0; i < POINTS; i++)
            kDest[i] = k.kTransform.m_Rotate * k.kSource[i];
        benchmark::DoNotOptimize(kDest.data());
    }
    kState.SetItemsProcessed((int64_t)kState.iterations() * POINTS);
}
BENCHMARK(BM_PlainLoopNormals);

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The word is appended to "BM_Routine" and "BM_PlainLoop" to find the results, so renaming
        // a benchmark without changing this list makes its line disappear.
        for (const char* pcKind : {"Points", "Normals"})
        {
            const std::string kKind = pcKind;
            const double fRoutine = Rate("BM_Routine" + kKind), fPlain = Rate("BM_PlainLoop" + kKind);
            // Divides rates, so a value above 1 means that the routine is faster: 900 against 300
            // million per second prints 3.00 x.
            if (fRoutine > 0 && fPlain > 0)
                printf("  %-40s %6.2f x  (%.1f vs %.1f M %s/s, level %d)\n", ("transform routine " + kKind).c_str(),
                       fRoutine / fPlain, fRoutine / 1e6, fPlain / 1e6, pcKind, NiGetProcessorLevel());
        }
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
