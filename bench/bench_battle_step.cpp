// The logic step of 1,000 armed actors, 500 Troopers of faction 1 facing 500
// Brutes of faction 2 in two interleaved blocks on a 256 x 256-cell map, each
// ordered to attack the enemy in front of it. Beside it, the peer of one run:
// a plain loop over flat arrays that rebuilds a cell grid, scans each ready
// unit's cells within sight for the nearest living enemy and subtracts the
// damage when that one is within range. Mean and worst step of the
// same number of steps; the goals are at most 5 x the peer and a worst step
// under 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "library/foundation/CQRandom.h"
#include "tests/Game/Weapons/ForcesFixture.h"

namespace
{
constexpr int SIDE = 500;
constexpr int COLUMNS = 25;
constexpr int CELLS = 256;
constexpr int STEPS = 600;
constexpr double STEP_SECONDS = 0.05;
constexpr double SPACING = 100.0;   // between neighbours in a row
constexpr double ROW_GAP = 240.0;   // between rows of one faction
constexpr double FRONT = 120.0;     // a Brute stands this far from its Trooper
constexpr double ORIGIN = 20000.0;

struct TPlace
{
    double x, y;
};

// The Trooper of pair i, its Brute FRONT further along y.
TPlace PlaceOf(int i)
{
    return {ORIGIN + SPACING * (i % COLUMNS), ORIGIN + ROW_GAP * (i / COLUMNS)};
}

struct TStepTimes
{
    double m_dTotal = 0.0;
    double m_dWorst = 0.0;
    int m_nSteps = 0;
    int m_iWorstStep = 0;
    std::vector<double> m_vecSteps;
    void Add(double dSeconds)
    {
        m_dTotal += dSeconds;
        ++m_nSteps;
        if (dSeconds > m_dWorst) {
            m_dWorst = dSeconds;
            m_iWorstStep = m_nSteps;
        }
        m_vecSteps.push_back(dSeconds);
    }
    // The step time that this share of the steps stays under.
    double PercentileMs(double dShare) const
    {
        if (m_vecSteps.empty())
            return 0.0;
        std::vector<double> vec(m_vecSteps);
        const size_t k = std::min(vec.size() - 1, static_cast<size_t>(dShare * static_cast<double>(vec.size())));
        std::nth_element(vec.begin(), vec.begin() + static_cast<std::ptrdiff_t>(k), vec.end());
        return 1000.0 * vec[k];
    }
    int CountOver(double dSeconds) const
    {
        return static_cast<int>(std::count_if(m_vecSteps.begin(), m_vecSteps.end(),
                                              [dSeconds](double d) { return d > dSeconds; }));
    }
    // The mean of the steps whose number is (or is not) a multiple of n.
    double MeanEveryMs(int n, bool bOn) const
    {
        double d = 0.0;
        int k = 0;
        for (size_t i = 0; i < m_vecSteps.size(); ++i)
            if ((static_cast<int>(i + 1) % n == 0) == bOn) {
                d += m_vecSteps[i];
                ++k;
            }
        return k ? 1000.0 * d / k : 0.0;
    }
    double MeanMs() const { return m_nSteps ? 1000.0 * m_dTotal / m_nSteps : 0.0; }
    double WorstMs() const { return 1000.0 * m_dWorst; }
};

TStepTimes s_Ours, s_Peer;
int s_aOursAlive[3] = {}, s_aPeerAlive[3] = {};
uint64_t s_uOursChecksum = 0;

// The actor tests' world with the default forces on the larger map.
class BattleWorld : public ForcesFixture
{
public:
    BattleWorld() { m_iMapCells = CELLS; }
    void TestBody() override {}
    bool Open()
    {
        SetUp();
        if (::testing::Test::HasFatalFailure())
            return false;
        m_pMap->GetRandom()->Seed(113);
        for (int i = 0; i < SIDE; ++i) {
            const TPlace k = PlaceOf(i);
            m_vecTroopers.push_back(Make("Trooper", k.x, k.y, 1));
            m_vecBrutes.push_back(Make("Brute", k.x, k.y + FRONT, 2));
            if (!m_vecTroopers.back() || !m_vecBrutes.back())
                return false;
        }
        for (int i = 0; i < SIDE; ++i) {
            m_Queue.m_ucPlayer = 1;
            if (!OrderAttack({m_vecTroopers[i]}, *m_vecBrutes[i]))
                return false;
            m_Queue.m_ucPlayer = 2;
            if (!OrderAttack({m_vecBrutes[i]}, *m_vecTroopers[i]))
                return false;
        }
        return true;
    }
    void Close() { TearDown(); }
    void RunStep() { Step(++m_iStep); }
    // FNV-1a over every actor's handle, hull, position and experience: the
    // battle's outcome, equal for equal logic.
    uint64_t Checksum() const
    {
        uint64_t uHash = 1469598103934665603ull;
        for (const std::vector<Actor*>* pForce : {&m_vecTroopers, &m_vecBrutes})
            for (Actor* p : *pForce)
                for (uint32_t uValue : {p->CMapObject::GetHandle(), p->GetCurHull().m_uBits, p->GetPosition().x.m_uBits,
                                        p->GetPosition().y.m_uBits, p->GetXP().m_uBits})
                    for (int i = 0; i < 4; ++i) {
                        uHash ^= (uValue >> (8 * i)) & 0xFFu;
                        uHash *= 1099511628211ull;
                    }
        return uHash;
    }
    void CountAlive(int* pAlive) const
    {
        pAlive[1] = pAlive[2] = 0;
        for (Actor* p : m_vecTroopers)
            pAlive[1] += p->IsDead() ? 0 : 1;
        for (Actor* p : m_vecBrutes)
            pAlive[2] += p->IsDead() ? 0 : 1;
    }

private:
    std::vector<Actor*> m_vecTroopers, m_vecBrutes;
    int m_iStep = 0;
};

BattleWorld* s_pWorld = nullptr;

void BM_OurBattleStep(benchmark::State& state)
{
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s_pWorld->RunStep();
        const auto t1 = std::chrono::steady_clock::now();
        s_Ours.Add(std::chrono::duration<double>(t1 - t0).count());
        // Untimed: every step's checksum folded into one.
        s_uOursChecksum = s_uOursChecksum * 1099511628211ull ^ s_pWorld->Checksum();
    }
    s_pWorld->CountAlive(s_aOursAlive);
    state.counters["worst_ms"] = s_Ours.WorstMs();
    state.SetItemsProcessed(state.iterations() * 2 * SIDE);
}
BENCHMARK(BM_OurBattleStep)->Iterations(STEPS)->Unit(benchmark::kMillisecond);

