// 2,000 health bars per frame through the bars manager (the records handed
// over, packed 42 to a prebuilt quad mesh into its "vBarsPoints" constants,
// drawn by the shipped "_Bars" effect through the effect runtime and the GL
// device) against a hand-written GL loop of the same quads: the same GLSL
// the effect's pass compiles to, one mesh of 42 quads, and per 42 bars one
// constant upload from one float array of every bar and one indexed draw.
// Both wait for the GL to finish each frame. Runs under SDL's offscreen
// driver unless SDL_VIDEODRIVER names another. The goal is at most 1.5 x
// the hand-written loop's frame time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Game/Presentation/BarsManager.h"
#include "bench/BenchGLQuads.h"
#include "bench/BenchGLWindow.h"
#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuShaderBlob.h"

namespace
{
constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr uint32_t COLUMNS = 50, ROWS = 40;   // 2,000 bars
constexpr uint32_t BARS = COLUMNS * ROWS;
constexpr uint32_t PER_MESH = CBarsManager::BARS_PER_MESH;
// Twelve floats, which is three four-float shader registers for each bar.
constexpr uint32_t FLOATS = CBarsManager::FLOATS_PER_BAR;
// The camera 1,000 units before the bars' plane, looking along +z.
const Point3 EYE(0.0f, 0.0f, -1000.0f), DIRECTION(0.0f, 0.0f, 1.0f), UP(0.0f, 1.0f, 0.0f), RIGHT(1.0f, 0.0f, 0.0f);
// The half extents are those at distance 1. At the bars' distance of 1,000 the view spans x from
// -500 to 500 and y from -375 to 375, which holds the whole grid, and 0.5 to 0.375 matches the 4:3
// window.
constexpr float NEAR = 10.0f, FAR = 5000.0f, HALF_W = 0.5f, HALF_H = 0.375f;

// Every bar in the order the shader reads it: offset, first size, position,
// second size, colour. A gauge's background and fill alternate.
std::vector<float> BarFloats()
{
    std::vector<float> vec;
    vec.reserve(BARS * FLOATS);
    for (uint32_t i = 0; i < BARS; i++)
    {
        // The remainder picks the column and the integer quotient the row: bar 51 is column 1, row
        // 1, at x = -450 + 18 = -432 and y = -340 + 17 = -323.
        const float x = -450.0f + 900.0f * float(i % COLUMNS) / float(COLUMNS);
        const float y = -340.0f + 680.0f * float(i / COLUMNS) / float(ROWS);
        const bool bFill = i % 2 != 0;
        // The AddBar calls pick this record apart by index (0 offset, 3 first size, 4 position, 7
        // second size, 8 colour), while the hand-written loop uploads it as it stands, so a change
        // of layout has to be made in both.
        const float afBar[FLOATS] = {-8.0f, 6.0f, 0.0f, bFill ? 11.0f : 16.0f, x, y, 0.0f, 3.0f,
                                     bFill ? 0.1f : 0.0f, bFill ? 0.9f : 0.0f, 0.1f, bFill ? 1.0f : 0.6f};
        vec.insert(vec.end(), afBar, afBar + FLOATS);
    }
    return vec;
}

std::string EffectSource()
{
    // A file that can't be opened gives an empty string, which CompileBars treats as a failure.
    std::ifstream kFile(std::string(QUANDOR_SOURCE_DIR) + "/data/shaders/_Bars.fx", std::ios::binary);
    std::stringstream kText;
    kText << kFile.rdbuf();
    return kText.str();
}

// The effect compiled once; its pass programs, for the hand-written loop.
bool CompileBars(std::vector<uint8_t>& kStored, GpuShaderBlob* pkVertex, GpuShaderBlob* pkPixel)
{
    const std::string kSource = EffectSource();
    GpuEffectCompiler* pkCompiler = nullptr;
    std::string kErrors;
    if (kSource.empty() ||
        GpuFailed(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pkCompiler, kErrors)))
    {
        std::fprintf(stderr, "_Bars.fx: %s\n", kErrors.c_str());
        return false;
    }
    bool bOk = pkCompiler->CompileEffect(0, kStored, kErrors);
    // The manager's benchmark passes null for both blobs and needs only kStored; the pass programs
    // are read out just for the hand-written loop.
    if (bOk && pkVertex && pkPixel)
    {
        GpuEffectPassDesc kPass;
        uint32_t uiSize = 0, uiVersion = 0;
        // The order of the chain matters: each header call yields the size that the read after it
        // uses, and the first failure stops the rest.
        bOk = !GpuFailed(pkCompiler->GetPassDesc(pkCompiler->GetPass(pkCompiler->GetTechnique(0), 0), &kPass)) &&
              GpuShaderBlobHeader(kPass.pVertexShaderFunction, uiSize, uiVersion) &&
              GpuShaderBlobRead(kPass.pVertexShaderFunction, uiSize, *pkVertex) &&
              GpuShaderBlobHeader(kPass.pPixelShaderFunction, uiSize, uiVersion) &&
              GpuShaderBlobRead(kPass.pPixelShaderFunction, uiSize, *pkPixel);
    }
    if (!bOk)
        std::fprintf(stderr, "_Bars.fx: %s\n", kErrors.c_str());
    pkCompiler->Release();
    return bOk;
}

