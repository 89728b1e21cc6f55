// Loading a 256 x 256 map with eight factions, four water basins and
// cliffs, written by tools/map_writer.py, from a warm file cache on one
// core: reading the two files, parsing them into the map (Load, whose end is
// MapLoad), and the scene set-up with every patch built (the map's InitScene,
// the basins' reflections and the terrain scene rebuild). The phases are
// reported in the thread's processor time. Beside it, the peer of the run:
// reading the same bytes with the C++ library alone. The goal is the whole
// load under 2 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <time.h>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/OneTerrainSetHost.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQWinFile.h"

namespace fs = std::filesystem;

namespace
{
// Accepts a terrain set without adding anything, and names the same path that BM_MapLoad opens.
class BenchMapHost : public COneTerrainSetHost
{
public:
    bool AppendTerrainSetFrom(const char*, CQVarObject&) override { return true; }
    CQString GetCurrentMapPath() override { return CQString("maps/bench.map"); }
};

// Set by WriteBenchMap, read by both benchmarks and removed at the end of main.
fs::path s_Folder;

bool WriteBenchMap()
{
    // The process id keeps runs at the same time out of each other's folder.
    s_Folder = fs::temp_directory_path() / ("quandor_bench_map_load_" + std::to_string(getpid()));
    fs::create_directories(s_Folder);
    // 256 cells need 257 vertices a side, with k % V as the column and k // V as the row. The
    // plateau's vertices are raised to 600 and flagged. Basin 0 is a placeholder, since a water
    // value of 0 means no basin; the lakes count from 1. The first lake covers 40 x 30 = 1200
    // vertices, all with flag 0x4, and the 38 x 28 not on its rim also get 0x8.
    const std::string strScript =
        "import sys; sys.path.insert(0, '" + std::string(QUANDOR_SOURCE_DIR) + "/tools'); import map_writer as w\n"
        "N = 256\n"
        "m = w.sample_map(N, N, 16, 'hills', 100.0, 8)\n"
        "V = N + 1\n"
        "plateau = lambda i, j: 100 <= i <= 140 and 60 <= j <= 90\n"
        "h = m.heights\n"
        "m.heights = [600.0 if plateau(k % V, k // V) else h[k] for k in range(V * V)]\n"
        "lakes = [(20, 20, 60, 50, 40.0), (150, 30, 200, 70, -10.0), (30, 160, 90, 230, 60.0),\n"
        "         (170, 170, 240, 240, 0.0)]\n"
        "water = [0] * (V * V)\n"
        "flags = [0x100 if plateau(k % V, k // V) else 0 for k in range(V * V)]\n"
        "m.basins = [w.Basin()]\n"
        "for b, (x0, y0, x1, y1, level) in enumerate(lakes, 1):\n"
        "    for j in range(y0, y1):\n"
        "        for i in range(x0, x1):\n"
        "            water[i + j * V] = b\n"
        "            flags[i + j * V] |= 0x4 | (0x8 if x0 < i < x1 - 1 and y0 < j < y1 - 1 else 0)\n"
        "    m.basins.append(w.Basin(level=level, area=(x1 - x0) * (y1 - y0), bounds=(x0, y0, x1, y1),\n"
        "                            values={'shader_name': ('str', 'Water')}))\n"
        "m.water = water\n"
        "m.flags = flags\n"
        "w.write_map(m, '" + (s_Folder / "bench.map").string() + "')\n";
    const fs::path kScript = s_Folder / "write.py";
    // The temporary stream closes at the end of the statement, so python reads a complete script.
    std::ofstream(kScript) << strScript;
    return std::system(("python3 " + kScript.string()).c_str()) == 0;
}

// A file that cannot be opened gives an empty string, not an error. The stream-buffer iterator
// copies bytes as they are, whitespace included.
std::string ReadWhole(const fs::path& kPath)
{
    std::ifstream in(kPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The thread's processor time: the machine may be shared.
double CpuNow()
{
    // Counts the calling thread alone: time spent waiting, or in other threads, does not appear in
    // the phases.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Puts its own host and file system in place for the run and restores them at the end, so a
// failure inside the loop must leave by break, not by return.
void BM_MapLoad(benchmark::State& state)
{
    BenchMapHost kHost;
    IMapHost::SetCurrent(&kHost);
    CQFiles kFiles;
    CQFiles* pOld = g_Files;
    g_Files = &kFiles;
    // Maps the prefix onto the folder: "maps/bench.map" is bench.map in s_Folder.
    kFiles.AddContainer(new CQWinContainer("maps/", s_Folder.string().c_str()));
    double dRead = 0.0, dParse = 0.0, dScene = 0.0, dPatches = 0.0;
    size_t uBytes = 0;
    int nPatches = 0;
    for (auto _ : state)
    {
        const double t0 = CpuNow();
        // Reset on each pass, so the counter is the size of one load and can be compared with the
        // peer's.
        uBytes = 0;
        for (const char* pszPath : {"maps/bench.map", "maps/bench.bin"})
        {
            CQFile* pFile = kFiles.Open(pszPath, QFILE_READ, QFILE_SHARE_ALL);
            if (!pFile)
                continue;
            std::string strBytes(pFile->GetSize(), '\0');
            uint32_t uRead = 0;
            pFile->Read(strBytes.data(), static_cast<uint32_t>(strBytes.size()), &uRead);
            uBytes += uRead;
            delete pFile;
        }
        const double t1 = CpuNow();
        // The loader is given the path, not the bytes read above, so the parse phase includes its
        // own access to the files.
        CQIni* pIni = CQIni::CreateFromFile("maps/bench.map", false);
        CQVarObjectPtr spIni(pIni);
        CMap* pMap = pIni ? CMap::DynamicCast(pIni->GetObject(CQSID("map", true))) : nullptr;
        if (!pMap)
        {
            state.SkipWithError("the map did not load");
            break;
        }
        // The map gets a reference of its own, so it stays valid independently of the ini object
        // until the Release below.
        pMap->AddRef();
        const double t2 = CpuNow();
        pMap->InitScene();
        const double t3 = CpuNow();
        // Starts at 1 because basin 0 is the script's placeholder.
        for (size_t b = 1; b < pMap->GetWaterBasins().size(); b++)
            pMap->GetWaterBasins()[b]->InitReflection();
        pMap->RebuildTerrainScene(true);
        nPatches = pMap->GetPatchCount();
        const double t4 = CpuNow();
        dRead += t1 - t0;
        dParse += t2 - t1;
        dScene += t3 - t2;
        dPatches += t4 - t3;
        // Taking the map down is kept out of the reported time; the phase counters ended at t4 and
        // do not see it either.
        state.PauseTiming();
        pMap->Release();
        spIni = nullptr;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_s"] = dRead / n;
    state.counters["parse_s"] = dParse / n;
    state.counters["init_scene_s"] = dScene / n;
    state.counters["patch_build_s"] = dPatches / n;
    // The sum of the four phases averaged per load, in seconds, to be held against the 2 s goal.
    state.counters["total_cpu_s"] = (dRead + dParse + dScene + dPatches) / n;
    state.counters["bytes"] = static_cast<double>(uBytes);
    state.counters["patches"] = nPatches;
    g_Files = pOld;
    IMapHost::SetCurrent(nullptr);
}

// The peer: the same two files read into memory with the C++ library.
void BM_ReadFilesPeer(benchmark::State& state)
{
    size_t uBytes = 0;
    for (auto _ : state)
    {
        const std::string strText = ReadWhole(s_Folder / "bench.map");
        const std::string strSide = ReadWhole(s_Folder / "bench.bin");
        uBytes = strText.size() + strSide.size();
        benchmark::DoNotOptimize(uBytes);
    }
    state.counters["bytes"] = static_cast<double>(uBytes);
}

// A fixed count keeps the run short, as one load can take long; the counters are averages over
// these five.
BENCHMARK(BM_MapLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadFilesPeer)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Without the map there is nothing to measure, so the program ends before any benchmark runs.
    if (!WriteBenchMap())
    {
        std::fprintf(stderr, "tools/map_writer.py failed\n");
        return 1;
    }
    // Warm the file cache.
    ReadWhole(s_Folder / "bench.map");
    ReadWhole(s_Folder / "bench.bin");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The overload with an error code does not throw, and a folder that cannot be removed leaves
    // the exit code at 0.
    fs::remove_all(s_Folder, ec);
    return 0;
}