// The peer: the same units, positions and weapons (forces.dt: Trooper hull
// 120, sight 1000, damage 25, range 600, a shot a second; Brute hull 400,
// sight 800, damage 20, range 150, 1.5 shots a second) in flat arrays. Every
// step each ready unit looks over the cells within its sight for the nearest
// enemy and shoots it when it is within range.
class FlatBattle
{
public:
    FlatBattle()
    {
        const int n = 2 * SIDE;
        m_x.resize(n);
        m_y.resize(n);
        m_hull.resize(n);
        m_damage.resize(n);
        m_range.resize(n);
        m_interval.resize(n);
        m_sight.resize(n);
        m_ready.assign(n, 0.0f);
        m_side.resize(n);
        for (int i = 0; i < SIDE; ++i) {
            const TPlace k = PlaceOf(i);
            Set(2 * i, k.x, k.y, 120.0f, 25.0f, 600.0f, 1000.0f, 1.0f, 1);
            Set(2 * i + 1, k.x, k.y + FRONT, 400.0f, 20.0f, 150.0f, 800.0f, 1.0f / 1.5f, 2);
        }
        m_cellStart.resize(CELLS * CELLS + 1);
        m_cellUnits.resize(n);
        m_cellOf.resize(n);
    }
    void Step()
    {
        m_time += static_cast<float>(STEP_SECONDS);
        const int n = static_cast<int>(m_x.size());
        // The grid: living units by cell (a counting sort).
        std::fill(m_cellStart.begin(), m_cellStart.end(), 0);
        for (int i = 0; i < n; ++i) {
            m_cellOf[i] = m_hull[i] > 0.0f ? Cell(m_x[i]) + CELLS * Cell(m_y[i]) : -1;
            if (m_cellOf[i] >= 0)
                ++m_cellStart[m_cellOf[i] + 1];
        }
        for (int c = 0; c < CELLS * CELLS; ++c)
            m_cellStart[c + 1] += m_cellStart[c];
        m_fill.assign(m_cellStart.begin(), m_cellStart.end() - 1);
        for (int i = 0; i < n; ++i)
            if (m_cellOf[i] >= 0)
                m_cellUnits[m_fill[m_cellOf[i]]++] = i;
        for (int i = 0; i < n; ++i) {
            if (m_hull[i] <= 0.0f || m_time < m_ready[i])
                continue;
            // The cells within sight, as an actor's look-around covers them.
            const float r = m_sight[i] + 50.0f;
            const int cx0 = Cell(m_x[i] - r), cx1 = Cell(m_x[i] + r);
            const int cy0 = Cell(m_y[i] - r), cy1 = Cell(m_y[i] + r);
            int iBest = -1;
            float fBest = m_sight[i] * m_sight[i];
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx) {
                    const int c = cx + CELLS * cy;
                    for (int k = m_cellStart[c]; k < m_cellStart[c + 1]; ++k) {
                        const int j = m_cellUnits[k];
                        if (m_side[j] == m_side[i] || m_hull[j] <= 0.0f)
                            continue;
                        const float dx = m_x[j] - m_x[i], dy = m_y[j] - m_y[i];
                        const float d = dx * dx + dy * dy;
                        if (d <= fBest) {
                            fBest = d;
                            iBest = j;
                        }
                    }
                }
            if (iBest < 0 || fBest > m_range[i] * m_range[i])
                continue;
            m_hull[iBest] -= m_damage[i];
            m_ready[i] = m_time + m_interval[i];
        }
    }
    void CountAlive(int* pAlive) const
    {
        pAlive[1] = pAlive[2] = 0;
        for (size_t i = 0; i < m_x.size(); ++i)
            pAlive[m_side[i]] += m_hull[i] > 0.0f ? 1 : 0;
    }

