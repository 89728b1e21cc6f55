// 2,000 static textured quads per frame drawn one by one through the
// renderer (DrawShape: skinning choice, group, the shader's render sequence,
// the device-state cache and the GL device) on the OpenGL backend, against a
// minimal hand-written GL loop over the same per-shape vertex and index
// buffers with the same programs' work: per shape one vertex array, four
// constant rows and one indexed draw. Both wait for the GL to finish each
// frame. Runs under SDL's offscreen driver unless SDL_VIDEODRIVER names
// another.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchGLQuads.h"
#include "bench/BenchGLWindow.h"
#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/hlsl/HlslCompiler.h"

namespace
{
constexpr uint32_t WIDTH = 640, HEIGHT = 480;
// The grid steps are 1.8 / 50 = 0.036 and 1.8 / 40 = 0.045 clip units, both larger than SIZE, so
// the quads never overlap and no pixel is shaded twice.
constexpr uint32_t COLUMNS = 50, ROWS = 40;   // 2,000 shapes
// Clip space spans 2 units, so a quad is 0.02 / 2 * 640 = 6.4 pixels wide and 4.8 high. Being this
// small, it keeps the pixel work low next to the submission cost.
constexpr float SIZE = 0.02f;                  // in clip units: a few pixels

// Clip position = x c0 + y c1 + z c2 + c3: the world matrix's rows.
const char* const VERTEX_HLSL = R"(
float4 c0 : register(c0);
float4 c1 : register(c1);
float4 c2 : register(c2);
float4 c3 : register(c3);
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT main(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = pos.x * c0 + pos.y * c1 + pos.z * c2 + c3;
    o.uv = uv;
    return o;
}
)";
const char* const PIXEL_HLSL = R"(
sampler2D s0 : register(s0);
float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv); }
)";

// Each row is x, y, z, u, v, 20 bytes without padding. The hand-written loop passes the array on
// as it is, while MakeQuad splits it into positions and texture coordinates.
const float QUAD[4][5] = {{0, 0, 0, 0, 1}, {SIZE, 0, 0, 1, 1}, {SIZE, SIZE, 0, 1, 0}, {0, SIZE, 0, 0, 0}};
// Two triangles that share the diagonal from corner 0 to corner 2.
const uint16_t QUAD_INDICES[6] = {0, 1, 2, 0, 2, 3};

// Used by both benchmarks, so the quads land in the same places. Shape 51 is in column 1 and row
// 1, at (-0.864, -0.855). The last column starts at 0.864, so its quads still end inside the clip
// range at 0.884.
Point3 ShapeOffset(uint32_t i)
{
    return Point3(-0.9f + 1.8f * float(i % COLUMNS) / COLUMNS, -0.9f + 1.8f * float(i / COLUMNS) / ROWS, 0.5f);
}

template <class T>
T* EngineArray(const T* pkValues, size_t uiCount)
{
    // The memory comes from the engine's container allocator because the array is handed over to
    // NiTriShapeData; nothing here frees it. It is raw memory, hence the placement new for each
    // value.
    T* pkArray = static_cast<T*>(NiContainerAlloc(sizeof(T) * uiCount));
    for (size_t i = 0; i < uiCount; i++)
        new (&pkArray[i]) T(pkValues[i]);
    return pkArray;
}

// Returns a new shape on which no reference is held yet; the caller has to store it in a RefPtr.
NiTriShape* MakeQuad(uint32_t i)
{
    Point3 akPositions[4];
    Point2 akTextures[4];
    for (uint32_t v = 0; v < 4; v++)
    {
        akPositions[v] = Point3(QUAD[v][0], QUAD[v][1], QUAD[v][2]);
        akTextures[v] = Point2(QUAD[v][3], QUAD[v][4]);
    }
    // 4 vertices and 2 triangles over 6 indices, with one set of texture coordinates. The two null
    // arrays are vertex data the shader does not read.
    NiTriShapeData* pkData = new NiTriShapeData(4, EngineArray(akPositions, 4), nullptr, nullptr,
                                                EngineArray(akTextures, 4), 1, 0, 2, EngineArray(QUAD_INDICES, 6));
    pkData->SetConsistency(NiGeometryData::CONSISTENCY_STATIC);
    pkData->SetKeepFlags(0xFF);
    NiTriShape* pkShape = new NiTriShape(pkData);
    pkShape->SetTranslate(ShapeOffset(i));
    // Comes after SetTranslate, so that the update works with the shape's final position.
    pkShape->Update(0.0f);
    return pkShape;
}

