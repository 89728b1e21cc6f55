// String ids against std::unordered_map<std::string, int>: interning of new
// names (both sides' first pass over the same names in a fresh process),
// interning of names already held, and lookup of names already held.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchTimesReporter.h"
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

// Ids are never removed, so the table fills once per process: the first
// pass over the names that fit is timed once, and only in a fresh process
// (see FreshPairs below) against the map's first pass over the same names.
// This process interns them once untimed for the lookups.
size_t FittingNames()
{
    static const size_t s_uFitting = [] {
        size_t n = 0;
        for (const std::string& s : Names()) {
            if (CQSID(s.c_str()).IsNull())
                break;
            ++n;
        }
        return n;
    }();
    return s_uFitting;
}

// Names already held, interned again (the create flag set): the id table
// finds each, the map's try_emplace finds each.
void BM_SIDInternHeld(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    const size_t n = FittingNames();
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(CQSID(names[i].c_str()).GetValue());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SIDInternHeld);

void BM_MapInternHeld(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    const size_t n = FittingNames();
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < n; ++i)
        map.try_emplace(names[i], static_cast<int>(i));
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(map.try_emplace(names[i], static_cast<int>(map.size())).first->second);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MapInternHeld);

void BM_SIDLookup(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    const size_t n = FittingNames();
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(CQSIDLookup(names[i].c_str()).GetValue());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SIDLookup);

void BM_MapLookup(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    const size_t n = FittingNames();
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < n; ++i)
        map.emplace(names[i], static_cast<int>(i));
    for (auto _ : state)
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(map.find(names[i])->second);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MapLookup);

// First passes in a fresh process: this program started again with
// --fresh-pair=ORDER,N interns the first N names into its empty id table and
// inserts them into an empty map, in that order (0: the ids first, 1: the
// map first), each pass timed alone. Both meet the same process and the same
// names; neither pays for page faults the other is spared (see main). The
// child prints both times in ns per name.
struct TFreshPair
{
    double dSidNs = 0;
    double dMapNs = 0;
};

double SidPass(const std::vector<std::string>& names, size_t n)
{
    size_t uMade = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; ++i)
        uMade += CQSID(names[i].c_str()).IsNull() ? 0 : 1;
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return uMade == n ? dSeconds * 1e9 / double(n) : 0;
}

double MapPass(const std::vector<std::string>& names, size_t n)
{
    auto t0 = std::chrono::steady_clock::now();
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < n; ++i)
        map.try_emplace(names[i], static_cast<int>(i));
    benchmark::DoNotOptimize(map.size());
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return map.size() == n ? dSeconds * 1e9 / double(n) : 0;
}

// The first n names, their texts allocated in a random order as the
// originals' are (made before the shuffle), so that reading them in order
// meets the heap at random.
std::vector<std::string> NamesCopy(size_t n)
{
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<std::string> copy(n);
    for (size_t i : order)
        copy[i] = Names()[i];
    return copy;
}

