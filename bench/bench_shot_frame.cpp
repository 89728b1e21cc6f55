// 2,000 live tracers, 200 muzzle flashes and 100 instant-shot beams per
// frame through the instance manager (updated, their holders' batches drawn
// by the shipped "_Tracer", "_Muzzle" and "_Shot" effects through the effect
// runtime and the GL device) against a hand-written GL loop of the same
// instances: the GLSL the effects' passes compile to, one copy mesh per
// kind, and per holder one constant upload from the holders' own float
// arrays and one indexed draw. Both wait for the GL to finish each frame.
// Runs under SDL's offscreen driver unless SDL_VIDEODRIVER names another.
// The goal is at most 1.5 x the hand-written loop's frame time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Game/Presentation/InstanceHolders.h"
#include "Src/Game/Presentation/ShotInstancing.h"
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
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarTree.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuShaderBlob.h"

namespace
{
// Draws the same shot effects along two paths and compares their frame rates. TShotBenchWorld
// parses the descriptions, fills a CInstanceManager with tracers, flashes and beams, and updates
// it once; both benchmarks start from such a world. BM_ShotManagerFrame updates the manager and
// draws its batches through the renderer each frame, while BM_HandWrittenGLShots copies the
// holders' float arrays once and replays them with direct GL calls. The kinds table, shapes and
// camera constants are shared, so a change to them reaches both sides. main runs the two in turns
// and prints the ratio.
constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr uint32_t TRACERS = 2000, FLASHES = 200, BEAMS = 100;
// The camera 1,000 units before the z = 0 plane, looking along +z.
const Point3 EYE(0.0f, 0.0f, -1000.0f), DIRECTION(0.0f, 0.0f, 1.0f), UP(0.0f, 1.0f, 0.0f), RIGHT(1.0f, 0.0f, 0.0f);
// The half extents apply at distance 1, in the 4:3 shape of the window. At the z = 0 plane, 1,000
// units away, the view therefore reaches 500 units to each side and 375 up and down, and the
// instances are laid out within that.
constexpr float NEAR = 10.0f, FAR = 5000.0f, HALF_W = 0.5f, HALF_H = 0.375f;

// Each entry gives a type, a name and its settings. The names are looked up again in
// TShotBenchWorld and must match there. The very long ttl and duration values, like the 100000
// passed with the tracers and flashes, are there to keep the instance count steady through a run.
const char* const SHOT_BENCH_DESCS = R"(
trace Streak {
	model = "strip"
	ttl = 100000
	length = 20
	length_end = 20
	velocity = 0.1
}
muzzle_fx Flash {
	model = "cross"
	frequency = 12
	active_fraction = 60
	active_variation = 20
	length_variation = 20
	width_variation = 10
	scale = 12
	frames = 4
}
instant_shot Beam {
	model = "beam"
	duration = 100000
	travel_start = 100
	travel_end = 100
	time_fraction_to_lag_end = 50
	width = 4
	color_alpha {
		0 = 255
		100 = 0
	}
}
)";

// The kinds as the benchmarks draw them: effect file, technique, array,
// floats a copy reads, the copy shape's vertices and triangles.
struct TShotBenchKind
{
    const char* m_pszFile;
    const char* m_pszTechnique;
    // Looked up in the compiled effect by both benchmarks, so it has to be the technique's name in
    // the effect file.
    const char* m_pszArray;
    // Selects the holders in GetHolders, and in the hand-written loop also the shape and the
    // number of copies in the mesh.
    int m_iKind;
    // Divides a holder's array length to give its copies: 512 floats at 8 each are 64 tracers.
    uint32_t m_uFloats;
};
// The position in this table is the index of the shaders, blobs and programs in both benchmarks,
// and it is also the drawing order. The array name serves twice: as a constant in the vertex
// program and as the name of the extra data on a holder's batch.
const TShotBenchKind s_aShotBenchKinds[3] = {
    {"_Tracer.fx", "_Tracer", "vTracePoints", SHOT_TRACE, 8},
    {"_Muzzle.fx", "_Muzzle", "mFlashWorld", SHOT_MUZZLE, 16},
    {"_Shot.fx", "_Shot", "vShotPoints", SHOT_INSTANT, 16},
};

