// Frames of the map view at 1024 x 768 on the real device layer (llvmpipe on
// the offscreen video driver): a 128-cell map generated from the shipped
// Desert template, looked at from the game's camera, drawn through the map's
// own passes (reflection of the basins in view, the map's frame update with
// its shadow map, the depth pass, the main pass), then presented. Beside it,
// the peer: a plain hand-written GL loop drawing the same triangles (every
// terrain and water shape of the map) in the same passes and targets, one
// buffer per patch layer, unsorted, each layer culled by its box against the
// pass's view. Both wait for the GL at the frame's end.
// The goal is at most 1.5 x the plain loop's frame time.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/MapScene.h"
#include "Src/Common/Render/ShadowPass.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Game/App/CGameApp.h"
#include "bench/BenchGLWindow.h"
#include "bench/BenchTimesReporter.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/scenegraph/SceneTraversal.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"

namespace
{
// The same 1024 x 768 stands as literals in the Settings.ini text and in MAIN_FRAGMENT's division
// of gl_FragCoord, so a change here has to be made in those two places as well.
constexpr int WIDTH = 1024, HEIGHT = 768;
constexpr int CELLS = 128;
// Sizes of the plain loop's own shadow and reflection targets; nothing in MapSetup reads them.
constexpr int SHADOW_SIZE = 1024, REFLECTION_SIZE = 512;

// The map's triangles in world space, one list per patch layer, for the peer.
struct TLayerMesh
{
    std::vector<float> vecPositions;
    // 32 bits wide because the shapes of a whole layer are merged into one list, which may pass
    // the 65,536 vertices a 16-bit index can reach.
    std::vector<uint32_t> vecIndices;
    // The box starts inside out, so the first vertex sets both ends on each axis.
    float afMin[3] = {3e38f, 3e38f, 3e38f}, afMax[3] = {-3e38f, -3e38f, -3e38f};
};
// The view and the triangles are kept here as plain copies: MapSetup fills them and
// BM_PlainGLFrame reads them without touching the map's objects.
ViewFrustum s_kFrustum;
std::vector<TLayerMesh> s_vecLayers;
size_t s_uMapTriangles = 0;
Point3 s_kEye, s_kLook;
float s_fWaterLevel = 0.0f;

// Scene traversal callback that appends one shape's triangles to the TLayerMesh behind pvMesh.
// Nodes, and shapes without vertices or a triangle list, add nothing; the result is 1 either way.
int CollectTriangles(NiAVObject* pObject, const char*, void* pvMesh)
{
    auto* pShape = DynamicCast<NiTriShape>(pObject);
    auto* pData = pShape ? DynamicCast<NiTriShapeData>(pShape->GetModelData()) : nullptr;
    if (!pData || !pData->GetVertices() || !pData->GetTriList())
        return 1;
    TLayerMesh& kMesh = *static_cast<TLayerMesh*>(pvMesh);
    // Shape indices count from that shape's own first vertex, so they are shifted by the vertices
    // already in the layer. With 300 floats stored the base is 100, and the shape's index 5
    // becomes 105.
    const uint32_t uBase = uint32_t(kMesh.vecPositions.size() / 3);
    const Transform& kWorld = pShape->GetWorldTransform();
    for (uint16_t i = 0; i < pData->GetVertexCount(); i++)
    {
        // Scale, then rotation, then translation: the order matters, since baking the world
        // transform in lets the plain loop draw all layers with one matrix per pass.
        const Point3 kP = kWorld.m_Rotate * (pData->GetVertices()[i] * kWorld.m_fScale) + kWorld.m_Translate;
        kMesh.vecPositions.insert(kMesh.vecPositions.end(), {kP.x, kP.y, kP.z});
        const float af[3] = {kP.x, kP.y, kP.z};
        for (int k = 0; k < 3; k++)
        {
            kMesh.afMin[k] = std::min(kMesh.afMin[k], af[k]);
            kMesh.afMax[k] = std::max(kMesh.afMax[k], af[k]);
        }
    }
    // The active triangle count may be smaller than the list: 300 indices with 80 active triangles
    // give min(300, 240) = 240, so inactive triangles are left out of the peer too.
    const uint32_t uIndices = std::min<uint32_t>(pData->GetTriListLength(), 3u * pData->GetActiveTriangleCount());
    for (uint32_t i = 0; i < uIndices; i++)
        kMesh.vecIndices.push_back(uBase + pData->GetTriList()[i]);
    return 1;
}

class MapFrameApp : public CGameApp
{
public:
    using CGameApp::CGameApp;
};

// The application's running map: only its scene, for the frame's drawing.
class SceneOnlyMap : public IGameMap
{
public:
    // The scene is borrowed, not owned, so it has to outlive this object; ~MapSetup therefore
    // resets pGameMap before pScene.
    explicit SceneOnlyMap(IMapScene* pScene) : m_pScene(pScene) {}
    void UpdateFrame() override {}
    IGameEventQueue* GetEventQueue() override { return nullptr; }
    bool IsRunning() override { return true; }
    uint8_t GetPauseCount() override { return 0; }
    void SetPauseCount(uint8_t) override {}
    void BuildMinimap(bool) override {}
    bool IsMinimapReady() override { return true; }
    IMapScene* GetScene() override { return m_pScene; }

private:
    IMapScene* m_pScene;
};

// The application at 1024 x 768 with the generated map as its current one.
struct MapSetup
{
    // Works in stages, and a stage that fails stores its reason in strError and returns with bOk
    // still false. The destructor copes with a setup that stopped at any of these points.
    MapSetup()
    {
        // The renderer is unloaded and both factories are set before the application is created,
        // so that its device and events come from the GL and SDL layers.
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        CWaterBasin::ReleaseReflectionTexture();
        // mkdtemp writes the final name over the six X's, which is why this is a writable array
        // and not a pointer to a literal.
        char acDir[] = "/tmp/quandor_bench_map_frame_XXXXXX";
        if (!mkdtemp(acDir))
        {
            strError = "no temporary folder";
            return;
        }
        // Set only once the folder exists; the destructor takes an empty strDir to mean that there
        // is nothing to delete.
        strDir = acDir;
        std::string strCfg = strDir + "/Cfg";
        std::filesystem::create_directories(strCfg);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the application starts. Reflections are switched on here because their
        // pass is part of the measured frame.
        std::ofstream(strCfg + "/Settings.ini") << "start_fullscreen = 0\nrect_windowed = 0, 0, 1024x768\n"
                                                   "postprocess = 0\nreflections = 1\n";
        const std::string strLine = "-local_dir " + strDir + "/";
        pApp = std::make_unique<MapFrameApp>(strLine.c_str());
        if (!pApp->Create(nullptr, strLine.c_str()) || !pApp->Init())
        {
            strError = "the application did not start";
            return;
        }
        IMapHost* pHost = IMapHost::GetCurrent();
        if (!pHost)
        {
            strError = "no map host";
            return;
        }
        pHost->EnableShadows(true);
        // This setup holds one counted reference of its own, given back in the destructor after
        // the host has let go of the map.
        pMap = new CMap;
        pMap->AddRef();
        pHost->SetCurrentMap(pMap);
        pMap->ResetFactions();
        // Factions 1 and 2 are set up before the map is generated; faction 0 is left as
        // ResetFactions made it.
        for (int i = 1; i <= 2; i++)
        {
            CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(i));
            pFaction->Init(static_cast<uint8_t>(i), "player");
            pFaction->SetRace(1);
        }
        if (!pMap->GenerateRandomMap(CELLS, CELLS, "Desert"))
        {
            strError = "the Desert map was not generated";
            return;
        }
        pMap->SetReflections(true);
        // Entry 0 of the basin list is passed over, and an empty list skips the loop altogether.
        for (size_t i = 1; i < pMap->GetWaterBasins().size(); i++)
            pMap->GetWaterBasins()[i]->InitReflection();
        // The last basin stands for all of them: its level is the one plane in which the plain
        // loop mirrors its eye. Without basins the level stays 0.
        if (!pMap->GetWaterBasins().empty())
            s_fWaterLevel = pMap->GetWaterBasins().back()->GetWaterLevel();
        pMap->RebuildTerrainScene(true);
        pMap->GetSceneRoot(BaseMap::ROOT_MAP)->Update(0.0f);
        pMap->GetSceneRoot(BaseMap::ROOT_MAP)->UpdateProperties();
        pScene = std::make_unique<CMapScene>(pMap);
        pGameMap = std::make_unique<SceneOnlyMap>(pScene.get());
        pApp->SetMap(pGameMap.get());

