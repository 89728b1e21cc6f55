// An effect-file technique drawn by the renderer on the OpenGL backend
// (Mesa's software rasteriser): a textured technique with a global constant
// and the time, set up through the compiled-shader cache; a second start-up
// takes the compiled form from the cache. A skinned technique draws a quad
// where its bone moved it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/renderer/NiD3DShaderConstant.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiD3DXEffectStateManager.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriShapeDynamicData.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQSID.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuGLSystem.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
using R = NiDX9Renderer;

// The tint defaults to ones, so a draw shows another tint only if the registry's global constant
// reached the shader. The factor 0.5 + Time keeps the picture lit at time 0 and makes each drawn
// time give its own colour.
const char* const EFFECT = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint : GLOBAL = {1.0, 1.0, 1.0, 1.0};
float Time : TIME;
texture BaseMap < string NTM = "base"; >;
sampler2D BaseSampler = sampler_state
{
    Texture = (BaseMap);
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
};
struct VS_OUT
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};
VS_OUT VS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = mul(float4(pos, 1.0), WorldViewProj);
    o.uv = uv;
    return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(BaseSampler, uv) * Tint * (0.5 + Time);
}
// The library finds the file by the technique name it is asked for.
technique textured < string shadername = "textured"; >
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

// The textured technique with only red and alpha written.
const char* const MASKED_EFFECT = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture BaseMap < string NTM = "base"; >;
sampler2D BaseSampler = sampler_state
{
    Texture = (BaseMap);
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
};
struct VS_OUT
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};
VS_OUT VS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = mul(float4(pos, 1.0), WorldViewProj);
    o.uv = uv;
    return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(BaseSampler, uv);
}
technique masked < string shadername = "masked"; >
{
    pass P0
    {
        CullMode = NONE;
        ZEnable = FALSE;
        ColorWriteEnable = Red | Alpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
)";

// One bone moves the quad; the texel is tinted by the global constant.
const char* const SKINNED_EFFECT = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 Bones[4] : BONEMATRIX4;
float4 Tint : GLOBAL = {1.0, 1.0, 1.0, 1.0};
texture BaseMap < string NTM = "base"; >;
sampler2D BaseSampler = sampler_state
{
    Texture = (BaseMap);
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
};
struct VS_OUT
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};
VS_OUT VS(float3 pos : POSITION, float4 weights : BLENDWEIGHT, float4 indices : BLENDINDICES,
          float2 uv : TEXCOORD0)
{
    VS_OUT o;
    float4 skinned = mul(float4(pos, 1.0), Bones[int(indices.x)]);
    o.pos = mul(float4(skinned.xyz, 1.0), WorldViewProj);
    o.uv = uv;
    return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(BaseSampler, uv) * Tint;
}
technique skinned < string shadername = "skinned"; int bonesperpartition = 4; >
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

// Copies the values into storage from NiContainerAlloc, and the result is handed on to geometry or
// skin data; nothing in this file frees it. Each call gives a new array, so two objects never
// share one.
template <class T>
T* EngineArray(const std::vector<T>& kValues)
{
    T* pkArray = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    // The allocation is raw memory, so each element is copy-constructed in place instead of
    // assigned.
    for (size_t i = 0; i < kValues.size(); i++)
        new (&pkArray[i]) T(kValues[i]);
    return pkArray;
}

