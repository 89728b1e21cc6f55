// A pass of three texture stages and a render-state set, built, applied and
// dropped once per geometry as the fixed-function shader does, with the
// framework's pooled objects against the same objects made with new and
// deleted on the system heap (no engine allocator is installed). The stages'
// state groups and the sets' nodes come from their pools on both sides, as
// the classes take them. Both sides set the same states through the same
// device-state cache of a null device.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiD3DStageUnit.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiTransform.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "bench/BenchRecordingSystem.h"
#include "platform/gpu/GpuRecordingSystem.h"

namespace
{
constexpr uint32_t GEOMETRIES = 500;
constexpr uint32_t STAGES = 3;


// A renderer on a scripted recording system whose log is off: a null device.
NiDX9Renderer* MakeRenderer()
{
    s_pkSystem = new GpuRecordingSystem;
    GpuAdapterScript kAdapter;
    kAdapter.kDesktopMode = GpuDisplayMode{1024, 768, 60, GpuFmt::X8R8G8B8};
    kAdapter.kModes = {GpuDisplayMode{800, 600, 60, GpuFmt::X8R8G8B8}};
    kAdapter.kHalCaps = BenchCaps(GpuDevType::HAL);
    kAdapter.kRefCaps = BenchCaps(GpuDevType::REF);
    for (uint32_t uiDevType : {uint32_t(GpuDevType::HAL), uint32_t(GpuDevType::REF)})
    {
        kAdapter.kDeviceTypes.push_back({uiDevType, GPU_ANY, GpuFmt::X8R8G8B8, GPU_ANY});
        kAdapter.kFormats.push_back({uiDevType, GPU_ANY, GpuUsage::RENDERTARGET, GpuRType::SURFACE, GpuFmt::X8R8G8B8});
        kAdapter.kFormats.push_back({uiDevType, GPU_ANY, GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE, GpuFmt::D24S8});
        kAdapter.kDepthMatches.push_back({uiDevType, GPU_ANY, GpuFmt::X8R8G8B8, GpuFmt::D24S8});
        kAdapter.kFormats.push_back({uiDevType, GPU_ANY, 0, GpuRType::TEXTURE, GpuFmt::A8R8G8B8});
    }
    s_pkSystem->AddAdapter(kAdapter);
    s_pkSystem->GetLog().SetRecording(false);
    NiDX9Renderer::SetSystemFactory(&Factory);
    void* pvWindow = reinterpret_cast<void*>(uintptr_t(0x1000));
    return NiDX9Renderer::Create(800, 600, 0, pvWindow, pvWindow, 0, 3, GpuFmt::D24S8, 1, 0, 0);
}

// The states every geometry's pass sets.
void FillStage(NiD3DStageUnit& kStage, uint32_t uiStage)
{
    kStage.SetStageState(GpuTSS::COLOROP, uiStage ? GpuTexOp::MODULATE : GpuTexOp::SELECTARG1);
    kStage.SetStageState(GpuTSS::COLORARG1, GpuTA::TEXTURE);
    kStage.SetStageState(GpuTSS::COLORARG2, GpuTA::CURRENT);
    kStage.SetStageState(GpuTSS::ALPHAOP, GpuTexOp::SELECTARG1);
    kStage.SetFilterMode(2);
    kStage.SetClampMode(3);
    kStage.SetTexCoordIndex(uiStage);
}

void FillSet(NiD3DRenderStateSet& kSet, uint32_t uiGeometry)
{
    kSet.SetRenderState(GpuRS::ALPHABLENDENABLE, uiGeometry & 1, false);
    kSet.SetRenderState(GpuRS::ZWRITEENABLE, 1, true);
    kSet.SetRenderState(GpuRS::CULLMODE, GpuCull::CCW, false);
}

struct Scene
{
    Scene()
    {
        NiProperty::CreateDefaults();
        m_spRenderer = MakeRenderer();
        NiD3DShaderPass::SetRenderer(m_spRenderer);
        NiD3DStageUnit::SetRenderer(m_spRenderer);
    }
    ~Scene()
    {
        NiD3DShaderPass::SetRenderer(nullptr);
        NiD3DStageUnit::SetRenderer(nullptr);
        NiD3DShaderPass::DestroyPools();
        NiD3DRenderStateSet::DestroyPools();
        m_spRenderer = nullptr;
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(nullptr);
        s_pkSystem->Release();
        NiProperty::ReleaseDefaults();
    }
    NiDX9RendererPtr m_spRenderer;
    Transform m_kWorld;
    SphereBound m_kBound;
};

// One geometry's pass: three stages and a render-state set, applied and
// dropped. The objects come from their pools, or from new with the last
// reference deleting them; everything else is the same code.
template <bool POOLED>
void BuildAndApplyPass(const Scene& kScene, uint32_t uiGeometry)
{
    NiD3DShaderPass* pkPass = POOLED ? NiD3DShaderPass::Create() : new NiD3DShaderPass;
    if (!POOLED)
        pkPass->IncRefCount();
    for (uint32_t s = 0; s < STAGES; s++)
    {
        NiD3DStageUnit* pkStage = POOLED ? NiD3DStageUnit::Create() : new NiD3DStageUnit;
        if (!POOLED)
            pkStage->IncRefCount();
        FillStage(*pkStage, s);
        pkPass->SetStage(s, pkStage);
        pkStage->DecRefCount();
    }
    NiD3DRenderStateSet* pkSet = POOLED ? NiD3DRenderStateSet::Create() : new NiD3DRenderStateSet;
    FillSet(*pkSet, uiGeometry);
    pkPass->SetRenderStateSet(pkSet);
    pkPass->ApplyStates(nullptr, nullptr, nullptr, nullptr, nullptr, kScene.m_kWorld, kScene.m_kBound);
    pkPass->DecRefCount();
}

void BM_PooledPasses(benchmark::State& state)
{
    Scene kScene;
    for (auto _ : state)
    {
        for (uint32_t g = 0; g < GEOMETRIES; g++)
            BuildAndApplyPass<true>(kScene, g);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * GEOMETRIES);
}
BENCHMARK(BM_PooledPasses);

void BM_NewDeletePasses(benchmark::State& state)
{
    Scene kScene;
    for (auto _ : state)
    {
        for (uint32_t g = 0; g < GEOMETRIES; g++)
            BuildAndApplyPass<false>(kScene, g);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * GEOMETRIES);
}
BENCHMARK(BM_NewDeletePasses);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    const double dPooled = kReporter.Rate("BM_PooledPasses");
    const double dHeap = kReporter.Rate("BM_NewDeletePasses");
    if (dPooled > 0 && dHeap > 0)
        printf("pooled: %.3g passes/s, new and delete: %.3g passes/s, %.2fx (goal 2x)\n", dPooled, dHeap,
               dPooled / dHeap);
    benchmark::Shutdown();
    return 0;
}