        // The game's view: from the south, 45 degrees down, over the middle.
        const float fMid = pMap->GetWorldWidth() / 2.0f;
        s_kLook = Point3(fMid, fMid, 0.0f);
        // 3500 back and 3500 up give the 45 degrees, at a distance of about 4950 from the point
        // looked at.
        s_kEye = Point3(fMid, fMid - 3500.0f, 3500.0f);
        spCamera = new NiCamera;
        spCamera->SetTranslate(s_kEye);
        spCamera->Update(0.0f);
        spCamera->LookAt(s_kLook, Point3(0.0f, 0.0f, 1.0f));
        ViewFrustum kView;
        // Extents at distance 1: 0.5 to 0.375 is 4:3, the ratio of 1024 to 768, so the picture is
        // not stretched.
        kView.m_fLeft = -0.5f, kView.m_fRight = 0.5f;
        kView.m_fTop = 0.375f, kView.m_fBottom = -0.375f;
        kView.m_fNear = 10.0f, kView.m_fFar = 20000.0f;
        SetCameraFrustum(kView, spCamera);
        spCamera->Update(0.0f);
        spCamera->SetRenderer(pApp->GetRenderer());
        // The application's window and context are current at this point. They are remembered
        // because BM_PlainGLFrame opens a window of its own, after which BM_MapFrame has to switch
        // back.
        pWindow = SDL_GL_GetCurrentWindow();
        pContext = SDL_GL_GetCurrentContext();
        // One frame outside the timing: whether the shadow pass draws.
        pApp->SetShaderConstants(spCamera);
        // Runs after SetShaderConstants with the same camera; the result goes out as the
        // shadow_pass counter, which tells a run with shadows from one without.
        bShadows = RenderShadowMap(0.5f);
        // The frustum at the map's field of view, for the plain loop.
        s_kFrustum = spCamera->GetViewFrustum();
        // Reached only when every stage above succeeded, so both main and BM_MapFrame can rely on
        // this one flag.
        bOk = true;
    }
    // Takes things down from the user to the used: the application drops its map, then the
    // wrapper, the scene and the camera go, then the host's map and this setup's reference. The
    // shared reflection texture is released while the application still exists, and the renderer
    // is unloaded last.
    ~MapSetup()
    {
        if (pApp)
            pApp->SetMap(nullptr);
        pGameMap.reset();
        pScene.reset();
        spCamera = nullptr;
        // The host is cleared only if it still points at this map, so a map set by someone else
        // would stay.
        if (IMapHost* pHost = IMapHost::GetCurrent())
            if (pHost->GetCurrentMap() == pMap)
                pHost->SetCurrentMap(nullptr);
        if (pMap)
            pMap->Release();
        CWaterBasin::ReleaseReflectionTexture();
        if (pApp)
            pApp->Shutdown();
        pApp.reset();
        NiDX9Renderer::UnloadD3D9();
        if (!strDir.empty())
            std::filesystem::remove_all(strDir);
    }