// Fixture that owns a GL renderer, a temporary shader folder and one scene at a time. A test
// writes its effect files, runs SetupShaderCache, asks the library for a shader, builds a shape
// with it and reads pixels back from Draw. DropScene has to come before the next shape is made,
// because it releases what the renderer holds for the current one.
class EffectShaderGLTest : public testing::Test
{
protected:
    EffectShaderGLTest() : m_kTemp("effectgl") {}
    void SetUp() override
    {
        // The last argument 0 keeps a value already set in the environment, so another video
        // driver can be chosen from outside. It has to be set before the renderer is created,
        // since SDL reads it when its video part starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Source textures are converted to the device's formats by the loader.
        if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
            NiImageLoaderBase::SetLoader(new NiImageLoader);
        // The scene engine's own file hooks read the disk: the folders are
        // named by their disk paths, which the file system serves as well.
        m_kRoot = m_kTemp.Root() + "/";
        // Written for every test, ahead of SetupShaderCache. Tests that need another effect add
        // their file to the same folder before they call it.
        m_kTemp.Write("shaders/textured.fx", EFFECT);
        // The mount name is the folder's own disk path, so one path string works both for code
        // that goes through the file system and for code that opens the disk directly.
        m_kFiles.m_Files.AddContainer(new CQWinContainer(m_kRoot.c_str(), m_kTemp.Root().c_str()));
        NiD3DShaderProgramStore::Create()->AddDirectory((m_kRoot + "shaders/").c_str());
        // A system loaded earlier in the process would have come from whatever factory was set
        // then. Unloading it first and setting the factory next makes the Create below use the GL
        // one.
        R::UnloadD3D9();
        R::SetSystemFactory(&GpuCreateGLSystem);
        // The renderer library's start-up: vertex converters, pools, the registry.
        m_bStartedHere = !NiDX9RendererIsStarted();
        // Whether the library was already running is read just before this call, so that TearDown
        // shuts it down only when this fixture started it.
        NiDX9RendererStartup();
        // The 32 by 16 frame is the basis of the pixel positions worked out in the tests; another
        // size would move them all.
        m_spRenderer = R::Create(WIDTH, HEIGHT, R::USE_MULTITHREADED, nullptr, nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
        ASSERT_NE(m_spRenderer, nullptr) << R::GetLastErrorString();
        KeepGLDriverLoaded();
        NiD3DXEffectShaderLib::Startup();
        // The reset comes before the override folder is written, so the folder set here is the one
        // SetupShaderCache finds. The cache then lies inside the temporary tree and starts out
        // empty for each test.
        ResetShaderCacheState();
        snprintf(GetShaderCacheState().m_acOverrideFolder, sizeof(GetShaderCacheState().m_acOverrideFolder), "%scache/",
                 m_kRoot.c_str());
        // Red is halved, green kept and blue scaled by 0.8, so a swap of channels shows up in the
        // result. ExpectColour and the skinned test repeat these numbers and must change with
        // them.
        const float afTint[4] = {0.5f, 1.0f, 0.8f, 1.0f};
        ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_POINT4, sizeof(afTint), afTint,
                                                              CQSID("Tint")));
    }
    // Undoes SetUp from the users down to what they use: the scene needs the renderer to release
    // its buffers, and the library goes while the renderer still exists. The renderer pointer is
    // cleared before the renderer library is shut down and the graphics system unloaded. The last
    // reset drops the override folder, which names this test's temporary tree.
    void TearDown() override
    {
        DropScene();
        DropLibrary();
        NiD3DShaderRegistry::ReleaseGlobalConstantRef(CQSID("Tint"));
        m_spRenderer = nullptr;
        if (m_bStartedHere)
            NiDX9RendererShutdown();
        R::UnloadD3D9();
        NiD3DShaderProgramStore::Destroy();
        ResetShaderCacheState();
    }
    // The registry owns the library once the set-up registered it.
    static void DropLibrary()
    {
        // The library pointer is still fetched after Shutdown, as the object itself is removed
        // below.
        NiD3DXEffectShaderLib::Shutdown();
        NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
        NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
        // Comparing the pointer as well as the name makes sure that the registry entry is this
        // very library. Exactly one branch disposes of it, and with no library at all the delete
        // of a null pointer does nothing.
        if (pkLibrary && pkRegistry && pkRegistry->FindLibrary(pkLibrary->GetName()) == pkLibrary)
            pkRegistry->RemoveLibrary(pkLibrary->GetName());
        else
            delete pkLibrary;
    }
    void DropScene()
    {
        // The renderer's data is released while the partition and model data that identify it are
        // still alive. The check lets DropScene run before a first scene was built, as the loops
        // in the tests do.
        if (m_spShape && m_spRenderer)
        {
            NiSkinInstance* pkSkin = m_spShape->GetSkinInstance();
            if (pkSkin && pkSkin->GetSkinPartition())
                m_spRenderer->ReleaseSkinPartitionData(pkSkin->GetSkinPartition());
            m_spRenderer->GetObjectGroup()->RemoveGeometryData(m_spShape->GetModelData());
        }
        // Letting the root go does not yet destroy the shape, which this fixture holds by a
        // reference of its own.
        m_spRoot = nullptr;
        m_spShape = nullptr;
    }

    // A quad over the whole view with one texel colour, or a smaller one
    // skinned to a single bone moved by BONE_MOVE.
    void Build(NiShader* pkShader, bool bSkinned = false)
    {
        // All four texels get the same colour, so the result depends neither on the texture
        // coordinates nor on which texel the point filter picks.
        NiPixelData* pkPixels = NiPixelData::Create(2, 2, NiPixelLayout::RGBA32);
        for (uint32_t i = 0; i < 4; i++)
        {
            uint8_t* pc = pkPixels->GetPixels() + i * 4;
            pc[0] = TEXEL[0];
            pc[1] = TEXEL[1];
            pc[2] = TEXEL[2];
            pc[3] = 0xFF;
        }
        // No mipmaps are asked for, in line with the MipFilter = NONE of the samplers above.
        TexturePrefs kPrefs;
        kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
        kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_NONE;
        // The plain quad reaches from -8 to 8 where the view shows -5 to 5, so every pixel is
        // covered. The skinned one is 3 wide and stays left of the centre, which leaves room to
        // see it moved.
        const std::vector<Point3> kPositions =
            bSkinned ? std::vector<Point3>{{-4, -3, 0}, {-1, -3, 0}, {-1, 3, 0}, {-4, 3, 0}}
                     : std::vector<Point3>{{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}};
        // The second coordinate is 1 at the lower corners and 0 at the upper ones, because texture
        // rows run downwards while y runs up.
        const std::vector<Point2> kUVs{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        const std::vector<uint16_t> kTriangles{0, 1, 2, 0, 2, 3};
        m_spShape = new NiTriShape(new NiTriShapeData(4, EngineArray(kPositions), nullptr, nullptr,
                                                      EngineArray(kUVs), 1, 0, 2, EngineArray(kTriangles)));
        m_spShape->AttachProperty(new NiTexturingProperty(NiSourceTexture::Create(kPrefs, pkPixels)));
        m_spRoot = new NiNode;
        m_spRoot->AttachChild(m_spShape);
        if (bSkinned)
        {
            // The bone is a child of the same root as the shape, so its world position is simply
            // the move of 5 along x.
            NiNode* pkBone = new NiNode;
            pkBone->SetTranslate(Point3(BONE_MOVE, 0, 0));
            m_spRoot->AttachChild(pkBone);
            NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(1);
            // All four vertices hang on bone 0 with full weight, so the shader's use of the first
            // bone index alone is enough: a corner at x = -4 ends at -4 + 5 = 1.
            const std::vector<NiSkinData::WeightEntry> kWeights{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}};
            pkRecords[0].m_usWeightCount = 4;
            pkRecords[0].m_pkVertexWeights = EngineArray(kWeights);
            NiSkinDataPtr spSkinData = new NiSkinData(1, pkRecords, Transform());
            NiAVObject* apkBones[1] = {pkBone};
            NiSkinInstance* pkSkin = new NiSkinInstance(spSkinData, m_spRoot, apkBones);
            NiSkinPartitionPtr spPartition = new NiSkinPartition;
            // The 4 agrees with bonesperpartition in the technique and with the size of its Bones
            // array; the three have to be kept equal.
            ASSERT_TRUE(spPartition->BuildPartitions(*static_cast<NiTriBasedGeomData*>(m_spShape->GetModelData()), *spSkinData, 4));
            pkSkin->SetSkinPartition(spPartition);
            m_spShape->SetSkinInstance(pkSkin);
        }
        // World transforms and inherited properties are brought up to date before SetupGeometry is
        // given the shape, which must already carry its texture.
        m_spRoot->Update(0.0f);
        m_spRoot->UpdateProperties();
        // The cast is unchecked, so the shader passed in has to come from an effect library, as it
        // does in each test here. Initialize comes before SetupGeometry and the shape gets the
        // shader only when both succeeded.
        auto* pkEffectShader = static_cast<NiD3DXEffectShader*>(pkShader);
        ASSERT_TRUE(pkEffectShader->Initialize(m_spRenderer));
        ASSERT_TRUE(pkEffectShader->SetupGeometry(m_spShape));
        m_spShape->SetShader(pkShader);
        // Skinned partitions are packed for the device ahead of the draw.
        if (bSkinned) {
            ASSERT_TRUE(m_spRenderer->PrecacheGeometry(m_spShape));
        }
    }
    // Renders one whole frame and returns a copy of its pixels. The shot is taken after EndFrame,
    // when drawing is complete, and before DisplayFrame, since a presented back buffer need not
    // keep its contents.
    RefPtr<NiPixelData> Draw(float fTime)
    {
        // The only place where fTime enters the frame; the effect's Time constant depends on it.
        m_spRoot->Update(fTime);
        // Only the depth range is set and the sides keep their defaults. With the camera at z =
        // -10 the quads at z = 0 lie 10 away, inside the range of 1 to 100.
        ViewFrustum kFrustum;
        kFrustum.m_fNear = 1.0f;
        kFrustum.m_fFar = 100.0f;
        // Opaque black, so a pixel that no triangle touched reads 0 in red, green and blue.
        m_spRenderer->SetBackgroundColorRaw(0xFF000000);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
        // The camera looks along +z with y up and x to the right, so model x and y map straight to
        // columns and, reversed, to rows.
        m_spRenderer->SetCameraData(Point3(0, 0, -10), Point3(0, 0, 1), Point3(0, 1, 0), Point3(1, 0, 0), kFrustum,
                                    NiViewport());
        m_spShape->Render(m_spRenderer);
        m_spRenderer->EndFrame();
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
        m_spRenderer->DisplayFrame();
        return spShot;
    }
    uint32_t DrawCentre(float fTime) { return Pixel(Draw(fTime), WIDTH / 2, HEIGHT / 2); }
    // Rows are taken as tightly packed with 4 bytes to a pixel: (22, 6) in a 32 wide shot starts
    // at byte (6 * 32 + 22) * 4 = 856. Red, green and blue are then read at bits 16, 8 and 0. A
    // missing shot gives 0, the same as black, and the position is not checked against the size.
    static uint32_t Pixel(const RefPtr<NiPixelData>& spShot, uint32_t uiX, uint32_t uiY)
    {
        uint32_t uiValue = 0;
        if (spShot)
            memcpy(&uiValue, spShot->GetPixels() + (size_t(uiY) * spShot->GetWidth() + uiX) * 4, 4);
        return uiValue;
    }
    // texel x tint x (0.5 + time), each channel rounded to 8 bits.
    static void ExpectColour(uint32_t uiPixel, float fTime)
    {
        // At time 0.25 the factor is 0.75, which gives 200 * 0.5 * 0.75 = 75 for red, 100 * 0.75 =
        // 75 for green and 50 * 0.8 * 0.75 = 30 for blue. The tolerance of 2 allows for rounding
        // on the way through the texture, the shader and the target.
        const double adTint[3] = {0.5, 1.0, 0.8};
        const int aiShift[3] = {16, 8, 0};
        for (int c = 0; c < 3; c++)
        {
            const double dValue = std::fmin(1.0, TEXEL[c] / 255.0 * adTint[c] * (0.5 + fTime));
            EXPECT_NEAR(int((uiPixel >> aiShift[c]) & 0xFF), int(std::lround(dValue * 255.0)), 2)
                << "channel " << c << " at time " << fTime;
        }
    }

    static constexpr uint32_t WIDTH = 32, HEIGHT = 16;
    static constexpr float BONE_MOVE = 5.0f;
    // Three different values, all low enough that tint and time never push a channel to the limit
    // of 255 in these tests.
    static constexpr uint8_t TEXEL[3] = {200, 100, 50};
    TestTempDir m_kTemp;
    TestFilesScope m_kFiles;
    std::string m_kRoot;
    bool m_bStartedHere = false;
    NiDX9RendererPtr m_spRenderer;
    RefPtr<NiNode> m_spRoot;
    // Kept beside the root because Draw renders the shape itself and DropScene needs its skin and
    // model data.
    RefPtr<NiTriShape> m_spShape;
};

