// The 20 Hz logic step of the headless skirmish (tools/simrun's skirmish:
// humans against mutants, both computer players, on the Desert map made for
// two) with 500 and with 2,000 units on the map: besides the two sides'
// start objects and what their players produce, each side gets half the
// units as a block of troopers or brutes, the two blocks facing each other
// 900 apart across the map's middle, so that they fight from the start
// while the players produce and send their units. Each step's processor
// time on this thread gives the median and the worst step; a sampling
// profile of the same run (SIGPROF at 2 kHz of processor time, each
// sample's innermost frame of a kind) gives the share of path queries, of
// sight (target lists and fog of war) and of scripts (Lua). The peer of the
// run is real time: a step has 50 ms; the goal is a median under 5 ms at
// 2,000 units.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "tools/simrun/SimSkirmish.h"

namespace
{
constexpr int STEPS = 300;          // 15 s of logic time
constexpr int SAMPLE_FRAMES = 40;
constexpr size_t MAX_SAMPLES = 200000;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The sampled stacks: raw return addresses, filled by the signal handler.
struct TSample
{
    void* m_apFrames[SAMPLE_FRAMES];
    int m_nFrames;
};
std::vector<TSample> s_vecSamples(MAX_SAMPLES);
std::atomic<size_t> s_uSamples{0};
std::atomic<bool> s_bSampling{false};

void OnProfileTick(int)
{
    if (!s_bSampling.load(std::memory_order_relaxed))
        return;
    const size_t i = s_uSamples.load(std::memory_order_relaxed);
    if (i >= MAX_SAMPLES)
        return;
    TSample& k = s_vecSamples[i];
    k.m_nFrames = backtrace(k.m_apFrames, SAMPLE_FRAMES);
    s_uSamples.store(i + 1, std::memory_order_relaxed);
}

enum EKind { KIND_PATH, KIND_SIGHT, KIND_SCRIPT, KIND_OTHER };

EKind KindOfSymbol(const char* pszName)
{
    if (!pszName)
        return KIND_OTHER;
    if (std::strstr(pszName, "CNavMesh") &&
        (std::strstr(pszName, "FindPath") || std::strstr(pszName, "SearchPolys") || std::strstr(pszName, "SmoothPath")))
        return KIND_PATH;
    if (std::strstr(pszName, "UpdateTargets") || std::strstr(pszName, "FogOfWar") || std::strstr(pszName, "Explor") ||
        std::strstr(pszName, "MarkFactionArea"))
        return KIND_SIGHT;
    if (std::strncmp(pszName, "lua", 3) == 0 || std::strstr(pszName, "CLuaController") || std::strstr(pszName, "CGameLua"))
        return KIND_SCRIPT;
    return KIND_OTHER;
}

struct TShares
{
    double m_adShare[4] = {};
    size_t m_uSamples = 0;
    // The functions the most samples stand in (their innermost frame).
    std::vector<std::pair<size_t, std::string>> m_vecTop;
};

// Each sample counts for the kind of its innermost frame that has one.
TShares ClassifySamples()
{
    std::map<void*, EKind> mapKinds;
    TShares k;
    const size_t n = s_uSamples.load();
    size_t auCount[4] = {};
    std::map<std::string, size_t> mapInnermost;
    for (size_t i = 0; i < n; i++) {
        EKind eKind = KIND_OTHER;
        for (int f = 0; f < s_vecSamples[i].m_nFrames && eKind == KIND_OTHER; f++) {
            void* pc = s_vecSamples[i].m_apFrames[f];
            auto it = mapKinds.find(pc);
            if (it == mapKinds.end()) {
                Dl_info info{};
                const EKind e = dladdr(pc, &info) ? KindOfSymbol(info.dli_sname) : KIND_OTHER;
                it = mapKinds.emplace(pc, e).first;
            }
            eKind = it->second;
        }
        auCount[eKind]++;
        Dl_info info{};
        if (s_vecSamples[i].m_nFrames > 2 && dladdr(s_vecSamples[i].m_apFrames[2], &info) && info.dli_sname)
            mapInnermost[info.dli_sname]++;
    }
    for (const auto& [strName, uCount] : mapInnermost)
        k.m_vecTop.push_back({uCount, strName});
    std::sort(k.m_vecTop.rbegin(), k.m_vecTop.rend());
    if (k.m_vecTop.size() > 8)
        k.m_vecTop.resize(8);
    k.m_uSamples = n;
    for (int i = 0; i < 4; i++)
        k.m_adShare[i] = n ? static_cast<double>(auCount[i]) / static_cast<double>(n) : 0.0;
    return k;
}

// Half the units for each side: troopers west of the middle, brutes east.
void AddBlocks(CGameMap& kMap, int nUnits)
{
    const double dMid = kMap.GetWorldWidth() * 0.5;
    const int nSide = nUnits / 2;
    const int nColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nSide))));
    for (int f = 1; f <= 2; f++) {
        for (int i = 0; i < nSide; i++) {
            const int iColumn = i % nColumns, iRow = i / nColumns;
            const double dx = f == 1 ? dMid - 450.0 - 110.0 * iColumn : dMid + 450.0 + 110.0 * iColumn;
            const double dy = dMid + 110.0 * (iRow - nColumns / 2);
            const TFixp x = FixpFromInt(static_cast<int32_t>(dx));
            const TFixp y = FixpFromInt(static_cast<int32_t>(dy));
            CMapObject::Create(CQSID(f == 1 ? "Trooper" : "Brute", true), Vec3{x, y, kMap.GetGroundHeightExact(x, y)},
                               f, nullptr, "", nullptr, 0);
        }
        // The players keep points to produce with.
        if (CFaction* pFaction = CFaction::DynamicCast(kMap.GetFaction(static_cast<uint8_t>(f))))
            pFaction->GetRes().m_iPoints = 40;
    }
}