    // The terrain and water of every patch, as the peer draws them.
    void Collect()
    {
        // Starting from empty lists lets Collect run again without doubling the triangles. It
        // reads pMap directly, so it may be called only when bOk is set.
        s_vecLayers.clear();
        s_uMapTriangles = 0;
        for (int y = 0; y < pMap->GetPatchesY(); y++)
            for (int x = 0; x < pMap->GetPatchesX(); x++)
                for (int eRoot : {CTerrainPatch::ROOT_TERRAIN, CTerrainPatch::ROOT_WATER})
                {
                    CTerrainPatch* pPatch = pMap->GetPatchAt(x, y);
                    NiNode* pRoot = pPatch ? pPatch->GetRoot(CTerrainPatch::ERoot(eRoot)) : nullptr;
                    if (!pRoot)
                        continue;
                    // One mesh per patch and root: a patch with both ground and water gives two
                    // entries, each with its own box for culling.
                    TLayerMesh kMesh;
                    TraverseScene(pRoot, &CollectTriangles, nullptr, &kMesh);
                    // Layers without triangles are dropped here, so InView never sees a box that
                    // is still inside out.
                    if (kMesh.vecIndices.empty())
                        continue;
                    s_uMapTriangles += kMesh.vecIndices.size() / 3;
                    s_vecLayers.push_back(std::move(kMesh));
                }
    }

