// Vertex packing throughput in MB/s of packed vertex bytes: the fixed-function
// packer (position, normal, colour, one texture set) and a declaration of
// position, SHORT4N tangent and texture coordinates, each against a
// hand-written interleave loop of the same layout and a memcpy of as many
// bytes, at three sizes (see s_akSizes). The packers write into a given
// destination, as they do between a buffer-cache lock and unlock.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9FVFPacking.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/renderer/NiDX9VertexHost.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiTriShapeData.h"
#include "platform/gpu/GpuRecordingDevice.h"

namespace
{
constexpr uint32_t FVF_STRIDE = 36;    // position, normal, colour, one set
constexpr uint32_t DECL_STRIDE = 28;   // position, SHORT4N tangent, texture

// A row of the table: buffers of usVertices packed from uiMeshes meshes in
// turn. One mesh of 16384 vertices stays in the caches; the largest buffer a
// 16-bit vertex count allows outgrows the second-level cache, and sixteen of
// them outgrow the last-level cache, as a level's meshes do while they are
// precached.
struct Size
{
    const char* pcSuffix;
    uint16_t usVertices;
    uint32_t uiMeshes;
};
const Size s_akSizes[] = {{"", 16384, 1}, {"/65535", 65535, 1}, {"/65535x16", 65535, 16}};

// Destination and copy buffers on cache-line boundaries, as locked vertex
// buffers are. Two heap blocks whose distance is a few bytes more than a
// multiple of the page make the library's memcpy of this size an order of
// magnitude slower than its usual rate, which would turn the reference
// into a straw man.
class Bytes
{
public:
    explicit Bytes(size_t uSize, uint8_t ucFill = 0)
        : m_puc(static_cast<uint8_t*>(std::aligned_alloc(64, (uSize + 63) & ~size_t(63))))
    {
        memset(m_puc, ucFill, uSize);
    }
    ~Bytes() { std::free(m_puc); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    uint8_t* data() const { return m_puc; }

private:
    uint8_t* m_puc;
};

template <class T>
T* EngineArray(size_t uCount)
{
    return static_cast<T*>(NiContainerAlloc(sizeof(T) * uCount));
}

// Mesh data with binormals and tangents after the normals.
NiTriShapeData* MakeMesh(uint16_t usVertices, uint32_t uiSeed)
{
    Point3* pkVertex = EngineArray<Point3>(usVertices);
    Point3* pkNormal = EngineArray<Point3>(3 * size_t(usVertices));
    ColorA* pkColor = EngineArray<ColorA>(usVertices);
    Point2* pkTexture = EngineArray<Point2>(usVertices);
    auto Next = [&] {
        uiSeed = uiSeed * 214013u + 2531011u;
        return float((uiSeed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (uint32_t i = 0; i < usVertices; i++)
    {
        pkVertex[i] = Point3(Next() * 100, Next() * 100, Next() * 100);
        pkColor[i] = ColorA(Next(), Next(), Next(), Next());
        pkTexture[i] = Point2(Next(), Next());
    }
    for (uint32_t i = 0; i < 3u * usVertices; i++)
        pkNormal[i] = Point3(Next() - 0.5f, Next() - 0.5f, Next() + 0.1f);
    return new NiTriShapeData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, 1, 0x1000, 0, nullptr);
}

class BenchHost final : public NiDX9VertexHost
{
public:
    BenchHost()
    {
        GpuCaps kCaps;
        GpuPresentParams kParams;
        kParams.Windowed = true;
        m_pkDevice = new GpuRecordingDevice(nullptr, kCaps, kParams, GpuCreate::HARDWARE_VERTEXPROCESSING);
        m_pkDevice->GetLog().SetRecording(false);
        m_pkCache = new NiDX9BufferCache(m_pkDevice);
        NiDX9StreamDeclaration::RegisterConverters();
    }
    ~BenchHost()
    {
        NiD3DVertexConverters::DestroyTable();
        delete m_pkCache;
        m_pkDevice->Release();
    }
    GpuDevice* GetD3DDevice() const override { return m_pkDevice; }
    NiDX9BufferCache* GetBufferCache() const override { return m_pkCache; }
    uint32_t GetMaxStreams() const override { return 4; }
    bool GetSoftwareVertexProcessing() const override { return false; }

private:
    GpuRecordingDevice* m_pkDevice;
    NiDX9BufferCache* m_pkCache;
};

// The data's record, made by hand: the packers need one to store the layout.
struct Packed
{
    NiGeometryDataPtr spData;
    NiDX9GeometryBufferData kRecord;
    Bytes kDest;
    NiDX9BufferChunk kChunk;
    Packed(uint16_t usVertices, uint32_t uiStride, uint32_t uiSeed)
        : spData(MakeMesh(usVertices, uiSeed)), kDest(size_t(usVertices) * uiStride)
    {
        spData->SetRendererData(&kRecord);
    }
    ~Packed() { spData->SetRendererData(nullptr); }
};

// The meshes of a row, each with its own destination.
struct Meshes
{
    std::vector<std::unique_ptr<Packed>> kMeshes;
    Meshes(const Size& kSize, uint32_t uiStride)
    {
        for (uint32_t m = 0; m < kSize.uiMeshes; m++)
            kMeshes.push_back(std::make_unique<Packed>(kSize.usVertices, uiStride, 20261215 + 7919 * m));
    }
    Packed& Next(uint32_t& uiTurn) { return *kMeshes[uiTurn++ % kMeshes.size()]; }
};

void SetBytes(benchmark::State& state, const Size& kSize, uint32_t uiStride)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize.usVertices * uiStride);
}

void FVFPacker(benchmark::State& state, const Size& kSize)
{
    BenchHost kHost;
    Meshes k(kSize, FVF_STRIDE);
    uint32_t uiTurn = 0;
    for (auto _ : state)
    {
        Packed& kMesh = k.Next(uiTurn);
        NiDX9FVFPacking::PackGeometryFVF(*kHost.GetBufferCache(), 8, *kMesh.spData, nullptr, 0xFFF, &kMesh.kChunk,
                                         kMesh.kDest.data());
        benchmark::DoNotOptimize(kMesh.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, kSize, FVF_STRIDE);
}

void FVFHandLoop(benchmark::State& state, const Size& kSize)
{
    Meshes k(kSize, FVF_STRIDE);
    uint32_t uiTurn = 0;
    for (auto _ : state)
    {
        Packed& kMesh = k.Next(uiTurn);
        const NiGeometryData& kData = *kMesh.spData;
        uint8_t* p = kMesh.kDest.data();
        for (uint32_t i = 0; i < kSize.usVertices; i++, p += FVF_STRIDE)
        {
            memcpy(p, &kData.GetVertices()[i], 12);
            memcpy(p + 12, &kData.GetNormals()[i], 12);
            const ColorA& c = kData.GetColors()[i];
            const uint32_t uiColor = NiD3DVertexConverters::PackColor(c.r, c.g, c.b, c.a);
            memcpy(p + 24, &uiColor, 4);
            memcpy(p + 28, &kData.GetTextures()[i], 8);
        }
        benchmark::DoNotOptimize(kMesh.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, kSize, FVF_STRIDE);
}

NiDX9StreamDeclaration* MakeDeclaration(BenchHost& kHost)
{
    NiDX9StreamDeclaration* pkDecl = NiDX9StreamDeclaration::Create(&kHost, 3, 1);
    pkDecl->SetEntryForParameter(0, 0, NiD3DStreamDeclaration::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    pkDecl->SetEntryForParameter(1, 1, NiD3DStreamDeclaration::PARAM_TANGENT, GpuDeclType::SHORT4N, 0);
    pkDecl->SetEntryForParameter(2, 2, NiD3DStreamDeclaration::PARAM_TEXCOORD0, GpuDeclType::FLOAT2, 0);
    return pkDecl;
}

void DeclarationPacker(benchmark::State& state, const Size& kSize)
{
    BenchHost kHost;
    NiDX9StreamDeclarationPtr spDecl = MakeDeclaration(kHost);
    Meshes k(kSize, DECL_STRIDE);
    uint32_t uiTurn = 0;
    for (auto _ : state)
    {
        Packed& kMesh = k.Next(uiTurn);
        spDecl->PackStream(*kMesh.spData, nullptr, nullptr, nullptr, 0xFFF, &kMesh.kChunk, 0, kMesh.kDest.data());
        benchmark::DoNotOptimize(kMesh.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, kSize, DECL_STRIDE);
}

int16_t UnitShort(float f)
{
    const float r = std::round(f * 32767.0f);
    return int16_t(r > 32767.0f ? 32767 : r < -32767.0f ? -32767 : int32_t(r));
}

void DeclarationHandLoop(benchmark::State& state, const Size& kSize)
{
    Meshes k(kSize, DECL_STRIDE);
    uint32_t uiTurn = 0;
    for (auto _ : state)
    {
        Packed& kMesh = k.Next(uiTurn);
        const NiGeometryData& kData = *kMesh.spData;
        const Point3* pkTangents = kData.GetNormals() + 2 * size_t(kSize.usVertices);
        uint8_t* p = kMesh.kDest.data();
        for (uint32_t i = 0; i < kSize.usVertices; i++, p += DECL_STRIDE)
        {
            memcpy(p, &kData.GetVertices()[i], 12);
            const Point3& t = pkTangents[i];
            const float l = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
            const int16_t asTangent[4] = {UnitShort(t.x / l), UnitShort(t.y / l), UnitShort(t.z / l), 0};
            memcpy(p + 12, asTangent, 8);
            memcpy(p + 20, &kData.GetTextures()[i], 8);
        }
        benchmark::DoNotOptimize(kMesh.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, kSize, DECL_STRIDE);
}

// As many bytes as the packers write, from as many buffers in turn.
void Memcpy(benchmark::State& state, const Size& kSize, uint32_t uiStride)
{
    const size_t uBytes = size_t(kSize.usVertices) * uiStride;
    std::vector<std::unique_ptr<Bytes>> kSources, kDests;
    for (uint32_t m = 0; m < kSize.uiMeshes; m++)
    {
        kSources.push_back(std::make_unique<Bytes>(uBytes, 1));
        kDests.push_back(std::make_unique<Bytes>(uBytes));
    }
    uint32_t uiTurn = 0;
    for (auto _ : state)
    {
        const uint32_t m = uiTurn++ % kSize.uiMeshes;
        memcpy(kDests[m]->data(), kSources[m]->data(), uBytes);
        benchmark::DoNotOptimize(kDests[m]->data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, kSize, uiStride);
}

class RateReporter : public BenchTimesReporter
{
public:
    // The median of repeated runs when there is one.
    double Bytes(const std::string& name) const
    {
        for (const std::string& kKey : {name + "_median", name})
        {
            const auto it = m_kBytes.find(kKey);
            if (it != m_kBytes.end())
                return it->second;
        }
        return 0.0;
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        BenchTimesReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                m_kBytes[run.benchmark_name()] = it->second.value;
        }
    }

private:
    std::map<std::string, double> m_kBytes;
};

void PrintLine(const RateReporter& r, const std::string& kWhat, const std::string& kPacker, const std::string& kHand,
               const std::string& kCopy)
{
    const double dPacker = r.Bytes(kPacker), dHand = r.Bytes(kHand), dCopy = r.Bytes(kCopy);
    if (dPacker > 0 && dHand > 0 && dCopy > 0)
        printf("%s: %.0f MB/s, hand loop %.0f MB/s (%.2fx, goal >= 1), memcpy %.0f MB/s (%.2fx slower, goal <= 2)\n",
               kWhat.c_str(), dPacker / 1e6, dHand / 1e6, dPacker / dHand, dCopy / 1e6, dCopy / dPacker);
}
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Size& kSize : s_akSizes)
    {
        const std::string kSuffix = kSize.pcSuffix;
        benchmark::RegisterBenchmark(("BM_FVFPacker" + kSuffix).c_str(), FVFPacker, kSize);
        benchmark::RegisterBenchmark(("BM_FVFHandLoop" + kSuffix).c_str(), FVFHandLoop, kSize);
        benchmark::RegisterBenchmark(("BM_DeclarationPacker" + kSuffix).c_str(), DeclarationPacker, kSize);
        benchmark::RegisterBenchmark(("BM_DeclarationHandLoop" + kSuffix).c_str(), DeclarationHandLoop, kSize);
        benchmark::RegisterBenchmark(("BM_Memcpy<FVF_STRIDE>" + kSuffix).c_str(), Memcpy, kSize, FVF_STRIDE);
        benchmark::RegisterBenchmark(("BM_Memcpy<DECL_STRIDE>" + kSuffix).c_str(), Memcpy, kSize, DECL_STRIDE);
    }
    RateReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    for (const Size& kSize : s_akSizes)
    {
        const std::string kSuffix = kSize.pcSuffix;
        PrintLine(kReporter, "FVF packing" + kSuffix, "BM_FVFPacker" + kSuffix, "BM_FVFHandLoop" + kSuffix,
                  "BM_Memcpy<FVF_STRIDE>" + kSuffix);
        PrintLine(kReporter, "declaration packing" + kSuffix, "BM_DeclarationPacker" + kSuffix,
                  "BM_DeclarationHandLoop" + kSuffix, "BM_Memcpy<DECL_STRIDE>" + kSuffix);
    }
    return 0;
}