void BM_SkirmishStep(benchmark::State& state)
{
    const int nUnits = static_cast<int>(state.range(0));
    std::vector<double> vecSteps;
    TShares kShares;
    int iUnitsAtEnd = 0;
    for (auto _ : state) {
        TSkirmishOptions kOptions;
        kOptions.m_strData = std::string(QUANDOR_SOURCE_DIR) + "/data";
        kOptions.m_iSteps = STEPS;
        kOptions.m_bStopAtLimit = true;
        kOptions.m_bCountMade = false;
        kOptions.m_fnAfterStart = [nUnits](CGameMap& kMap) { AddBlocks(kMap, nUnits); };
        double dLast = 0.0;
        vecSteps.clear();
        kOptions.m_fnAfterStep = [&](int iStep, CGameMap& kMap) {
            const double dNow = ThreadCpuSeconds();
            if (iStep > 1)
                vecSteps.push_back(dNow - dLast);
            // The profile covers the steps only, from the second on.
            s_bSampling = iStep < STEPS;
            if (iStep == STEPS) {
                iUnitsAtEnd = 0;
                for (int f = 1; f <= 2; f++)
                    iUnitsAtEnd += static_cast<int>(kMap.GetFaction(static_cast<uint8_t>(f))->GetUnits().size());
            }
            dLast = ThreadCpuSeconds();
        };
        s_uSamples = 0;
        const TSkirmishResult kResult = RunSkirmish(kOptions);
        s_bSampling = false;
        if (!kResult.m_bOk) {
            state.SkipWithError(kResult.m_strError.c_str());
            return;
        }
        kShares = ClassifySamples();
    }
    std::vector<double> vecSorted = vecSteps;
    std::sort(vecSorted.begin(), vecSorted.end());
    const double dMedian = vecSorted.empty() ? 0.0 : vecSorted[vecSorted.size() / 2];
    state.counters["median_ms"] = 1000.0 * dMedian;
    state.counters["worst_ms"] = vecSorted.empty() ? 0.0 : 1000.0 * vecSorted.back();
    state.counters["realtime_x"] = dMedian > 0.0 ? 0.05 / dMedian : 0.0;
    state.counters["units_end"] = iUnitsAtEnd;
    state.counters["path_share"] = kShares.m_adShare[KIND_PATH];
    state.counters["sight_share"] = kShares.m_adShare[KIND_SIGHT];
    state.counters["script_share"] = kShares.m_adShare[KIND_SCRIPT];
    state.counters["samples"] = static_cast<double>(kShares.m_uSamples);
    // The heaviest functions of the profile, for the reader.
    for (const auto& [uCount, strName] : kShares.m_vecTop)
        std::fprintf(stderr, "  %5.1f %%  %s\n", 100.0 * static_cast<double>(uCount) / static_cast<double>(kShares.m_uSamples),
                     strName.c_str());
}

BENCHMARK(BM_SkirmishStep)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace

int main(int argc, char** argv)
{
    // The unwinder loads before the first signal.
    void* apWarm[4];
    backtrace(apWarm, 4);
    struct sigaction kAction{};
    kAction.sa_handler = &OnProfileTick;
    sigemptyset(&kAction.sa_mask);
    kAction.sa_flags = SA_RESTART;
    sigaction(SIGPROF, &kAction, nullptr);
    itimerval kTimer{};
    kTimer.it_interval.tv_usec = 500;
    kTimer.it_value.tv_usec = 500;
    setitimer(ITIMER_PROF, &kTimer, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    itimerval kOff{};
    setitimer(ITIMER_PROF, &kOff, nullptr);
    return 0;
}