// The cross is two unit quads that share the z axis, one across x and one across y, each running
// from z 0 to 1. The other shape is a single quad in the xy plane with y from 0 to 1.
// ShotBenchList indexes these points by position, so the two functions must change together.
std::vector<Point3> ShotBenchShape(bool bCross)
{
    if (bCross)
        return {{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 1}, {0.5f, 0, 1},
                {0, -0.5f, 0}, {0, 0.5f, 0}, {0, -0.5f, 1}, {0, 0.5f, 1}};
    return {{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 1, 0}, {0.5f, 1, 0}};
}

// Two triangles per quad. The second half of the cross's list is the first half with 4 added,
// because its second quad begins at point 4.
std::vector<uint16_t> ShotBenchList(bool bCross)
{
    if (bCross)
        return {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    return {0, 1, 2, 2, 1, 3};
}

// Builds a one-shape model with a white texture and returns its new root node, which
// CBenchShotScene keeps in a RefPtr.
NiNode* ShotBenchModel(bool bCross)
{
    const std::vector<Point3> kPoints = ShotBenchShape(bCross);
    const std::vector<uint16_t> kList = ShotBenchList(bCross);
    // The points and indices are copied into container memory because the shape is handed these
    // pointers, while the vectors die with this function.
    auto* pkVertices = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * kPoints.size()));
    std::copy(kPoints.begin(), kPoints.end(), pkVertices);
    auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * kList.size()));
    std::copy(kList.begin(), kList.end(), pusList);
    // The constructor takes a triangle count, not an index count: 12 indices make 4 triangles for
    // the cross, and 6 make 2 for the strip.
    auto* pkShape = new NiTriShape(uint16_t(kPoints.size()), pkVertices, nullptr, nullptr, nullptr, 0, 0,
                                   uint16_t(kList.size() / 3), pusList);
    NiPixelData* pkPixels = NiPixelData::Create(1, 1, NiPixelLayout::RGBA32);
    // One opaque white texel, the same as the texture the hand-written loop uploads.
    std::memset(pkPixels->GetPixels(), 0xFF, 4);
    TexturePrefs kPrefs;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    pkShape->AttachProperty(new NiTexturingProperty(NiSourceTexture::Create(kPrefs, pkPixels)));
    auto* pkRoot = new NiNode;
    pkRoot->AttachChild(pkShape);
    pkRoot->Update(0.0f);
    return pkRoot;
}

// Supplies the manager with fixed surroundings: every position is on screen and free of fog, so
// neither answer thins out the load. Time moves only when the benchmark writes m_fTime.
class CBenchShotScene : public IShotScene
{
public:
    float GetTime() override { return m_fTime; }
    bool IsOnScreen(const Point3&, float) override { return true; }
    float GetFog(const Point3&) override { return 0.0f; }
    NiNode* GetObjectRoot() override { return m_spRoot; }
    NiNode* GetModel(const char* pszFileName) override
    {
        // Any name other than cross gets the strip, which is how the beam model of the
        // descriptions is served.
        if (std::strcmp(pszFileName, "cross") == 0)
            return m_spCross;
        return m_spStrip;
    }
    CQRandom& GetRandom() override { return m_kRandom; }

    float m_fTime = 0.0f;
    RefPtr<NiNode> m_spRoot = new NiNode;
    RefPtr<NiNode> m_spStrip = ShotBenchModel(false);
    RefPtr<NiNode> m_spCross = ShotBenchModel(true);
    CQMTRandom m_kRandom;
};

// The manager over the scene with every instance added and a first update.
struct TShotBenchWorld
{
    CBenchShotScene m_kScene;
    CInstanceManager* m_pManager = nullptr;
    CQVarObjectPtr m_spTree;
    std::vector<RefPtr<NiNode>> m_Muzzles;
    // The manager is given the addresses of these elements as owners, so the vector is sized once
    // and must not grow afterwards. Flashes use 0 to 199 and beams 200 to 299.
    std::vector<int> m_Owners = std::vector<int>(FLASHES + BEAMS);