TEST_F(EffectShaderGLTest, ATexturedTechniqueWithAGlobalAndTheTimeDrawsAsComputed)
{
    // The counter runs on across the tests of one process, so only differences from this starting
    // value are compared.
    const uint32_t uiCompiles = NiD3DXEffectShaderLib::GetSourceCompileCount();
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    // One effect file lies in the folder and the cache is empty, hence exactly one compile from
    // source.
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiCompiles + 1);
    NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
    ASSERT_NE(pkLibrary, nullptr);
    NiShader* pkShader = pkLibrary->GetShader(m_spRenderer, "textured", 0);
    ASSERT_NE(pkShader, nullptr);
    Build(pkShader);
    // The same scene is drawn at two times, expecting 75, 75, 30 and then 50, 50, 20, so a time
    // constant set only once would fail the second check.
    ExpectColour(DrawCentre(0.25f), 0.25f);
    ExpectColour(DrawCentre(0.0f), 0.0f);

    // A second start-up: the compiled form comes from the cache.
    DropScene();
    // The shape refers to a shader of this library, so the scene above goes first.
    DropLibrary();
    NiD3DXEffectShaderLib::Startup();
    ResetShaderCacheState();
    snprintf(GetShaderCacheState().m_acOverrideFolder, sizeof(GetShaderCacheState().m_acOverrideFolder), "%scache/",
             m_kRoot.c_str());
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    // Unchanged from the first start-up: nothing was compiled from source this time.
    EXPECT_EQ(NiD3DXEffectShaderLib::GetSourceCompileCount(), uiCompiles + 1);
    // The earlier pointer belonged to the dropped library, so the shader has to be asked for
    // again.
    pkShader = NiD3DXEffectShaderLib::GetEffectShaderLibrary()->GetShader(m_spRenderer, "textured", 0);
    ASSERT_NE(pkShader, nullptr);
    Build(pkShader);
    // A time not used before, with 90, 90 and 36 expected, shows that the cached form still takes
    // both the global tint and the time.
    ExpectColour(DrawCentre(0.4f), 0.4f);
}

