// The broadphase collider on moving spheres (2,000 and 10,000 of them, the
// density kept): a step of immediate updates and the pair enumeration against
// the brute-force test of every pair of bounds; the pair enumeration alone
// against one plain sweep over the already-sorted x list of the same collider;
// and the update step alone. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include "bench/BenchTimesReporter.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/collision/CQBroadphaseCollider.h"

namespace
{
using TCollider = CQBroadphaseCollider::TCollider;

struct World
{
    std::vector<CQSSphere> spheres;
    std::vector<Vec3> velocities;
    int iStep = 0;

    explicit World(int iShapes)
    {
        // The 2,000 shapes cover 2,000 x 2,000; more shapes a larger square.
        const int iSide = int(2000.0 * std::sqrt(iShapes / 2000.0));
        uint32_t uState = 2026;
        auto Next = [&](int iRange) {
            uState = uState * 214013u + 2531011u;
            return FixpFromInt(int((uState >> 16) & 0x7FFF) % iRange);
        };
        const TFixp fTenth = FixpFromDouble(0.1);
        for (int i = 0; i < iShapes; ++i) {
            spheres.emplace_back(Vec3{Next(iSide), Next(iSide), Next(20)}, Next(15) + g_fixpOne);
            velocities.push_back({(Next(21) - FixpFromInt(10)) * fTenth, (Next(21) - FixpFromInt(10)) * fTenth,
                                  g_fixpZero});
        }
    }
    // Moves forward for 50 steps, then back, so the scene stays in place.
    void Move()
    {
        const bool bBack = (iStep++ / 50) % 2 != 0;
        for (size_t i = 0; i < spheres.size(); ++i) {
            const Vec3& v = velocities[i];
            spheres[i].m_vCentre = bBack ? Vec3Sub(spheres[i].m_vCentre, v) : Vec3Add(spheres[i].m_vCentre, v);
        }
    }
    void AddTo(CQBroadphaseCollider& collider)
    {
        for (CQSSphere& s : spheres)
            collider.AddCollider(&s, 0, 1, false);
        collider.Rebuild();
    }
    void Update(CQBroadphaseCollider& collider)
    {
        for (CQSSphere& s : spheres)
            collider.UpdateCollider(&s, true);
    }
};

void CountPair(const TCollider*, const TCollider*, void* pUser)
{
    ++*static_cast<int64_t*>(pUser);
}

void QueryPairs(CQBroadphaseCollider& collider, int64_t& iPairs)
{
    collider.QueryOverlaps(CountPair, nullptr, &iPairs, CQBroadphaseCollider::FLAG_CATEGORIES, nullptr);
}

void SetCounters(benchmark::State& state, int64_t iPairs)
{
    state.counters["pairs"] = double(iPairs) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// The peer of the pair enumeration: one pass over the sorted x list with an
// active set, each newly opened box tested against the open ones on y and z.
int64_t SortedSweep(const CQBroadphaseCollider& collider, std::vector<uint32_t>& active, std::vector<uint32_t>& slot)
{
    const TCollider* pRecords = collider.GetRecords();
    const uint32_t* pList = collider.GetLimits(0);
    int64_t iPairs = 0;
    active.clear();
    for (uint32_t k = 0; k < 2 * collider.GetListed(); ++k) {
        const uint32_t w = pList[k], i = w & 0x7FFFFFFFu;
        if (w & 0x80000000u) {
            const uint32_t uLast = active.back();
            active[slot[i]] = uLast;
            slot[uLast] = slot[i];
            active.pop_back();
            continue;
        }
        const CQSAAB& b = pRecords[i].m_Bounds;
        for (const uint32_t j : active) {
            const CQSAAB& o = pRecords[j].m_Bounds;
            if (!(o.m_vMin.y > b.m_vMax.y || b.m_vMin.y > o.m_vMax.y || o.m_vMin.z > b.m_vMax.z ||
                  b.m_vMin.z > o.m_vMax.z))
                ++iPairs;
        }
        slot[i] = uint32_t(active.size());
        active.push_back(i);
    }
    return iPairs;
}

// Every step: move, immediate updates, all pairs.
void BM_BroadphasePairs(benchmark::State& state)
{
    World world(int(state.range(0)));
    CQBroadphaseCollider collider(2);
    world.AddTo(collider);
    int64_t iPairs = 0;
    for (auto _ : state) {
        world.Move();
        world.Update(collider);
        QueryPairs(collider, iPairs);
    }
    SetCounters(state, iPairs);
}

// Every step: move, the bounds, every pair of bounds tested.
void BM_BruteForcePairs(benchmark::State& state)
{
    World world(int(state.range(0)));
    const int n = int(world.spheres.size());
    std::vector<CQSAAB> bounds(n);
    int64_t iPairs = 0;
    for (auto _ : state) {
        world.Move();
        for (int i = 0; i < n; ++i)
            world.spheres[i].GetBounds(bounds[i].m_vMin, bounds[i].m_vMax);
        for (int j = 1; j < n; ++j)
            for (int i = 0; i < j; ++i)
                if (bounds[i].IntersectsAAB(&bounds[j]))
                    ++iPairs;
    }
    SetCounters(state, iPairs);
}

// The pair enumeration alone over a settled collider.
void BM_PairScan(benchmark::State& state)
{
    World world(int(state.range(0)));
    CQBroadphaseCollider collider(2);
    world.AddTo(collider);
    int64_t iPairs = 0;
    for (auto _ : state)
        QueryPairs(collider, iPairs);
    SetCounters(state, iPairs);
}

// The plain sweep over the same collider's x list.
void BM_SortedSweep(benchmark::State& state)
{
    World world(int(state.range(0)));
    CQBroadphaseCollider collider(2);
    world.AddTo(collider);
    std::vector<uint32_t> active, slot(collider.GetCount());
    int64_t iPairs = 0;
    for (auto _ : state)
        iPairs += SortedSweep(collider, active, slot);
    SetCounters(state, iPairs);
}

// Every step: move and the immediate updates only.
void BM_BroadphaseUpdate(benchmark::State& state)
{
    World world(int(state.range(0)));
    CQBroadphaseCollider collider(2);
    world.AddTo(collider);
    for (auto _ : state) {
        world.Move();
        world.Update(collider);
    }
    state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Times are in milliseconds (the benchmarks' unit).
        for (const char* pszShapes : {"2000", "10000"}) {
            const std::string n = pszShapes;
            const double fPairs = Time("BM_BroadphasePairs/" + n), fBrute = Time("BM_BruteForcePairs/" + n);
            const double fScan = Time("BM_PairScan/" + n), fSweep = Time("BM_SortedSweep/" + n);
            const double fUpdate = Time("BM_BroadphaseUpdate/" + n);
            if (fPairs > 0 && fBrute > 0)
                printf("%s shapes: step of updates and pairs %.3f ms, brute force %.3f ms: %.1fx faster\n", pszShapes,
                       fPairs, fBrute, fBrute / fPairs);
            if (fScan > 0 && fSweep > 0)
                printf("%s shapes: pair scan %.4f ms, single sorted sweep %.4f ms: %.2fx the sweep's time\n",
                       pszShapes, fScan, fSweep, fScan / fSweep);
            if (fUpdate > 0)
                printf("%s shapes: update step %.3f ms\n", pszShapes, fUpdate);
        }
    }
};
}

BENCHMARK(BM_BroadphasePairs)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForcePairs)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairScan)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedSweep)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BroadphaseUpdate)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
