// String ids against std::unordered_map<std::string, int>: interning (first
// sight of each name) and lookup of names already seen. Interning is shown
// twice: our one pass against the map's repeated warm insertions, and both
// sides' first pass in a fresh process (the median of seven).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "library/foundation/CQSID.h"

namespace
{
// Game-like names in a fixed random order. The id table (32,768 nodes, 128 KB
// of text) cannot hold 20,000 of them; both sides use the ones that fit.
const std::vector<std::string>& Names()
{
    static std::vector<std::string> s_names = [] {
        static const char* const apPrefix[] = {"unit_human_", "unit_orc_", "fx/explosion_", "fx/smoke_", "building_",
                                               "sound/ui/", "ui_button_", "map/tile_", "anim_walk_", "u", "b"};
        static const char* const apMiddle[] = {"soldier_", "archer_", "big", "small_", "", "tower_", "a", "ab", "abc"};
        std::vector<std::string> names;
        std::set<std::string> seen;
        for (size_t i = 0; names.size() < 20000; ++i)
        {
            std::string s = std::string(apPrefix[i % 11]) + apMiddle[(i / 11) % 9] + std::to_string(i / 99);
            if (seen.insert(s).second)
                names.push_back(s);
        }
        std::mt19937 rng(20240611);
        std::shuffle(names.begin(), names.end(), rng);
        return names;
    }();
    return s_names;
}

// Interning happens once per process (ids are never removed), so it is timed
// by one pass that stops at the first name that no longer fits.
struct TInternRun
{
    size_t uFitting = 0;
    double dSeconds = 0;
};

const TInternRun& InternOnce()
{
    static TInternRun s_run = [] {
        TInternRun run;
        const std::vector<std::string>& names = Names();
        auto t0 = std::chrono::steady_clock::now();
        for (const std::string& s : names)
        {
            if (CQSID(s.c_str()).IsNull())
                break;
            ++run.uFitting;
        }
        run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return run;
    }();
    return s_run;
}

std::map<std::string, double> s_nsPerName;

void BM_SIDIntern(benchmark::State& state)
{
    const TInternRun& run = InternOnce();
    for (auto _ : state)
        benchmark::DoNotOptimize(run.uFitting);
    double dNs = run.dSeconds * 1e9 / static_cast<double>(run.uFitting);
    state.counters["ns_per_name"] = dNs;
    state.counters["names"] = static_cast<double>(run.uFitting);
    s_nsPerName["intern_sid"] = dNs;
}
BENCHMARK(BM_SIDIntern)->Iterations(1);

void BM_MapInsert(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    size_t n = InternOnce().uFitting;
    for (auto _ : state)
    {
        std::unordered_map<std::string, int> map;
        for (size_t i = 0; i < n; ++i)
            map.emplace(names[i], static_cast<int>(i));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MapInsert);

void BM_SIDLookup(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    size_t n = InternOnce().uFitting;
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(CQSIDLookup(names[i].c_str()).GetValue());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SIDLookup);

void BM_MapLookup(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    size_t n = InternOnce().uFitting;
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < n; ++i)
        map.emplace(names[i], static_cast<int>(i));
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(map.find(names[i])->second);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MapLookup);

class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            std::string name = run.benchmark_name();
            if (name == "BM_MapInsert" || name == "BM_SIDLookup" || name == "BM_MapLookup")
            {
                auto it = run.counters.find("items_per_second");
                if (it != run.counters.end() && it->second.value > 0)
                    s_nsPerName[name] = 1e9 / it->second.value;
            }
        }
    }
};
// First passes in a fresh process: this program started again with
// --fresh-sid (interns up to the first refused name) or --fresh-map=N
// (inserts the first N names), so that both sides meet an empty table and a
// cold heap. The child prints the pass's time in ns per name and its count.
struct TFreshPass
{
    double dNsPerName = 0;
    size_t uNames = 0;
};

