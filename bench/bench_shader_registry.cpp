// Global shader constants set by name every frame: the registry (names as
// string ids) against a std::unordered_map keyed by std::string. And loading
// a compiled program blob against compiling its HLSL.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/renderer/NiD3DShaderConstant.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "library/foundation/CQSID.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "platform/hlsl/HlslCompiler.h"

namespace
{
// Measures two separate costs in the shader code: setting named constants, and getting a vertex
// program ready for use. The first pair of benchmarks walks the same table of names, types and
// sizes, one through NiD3DShaderRegistry and the other through a string-keyed map. The second pair
// shares one HLSL text: one compiles it once and times reading the result, while the other times
// the compilation itself. Names and containers are prepared before the timed loops, so the
// constant benchmarks measure lookup and store alone.
struct FrameConstant
{
    const char* pcName;
    uint32_t uiType;
    uint32_t uiSize;
};

// What the game sets each frame.
const FrameConstant s_akFrame[] = {
    {"fNearPlane", NiD3DShaderConstant::VT_FLOAT, 4},      {"fFarPlane", NiD3DShaderConstant::VT_FLOAT, 4},
    {"fNearDOFFocus", NiD3DShaderConstant::VT_FLOAT, 4},   {"fFarDOFFocus", NiD3DShaderConstant::VT_FLOAT, 4},
    {"fWindPower", NiD3DShaderConstant::VT_FLOAT, 4},      {"vWindDirection", NiD3DShaderConstant::VT_POINT3, 12},
    {"fVOCoordScale", NiD3DShaderConstant::VT_FLOAT, 4},   {"OFF_WIDTH", NiD3DShaderConstant::VT_FLOAT, 4},
    {"OFF_HEIGHT", NiD3DShaderConstant::VT_FLOAT, 4},      {"fFogDepth", NiD3DShaderConstant::VT_FLOAT, 4},
    {"vWorldCamera", NiD3DShaderConstant::VT_POINT4, 16},  {"vSunDirection", NiD3DShaderConstant::VT_POINT4, 16},
    {"cSunColor", NiD3DShaderConstant::VT_COLOR, 16},
};
constexpr size_t FRAME_NAMES = sizeof(s_akFrame) / sizeof(s_akFrame[0]);
// Four floats cover the largest entry, 16 bytes. Smaller entries use the front part: a 12-byte one
// takes 1, 2 and 3.
const float s_afValue[4] = {1.0f, 2.0f, 3.0f, 4.0f};

void BM_SetGlobalConstant_Registry(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count, so
    // the registry is created and destroyed within each call.
    NiD3DShaderRegistry::Create();
    // Game code keeps its names as ids made once.
    std::vector<CQSID> kNames;
    for (const FrameConstant& k : s_akFrame)
    {
        kNames.emplace_back(k.pcName);
        // Each constant is registered with its type and size before the loop sets it by the same
        // id.
        NiD3DShaderRegistry::AddGlobalConstantRef(k.uiType, k.uiSize, s_afValue, kNames.back());
    }
    for (auto _ : state)
        for (size_t u = 0; u < FRAME_NAMES; ++u)
            benchmark::DoNotOptimize(NiD3DShaderRegistry::SetGlobalConstant(s_akFrame[u].uiSize, s_afValue, kNames[u]));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(FRAME_NAMES));
    NiD3DShaderRegistry::Destroy();
}

void BM_SetGlobalConstant_UnorderedMap(benchmark::State& state)
{
    std::unordered_map<std::string, std::vector<uint8_t>> kMap;
    std::vector<std::string> kNames;
    for (const FrameConstant& k : s_akFrame)
    {
        kNames.emplace_back(k.pcName);
        // Values get their full size here, so the size check in the timed loop is paid for but its
        // resize is not reached.
        kMap[k.pcName].resize(k.uiSize);
    }
    for (auto _ : state)
        for (size_t u = 0; u < FRAME_NAMES; ++u)
        {
            auto it = kMap.find(kNames[u]);
            if (it != kMap.end())
            {
                if (it->second.size() < s_akFrame[u].uiSize)
                    it->second.resize(s_akFrame[u].uiSize);
                std::memcpy(it->second.data(), s_afValue, s_akFrame[u].uiSize);
            }
            benchmark::DoNotOptimize(it);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(FRAME_NAMES));
}

// Both program benchmarks ask for entry point main and profile vs_3_0, so an edit must keep a
// vertex shader of that name.
const char* const s_pcProgram = R"(
float4x4 mWVP;
float4x3 Bones[20];
sampler2D sBase;
struct VS_IN { float4 pos : POSITION; float4 w : BLENDWEIGHT; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT main(VS_IN i)
{
    VS_OUT o;
    float3 p = mul(i.pos, Bones[0]) * i.w.x + mul(i.pos, Bones[1]) * i.w.y;
    o.pos = mul(float4(p, 1), mWVP);
    o.uv = i.uv;
    return o;
}
)";

void BM_ProgramBlobLoad(benchmark::State& state)
{
    std::vector<uint8_t> kCode;
    std::string kErrors;
    // Compiled once, outside the timing. On failure the compiler's message becomes the benchmark's
    // error and nothing is timed.
    if (!HlslCompile(s_pcProgram, std::strlen(s_pcProgram), "main", "vs_3_0", kCode, kErrors))
    {
        state.SkipWithError(kErrors.c_str());
        return;
    }
    for (auto _ : state)
    {
        // A new blob each time makes every iteration pay for filling and freeing it, not for
        // reusing old storage.
        GpuShaderBlob kBlob;
        benchmark::DoNotOptimize(GpuShaderBlobRead(kCode.data(), kCode.size(), kBlob));
    }
}

void BM_ProgramHlslCompile(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The outputs are also local to the iteration, so no capacity carries over from one
        // compile to the next.
        std::vector<uint8_t> kCode;
        std::string kErrors;
        benchmark::DoNotOptimize(HlslCompile(s_pcProgram, std::strlen(s_pcProgram), "main", "vs_3_0", kCode, kErrors));
    }
}
} // namespace

BENCHMARK(BM_SetGlobalConstant_Registry);
BENCHMARK(BM_SetGlobalConstant_UnorderedMap);
BENCHMARK(BM_ProgramBlobLoad);
BENCHMARK(BM_ProgramHlslCompile);
BENCHMARK_MAIN();