bool RunChild(const char* pszSelf, const std::string& argument, TFreshPair& pair)
{
    int aiPipe[2];
    if (pipe(aiPipe) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aiPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, aiPipe[0]);
    char* apArgs[] = {const_cast<char*>(pszSelf), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = 0;
    const int iSpawned = posix_spawn(&pid, pszSelf, &actions, nullptr, apArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aiPipe[1]);
    char acOut[128] = {};
    const ssize_t iRead = iSpawned == 0 ? read(aiPipe[0], acOut, sizeof(acOut) - 1) : -1;
    close(aiPipe[0]);
    if (iSpawned == 0)
        waitpid(pid, nullptr, 0);
    return iRead > 0 && std::sscanf(acOut, "%lf %lf", &pair.dSidNs, &pair.dMapNs) == 2 && pair.dSidNs > 0 &&
           pair.dMapNs > 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// Eight children, four of each order; the medians of each side and of the
// per-process ratios.
struct TFreshSummary
{
    double dSidNs = 0, dMapNs = 0, dRatio = 0;
    double adOrderRatio[2] = {0, 0};  // medians of the ratios with the ids first, with the map first
};

TFreshSummary FreshPairs(size_t n)
{
    char acSelf[4096];
    const ssize_t iLength = readlink("/proc/self/exe", acSelf, sizeof(acSelf) - 1);
    if (iLength <= 0 || n == 0)
        return {};
    acSelf[iLength] = 0;
    std::vector<double> sid, map, ratio, orderRatio[2];
    for (int i = 0; i < 8; ++i) {
        TFreshPair pair;
        if (!RunChild(acSelf, "--fresh-pair=" + std::to_string(i % 2) + "," + std::to_string(n), pair))
            continue;
        sid.push_back(pair.dSidNs);
        map.push_back(pair.dMapNs);
        ratio.push_back(pair.dSidNs / pair.dMapNs);
        orderRatio[i % 2].push_back(ratio.back());
    }
    if (ratio.empty())
        return {};
    TFreshSummary summary{Median(sid), Median(map), Median(ratio)};
    for (int k = 0; k < 2; ++k)
        summary.adOrderRatio[k] = orderRatio[k].empty() ? 0 : Median(orderRatio[k]);
    return summary;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], "--fresh-pair=", 13) == 0) {
        const bool bMapFirst = argv[1][13] == '1';
        const char* pszCount = std::strchr(argv[1], ',');
        const size_t n = pszCount ? size_t(std::strtoul(pszCount + 1, nullptr, 10)) : 0;
        Names();
        // Both sides on memory the process already holds: the id table is
        // made (its one page faulted in), and the map's heap has served two
        // maps of these names before. Before each timed pass the caches are
        // filled with other data, so neither side finds its memory there.
        // Each pass reads its own copy of the names, made before the caches
        // are filled: the cache keeps lines used again over a stream of
        // writes, so names the first pass had read were still held for the
        // second, which favoured whichever side went second.
        CQSID::GetNodeCount();
        MapPass(Names(), n);
        MapPass(Names(), n);
        std::vector<std::string> aNames[2];
        for (std::vector<std::string>& copy : aNames)
            copy = NamesCopy(n);
        std::vector<char> other(size_t(64) << 20);
        auto Evict = [&other](char c) {
            std::memset(other.data(), c, other.size());
            benchmark::DoNotOptimize(other.data());
        };
        double dSid = 0, dMap = 0;
        for (int iPass = 0; iPass < 2; ++iPass) {
            Evict(char(iPass + 1));
            if ((iPass == 0) == bMapFirst)
                dMap = MapPass(aNames[iPass], n);
            else
                dSid = SidPass(aNames[iPass], n);
        }
        std::printf("%.3f %.3f\n", dSid, dMap);
        return 0;
    }
    const TFreshSummary fresh = FreshPairs(FittingNames());
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("names that fit the id table: %zu of %zu\n", FittingNames(), Names().size());
    if (fresh.dRatio > 0)
        std::printf("intern of new names, first pass in a fresh process (medians of 8): CQSID %.1f ns/name, "
                    "unordered_map %.1f ns/name, ratio %.2f\n",
                    fresh.dSidNs, fresh.dMapNs, fresh.dRatio);
    if (fresh.adOrderRatio[0] > 0 && fresh.adOrderRatio[1] > 0)
        std::printf("  the same, ratio with the ids' pass first %.2f, with the map's pass first %.2f\n",
                    fresh.adOrderRatio[0], fresh.adOrderRatio[1]);
    // Rates are the medians when repetitions are asked for.
    auto ratio = [&reporter](const char* pszSid, const char* pszMap, const char* pszWhat) {
        const double dSid = reporter.Rate(pszSid), dMap = reporter.Rate(pszMap);
        if (dSid > 0 && dMap > 0)
            std::printf("%s: CQSID %.1f ns/name, unordered_map %.1f ns/name, ratio %.2f\n", pszWhat, 1e9 / dSid,
                        1e9 / dMap, dMap / dSid);
    };
    ratio("BM_SIDInternHeld", "BM_MapInternHeld", "intern of names already held");
    ratio("BM_SIDLookup", "BM_MapLookup", "lookup");
    return 0;
}
