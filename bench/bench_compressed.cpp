// Reads a block-compressed file through CQLZOFile against zlib's own
// uncompress of the same compressed blocks, and prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQMemFile.h"

namespace
{
// Compares two ways of decompressing the same blocks. Build compresses generated text once and
// reads the trailer of the result to find where each block lies. ReadLZOFile then goes through the
// file class, while ZlibUncompress passes the blocks straight to zlib. Both use the tables Build
// fills, so it has to run first.
constexpr uint32_t BLOCKS = 64;
// Stops 1000 bytes short of 64 whole blocks, so the content does not end on a block boundary.
constexpr uint32_t CONTENT_SIZE = BLOCKS * LZO_BLOCK_SIZE - 1000;
constexpr uint32_t CHUNK = 64 * 1024;

std::vector<uint8_t> s_Packed;     // the block-compressed file
std::vector<uint32_t> s_Offsets;   // of each block in it
std::vector<uint32_t> s_Sizes;

// Text-like bytes with some noise, as a profile's ini and binary stores are.
void Build()
{
    std::mt19937 rng(3);
    CQMemFile source;
    std::string line;
    while (source.GetSize() < CONTENT_SIZE)
    {
        line = "unit_" + std::to_string(rng() % 5000) + " = " + std::to_string(rng()) + "\r\n";
        source.Write(line.data(), static_cast<uint32_t>(line.size()));
    }
    // The loop above runs past the wanted size by up to part of a line; seeking back and setting
    // the end there cuts off the excess.
    source.Seek(CONTENT_SIZE, QFILE_SEEK_SET);
    source.SetEnd();
    CQMemFile packed;
    if (!CQLZOFile::Compress(&source, &packed))
    {
        fprintf(stderr, "compression failed\n");
        exit(1);
    }
    s_Packed.assign(packed.GetBuffer(), packed.GetBuffer() + packed.GetSize());
    const size_t n = s_Packed.size();
    // The file ends with a table of two-byte sizes, one per block, followed by a two-byte block
    // count, low byte first. With n = 1000 and 3 blocks, the count is at 998 and the sizes are at
    // 992, 994 and 996.
    const uint32_t uBlocks = s_Packed[n - 2] | s_Packed[n - 1] << 8;
    uint32_t uOffset = 0;
    for (uint32_t i = 0; i < uBlocks; ++i)
    {
        const size_t uAt = n - 2 - 2 * uBlocks + 2 * i;
        s_Sizes.push_back(s_Packed[uAt] | s_Packed[uAt + 1] << 8);
        // Blocks lie back to back from the start of the file, so an offset is the sum of the sizes
        // before it: sizes 400, 300 and 292 give offsets 0, 400 and 700.
        s_Offsets.push_back(uOffset);
        uOffset += s_Sizes.back();
    }
}

void ReadLZOFile(benchmark::State& state)
{
    std::vector<uint8_t> buffer(CHUNK);
    for (auto _ : state)
    {
        // A new reader each time, so that every block is decompressed.
        CQLZOFile file(new CQMemFile("bench.lzo", nullptr, s_Packed.data(), static_cast<uint32_t>(s_Packed.size()), false));
        uint32_t uRead = 0;
        // Ends on a failed read as well as on one that delivers no bytes.
        while (file.Read(buffer.data(), CHUNK, &uRead) && uRead)
            benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCKS * LZO_BLOCK_SIZE);
}

void ZlibUncompress(benchmark::State& state)
{
    std::vector<uint8_t> block(LZO_BLOCK_SIZE);
    for (auto _ : state)
    {
        for (size_t i = 0; i < s_Sizes.size(); ++i)
        {
            // uncompress takes the capacity in uLength and overwrites it with the length produced.
            // It is set again for each block, because the length of a short block would be too
            // small a capacity for a full one.
            uLongf uLength = LZO_BLOCK_SIZE;
            if (uncompress(block.data(), &uLength, s_Packed.data() + s_Offsets[i], s_Sizes[i]) != Z_OK)
            {
                // The reporter ignores runs marked with an error, so no ratio is printed after
                // this.
                state.SkipWithError("uncompress failed");
                return;
            }
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCKS * LZO_BLOCK_SIZE);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            // With repetitions the median stands for the benchmark.
            const bool bFigure = run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median";
            if (!run.error_occurred && bFigure)
                m_Seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto it = m_Seconds.find("read/lzo_file");
        auto ref = m_Seconds.find("read/zlib_uncompress");
        if (it != m_Seconds.end() && ref != m_Seconds.end() && ref->second > 0)
            printf("\nCQLZOFile read against zlib uncompress of the same blocks in this run: %.3f x (below 1 is faster)\n",
                   it->second / ref->second);
        printf("compressed %u bytes into %zu (%.1f %%)\n", BLOCKS * LZO_BLOCK_SIZE, s_Packed.size(),
               100.0 * static_cast<double>(s_Packed.size()) / (BLOCKS * LZO_BLOCK_SIZE));
    }

private:
    // Holds time per iteration in the unit the benchmark was registered with. That is milliseconds
    // for both, so their quotient needs no conversion.
    std::map<std::string, double> m_Seconds;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Build();
    benchmark::RegisterBenchmark("read/lzo_file", &ReadLZOFile)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("read/zlib_uncompress", &ZlibUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
