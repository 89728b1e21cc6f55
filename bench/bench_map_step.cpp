// The 20 Hz step of the game map: an empty 128 x 128 map, the same map with
// 2,000 idle stand-in objects (every pass returns 0, filed in their patches)
// and the checksum of that state alone. Beside them, the peers of one run: a
// plain walk making the same virtual calls on the same objects, and zlib's
// crc32 over as many bytes as the checksum folds. The goals are a tenth
// (0.5 ms) and a half (2.5 ms) of the 5 ms a 2,000-unit step may take.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/TickParts.h"

namespace
{
// The benchmark names and Finalize's lookups carry this number as text, so they have to follow a
// change.
constexpr int OBJECTS = 2000;
constexpr int CELLS = 128;

// The clock stands still, so no step depends on how fast the machine runs.
class BenchHost : public IMapHost
{
public:
    uint32_t GetTickCount() override { return 1000; }
};

// Lets the map advance at any time, so that no step is held up waiting for events.
class AdvancingQueue : public CMapEventQueue
{
public:
    bool CanAdvance() override { return true; }
};

// Stands in for a unit at the least cost: the phases return 0 and the other passes do nothing,
// apart from storing the last update time. What remains is the map's own overhead.
class IdleObject : public CMapObject, public ITickedObject
{
public:
    explicit IdleObject(int32_t iHandle) : m_iHandle(iHandle) {}
    int32_t UpdatePhase1(TFixp) override { return 0; }
    void PostUpdate(TFixp) override {}
    int32_t UpdatePhase2(TFixp) override { return 0; }
    int32_t UpdatePhase3(TFixp) override { return 0; }
    void Done() override {}
    void UpdateVisible(float) override {}
    uint32_t GetStateBits() const override { return 0; }
    void SetLastUpdateTime(TFixp xTime) override { m_xLast = xTime; }
    const char* GetTickClassName() const override { return "IdleObject"; }
    int32_t GetHandle() const override { return m_iHandle; }
    Vec3 GetTickPosition() const override { return GetPosition(); }
    int32_t m_iHandle;
    TFixp m_xLast{};
};

BenchHost s_Host;

struct TBenchMap
{
    CGameMap* m_pMap = nullptr;
    std::vector<IdleObject*> m_vecObjects;