    TShotBenchWorld()
    {
        // The scene is made current before the manager is created, and the manager is made current
        // before any description or instance is added.
        IShotScene::SetCurrent(&m_kScene);
        m_pManager = new CInstanceManager;
        CInstanceManager::SetCurrent(m_pManager);
        auto* pTree = new CQVarTree;
        m_spTree = pTree;
        TTextCursor kCursor(SHOT_BENCH_DESCS);
        CDataTreeParser().ParseEntries(*pTree, kCursor);
        for (int i = 0; i < pTree->GetItemCount(); ++i) {
            TVarTreeItem* pItem = pTree->GetItem(i);
            // An entry without a body gets an empty subtree, because AddItem below dereferences
            // the pointer.
            if (!pItem->m_pSubtree)
                pItem->SetSubtree(new CQVarTree);
            m_pManager->AddItem(pItem->m_sidType, pItem->m_sidName, *pItem->m_pSubtree);
        }
        // The casts rest on the kind passed to GetShotDesc: each kind constant has to be paired
        // with its own description class.
        auto* pTrace = static_cast<CTraceDesc*>(m_pManager->GetShotDesc(SHOT_TRACE, CQSID("Streak", true)));
        auto* pFlash = static_cast<CMuzzleDesc*>(m_pManager->GetShotDesc(SHOT_MUZZLE, CQSID("Flash", true)));
        auto* pBeam = static_cast<CInstantShotDesc*>(m_pManager->GetShotDesc(SHOT_INSTANT, CQSID("Beam", true)));
        for (uint32_t i = 0; i < TRACERS; ++i) {
            // A grid of 50 columns and 40 rows. The last tracer, i = 1999, is in column 49 and row
            // 39, so it starts at x 460.8 and y 342 and ends 12 and 6 units further on, still
            // inside the view.
            const float x = -480.0f + 960.0f * float(i % 50) / 50.0f;
            const float y = -360.0f + 720.0f * float(i / 50) / 40.0f;
            auto* pHolder = static_cast<CTraceHolder*>(m_pManager->AcquireHolder(SHOT_TRACE, pTrace));
            pHolder->AddTrace(pTrace, Point3(x, y, 0), Point3(x + 12.0f, y + 6.0f, 0), 100000.0f);
        }
        for (uint32_t i = 0; i < FLASHES; ++i) {
            RefPtr<NiNode> spNode = new NiNode;
            // Twenty flashes to a row and ten rows: i = 199 lands at x 405, y 240. The node is
            // moved and updated before the manager receives it.
            spNode->SetTranslate(Point3(-450.0f + 900.0f * float(i % 20) / 20.0f, -300.0f + 60.0f * float(i / 20), 0));
            spNode->Update(0.0f);
            m_Muzzles.push_back(spNode);
            m_pManager->AddMuzzleFlash(pFlash, spNode, 100000.0f, &m_Owners[i]);
        }
        for (uint32_t i = 0; i < BEAMS; ++i) {
            // Beams lie 7 units apart and rise by 20 over their length; the last starts at y 343
            // and ends at 363, under the 375 limit.
            const float y = -350.0f + 7.0f * float(i);
            m_pManager->AddInstantShot(pBeam, &m_Owners[FLASHES + i], Point3(-400, y, 0), Point3(400, y + 20.0f, 0));
        }
        // The hand-written loop copies the holders' arrays straight after construction, so they
        // must be filled by now.
        m_pManager->Update(0.0f);
    }
    ~TShotBenchWorld()
    {
        // The manager is deleted while it and the scene are still current; only then are both
        // pointers cleared. The members, among them the owners and muzzle nodes, outlive it
        // because they are destroyed after this body.
        delete m_pManager;
        CInstanceManager::SetCurrent(nullptr);
        IShotScene::SetCurrent(nullptr);
    }
    // A copy would share m_pManager and delete it twice, and the current-scene pointer would still
    // refer to the first object.
    TShotBenchWorld(const TShotBenchWorld&) = delete;
    TShotBenchWorld& operator=(const TShotBenchWorld&) = delete;
};

std::string ShotBenchSource(const char* pszFile)
{
    // A file that cannot be opened gives an empty string, which CompileShotEffect treats as a
    // failure.
    std::ifstream kFile(std::string(QUANDOR_SOURCE_DIR) + "/data/shaders/" + pszFile, std::ios::binary);
    std::stringstream kText;
    kText << kFile.rdbuf();
    return kText.str();
}

