// Decodes one Ogg Vorbis file from disk through OggSoundReader (on a CQWinFile,
// in the streaming refill's 100,000-byte reads) against libvorbisfile's own
// ov_fopen and ov_read on the same file, and prints the ratio.
#include <benchmark/benchmark.h>

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/audio/OggSoundReader.h"
#include "tests/shell/AudioTestSounds.h"

namespace
{
constexpr uint32_t CHUNK = 100000;
// 20 s of 44.1 kHz stereo music-like tone.
constexpr uint32_t SAMPLES = 44100 * 20;

std::string s_strPath;
// Expected size of the decoded sound: 882,000 samples of two channels at two bytes each, 3,528,000
// bytes. Both benchmarks check their total against it, so a decode that stops early is reported as
// an error and not as a fast run.
uint64_t s_uiPcmBytes = 0;

void Build()
{
    s_strPath = (std::filesystem::temp_directory_path() / "quandor_bench_ogg_decode.ogg").string();
    const std::string ogg = AudioTestSounds::EncodeOgg(2, 44100, SAMPLES, 440.0);
    if (ogg.empty())
    {
        fprintf(stderr, "encoding failed\n");
        exit(1);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a benchmark opens it.
    std::ofstream(s_strPath, std::ios::binary) << ogg;
    s_uiPcmBytes = uint64_t(SAMPLES) * 4;
}

void ReadOggSoundReader(benchmark::State& state)
{
    std::vector<char> buffer(CHUNK);
    for (auto _ : state)
    {
        // The reader is created inside the loop, so each iteration times the opening as well as
        // the full decode.
        OggSoundReader reader;
        CQWinFile* pFile = new CQWinFile(s_strPath.c_str(), nullptr, QFILE_READ, QFILE_SHARE_ALL);
        if (!pFile->IsOpen() || reader.Open(pFile, nullptr, SOUND_READER_READ) != SoundErr::OK)
        {
            state.SkipWithError("open failed");
            return;
        }
        uint64_t uiTotal = 0;
        uint32_t uiRead = 0;
        // Ends on the first read that fails or returns no bytes. A shorter last chunk still
        // counts: 35 full chunks are followed by one of 28,000 bytes.
        while (reader.Read(buffer.data(), CHUNK, &uiRead) == SoundErr::OK && uiRead)
            uiTotal += uiRead;
        benchmark::DoNotOptimize(buffer.data());
        if (uiTotal != s_uiPcmBytes)
        {
            state.SkipWithError("short decode");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s_uiPcmBytes));
}

void ReadOvFopen(benchmark::State& state)
{
    std::vector<char> buffer(CHUNK);
    for (auto _ : state)
    {
        OggVorbis_File vf;
        if (ov_fopen(s_strPath.c_str(), &vf) != 0)
        {
            state.SkipWithError("ov_fopen failed");
            return;
        }
        uint64_t uiTotal = 0;
        int iSection = 0;
        for (;;)
        {
            // Fill each chunk as the reader does.
            uint32_t uiDone = 0;
            long lGot = 1;
            // ov_read may return far less than was asked for, so it is repeated until the chunk is
            // full. It gives 0 at the end of the file and a negative value on an error. Either one
            // stops this loop and then the outer one, after the partly filled chunk has been
            // added. The arguments 0, 2, 1 ask for little-endian signed 16-bit samples.
            while (uiDone < CHUNK && (lGot = ov_read(&vf, buffer.data() + uiDone, int(CHUNK - uiDone), 0, 2, 1, &iSection)) > 0)
                uiDone += uint32_t(lGot);
            uiTotal += uiDone;
            if (lGot <= 0)
                break;
        }
        benchmark::DoNotOptimize(buffer.data());
        // Also closes the file that ov_fopen opened.
        ov_clear(&vf);
        if (uiTotal != s_uiPcmBytes)
        {
            state.SkipWithError("short decode");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s_uiPcmBytes));
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // UseRealTime appends "/real_time" to the names registered in main, so the lookups must
        // include it.
        const double fReader = Time("ogg/sound_reader/real_time"), fPeer = Time("ogg/ov_fopen/real_time");
        if (fReader > 0 && fPeer > 0)
            printf("\nOggSoundReader against ov_fopen on the same file in this run: %.3f x the time (goal: 1.1 or less)\n",
                   fReader / fPeer);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Has to come before the run, because both benchmarks read the path and the expected size that
    // it sets.
    Build();
    benchmark::RegisterBenchmark("ogg/sound_reader", &ReadOggSoundReader)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ogg/ov_fopen", &ReadOvFopen)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove(s_strPath.c_str());
    return 0;
}
