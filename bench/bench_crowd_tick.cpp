// One logic step of 300 walkers crossing a flat 128 x 128 cell map with 40
// box obstacles, two groups of 150 from the west and east edges to the
// opposite side, so that they meet in the middle:
// - ours: the walkers as a simrun scenario (game objects with movement
//   controllers, the ground-unit behaviour with paths, reserved cells and
//   detours), the boxes cut into the navigation mesh; one iteration is one
//   step of the map (its checksum included);
// - Detour: dtCrowd::update of the same agents (radius, speed and
//   acceleration of the walkers) on a Recast mesh of the same ground with the
//   same boxes marked unwalkable, by the same 0.05 s.
// Both first run 20 steps (orders, first paths), then the timed steps
// follow one another; the medians of the repetitions are compared.
#include <benchmark/benchmark.h>

#include "bench/BenchDetourMesh.h"
#include "bench/BenchTimesReporter.h"

#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Src/Common/World/MapObjectHoles.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "library/foundation/FixpVector.h"
#include "tools/simrun/SimScenario.h"

namespace
{
constexpr int MAP_CELLS = 128;
constexpr int WALKERS = 300;
constexpr int BOXES = 40;
constexpr float STEP = 0.05f;
constexpr int WARM_STEPS = 20;
constexpr int STEPS = 200;

struct Random
{
    uint32_t m_uState = 7;
    int Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        return static_cast<int>((m_uState >> 16) & 0x7FFF);
    }
};

struct TBox
{
    int x, y, hx, hy;   // world units
};

struct TWalker
{
    int x, y, tx, ty;   // world units
};

struct Workload
{
    Workload()
    {
        Random random;
        for (int i = 0; i < BOXES; i++)
            m_vecBoxes.push_back({(30 + random.Next() % 68) * 200 + 100, (4 + random.Next() % 120) * 200 + 100,
                                  150 + random.Next() % 250, 150 + random.Next() % 250});
        // Ten columns of fifteen on each side, two cells apart.
        for (int i = 0; i < WALKERS / 2; i++) {
            const int x = (3 + 2 * (i % 10)) * 200 + 100;
            const int y = (6 + 8 * (i / 10)) * 200 + 100;
            m_vecWalkers.push_back({x, y, MAP_CELLS * 200 - x, y + 800});
            m_vecWalkers.push_back({MAP_CELLS * 200 - x, y + 400, x, y - 400});
        }
        std::string strScenario;
        for (size_t i = 0; i < m_vecWalkers.size(); i++)
            strScenario += "unit u" + std::to_string(i) + " TestWalker " + std::to_string(m_vecWalkers[i].x) + " " +
                           std::to_string(m_vecWalkers[i].y) + " 40\n";
        for (const TBox& b : m_vecBoxes)
            strScenario += "tower " + std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.hx) +
                           " " + std::to_string(b.hy) + "\n";
        for (size_t i = 0; i < m_vecWalkers.size(); i++)
            strScenario += "1 u" + std::to_string(i) + " " + std::to_string(m_vecWalkers[i].tx) + " " +
                           std::to_string(m_vecWalkers[i].ty) + " 0 0 0\n";
        m_strScenario = strScenario;
        BuildDetour();
    }

    ~Workload()
    {
        dtFreeCrowd(m_pCrowd);
        dtFreeNavMesh(m_pNav);
    }

    bool OpenOurs()
    {
        CGameMap* pMap = new CGameMap;
        pMap->AddRef();
        const bool bMade = pMap->AllocTerrainArrays(16, MAP_CELLS, MAP_CELLS);
        for (int j = 0; bMade && j <= MAP_CELLS; j++)
            for (int i = 0; i <= MAP_CELLS; i++)
                pMap->SetVertexHeight(i, j, 0.0f);
        TScenarioOptions kOptions;
        kOptions.m_strScenario = m_strScenario;
        kOptions.m_strData = QUANDOR_DATA_DIR;
        kOptions.m_pMap = bMade ? pMap : nullptr;
        const bool bOpen = bMade && m_kOurs.Open(kOptions);
        pMap->Release();
        if (!bOpen) {
            std::fprintf(stderr, "ours: %s\n", m_kOurs.GetResult().m_strError.c_str());
            return false;
        }
        for (int i = 0; i < WARM_STEPS; i++)
            m_kOurs.Step();
        return true;
    }

    // Recast works in (x, up, z) and here in cells: our (x, y) / 200 is its (x, z).
    void BuildDetour()
    {
        std::vector<std::vector<float>> vecBlocked;
        for (const TBox& b : m_vecBoxes) {
            const float x0 = (b.x - b.hx) / 200.0f, x1 = (b.x + b.hx) / 200.0f;
            const float z0 = (b.y - b.hy) / 200.0f, z1 = (b.y + b.hy) / 200.0f;
            vecBlocked.push_back({x0, 0, z0, x1, 0, z0, x1, 0, z1, x0, 0, z1});
        }
        m_pNav = BuildFlatDetourMesh(MAP_CELLS, 0.1f, vecBlocked);

        // The walkers: size 40, speed 600, force 20000 over mass 2.
        m_pCrowd = dtAllocCrowd();
        m_pCrowd->init(WALKERS, 0.2f, m_pNav);
        dtCrowdAgentParams ap{};
        ap.radius = 0.2f;
        ap.height = 1.0f;
        ap.maxSpeed = 3.0f;
        ap.maxAcceleration = 50.0f;
        ap.collisionQueryRange = ap.radius * 12.0f;
        ap.pathOptimizationRange = ap.radius * 30.0f;
        ap.separationWeight = 2.0f;
        ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                         DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        ap.obstacleAvoidanceType = 3;
        const dtNavMeshQuery* pQuery = m_pCrowd->getNavMeshQuery();
        const float afExtents[3] = {0.5f, 2.0f, 0.5f};
        int nPlaced = 0;
        for (const TWalker& w : m_vecWalkers) {
            const float afPos[3] = {w.x / 200.0f, 0.0f, w.y / 200.0f};
            const int idx = m_pCrowd->addAgent(afPos, &ap);
            const float afGoal[3] = {w.tx / 200.0f, 0.0f, w.ty / 200.0f};
            dtPolyRef uGoal = 0;
            float afNear[3];
            pQuery->findNearestPoly(afGoal, afExtents, m_pCrowd->getFilter(0), &uGoal, afNear);
            if (idx >= 0 && uGoal && m_pCrowd->requestMoveTarget(idx, uGoal, afNear))
                nPlaced++;
        }
        std::printf("detour: %d agents with a target\n", nPlaced);
        for (int i = 0; i < WARM_STEPS; i++)
            m_pCrowd->update(STEP, nullptr);
    }

    std::vector<TBox> m_vecBoxes;
    std::vector<TWalker> m_vecWalkers;
    std::string m_strScenario;
    CScenarioWorld m_kOurs;
    dtNavMesh* m_pNav = nullptr;
    dtCrowd* m_pCrowd = nullptr;
};