// A pass's ColorWriteEnable reaches the device: green and blue keep the
// clear's black, and the next frame's clear still covers every channel.
TEST_F(EffectShaderGLTest, APassWritesOnlyTheColourChannelsItEnables)
{
    // No channel at all: the clear's black stays.
    std::string strNone = MASKED_EFFECT;
    // The lengths 11, 8 and 16 are those of the replaced texts. The quoted name and the one after
    // "technique" are changed separately, since the shader is requested by one and the file holds
    // both. A text not found would make replace throw.
    strNone.replace(strNone.find("Red | Alpha"), 11, "0");
    strNone.replace(strNone.find("\"masked\""), 8, "\"unseen\"");
    strNone.replace(strNone.find("technique masked"), 16, "technique unseen");
    // Both files are in place before the single SetupShaderCache call, which has to pick up the
    // two of them.
    m_kTemp.Write("shaders/masked.fx", MASKED_EFFECT);
    m_kTemp.Write("shaders/unseen.fx", strNone.c_str());
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    struct TCase
    {
        const char* pszTechnique;
        int iRed;
    };
    // This effect has neither tint nor time, so red comes out as the texel's plain 200 where it is
    // written and as 0 where no channel is.
    for (const TCase& k : {TCase{"masked", TEXEL[0]}, TCase{"unseen", 0}}) {
        SCOPED_TRACE(k.pszTechnique);
        DropScene();
        NiShader* pkShader =
            NiD3DXEffectShaderLib::GetEffectShaderLibrary()->GetShader(m_spRenderer, k.pszTechnique, 0);
        ASSERT_NE(pkShader, nullptr);
        Build(pkShader);
        for (int iFrame = 0; iFrame < 2; iFrame++) {
            const uint32_t uiPixel = DrawCentre(0.0f);
            EXPECT_NEAR(int((uiPixel >> 16) & 0xFF), k.iRed, 2) << iFrame;
            EXPECT_EQ((uiPixel >> 8) & 0xFF, 0u) << iFrame;
            EXPECT_EQ(uiPixel & 0xFF, 0u) << iFrame;
        }
    }
}

