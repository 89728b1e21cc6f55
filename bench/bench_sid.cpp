// String ids against std::unordered_map<std::string, int>: interning (first
// sight of each name) and lookup of names already seen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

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
}  // namespace

int main(int argc, char** argv)
{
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
    ratio("BM_SIDLookup", "BM_MapLookup", "lookup");
    return 0;
}