TFreshPass FreshPass(size_t uMapNames)
{
    const std::vector<std::string>& names = Names();
    TFreshPass pass;
    auto t0 = std::chrono::steady_clock::now();
    if (uMapNames == 0)
    {
        while (pass.uNames < names.size() && !CQSID(names[pass.uNames].c_str()).IsNull())
            ++pass.uNames;
    }
    else
    {
        std::unordered_map<std::string, int> map;
        for (; pass.uNames < uMapNames && pass.uNames < names.size(); ++pass.uNames)
            map.emplace(names[pass.uNames], static_cast<int>(pass.uNames));
        benchmark::DoNotOptimize(map.size());
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pass.dNsPerName = pass.uNames ? dSeconds * 1e9 / double(pass.uNames) : 0;
    return pass;
}

// Runs the child seven times; the median time and the count of the last run.
TFreshPass MedianOfFreshRuns(const char* pszArgument)
{
    char acSelf[4096];
    const ssize_t iLength = readlink("/proc/self/exe", acSelf, sizeof(acSelf) - 1);
    if (iLength <= 0)
        return {};
    acSelf[iLength] = 0;
    std::vector<double> runs;
    TFreshPass last;
    for (int i = 0; i < 7; ++i)
    {
        int aiPipe[2];
        if (pipe(aiPipe) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aiPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, aiPipe[0]);
        char* apArgs[] = {acSelf, const_cast<char*>(pszArgument), nullptr};
        pid_t pid = 0;
        const int iSpawned = posix_spawn(&pid, acSelf, &actions, nullptr, apArgs, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(aiPipe[1]);
        char acOut[128] = {};
        const ssize_t iRead = iSpawned == 0 ? read(aiPipe[0], acOut, sizeof(acOut) - 1) : -1;
        close(aiPipe[0]);
        if (iSpawned == 0)
            waitpid(pid, nullptr, 0);
        if (iRead > 0 && std::sscanf(acOut, "%lf %zu", &last.dNsPerName, &last.uNames) == 2)
            runs.push_back(last.dNsPerName);
    }
    if (runs.empty())
        return {};
    std::sort(runs.begin(), runs.end());
    last.dNsPerName = runs[runs.size() / 2];
    return last;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--fresh-sid") == 0 || std::strncmp(argv[1], "--fresh-map=", 12) == 0))
    {
        const size_t uMapNames = argv[1][8] == 'm' ? size_t(std::strtoul(argv[1] + 12, nullptr, 10)) : 0;
        const TFreshPass pass = FreshPass(uMapNames);
        std::printf("%.3f %zu\n", pass.dNsPerName, pass.uNames);
        return 0;
    }
    // Before this process interns a name of its own.
    const TFreshPass freshSid = MedianOfFreshRuns("--fresh-sid");
    const TFreshPass freshMap =
        MedianOfFreshRuns(("--fresh-map=" + std::to_string(freshSid.uNames ? freshSid.uNames : 1)).c_str());
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("names that fit the id table: %zu of %zu\n", InternOnce().uFitting, Names().size());
    auto ratio = [](const char* pszSid, const char* pszMap, const char* pszWhat) {
        if (s_nsPerName.count(pszSid) && s_nsPerName.count(pszMap))
            std::printf("%s: CQSID %.1f ns/name, unordered_map %.1f ns/name, ratio %.2f\n", pszWhat,
                        s_nsPerName[pszSid], s_nsPerName[pszMap], s_nsPerName[pszSid] / s_nsPerName[pszMap]);
    };
    ratio("intern_sid", "BM_MapInsert", "intern");
    if (freshSid.dNsPerName > 0 && freshMap.dNsPerName > 0)
        std::printf("intern, first pass in a fresh process (median of 7): CQSID %.1f ns/name, unordered_map %.1f "
                    "ns/name, ratio %.2f\n",
                    freshSid.dNsPerName, freshMap.dNsPerName, freshSid.dNsPerName / freshMap.dNsPerName);
    ratio("BM_SIDLookup", "BM_MapLookup", "lookup");
    return 0;
}
