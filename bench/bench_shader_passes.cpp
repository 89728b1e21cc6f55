// A pass of three texture stages and a render-state set, built, applied and
// dropped once per geometry as the fixed-function shader does, with the
// framework's pooled objects against the same objects made with new and
// delete on the system heap. Both sides set the same states through the same
// device-state cache of a null device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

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

// The same objects on the system heap: a pass of stage records with their
// state values and a list of render-state nodes.
struct HeapStage
{
    struct Value
    {
        uint32_t m_uiValue = 0;
        bool m_bSet = false;
    };
    Value m_akStage[33];
    Value m_akSampler[14];
    uint32_t m_uiTexCoord = 0;
};
struct HeapNode
{
    uint32_t m_uiState, m_uiValue;
    bool m_bSave;
    std::unique_ptr<HeapNode> m_spNext;
};
struct HeapPass
{
    std::unique_ptr<HeapStage> m_aspStages[8];
    std::unique_ptr<HeapNode> m_spStates;
};

void FillHeapStage(HeapStage& kStage, uint32_t uiStage)
{
    auto Set = [](HeapStage::Value& kValue, uint32_t uiValue) {
        kValue.m_uiValue = uiValue;
        kValue.m_bSet = true;
    };
    Set(kStage.m_akStage[GpuTSS::COLOROP], uiStage ? GpuTexOp::MODULATE : GpuTexOp::SELECTARG1);
    Set(kStage.m_akStage[GpuTSS::COLORARG1], GpuTA::TEXTURE);
    Set(kStage.m_akStage[GpuTSS::COLORARG2], GpuTA::CURRENT);
    Set(kStage.m_akStage[GpuTSS::ALPHAOP], GpuTexOp::SELECTARG1);
    Set(kStage.m_akSampler[GpuSamp::MINFILTER - 1], 2);
    Set(kStage.m_akSampler[GpuSamp::MAGFILTER - 1], 2);
    Set(kStage.m_akSampler[GpuSamp::MIPFILTER - 1], 2);
    Set(kStage.m_akSampler[GpuSamp::ADDRESSU - 1], 1);
    Set(kStage.m_akSampler[GpuSamp::ADDRESSV - 1], 1);
    Set(kStage.m_akStage[GpuTSS::TEXCOORDINDEX], uiStage);
}

void ApplyHeapPass(const HeapPass& kPass, NiDX9DeviceState& kState)
{
    for (const HeapNode* pkNode = kPass.m_spStates.get(); pkNode; pkNode = pkNode->m_spNext.get())
        kState.SetRenderState(pkNode->m_uiState, pkNode->m_uiValue, pkNode->m_bSave);
    uint32_t uiStage = 0;
    for (; uiStage < 8 && kPass.m_aspStages[uiStage]; uiStage++)
    {
        const HeapStage& kStage = *kPass.m_aspStages[uiStage];
        for (uint32_t i = 0; i < 33; i++)
            if (kStage.m_akStage[i].m_bSet)
                kState.SetStageState(uiStage, i, kStage.m_akStage[i].m_uiValue);
        for (uint32_t i = 0; i < 14; i++)
            if (kStage.m_akSampler[i].m_bSet)
                kState.SetSamplerState(uiStage, i, kStage.m_akSampler[i].m_uiValue);
        kState.SetTexture(uiStage, nullptr);
        kState.SetStageState(uiStage, GpuTSS::TEXTURETRANSFORMFLAGS, 0);
    }
    NiD3DStageUnit::DisableStagesFrom(uiStage);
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

void BM_PooledPasses(benchmark::State& state)
{
    Scene kScene;
    for (auto _ : state)
    {
        for (uint32_t g = 0; g < GEOMETRIES; g++)
        {
            NiD3DShaderPass* pkPass = NiD3DShaderPass::Create();
            for (uint32_t s = 0; s < STAGES; s++)
            {
                NiD3DStageUnit* pkStage = NiD3DStageUnit::Create();
                FillStage(*pkStage, s);
                pkPass->SetStage(s, pkStage);
                pkStage->DecRefCount();
            }
            NiD3DRenderStateSet* pkSet = NiD3DRenderStateSet::Create();
            FillSet(*pkSet, g);
            pkPass->SetRenderStateSet(pkSet);
            pkPass->ApplyStates(nullptr, nullptr, nullptr, nullptr, nullptr, kScene.m_kWorld, kScene.m_kBound);
            pkPass->DecRefCount();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * GEOMETRIES);
}
BENCHMARK(BM_PooledPasses);

void BM_NewDeletePasses(benchmark::State& state)
{
    Scene kScene;
    NiDX9DeviceState& kState = *kScene.m_spRenderer->GetDeviceState();
    for (auto _ : state)
    {
        for (uint32_t g = 0; g < GEOMETRIES; g++)
        {
            auto spPass = std::make_unique<HeapPass>();
            for (uint32_t s = 0; s < STAGES; s++)
            {
                spPass->m_aspStages[s] = std::make_unique<HeapStage>();
                FillHeapStage(*spPass->m_aspStages[s], s);
            }
            const uint32_t auiStates[3][3] = {{GpuRS::CULLMODE, GpuCull::CCW, 0},
                                              {GpuRS::ZWRITEENABLE, 1, 1},
                                              {GpuRS::ALPHABLENDENABLE, g & 1, 0}};
            for (const auto& auiState : auiStates)
            {
                auto spNode = std::make_unique<HeapNode>();
                spNode->m_uiState = auiState[0];
                spNode->m_uiValue = auiState[1];
                spNode->m_bSave = auiState[2] != 0;
                spNode->m_spNext = std::move(spPass->m_spStates);
                spPass->m_spStates = std::move(spNode);
            }
            ApplyHeapPass(*spPass, kState);
        }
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
