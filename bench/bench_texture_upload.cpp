// Megabytes per second of texture uploads: a 1024 x 1024 mipmapped A8R8G8B8
// pixel chain copied level by level into a managed texture of a recording
// device (logging off), against memcpy of the same bytes; and a 1024 x 1024
// JPEG made into a texture through the direct file path, against
// libjpeg-turbo decoding the same file alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/scene/NiPixelData.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// Two pairs of benchmarks share a device, a pixel chain and a JPEG, each built on first use inside
// a function-local static and then kept. The upload pair copies one prepared mipmap chain, once
// through the engine into texture surfaces and once with memcpy. The JPEG pair decodes one
// in-memory file, once into a new texture and once into a plain buffer. main runs them with a
// reporter that remembers their rates, then divides the rates of each pair, so both sides of a
// pair must count the same amount of work per iteration.
constexpr uint32_t SIDE = 1024;

GpuRecordingDevice* Device()
{
    static GpuRecordingDevice* s_pkDevice = [] {
        GpuCaps kCaps;
        kCaps.DeviceType = GpuDevType::HAL;
        GpuPresentParams kParams;
        kParams.BackBufferWidth = 4;
        kParams.BackBufferHeight = 4;
        GpuRecordingDevice* pkDevice = new GpuRecordingDevice(nullptr, kCaps, kParams, 0);
        // Turned off before the device is handed out, so the timed calls are not recorded.
        pkDevice->GetLog().SetRecording(false);
        return pkDevice;
    }();
    return s_pkDevice;
}

NiPixelData* Chain()
{
    static NiPixelData* s_pkChain = [] {
        // The masks put blue in the lowest byte and alpha in the highest, the layout of the
        // A8R8G8B8 texture in BM_MipmappedUpload, so source and target agree on channel order.
        const NiPixelLayout kBGRA = NiPixelLayout::MakeRGB(0xFF0000, 0xFF00, 0xFF, 0xFF000000, 32);
        NiPixelData* pkData = NiPixelData::Create(SIDE, SIDE, kBGRA, 0);
        // Adding the level number makes the levels differ from each other. Byte 10 of level 1 is
        // 10 * 31 + 1 = 311, stored as 311 - 256 = 55.
        for (uint32_t l = 0; l < pkData->GetNumMipmapLevels(); l++)
            for (uint32_t i = 0; i < pkData->GetSizeInBytes(l); i++)
                pkData->GetPixels(l)[i] = uint8_t(i * 31 + l);
        // This reference is not given back, so the chain stays alive for later benchmarks even if
        // the code under test takes and drops references of its own.
        pkData->IncRefCount();
        return pkData;
    }();
    return s_pkChain;
}

