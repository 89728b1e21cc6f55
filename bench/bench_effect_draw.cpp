// 500 textured quads per frame drawn one by one through an effect-file
// technique (the effect shader's pass sequence, parameter values, the
// effect runtime and its state manager over the device-state and constant
// caches, the GL device) against a hand-written GL loop running the same
// GLSL that the effect's passes were compiled to: per shape one vertex
// array, one constant-block update and one indexed draw. Both wait for the
// GL to finish each frame. Runs under SDL's offscreen driver unless
// SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuShaderBlob.h"

namespace
{
constexpr uint32_t WIDTH = 640, HEIGHT = 480;
constexpr uint32_t COLUMNS = 25, ROWS = 20;   // 500 shapes
// Neighbouring quads never overlap: ShapeOffset spaces them 9 / 25 = 0.36 apart in x and 9 / 20 =
// 0.45 in y, both wider than 0.2.
constexpr float SIZE = 0.2f;

// The vector stands on the left of mul, so a translation sits in the matrix's last row; the
// hand-written loop builds its matrices the same way. Its attribute names a_POSITION0 and
// a_TEXCOORD0 follow the semantics of VS, and "WorldViewProj" is looked up by name, so renaming
// either here breaks that loop too.
const char* const EFFECT = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap < string NTM = "base"; >;
sampler2D BaseSampler = sampler_state { Texture = (BaseMap); MinFilter = POINT; MagFilter = POINT; MipFilter = NONE; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT VS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = mul(float4(pos, 1.0), WorldViewProj);
    o.uv = uv;
    return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(BaseSampler, uv); }
technique Quads < string shadername = "quads"; >
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
)";

// Each row is x, y, z, u, v. The v coordinate runs against y: the bottom corners carry 1 and the
// top ones 0. MakeQuad splits the rows into separate arrays, while the hand-written loop hands the
// table over interleaved, so both draw the same corners.
const float QUAD[4][5] = {{0, 0, 0, 0, 1}, {SIZE, 0, 0, 1, 1}, {SIZE, SIZE, 0, 1, 0}, {0, SIZE, 0, 0, 0}};
// Two triangles share the diagonal from corner 0 to corner 2 and wind the same way.
const uint16_t QUAD_INDICES[6] = {0, 1, 2, 0, 2, 3};

Point3 ShapeOffset(uint32_t i)
{
    // The column is i % 25 and the row i / 25, an integer division made before the cast, so a
    // whole row shares one y. Shape 27 is column 2, row 1 and lands at x = -4.5 + 18 / 25 = -3.78,
    // y = -4.5 + 9 / 20 = -4.05. The last shape, 499, lands at (4.14, 4.05).
    return Point3(-4.5f + 9.0f * float(i % COLUMNS) / COLUMNS, -4.5f + 9.0f * float(i / COLUMNS) / ROWS, 0.0f);
}

// Copies a plain array into storage from the engine's container allocator. The caller takes over
// the result; as it doesn't come from new[], delete[] is not its counterpart.
template <class T>
T* EngineArray(const T* pkValues, size_t uiCount)
{
    T* pkArray = static_cast<T*>(NiContainerAlloc(sizeof(T) * uiCount));
    // The storage is raw and holds no T yet, so each element is copy-constructed in place instead
    // of assigned.
    for (size_t i = 0; i < uiCount; i++)
        new (&pkArray[i]) T(pkValues[i]);
    return pkArray;
}

NiSourceTexture* Checker()
{
    NiPixelData* pkPixels = NiPixelData::Create(8, 8, NiPixelLayout::RGBA32);
    for (uint32_t t = 0; t < 64; t++)
    {
        // Four bytes per texel and rows of 8 texels without padding, so texel t starts at byte t *
        // 4.
        uint8_t* pc = pkPixels->GetPixels() + t * 4;
        // Column plus row decides the square: t = 1 gives 1 + 0, odd, while t = 9 gives 1 + 1,
        // even, so the colours alternate along rows and down columns.
        const bool bOdd = (t % 8 + t / 8) % 2 != 0;
        pc[0] = bOdd ? 0xFF : 0x00;
        pc[1] = 0x80;
        pc[2] = bOdd ? 0x00 : 0xFF;
        pc[3] = 0xFF;
    }
    // The effect samples with MipFilter = NONE and each texel has alpha 0xFF, so neither mipmaps
    // nor an alpha channel would change the picture.
    TexturePrefs kPrefs;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_NONE;
    return NiSourceTexture::Create(kPrefs, pkPixels);
}

