// Reads through a pak archive against the same bytes read without it:
// 10,000 small files from the archive against the folder container, and one
// large file read sequentially from the archive against plain read() on the
// disk file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQPakContainer.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSFiles.h"

namespace fs = std::filesystem;

namespace
{
constexpr int FOLDERS = 100;
constexpr int FILES_PER_FOLDER = 100;
// Has to stay a multiple of CHUNK. Build writes whole blocks, here 64 of them, and LargePak
// compares the size of the archived file with this value.
constexpr uint32_t LARGE_SIZE = 64u << 20;
constexpr uint32_t CHUNK = 1u << 20;

struct Fixture
{
    fs::path root;
    std::vector<std::string> names;   // relative paths of the small files
    std::string largePath;            // the large file on disk
    // g_Files points at this member while the benchmarks run, so the fixture has to outlive every
    // access through it.
    CQFiles files;
};
Fixture* s_pFixture = nullptr;

void Build()
{
    s_pFixture = new Fixture;
    Fixture& f = *s_pFixture;
    std::random_device rd;
    // The random suffix keeps runs from sharing a directory, while the fixed seed of the generator
    // below gives each run the same file sizes and contents.
    f.root = fs::temp_directory_path() / ("quandor_bench_pak_" + std::to_string(rd()));
    std::mt19937 rng(7);
    char szName[64];
    for (int d = 0; d < FOLDERS; ++d)
    {
        snprintf(szName, sizeof(szName), "src/d%02d", d);
        fs::create_directories(f.root / szName);
        for (int i = 0; i < FILES_PER_FOLDER; ++i)
        {
            snprintf(szName, sizeof(szName), "d%02d/f%03d.txt", d, i);
            // Sizes run from 100 to 299 bytes, well within the 4096-byte buffer that SmallFiles
            // reads into.
            std::string content(100 + rng() % 200, 'x');
            for (char& c : content)
                c = static_cast<char>('a' + rng() % 26);
            std::ofstream(f.root / "src" / szName, std::ios::binary) << content;
            f.names.push_back(szName);
        }
    }
    fs::create_directories(f.root / "large");
    f.largePath = (f.root / "large" / "big.bin").string();
    {
        std::vector<char> block(CHUNK);
        for (char& c : block)
            c = static_cast<char>(rng());
        std::ofstream out(f.largePath, std::ios::binary);
        for (uint32_t u = 0; u < LARGE_SIZE; u += CHUNK)
            out.write(block.data(), block.size());
    }

    g_Files = &f.files;
    // The archive creator is given its sources by the prefixes "DISK/" and "LARGE/", so both
    // folder containers are added before it is used.
    f.files.AddContainer(new CQWinContainer("DISK/", (f.root / "src").string().c_str()));
    f.files.AddContainer(new CQWinContainer("LARGE/", (f.root / "large").string().c_str()));
    const std::string pakPath = (f.root / "all.pak").string();
    {
        // At the end of this block the creator is destroyed first and then the file it writes to,
        // so the archive is closed before it is opened again for reading.
        CQWinFile out(pakPath.c_str(), nullptr, QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
        CQPakCreator creator(&out);
        // The small files go to the root of the archive and the large one under "large".
        // DISK/d00/f000.txt is thus also found as PAK/d00/f000.txt, and the large file as
        // PAK/large/big.bin.
        creator.AddFolder("DISK/", "");
        creator.AddFolder("LARGE/", "large");
    }
    CQPakContainer* pPak = new CQPakContainer("PAK/", new CQWinFile(pakPath.c_str(), nullptr, QFILE_READ, QFILE_SHARE_ALL));
    if (!pPak->IsValid())
    {
        fprintf(stderr, "the benchmark archive was refused\n");
        exit(1);
    }
    f.files.AddContainer(pPak);
}

// Runs the same list of names under either prefix, so the two registrations differ only in the
// container that answers. The full paths are put together before the timed loop.
void SmallFiles(benchmark::State& state, const char* pszPrefix)
{
    std::vector<std::string> paths;
    for (const std::string& name : s_pFixture->names)
        paths.push_back(pszPrefix + name);
    // Read is asked for the whole file size without a check against this buffer, so it must stay
    // larger than the largest small file.
    std::vector<char> buffer(4096);
    uint64_t uBytes = 0;
    // A live block in every size class, as in a running game: otherwise each
    // open and close would take and give back whole allocator pools, and the
    // figures would measure the operating system's mapping calls.
    std::vector<void*> warm;
    // Takes every size from 1 to 1024, then steps of 64 up to exactly 32768. The blocks are held
    // through the whole timed loop and given back after it.
    for (size_t u = 1; u <= 32768; u += (u < 1024 ? 1 : 64))
        warm.push_back(QAlloc(u));
    for (auto _ : state)
    {
        for (const std::string& path : paths)
        {
            // Opening, reading and deleting the file object are all timed, as the cost per file is
            // what is compared.
            CQFile* pFile = g_Files->Open(path.c_str(), QFILE_READ, QFILE_SHARE_ALL);
            if (!pFile)
            {
                state.SkipWithError("a small file did not open");
                return;
            }
            uint32_t uRead = 0;
            pFile->Read(buffer.data(), pFile->GetSize(), &uRead);
            uBytes += uRead;
            delete pFile;
        }
    }
    for (void* p : warm)
        QFree(p);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(paths.size()));
    state.SetBytesProcessed(static_cast<int64_t>(uBytes));
}

void LargePak(benchmark::State& state)
{
    // Opened once outside the loop, so that only the rewind and the sequential reads are timed.
    // LargeOSRead is laid out the same way.
    CQFile* pFile = g_Files->Open("PAK/large/big.bin", QFILE_READ, QFILE_SHARE_ALL);
    if (!pFile || pFile->GetSize() != LARGE_SIZE)
    {
        state.SkipWithError("the large file is not in the archive");
        return;
    }
    std::vector<char> buffer(CHUNK);
    for (auto _ : state)
    {
        pFile->Seek(0, QFILE_SEEK_SET);
        uint32_t uRead = 0;
        // A pass takes 64 full chunks and one more read that returns nothing and ends the loop.
        while (pFile->Read(buffer.data(), CHUNK, &uRead) && uRead)
            benchmark::DoNotOptimize(buffer.data());
    }
    delete pFile;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * LARGE_SIZE);
}

