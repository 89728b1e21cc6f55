// The pooled engine allocator against glibc's malloc and mimalloc, in one run.
// mimalloc is loaded with RTLD_LOCAL and called through mi_malloc/mi_free, so
// it never replaces malloc for the process: the glibc figures stay glibc's.
//
// glibc's malloc and locks, and the pool's lock, skip their atomic operations
// while the process has one thread. So every allocator runs its one-thread
// cases first, while the process still has a single thread, then the
// two-thread cases, then the one-thread cases again ("_mt") in a process that
// has started threads, as the game does.
#include "library/foundation/CQAllocator.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct AllocatorApi
{
    const char* pszName;
    void* (*pfnAlloc)(size_t);
    void (*pfnFree)(void*);
};

// Counts the regions it takes from the system.
class CountingPool : public CQPoolAllocator
{
public:
    std::atomic<int64_t> m_iRegions{0};

protected:
    char* ReserveRegion(size_t uBytes) override
    {
        ++m_iRegions;
        return CQPoolAllocator::ReserveRegion(uBytes);
    }
};

CountingPool* s_pPool = nullptr;
void* (*s_pfnMiMalloc)(size_t) = nullptr;
void (*s_pfnMiFree)(void*) = nullptr;

void* PoolAlloc(size_t n)
{
    return s_pPool->Alloc(n);
}
void PoolFree(void* p)
{
    s_pPool->Free(p);
}
void* GlibcAlloc(size_t n)
{
    return malloc(n);
}
void GlibcFree(void* p)
{
    free(p);
}
void* MiAlloc(size_t n)
{
    return s_pfnMiMalloc(n);
}
void MiFree(void* p)
{
    s_pfnMiFree(p);
}

struct Workload
{
    const char* pszName;
    size_t uMinSize;
    size_t uMaxSize;
    size_t uSlots;  // live blocks per thread
    bool bAfterThreads;
};

constexpr size_t PATTERN = 1 << 16;

// Slot and size of each step, drawn once so that every allocator sees the same
// sequence.
struct Pattern
{
    std::vector<uint32_t> slots;
    std::vector<uint32_t> sizes;
};

Pattern MakePattern(const Workload& w, uint32_t uSeed)
{
    std::mt19937 rng(uSeed);
    std::uniform_int_distribution<uint32_t> slot(0, uint32_t(w.uSlots - 1));
    std::uniform_int_distribution<uint32_t> size(uint32_t(w.uMinSize), uint32_t(w.uMaxSize));
    Pattern p;
    for (size_t i = 0; i < PATTERN; ++i) {
        p.slots.push_back(slot(rng));
        p.sizes.push_back(size(rng));
    }
    return p;
}

// Alloc/free churn: each step frees one live block and puts a new one of a
// random size in its place.
void Churn(benchmark::State& state, const AllocatorApi* pApi, const Workload* pWork, const Pattern* pPattern)
{
    if (pWork->bAfterThreads)
        std::thread([] {}).join();
    std::vector<void*> live(pWork->uSlots, nullptr);
    for (size_t i = 0; i < live.size(); ++i) {
        live[i] = pApi->pfnAlloc(pPattern->sizes[i]);
        static_cast<char*>(live[i])[0] = 1;
    }
    size_t i = size_t(state.thread_index()) * 7919;
    const int64_t iRegions = s_pPool->m_iRegions;
    for (auto _ : state) {
        const size_t k = i++ & (PATTERN - 1);
        void*& slot = live[pPattern->slots[k]];
        pApi->pfnFree(slot);
        slot = pApi->pfnAlloc(pPattern->sizes[k]);
        static_cast<char*>(slot)[0] = 1;
        benchmark::DoNotOptimize(slot);
    }
    if (pApi->pfnAlloc == &PoolAlloc)
        state.counters["regions"] = double(s_pPool->m_iRegions - iRegions);
    for (void* p : live)
        pApi->pfnFree(p);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Prints the runs and then each allocator's throughput against glibc's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                m_Rates[run.benchmark_name()] = it->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\nThroughput against glibc malloc in this run (above 1 is faster):\n");
        for (const auto& [name, rate] : m_Rates) {
            const size_t uSlash = name.find('/');
            if (uSlash == std::string::npos || name.compare(uSlash + 1, 5, "glibc") == 0)
                continue;
            std::string glibc = name.substr(0, uSlash) + "/glibc" + name.substr(name.find('/', uSlash + 1));
            auto ref = m_Rates.find(glibc);
            if (ref != m_Rates.end() && ref->second > 0)
                printf("  %-40s %6.2f x  (%.1f vs %.1f M alloc+free/s)\n", name.c_str(), rate / ref->second,
                       rate / 1e6, ref->second / 1e6);
        }
    }

