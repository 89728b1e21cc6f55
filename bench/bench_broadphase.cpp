// Pair enumeration of 2,000 moving shapes: the sort-and-sweep collider
// (immediate updates, then every overlapping pair) against the brute-force
// test of every pair of bounds. The speed-up is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/collision/CQBroadphaseCollider.h"

namespace
{
constexpr int SHAPES = 2000;

struct World
{
    std::vector<CQSSphere> spheres;
    std::vector<Vec3> velocities;
    int iStep = 0;

    World()
    {
        uint32_t uState = 2026;
        auto Next = [&](int iRange) {
            uState = uState * 214013u + 2531011u;
            return FixpFromInt(int((uState >> 16) & 0x7FFF) % iRange);
        };
        const TFixp fTenth = FixpFromDouble(0.1);
        for (int i = 0; i < SHAPES; ++i) {
            spheres.emplace_back(Vec3{Next(2000), Next(2000), Next(20)}, Next(15) + g_fixpOne);
            velocities.push_back({(Next(21) - FixpFromInt(10)) * fTenth, (Next(21) - FixpFromInt(10)) * fTenth,
                                  g_fixpZero});
        }
    }
    // Moves forward for 50 steps, then back, so the scene stays in place.
    void Move()
    {
        const bool bBack = (iStep++ / 50) % 2 != 0;
        for (int i = 0; i < SHAPES; ++i) {
            const Vec3& v = velocities[i];
            spheres[i].m_vCentre = bBack ? Vec3Sub(spheres[i].m_vCentre, v) : Vec3Add(spheres[i].m_vCentre, v);
        }
    }
};

void CountPair(const CQBroadphaseCollider::TCollider*, const CQBroadphaseCollider::TCollider*, void* pUser)
{
    ++*static_cast<int64_t*>(pUser);
}

void BM_BroadphasePairs(benchmark::State& state)
{
    World world;
    CQBroadphaseCollider collider(2);
    for (CQSSphere& s : world.spheres)
        collider.AddCollider(&s, 0, 1, false);
    collider.Rebuild();
    int64_t iPairs = 0;
    for (auto _ : state) {
        world.Move();
        for (CQSSphere& s : world.spheres)
            collider.UpdateCollider(&s, true);
        collider.QueryOverlaps(CountPair, nullptr, &iPairs, CQBroadphaseCollider::FLAG_CATEGORIES, nullptr);
    }
    state.counters["pairs"] = double(iPairs) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_BruteForcePairs(benchmark::State& state)
{
    World world;
    std::vector<CQSAAB> bounds(SHAPES);
    int64_t iPairs = 0;
    for (auto _ : state) {
        world.Move();
        for (int i = 0; i < SHAPES; ++i)
            world.spheres[i].GetBounds(bounds[i].m_vMin, bounds[i].m_vMax);
        for (int j = 1; j < SHAPES; ++j)
            for (int i = 0; i < j; ++i)
                if (bounds[i].IntersectsAAB(&bounds[j]))
                    ++iPairs;
    }
    state.counters["pairs"] = double(iPairs) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto a = m_Times.find("BM_BroadphasePairs");
        const auto b = m_Times.find("BM_BruteForcePairs");
        if (a != m_Times.end() && b != m_Times.end() && a->second > 0)
            // Times are in milliseconds (the benchmarks' unit).
            printf("pair queries per second: broadphase %.1f, brute force %.1f, speed-up %.1f\n", 1e3 / a->second,
                   1e3 / b->second, b->second / a->second);
    }

private:
    std::map<std::string, double> m_Times;
};
}

BENCHMARK(BM_BroadphasePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForcePairs)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