// Gives the same texels as BenchCheckerTexture, so both loops sample the same image: texel 1 is
// the bytes FF 80 00 FF here and the BGRA word 0xFFFF8000 there.
NiSourceTexture* BarChecker()
{
    NiPixelData* pkPixels = NiPixelData::Create(8, 8, NiPixelLayout::RGBA32);
    for (uint32_t t = 0; t < 64; t++)
    {
        uint8_t* pc = pkPixels->GetPixels() + t * 4;
        const bool bOdd = (t % 8 + t / 8) % 2 != 0;
        pc[0] = bOdd ? 0xFF : 0x00;
        pc[1] = 0x80;
        pc[2] = bOdd ? 0x00 : 0xFF;
        pc[3] = 0xFF;
    }
    TexturePrefs kPrefs;
    // A single level, like the one level the hand-written loop uploads.
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_NONE;
    return NiSourceTexture::Create(kPrefs, pkPixels);
}

ViewFrustum BarsFrustum()
{
    ViewFrustum kFrustum;
    kFrustum.m_fLeft = -HALF_W, kFrustum.m_fRight = HALF_W;
    kFrustum.m_fTop = HALF_H, kFrustum.m_fBottom = -HALF_H;
    kFrustum.m_fNear = NEAR, kFrustum.m_fFar = FAR;
    return kFrustum;
}