    // The host comes first, so that it is current while the map is made, and the terrain arrays
    // come before the patches the objects are filed in.
    explicit TBenchMap(int iObjects)
    {
        IMapHost::SetCurrent(&s_Host);
        m_pMap = new CGameMap;
        m_pMap->AddRef();
        m_pMap->AllocTerrainArrays(16, CELLS, CELLS);
        m_pMap->CreateFactions();
        m_pMap->SetEventQueue(new AdvancingQueue);
        for (int i = 0; i < iObjects; i++)
        {
            IdleObject* pObject = new IdleObject(i + 1);
            // Spreads the objects over the map in the same way on every run. Object 300 gets x =
            // 11100 and y = 30300 % 25600 = 4700, which is patch (3, 1): a patch is 16 cells of
            // 200 units, 3200 a side.
            const int x = (i * 37) % (CELLS * 200);
            const int y = (i * 101) % (CELLS * 200);
            pObject->SetPositionField({FixpFromInt(x), FixpFromInt(y), TFixp{}});
            // The position is set before this, as the patch is worked out from the same x and y.
            // The object is then known to both its patch and the map.
            m_pMap->GetPatchAt(x / 3200, y / 3200)->AddObject(pObject, false);
            m_pMap->AddObject(pObject);
            m_vecObjects.push_back(pObject);
        }
    }
    // The objects belong to this struct, so each is taken out of the map before it is deleted. The
    // host stays current until the map is released.
    ~TBenchMap()
    {
        for (IdleObject* pObject : m_vecObjects)
        {
            m_pMap->RemoveObject(pObject);
            delete pObject;
        }
        m_pMap->Release();
        IMapHost::SetCurrent(nullptr);
    }
    // One 20 Hz step and the frame's visual pass.
    void Step()
    {
        // Moves the target one tick ahead of the logic time, so that each call has a step to do;
        // without it the map's time would have no reason to move.
        m_pMap->SetTargetTime(m_pMap->GetLogicTime() + m_pMap->GetTickStep());
        m_pMap->UpdateObjects();
    }
};

// Milliseconds by benchmark name: ReportRuns fills it and Finalize reads it.
std::map<std::string, double> s_Ms;

// With 0 objects this measures the cost of the bare map, with OBJECTS that of the idle ones on
// top.
void MapStep(benchmark::State& state, int iObjects)
{
    TBenchMap kMap(iObjects);
    for (auto _ : state)
        kMap.Step();
    benchmark::DoNotOptimize(kMap.m_pMap->GetLogicTime());
}

// The map is never stepped here, so every pass sums the same state.
void ChecksumStep(benchmark::State& state)
{
    TBenchMap kMap(OBJECTS);
    for (auto _ : state)
        benchmark::DoNotOptimize(kMap.m_pMap->ComputeChecksum());
}

// The same virtual calls as the step's passes, on a plain vector.
void PeerVirtualCalls(benchmark::State& state)
{
    TBenchMap kMap(OBJECTS);
    // Holding the objects by their interface keeps the calls virtual, as they are meant to be
    // compared with the map's passes.
    std::vector<ITickedObject*> vecObjects(kMap.m_vecObjects.begin(), kMap.m_vecObjects.end());
    TFixp xTime{};
    for (auto _ : state)
    {
        xTime = xTime + FixpFromInt(1);
        for (ITickedObject* p : vecObjects)
            benchmark::DoNotOptimize(p->UpdatePhase1(xTime));
        for (ITickedObject* p : vecObjects)
            p->PostUpdate(xTime);
        for (ITickedObject* p : vecObjects)
            benchmark::DoNotOptimize(p->UpdatePhase2(xTime));
        // A result below 4 lets the time be stored; idle objects return 0, so all take this path.
        // That makes six calls per object, 12,000 in a pass over 2,000.
        for (ITickedObject* p : vecObjects)
            if (p->UpdatePhase3(xTime) < 4)
                p->SetLastUpdateTime(xTime);
        for (ITickedObject* p : vecObjects)
            p->UpdateVisible(0.0f);
    }
}

// crc32 over the bytes the checksum folds: 2,000 entries of two ints.
void PeerCrc32(benchmark::State& state)
{
    // 4,000 ints of 4 bytes: 16,000 bytes for each crc32.
    std::vector<int32_t> vecBytes(OBJECTS * 2);
    for (size_t i = 0; i < vecBytes.size(); i++)
        vecBytes[i] = static_cast<int32_t>(i * 2654435761u);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crc32(0, reinterpret_cast<const Bytef*>(vecBytes.data()), static_cast<uInt>(vecBytes.size() * 4)));
}

// Prints the usual table and then, once all runs are in, the figures beside their goals.
class GoalReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            std::string strName = run.benchmark_name();
            // UseRealTime adds this suffix; cutting it off leaves the registered name, such as
            // "map_step/idle_2000", which Finalize looks up.
            const size_t uSuffix = strName.find("/real_time");
            if (uSuffix != std::string::npos)
                strName.erase(uSuffix);
            // Adjusted times are in the benchmark's unit, microseconds here.
            s_Ms[strName] = run.GetAdjustedRealTime() / 1e3;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A benchmark that did not run, for instance because of a filter, shows as -1 instead of
        // stopping the report.
        auto figure = [](const char* pszName) {
            auto it = s_Ms.find(pszName);
            return it == s_Ms.end() ? -1.0 : it->second;
        };
        std::printf("empty 128-cell step: %.4f ms\n", figure("map_step/empty_128"));
        // The share is taken of the 5 ms step: 0.25 ms prints as 5%. The goals are text in the
        // output and are not checked.
        std::printf("idle step:     %.4f ms (goal < 0.5 ms, %.0f%% of the 5 ms step), peer calls %.4f ms\n",
                    figure("map_step/idle_2000"), figure("map_step/idle_2000") / 5.0 * 100.0,
                    figure("map_step/peer_virtual_calls_2000"));
        std::printf("checksum step: %.4f ms (goal < 2.5 ms, %.0f%% of the 5 ms step), peer crc32 %.4f ms\n",
                    figure("map_step/checksum_2000"), figure("map_step/checksum_2000") / 5.0 * 100.0,
                    figure("map_step/peer_crc32_2000"));
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // These names have to match the strings in Finalize, and the microsecond unit has to match the
    // division by 1e3 in ReportRuns.
    benchmark::RegisterBenchmark("map_step/empty_128", [](benchmark::State& s) { MapStep(s, 0); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("map_step/idle_2000", [](benchmark::State& s) { MapStep(s, OBJECTS); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("map_step/peer_virtual_calls_2000", &PeerVirtualCalls)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("map_step/checksum_2000", &ChecksumStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("map_step/peer_crc32_2000", &PeerCrc32)->Unit(benchmark::kMicrosecond)->UseRealTime();
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
