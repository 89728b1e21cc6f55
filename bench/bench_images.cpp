// Megabytes of pixels decoded per second by each image reader and by DXT
// decoding, from 512 x 512 images built in memory; DXT1 and DXT5 decoding
// against libsquish's DecompressImage of the same blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <squish.h>

#include "engine/scene/DxtDecoder.h"
#include "engine/scene/NiBmpFileReader.h"
#include "engine/scene/NiDdsFileReader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSgiFileReader.h"
#include "engine/scene/NiTgaFileReader.h"

namespace
{
// At 512 a side, every format here comes out even: a 24-bit BMP row is 1536 bytes and needs no
// padding to a multiple of four, the TGA packets of 16 pixels end with each row, and the DXT data
// is 128 x 128 whole blocks. Another size would need changes in the builders below.
constexpr uint32_t SIDE = 512;

// Overwrites two bytes in place, low byte first unless bBig is set, as the SGI header needs. The
// vector must already reach uAt + 1.
void Put16(std::vector<uint8_t>& k, size_t uAt, uint32_t v, bool bBig = false)
{
    k[uAt + (bBig ? 1 : 0)] = (uint8_t)v;
    k[uAt + (bBig ? 0 : 1)] = (uint8_t)(v >> 8);
}
void Put32(std::vector<uint8_t>& k, size_t uAt, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        k[uAt + i] = (uint8_t)(v >> (8 * i));
}

// A fixed seed gives the same bytes on every run, so timings from different runs decode identical
// data.
std::vector<uint8_t> Noise(size_t uBytes, uint32_t uiSeed)
{
    std::mt19937 kRng(uiSeed);
    std::vector<uint8_t> k(uBytes);
    for (uint8_t& b : k)
        b = (uint8_t)kRng();
    return k;
}

// The 54 bytes are the 14-byte file header and the 40-byte info header. The compression field
// stays zero, which means plain uncompressed rows.
std::vector<uint8_t> Bmp24()
{
    std::vector<uint8_t> k(54, 0);
    Put16(k, 0, 0x4D42);
    Put32(k, 10, 54);
    Put32(k, 14, 40);
    Put32(k, 18, SIDE);
    Put32(k, 22, SIDE);
    Put16(k, 28, 24);
    std::vector<uint8_t> kPixels = Noise(SIDE * SIDE * 3, 1);
    k.insert(k.end(), kPixels.begin(), kPixels.end());
    return k;
}

std::vector<uint8_t> Tga32Rle()
{
    std::vector<uint8_t> k(18, 0);
    k[2] = 10;
    Put16(k, 12, SIDE);
    Put16(k, 14, SIDE);
    k[16] = 32;
    // Alternating repeat and raw packets.
    std::vector<uint8_t> kNoise = Noise(SIDE * SIDE * 4, 2);
    size_t uPixels = 0, uAt = 0;
    while (uPixels < SIDE * SIDE)
    {
        // The first packet is raw, then the kinds take turns every 16 pixels.
        const bool bRepeat = (uPixels / 16) & 1;
        // The top bit marks a repeat packet and the low seven bits hold the count less one, so
        // 0x0F gives 16 pixels either way. A repeat stores one 4-byte pixel, a raw packet 16 of
        // them.
        k.push_back(bRepeat ? 0x8F : 0x0F);
        const size_t uBytes = bRepeat ? 4 : 64;
        k.insert(k.end(), kNoise.begin() + (long)uAt, kNoise.begin() + (long)(uAt + uBytes));
        // Each raw and repeat pair covers 32 pixels with 68 bytes, so the image takes 557056 of
        // the 1048576 noise bytes and the iterators stay in range.
        uAt += uBytes;
        uPixels += 16;
    }
    return k;
}

std::vector<uint8_t> Sgi4()
{
    // SGI headers are 512 bytes and big-endian. Byte 2 stays zero for verbatim storage, and byte 3
    // gives one byte per channel.
    std::vector<uint8_t> k(512, 0);
    k[0] = 0x01;
    k[1] = 0xDA;
    k[3] = 1;
    Put16(k, 6, SIDE, true);
    Put16(k, 8, SIDE, true);
    Put16(k, 10, 4, true);
    std::vector<uint8_t> kPixels = Noise(SIDE * SIDE * 4, 3);
    k.insert(k.end(), kPixels.begin(), kPixels.end());
    return k;
}

// With a FourCC the pixels are DXT blocks; zero selects 32-bit pixels described by colour masks.
// The caller must pass the uiBytes that fits the format, since nothing here derives it.
std::vector<uint8_t> Dds(uint32_t uiFourCC, uint32_t uiBytes)
{
    std::vector<uint8_t> k(128, 0);
    Put32(k, 0, 0x20534444);
    Put32(k, 4, 124);
    Put32(k, 8, 0x1007);
    Put32(k, 12, SIDE);
    Put32(k, 16, SIDE);
    Put32(k, 28, 1);
    Put32(k, 76, 32);
    if (uiFourCC)
    {
        Put32(k, 80, 0x4);
        Put32(k, 84, uiFourCC);
    }
    else
    {
        Put32(k, 80, 0x41);
        Put32(k, 88, 32);
        Put32(k, 92, 0x00FF0000);
        Put32(k, 96, 0x0000FF00);
        Put32(k, 100, 0x000000FF);
        Put32(k, 104, 0xFF000000);
    }
    Put32(k, 108, 0x1000);
    std::vector<uint8_t> kPixels = Noise(uiBytes, 4);
    k.insert(k.end(), kPixels.begin(), kPixels.end());
    return k;
}

// The caller builds kFile before the loop starts, so only reading is timed, including the release
// of spData at the end of each iteration.
template <class Reader>
void ReadImage(benchmark::State& kState, const std::vector<uint8_t>& kFile)
{
    Reader kReader;
    for (auto _ : kState)
    {
        NiPixelDataPtr spData = kReader.ReadImageFromMemory(kFile.data(), (uint32_t)kFile.size(), nullptr);
        benchmark::DoNotOptimize(spData.Get());
    }
    // Counts four bytes per pixel whatever the file stores, so rates compare by pixel: the BMP's
    // 786432 bytes also count as 1048576.
    kState.SetBytesProcessed((int64_t)kState.iterations() * SIDE * SIDE * 4);
}

void BM_Bmp24(benchmark::State& s) { ReadImage<NiBmpFileReader>(s, Bmp24()); }
void BM_Tga32Rle(benchmark::State& s) { ReadImage<NiTgaFileReader>(s, Tga32Rle()); }
void BM_Sgi4Verbatim(benchmark::State& s) { ReadImage<NiSgiFileReader>(s, Sgi4()); }
void BM_Dds32Masks(benchmark::State& s) { ReadImage<NiDdsFileReader>(s, Dds(0, SIDE * SIDE * 4)); }

// The decoder against libsquish over the same blocks; bytes are output RGBA.
void DecodeDxt(benchmark::State& kState, uint32_t uiFourCC, uint32_t uiBlockBytes, bool bSquish)
{
    // 16384 blocks of 4 x 4 pixels: 131072 bytes for DXT1 at 8 bytes each, 262144 for DXT5 at 16.
    // The block size also picks the libsquish flag below, so it must agree with the FourCC.
    const std::vector<uint8_t> kFile = Dds(uiFourCC, SIDE * SIDE / 16 * uiBlockBytes);
    NiDdsFileReader kReader;
    NiPixelDataPtr spBlocks = kReader.ReadImageFromMemory(kFile.data(), (uint32_t)kFile.size(), nullptr);
    DxtDecoder kDecoder;
    std::vector<uint8_t> kOut(SIDE * SIDE * 4);
    const int iFlags = uiBlockBytes == 8 ? squish::kDxt1 : squish::kDxt5;
    for (auto _ : kState)
    {
        if (bSquish)
            squish::DecompressImage(kOut.data(), SIDE, SIDE, spBlocks->GetPixels(0), iFlags);
        else
        {
            NiPixelDataPtr spRGBA = kDecoder.Decode(*spBlocks);
            benchmark::DoNotOptimize(spRGBA.Get());
        }
        // Makes the compiler treat the writes to kOut as needed, since the libsquish path has no
        // DoNotOptimize of its own.
        benchmark::ClobberMemory();
    }
    kState.SetBytesProcessed((int64_t)kState.iterations() * SIDE * SIDE * 4);
}

constexpr uint32_t DXT1 = 0x31545844, DXT5 = 0x35545844;
void BM_Dxt1Decode(benchmark::State& s) { DecodeDxt(s, DXT1, 8, false); }
void BM_Dxt1Squish(benchmark::State& s) { DecodeDxt(s, DXT1, 8, true); }
void BM_Dxt5Decode(benchmark::State& s) { DecodeDxt(s, DXT5, 16, false); }
void BM_Dxt5Squish(benchmark::State& s) { DecodeDxt(s, DXT5, 16, true); }
// The reader hands the blocks on still compressed, as DecodeDxt relies on, so this measures
// reading without decoding.
void BM_Dxt1ReadDds(benchmark::State& s) { ReadImage<NiDdsFileReader>(s, Dds(DXT1, SIDE * SIDE / 2)); }
} // namespace

BENCHMARK(BM_Bmp24);
BENCHMARK(BM_Tga32Rle);
BENCHMARK(BM_Sgi4Verbatim);
BENCHMARK(BM_Dds32Masks);
BENCHMARK(BM_Dxt1ReadDds);
BENCHMARK(BM_Dxt1Decode);
BENCHMARK(BM_Dxt1Squish);
BENCHMARK(BM_Dxt5Decode);
BENCHMARK(BM_Dxt5Squish);
BENCHMARK_MAIN();
