// Empty frames (begin, clear, camera, end, present) through the renderer on
// the OpenGL backend against a minimal hand-written SDL/GL loop doing the
// same clear and present. Both wait for the GL to finish each frame so that
// the software rasteriser's queue does not hide the work. Runs under SDL's
// offscreen driver unless SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchGLWindow.h"
#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
constexpr uint32_t WIDTH = 640, HEIGHT = 480;

void BM_RendererFrame(benchmark::State& state)
{
    NiDX9Renderer::UnloadD3D9();
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    NiDX9RendererPtr spRenderer =
        NiDX9Renderer::Create(WIDTH, HEIGHT, NiDX9Renderer::USE_MULTITHREADED, nullptr, nullptr, 0, 3,
                              GpuFmt::D24S8, 0, 0, 0);
    if (!spRenderer)
    {
        state.SkipWithError(NiDX9Renderer::GetLastErrorString());
        return;
    }
    GpuGLDevice* pDevice = static_cast<GpuGLDevice*>(spRenderer->GetD3DDevice());
    ViewFrustum kFrustum;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 1000.0f;
    const Point3 kEye(0.0f, 0.0f, -10.0f), kDir(0.0f, 0.0f, 1.0f), kUp(0.0f, 1.0f, 0.0f), kRight(1.0f, 0.0f, 0.0f);
    for (auto _ : state)
    {
        spRenderer->BeginFrame();
        spRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
        spRenderer->SetCameraData(kEye, kDir, kUp, kRight, kFrustum, NiViewport());
        spRenderer->EndFrame();
        spRenderer->DisplayFrame();
        pDevice->Finish();
    }
    state.SetItemsProcessed(state.iterations());
    spRenderer = nullptr;
    NiDX9Renderer::UnloadD3D9();
}
// Other work on the machine only ever adds time: the fastest repetition shows the loop itself.
double Fastest(const std::vector<double>& kValues)
{
    return kValues.empty() ? 0.0 : *std::min_element(kValues.begin(), kValues.end());
}

BENCHMARK(BM_RendererFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("fastest", Fastest);

// What a programmer writes by hand: clear the window's framebuffer, swap.
void BM_HandWrittenGLFrame(benchmark::State& state)
{
    BenchGLWindow kWindow(state, WIDTH, HEIGHT);
    if (!kWindow.Ok())
        return;
    GpuGLFunctions& gl = kWindow.gl;
    for (auto _ : state)
    {
        gl.Viewport(0, 0, WIDTH, HEIGHT);
        gl.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        gl.ClearDepth(1.0);
        gl.ClearStencil(0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        kWindow.Swap();
        gl.Finish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandWrittenGLFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("fastest", Fastest);

class FrameReporter : public BenchTimesReporter
{
public:
    using BenchTimesReporter::Time;
};
}

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The software rasteriser's threads share the machine: both loops run in
    // turns, several times, and their medians are compared.
    std::vector<char*> kArgs = InterleavedRepetitionArgs(argc, argv);
    int iArgs = int(kArgs.size());
    // Video stays up between the runs, so that both loops get the device's
    // framebuffer (with alpha) whichever runs first.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    benchmark::Initialize(&iArgs, kArgs.data());
    FrameReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const double dRenderer = kReporter.Rate("BM_RendererFrame/real_time");
    const double dHand = kReporter.Rate("BM_HandWrittenGLFrame/real_time");
    if (dRenderer > 0 && dHand > 0)
        std::printf("empty frames: renderer %.0f per second, hand-written GL loop %.0f per second, "
                    "time ratio %.2f x (goal: at most 1.10 x)\n",
                    dRenderer, dHand, dHand / dRenderer);
    const double dRendererBest = kReporter.Time("BM_RendererFrame/real_time_fastest");
    const double dHandBest = kReporter.Time("BM_HandWrittenGLFrame/real_time_fastest");
    if (dRendererBest > 0 && dHandBest > 0)
        std::printf("fastest repetitions: renderer %.0f us, hand-written GL loop %.0f us, time ratio %.2f x\n",
                    dRendererBest, dHandBest, dRendererBest / dHandBest);
    return 0;
}