    std::string strDir;
    std::unique_ptr<MapFrameApp> pApp;
    // Null until the map is made; from then on it carries the reference taken with AddRef.
    CMap* pMap = nullptr;
    std::unique_ptr<CMapScene> pScene;
    std::unique_ptr<SceneOnlyMap> pGameMap;
    RefPtr<NiCamera> spCamera;
    bool bOk = false;
    bool bShadows = false;
    std::string strError;
    SDL_Window* pWindow = nullptr;
    SDL_GLContext pContext = nullptr;
};

// Made once before the runs, so that either benchmark may run first.
std::unique_ptr<MapSetup> s_pSetup;

// Times the map view's frame. It needs s_pSetup, and reports the setup's own error text when that
// did not finish.
void BM_MapFrame(benchmark::State& state)
{
    if (!s_pSetup || !s_pSetup->bOk)
    {
        state.SkipWithError(s_pSetup ? s_pSetup->strError.c_str() : "the map view was not made");
        return;
    }
    MapSetup& kSetup = *s_pSetup;
    // The plain loop's context may have been the current one.
    SDL_GL_MakeCurrent(kSetup.pWindow, kSetup.pContext);
    NiDX9Renderer* pRenderer = kSetup.pApp->GetRenderer();
    // The cast holds because MapSetup installed GpuCreateGLSystem as the system factory before the
    // renderer was made.
    GpuGLDevice* pDevice = static_cast<GpuGLDevice*>(pRenderer->GetD3DDevice());
    // The reflection is drawn once per time: the clock runs on across calls.
    static float fTime = 1.0f;
    int iReflections = 0;
    for (auto _ : state)
    {
        fTime += 1.0f / 30.0f;
        // The application's own frame: reflections, constants with the
        // map's frame update and shadow map, the depth pass, the main pass.
        kSetup.pScene->UpdateReflectionTarget(kSetup.spCamera, fTime);
        // Summed over all frames and divided by the iteration count below: 120 reflections in 60
        // frames show as 2.
        iReflections += BaseMap::GetRenderedReflectionCount();
        kSetup.pApp->SetShaderConstants(kSetup.spCamera);
        // The two calls differ in the last argument alone: true for the depth pass, then false for
        // the main pass.
        kSetup.pApp->RenderScene(kSetup.spCamera, true, true);
        kSetup.pApp->RenderScene(kSetup.spCamera, true, false);
        pRenderer->DisplayFrame();
        pDevice->Finish();
    }
    state.counters["shadow_pass"] = kSetup.bShadows ? 1.0 : 0.0;
    state.counters["reflections"] = double(iReflections) / double(state.iterations());
    state.counters["map_triangles"] = double(s_uMapTriangles);
    state.SetItemsProcessed(state.iterations());
}