Workload& GetWorkload()
{
    static Workload s_kWorkload;
    return s_kWorkload;
}

void BM_OurCrowdStep(benchmark::State& state)
{
    Workload& w = GetWorkload();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.m_kOurs.Step());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OurCrowdStep)->Iterations(STEPS)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_DetourCrowdUpdate(benchmark::State& state)
{
    Workload& w = GetWorkload();
    for (auto _ : state)
        w.m_pCrowd->update(STEP, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetourCrowdUpdate)->Iterations(STEPS)->Repetitions(3)->Unit(benchmark::kMillisecond);

class CrowdReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        const double dOurs = Time("BM_OurCrowdStep/iterations:200/repeats:3");
        const double dDetour = Time("BM_DetourCrowdUpdate/iterations:200/repeats:3");
        if (dOurs > 0.0 && dDetour > 0.0)
            std::printf("median step, ours %.3f ms, Detour %.3f ms, ours / Detour: %.2f (goal: at most 3, ours "
                        "under 6.25 ms)\n",
                        dOurs, dDetour, dOurs / dDetour);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Workload& w = GetWorkload();
    if (!w.OpenOurs())
        return 1;
    CrowdReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Where the walkers stand after the timed steps: how many are still on
    // their way in each.
    const auto& vecLast = w.m_kOurs.GetResult().m_vecSamples.back();
    int nOursMoving = 0, nDetourMoving = 0;
    for (const TScenarioSample& s : vecLast)
        nOursMoving += std::hypot(s.m_afVelocity[0], s.m_afVelocity[1]) > 1.0f;
    for (int i = 0; i < w.m_pCrowd->getAgentCount(); i++) {
        const dtCrowdAgent* a = w.m_pCrowd->getAgent(i);
        nDetourMoving += a->active && std::hypot(a->vel[0], a->vel[2]) > 0.005f;
    }
    std::printf("walkers moving after the steps: ours %d, Detour %d\n", nOursMoving, nDetourMoving);
    w.m_kOurs.Close();
    benchmark::Shutdown();
    return 0;
}
