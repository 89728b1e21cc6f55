// A device reset of the application with an effect-shaded geometry in its
// scene, on the renderer's OpenGL backend (Mesa's software rasteriser): the
// geometry draws with its effect before and after the reset, and the data
// that carried the effect across the reset are gone afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQSID.h"
#include "library/shell/CNiApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
using R = NiDX9Renderer;

// One colour wherever the geometry covers; without the effect the quad,
// unlit and untextured, draws black here.
const char* const EFFECT = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 VS(float3 pos : POSITION, float2 uv : TEXCOORD0) : POSITION
{
    return mul(float4(pos, 1.0), WorldViewProj);
}
float4 PS() : COLOR
{
    return float4(0.25, 0.5, 0.75, 1.0);
}
technique flat < string shadername = "flat"; >
{
    pass P0
    {
        CullMode = NONE;
        ZEnable = FALSE;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
)";
// The effect's colour in 8 bits: 0.25 * 255 = 63.75, 0.5 * 255 = 127.5 and 0.75 * 255 = 191.25,
// rounded.
constexpr int FLAT[3] = {64, 128, 191};

// The application around a renderer and a scene the test made; its shader
// libraries come back after a reset as the game's do.
class ResetApp : public CNiApp
{
public:
    // Gives the application a renderer and scene it did not create. It must come before
    // InitShaderCache, which uses the renderer; TearDown passes nulls so that the application has
    // let go of both before it is destroyed.
    void Adopt(NiDX9Renderer* pkRenderer, NiNode* pkRoot)
    {
        m_spRenderer = pkRenderer;
        m_spSceneRoot = pkRoot;
    }
    // The base class goes first, and if it fails the cache is not set up.
    bool InitShaderCache() override { return CNiApp::InitShaderCache() && SetupShaderCache(m_spRenderer); }
};

// Copies the values into memory from the engine's own allocator, so that the geometry data are not
// handed memory belonging to a vector. The memory comes back raw, hence the placement new for each
// element.
template <class T>
T* EngineArray(const std::vector<T>& kValues)
{
    T* pkArray = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    for (size_t i = 0; i < kValues.size(); i++)
        new (&pkArray[i]) T(kValues[i]);
    return pkArray;
}

class SceneDeviceResetGL : public testing::Test
{
protected:
    SceneDeviceResetGL() : m_kTemp("resetgl") {}
    void SetUp() override
    {
        // The last argument leaves a driver already chosen in the environment as it is.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The cast gives null both when no loader is set and when it is of another type, so either
        // case installs this one.
        if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
            NiImageLoaderBase::SetLoader(new NiImageLoader);
        const std::string kRoot = m_kTemp.Root() + "/";
        m_kTemp.Write("shaders/flat.fx", EFFECT);
        m_kFiles.m_Files.AddContainer(new CQWinContainer(kRoot.c_str(), m_kTemp.Root().c_str()));
        NiD3DShaderProgramStore::Create()->AddDirectory((kRoot + "shaders/").c_str());
        R::UnloadD3D9();
        // Has to be in place before R::Create, so that the renderer is built on the OpenGL system.
        R::SetSystemFactory(&GpuCreateGLSystem);
        // Asked before the startup call, so that TearDown shuts the library down only if this test
        // started it.
        m_bStartedHere = !NiDX9RendererIsStarted();
        NiDX9RendererStartup();
        m_spRenderer = R::Create(WIDTH, HEIGHT, R::USE_MULTITHREADED, nullptr, nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
        // A fatal failure here leaves SetUp early, yet TearDown still runs; its null checks are
        // for that case.
        ASSERT_NE(m_spRenderer, nullptr) << R::GetLastErrorString();
        KeepGLDriverLoaded();
        NiD3DXEffectShaderLib::Startup();
        ResetShaderCacheState();
        // Comes after the state reset and before InitShaderCache, so that the cache folder in use
        // lies inside the test's temporary directory.
        snprintf(GetShaderCacheState().m_acOverrideFolder, sizeof(GetShaderCacheState().m_acOverrideFolder), "%scache/",
                 kRoot.c_str());

        m_spRoot = new NiNode;
        m_pApp = std::make_unique<ResetApp>();
        m_pApp->Adopt(m_spRenderer, m_spRoot);
        ASSERT_TRUE(m_pApp->InitShaderCache());
    }
    void TearDown() override
    {
        // The shape's buffers are given up while the shape and the renderer both still exist; the
        // pointers are cleared only afterwards.
        if (m_spShape && m_spRenderer)
            m_spRenderer->GetObjectGroup()->RemoveGeometryData(m_spShape->GetModelData());
        m_spShape = nullptr;
        m_spRoot = nullptr;
        if (m_pApp)
            m_pApp->Adopt(nullptr, nullptr);
        m_pApp.reset();
        // The registry owns the library once the set-up registered it.
        NiD3DXEffectShaderLib::Shutdown();
        NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
        NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
        // The library counts as registered only if the registry finds this very object under its
        // name. Removing it and also deleting it would free it twice. If SetUp stopped before
        // registering it, the plain delete applies, which does nothing on null.
        if (pkLibrary && pkRegistry && pkRegistry->FindLibrary(pkLibrary->GetName()) == pkLibrary)
            pkRegistry->RemoveLibrary(pkLibrary->GetName());
        else
            delete pkLibrary;
        // Released after the shape, the scene and the application, and before the shutdown of the
        // library it came from.
        m_spRenderer = nullptr;
        if (m_bStartedHere)
            NiDX9RendererShutdown();
        R::UnloadD3D9();
        NiD3DShaderProgramStore::Destroy();
        ResetShaderCacheState();
    }

    // A quad over the whole view, given the effect through the registry.
    void Build()
    {
        const std::vector<Point3> kPositions{{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}};
        const std::vector<Point2> kUVs{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        // Two triangles that share the diagonal from vertex 0 to vertex 2.
        const std::vector<uint16_t> kTriangles{0, 1, 2, 0, 2, 3};
        m_spShape = new NiTriShape(new NiTriShapeData(4, EngineArray(kPositions), nullptr, nullptr, EngineArray(kUVs),
                                                      1, 0, 2, EngineArray(kTriangles)));
        m_spRoot->AttachChild(m_spShape);
        // DrawCentre renders the shape directly and updates nothing, so the transforms and
        // properties must be brought up to date here.
        m_spRoot->Update(0.0f);
        m_spRoot->UpdateProperties();
        NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
        // A failed assertion only leaves Build, so the test wraps the call to stop as well.
        ASSERT_NE(pkRegistry, nullptr);
        NiD3DShaderInterface* pkShader = pkRegistry->RetrieveShader("flat", 0, true);
        ASSERT_NE(pkShader, nullptr);
        ASSERT_TRUE(pkRegistry->SetupGeometryWithShader(m_spShape, pkShader));
    }
    // Draws one frame and returns the pixel in its middle. The picture is taken after EndFrame and
    // before DisplayFrame. If there is none the result is 0, which is black and fails ExpectFlat.
    uint32_t DrawCentre()
    {
        ViewFrustum kFrustum;
        kFrustum.m_fNear = 1.0f;
        kFrustum.m_fFar = 100.0f;
        m_spRenderer->SetBackgroundColorRaw(0xFF000000);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
        // The camera stands 10 units before the quad, looking along z, which puts the quad between
        // the near distance 1 and the far distance 100.
        m_spRenderer->SetCameraData(Point3(0, 0, -10), Point3(0, 0, 1), Point3(0, 1, 0), Point3(1, 0, 0), kFrustum,
                                    NiViewport());
        m_spShape->Render(m_spRenderer);
        m_spRenderer->EndFrame();
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
        m_spRenderer->DisplayFrame();
        uint32_t uiValue = 0;
        if (spShot)
            memcpy(&uiValue, spShot->GetPixels() + (size_t(HEIGHT / 2) * spShot->GetWidth() + WIDTH / 2) * 4, 4);
        return uiValue;
    }
    static void ExpectFlat(uint32_t uiPixel, const char* pcWhen)
    {
        // Red, green and blue sit in bits 16, 8 and 0 upwards: 0xFF4080BF reads as 64, 128, 191.
        // The top byte is not compared.
        const int aiShift[3] = {16, 8, 0};
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(int((uiPixel >> aiShift[c]) & 0xFF), FLAT[c], 2) << pcWhen << ", channel " << c;
    }

    static constexpr uint32_t WIDTH = 32, HEIGHT = 16;
    // Members are destroyed in reverse order, so the directory outlives the file scope whose
    // container points into it.
    TestTempDir m_kTemp;
    TestFilesScope m_kFiles;
    bool m_bStartedHere = false;
    NiDX9RendererPtr m_spRenderer;
    RefPtr<NiNode> m_spRoot;
    RefPtr<NiTriShape> m_spShape;
    std::unique_ptr<ResetApp> m_pApp;
};
} // namespace

TEST_F(SceneDeviceResetGL, AnEffectShadedGeometryDrawsWithItsEffectBeforeAndAfterAReset)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    ExpectFlat(DrawCentre(), "before the reset");

    m_pApp->ResetDevice();
    // Fatal on failure, because the next line uses the pointer.
    ASSERT_NE(m_spShape->GetShader(), nullptr) << "the effect is given back";
    EXPECT_STREQ(m_spShape->GetShader()->GetName(), "flat");
    EXPECT_EQ(m_spShape->GetExtraData(CQSID("_shader_name")), nullptr);
    EXPECT_EQ(m_spShape->GetExtraData(CQSID("_shader_impl")), nullptr);
    ExpectFlat(DrawCentre(), "after the reset");
    // A second reset finds the geometry as the first did.
    m_pApp->ResetDevice();
    ExpectFlat(DrawCentre(), "after a second reset");
}
