// Bounding volumes: the box fit of 64-point clouds against the same fit
// through Eigen's symmetric eigen-solver, and sphere pairs tested through the
// dispatcher against the direct call of the pair routine. The ratios are
// printed at the end.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cstdio>
#include <eigen3/Eigen/Eigenvalues>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiSphereBV.h"

namespace
{
// Both fit benchmarks step through the clouds in turn, so consecutive iterations work on different
// input. All points sit in one array of 256 * 64 = 16384.
constexpr int CLOUDS = 256;
constexpr int POINTS = 64;
constexpr int PAIRS = 1024;

// The classic 15-bit generator, as a uniform float in [-1, 1].
struct Random
{
    // The fixed seed makes each new Random repeat the same sequence, so the two box benchmarks fit
    // the same clouds.
    uint32_t m_uState = 2026;
    float Next()
    {
        // The unsigned product wraps modulo 2^32, which the generator relies on.
        m_uState = m_uState * 214013u + 2531011u;
        // Bits 16 to 30 give 0 to 32767. 0 maps to -1, and 32767 / 16383.5 - 1 gives 1, so both
        // ends can be reached.
        return float((m_uState >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    }
};

// Flattened, turned clouds, as model vertices of a unit or a prop are.
std::vector<Point3> MakeClouds()
{
    Random kRandom;
    std::vector<Point3> kPoints;
    for (int c = 0; c < CLOUDS; ++c) {
        // One set of factors serves a whole cloud: x and y lie in [-0.4, 0.4], z in [0.4, 1.2]
        // because of the added 2.
        const Point3 kU = Point3(kRandom.Next(), kRandom.Next(), kRandom.Next() + 2.0f) * (1.0f / 2.5f);
        for (int i = 0; i < POINTS; ++i) {
            // Half sizes of 4, 1.5 and 0.5 make a flat slab with three clearly different extents.
            const Point3 kLocal(4.0f * kRandom.Next(), 1.5f * kRandom.Next(), 0.5f * kRandom.Next());
            // Each coordinate is mixed with another one, so the slab no longer lines up with the
            // axes. With kU.y = 0.4, a point at x = 4 has its y lowered by 1.6.
            kPoints.push_back(Point3(kLocal.x + kU.x * kLocal.z, kLocal.y - kU.y * kLocal.x, kLocal.z + kU.z * kLocal.y));
        }
    }
    return kPoints;
}

void BM_FitBoxToPoints(benchmark::State& state)
{
    // Built ahead of the timed loop, so making the clouds does not count.
    const std::vector<Point3> kPoints = MakeClouds();
    Point3 kCenter, akAxis[3];
    float afExtent[3];
    int c = 0;
    for (auto _ : state) {
        // Cloud c starts at c * POINTS; the last one, 255, covers points 16320 to 16383.
        FitBoxToPoints(POINTS, &kPoints[size_t(c) * POINTS], kCenter, akAxis, afExtent);
        benchmark::DoNotOptimize(afExtent);
        c = (c + 1) % CLOUDS;
    }
    // One item is one fitted cloud, so the item rate reads as fits per second.
    state.SetItemsProcessed(state.iterations());
}

// The same fit: mean, scatter, eigenvectors, projection and extents.
void BM_FitBoxEigen(benchmark::State& state)
{
    const std::vector<Point3> kPoints = MakeClouds();
    int c = 0;
    for (auto _ : state) {
        const Point3* pkCloud = &kPoints[size_t(c) * POINTS];
        Eigen::Vector3f kMean = Eigen::Vector3f::Zero();
        for (int i = 0; i < POINTS; ++i)
            kMean += Eigen::Vector3f(pkCloud[i].x, pkCloud[i].y, pkCloud[i].z);
        kMean *= 1.0f / POINTS;
        Eigen::Matrix3f kScatter = Eigen::Matrix3f::Zero();
        for (int i = 0; i < POINTS; ++i) {
            const Eigen::Vector3f d = Eigen::Vector3f(pkCloud[i].x, pkCloud[i].y, pkCloud[i].z) - kMean;
            // The sum of outer products is not divided by the point count: scaling the matrix
            // changes its eigenvalues but not its eigenvectors, and only those are used.
            kScatter += d * d.transpose();
        }
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> kSolver(kScatter);
        // The solver returns the axes as columns. Transposed they are rows, so multiplying by
        // kAxes yields coordinates along the axes.
        const Eigen::Matrix3f kAxes = kSolver.eigenvectors().transpose();
        // The limits start inverted, at plus and minus infinity, so the first point replaces both.
        Eigen::Vector3f kLo = Eigen::Vector3f::Constant(INFINITY), kHi = -kLo;
        for (int i = 0; i < POINTS; ++i) {
            const Eigen::Vector3f p = kAxes * (Eigen::Vector3f(pkCloud[i].x, pkCloud[i].y, pkCloud[i].z) - kMean);
            kLo = kLo.cwiseMin(p);
            kHi = kHi.cwiseMax(p);
        }
        // The middle of the limits is in axis coordinates. The transpose undoes the rotation, then
        // the mean is added back. Limits of -1 and 3 on an axis put the center 1 from the mean,
        // with a half extent of 2.
        Eigen::Vector3f kCenter = kMean + kAxes.transpose() * ((kLo + kHi) * 0.5f);
        Eigen::Vector3f kExtent = (kHi - kLo) * 0.5f;
        benchmark::DoNotOptimize(kCenter);
        benchmark::DoNotOptimize(kExtent);
        c = (c + 1) % CLOUDS;
    }
    state.SetItemsProcessed(state.iterations());
}

struct SpherePairs
{
    // Parallel arrays: index i in all four describes pair i.
    std::vector<SphereBV> m_kA, m_kB;
    std::vector<Point3> m_kVA, m_kVB;

    SpherePairs() : m_kA(PAIRS), m_kB(PAIRS), m_kVA(PAIRS), m_kVB(PAIRS)
    {
        Random kRandom;
        for (int i = 0; i < PAIRS; ++i) {
            m_kA[i].m_kCenter = Point3(kRandom.Next(), kRandom.Next(), kRandom.Next()) * 10.0f;
            // Radii stay within 0.5 and 1.5, so they are always positive.
            m_kA[i].m_fRadius = 1.0f + kRandom.Next() * 0.5f;
            m_kB[i].m_kCenter = Point3(kRandom.Next(), kRandom.Next(), kRandom.Next()) * 10.0f;
            m_kB[i].m_fRadius = 1.0f + kRandom.Next() * 0.5f;
            m_kVA[i] = Point3(kRandom.Next(), kRandom.Next(), kRandom.Next()) * 4.0f;
            m_kVB[i] = Point3(kRandom.Next(), kRandom.Next(), kRandom.Next()) * 4.0f;
        }
    }
};

// The choice of call is made at compile time, so the timed loop carries no branch for it.
template <bool DISPATCH>
void SphereTests(benchmark::State& state)
{
    BoundingVolume::Startup();
    const SpherePairs kPairs;
    int64_t iHits = 0;
    for (auto _ : state) {
        for (int i = 0; i < PAIRS; ++i) {
            if constexpr (DISPATCH)
                iHits += BoundingVolume::Test(0.05f, kPairs.m_kA[i], kPairs.m_kVA[i], kPairs.m_kB[i], kPairs.m_kVB[i]);
            else
                iHits += TestSphereSphere(0.05f, kPairs.m_kA[i], kPairs.m_kVA[i], kPairs.m_kB[i], kPairs.m_kVB[i]);
        }
    }
    // Averaged over iterations. Both variants build identical pairs, so their hit counts can be
    // compared directly.
    state.counters["hits"] = double(iHits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * PAIRS);
}

void BM_SphereTestDispatched(benchmark::State& state)
{
    SphereTests<true>(state);
}
void BM_SphereTestDirect(benchmark::State& state)
{
    SphereTests<false>(state);
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        // The base output is finished first, so the ratios come after the table.
        ConsoleReporter::Finalize();
        // The names must match the functions registered below, since BENCHMARK uses the function
        // name as the benchmark name. Without a positive time for both, the ratio is left out,
        // which also avoids dividing by zero.
        const double dFit = Time("BM_FitBoxToPoints"), dEigen = Time("BM_FitBoxEigen");
        if (dFit > 0 && dEigen > 0)
            // Times are in nanoseconds per fit.
            printf("box fits per second: ours %.0f, Eigen %.0f, ours / Eigen %.2f\n", 1e9 / dFit, 1e9 / dEigen,
                   dEigen / dFit);
        // A ratio above 1 is the extra cost of going through the dispatcher.
        const double dDispatched = Time("BM_SphereTestDispatched"), dDirect = Time("BM_SphereTestDirect");
        if (dDispatched > 0 && dDirect > 0)
            printf("sphere pairs: dispatched / direct time %.2f\n", dDispatched / dDirect);
    }
};
} // namespace

BENCHMARK(BM_FitBoxToPoints);
BENCHMARK(BM_FitBoxEigen);
BENCHMARK(BM_SphereTestDispatched);
BENCHMARK(BM_SphereTestDirect);

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
