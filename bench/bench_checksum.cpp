// Feeds a map-state-like sequence of values to CQChecksumStore against zlib's
// crc32 over the same raw bytes, once value by value and once as one block,
// and prints the bytes per second of each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Measures three ways of checksumming one fixed set of values. Build fills tables that share an
// index: the values and names go to the store benchmark, and the bytes of the same values go to
// the two zlib benchmarks, separately in s_Raw and joined in s_Block. RateReporter turns the
// measured times into bytes per second using s_iBytes, so Build has to run before the benchmarks.
constexpr int VALUES = 4096;

std::vector<std::unique_ptr<CQVariant>> s_Values;
std::vector<CQSID> s_Names;
std::vector<std::vector<uint8_t>> s_Raw;   // each value's GetData bytes
std::vector<uint8_t> s_Block;              // all of them in a row
int64_t s_iBytes = 0;

// Unit state as a map's checksum sees it: ids, positions, hit points, flags.
void Build()
{
    std::mt19937 rng(5);
    const char* const apszKinds[] = {"Soldier", "Tank", "Harvester", "Turret"};
    for (int i = 0; i < VALUES; ++i)
    {
        CQVariant* pValue = nullptr;
        // The kinds take turns, so they are almost evenly spread: 4096 = 6 * 682 + 4, which gives
        // cases 0 to 3 one value more than the other two.
        switch (i % 6)
        {
        case 0: pValue = new int_(static_cast<int32_t>(rng())); break;
        case 1: pValue = new fixp(FixpFromBits(rng() & 0x7F7FFFFFu)); break;
        case 2:
            pValue = new fixed3(FixpFromBits(rng() & 0x4FFFFFFFu), FixpFromBits(rng() & 0x4FFFFFFFu),
                                FixpFromBits(rng() & 0x4FFFFFFFu));
            break;
        case 3: pValue = new char_(static_cast<int8_t>(rng())); break;
        case 4: pValue = new sid(CQSID(apszKinds[rng() % 4])); break;
        // The shift leaves the low 20 bits zero and keeps the value below 2^52, so it never
        // overflows or turns negative.
        default: pValue = new int64(static_cast<int64_t>(rng()) << 20); break;
        }
        s_Values.emplace_back(pValue);
        char szName[16];
        // Only 64 names exist, so each is set 64 times per pass. As 64 is not a multiple of 6, a
        // name also changes kind: v0 is an int_ at 0, a sid at 64 and a fixed3 at 128.
        snprintf(szName, sizeof(szName), "v%d", i % 64);
        s_Names.push_back(CQSID(szName));
        void* pData = nullptr;
        int iSize = 0;
        if (!pValue->GetData(&pData, &iSize))
        {
            fprintf(stderr, "value without bytes\n");
            exit(1);
        }
        const uint8_t* pb = static_cast<const uint8_t*>(pData);
        s_Raw.emplace_back(pb, pb + iSize);
        s_Block.insert(s_Block.end(), pb, pb + iSize);
        // GetData hands over a buffer that is released here, which is possible only because both
        // tables above have taken copies.
        QFree(pData);
        s_iBytes += iSize;
    }
}

void ChecksumStore(benchmark::State& state)
{
    uint32_t uSum = 0;
    for (auto _ : state)
    {
        // A new store for each pass, so its allocation and release are part of the measured time.
        CQVarObjectPtr sp(new CQChecksumStore);
        CQChecksumStore& store = *static_cast<CQChecksumStore*>(sp.Get());
        for (int i = 0; i < VALUES; ++i)
            store.SetVar(s_Names[i], *s_Values[i]);
        uSum += store.GetSum();
    }
    benchmark::DoNotOptimize(uSum);
    state.SetBytesProcessed(state.iterations() * s_iBytes);
}

void Crc32PerValue(benchmark::State& state)
{
    uLong uCrc = 0;
    for (auto _ : state)
    {
        // Yields zlib's starting value. Passing each result into the next call continues the same
        // checksum, so this ends with the value Crc32Block gets; the two differ in the number of
        // calls.
        uCrc = crc32(0L, Z_NULL, 0);
        for (const std::vector<uint8_t>& raw : s_Raw)
            uCrc = crc32(uCrc, raw.data(), static_cast<uInt>(raw.size()));
        benchmark::DoNotOptimize(uCrc);
    }
    state.SetBytesProcessed(state.iterations() * s_iBytes);
}

void Crc32Block(benchmark::State& state)
{
    for (auto _ : state)
    {
        uLong uCrc = crc32(0L, Z_NULL, 0);
        uCrc = crc32(uCrc, s_Block.data(), static_cast<uInt>(s_Block.size()));
        benchmark::DoNotOptimize(uCrc);
    }
    state.SetBytesProcessed(state.iterations() * s_iBytes);
}

class RateReporter : public benchmark::ConsoleReporter
{
public:
    RateReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            // Without repetitions the single run counts; with them only the median does, since the
            // other runs and aggregates share the function name and would overwrite it in m_Rate.
            const bool bFigure = run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median";
            // The time is a divisor below, so zero is skipped. For example, 25,000 bytes in 50
            // microseconds make 5e8 bytes per second, printed as 500.0 MB/s.
            if (!run.error_occurred && bFigure && run.GetAdjustedRealTime() > 0)
            {
                // Adjusted times are per iteration in the run's unit (microseconds here).
                m_Rate[run.run_name.function_name] = static_cast<double>(s_iBytes) / (run.GetAdjustedRealTime() * 1e-6);
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\n%d values, %lld raw bytes per pass\n", VALUES, static_cast<long long>(s_iBytes));
        for (const auto& entry : m_Rate)
            printf("%-30s %9.1f MB/s\n", entry.first.c_str(), entry.second / 1e6);
        auto it = m_Rate.find("checksum/store");
        auto perValue = m_Rate.find("checksum/zlib_crc32_per_value");
        auto block = m_Rate.find("checksum/zlib_crc32_block");
        // A benchmark left out by a filter or ended by an error has no entry, and then the
        // comparison is not printed.
        if (it != m_Rate.end() && perValue != m_Rate.end() && block != m_Rate.end())
            printf("store against crc32 in this run: %.3f x per value, %.3f x as one block (above 1 is faster)\n",
                   it->second / perValue->second, it->second / block->second);
    }

private:
    std::map<std::string, double> m_Rate;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Build();
    benchmark::RegisterBenchmark("checksum/store", &ChecksumStore)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("checksum/zlib_crc32_per_value", &Crc32PerValue)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("checksum/zlib_crc32_block", &Crc32Block)->Unit(benchmark::kMicrosecond)->UseRealTime();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Destroys the values while main is still running instead of leaving them to static
    // destruction.
    s_Values.clear();
    return 0;
}