// The view spans x and y in [-5, 5] at the quad's depth, so a pixel column is
// (x + 5) * 32 / 10 and a row (5 - y) * 16 / 10. The quad's model x in [-4, -1]
// covers columns 3.2 to 12.8; the bone's move of 5 takes it to x in [1, 4],
// columns 19.2 to 28.8. Rows 3.2 to 12.8 either way. The pixels checked keep
// clear of the edges.
TEST_F(EffectShaderGLTest, ASkinnedTechniqueDrawsTheQuadWhereItsBoneMovedIt)
{
    // SetUp has written only the textured effect, so this one is added before the shader set-up
    // reads the folder.
    m_kTemp.Write("shaders/skinned.fx", SKINNED_EFFECT);
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    NiShader* pkShader = NiD3DXEffectShaderLib::GetEffectShaderLibrary()->GetShader(m_spRenderer, "skinned", 0);
    ASSERT_NE(pkShader, nullptr);
    Build(pkShader, true);
    RefPtr<NiPixelData> spShot = Draw(0.0f);
    ASSERT_NE(spShot, nullptr);
    // Inside the moved quad: texel x tint (200 * 0.5, 100 * 1.0, 50 * 0.8).
    const int aiInside[3] = {100, 100, 40};
    const int aiShift[3] = {16, 8, 0};
    // The middle of the moved quad and two points towards opposite corners, each more than two
    // pixels from the nearest edge or about that, so edge rules do not matter.
    for (const auto& [uiX, uiY] : std::vector<std::pair<uint32_t, uint32_t>>{{22, 6}, {24, 8}, {26, 11}})
    {
        const uint32_t uiPixel = Pixel(spShot, uiX, uiY);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(int((uiPixel >> aiShift[c]) & 0xFF), aiInside[c], 2) << uiX << "," << uiY << " channel " << c;
    }
    // Where the unmoved quad would be, and between the two: the clear colour.
    for (const auto& [uiX, uiY] : std::vector<std::pair<uint32_t, uint32_t>>{{6, 6}, {8, 8}, {10, 11}, {16, 8}})
    {
        const uint32_t uiPixel = Pixel(spShot, uiX, uiY);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(int((uiPixel >> aiShift[c]) & 0xFF), 0, 2) << uiX << "," << uiY << " channel " << c;
    }
}