// Each call makes its own geometry data, so the 500 shapes share no vertex data; only the
// texturing property is common to them. The caller has to put the returned pointer into a RefPtr.
NiTriShape* MakeQuad(uint32_t i, NiTexturingProperty* pkTexturing)
{
    Point3 akPositions[4];
    Point2 akTextures[4];
    for (uint32_t v = 0; v < 4; v++)
    {
        akPositions[v] = Point3(QUAD[v][0], QUAD[v][1], QUAD[v][2]);
        akTextures[v] = Point2(QUAD[v][3], QUAD[v][4]);
    }
    // The position and texture arrays above are locals that end with this call, so the geometry
    // data is given engine-allocated copies, the indices included.
    NiTriShapeData* pkData = new NiTriShapeData(4, EngineArray(akPositions, 4), nullptr, nullptr,
                                                EngineArray(akTextures, 4), 1, 0, 2, EngineArray(QUAD_INDICES, 6));
    pkData->SetConsistency(NiGeometryData::CONSISTENCY_STATIC);
    pkData->SetKeepFlags(0xFF);
    NiTriShape* pkShape = new NiTriShape(pkData);
    pkShape->SetTranslate(ShapeOffset(i));
    pkShape->AttachProperty(pkTexturing);
    // Both updates follow the translation and the property, because they carry those settings into
    // the state the shape is drawn with. A later change to either would need its update again.
    pkShape->Update(0.0f);
    pkShape->UpdateProperties();
    return pkShape;
}

void SetCamera(NiDX9Renderer& kRenderer)
{
    // The camera stands at z = -10 and looks along +z, so the quads at z = 0 are 10 units away,
    // well between the near plane at 1 and the far plane at 100.
    ViewFrustum kFrustum;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 100.0f;
    kRenderer.SetCameraData(Point3(0, 0, -10), Point3(0, 0, 1), Point3(0, 1, 0), Point3(1, 0, 0), kFrustum,
                            NiViewport());
}

// The effect compiled once; its pass programs, for the hand-written loop.
bool CompileEffect(std::vector<uint8_t>& kStored, GpuShaderBlob& kVertex, GpuShaderBlob& kPixel)
{
    GpuEffectCompiler* pkCompiler = nullptr;
    std::string kErrors;
    if (GpuFailed(GpuCreateEffectCompiler(EFFECT, strlen(EFFECT), nullptr, nullptr, 0, &pkCompiler, kErrors)))
    {
        std::fprintf(stderr, "%s\n", kErrors.c_str());
        return false;
    }
    // The compiler exists from here on, so each later way out has to release it; the failure above
    // returns before there is one.
    const bool bCompiled = pkCompiler->CompileEffect(0, kStored, kErrors);
    if (!bCompiled)
    {
        std::fprintf(stderr, "%s\n", kErrors.c_str());
        pkCompiler->Release();
        return false;
    }
    // The pass programs, for the hand-written loop.
    GpuEffectPassDesc kPass;
    // Only pass 0 of technique 0 is asked for, which is the single pass EFFECT declares.
    const bool bPass = !GpuFailed(pkCompiler->GetPassDesc(pkCompiler->GetPass(pkCompiler->GetTechnique(0), 0), &kPass));
    uint32_t uiSize = 0, uiVersion = 0;
    // The order of the chain matters: each header call fills uiSize, which the read after it
    // consumes, and the pixel program then reuses the variable. If the pass description failed,
    // its pointers are not touched.
    bool bRead = bPass && GpuShaderBlobHeader(kPass.pVertexShaderFunction, uiSize, uiVersion) &&
                 GpuShaderBlobRead(kPass.pVertexShaderFunction, uiSize, kVertex) &&
                 GpuShaderBlobHeader(kPass.pPixelShaderFunction, uiSize, uiVersion) &&
                 GpuShaderBlobRead(kPass.pPixelShaderFunction, uiSize, kPixel);
    // The release waits until both blobs have been read, since the pass description only gave
    // pointers to the programs.
    pkCompiler->Release();
    if (!bRead)
        std::fprintf(stderr, "the pass programs could not be read\n");
    return bRead;
}