// Row-major 4 x 4 matrices applied to column vectors; the shader takes the rows.
struct TMat
{
    // Row i, column j is at m[i * 4 + j], so four consecutive floats are one row and fill one vec4
    // of the shader's uniforms.
    float m[16];
};
// Gives a times b, which applies b to a point first; a projection therefore goes in front and a
// view behind. The result starts at zero because the products are summed into it.
TMat Multiply(const TMat& a, const TMat& b)
{
    TMat r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                r.m[i * 4 + j] += a.m[i * 4 + k] * b.m[k * 4 + j];
    return r;
}
// The rows are the camera's right, up and backward axes, with the eye's offset in the last column.
// For the map's eye, f is (0, 0.707, -0.707), s is (1, 0, 0) and u is (0, 0.707, 0.707); the point
// looked at lands at z = -4950. The eye must differ from kAt, and kUp must not be parallel to the
// view, or a length of zero is divided by.
TMat LookAt(const Point3& kEye, const Point3& kAt, const Point3& kUp)
{
    Point3 f = kAt - kEye;
    f = f * (1.0f / std::sqrt(f.Dot(f)));
    Point3 s = f.Cross(kUp);
    s = s * (1.0f / std::sqrt(s.Dot(s)));
    const Point3 u = s.Cross(f);
    return TMat{{s.x, s.y, s.z, -s.Dot(kEye), u.x, u.y, u.z, -u.Dot(kEye), -f.x, -f.y, -f.z, f.Dot(kEye), 0, 0, 0,
                 1}};
}
// Half extents at distance 1.
TMat Frustum(float fHalfW, float fHalfH, float fNear, float fFar)
{
    return TMat{{1.0f / fHalfW, 0, 0, 0, 0, 1.0f / fHalfH, 0, 0, 0, 0, -(fFar + fNear) / (fFar - fNear),
                 -2.0f * fFar * fNear / (fFar - fNear), 0, 0, -1, 0}};
}
// A square box of 2 x fHalf a side; w stays 1, so a half of 5000 turns x = 2500 into 0.5 with no
// division.
TMat Ortho(float fHalf, float fNear, float fFar)
{
    return TMat{{1.0f / fHalf, 0, 0, 0, 0, 1.0f / fHalf, 0, 0, 0, 0, -2.0f / (fFar - fNear),
                 -(fFar + fNear) / (fFar - fNear), 0, 0, 0, 1}};
}

// Builds a program from two sources. Shaders deleted while attached are only marked, and GL frees
// them together with the program, so the caller has the program alone to delete.
GLuint Compile(GpuGLFunctions& gl, const char* pszVertex, const char* pszFragment)
{
    auto Stage = [&](GLenum eKind, const char* psz) {
        GLuint u = gl.CreateShader(eKind);
        gl.ShaderSource(u, 1, &psz, nullptr);
        gl.CompileShader(u);
        return u;
    };
    const GLuint uV = Stage(GL_VERTEX_SHADER, pszVertex), uF = Stage(GL_FRAGMENT_SHADER, pszFragment);
    const GLuint uProgram = gl.CreateProgram();
    gl.AttachShader(uProgram, uV);
    gl.AttachShader(uProgram, uF);
    gl.LinkProgram(uProgram);
    gl.DeleteShader(uV);
    gl.DeleteShader(uF);
    return uProgram;
}

// Shared by both programs. Each row is dotted with the point, which matches TMat's row-major
// layout without a transpose.
const char* const VERTEX = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform vec4 uMvp[4];
uniform vec4 uShadow[4];
out vec4 vShadow;
void main() {
    vec4 p = vec4(aPos, 1.0);
    gl_Position = vec4(dot(uMvp[0], p), dot(uMvp[1], p), dot(uMvp[2], p), dot(uMvp[3], p));
    vShadow = vec4(dot(uShadow[0], p), dot(uShadow[1], p), dot(uShadow[2], p), dot(uShadow[3], p));
})";
// Writes the depth as a grey value, which shows in the window's depth pass; the shadow target has
// no colour attachment to receive it.
const char* const DEPTH_FRAGMENT = R"(#version 330 core
out vec4 oColor;
void main() { oColor = vec4(gl_FragCoord.z); })";
const char* const MAIN_FRAGMENT = R"(#version 330 core
in vec4 vShadow;
uniform sampler2D uShadowMap;
uniform sampler2D uReflection;
out vec4 oColor;
void main() {
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    float lit = texture(uShadowMap, p.xy).r + 0.002 < p.z ? 0.5 : 1.0;
    vec4 refl = texture(uReflection, gl_FragCoord.xy / vec2(1024.0, 768.0));
    oColor = vec4(vec3(0.8, 0.7, 0.5) * lit, 1.0) * 0.75 + refl * 0.25;
})";

