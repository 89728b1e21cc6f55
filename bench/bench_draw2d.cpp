// CPU time of one interface frame of 1,000 unchanged elements (boxes and
// small images) through the retained 2D cache against the immediate sprite
// back-end, both drawing through the renderer on a null device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/shell/draw/CQNiDraw.h"
#include "bench/BenchRecordingSystem.h"
#include "platform/gpu/GpuRecordingSystem.h"

namespace
{
constexpr int ELEMENTS = 1000;
// 1,000 elements in 40 columns make 25 rows. At 30 pixels apart, the largest box corner is at 39 *
// 30 + 24 = 1194 by 24 * 30 + 24 = 744, inside the 1280 by 960 screen.
constexpr int COLUMNS = 40;

// Hands the scene's renderer to the drawing code and, through the smart pointer, keeps it alive.
// The pointer is null until the Scene constructor has created the renderer, and again once the
// destructor clears it.
class BenchHost : public CQDrawHost
{
public:
    NiRenderer* GetRenderer() override { return m_spRenderer; }
    NiDX9RendererPtr m_spRenderer;
};

struct Scene
{
    Scene()
    {
        NiMainStartup();
        s_pkSystem = new GpuRecordingSystem;
        // Switched off before a device exists, so the renderer's own start-up calls are not stored
        // either.
        s_pkSystem->GetLog().SetRecording(false);
        GpuAdapterScript kAdapter;
        kAdapter.kDesktopMode = GpuDisplayMode{1280, 960, 60, GpuFmt::X8R8G8B8};
        kAdapter.kModes = {GpuDisplayMode{1280, 960, 60, GpuFmt::X8R8G8B8}};
        kAdapter.kHalCaps = BenchCaps(GpuDevType::HAL);
        kAdapter.kRefCaps = BenchCaps(GpuDevType::REF);
        // Both device types get the same tables: one display format, the render target, depth and
        // texture formats, and the pairs of colour and depth format that may be used together. The
        // renderer can only be created with formats the script offers.
        for (uint32_t uiDevType : {uint32_t(GpuDevType::HAL), uint32_t(GpuDevType::REF)})
        {
            kAdapter.kDeviceTypes.push_back({uiDevType, GPU_ANY, GpuFmt::X8R8G8B8, GPU_ANY});
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, GpuUsage::RENDERTARGET, GpuRType::SURFACE, GpuFmt::X8R8G8B8});
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, GpuUsage::RENDERTARGET, GpuRType::SURFACE, GpuFmt::A8R8G8B8});
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE, GpuFmt::D24S8});
            kAdapter.kDepthMatches.push_back({uiDevType, GPU_ANY, GpuFmt::X8R8G8B8, GpuFmt::D24S8});
            kAdapter.kDepthMatches.push_back({uiDevType, GPU_ANY, GpuFmt::A8R8G8B8, GpuFmt::D24S8});
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, 0, GpuRType::TEXTURE, GpuFmt::A8R8G8B8});
            kAdapter.kFormats.push_back({uiDevType, GPU_ANY, 0, GpuRType::TEXTURE, GpuFmt::X8R8G8B8});
        }
        s_pkSystem->AddAdapter(kAdapter);
        // Has to come before Create, which would otherwise not get its system from this factory.
        NiDX9Renderer::SetSystemFactory(&Factory);
        // Not a real window, just a non-null pointer value to pass as the handle.
        void* pvWindow = reinterpret_cast<void*>(uintptr_t(0x1000));
        m_kHost.m_spRenderer = NiDX9Renderer::Create(1280, 960, 0, pvWindow, pvWindow, 0, 3, GpuFmt::D24S8, 1, 0, 0);
        // The global host points into this object, so the destructor has to clear it before the
        // member is gone.
        SetDrawHost(&m_kHost);
        m_kUI.Resize(1280, 960);
        for (int i = 0; i < 4; i++)
            m_kIcons.push_back(std::make_unique<CNiTexture>(
                NiRenderedTexture::Create(TexturePrefs(), 16, 16, m_kHost.m_spRenderer)));
    }
    ~Scene()
    {
        // Teardown runs against the order of construction: textures made through the renderer go
        // first, then the host pointer, the renderer, its library and factory, and last the system
        // and the engine.
        m_kIcons.clear();
        SetDrawHost(nullptr);
        m_kHost.m_spRenderer = nullptr;
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(nullptr);
        s_pkSystem->Release();
        NiMainShutdown();
    }
    bool IsReady() const { return m_kHost.m_spRenderer != nullptr; }

    // Half boxes, half images, on a grid.
    void DrawFrame(CQUI::Draw& kDraw, std::vector<int32_t>& kHandles)
    {
        kDraw.Begin();
        for (int i = 0; i < ELEMENTS; i++)
        {
            // Integer division gives the row. Element 85 is in column 5 and row 2, so it starts at
            // (150, 60), and being odd it is a box reaching to (174, 84).
            const float fX = float((i % COLUMNS) * 30), fY = float((i / COLUMNS) * 30);
            // Slot i of the handles belongs to element i in every frame. Images have even i, so i
            // / 2 is used to pick the icon: 0, 2, 4, 6 give icons 0, 1, 2, 3, where i % 4 would
            // reach only 0 and 2.
            if (i % 2)
                kDraw.DrawBox(kHandles[size_t(i)], fX, fY, fX + 24, fY + 24, 0.2f, 0.4f, 0.8f, 1.0f, false);
            else
                kDraw.DrawImage(kHandles[size_t(i)], m_kIcons[size_t(i / 2) % 4].get(), 0, 0, 0, 0, fX, fY, fX + 16,
                                fY + 16, false, nullptr, nullptr, false, nullptr);
        }
        kDraw.End();
    }

    BenchHost m_kHost;
    CQUI m_kUI;
    std::vector<std::unique_ptr<CNiTexture>> m_kIcons;
};
// Set by main before the benchmarks run and deleted after them; the benchmark functions use it
// without a null test.
Scene* s_pScene = nullptr;