void LargeOSRead(benchmark::State& state)
{
    const int hFile = OSFileOpen(s_pFixture->largePath.c_str(), OS_FILE_READ);
    if (hFile < 0)
    {
        state.SkipWithError("the large file did not open");
        return;
    }
    std::vector<char> buffer(CHUNK);
    for (auto _ : state)
    {
        OSFileSeek(hFile, 0, 0);
        while (OSFileRead(hFile, buffer.data(), CHUNK) > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    OSFileClose(hFile);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * LARGE_SIZE);
}

// Prints the runs, then each archive figure against its reference.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    // Keeps the time of each run that had no error, under the name given at registration without
    // the "/real_time" suffix. A later run of the same name replaces the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (!run.error_occurred)
                m_Seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\nTime of the archive against its reference in this run (below 1 is faster):\n");
        Ratio("small_files/pak", "small_files/folder");
        Ratio("large_read/pak", "large_read/os_read");
    }

private:
    // Prints nothing when either benchmark has no stored time, for instance because a filter left
    // it out, or when the reference time is zero.
    void Ratio(const char* pszName, const char* pszReference)
    {
        auto it = m_Seconds.find(pszName);
        auto ref = m_Seconds.find(pszReference);
        if (it != m_Seconds.end() && ref != m_Seconds.end() && ref->second > 0)
            printf("  %-20s %6.2f x %s\n", pszName, it->second / ref->second, pszReference);
    }

    // The times are in the unit of each benchmark, not in seconds. All four are registered in
    // milliseconds, so the unit cancels out in the ratio. One registered in another unit would
    // falsify it.
    std::map<std::string, double> m_Seconds;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Build();
    benchmark::RegisterBenchmark("small_files/pak", &SmallFiles, "PAK/")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("small_files/folder", &SmallFiles, "DISK/")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("large_read/pak", &LargePak)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("large_read/os_read", &LargeOSRead)->Unit(benchmark::kMillisecond)->UseRealTime();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The global is cleared before the object it points to is destroyed. The directory is removed
    // last, once the fixture is gone, which is why its path is copied first. The error code
    // overload keeps a failed removal from throwing.
    g_Files = nullptr;
    const fs::path root = s_pFixture->root;
    delete s_pFixture;
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