// Draws from the copied layers, eye and frustum, so it needs a successful Collect but no call into
// the map.
void BM_PlainGLFrame(benchmark::State& state)
{
    if (s_vecLayers.empty())
    {
        state.SkipWithError("the map's triangles were not collected");
        return;
    }
    BenchGLWindow kWindow(state, WIDTH, HEIGHT);
    if (!kWindow.Ok())
        return;
    GpuGLFunctions& gl = kWindow.gl;
    // One vertex array per patch layer.
    std::vector<GLuint> vecArrays(s_vecLayers.size()), vecBuffers(2 * s_vecLayers.size());
    gl.GenVertexArrays(GLsizei(vecArrays.size()), vecArrays.data());
    gl.GenBuffers(GLsizei(vecBuffers.size()), vecBuffers.data());
    for (size_t i = 0; i < s_vecLayers.size(); i++)
    {
        gl.BindVertexArray(vecArrays[i]);
        // Layer i owns buffers 2i for vertices and 2i + 1 for indices: layer 3 uses 6 and 7.
        gl.BindBuffer(GL_ARRAY_BUFFER, vecBuffers[2 * i]);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(s_vecLayers[i].vecPositions.size() * 4),
                      s_vecLayers[i].vecPositions.data(), GL_STATIC_DRAW);
        // The vertex array records this binding, so it has to be made while that array is bound;
        // drawing then needs only BindVertexArray.
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, vecBuffers[2 * i + 1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(s_vecLayers[i].vecIndices.size() * 4),
                      s_vecLayers[i].vecIndices.data(), GL_STATIC_DRAW);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    }
    // Unbound so that a later buffer binding cannot change the last layer's vertex array.
    gl.BindVertexArray(0);

    // Targets: the shadow map's depth, the reflection's colour and depth.
    GLuint auTextures[3] = {}, auFramebuffers[2] = {};
    gl.GenTextures(3, auTextures);
    gl.BindTexture(GL_TEXTURE_2D, auTextures[0]);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, SHADOW_SIZE, SHADOW_SIZE, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                  nullptr);
    gl.BindTexture(GL_TEXTURE_2D, auTextures[1]);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, REFLECTION_SIZE, REFLECTION_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.BindTexture(GL_TEXTURE_2D, auTextures[2]);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, REFLECTION_SIZE, REFLECTION_SIZE, 0, GL_DEPTH_COMPONENT,
                  GL_FLOAT, nullptr);
    // The default minifying filter reads mipmaps, and these textures have just level 0; without a
    // plain filter they would be incomplete and could not be sampled.
    for (GLuint u : auTextures)
    {
        gl.BindTexture(GL_TEXTURE_2D, u);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    gl.GenFramebuffers(2, auFramebuffers);
    gl.BindFramebuffer(GL_FRAMEBUFFER, auFramebuffers[0]);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, auTextures[0], 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, auFramebuffers[1]);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, auTextures[1], 0);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, auTextures[2], 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

    const GLuint uDepth = Compile(gl, VERTEX, DEPTH_FRAGMENT), uMain = Compile(gl, VERTEX, MAIN_FRAGMENT);
    // The map view's frustum.
    const ViewFrustum& f = s_kFrustum;
    // The right and top extents suffice because Frustum builds a symmetric view.
    const TMat kProjection = Frustum(f.m_fRight, f.m_fTop, f.m_fNear, f.m_fFar);
    const TMat kView = Multiply(kProjection, LookAt(s_kEye, s_kLook, Point3(0, 0, 1)));
    // The reflection: the eye mirrored in the water's plane.
    const Point3 kMirrorEye(s_kEye.x, s_kEye.y, 2.0f * s_fWaterLevel - s_kEye.z);
    // z becomes twice the level minus z. At a level of 40 the eye goes from 3500 to -3420 and the
    // point looked at from 0 to 80.
    const Point3 kMirrorLook(s_kLook.x, s_kLook.y, 2.0f * s_fWaterLevel - s_kLook.z);
    const TMat kReflection =
        Multiply(kProjection, LookAt(kMirrorEye, kMirrorLook, Point3(0, 0, 1)));
    // The sun 45 degrees up, an ortho view over the visible ground.
    const Point3 kSun = s_kLook + Point3(3000.0f, 3000.0f, 4243.0f);
    // The sun's offset is 4243 along the ground and 4243 up, 6000 from the point looked at, well
    // between the planes at 10 and 20000. The half extent of 5000 covers a square of 10000 a side.
    const TMat kShadow = Multiply(Ortho(5000.0f, 10.0f, 20000.0f), LookAt(kSun, s_kLook, Point3(0, 0, 1)));
    // An identity matrix: the shift to 0..1 is done in MAIN_FRAGMENT, so doing it here as well
    // would apply it twice.
    const TMat kBias{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Called once per pass, since both programs take their matrices anew. A uniform that a program
    // does not use has location -1, which GL ignores, so one function serves the depth and the
    // main program.
    auto Upload = [&](GLuint uProgram, const TMat& kMvp) {
        gl.UseProgram(uProgram);
        gl.Uniform4fv(gl.GetUniformLocation(uProgram, "uMvp"), 4, kMvp.m);
        gl.Uniform4fv(gl.GetUniformLocation(uProgram, "uShadow"), 4, Multiply(kBias, kShadow).m);
        gl.Uniform1i(gl.GetUniformLocation(uProgram, "uShadowMap"), 0);
        gl.Uniform1i(gl.GetUniformLocation(uProgram, "uReflection"), 1);
    };
    // A layer is left out when its box lies wholly outside one clip plane.
    auto InView = [](const TLayerMesh& kMesh, const TMat& kMvp) {
        // One bit for each of the six clip planes. A bit survives only if all eight corners lie
        // outside that plane: with every corner right of the view, bit 1 stays, uAll is 2 and the
        // layer is skipped. A box outside by way of different planes is still drawn, which costs
        // time but loses no triangles.
        uint32_t uAll = 0x3F;
        for (int c = 0; c < 8; c++)
        {
            // The three bits of c pick the box's end on each axis: c = 5 takes the largest x, the
            // smallest y and the largest z.
            const float p[4] = {c & 1 ? kMesh.afMax[0] : kMesh.afMin[0], c & 2 ? kMesh.afMax[1] : kMesh.afMin[1],
                                c & 4 ? kMesh.afMax[2] : kMesh.afMin[2], 1.0f};
            float q[4];
            for (int r = 0; r < 4; r++)
                q[r] = kMvp.m[r * 4] * p[0] + kMvp.m[r * 4 + 1] * p[1] + kMvp.m[r * 4 + 2] * p[2] + kMvp.m[r * 4 + 3];
            uint32_t uOut = 0;
            // Axis a uses bit 2a for below -w and bit 2a + 1 for above w. Comparing with w instead
            // of dividing by it keeps corners behind the eye from switching sides.
            for (int a = 0; a < 3; a++)
                uOut |= (q[a] < -q[3] ? 1u : 0u) << (2 * a) | (q[a] > q[3] ? 2u : 0u) << (2 * a);
            uAll &= uOut;
        }
        return uAll == 0;
    };
    // Counts over all passes and frames. The counter at the end is per frame, and with four
    // DrawAll calls in a frame it can reach four times map_triangles.
    size_t uDrawn = 0;
    auto DrawAll = [&](const TMat& kMvp) {
        for (size_t i = 0; i < s_vecLayers.size(); i++)
        {
            if (!InView(s_vecLayers[i], kMvp))
                continue;
            uDrawn += s_vecLayers[i].vecIndices.size() / 3;
            gl.BindVertexArray(vecArrays[i]);
            // The indices already count from the layer's first vertex, hence a base vertex of 0.
            gl.DrawElementsBaseVertex(GL_TRIANGLES, GLsizei(s_vecLayers[i].vecIndices.size()), GL_UNSIGNED_INT,
                                      nullptr, 0);
        }
    };
    gl.Enable(GL_DEPTH_TEST);
    for (auto _ : state)
    {
        // Reflection.
        gl.BindFramebuffer(GL_FRAMEBUFFER, auFramebuffers[1]);
        // The viewport is not part of a framebuffer, so it is set again after every change of
        // target.
        gl.Viewport(0, 0, REFLECTION_SIZE, REFLECTION_SIZE);
        gl.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Upload(uMain, kReflection);
        // Unit 1 is emptied because the reflection texture is the target of this pass, and a
        // texture must not be read while it is drawn into.
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        DrawAll(kReflection);
        // Shadow map.
        gl.BindFramebuffer(GL_FRAMEBUFFER, auFramebuffers[0]);
        gl.Viewport(0, 0, SHADOW_SIZE, SHADOW_SIZE);
        gl.Clear(GL_DEPTH_BUFFER_BIT);
        Upload(uDepth, kShadow);
        DrawAll(kShadow);
        // Depth pass and main pass into the window.
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, WIDTH, HEIGHT);
        gl.ClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        Upload(uDepth, kView);
        DrawAll(kView);
        gl.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        // Drops the colour and depth of the pass before it, so the main pass resolves its depth
        // afresh and the two window passes cost a full draw each.
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        Upload(uMain, kView);
        // The units match the sampler values set in Upload: 0 for the shadow map, 1 for the
        // reflection.
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, auTextures[0]);
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, auTextures[1]);
        DrawAll(kView);
        // Both textures are drawn into again in the next frame, so they are taken off their units
        // here.
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        kWindow.Swap();
        gl.Finish();
    }
    // The GL objects go while kWindow's context still exists; kWindow itself closes on return.
    gl.DeleteProgram(uDepth);
    gl.DeleteProgram(uMain);
    gl.DeleteFramebuffers(2, auFramebuffers);
    gl.DeleteTextures(3, auTextures);
    gl.DeleteBuffers(GLsizei(vecBuffers.size()), vecBuffers.data());
    gl.DeleteVertexArrays(GLsizei(vecArrays.size()), vecArrays.data());
    state.counters["map_triangles"] = double(s_uMapTriangles);
    state.counters["drawn_triangles"] = double(uDrawn) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// Statistic behind the "_fastest" entries that main asks for. An empty list gives 0, which main