// A failed compile prints the compiler's messages and still returns the buffer. The caller treats
// an empty one as the failure.
std::vector<uint8_t> Compile(const char* pcSource, const char* pcTarget)
{
    std::vector<uint8_t> kCode;
    std::string kErrors;
    if (!HlslCompile(pcSource, strlen(pcSource), "main", pcTarget, kCode, kErrors))
        std::fprintf(stderr, "%s\n", kErrors.c_str());
    return kCode;
}

// One pass: programs and texture, the world matrix's rows as constants, the
// record's stream and indices.
class TexturedShader : public NiD3DShaderInterface
{
public:
    TexturedShader(GpuVertexShader* pkVertex, GpuPixelShader* pkPixel, GpuTexture* pkTexture)
        : m_pkVertex(pkVertex), m_pkPixel(pkPixel), m_pkTexture(pkTexture)
    {
    }
    // FirstPass and NextPass describe a single pass with constants, so the shader needs no pass
    // counter and one object can serve all 2,000 shapes.
    uint32_t FirstPass() override { return 1; }
    uint32_t NextPass() override { return 0; }
    int32_t SetupPass(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                      const NiEffectSet*, const Transform&, const SphereBound&) override
    {
        // Programs and texture go through the state cache. They are the same for every shape, so
        // after the first one these are repeated sets, the case the cache is there for.
        NiDX9DeviceState* pkState = GetRenderer()->GetDeviceState();
        pkState->SetVertexShader(m_pkVertex);
        pkState->SetPixelShader(m_pkPixel);
        pkState->SetTexture(0, m_pkTexture);
        return 0;
    }
    int32_t SetupTransforms(NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*, NiDX9GeometryBufferData*,
                            const NiPropertySet*, const NiEffectSet*, const Transform& kWorld,
                            const SphereBound&) override
    {
        // The model transform is set first because the next line reads the world matrix made from
        // it. Four rows of four floats go to c0 to c3. View and projection are never uploaded, so
        // the world translation is directly the clip position.
        GetRenderer()->SetModelTransform(kWorld, false);
        GetD3DDevice()->SetVertexShaderConstantF(0, &GetRenderer()->GetWorldMatrix().m[0][0], 4);
        return 0;
    }
    NiDX9GeometryBufferData* PrepareGeometry(NiGeometry*, NiSkinPartition::Partition*,
                                             NiDX9GeometryBufferData* pkRecord, const NiPropertySet*) override
    {
        // A null result means there is nothing to draw from: no record, no stream or no first
        // chunk. The tests run from left to right, so the chunk array is read only when a stream
        // exists.
        if (!pkRecord || !pkRecord->GetStreamCount() || !pkRecord->m_ppkChunks[0])
            return nullptr;
        GpuDevice* pkDevice = GetD3DDevice();
        // Buffers are bound directly on the device and not through the state cache, since each
        // shape may have its own. The stride comes from the record, so it follows the vertex
        // layout the renderer chose.
        pkDevice->SetStreamSource(0, pkRecord->m_ppkChunks[0]->m_pkBuffer, 0, pkRecord->m_puiStrides[0]);
        pkDevice->SetIndices(pkRecord->m_pkIndexBuffer);
        return pkRecord;
    }
    int32_t SetupPrograms(NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*, NiDX9GeometryBufferData* pkRecord,
                          const NiPropertySet*, const NiEffectSet*, const Transform&, const SphereBound&) override
    {
        // The record can be null, because PrepareGeometry returns null for geometry without
        // buffers.
        if (pkRecord)
            GetRenderer()->GetDeviceState()->SetFVF(pkRecord->m_uiFVF);
        return 0;
    }

private:
    // Plain pointers that this class does not release. The benchmark owns the objects and has to
    // keep them until the shader is gone.
    GpuVertexShader* m_pkVertex;
    GpuPixelShader* m_pkPixel;
    GpuTexture* m_pkTexture;
};