// The effect compiled once; its technique's pass programs, for the
// hand-written loop.
bool CompileShotEffect(const TShotBenchKind& k, std::vector<uint8_t>& kStored, GpuShaderBlob* pkVertex,
                       GpuShaderBlob* pkPixel)
{
    const std::string kSource = ShotBenchSource(k.m_pszFile);
    GpuEffectCompiler* pkCompiler = nullptr;
    std::string kErrors;
    if (kSource.empty() ||
        GpuFailed(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pkCompiler, kErrors)))
    {
        std::fprintf(stderr, "%s: %s\n", k.m_pszFile, kErrors.c_str());
        return false;
    }
    bool bOk = pkCompiler->CompileEffect(0, kStored, kErrors);
    // The blobs are filled only when both pointers are given. The manager benchmark passes null
    // for them, since it needs just the stored effect.
    if (bOk && pkVertex && pkPixel)
    {
        GpuEffectPassDesc kPass;
        uint32_t uiSize = 0, uiVersion = 0;
        const GpuEffectHandle hTechnique = pkCompiler->GetTechniqueByName(k.m_pszTechnique);
        // The order of this chain matters: each header check yields the size that the following
        // read needs, and a missing technique stops it before any pass is asked for. Only pass 0
        // is read.
        bOk = hTechnique && !GpuFailed(pkCompiler->GetPassDesc(pkCompiler->GetPass(hTechnique, 0), &kPass)) &&
              GpuShaderBlobHeader(kPass.pVertexShaderFunction, uiSize, uiVersion) &&
              GpuShaderBlobRead(kPass.pVertexShaderFunction, uiSize, *pkVertex) &&
              GpuShaderBlobHeader(kPass.pPixelShaderFunction, uiSize, uiVersion) &&
              GpuShaderBlobRead(kPass.pPixelShaderFunction, uiSize, *pkPixel);
    }
    if (!bOk)
        std::fprintf(stderr, "%s: %s\n", k.m_pszFile, kErrors.c_str());
    // Released after the blobs are read, because the pass description's function pointers were
    // obtained from this compiler.
    pkCompiler->Release();
    return bOk;
}

ViewFrustum ShotBenchFrustum()
{
    ViewFrustum kFrustum;
    // These are the constants that the hand-written projection uses too, so both benchmarks show
    // the same field of view.
    kFrustum.m_fLeft = -HALF_W, kFrustum.m_fRight = HALF_W;
    kFrustum.m_fTop = HALF_H, kFrustum.m_fBottom = -HALF_H;
    kFrustum.m_fNear = NEAR, kFrustum.m_fFar = FAR;
    return kFrustum;
}