void BM_MipmappedUpload(benchmark::State& state)
{
    NiPixelData& kChain = *Chain();
    GpuTexture* pkTexture = nullptr;
    Device()->CreateTexture(SIDE, SIDE, kChain.GetNumMipmapLevels(), 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED,
                            &pkTexture);
    // The surfaces are fetched once before the loop, so that the timing covers the level copies
    // and not the lookups. Each one is released after the loop, before the texture itself.
    std::vector<GpuSurface*> kSurfaces(kChain.GetNumMipmapLevels());
    for (uint32_t l = 0; l < kSurfaces.size(); l++)
        pkTexture->GetSurfaceLevel(l, &kSurfaces[l]);
    for (auto _ : state)
        for (uint32_t l = 0; l < kSurfaces.size(); l++)
            NiDX9SourceTextureData::CopyLevelToSurface(kChain, l, kSurfaces[l]);
    for (GpuSurface* pk : kSurfaces)
        pk->Release();
    pkTexture->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * kChain.GetTotalSizeInBytes());
    // The byte count is given again as items because main compares through Rate, which the JPEG
    // benchmarks feed with items alone.
    state.SetItemsProcessed(int64_t(state.iterations()) * kChain.GetTotalSizeInBytes());
}
BENCHMARK(BM_MipmappedUpload)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state)
{
    NiPixelData& kChain = *Chain();
    std::vector<uint8_t> kDest(kChain.GetTotalSizeInBytes());
    for (auto _ : state)
    {
        // A single copy that starts at level 0 and runs for the total size, which relies on the
        // levels lying one after another in one block.
        memcpy(kDest.data(), kChain.GetPixels(0), kDest.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDest.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kDest.size());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// A smooth 1024 x 1024 picture with some detail, quality 85.
const std::vector<uint8_t>& JpegFile()
{
    static std::vector<uint8_t> s_kFile = [] {
        jpeg_compress_struct kInfo;
        jpeg_error_mgr kError;
        // The error manager has to be in place before jpeg_create_compress, which may already
        // report through it. The standard one ends the process on a fatal error.
        kInfo.err = jpeg_std_error(&kError);
        jpeg_create_compress(&kInfo);
        // A null buffer and a zero size make jpeg_mem_dest allocate the output with malloc and
        // enlarge it as needed. That buffer belongs to the caller, hence the free below.
        unsigned char* pucOut = nullptr;
        unsigned long ulSize = 0;
        jpeg_mem_dest(&kInfo, &pucOut, &ulSize);
        kInfo.image_width = SIDE;
        kInfo.image_height = SIDE;
        kInfo.input_components = 3;
        kInfo.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; the quality comes
        // afterwards because the defaults would overwrite it.
        jpeg_set_defaults(&kInfo);
        jpeg_set_quality(&kInfo, 85, TRUE);
        jpeg_start_compress(&kInfo, TRUE);
        std::vector<uint8_t> kRow(SIDE * 3);
        while (kInfo.next_scanline < SIDE)
        {
            const uint32_t y = kInfo.next_scanline;
            for (uint32_t x = 0; x < SIDE; x++)
            {
                // Red rises from 0 to 255 across the picture (1023 / 4 = 255) and green does so
                // downwards. Blue adds fine detail in the range 0 to 63: at x = 5, y = 3 it is 5 ^
                // 3 = 6.
                kRow[x * 3] = uint8_t(x / 4);
                kRow[x * 3 + 1] = uint8_t(y / 4);
                kRow[x * 3 + 2] = uint8_t((x ^ y) & 0x3F);
            }
            JSAMPROW pRow = kRow.data();
            jpeg_write_scanlines(&kInfo, &pRow, 1);
        }
        // Flushes the last compressed bytes; pucOut and ulSize describe the complete file only
        // after this call.
        jpeg_finish_compress(&kInfo);
        jpeg_destroy_compress(&kInfo);
        std::vector<uint8_t> kFile(pucOut, pucOut + ulSize);
        free(pucOut);
        return kFile;
    }();
    return s_kFile;
}

void BM_JpegDirectPath(benchmark::State& state)
{
    const std::vector<uint8_t>& kFile = JpegFile();
    for (auto _ : state)
    {
        // Reset on each turn, so that a failed creation leaves null and nothing is released twice.
        // Creation and release are both part of the measured time.
        GpuTexture* pkTexture = nullptr;
        GpuCreateTextureFromMemoryEx(Device(), kFile.data(), uint32_t(kFile.size()), GpuImageDefault,
                                     GpuImageDefault, uint32_t(state.range(0)), 0, GpuFmt::UNKNOWN,
                                     GpuPool::MANAGED, GpuImageDefault, GpuImageDefault, nullptr, &pkTexture);
        if (pkTexture)
            pkTexture->Release();
    }
    // Counts the 4-byte pixels of level 0 whether one level or the whole chain was asked for, so
    // the cost of the further levels shows up as a lower rate.
    state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
}
BENCHMARK(BM_JpegDirectPath)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LibjpegAlone(benchmark::State& state)
{
    const std::vector<uint8_t>& kFile = JpegFile();
    std::vector<uint8_t> kPixels(SIDE * SIDE * 4);
    for (auto _ : state)
    {
        jpeg_decompress_struct kInfo;
        jpeg_error_mgr kError;
        kInfo.err = jpeg_std_error(&kError);
        jpeg_create_decompress(&kInfo);
        jpeg_mem_src(&kInfo, kFile.data(), kFile.size());
        jpeg_read_header(&kInfo, TRUE);
        // A libjpeg-turbo colour space that writes four bytes per pixel. It must be set after the
        // header is read, which fills in a default, and before decompression starts.
        kInfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&kInfo);
        while (kInfo.output_scanline < kInfo.output_height)
        {
            JSAMPROW pRow = kPixels.data() + size_t(kInfo.output_scanline) * SIDE * 4;
            jpeg_read_scanlines(&kInfo, &pRow, 1);
        }
        jpeg_finish_decompress(&kInfo);
        jpeg_destroy_decompress(&kInfo);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
}
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dUpload = kReporter.Rate("BM_MipmappedUpload");
    const double dCopy = kReporter.Rate("BM_Memcpy");
    // Both rates must be above zero, which also keeps the division valid. Dividing the memcpy rate
    // by the upload rate gives a ratio of times: 6000 MB/s against 4000 MB/s prints 1.50 x.
    if (dUpload > 0 && dCopy > 0)
        std::printf("mipmapped 1024x1024 upload %.0f MB/s, memcpy %.0f MB/s, ratio %.2f x (goal 1.5 x)\n",
                    dUpload / 1e6, dCopy / 1e6, dCopy / dUpload);
    const double dJpeg = kReporter.Rate("BM_LibjpegAlone");
    // The library appends the argument to the benchmark name, so these strings must match the Arg
    // values registered above.
    for (const char* pcArg : {"1", "0"})
    {
        const double dDirect = kReporter.Rate(std::string("BM_JpegDirectPath/") + pcArg);
        // Turns a rate back into milliseconds per picture: 4,194,304 items * 1000 / 419,430,400
        // items per second = 10 ms.
        if (dDirect > 0 && dJpeg > 0)
            std::printf("JPEG direct path (%s) %.2f ms, libjpeg-turbo alone %.2f ms, ratio %.2f x%s\n",
                        pcArg[0] == '1' ? "one level" : "all levels", 4e3 * SIDE * SIDE / dDirect,
                        4e3 * SIDE * SIDE / dJpeg, dJpeg / dDirect, pcArg[0] == '1' ? " (goal 1.1 x)" : "");
    }
    return 0;
}