void BM_BarsManagerFrame(benchmark::State& state)
{
    // The benchmark function runs many times in one process, so the loader is installed only if
    // one of this type isn't there yet.
    if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
        NiImageLoaderBase::SetLoader(new NiImageLoader);
    NiDX9Renderer::UnloadD3D9();
    // The factory must be in place before Create; the cast of the device to GpuGLDevice below
    // relies on it.
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    // Remembered so that the end shuts the library down only if this run started it.
    const bool bStartedHere = !NiDX9RendererIsStarted();
    NiDX9RendererStartup();
    NiDX9RendererPtr spRenderer = NiDX9Renderer::Create(WIDTH, HEIGHT, NiDX9Renderer::USE_MULTITHREADED, nullptr,
                                                        nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
    if (!spRenderer)
    {
        state.SkipWithError(NiDX9Renderer::GetLastErrorString());
        return;
    }
    GpuGLDevice* pkDevice = static_cast<GpuGLDevice*>(spRenderer->GetD3DDevice());
    NiD3DXEffectLoader::SetEffectRenderer(spRenderer);
    std::vector<uint8_t> kStored;
    GpuEffect* pkEffect = nullptr;
    std::string kErrors;
    if (!CompileBars(kStored, nullptr, nullptr) ||
        GpuFailed(GpuCreateEffect(pkDevice, kStored.data(), kStored.size(), nullptr, nullptr, 0, &pkEffect, kErrors)))
    {
        state.SkipWithError("the bars effect was not made");
        return;
    }
    auto* pkFile = new NiD3DXEffectFile;
    pkFile->SetName("_Bars.fx");
    pkFile->SetEffect(pkEffect, pkDevice);
    // From here on the effect is reached through pkFile, so the reference from GpuCreateEffect is
    // given up.
    pkEffect->Release();
    NiD3DXEffectTechnique* pkTechnique = pkFile->GetTechniqueSets().GetTechnique("_Bars", 0);
    NiD3DXEffectShader* pkShader = pkTechnique ? pkTechnique->GetShader(spRenderer) : nullptr;
    if (!pkShader || !pkShader->Initialize(spRenderer))
    {
        state.SkipWithError("the _Bars technique gives no shader");
        delete pkFile;
        return;
    }
    const std::vector<float> vecBars = BarFloats();
    CBarsManager* pkBars = new CBarsManager;
    pkBars->AddRef();
    RefPtr<NiSourceTexture> spChecker = BarChecker();
    // The first frame builds the meshes; they take the effect's shader and
    // the checker as their base map once.
    for (uint32_t i = 0; i < BARS; i++)
    {
        const float* pf = &vecBars[i * FLOATS];
        pkBars->AddBar(pf, pf + 4, pf[3], pf[7], pf + 8);
    }
    pkBars->BuildGeometry();
    // Read once, since every frame hands over the same number of bars: at 42 to a mesh, 2,000 bars
    // take 48 meshes.
    const uint32_t uMeshes = pkBars->GetMeshCount();
    for (uint32_t k = 0; k < uMeshes; k++)
    {
        NiTriShape* pkMesh = pkBars->GetMesh(k);
        if (auto* pkTexturing = static_cast<NiTexturingProperty*>(pkMesh->GetPropertyByType(NiProperty::TEXTURING)))
            pkTexturing->SetBaseTexture(spChecker);
        pkShader->SetupGeometry(pkMesh);
        pkMesh->SetShader(pkShader);
        spRenderer->PrecacheGeometry(pkMesh);
    }
    // Uploads still pending from the precaching are done here, outside the timed loop, and not in
    // the first measured frame.
    spRenderer->FlushPendingGeometry();
    const ViewFrustum kFrustum = BarsFrustum();

    for (auto _ : state)
    {
        for (uint32_t i = 0; i < BARS; i++)
        {
            const float* pf = &vecBars[i * FLOATS];
            pkBars->AddBar(pf, pf + 4, pf[3], pf[7], pf + 8);
        }
        pkBars->BuildGeometry();
        spRenderer->BeginFrame();
        spRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
        spRenderer->SetCameraData(EYE, DIRECTION, UP, RIGHT, kFrustum, NiViewport());
        for (uint32_t k = 0; k < uMeshes; k++)
            if (NiTriShape* pkMesh = pkBars->GetMesh(k); pkMesh && !pkMesh->GetAppCulled())
                spRenderer->DrawShape(pkMesh);
        spRenderer->EndFrame();
        spRenderer->DisplayFrame();
        // Without this wait the time would cover only the queueing of commands and leave out the
        // drawing itself.
        pkDevice->Finish();
    }
    state.counters["meshes"] = double(uMeshes);
    // Items are bars and not frames, so the rates that main compares are bars per second.
    state.SetItemsProcessed(state.iterations() * BARS);
    // The renderer's buffers for the meshes go first, while both the meshes and the renderer still
    // exist.
    for (uint32_t k = 0; k < uMeshes; k++)
        spRenderer->GetObjectGroup()->RemoveGeometryData(pkBars->GetMesh(k)->GetModelData());
    pkBars->Release();
    spChecker = nullptr;
    delete pkFile;
    NiD3DXEffectLoader::ShutdownEffectLoader();
    // Cleared by hand: the pointer's own destructor would run only at the end of the function,
    // after the library's shutdown and UnloadD3D9.
    spRenderer = nullptr;
    if (bStartedHere)
        NiDX9RendererShutdown();
    NiDX9Renderer::UnloadD3D9();
}
// UseRealTime measures wall time, which includes waiting for the rasteriser's threads, and it adds
// the "/real_time" that main looks the results up by.
BENCHMARK(BM_BarsManagerFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A row-vector matrix as the effect stores it: one register per column.
void StoreColumns(const float* m, float* pfOut)
{
    // This is a transpose: the translation in elements 12 to 14 of the row-vector matrix lands in
    // elements 3, 7 and 11, the last of each of the first three registers.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            pfOut[r * 4 + c] = m[c * 4 + r];
}

void BM_HandWrittenGLBars(benchmark::State& state)
{
    std::vector<uint8_t> kStored;
    GpuShaderBlob kVertex, kPixel;
    if (!CompileBars(kStored, &kVertex, &kPixel))
    {
        state.SkipWithError("the bars effect was not compiled");
        return;
    }
    BenchGLWindow kWindow(state, WIDTH, HEIGHT);
    if (!kWindow.Ok())
        return;
    GpuGLFunctions& gl = kWindow.gl;
    GLuint uiProgram = gl.CreateProgram();
    GLuint uiVS = BenchCompileShader(gl, GL_VERTEX_SHADER, kVertex.kGlsl.c_str());
    GLuint uiPS = BenchCompileShader(gl, GL_FRAGMENT_SHADER, kPixel.kGlsl.c_str());
    gl.AttachShader(uiProgram, uiVS);
    gl.AttachShader(uiProgram, uiPS);
    gl.LinkProgram(uiProgram);
    const GLint iPosition = gl.GetAttribLocation(uiProgram, "a_POSITION0");
    const GpuShaderConstant* pkViewProj = kVertex.FindConstant("mViewProj");
    const GpuShaderConstant* pkInvView = kVertex.FindConstant("mInvView");
    const GpuShaderConstant* pkPoints = kVertex.FindConstant("vBarsPoints");
    // This also catches a failed link, because GetAttribLocation returns -1 for a program that
    // isn't linked.
    if (iPosition < 0 || !pkViewProj || !pkInvView || !pkPoints)
    {
        state.SkipWithError("the bars program lacks an input");
        return;
    }
    GLuint uiBlock = 0;
    gl.GenBuffers(1, &uiBlock);
    gl.BindBuffer(GL_UNIFORM_BUFFER, uiBlock);
    // The size comes from the compiled shader. The block starts as zeros; the matrices are written
    // once below and the bar records before each draw.
    std::vector<uint8_t> kBlock(kVertex.uiBlockSize);
    gl.BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kBlock.size()), kBlock.data(), GL_DYNAMIC_DRAW);
    if (!kVertex.kBlockName.empty())
        gl.UniformBlockBinding(uiProgram, gl.GetUniformBlockIndex(uiProgram, kVertex.kBlockName.c_str()), 0);
    // Uniform1i writes to the program in use, so this has to come before the sampler is set.
    gl.UseProgram(uiProgram);
    if (!kPixel.kSamplers.empty())
        gl.Uniform1i(gl.GetUniformLocation(uiProgram, kPixel.kSamplers[0].kName.c_str()), 0);

    // The camera's view (rows R, U, D and the eye's place) and projection,
    // as the renderer makes them; the inverse view's rows are R, U, D, E.
    const float afView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1000.0f, 1};
    // Maps depth to the range 0 to 1 after the divide by w = z: at z = 10 the result is 10 fQ - 10
    // fQ = 0, and at z = 5,000 it is 4,990 fQ / 5,000 = 1.
    const float fQ = FAR / (FAR - NEAR);
    const float afProj[16] = {1.0f / HALF_W, 0, 0, 0, 0, 1.0f / HALF_H, 0, 0, 0, 0, fQ, 1, 0, 0, -NEAR * fQ, 0};
    const float afInvView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1000.0f, 1};
    float afViewProj[16], afRegisters[16];
    // With row vectors the view comes first and the projection second.
    BenchMultiplyRows(afView, afProj, afViewProj);
    StoreColumns(afViewProj, afRegisters);
    gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(pkViewProj->uiOffset), 64, afRegisters);
    StoreColumns(afInvView, afRegisters);
    gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(pkInvView->uiOffset), 64, afRegisters);

    // One mesh of 42 quads: corner in x and y, the bar's first register in z.
    std::vector<float> vecCorners;
    std::vector<uint16_t> vecIndices;
    for (uint32_t i = 0; i < PER_MESH; i++)
    {
        // Each bar fills three registers, so quad 1 starts at register 3 and the last, quad 41, at
        // register 123.
        const float z = float(3 * i);
        vecCorners.insert(vecCorners.end(), {0, 0, z, 1, 0, z, 0, 1, z, 1, 1, z});
        // Four corners to a quad, so the highest index is 4 * 42 - 1 = 167, well within 16 bits.
        // The two triangles share the edge from v + 1 to v + 2.
        const uint16_t v = uint16_t(4 * i);
        vecIndices.insert(vecIndices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1),
                                             uint16_t(v + 3)});
    }
    GLuint uiArray = 0, auiBuffers[2] = {};
    gl.GenVertexArrays(1, &uiArray);
    gl.GenBuffers(2, auiBuffers);
    gl.BindVertexArray(uiArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, auiBuffers[0]);
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vecCorners.size() * sizeof(float)), vecCorners.data(), GL_STATIC_DRAW);
    // The vertex array records the index buffer's binding, so the array must be bound before this
    // and unbound before any other index buffer is bound.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, auiBuffers[1]);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(vecIndices.size() * sizeof(uint16_t)), vecIndices.data(),
                  GL_STATIC_DRAW);
    gl.EnableVertexAttribArray(GLuint(iPosition));
    gl.VertexAttribPointer(GLuint(iPosition), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    gl.BindVertexArray(0);
    const GLuint uiTexture = BenchCheckerTexture(gl);
    const std::vector<float> vecBars = BarFloats();

    for (auto _ : state)
    {
        gl.Viewport(0, 0, WIDTH, HEIGHT);
        gl.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        gl.ClearDepth(1.0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // All the bars lie in the plane z = 0, so with the depth test off the order of drawing
        // alone decides what lies on top.
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.UseProgram(uiProgram);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, uiTexture);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, uiBlock);
        gl.BindVertexArray(uiArray);
        for (uint32_t uFirst = 0; uFirst < BARS; uFirst += PER_MESH)
        {
            // The last batch is short: 47 full ones cover 1,974 bars and leave 26, which makes
            // 1,248 bytes of constants and 156 indices.
            const uint32_t uCount = BARS - uFirst < PER_MESH ? BARS - uFirst : PER_MESH;
            // Each batch overwrites the same constants. GL carries out commands in order, so a
            // draw sees the records uploaded just before it.
            gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(pkPoints->uiOffset), GLsizeiptr(uCount * FLOATS * 4),
                             &vecBars[uFirst * FLOATS]);
            // Always starts at the first quad, whose registers now hold the batch's first bar; a
            // short batch simply draws fewer quads.
            gl.DrawElementsBaseVertex(GL_TRIANGLES, GLsizei(6 * uCount), GL_UNSIGNED_SHORT, nullptr, 0);
        }
        gl.BindVertexArray(0);
        kWindow.Swap();
        gl.Finish();
    }
    state.SetItemsProcessed(state.iterations() * BARS);
    // The objects are deleted while the context still exists; kWindow destroys it when the
    // function returns.
    gl.DeleteBuffers(2, auiBuffers);
    gl.DeleteVertexArrays(1, &uiArray);
    gl.DeleteBuffers(1, &uiBlock);
    gl.DeleteTextures(1, &uiTexture);
    gl.DeleteProgram(uiProgram);
    gl.DeleteShader(uiVS);
    gl.DeleteShader(uiPS);
}
BENCHMARK(BM_HandWrittenGLBars)->Unit(benchmark::kMicrosecond)->UseRealTime();
}   // namespace

int main(int argc, char** argv)
{
    // The last argument keeps a value already set in the environment. This has to happen before
    // the first window initialises SDL video.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The software rasteriser's threads share the machine: both loops run in
    // turns, several times, and their medians are compared.
    std::vector<char*> kArgs = InterleavedRepetitionArgs(argc, argv);
    int iArgs = int(kArgs.size());
    benchmark::Initialize(&iArgs, kArgs.data());
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    // With repetitions the reporter keeps the median under this plain name. A benchmark left out
    // by a filter gives 0, and then no ratio is printed.
    const double dBars = kReporter.Rate("BM_BarsManagerFrame/real_time");
    const double dHand = kReporter.Rate("BM_HandWrittenGLBars/real_time");
    // Time per bar is the inverse of the rate, so the time ratio is the hand-written rate over the
    // manager's: 3 million against 2 million bars per second gives 1.50.
    if (dBars > 0 && dHand > 0)
        std::printf("2000 bars per frame: bars manager %.0f bars per second, hand-written GL loop %.0f bars per "
                    "second, time ratio %.2f x (goal: at most 1.50 x)\n",
                    dBars, dHand, dHand / dBars);
    return 0;
}