void BM_ShotManagerFrame(benchmark::State& state)
{
    // A loader left by an earlier call is kept; a new one is installed only when the current one
    // is of another class.
    if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
        NiImageLoaderBase::SetLoader(new NiImageLoader);
    // The system is unloaded and the GL factory installed before Create. The cast of the device to
    // GpuGLDevice further down relies on that factory.
    NiDX9Renderer::UnloadD3D9();
    NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
    // Must be read before the startup call, since afterwards it could no longer tell whether this
    // function has to do the shutdown.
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
    std::vector<NiD3DXEffectFile*> kFiles;
    NiD3DXEffectShader* apkShaders[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        std::vector<uint8_t> kStored;
        GpuEffect* pkEffect = nullptr;
        std::string kErrors;
        if (!CompileShotEffect(s_aShotBenchKinds[i], kStored, nullptr, nullptr) ||
            GpuFailed(GpuCreateEffect(pkDevice, kStored.data(), kStored.size(), nullptr, nullptr, 0, &pkEffect,
                                      kErrors)))
        {
            state.SkipWithError("a shot effect was not made");
            return;
        }
        auto* pkFile = new NiD3DXEffectFile;
        pkFile->SetName(s_aShotBenchKinds[i].m_pszFile);
        pkFile->SetEffect(pkEffect, pkDevice);
        // Drops the local reference, and only after the effect file has been given the effect.
        pkEffect->Release();
        kFiles.push_back(pkFile);
        NiD3DXEffectTechnique* pkTechnique =
            pkFile->GetTechniqueSets().GetTechnique(s_aShotBenchKinds[i].m_pszTechnique, 0);
        // A missing technique becomes a null shader, so one test below covers both cases.
        apkShaders[i] = pkTechnique ? pkTechnique->GetShader(spRenderer) : nullptr;
        if (!apkShaders[i] || !apkShaders[i]->Initialize(spRenderer))
        {
            state.SkipWithError("a shot technique gives no shader");
            return;
        }
    }
    NiMainStartup();
    std::vector<NiTriShape*> kBatches;
    {
        // The inner block ends the world's life before the effect files are deleted and the
        // renderer is let go, as its batches use both.
        TShotBenchWorld kWorld;
        // Walks the kinds in table order, so kBatches holds tracers, then flashes, then beams, the
        // order the hand-written loop draws in. The list is gathered once, so the loop relies on
        // the holders staying the same.
        for (int i = 0; i < 3; ++i)
            for (CInstanceHolder* pHolder : kWorld.m_pManager->GetHolders(s_aShotBenchKinds[i].m_iKind))
            {
                NiTriShape* pkBatch = pHolder->GetBatch();
                apkShaders[i]->SetupGeometry(pkBatch);
                pkBatch->SetShader(apkShaders[i]);
                // The batches are announced to the renderer and flushed before timing begins, to
                // keep that set-up out of the first measured frame.
                spRenderer->PrecacheGeometry(pkBatch);
                kBatches.push_back(pkBatch);
            }
        spRenderer->FlushPendingGeometry();
        kWorld.m_kScene.m_spRoot->UpdateProperties();
        const ViewFrustum kFrustum = ShotBenchFrustum();
        float fTime = 0.0f;
        for (auto _ : state)
        {
            // The clock advances by a fixed step however long a frame takes: 600 iterations always
            // cover 10 units of time.
            fTime += 1.0f / 60.0f;
            kWorld.m_kScene.m_fTime = fTime;
            // Comes ahead of the draws, which use the batches the manager has just updated; its
            // cost is part of the measured frame.
            kWorld.m_pManager->Update(fTime);
            spRenderer->BeginFrame();
            spRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
            spRenderer->SetCameraData(EYE, DIRECTION, UP, RIGHT, kFrustum, NiViewport());
            for (NiTriShape* pkBatch : kBatches)
                if (!pkBatch->GetAppCulled())
                    spRenderer->DrawShape(pkBatch);
            spRenderer->EndFrame();
            spRenderer->DisplayFrame();
            pkDevice->Finish();
        }
        state.counters["batches"] = double(kBatches.size());
        state.SetItemsProcessed(state.iterations() * (TRACERS + FLASHES + BEAMS));
        // The renderer's data for each batch is removed while the batches still exist, that is,
        // before the world's destructor runs at the end of this block.
        for (NiTriShape* pkBatch : kBatches)
            spRenderer->GetObjectGroup()->RemoveGeometryData(pkBatch->GetModelData());
    }
    for (NiD3DXEffectFile* pkFile : kFiles)
        delete pkFile;
    // Teardown runs opposite to the set-up: the files first, then the effect loader, the renderer
    // reference, the renderer library if it was started here, and last the system.
    NiD3DXEffectLoader::ShutdownEffectLoader();
    spRenderer = nullptr;
    if (bStartedHere)
        NiDX9RendererShutdown();
    NiDX9Renderer::UnloadD3D9();
}
BENCHMARK(BM_ShotManagerFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A row-vector matrix as the effect stores it: one register per column.
void StoreShotColumns(const float* m, float* pfOut)
{
    // This is a transpose. The translation of a row-vector matrix, elements 12, 13 and 14, ends up
    // in 3, 7 and 11, the last float of the first three registers.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            pfOut[r * 4 + c] = m[c * 4 + r];
}

// What one kind needs to be drawn: GL objects, the places of its constants and the float arrays to
// replay. In m_auiBuffers, element 0 holds vertices and element 1 indices.
struct TShotBenchProgram
{
    GLuint m_uiProgram = 0, m_uiVS = 0, m_uiPS = 0, m_uiBlock = 0, m_uiArray = 0, m_auiBuffers[2] = {};
    // Obtained from the vertex blob by FindConstant, so the blobs in akVertex are kept unchanged
    // for as long as frames are drawn.
    const GpuShaderConstant* m_pkPoints = nullptr;
    // May be null when the program has no such constant; the frame loop then skips the upload.
    const GpuShaderConstant* m_pkTime = nullptr;
    GLsizei m_iIndicesPerCopy = 0;
    // Per holder: its floats and its copy count, as the holders wrote them.
    std::vector<std::vector<float>> m_Arrays;
};

void BM_HandWrittenGLShots(benchmark::State& state)
{
    std::vector<uint8_t> kStored[3];
    GpuShaderBlob akVertex[3], akPixel[3];
    for (int i = 0; i < 3; ++i)
        if (!CompileShotEffect(s_aShotBenchKinds[i], kStored[i], &akVertex[i], &akPixel[i]))
        {
            state.SkipWithError("a shot effect was not compiled");
            return;
        }
    BenchGLWindow kWindow(state, WIDTH, HEIGHT);
    if (!kWindow.Ok())
        return;
    GpuGLFunctions& gl = kWindow.gl;
    NiMainStartup();
    // Used only as a source of float arrays. It is never updated in the timed loop, so this side
    // measures uploads and draws without any instance bookkeeping.
    TShotBenchWorld kWorld;
    // The camera's view and projection as the renderer makes them; the
    // inverse view's rows are R, U, D, E.
    const float afView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1000.0f, 1};
    // Maps depth to 0 at the near plane and 1 at the far one: z = 10 gives 10 * fQ - 10 * fQ = 0,
    // and z = 5000 gives 4990 * fQ = 5000, which equals w.
    const float fQ = FAR / (FAR - NEAR);
    const float afProj[16] = {1.0f / HALF_W, 0, 0, 0, 0, 1.0f / HALF_H, 0, 0, 0, 0, fQ, 1, 0, 0, -NEAR * fQ, 0};
    const float afInvView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1000.0f, 1};
    float afViewProj[16], afRegisters[16];
    // The view comes first and the projection second, the order for row vectors.
    BenchMultiplyRows(afView, afProj, afViewProj);
    TShotBenchProgram akPrograms[3];
    for (int i = 0; i < 3; ++i)
    {
        TShotBenchProgram& p = akPrograms[i];
        const GpuShaderBlob& kVS = akVertex[i];
        p.m_uiProgram = gl.CreateProgram();
        p.m_uiVS = BenchCompileShader(gl, GL_VERTEX_SHADER, kVS.kGlsl.c_str());
        p.m_uiPS = BenchCompileShader(gl, GL_FRAGMENT_SHADER, akPixel[i].kGlsl.c_str());
        gl.AttachShader(p.m_uiProgram, p.m_uiVS);
        gl.AttachShader(p.m_uiProgram, p.m_uiPS);
        gl.LinkProgram(p.m_uiProgram);
        const GLint iPosition = gl.GetAttribLocation(p.m_uiProgram, "a_POSITION0");
        const GLint iCopy = gl.GetAttribLocation(p.m_uiProgram, "a_TEXCOORD0");
        p.m_pkPoints = kVS.FindConstant(s_aShotBenchKinds[i].m_pszArray);
        p.m_pkTime = kVS.FindConstant("fTime");
        const GpuShaderConstant* pkViewProj = kVS.FindConstant("mViewProj");
        // These four inputs are required. The time, inverse view and width constants are optional
        // and are tested one by one.
        if (iPosition < 0 || iCopy < 0 || !p.m_pkPoints || !pkViewProj)
        {
            state.SkipWithError("a shot program lacks an input");
            return;
        }
        gl.GenBuffers(1, &p.m_uiBlock);
        gl.BindBuffer(GL_UNIFORM_BUFFER, p.m_uiBlock);
        // The vector starts zeroed, so a constant that is not set below reads as 0 in the shader.
        std::vector<uint8_t> kBlock(kVS.uiBlockSize);
        gl.BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kBlock.size()), kBlock.data(), GL_DYNAMIC_DRAW);
        // Binding point 0 is the one the frame loop attaches each program's block to.
        if (!kVS.kBlockName.empty())
            gl.UniformBlockBinding(p.m_uiProgram, gl.GetUniformBlockIndex(p.m_uiProgram, kVS.kBlockName.c_str()), 0);
        // Uniform1i acts on the program in use, so this call must precede the sampler assignment.
        // Unit 0 matches the texture unit selected in the frame loop.
        gl.UseProgram(p.m_uiProgram);
        if (!akPixel[i].kSamplers.empty())
            gl.Uniform1i(gl.GetUniformLocation(p.m_uiProgram, akPixel[i].kSamplers[0].kName.c_str()), 0);
        StoreShotColumns(afViewProj, afRegisters);
        gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(pkViewProj->uiOffset), 64, afRegisters);
        if (const GpuShaderConstant* pkInvView = kVS.FindConstant("mInvView"))
        {
            StoreShotColumns(afInvView, afRegisters);
            gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(pkInvView->uiOffset), 64, afRegisters);
        }
        // Without this write the width scale would keep the zero of the fresh block.
        if (const GpuShaderConstant* pkWidth = kVS.FindConstant("fWidthScale"))
        {
            const float fOne = 1.0f;
            gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(pkWidth->uiOffset), 4, &fOne);
        }
        // One mesh of a holder's worth of copies: position, then the copy
        // number in the first texture set.
        const bool bCross = s_aShotBenchKinds[i].m_iKind == SHOT_MUZZLE;
        const std::vector<Point3> kShape = ShotBenchShape(bCross);
        const std::vector<uint16_t> kList = ShotBenchList(bCross);
        // The mesh must hold at least as many copies as the largest array of its kind describes.
        // At full size both cases come to 512 floats: 64 copies of 8, or 32 copies of 16.
        const uint32_t uCopies = s_aShotBenchKinds[i].m_iKind == SHOT_TRACE ? 64u : 32u;
        std::vector<float> kVertices;
        std::vector<uint16_t> kIndices;
        for (uint32_t c = 0; c < uCopies; ++c)
        {
            // Five floats per vertex make the 20-byte stride used below, with the copy number at
            // byte 12. The shader uses that number to find the copy's values in the array.
            for (const Point3& v : kShape)
                kVertices.insert(kVertices.end(), {v.x, v.y, v.z, float(c), 0.0f});
            for (uint16_t u : kList)
                kIndices.push_back(uint16_t(u + c * kShape.size()));
        }
        p.m_iIndicesPerCopy = GLsizei(kList.size());
        gl.GenVertexArrays(1, &p.m_uiArray);
        gl.GenBuffers(2, p.m_auiBuffers);
        gl.BindVertexArray(p.m_uiArray);
        gl.BindBuffer(GL_ARRAY_BUFFER, p.m_auiBuffers[0]);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(kVertices.size() * sizeof(float)), kVertices.data(), GL_STATIC_DRAW);
        // The index buffer is bound while the vertex array is, because the vertex array records
        // that binding and the draw call relies on it.
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.m_auiBuffers[1]);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kIndices.size() * sizeof(uint16_t)), kIndices.data(),
                      GL_STATIC_DRAW);
        gl.EnableVertexAttribArray(GLuint(iPosition));
        gl.VertexAttribPointer(GLuint(iPosition), 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        gl.EnableVertexAttribArray(GLuint(iCopy));
        gl.VertexAttribPointer(GLuint(iCopy), 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        // Unbound so that later buffer bindings, including the next kind's, cannot alter this
        // vertex array.
        gl.BindVertexArray(0);
        for (CInstanceHolder* pHolder : kWorld.m_pManager->GetHolders(s_aShotBenchKinds[i].m_iKind))
        {
            auto* pkArray = ::DynamicCast<NiFloatsExtraData>(
                pHolder->GetBatch()->GetExtraData(CQSID(s_aShotBenchKinds[i].m_pszArray, true)));
            // Copies the floats, so the replay does not depend on the holder's storage. A holder
            // without the array is left out.
            if (pkArray && pkArray->GetArray())
                p.m_Arrays.emplace_back(pkArray->GetArray(), pkArray->GetArray() + pkArray->GetSize());
        }
    }
    GLuint uiTexture = 0;
    const uint32_t uiWhite = 0xFFFFFFFFu;
    gl.GenTextures(1, &uiTexture);
    gl.BindTexture(GL_TEXTURE_2D, uiTexture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &uiWhite);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    float fTime = 0.0f;
    for (auto _ : state)
    {
        fTime += 1.0f / 60.0f;
        gl.Viewport(0, 0, WIDTH, HEIGHT);
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.ClearDepth(1.0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl.Enable(GL_DEPTH_TEST);
        // Depth is tested but not written, so shots do not hide one another. The blend adds the
        // source, scaled by its alpha, to what is already there.
        gl.DepthMask(GL_FALSE);
        gl.Disable(GL_CULL_FACE);
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, uiTexture);
        for (int i = 0; i < 3; ++i)
        {
            TShotBenchProgram& p = akPrograms[i];
            gl.UseProgram(p.m_uiProgram);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, p.m_uiBlock);
            if (p.m_pkTime)
                gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(p.m_pkTime->uiOffset), 4, &fTime);
            gl.BindVertexArray(p.m_uiArray);
            for (const std::vector<float>& kArray : p.m_Arrays)
            {
                // Gives the copies in this holder: 512 floats of a tracer array make 64, drawn as
                // 64 * 6 = 384 indices from the start of the mesh.
                const uint32_t uCount = uint32_t(kArray.size()) / s_aShotBenchKinds[i].m_uFloats;
                // Holders of a kind reuse the same range of one buffer. GL keeps its commands in
                // order, so each draw sees the values uploaded just before it.
                gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(p.m_pkPoints->uiOffset),
                                 GLsizeiptr(kArray.size() * sizeof(float)), kArray.data());
                gl.DrawElementsBaseVertex(GL_TRIANGLES, GLsizei(p.m_iIndicesPerCopy * uCount), GL_UNSIGNED_SHORT,
                                          nullptr, 0);
            }
        }
        gl.BindVertexArray(0);
        kWindow.Swap();
        gl.Finish();
    }
    // The same item count as in the manager benchmark, which lets main compare the two rates
    // directly.
    state.SetItemsProcessed(state.iterations() * (TRACERS + FLASHES + BEAMS));
    for (TShotBenchProgram& p : akPrograms)
    {
        gl.DeleteBuffers(2, p.m_auiBuffers);
        gl.DeleteVertexArrays(1, &p.m_uiArray);
        gl.DeleteBuffers(1, &p.m_uiBlock);
        gl.DeleteProgram(p.m_uiProgram);
        gl.DeleteShader(p.m_uiVS);
        gl.DeleteShader(p.m_uiPS);
    }
    gl.DeleteTextures(1, &uiTexture);
}
BENCHMARK(BM_HandWrittenGLShots)->Unit(benchmark::kMicrosecond)->UseRealTime();
}   // namespace