private:
    std::map<std::string, double> m_Rates;
};

bool LoadMimalloc()
{
    void* pLib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!pLib)
        pLib = dlopen("libmimalloc.so", RTLD_NOW | RTLD_LOCAL);
    if (!pLib) {
        fprintf(stderr, "mimalloc not found: %s\n", dlerror());
        return false;
    }
    s_pfnMiMalloc = reinterpret_cast<void* (*)(size_t)>(dlsym(pLib, "mi_malloc"));
    s_pfnMiFree = reinterpret_cast<void (*)(void*)>(dlsym(pLib, "mi_free"));
    auto pfnInHeap = reinterpret_cast<bool (*)(const void*)>(dlsym(pLib, "mi_is_in_heap_region"));
    if (!s_pfnMiMalloc || !s_pfnMiFree || !pfnInHeap)
        return false;

    // The process's malloc must still be glibc's.
    Dl_info info = {};
    void* pMalloc = dlsym(RTLD_DEFAULT, "malloc");
    const bool bLibc = pMalloc && dladdr(pMalloc, &info) && info.dli_fname && strstr(info.dli_fname, "libc.so");
    void* pGlibc = malloc(64);
    void* pMi = s_pfnMiMalloc(64);
    const bool bSeparate = !pfnInHeap(pGlibc) && pfnInHeap(pMi);
    free(pGlibc);
    s_pfnMiFree(pMi);
    printf("malloc resolves to %s; glibc blocks outside mimalloc's heap: %s\n",
           info.dli_fname ? info.dli_fname : "?", bSeparate ? "yes" : "NO");
    if (!bLibc || !bSeparate) {
        fprintf(stderr, "malloc is not glibc's in this process\n");
        exit(1);
    }
    return true;
}
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    s_pPool = new CountingPool;
    const bool bMimalloc = LoadMimalloc();

    static const AllocatorApi apis[] = {
        {"pool", &PoolAlloc, &PoolFree},
        {"glibc", &GlibcAlloc, &GlibcFree},
        {"mimalloc", &MiAlloc, &MiFree},
    };
    static const Workload works[] = {
        {"small_8_256", 8, 256, 4096, false},
        {"large_1k_64k", 1024, 65536, 128, false},
        {"small_8_256_mt", 8, 256, 4096, true},
        {"large_1k_64k_mt", 1024, 65536, 128, true},
    };
    static Pattern patterns[std::size(works)];
    for (size_t w = 0; w < std::size(works); ++w)
        patterns[w] = MakePattern(works[w], 42 + uint32_t(w % 2));
    // Benchmarks run in the order they are registered.
    struct Phase
    {
        bool bAfterThreads;
        int iThreads;
    };
    for (const Phase& phase : {Phase{false, 1}, Phase{false, 2}, Phase{true, 1}}) {
        for (size_t w = 0; w < std::size(works); ++w) {
            if (works[w].bAfterThreads != phase.bAfterThreads)
                continue;
            for (const AllocatorApi& api : apis) {
                if (api.pfnAlloc == &MiAlloc && !bMimalloc)
                    continue;
                const std::string name = std::string(works[w].pszName) + "/" + api.pszName;
                benchmark::RegisterBenchmark(name.c_str(), &Churn, &api, &works[w], &patterns[w])
                    ->Threads(phase.iThreads)
                    ->UseRealTime();
            }
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