// The shipped "_Bars" effect on a bar mesh as the map's bar manager builds
// it: 42 quads whose vertices hold the corner in x and y and the bar's first
// register in z, the bars in "vBarsPoints", a frame drawing the first n
// quads. Each bar stands where its position, offset and sizes put it along
// the camera's right (x) and up (y); columns and rows as above. The first
// frame draws one bar, the next two: the draw grows past the vertices the
// first frame packed, with the data consistent or mutable.
TEST_F(EffectShaderGLTest, TheBarsEffectDrawsEachActiveQuadAsTheActiveCountGrows)
{
    // Read in binary mode so that the effect's text reaches the temporary folder unchanged, line
    // ends included.
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/shaders/_Bars.fx", std::ios::binary);
    std::stringstream kText;
    kText << kFile.rdbuf();
    // A file that could not be opened leaves the text empty, so a wrong path stops the test here
    // instead of at the shader lookup.
    ASSERT_FALSE(kText.str().empty());
    m_kTemp.Write("shaders/_Bars.fx", kText.str().c_str());
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    NiShader* pkShader = NiD3DXEffectShaderLib::GetEffectShaderLibrary()->GetShader(m_spRenderer, "_Bars", 0);
    ASSERT_NE(pkShader, nullptr);

    constexpr uint16_t QUADS = 42;
    std::vector<Point3> kPositions;
    std::vector<uint16_t> kTriangles;
    for (uint16_t i = 0; i < QUADS; i++)
    {
        // A bar takes three registers of four floats, so bar 1 starts at register 3, which is
        // float 12 of the array. All 42 bars use 126 registers.
        const float z = float(3 * i);
        kPositions.insert(kPositions.end(), {{0, 0, z}, {1, 0, z}, {0, 1, z}, {1, 1, z}});
        // Two triangles share the diagonal between the second and third corner: quad 1 has
        // vertices 4 to 7 and the indices 4, 5, 6 and 6, 5, 7.
        const uint16_t v = uint16_t(4 * i);
        kTriangles.insert(kTriangles.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1),
                                             uint16_t(v + 3)});
    }
    // Green: x in [-4, -1], y in [1, 4]; red: x in [1, 4], y in [-4, -1].
    std::vector<float> kPoints(12 * QUADS, 0.0f);
    // For the first bar x starts at -4 and, with size 3, ends at -1; y starts at 0 plus the offset
    // 1 and ends at 4. The last four floats are the colour. The 40 bars after these two stay zero
    // and are never made active.
    const float afBars[2][12] = {{-4, 0, 0, 3, 0, 1, 0, 3, 0, 1, 0, 1}, {1, -4, 0, 3, 0, 0, 0, 3, 1, 0, 0, 1}};
    for (uint32_t b = 0; b < 2; b++)
        std::copy(afBars[b], afBars[b] + 12, kPoints.begin() + 12 * b);
    struct TBarPixel
    {
        uint32_t uiX, uiY, uiColour;
        bool bSecond;   // in the second bar
    };
    // By the mapping above green covers columns 3.2 to 12.8 and rows 1.6 to 6.4, red columns 19.2
    // to 28.8 and rows 9.6 to 14.4. The three black pixels lie in the other two quarters and in
    // the centre, where a misplaced or stretched quad would show.
    const TBarPixel akPixels[] = {{6, 3, 0x00FF00, false},  {11, 5, 0x00FF00, false}, {21, 10, 0xFF0000, true},
                                  {27, 13, 0xFF0000, true}, {24, 4, 0, false},        {8, 12, 0, false},
                                  {16, 8, 0, false}};

    for (const uint16_t usConsistency : {uint16_t(0), uint16_t(NiGeometryData::CONSISTENCY_MUTABLE)})
    {
        SCOPED_TRACE(testing::Message() << "consistency " << usConsistency);
        DropScene();
        // The arrays are copied anew for each consistency, as the previous data object was given
        // its own. The mesh is made at full size, 168 vertices and 84 triangles.
        auto* pkData = new NiTriShapeDynamicData(uint16_t(4 * QUADS), EngineArray(kPositions), nullptr, nullptr,
                                                 nullptr, 0, 0, uint16_t(2 * QUADS), EngineArray(kTriangles));
        pkData->SetConsistency(usConsistency);
        // The vertices hold corner numbers and register indices, not places, so a bound computed
        // from them would say nothing about where the bars stand. A large one is set by hand.
        SphereBound kBound;
        kBound.m_fRadius = 1000.0f;
        pkData->SetBound(kBound);
        m_spShape = new NiTriShape(pkData);
        NiPixelData* pkPixels = NiPixelData::Create(2, 2, NiPixelLayout::RGBA32);
        memset(pkPixels->GetPixels(), 0xFF, 16);
        TexturePrefs kPrefs;
        kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
        m_spShape->AttachProperty(new NiTexturingProperty(NiSourceTexture::Create(kPrefs, pkPixels)));
        m_spShape->AddExtraDataNamed(CQSID("vBarsPoints", true),
                                     new NiFloatsExtraData(uint32_t(kPoints.size()), kPoints.data()));
        // These two hold the totals of the whole mesh, while the active counts are set on the
        // geometry data for each frame below.
        m_spShape->AddExtraDataNamed(CQSID("rs_vc", true), new NiIntegerExtraData(4 * QUADS));
        m_spShape->AddExtraDataNamed(CQSID("rs_tc", true), new NiIntegerExtraData(2 * QUADS));
        m_spRoot = new NiNode;
        m_spRoot->AttachChild(m_spShape);
        m_spRoot->Update(0.0f);
        m_spRoot->UpdateProperties();
        auto* pkEffectShader = static_cast<NiD3DXEffectShader*>(pkShader);
        ASSERT_TRUE(pkEffectShader->Initialize(m_spRenderer));
        ASSERT_TRUE(pkEffectShader->SetupGeometry(m_spShape));
        m_spShape->SetShader(pkShader);

        // One bar, then two, then two again: the third frame repeats a count, so it checks a draw
        // that follows no growth.
        for (uint16_t usBars : {uint16_t(1), uint16_t(2), uint16_t(2)})
        {
            SCOPED_TRACE(testing::Message() << usBars << " bars");
            pkData->SetActiveVertexCount(uint16_t(4 * usBars));
            pkData->SetActiveTriangleCount(uint16_t(2 * usBars));
            RefPtr<NiPixelData> spShot = Draw(0.0f);
            ASSERT_NE(spShot, nullptr);
            for (const TBarPixel& k : akPixels)
            {
                // A pixel of the second bar has to stay black until two bars are active.
                const uint32_t uiColour = k.bSecond && usBars < 2 ? 0 : k.uiColour;
                const uint32_t uiPixel = Pixel(spShot, k.uiX, k.uiY) & 0xFFFFFF;
                for (int iShift : {16, 8, 0})
                    EXPECT_NEAR(int((uiPixel >> iShift) & 0xFF), int((uiColour >> iShift) & 0xFF), 2)
                        << k.uiX << "," << k.uiY << std::hex << " pixel 0x" << uiPixel;
            }
        }
    }
}
}