int main(int argc, char** argv)
{
    // The final 0 leaves a value that is already set in place. It has to happen before either
    // benchmark opens a window.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The software rasteriser's threads share the machine: both loops run in
    // turns, several times, and their medians are compared.
    std::vector<char*> kArgs = InterleavedRepetitionArgs(argc, argv);
    // Initialize removes the arguments it recognises and writes the new count back, so it needs a
    // variable of its own.
    int iArgs = int(kArgs.size());
    benchmark::Initialize(&iArgs, kArgs.data());
    BenchTimesReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    // The suffix is part of the name, because the library appends it to benchmarks registered with
    // UseRealTime.
    const double dShots = kReporter.Rate("BM_ShotManagerFrame/real_time");
    const double dHand = kReporter.Rate("BM_HandWrittenGLShots/real_time");
    // Both rates must be positive, which also guards the division. Time is the inverse of rate, so
    // the manager's time over the loop's is dHand / dShots: 3 million against 2 million effects
    // per second gives 1.50.
    if (dShots > 0 && dHand > 0)
        std::printf("2,300 shot effects per frame: instance manager %.0f effects per second, hand-written GL loop "
                    "%.0f effects per second, time ratio %.2f x (goal: at most 1.50 x)\n",
                    dShots, dHand, dHand / dShots);
    return 0;
}