// treats as no result.
double Fastest(const std::vector<double>& kValues)
{
    return kValues.empty() ? 0.0 : *std::min_element(kValues.begin(), kValues.end());
}

// UseRealTime appends "/real_time" to the name and the statistic adds "_fastest"; main's lookups
// spell out both, so they have to change together.
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("fastest", Fastest);
BENCHMARK(BM_PlainGLFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("fastest", Fastest);

// Makes the base class's Time callable from main.
class FrameReporter : public BenchTimesReporter
{
public:
    using BenchTimesReporter::Time;
};
} // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a driver already chosen in the environment. It has to come before
    // MapSetup, which starts the application.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The software rasteriser's threads share the machine: both loops run in
    // turns, several times, and their medians are compared.
    std::vector<char*> kArgs = InterleavedRepetitionArgs(argc, argv);
    int iArgs = int(kArgs.size());
    benchmark::Initialize(&iArgs, kArgs.data());
    s_pSetup = std::make_unique<MapSetup>();
    // Collect walks pMap's patches, which are complete only after a successful setup.
    if (s_pSetup->bOk)
        s_pSetup->Collect();
    FrameReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    // Taken down here rather than at static destruction, so that the application shuts down while
    // the program's other globals still exist.
    s_pSetup.reset();
    const double dMap = kReporter.Time("BM_MapFrame/real_time");
    const double dPlain = kReporter.Time("BM_PlainGLFrame/real_time");
    // A benchmark left out by a filter or skipped has no positive time; the line is then not
    // printed, and nothing is divided by zero. 30 ms against 20 ms prints 1.50 x.
    if (dMap > 0 && dPlain > 0)
        std::printf("map frames: map view %.2f ms, plain GL loop %.2f ms, time ratio %.2f x (goal: at most 1.50 x)\n",
                    dMap, dPlain, dMap / dPlain);
    const double dMapBest = kReporter.Time("BM_MapFrame/real_time_fastest");
    const double dPlainBest = kReporter.Time("BM_PlainGLFrame/real_time_fastest");
    if (dMapBest > 0 && dPlainBest > 0)
        std::printf("fastest repetitions: map view %.2f ms, plain GL loop %.2f ms, time ratio %.2f x\n", dMapBest,
                    dPlainBest, dMapBest / dPlainBest);
    // The ratio is printed, not enforced: missing the goal does not change the exit code.
    return 0;
}
