// Creating the fixture effects from their stored (compiled) form against
// compiling them from source, and against reading the same stored bytes
// from a file. Devices are recording devices with the log off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRecordingSystem.h"
#include "bench/BenchTimesReporter.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuRecordingDevice.h"

namespace fs = std::filesystem;

namespace
{
// Binary mode keeps the bytes free of newline translation. A file that can't be opened gives an
// empty vector, not an error, so callers that care must test for it.
std::vector<uint8_t> ReadAll(const fs::path& kPath)
{
    std::ifstream kIn(kPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(kIn), std::istreambuf_iterator<char>());
}

// Serves #include from the fixtures' folder.
class FolderInclude final : public GpuEffectInclude
{
public:
    explicit FolderInclude(fs::path kFolder) : m_kFolder(std::move(kFolder)) {}
    // The caller gets a pointer into a heap vector that stays alive in m_kOpen until Close is
    // called with that same pointer. The including file's data is ignored, so nested includes
    // resolve against the one folder as well.
    GpuResult Open(uint32_t, const char* pcName, const void*, const void** ppvData, uint32_t* puiBytes) override
    {
        auto* pBytes = new std::vector<uint8_t>(ReadAll(m_kFolder / pcName));
        // A missing file and an empty one look alike here; both fail, and the output parameters
        // stay untouched.
        if (pBytes->empty())
        {
            delete pBytes;
            return GpuErr::FAIL;
        }
        m_kOpen.push_back(pBytes);
        *ppvData = pBytes->data();
        *puiBytes = uint32_t(pBytes->size());
        return GpuErr::OK;
    }
    GpuResult Close(const void* pvData) override
    {
        // The data pointer is the key, and it is unique because empty files are never kept. The
        // loop returns right after the erase, so the shifted indices are not used again. An
        // unknown pointer gives FAIL.
        for (size_t u = 0; u < m_kOpen.size(); ++u)
            if (m_kOpen[u]->data() == pvData)
            {
                delete m_kOpen[u];
                m_kOpen.erase(m_kOpen.begin() + long(u));
                return GpuErr::OK;
            }
        return GpuErr::FAIL;
    }

private:
    fs::path m_kFolder;
    // Owned buffers, one for each Open that has not yet had its Close.
    std::vector<std::vector<uint8_t>*> m_kOpen;
};

// One effect in three forms. kStoredPath names a file written from kStored, so creating and
// reading work on the same bytes.
struct Effect
{
    std::vector<uint8_t> kSource;
    std::vector<uint8_t> kStored;
    fs::path kStoredPath;
};

struct Fixture
{
    fs::path kFolder = fs::path(QUANDOR_TEST_DATA) / "effects";
    fs::path kTemp;
    std::vector<Effect> kEffects;
    GpuRecordingDevice* pDevice = nullptr;
};
// Set by Build, read by the benchmarks and freed by Destroy, so the benchmarks may only run
// between those two.
Fixture* s_pFixture = nullptr;

bool Build(std::string& kErrors)
{
    // The global is set before anything can fail, so that after a false return Destroy can still
    // free a half-built fixture.
    s_pFixture = new Fixture;
    Fixture& f = *s_pFixture;
    GpuPresentParams kParams;
    kParams.BackBufferWidth = 64;
    kParams.BackBufferHeight = 64;
    kParams.BackBufferFormat = GpuFmt::X8R8G8B8;
    kParams.Windowed = true;
    GpuCaps kCaps = BenchCaps(GpuDevType::HAL);
    // Raises the reported shader versions to 3.0 for both stages, whatever BenchCaps gives.
    kCaps.VertexShaderVersion = GpuVertexShaderVersion(3, 0);
    kCaps.PixelShaderVersion = GpuPixelShaderVersion(3, 0);
    f.pDevice = new GpuRecordingDevice(nullptr, kCaps, kParams, GpuCreate::HARDWARE_VERTEXPROCESSING);
    f.pDevice->GetLog().SetRecording(false);
    std::random_device kRandom;
    // The random suffix keeps runs apart. It also matters because Destroy removes the folder with
    // everything in it.
    f.kTemp = fs::temp_directory_path() / ("quandor_bench_effect_" + std::to_string(kRandom()));
    fs::create_directories(f.kTemp);
    FolderInclude kInclude(f.kFolder);
    for (const fs::directory_entry& kEntry : fs::directory_iterator(f.kFolder))
    {
        // Only .fx files directly in the folder become effects; other files there can still be
        // reached through kInclude.
        if (kEntry.path().extension() != ".fx")
            continue;
        Effect kEffect;
        kEffect.kSource = ReadAll(kEntry.path());
        GpuEffectCompiler* pCompiler = nullptr;
        if (GpuFailed(GpuCreateEffectCompiler(kEffect.kSource.data(), kEffect.kSource.size(), nullptr, &kInclude, 0,
                                              &pCompiler, kErrors)))
            return false;
        const bool bCompiled = pCompiler->CompileEffect(0, kEffect.kStored, kErrors);
        // Released before the result is tested, so success and failure both let go of the
        // compiler.
        pCompiler->Release();
        if (!bCompiled)
            return false;
        // The suffix is added after the full file name: a file a.fx is stored as a.fx_1.0.cch.
        kEffect.kStoredPath = f.kTemp / (kEntry.path().filename().string() + "_1.0.cch");
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before ReadStoredFiles opens it.
        std::ofstream(kEffect.kStoredPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(kEffect.kStored.data()), std::streamsize(kEffect.kStored.size()));
        f.kEffects.push_back(std::move(kEffect));
    }
    // A folder without effects counts as failure, since the benchmarks would loop over nothing.
    if (f.kEffects.empty())
        kErrors += "no fixture effects in " + f.kFolder.string();
    return !f.kEffects.empty();
}

void Destroy()
{
    if (!s_pFixture)
        return;
    if (s_pFixture->pDevice)
        s_pFixture->pDevice->Release();
    // The error_code overload reports a failed removal instead of throwing, and the result is
    // ignored, so leftovers don't stop the cleanup.
    std::error_code kError;
    fs::remove_all(s_pFixture->kTemp, kError);
    delete s_pFixture;
    s_pFixture = nullptr;
}

// Every fixture effect created on the device from the chosen bytes.
void CreateAll(benchmark::State& kState, bool bStored)
{
    Fixture& f = *s_pFixture;
    FolderInclude kInclude(f.kFolder);
    std::string kErrors;
    for (auto _ : kState)
        for (const Effect& kEffect : f.kEffects)
        {
            // The same creation call takes compiled bytes or source text, so the two benchmarks
            // differ in their input alone.
            const std::vector<uint8_t>& kBytes = bStored ? kEffect.kStored : kEffect.kSource;
            GpuEffect* pEffect = nullptr;
            if (GpuFailed(GpuCreateEffect(f.pDevice, kBytes.data(), kBytes.size(), nullptr, &kInclude, 0, &pEffect,
                                          kErrors)))
            {
                // One effect that can't be created ends the whole benchmark with its error text,
                // so no time is reported for a partial set.
                kState.SkipWithError(kErrors.c_str());
                return;
            }
            // The release lies inside the timed loop, so both variants also pay for destroying the
            // effect.
            pEffect->Release();
        }
    // One iteration handles the whole set, so items are iterations times the number of effects.
    kState.SetItemsProcessed(int64_t(kState.iterations()) * int64_t(f.kEffects.size()));
}

void FromStored(benchmark::State& kState) { CreateAll(kState, true); }
void FromSource(benchmark::State& kState) { CreateAll(kState, false); }

// The stored bytes of every fixture effect read back from their files.
void ReadStoredFiles(benchmark::State& kState)
{
    size_t uTotal = 0;
    for (auto _ : kState)
        for (const Effect& kEffect : s_pFixture->kEffects)
        {
            // Opening the file and growing the vector are part of the measured time.
            std::vector<uint8_t> kBytes = ReadAll(kEffect.kStoredPath);
            uTotal += kBytes.size();
            benchmark::DoNotOptimize(kBytes.data());
        }
    benchmark::DoNotOptimize(uTotal);
    kState.SetItemsProcessed(int64_t(kState.iterations()) * int64_t(s_pFixture->kEffects.size()));
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        // All three times cover the same set of effects, so they can be divided directly. With
        // 2000 for source, 80 for stored and 50 for read, the lines print 25.0 x and 1.60 x. A run
        // that was filtered out has no positive time, and its line is dropped.
        const double fStored = Time("effect_load/stored"), fSource = Time("effect_load/source"),
                     fRead = Time("effect_load/read");
        if (fStored > 0 && fSource > 0)
            printf("\n  effect_load/source %.1f x effect_load/stored (goal: at least 20 x)\n", fSource / fStored);
        if (fStored > 0 && fRead > 0)
            printf("  effect_load/stored %.2f x effect_load/read (goal: at most 2 x)\n", fStored / fRead);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string kErrors;
    if (!Build(kErrors))
    {
        fprintf(stderr, "bench_effect_load: %s\n", kErrors.c_str());
        // Build may have created the device and the temporary folder before it failed, so the
        // cleanup runs on this path too.
        Destroy();
        return 1;
    }
    // RatioReporter looks the times up under these exact names, so a rename has to be made in both
    // places.
    benchmark::RegisterBenchmark("effect_load/stored", &FromStored)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("effect_load/source", &FromSource)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("effect_load/read", &ReadStoredFiles)->Unit(benchmark::kMicrosecond);
    RatioReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    // Comes after the last run, because the benchmarks read the fixture through the global
    // pointer.
    Destroy();
    return 0;
}
