// Vertex packing throughput in MB/s of packed vertex bytes: the fixed-function
// packer (position, normal, colour, one texture set) and a declaration of
// position, SHORT4N tangent and texture coordinates, each against a
// hand-written interleave loop of the same layout and a memcpy of as many
// bytes. The packers write into a given destination, as they do between a
// buffer-cache lock and unlock.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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
constexpr uint16_t VERTICES = 16384;
constexpr uint32_t FVF_STRIDE = 36;    // position, normal, colour, one set
constexpr uint32_t DECL_STRIDE = 28;   // position, SHORT4N tangent, texture

template <class T>
T* EngineArray(size_t uCount)
{
    return static_cast<T*>(NiContainerAlloc(sizeof(T) * uCount));
}

// Mesh data with binormals and tangents after the normals.
NiTriShapeData* MakeMesh()
{
    Point3* pkVertex = EngineArray<Point3>(VERTICES);
    Point3* pkNormal = EngineArray<Point3>(3 * VERTICES);
    ColorA* pkColor = EngineArray<ColorA>(VERTICES);
    Point2* pkTexture = EngineArray<Point2>(VERTICES);
    uint32_t uiSeed = 20261215;
    auto Next = [&] {
        uiSeed = uiSeed * 214013u + 2531011u;
        return float((uiSeed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (uint32_t i = 0; i < VERTICES; i++)
    {
        pkVertex[i] = Point3(Next() * 100, Next() * 100, Next() * 100);
        pkColor[i] = ColorA(Next(), Next(), Next(), Next());
        pkTexture[i] = Point2(Next(), Next());
    }
    for (uint32_t i = 0; i < 3u * VERTICES; i++)
        pkNormal[i] = Point3(Next() - 0.5f, Next() - 0.5f, Next() + 0.1f);
    return new NiTriShapeData(VERTICES, pkVertex, pkNormal, pkColor, pkTexture, 1, 0x1000, 0, nullptr);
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
    NiGeometryDataPtr spData = MakeMesh();
    NiDX9GeometryBufferData kRecord;
    std::vector<uint8_t> kDest;
    NiDX9BufferChunk kChunk;
    explicit Packed(uint32_t uiStride) : kDest(size_t(VERTICES) * uiStride)
    {
        spData->SetRendererData(&kRecord);
    }
    ~Packed() { spData->SetRendererData(nullptr); }
};

void SetBytes(benchmark::State& state, uint32_t uiStride)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * VERTICES * uiStride);
}

void BM_FVFPacker(benchmark::State& state)
{
    BenchHost kHost;
    Packed k(FVF_STRIDE);
    for (auto _ : state)
    {
        NiDX9FVFPacking::PackGeometryFVF(*kHost.GetBufferCache(), 8, *k.spData, nullptr, 0xFFF, &k.kChunk,
                                         k.kDest.data());
        benchmark::DoNotOptimize(k.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, FVF_STRIDE);
}
BENCHMARK(BM_FVFPacker);

void BM_FVFHandLoop(benchmark::State& state)
{
    Packed k(FVF_STRIDE);
    const NiGeometryData& kData = *k.spData;
    for (auto _ : state)
    {
        uint8_t* p = k.kDest.data();
        for (uint32_t i = 0; i < VERTICES; i++, p += FVF_STRIDE)
        {
            memcpy(p, &kData.GetVertices()[i], 12);
            memcpy(p + 12, &kData.GetNormals()[i], 12);
            const ColorA& c = kData.GetColors()[i];
            const uint32_t uiColor = NiD3DVertexConverters::PackColor(c.r, c.g, c.b, c.a);
            memcpy(p + 24, &uiColor, 4);
            memcpy(p + 28, &kData.GetTextures()[i], 8);
        }
        benchmark::DoNotOptimize(k.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, FVF_STRIDE);
}
BENCHMARK(BM_FVFHandLoop);

NiDX9StreamDeclaration* MakeDeclaration(BenchHost& kHost)
{
    NiDX9StreamDeclaration* pkDecl = NiDX9StreamDeclaration::Create(&kHost, 3, 1);
    pkDecl->SetEntryForParameter(0, 0, NiD3DStreamDeclaration::PARAM_POSITION, GpuDeclType::FLOAT3, 0);
    pkDecl->SetEntryForParameter(1, 1, NiD3DStreamDeclaration::PARAM_TANGENT, GpuDeclType::SHORT4N, 0);
    pkDecl->SetEntryForParameter(2, 2, NiD3DStreamDeclaration::PARAM_TEXCOORD0, GpuDeclType::FLOAT2, 0);
    return pkDecl;
}

void BM_DeclarationPacker(benchmark::State& state)
{
    BenchHost kHost;
    NiDX9StreamDeclarationPtr spDecl = MakeDeclaration(kHost);
    Packed k(DECL_STRIDE);
    for (auto _ : state)
    {
        spDecl->PackStream(*k.spData, nullptr, nullptr, nullptr, 0xFFF, &k.kChunk, 0, k.kDest.data());
        benchmark::DoNotOptimize(k.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, DECL_STRIDE);
}
BENCHMARK(BM_DeclarationPacker);

int16_t UnitShort(float f)
{
    const float r = std::round(f * 32767.0f);
    return int16_t(r > 32767.0f ? 32767 : r < -32767.0f ? -32767 : int32_t(r));
}

void BM_DeclarationHandLoop(benchmark::State& state)
{
    Packed k(DECL_STRIDE);
    const NiGeometryData& kData = *k.spData;
    const Point3* pkTangents = kData.GetNormals() + 2 * VERTICES;
    for (auto _ : state)
    {
        uint8_t* p = k.kDest.data();
        for (uint32_t i = 0; i < VERTICES; i++, p += DECL_STRIDE)
        {
            memcpy(p, &kData.GetVertices()[i], 12);
            const Point3& t = pkTangents[i];
            const float l = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
            const int16_t asTangent[4] = {UnitShort(t.x / l), UnitShort(t.y / l), UnitShort(t.z / l), 0};
            memcpy(p + 12, asTangent, 8);
            memcpy(p + 20, &kData.GetTextures()[i], 8);
        }
        benchmark::DoNotOptimize(k.kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, DECL_STRIDE);
}
BENCHMARK(BM_DeclarationHandLoop);

template <uint32_t STRIDE>
void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> kSource(size_t(VERTICES) * STRIDE, 1), kDest(kSource.size());
    for (auto _ : state)
    {
        memcpy(kDest.data(), kSource.data(), kSource.size());
        benchmark::DoNotOptimize(kDest.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, STRIDE);
}
BENCHMARK_TEMPLATE(BM_Memcpy, FVF_STRIDE);
BENCHMARK_TEMPLATE(BM_Memcpy, DECL_STRIDE);

class RateReporter : public BenchTimesReporter
{
public:
    double Bytes(const std::string& name) const { return m_kBytes.count(name) ? m_kBytes.at(name) : 0.0; }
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

void PrintLine(const RateReporter& r, const char* pcWhat, const char* pcPacker, const char* pcHand, const char* pcCopy)
{
    const double dPacker = r.Bytes(pcPacker), dHand = r.Bytes(pcHand), dCopy = r.Bytes(pcCopy);
    if (dPacker > 0 && dHand > 0 && dCopy > 0)
        printf("%s: %.0f MB/s, hand loop %.0f MB/s (%.2fx, goal >= 1), memcpy %.0f MB/s (%.2fx slower, goal <= 2)\n",
               pcWhat, dPacker / 1e6, dHand / 1e6, dPacker / dHand, dCopy / 1e6, dCopy / dPacker);
}
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RateReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    PrintLine(kReporter, "FVF packing", "BM_FVFPacker", "BM_FVFHandLoop", "BM_Memcpy<FVF_STRIDE>");
    PrintLine(kReporter, "declaration packing", "BM_DeclarationPacker", "BM_DeclarationHandLoop",
              "BM_Memcpy<DECL_STRIDE>");
    return 0;
}