void BM_EffectTechniqueShapes(benchmark::State& state)
{
    // Source textures are converted by the loader; the renderer library
    // brings the vertex converters the declarations pack with.
    if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
        NiImageLoaderBase::SetLoader(new NiImageLoader);
    NiDX9Renderer::UnloadD3D9();
    // The factory is set before Create, so that the renderer is built on the GL system. The
    // unchecked cast to GpuGLDevice below depends on it.
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    // Asked before the startup call, which is made either way, so that the end of the run shuts
    // the library down only if it was not already running.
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
    GpuShaderBlob kVertex, kPixel;
    GpuEffect* pkEffect = nullptr;
    std::string kErrors;
    // The effect is created only after the compile has filled kStored. The two blobs are not used
    // in this benchmark, and all of this happens before the timed loop.
    if (!CompileEffect(kStored, kVertex, kPixel) ||
        GpuFailed(GpuCreateEffect(pkDevice, kStored.data(), kStored.size(), nullptr, nullptr, 0, &pkEffect, kErrors)))
    {
        state.SkipWithError("effect not made");
        return;
    }
    auto* pkFile = new NiD3DXEffectFile;
    pkFile->SetName("quads.fx");
    pkFile->SetEffect(pkEffect, pkDevice);
    // Gives up the reference obtained from GpuCreateEffect; pkEffect is not used after this.
    pkEffect->Release();
    NiD3DXEffectTechnique* pkTechnique = pkFile->GetTechniqueSets().GetTechnique("quads", 0);
    // A missing technique turns into a null shader, so one check covers a failed lookup, a missing
    // shader and a failed Initialize.
    NiD3DXEffectShader* pkShader = pkTechnique ? pkTechnique->GetShader(spRenderer) : nullptr;
    if (!pkShader || !pkShader->Initialize(spRenderer))
    {
        state.SkipWithError("technique gives no shader");
        delete pkFile;
        return;
    }
    // One property, and so one texture, serves all the shapes; only the geometry and the transform
    // differ from draw to draw.
    RefPtr<NiTexturingProperty> spTexturing = new NiTexturingProperty(Checker());
    std::vector<RefPtr<NiTriShape>> kShapes;
    for (uint32_t i = 0; i < COLUMNS * ROWS; i++)
    {
        kShapes.push_back(MakeQuad(i, spTexturing));
        // The shape goes through the shader's geometry setup before the shader is attached and
        // before precaching.
        pkShader->SetupGeometry(kShapes.back());
        kShapes.back()->SetShader(pkShader);
        spRenderer->PrecacheGeometry(kShapes.back());
    }
    // Geometry queued by the precache calls is dealt with here, so that its cost does not fall
    // into the first timed frame.
    spRenderer->FlushPendingGeometry();

    for (auto _ : state)
    {
        spRenderer->BeginFrame();
        spRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
        SetCamera(*spRenderer);
        for (NiTriShape* pkShape : kShapes)
            spRenderer->DrawShape(pkShape);
        spRenderer->EndFrame();
        spRenderer->DisplayFrame();
        // GL calls may return before the work is done; waiting here puts the whole frame into the
        // measured time, as gl.Finish does in the other loop.
        pkDevice->Finish();
    }
    // Counts shapes instead of frames, which makes the reported rate shapes per second.
    state.SetItemsProcessed(state.iterations() * COLUMNS * ROWS);
    // Teardown runs from user to used: the geometry leaves the renderer while the shapes still
    // exist, the shapes go before the file whose shader they were given, and the renderer
    // reference is dropped after the loader has shut down.
    for (NiTriShape* pkShape : kShapes)
        spRenderer->GetObjectGroup()->RemoveGeometryData(pkShape->GetModelData());
    kShapes.clear();
    spTexturing = nullptr;
    delete pkFile;
    NiD3DXEffectLoader::ShutdownEffectLoader();
    spRenderer = nullptr;
    if (bStartedHere)
        NiDX9RendererShutdown();
    NiDX9Renderer::UnloadD3D9();
}
// Real time counts the waits in Finish, which CPU time could miss. It also appends "/real_time" to
// the run's name, and main looks the rate up under that name.
BENCHMARK(BM_EffectTechniqueShapes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same pass programs' GLSL, driven by hand.
void BM_HandWrittenGLSameGLSL(benchmark::State& state)
{
    std::vector<uint8_t> kStored;
    GpuShaderBlob kVertex, kPixel;
    // Compiling needs no GL context, so it comes before the window is made.
    if (!CompileEffect(kStored, kVertex, kPixel))
    {
        state.SkipWithError("effect not compiled");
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
    // Attribute locations are fixed by linking, so they can only be asked for after LinkProgram.
    const GLint iPosition = gl.GetAttribLocation(uiProgram, "a_POSITION0");
    const GLint iTexture = gl.GetAttribLocation(uiProgram, "a_TEXCOORD0");
    const GpuShaderConstant* pkMatrix = kVertex.FindConstant("WorldViewProj");
    GLuint uiBlock = 0;
    gl.GenBuffers(1, &uiBlock);
    gl.BindBuffer(GL_UNIFORM_BUFFER, uiBlock);
    // The fallback of 64 bytes holds one 4x4 float matrix. The vector starts zeroed, and the loop
    // later overwrites just the matrix's part of the buffer.
    std::vector<uint8_t> kBlock(kVertex.uiBlockSize ? kVertex.uiBlockSize : 64);
    gl.BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kBlock.size()), kBlock.data(), GL_DYNAMIC_DRAW);
    // Ties the program's block to binding point 0, the point the loop attaches uiBlock to. A
    // vertex program without a named block skips this.
    if (!kVertex.kBlockName.empty())
    {
        const GLuint uiIndex = gl.GetUniformBlockIndex(uiProgram, kVertex.kBlockName.c_str());
        gl.UniformBlockBinding(uiProgram, uiIndex, 0);
    }
    gl.UseProgram(uiProgram);
    // Uniform1i writes to the program in use, so UseProgram has to come first. The 0 is the
    // texture unit, matching GL_TEXTURE0 in the loop.
    if (!kPixel.kSamplers.empty())
        gl.Uniform1i(gl.GetUniformLocation(uiProgram, kPixel.kSamplers[0].kName.c_str()), 0);

    const GLuint uiTexture = BenchCheckerTexture(gl);
    const uint32_t uiShapes = COLUMNS * ROWS;
    BenchQuadArrays kQuads;
    kQuads.Make(gl, uiShapes, QUAD, sizeof(QUAD), QUAD_INDICES, sizeof(QUAD_INDICES), iPosition, iTexture);
    gl.Enable(GL_DEPTH_TEST);
    // A projection of the same scale as the renderer's camera.
    const float afViewProj[16] = {0.1f, 0, 0, 0, 0, 0.13f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0.5f, 1};

    for (auto _ : state)
    {
        gl.Viewport(0, 0, WIDTH, HEIGHT);
        gl.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        gl.ClearDepth(1.0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl.UseProgram(uiProgram);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, uiTexture);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, uiBlock);
        for (uint32_t i = 0; i < uiShapes; i++)
        {
            const Point3 kOffset = ShapeOffset(i);
            // The translation fills the last row, elements 12 to 14, to suit the row vector in the
            // shader's mul.
            const float afWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, kOffset.x, kOffset.y, kOffset.z, 1};
            float afWVP[16];
            BenchMultiplyRows(afWorld, afViewProj, afWVP);
            // One register per HLSL column, as the effect stores a column-major matrix.
            float afRegisters[16];
            // Transposes the product: register r takes column r. The x translation, element 12 of
            // afWVP, goes to afRegisters[3], so for shape 0 the first register ends in -4.5 * 0.1
            // = -0.45.
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    afRegisters[r * 4 + c] = afWVP[c * 4 + r];
            // FindConstant may yield null, and then no matrix is uploaded. The 64 bytes are the 16
            // floats of afRegisters.
            if (pkMatrix)
                gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(pkMatrix->uiOffset), 64, afRegisters);
            // The vertex array carries its attribute and index buffer bindings, so the draw's null
            // pointer means offset 0 in that index buffer.
            gl.BindVertexArray(kQuads.kArrays[i]);
            gl.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
        }
        gl.BindVertexArray(0);
        kWindow.Swap();
        gl.Finish();
    }
    state.SetItemsProcessed(state.iterations() * uiShapes);
    // The GL objects are deleted while kWindow is still in scope, since the calls need its
    // context.
    kQuads.Delete(gl);
    gl.DeleteBuffers(1, &uiBlock);
    gl.DeleteTextures(1, &uiTexture);
    gl.DeleteProgram(uiProgram);
    gl.DeleteShader(uiVS);
    gl.DeleteShader(uiPS);
}
BENCHMARK(BM_HandWrittenGLSameGLSL)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    // This has to run before a benchmark opens a window; the final 0 keeps a value that is already
    // set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dEffect = kReporter.Rate("BM_EffectTechniqueShapes/real_time");
    const double dHand = kReporter.Rate("BM_HandWrittenGLSameGLSL/real_time");
    // A run left out by a filter has no positive rate, and the summary is then skipped. The rates
    // are divided the other way round to give a time ratio: 1,000,000 shapes per second by hand
    // against 500,000 through the technique prints 2.00.
    if (dEffect > 0 && dHand > 0)
        std::printf("500 textured shapes per frame: technique %.0f shapes per second, hand-written GL loop %.0f "
                    "shapes per second, time ratio %.2f x (goal: at most 2.00 x)\n",
                    dEffect, dHand, dHand / dEffect);
    return 0;
}