void BM_RendererDrawShapes(benchmark::State& state)
{
    // Anything loaded earlier is dropped first, so that Create asks the GL factory for its system.
    NiDX9Renderer::UnloadD3D9();
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    NiDX9RendererPtr spRenderer = NiDX9Renderer::Create(WIDTH, HEIGHT, NiDX9Renderer::USE_MULTITHREADED, nullptr,
                                                        nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
    if (!spRenderer)
    {
        state.SkipWithError(NiDX9Renderer::GetLastErrorString());
        return;
    }
    // The cast holds because the factory set above is the GL one. The concrete type is needed for
    // Finish.
    GpuGLDevice* pkDevice = static_cast<GpuGLDevice*>(spRenderer->GetD3DDevice());
    const std::vector<uint8_t> kVertexCode = Compile(VERTEX_HLSL, "vs_3_0");
    const std::vector<uint8_t> kPixelCode = Compile(PIXEL_HLSL, "ps_3_0");
    GpuVertexShader* pkVertex = nullptr;
    GpuPixelShader* pkPixel = nullptr;
    GpuTexture* pkTexture = nullptr;
    // The conditions stop at the first failure, so empty code never reaches the device, and the
    // benchmark is reported as skipped with an error.
    if (kVertexCode.empty() || kPixelCode.empty() ||
        GpuFailed(pkDevice->CreateVertexShader(kVertexCode.data(), uint32_t(kVertexCode.size()), &pkVertex)) ||
        GpuFailed(pkDevice->CreatePixelShader(kPixelCode.data(), uint32_t(kPixelCode.size()), &pkPixel)) ||
        GpuFailed(pkDevice->CreateTexture(8, 8, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pkTexture)))
    {
        state.SkipWithError("programs or texture not made");
        return;
    }
    GpuLockedRect kLocked;
    if (!GpuFailed(pkTexture->LockRect(0, &kLocked, nullptr, 0)))
    {
        // Rows are addressed through Pitch, in bytes, because a locked row may be longer than its
        // 8 * 4 = 32 bytes of texels. The parity of x + y gives the two-colour checker.
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(kLocked.pBits) + y * kLocked.Pitch)[x] =
                    (x + y) % 2 ? 0xFFFF8000u : 0xFF0080FFu;
        pkTexture->UnlockRect(0);
    }
    RefPtr<NiShader> spShader = new TexturedShader(pkVertex, pkPixel, pkTexture);
    static_cast<TexturedShader*>(spShader.Get())->Initialize(spRenderer);

    std::vector<RefPtr<NiTriShape>> kShapes;
    for (uint32_t i = 0; i < COLUMNS * ROWS; i++)
    {
        // The new shape goes straight into a RefPtr, which holds it until kShapes is cleared.
        kShapes.push_back(MakeQuad(i));
        kShapes.back()->SetShader(spShader);
        spRenderer->PrecacheGeometry(kShapes.back());
    }
    // Geometry still waiting is dealt with here, before timing starts, so its cost does not fall
    // on the first measured frame.
    spRenderer->FlushPendingGeometry();

    ViewFrustum kFrustum;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 1000.0f;
    // The eye sits at z = -10 and looks along +z. The shader ignores the camera, so these values
    // do not move the quads; they give the renderer a valid view.
    const Point3 kEye(0.0f, 0.0f, -10.0f), kDir(0.0f, 0.0f, 1.0f), kUp(0.0f, 1.0f, 0.0f), kRight(1.0f, 0.0f, 0.0f);
    for (auto _ : state)
    {
        spRenderer->BeginFrame();
        spRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
        spRenderer->SetCameraData(kEye, kDir, kUp, kRight, kFrustum, NiViewport());
        // Shapes are drawn directly, with no culling or sorting on this side, so the loop measures
        // the cost of DrawShape alone.
        for (NiTriShape* pkShape : kShapes)
            spRenderer->DrawShape(pkShape);
        spRenderer->EndFrame();
        spRenderer->DisplayFrame();
        // GL queues commands and returns early. Without this wait an iteration could end before
        // its drawing is done, and the time would cover little more than the queueing.
        pkDevice->Finish();
    }
    state.SetItemsProcessed(state.iterations() * COLUMNS * ROWS);
    // Released from user to used: the shapes hold the shader, the shader points at the programs
    // and texture, and these belong to the renderer's device. Unloading comes last, when no device
    // is left.
    kShapes.clear();
    spShader = nullptr;
    pkTexture->Release();
    pkPixel->Release();
    pkVertex->Release();
    spRenderer = nullptr;
    NiDX9Renderer::UnloadD3D9();
}
BENCHMARK(BM_RendererDrawShapes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a programmer writes by hand for the same quads.
void BM_HandWrittenGLShapes(benchmark::State& state)
{
    BenchGLWindow kWindow(state, WIDTH, HEIGHT);
    if (!kWindow.Ok())
        return;
    GpuGLFunctions& gl = kWindow.gl;
    // The same sum as in VERTEX_HLSL, with u_c[0] to u_c[3] in place of c0 to c3, so both sides do
    // equal work per vertex.
    const char* pcVertex = "#version 330 core\n"
                           "in vec3 a_POSITION0; in vec2 a_TEXCOORD0; uniform vec4 u_c[4]; out vec2 v_uv;\n"
                           "void main() { gl_Position = a_POSITION0.x * u_c[0] + a_POSITION0.y * u_c[1] +\n"
                           "  a_POSITION0.z * u_c[2] + u_c[3]; v_uv = a_TEXCOORD0; }\n";
    const char* pcPixel = "#version 330 core\n"
                          "uniform sampler2D s0; in vec2 v_uv; out vec4 o_color;\n"
                          "void main() { o_color = texture(s0, v_uv); }\n";
    GLuint uiProgram = gl.CreateProgram();
    GLuint uiVS = BenchCompileShader(gl, GL_VERTEX_SHADER, pcVertex);
    GLuint uiPS = BenchCompileShader(gl, GL_FRAGMENT_SHADER, pcPixel);
    gl.AttachShader(uiProgram, uiVS);
    gl.AttachShader(uiProgram, uiPS);
    gl.LinkProgram(uiProgram);
    // No layout is given in the shader text, so the linker chooses the locations and they can be
    // asked for only after LinkProgram.
    const GLint iPosition = gl.GetAttribLocation(uiProgram, "a_POSITION0");
    const GLint iTexture = gl.GetAttribLocation(uiProgram, "a_TEXCOORD0");
    GLint aiRows[4];
    // Each array element is looked up under its own name, "u_c[0]" to "u_c[3]", because the draw
    // loop sets the rows one by one.
    for (int r = 0; r < 4; r++)
        aiRows[r] = gl.GetUniformLocation(uiProgram, ("u_c[" + std::to_string(r) + "]").c_str());

    const GLuint uiTexture = BenchCheckerTexture(gl);
    const uint32_t uiShapes = COLUMNS * ROWS;
    BenchQuadArrays kQuads;
    kQuads.Make(gl, uiShapes, QUAD, sizeof(QUAD), QUAD_INDICES, sizeof(QUAD_INDICES), iPosition, iTexture);
    // Stays on for the life of the context, so it is set once, outside the loop.
    gl.Enable(GL_DEPTH_TEST);

    for (auto _ : state)
    {
        gl.Viewport(0, 0, WIDTH, HEIGHT);
        gl.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        gl.ClearDepth(1.0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl.UseProgram(uiProgram);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, uiTexture);
        for (uint32_t i = 0; i < uiShapes; i++)
        {
            const Point3 kOffset = ShapeOffset(i);
            // The first three rows form the identity and the fourth carries the offset. The
            // constant rows are sent again for each shape on purpose, to match the four rows the
            // renderer's shader uploads per draw.
            gl.Uniform4f(aiRows[0], 1.0f, 0.0f, 0.0f, 0.0f);
            gl.Uniform4f(aiRows[1], 0.0f, 1.0f, 0.0f, 0.0f);
            gl.Uniform4f(aiRows[2], 0.0f, 0.0f, 1.0f, 0.0f);
            gl.Uniform4f(aiRows[3], kOffset.x, kOffset.y, kOffset.z, 1.0f);
            gl.BindVertexArray(kQuads.kArrays[i]);
            // The vertex array remembers its index buffer, so the null pointer means offset 0 in
            // that buffer. Each shape has its own array, hence base vertex 0.
            gl.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
        }
        gl.BindVertexArray(0);
        kWindow.Swap();
        // The same wait as in the renderer's benchmark, so both times include the finished
        // drawing.
        gl.Finish();
    }
    state.SetItemsProcessed(state.iterations() * uiShapes);
    // GL objects can be deleted only while their context exists. kWindow is the first local and is
    // destroyed last, after all of these calls.
    kQuads.Delete(gl);
    gl.DeleteTextures(1, &uiTexture);
    gl.DeleteProgram(uiProgram);
    gl.DeleteShader(uiVS);
    gl.DeleteShader(uiPS);
}
BENCHMARK(BM_HandWrittenGLShapes)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    // The final 0 means do not overwrite, so a driver already named in the environment wins. It
    // has to be set before SDL starts its video part.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    // The suffix comes from UseRealTime in the registrations.
    const double dRenderer = kReporter.Rate("BM_RendererDrawShapes/real_time");
    const double dHand = kReporter.Rate("BM_HandWrittenGLShapes/real_time");
    // Time is the inverse of rate, so the time ratio is the hand-written rate over the renderer's:
    // 3 million against 2 million shapes per second prints 1.50 x, just within the goal.
    if (dRenderer > 0 && dHand > 0)
        std::printf("2,000 textured shapes per frame: renderer %.0f shapes per second, hand-written GL loop %.0f "
                    "shapes per second, time ratio %.2f x (goal: at most 1.50 x)\n",
                    dRenderer, dHand, dHand / dRenderer);
    return 0;
}