void CachedFrame(benchmark::State& state)
{
    CQNewDraw kDraw;
    kDraw.SetOwner(&s_pScene->m_kUI);
    // Lives outside the frame loop so that the handles carry over from one frame to the next.
    std::vector<int32_t> kHandles(ELEMENTS, 0);
    s_pScene->DrawFrame(kDraw, kHandles);   // builds the elements once
    for (auto _ : state)
        s_pScene->DrawFrame(kDraw, kHandles);
    state.counters["elements"] = double(kDraw.GetElementCount());
    state.SetItemsProcessed(state.iterations());
}

void ImmediateFrame(benchmark::State& state)
{
    // No untimed first frame here, unlike in CachedFrame. The handles are passed because DrawFrame
    // is shared by both back-ends.
    CQNiDraw kDraw;
    kDraw.SetOwner(&s_pScene->m_kUI);
    std::vector<int32_t> kHandles(ELEMENTS, 0);
    for (auto _ : state)
        s_pScene->DrawFrame(kDraw, kHandles);
    state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        // These benchmarks are registered without UseRealTime, so their names carry no suffix.
        const double fCached = Time("draw2d/cache"), fImmediate = Time("draw2d/immediate");
        if (fCached > 0 && fImmediate > 0)
            printf("\n  draw2d/cache %.3f ms per frame, %.2f x draw2d/immediate (goal: under 1 ms and below 1 x)\n",
                   fCached, fCached / fImmediate);
    }
};
}   // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    s_pScene = new Scene;
    if (!s_pScene->IsReady())
    {
        // The error text is read before the scene is deleted, as the destructor unloads the
        // renderer library.
        fprintf(stderr, "bench_draw2d: no renderer: %s\n", NiDX9Renderer::GetLastErrorString());
        delete s_pScene;
        return 1;
    }
    benchmark::RegisterBenchmark("draw2d/cache", &CachedFrame)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("draw2d/immediate", &ImmediateFrame)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both drawing objects are locals of the benchmark functions, so by now nothing of theirs
    // points at the scene's CQUI.
    delete s_pScene;
    return 0;
}