private:
    static int Cell(float f) { return std::clamp(static_cast<int>(f / 200.0f), 0, CELLS - 1); }
    void Set(int i, double x, double y, float hull, float damage, float range, float sight, float interval,
             int side)
    {
        m_x[i] = static_cast<float>(x);
        m_y[i] = static_cast<float>(y);
        m_hull[i] = hull;
        m_damage[i] = damage;
        m_range[i] = range;
        m_sight[i] = sight;
        m_interval[i] = interval;
        m_side[i] = static_cast<uint8_t>(side);
    }
    std::vector<float> m_x, m_y, m_hull, m_damage, m_range, m_sight, m_interval, m_ready;
    std::vector<uint8_t> m_side;
    std::vector<int> m_cellStart, m_fill, m_cellUnits, m_cellOf;
    float m_time = 0.0f;
};

void BM_FlatBattleStep(benchmark::State& state)
{
    FlatBattle kBattle;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        kBattle.Step();
        const auto t1 = std::chrono::steady_clock::now();
        s_Peer.Add(std::chrono::duration<double>(t1 - t0).count());
    }
    kBattle.CountAlive(s_aPeerAlive);
    state.counters["worst_ms"] = s_Peer.WorstMs();
    state.SetItemsProcessed(state.iterations() * 2 * SIDE);
}
BENCHMARK(BM_FlatBattleStep)->Iterations(STEPS)->Unit(benchmark::kMillisecond);

class BattleReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        if (s_Ours.m_nSteps == 0 || s_Peer.m_nSteps == 0)
            return;
        std::printf("  %-40s %6.2f x  (mean step, ours %.3f ms, flat %.3f ms; goal: at most 5 x)\n",
                    "battle step / flat battle step", s_Ours.MeanMs() / s_Peer.MeanMs(), s_Ours.MeanMs(),
                    s_Peer.MeanMs());
        std::printf("  %-40s %6.2f x  (worst step, ours %.3f ms at step %d, flat %.3f ms at step %d; goal: ours "
                    "under 10 ms)\n",
                    "worst battle step / flat", s_Ours.WorstMs() / s_Peer.WorstMs(), s_Ours.WorstMs(),
                    s_Ours.m_iWorstStep, s_Peer.WorstMs(), s_Peer.m_iWorstStep);
        std::printf("95th percentile step, ours %.3f ms, flat %.3f ms; steps over 10 ms, ours %d, flat %d\n",
                    s_Ours.PercentileMs(0.95), s_Peer.PercentileMs(0.95), s_Ours.CountOver(0.01),
                    s_Peer.CountOver(0.01));
        // Every actor looks around once a game second, all in the same step.
        std::printf("mean of the look-around steps (every 20th), ours %.3f ms, flat %.3f ms; of the others, ours "
                    "%.3f ms, flat %.3f ms\n",
                    s_Ours.MeanEveryMs(20, true), s_Peer.MeanEveryMs(20, true), s_Ours.MeanEveryMs(20, false),
                    s_Peer.MeanEveryMs(20, false));
        std::printf("alive after %d steps: ours %d troopers, %d brutes; flat %d troopers, %d brutes\n", STEPS,
                    s_aOursAlive[1], s_aOursAlive[2], s_aPeerAlive[1], s_aPeerAlive[2]);
        std::printf("checksum of our battle's %d steps: %016llx\n", STEPS,
                    static_cast<unsigned long long>(s_uOursChecksum));
    }
};
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BattleWorld kWorld;
    if (!kWorld.Open()) {
        std::fprintf(stderr, "bench_battle_step: the battle world did not open\n");
        kWorld.Close();
        return 1;
    }
    s_pWorld = &kWorld;
    BattleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    s_pWorld = nullptr;
    kWorld.Close();
    benchmark::Shutdown();
    return 0;
}
