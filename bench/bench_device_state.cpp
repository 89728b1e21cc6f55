// State sets through the device-state cache against the same sets sent
// straight to a null device (the recording device with recording off), on a
// frame-like stream: render, texture-stage and sampler states where 80% of
// the sets repeat the value already on the device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQAllocator.h"
#include "platform/gpu/GpuRecordingDevice.h"

namespace
{
// One draw sets a block of render states, then for each of two stages its
// stage states and sampler states, as a pass does.
const uint16_t kRenderStates[] = {GpuRS::ZENABLE, GpuRS::ZWRITEENABLE, GpuRS::ZFUNC, GpuRS::ALPHABLENDENABLE,
                                  GpuRS::SRCBLEND, GpuRS::DESTBLEND, GpuRS::ALPHATESTENABLE, GpuRS::ALPHAREF,
                                  GpuRS::CULLMODE, GpuRS::FOGENABLE, GpuRS::LIGHTING, GpuRS::NORMALIZENORMALS};
const uint16_t kStageStates[] = {GpuTSS::COLOROP, GpuTSS::COLORARG1, GpuTSS::COLORARG2, GpuTSS::ALPHAOP,
                                 GpuTSS::ALPHAARG1, GpuTSS::TEXCOORDINDEX};
const uint16_t kSamplerIndices[] = {0, 1, 5};   // address u, v, min filter
constexpr uint32_t RENDER_SETS = sizeof(kRenderStates) / sizeof(kRenderStates[0]);
constexpr uint32_t STAGE_SETS = sizeof(kStageStates) / sizeof(kStageStates[0]);
constexpr uint32_t SAMPLER_SETS = sizeof(kSamplerIndices) / sizeof(kSamplerIndices[0]);
constexpr uint32_t STAGES = 2;
// 12 + 2 * (6 + 3) = 30 sets per draw, hence 6,000 values in a frame of 200 draws. FrameValues and
// RunFrame both rely on this number: a new loop of sets in RunFrame has to be counted here, or it
// reads past the end of the values.
constexpr uint32_t SETS_PER_DRAW = RENDER_SETS + STAGES * (STAGE_SETS + SAMPLER_SETS);
constexpr uint32_t DRAWS_PER_FRAME = 200;

// The classic 15-bit generator: the same stream on every machine.
struct Rand15
{
    uint32_t uiSeed;
    uint32_t Next()
    {
        // The unsigned multiplication wraps modulo 2^32, which is well defined. Bits 16 to 30 are
        // returned, a range of 0 to 32767.
        uiSeed = uiSeed * 214013u + 2531011u;
        return (uiSeed >> 16) & 0x7FFF;
    }
};

// Values of each draw's sets: each repeats the previous draw's value with
// probability 0.8, else toggles it. The last draw returns every slot to its
// starting value, so each frame starts where the previous one ended.
const std::vector<uint32_t>& FrameValues()
{
    // Built once, on the first call, and shared afterwards, so the cached and the direct benchmark
    // replay identical values and neither pays for the generation in its timed loop.
    static std::vector<uint32_t> s_kValues = [] {
        std::vector<uint32_t> kValues(size_t(SETS_PER_DRAW) * DRAWS_PER_FRAME);
        uint32_t auiCurrent[SETS_PER_DRAW] = {};
        Rand15 kRand{20261215};
        // Stops one draw early: draws 0 to 198 are random, and draw 199 is filled by the loop
        // further down.
        for (uint32_t uiDraw = 0; uiDraw + 1 < DRAWS_PER_FRAME; uiDraw++)
        {
            for (uint32_t uiSlot = 0; uiSlot < SETS_PER_DRAW; uiSlot++)
            {
                // Remainders 80 to 99 toggle the slot, about one set in five. The toggle flips the
                // lowest bit, so the values are just 0 and 1.
                if (kRand.Next() % 100 >= 80)
                    auiCurrent[uiSlot] ^= 1;
                kValues[size_t(uiDraw) * SETS_PER_DRAW + uiSlot] = auiCurrent[uiSlot];
            }
        }
        // Zero is the starting value of auiCurrent. Ending on it means that draw 0 of the next
        // frame meets the same device state in every repetition, so the number of real changes per
        // frame is constant.
        for (uint32_t uiSlot = 0; uiSlot < SETS_PER_DRAW; uiSlot++)
            kValues[size_t(DRAWS_PER_FRAME - 1) * SETS_PER_DRAW + uiSlot] = 0;
        return kValues;
    }();
    return s_kValues;
}

// Supplies the state cache with a device and holds one reference to it, given back in the
// destructor. Whatever uses the device through this host must be gone before the host is.
class NullHost : public NiDX9DeviceStateHost
{
public:
    NullHost()
    {
        GpuCaps kCaps;
        kCaps.DeviceType = GpuDevType::HAL;
        kCaps.MaxTextureBlendStages = 4;
        m_pDevice = new GpuRecordingDevice(nullptr, kCaps, GpuPresentParams(), GpuCreate::HARDWARE_VERTEXPROCESSING);
        // Turns recording off before any set is sent, so the timed loops do not pay for storing
        // calls. The benchmarks still read the call count from this log.
        m_pDevice->GetLog().SetRecording(false);
    }
    ~NullHost() { m_pDevice->Release(); }
    GpuDevice* GetD3DDevice() const override { return m_pDevice; }
    uint32_t GetBehaviorFlags() const override { return GpuCreate::HARDWARE_VERTEXPROCESSING; }
    bool GetDepth16() const override { return false; }
    // Gives the concrete type, which the benchmarks need to reach the log; GetD3DDevice gives only
    // the general interface.
    GpuRecordingDevice* Device() const { return m_pDevice; }

private:
    GpuRecordingDevice* m_pDevice;
};

// Gives 0 when the global allocator is null or of another type. Callers subtract two readings, so
// the allocation counter then shows 0 whatever was allocated.
uint64_t PoolAllocations()
{
    auto* pPool = dynamic_cast<CQPoolAllocator*>(g_Allocator);
    return pPool ? pPool->GetStats().uTotalAllocations : 0;
}

// Both sides run the same loops; only the target of the sets differs.
template <class Target>
void RunFrame(Target& kTarget, const uint32_t* puiValues)
{
    // The pointer moves on by one for each set, in the order render states, then stage states and
    // sampler states for each stage. Changing the order would pair values with other slots, and
    // the last draw would still have to leave every slot at 0.
    for (uint32_t uiDraw = 0; uiDraw < DRAWS_PER_FRAME; uiDraw++)
    {
        for (uint32_t i = 0; i < RENDER_SETS; i++)
            kTarget.Render(kRenderStates[i], *puiValues++);
        for (uint32_t uiStage = 0; uiStage < STAGES; uiStage++)
        {
            for (uint32_t i = 0; i < STAGE_SETS; i++)
                kTarget.Stage(uiStage, kStageStates[i], *puiValues++);
            for (uint32_t i = 0; i < SAMPLER_SETS; i++)
                kTarget.Sampler(uiStage, kSamplerIndices[i], *puiValues++);
        }
    }
}

// Target that goes through the cache. The calls are resolved at compile time through the template,
// so no virtual dispatch is added on the benchmark's side.
struct ThroughCache
{
    NiDX9DeviceState& kState;
    void Render(uint32_t uiState, uint32_t uiValue) { kState.SetRenderState(uiState, uiValue); }
    void Stage(uint32_t uiStage, uint32_t uiState, uint32_t uiValue) { kState.SetStageState(uiStage, uiState, uiValue); }
    void Sampler(uint32_t uiSampler, uint32_t uiIndex, uint32_t uiValue)
    {
        kState.SetSamplerState(uiSampler, uiIndex, uiValue);
    }
};

// Target that goes around the cache, with the same three method signatures that RunFrame expects.
struct Direct
{
    GpuDevice& kDevice;
    void Render(uint32_t uiState, uint32_t uiValue) { kDevice.SetRenderState(uiState, uiValue); }
    void Stage(uint32_t uiStage, uint32_t uiState, uint32_t uiValue)
    {
        kDevice.SetTextureStageState(uiStage, uiState, uiValue);
    }
    void Sampler(uint32_t uiSampler, uint32_t uiIndex, uint32_t uiValue)
    {
        // The cache takes a small sampler index while the device takes a state number, so the
        // cache's own table translates it here. Both targets thus address the same sampler state.
        kDevice.SetSamplerState(uiSampler, NiDX9DeviceState::ms_auiSamplerMap[uiIndex], uiValue);
    }
};


void BM_CachedSets(benchmark::State& state)
{
    NullHost kHost;
    GpuCaps kCaps;
    kHost.Device()->GetDeviceCaps(&kCaps);
    // Declared after kHost and so destroyed before it, which keeps the host and its device alive
    // as long as the cache.
    RefPtr<NiDX9DeviceState> spState = NiDX9DeviceState::Create(kCaps, &kHost, false);
    ThroughCache kCache{*spState};
    const uint32_t* puiValues = FrameValues().data();
    // One untimed frame brings cache and device to the state in which a frame ends, so the first
    // timed frame behaves like the later ones.
    RunFrame(kCache, puiValues);
    // Both baselines are taken after the warm-up, so creation and the first frame do not enter the
    // counters.
    uint64_t uiCallsBefore = kHost.Device()->GetLog().GetCallCount();
    uint64_t uiPoolBefore = PoolAllocations();
    for (auto _ : state)
    {
        RunFrame(kCache, puiValues);
        benchmark::ClobberMemory();
    }
    double dSets = double(state.iterations()) * SETS_PER_DRAW * DRAWS_PER_FRAME;
    state.SetItemsProcessed(int64_t(dSets));
    // The stream changes about one value in five, so a cache that forwards only changes gives a
    // figure close to 0.2, and one that forwards everything gives 1.
    state.counters["device_calls_per_set"] = double(kHost.Device()->GetLog().GetCallCount() - uiCallsBefore) / dSets;
    state.counters["allocations_per_frame"] = double(PoolAllocations() - uiPoolBefore) / double(state.iterations());
}
BENCHMARK(BM_CachedSets);

void BM_DirectNullDevice(benchmark::State& state)
{
    NullHost kHost;
    Direct kDirect{*kHost.Device()};
    const uint32_t* puiValues = FrameValues().data();
    // Read after the device is made, so that its creation is not counted as a frame's allocation.
    uint64_t uiPoolBefore = PoolAllocations();
    for (auto _ : state)
    {
        RunFrame(kDirect, puiValues);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SETS_PER_DRAW * DRAWS_PER_FRAME);
    state.counters["allocations_per_frame"] = double(PoolAllocations() - uiPoolBefore) / double(state.iterations());
}
BENCHMARK(BM_DirectNullDevice);

// Property application per draw, two property sets taking turns (the
// defaults and a blended, depth-tested, coloured one), as alternating objects
// of a frame would: every draw changes a few states and the material.
void BM_ApplyProperties(benchmark::State& state)
{
    // The defaults are created before the block below and released after it. The block makes the
    // property sets, the state cache and the host go out of scope first, so none of them outlives
    // the defaults.
    NiProperty::CreateDefaults();
    {
        NullHost kHost;
        GpuCaps kCaps;
        kHost.Device()->GetDeviceCaps(&kCaps);
        RefPtr<NiDX9DeviceState> spState = NiDX9DeviceState::Create(kCaps, &kHost, false);
        // Run before the call baseline is read, so the device calls made here do not count as
        // property changes.
        spState->InitializeDefaults();
        NiPropertySetPtr spDefaults = new NiPropertySet;
        NiPropertySetPtr spBlended = new NiPropertySet;
        RefPtr<NiAlphaProperty> spAlpha = new NiAlphaProperty;
        spAlpha->SetFlags(0x0ED);
        RefPtr<NiZBufferProperty> spZ = new NiZBufferProperty;
        spZ->SetFlags(NiZBufferProperty::ZTEST_MASK);
        RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
        spMaterial->SetDiffuseColor(Color(1.0f, 0.5f, 0.25f));
        spBlended->SetProperty(spAlpha);
        spBlended->SetProperty(spZ);
        spBlended->SetProperty(spMaterial);
        uint64_t uiCallsBefore = kHost.Device()->GetLog().GetCallCount();
        for (auto _ : state)
        {
            // Even draws take the defaults and odd draws the blended set. With 200 draws a frame
            // ends on the blended one, so the switch goes on across the frame boundary and no draw
            // repeats the set before it.
            for (uint32_t uiDraw = 0; uiDraw < DRAWS_PER_FRAME; uiDraw++)
                spState->ApplyProperties((uiDraw & 1) ? *spBlended : *spDefaults);
            benchmark::ClobberMemory();
        }
        double dDraws = double(state.iterations()) * DRAWS_PER_FRAME;
        state.SetItemsProcessed(int64_t(dDraws));
        state.counters["device_calls_per_draw"] =
            double(kHost.Device()->GetLog().GetCallCount() - uiCallsBefore) / dDraws;
    }
    NiProperty::ReleaseDefaults();
}
BENCHMARK(BM_ApplyProperties);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    // Rates are sets per second, so cached over direct is the speed-up: 300 million against 150
    // million prints 2.00x. Both have to be positive, which also keeps the division defined.
    const double dCached = kReporter.Rate("BM_CachedSets");
    const double dDirect = kReporter.Rate("BM_DirectNullDevice");
    if (dCached > 0 && dDirect > 0)
        printf("cache: %.3g sets/s, direct to a null device: %.3g sets/s, %.2fx (goal 2x)\n", dCached, dDirect,
               dCached / dDirect);
    return 0;
}
