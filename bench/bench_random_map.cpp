// Generating an 8-player map of 256 cells from the shipped Desert template
// (its tiles, water settings and the 256 mask) on one core, with the files
// in the warm file cache. Each stage is timed as its console line gives it,
// in the thread's processor time; the navigation-mesh build, which the
// starting-locations stage makes first, is measured apart on the finished
// map and taken out of the generation's figure. Beside it, the peer of the
// run: reading the same tile and mask files with the C++ library alone.
// The goal is the generation under 2 s without the navigation mesh.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <time.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/OneTerrainSetHost.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"

namespace fs = std::filesystem;

namespace
{
// The thread's processor time: the machine may be shared.
double CpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

class BenchMapHost : public COneTerrainSetHost
{
public:
    bool FindTerrainSet(const char* pszName, int iKind) override { return iKind == 1 && pszName && *pszName; }
    bool AppendTerrainSetFrom(const char*, CQVarObject&) override { return true; }
    uint32_t GetTickCount() override { return static_cast<uint32_t>(CpuNow() * 1000.0); }
    bool GetStartSeed(uint32_t& uSeed) override
    {
        uSeed = 4242;
        return true;
    }
};

// Keeps each stage's milliseconds: a stage text, then "<n> ms".
class StageConsole : public CQConsole
{
public:
    void Print(const char* pszText) override
    {
        int iMs = 0;
        if (!m_strStage.empty() && std::sscanf(pszText, "%d ms", &iMs) == 1)
        {
            m_mapMs[m_strStage] += iMs;
            m_strStage.clear();
        }
        else if (std::strstr(pszText, "... "))
            m_strStage = pszText;
    }
    std::string m_strStage;
    std::map<std::string, double> m_mapMs;
};

std::string ReadWhole(const fs::path& kPath)
{
    std::ifstream in(kPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path s_Data = fs::path(QUANDOR_SOURCE_DIR) / "data";

std::string CounterName(const std::string& strStage)
{
    std::string s;
    for (char c : strStage)
    {
        if (c == '.')
            break;
        s.push_back(c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    while (!s.empty() && s.back() == '_')
        s.pop_back();
    return s + "_s";
}

void BM_GenerateDesert8(benchmark::State& state)
{
    BenchMapHost kHost;
    IMapHost::SetCurrent(&kHost);
    CQFiles kFiles;
    CQFiles* pOldFiles = g_Files;
    g_Files = &kFiles;
    kFiles.AddContainer(new CQWinContainer("DATA/", (s_Data.string() + "/").c_str()));
    CData* pData = new CData;
    pData->Load();
    StageConsole kConsole;
    RandomMap::SetConsole(&kConsole);
    double dTotal = 0.0, dNavMesh = 0.0;
    for (auto _ : state)
    {
        CMap* pMap = new CMap;
        pMap->AddRef();
        kHost.SetCurrentMap(pMap);
        pMap->ResetFactions();
        for (int i = 1; i <= 8; i++)
        {
            CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(i));
            pFaction->Init(static_cast<uint8_t>(i), "player");
            pFaction->SetRace(1);
        }
        const double t0 = CpuNow();
        pMap->GenerateRandomMap(256, 256, "Desert");
        const double t1 = CpuNow();
        // The same build the first stage made, on the same terrain.
        pMap->BuildNavMesh(true);
        pMap->RemoveNavIslands();
        const double t2 = CpuNow();
        dTotal += t1 - t0;
        dNavMesh += t2 - t1;
        state.PauseTiming();
        kHost.SetCurrentMap(nullptr);
        pMap->Release();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    for (const auto& [strStage, dMs] : kConsole.m_mapMs)
        state.counters[CounterName(strStage)] = dMs / 1000.0 / n;
    state.counters["navmesh_s"] = dNavMesh / n;
    state.counters["generation_cpu_s"] = dTotal / n;
    state.counters["without_navmesh_s"] = (dTotal - dNavMesh) / n;
    RandomMap::SetConsole(nullptr);
    if (g_Data == pData)
        g_Data = nullptr;
    delete pData;
    g_Files = pOldFiles;
    IMapHost::SetCurrent(nullptr);
}

// The peer: the template's tile files and the mask read with the C++ library.
void BM_ReadFilesPeer(benchmark::State& state)
{
    size_t uBytes = 0;
    for (auto _ : state)
    {
        uBytes = 0;
        for (const auto& kEntry : fs::directory_iterator(s_Data / "maps/templates/desert"))
            uBytes += ReadWhole(kEntry.path()).size();
        uBytes += ReadWhole(s_Data / "textures/randommap/256/lake.bmp").size();
        benchmark::DoNotOptimize(uBytes);
    }
    state.counters["bytes"] = static_cast<double>(uBytes);
}

BENCHMARK(BM_GenerateDesert8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadFilesPeer)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    // Warm the file cache.
    for (const auto& kEntry : fs::directory_iterator(s_Data / "maps/templates/desert"))
        ReadWhole(kEntry.path());
    ReadWhole(s_Data / "textures/randommap/256/lake.bmp");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
