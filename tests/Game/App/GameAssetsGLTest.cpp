// The database's textures and models on the real device layer (llvmpipe on
// the offscreen video driver): a texture lowered by the detail tables is
// that wide on the device, and instances of a cached model draw as the file
// drawn directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Settings/AppConfig.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQVarList.h"
#include "library/scenegraph/SceneTraversal.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/os/OSDebug.h"
#include "tests/renderer/GLDriverKeeper.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
using R = NiDX9Renderer;
constexpr uint32_t TARGET_WIDTH = 32, TARGET_HEIGHT = 32;

// Answers a message box with OK without showing it, so an error cannot hold up an unattended run.
int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

// Builds an uncompressed 24-bit BMP in memory. The pixels start at byte 54, after a 14-byte file
// header and a 40-byte info header; 1024 x 16 gives 49152 pixel bytes and a file of 49206.
std::string GreyBmp(uint32_t uWidth, uint32_t uHeight)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
    // while 1024 needs 3072 and takes no padding.
    const uint32_t uRow = (uWidth * 3 + 3) & ~3u;
    const uint32_t uPixels = uRow * uHeight;
    std::string s;
    // Writes the low byte first, as BMP requires, whatever the byte order of the host.
    auto U16 = [&s](uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto U32 = [&U16](uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); };
    s += "BM";
    U32(54 + uPixels); U32(0); U32(54);
    U32(40); U32(uWidth); U32(uHeight); U16(1); U16(24); U32(0); U32(uPixels); U32(2835); U32(2835); U32(0); U32(0);
    s.append(uPixels, char(0x80));
    return s;
}

// Copies the values into memory from the engine's allocator for the geometry data built in
// WriteModel. That memory is raw, so each element is constructed in place rather than assigned.
template <class T>
T* EngineArray(const std::vector<T>& kValues)
{
    T* pkArray = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    for (size_t i = 0; i < kValues.size(); i++)
        new (&pkArray[i]) T(kValues[i]);
    return pkArray;
}

// Callback for TraverseScene, which passes the renderer through as the untyped argument. Objects
// that are not geometry, such as the top node, are passed over.
int RenderGeometry(NiAVObject* pkObject, const char*, void* pvRenderer)
{
    if (NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject))
        pkGeometry->Render(static_cast<NiRenderer*>(pvRenderer));
    return 1;
}

class GameAssetsGLTest : public ::testing::Test, public TestDataTree
{
protected:
    void SetUp() override
    {
        m_pOldHook = OSSetMessageBoxHook(&QuietBox);
        // The last argument 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The cast also gives null when no loader is set, so both a missing loader and one of
        // another type are replaced.
        if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
            NiImageLoaderBase::SetLoader(new NiImageLoader);
        // Must be read before the startup call, which would make it true in every case. TearDown
        // shuts down only what this fixture started; the renderer library below follows the same
        // rule.
        m_bSceneStartedHere = !NiMainIsStarted();
        NiMainStartup();
        R::UnloadD3D9();
        // The factory must be set before R::Create, which makes the device through it.
        R::SetSystemFactory(&GpuCreateGLSystem);
        m_bStartedHere = !NiDX9RendererIsStarted();
        NiDX9RendererStartup();
        m_spRenderer = R::Create(TARGET_WIDTH, TARGET_HEIGHT, R::USE_MULTITHREADED, nullptr, nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
        // A failure here skips the test body, but googletest still runs TearDown, which therefore
        // has to cope with a null renderer and null data.
        ASSERT_NE(m_spRenderer, nullptr) << R::GetLastErrorString();
        KeepGLDriverLoaded();
        m_spSettings = CQVarObjectPtr(new CQVarList);
        // The store gets a plain pointer; m_spSettings keeps the object alive until TearDown has
        // cleared the store.
        SetAppConfigStore(m_spSettings.Get());
    }
    void TearDown() override
    {
        // The data goes first, while the renderer and the settings store still exist. The renderer
        // reference is dropped before its library is shut down and the device layer unloaded.
        delete m_pData;
        NiDX9SourceTextureData::SetTextureSizeHook(nullptr);
        SetAppConfigStore(nullptr);
        m_spRenderer = nullptr;
        if (m_bStartedHere)
            NiDX9RendererShutdown();
        R::UnloadD3D9();
        if (m_bSceneStartedHere)
            NiMainShutdown();
        OSSetMessageBoxHook(m_pOldHook);
    }
    // Not part of SetUp, because each test must first write the files and settings that Load
    // reads.
    void LoadData()
    {
        m_pData = new CData;
        m_pData->SetCacheFilesAllowed(false);
        m_pData->Load();
    }

    // The screen after drawing the tree's geometry from (0, 0, -10) along +z.
    std::vector<uint8_t> Draw(NiAVObject* pkRoot)
    {
        // Brings the world transforms and inherited properties up to date; a tree fresh from a
        // file or from the cache needs both before it is drawn.
        pkRoot->Update(0.0f);
        pkRoot->UpdateProperties();
        ViewFrustum kFrustum;
        kFrustum.m_fNear = 1.0f;
        kFrustum.m_fFar = 100.0f;
        m_spRenderer->SetBackgroundColorRaw(0xFF000000);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
        m_spRenderer->SetCameraData(Point3(0, 0, -10), Point3(0, 0, 1), Point3(0, 1, 0), Point3(1, 0, 0), kFrustum,
                                    NiViewport());
        TraverseScene(pkRoot, &RenderGeometry, nullptr, m_spRenderer.Get());
        m_spRenderer->EndFrame();
        // Taken before DisplayFrame, while the finished frame is still in the back buffer.
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
        m_spRenderer->DisplayFrame();
        // A failed screenshot gives an empty result, which the size check on the reference
        // catches.
        if (!spShot)
            return {};
        return std::vector<uint8_t>(spShot->GetPixels(), spShot->GetPixels() + spShot->GetSizeInBytes(0));
    }

    NiDX9RendererPtr m_spRenderer;
    CQVarObjectPtr m_spSettings;
    // Owned, and null until LoadData; TearDown deletes it.
    CData* m_pData = nullptr;
    bool m_bStartedHere = false;
    bool m_bSceneStartedHere = false;
    OSMessageBoxHook m_pOldHook = nullptr;
};

// Red where an emissive quad over the left half of the view covers.
void WriteModel(const std::string& strDiskPath, const char* pszPath)
{
    // The disk path serves only to make the folder; the file itself is saved under the engine
    // path.
    std::filesystem::create_directories(std::filesystem::path(strDiskPath).parent_path());
    // The quad ends at x = 0, the line the camera looks along, so its right edge falls on the
    // middle of the view.
    const std::vector<Point3> kPositions{{-9, -9, 0}, {0, -9, 0}, {0, 9, 0}, {-9, 9, 0}};
    const std::vector<uint16_t> kTriangles{0, 1, 2, 0, 2, 3};
    RefPtr<NiNode> spTop = new NiNode;
    spTop->SetName("Scene Root");
    NiTriShape* pkShape =
        new NiTriShape(new NiTriShapeData(4, EngineArray(kPositions), nullptr, nullptr, nullptr, 0, 0, 2,
                                          EngineArray(kTriangles)));
    pkShape->SetName("Quad");
    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    // Emissive colour needs no light, and the shape has no normals and the scene no lights.
    pkMaterial->SetEmittance(Color(1.0f, 0.0f, 0.0f));
    pkShape->AttachProperty(pkMaterial);
    spTop->AttachChild(pkShape);
    NiSceneStream stream;
    stream.InsertTopObject(spTop);
    ASSERT_TRUE(stream.SaveFile(pszPath));
}

// Pixels take 4 bytes in rows of TARGET_WIDTH, so (4, 16) starts at byte (16 * 32 + 4) * 4 = 2064.
// The mask drops the top byte, leaving only colour to compare.
uint32_t PixelAt(const std::vector<uint8_t>& shot, uint32_t uX, uint32_t uY)
{
    uint32_t uValue = 0;
    memcpy(&uValue, shot.data() + (size_t(uY) * TARGET_WIDTH + uX) * 4, 4);
    return uValue & 0xFFFFFFu;
}
}  // namespace

TEST_F(GameAssetsGLTest, ATextureAtDetailLevelTwoIsAQuarterWideOnTheDevice)
{
    std::filesystem::create_directories(Disk("data/models/units"));
    Write("data/models/units/tank.bmp", GreyBmp(1024, 16));
    Write("data/db/textures/texlods.tsv", "tex\tvhigh\thigh\tmed\tlow\nunits\t1024\t512\t256\t128\n");
    Write("data/db/textures/keys.dt", "texture_keys {\n\tunits {\n\t\ta = \"Tank.bmp\"\n\t}\n}\n");
    // Levels count from 0 along the size columns, so 2 selects 256 for units. It must be set
    // before LoadData.
    m_spSettings->SetInt(CQSID("tex_lod", true), 2);
    LoadData();

    NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile("data/models/units/tank.bmp", TexturePrefs(), true);
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureData(spTexture));
    auto* pkData = static_cast<NiDX9TextureData*>(spTexture->GetRendererData());
    ASSERT_NE(pkData, nullptr);
    // A replacement texture would make the size checks below meaningless.
    EXPECT_FALSE(pkData->IsReplacement());
    GpuSurfaceDesc kDesc;
    ASSERT_FALSE(GpuFailed(static_cast<GpuTexture*>(pkData->GetD3DTexture())->GetLevelDesc(0, &kDesc)));
    EXPECT_EQ(kDesc.Width, 256u);
    // The height shrinks by the same factor as the width: 1024 to 256 is a quarter, so 16 becomes
    // 4.
    EXPECT_EQ(kDesc.Height, 4u);
}

TEST_F(GameAssetsGLTest, InstancesOfACachedModelDrawAsTheFileDrawnDirectly)
{
    WriteModel(Disk("data/models/quad.nif"), "data/models/quad.nif");
    LoadData();

    NiSceneStream direct;
    ASSERT_TRUE(direct.LoadFile("data/models/quad.nif"));
    RefPtr<NiAVObject> spDirect = DynamicCast<NiAVObject>(direct.GetObjectAt(0));
    ASSERT_NE(spDirect, nullptr);
    const std::vector<uint8_t> reference = Draw(spDirect);
    // Stops the test before PixelAt could read from an empty shot.
    ASSERT_EQ(reference.size(), size_t(TARGET_WIDTH) * TARGET_HEIGHT * 4);
    // The quad covers the left half red; the right half stays the black background.
    EXPECT_EQ(PixelAt(reference, 4, 16) & 0xFF0000u, 0xFF0000u);
    EXPECT_EQ(PixelAt(reference, 28, 16), 0u);

    TModelData* pA = m_pData->GetModelInstance("data/models/quad.nif", 0);
    TModelData* pB = m_pData->GetModelInstance("data/models/quad.nif", 0);
    ASSERT_TRUE(pA && pB);
    // Two separate roots show that the cache hands out instances, not one shared tree.
    ASSERT_NE(pA->GetRoot(), pB->GetRoot());
    // Compares every byte, which works because all three drawings use the same renderer, camera
    // and background.
    EXPECT_EQ(Draw(pA->GetRoot()), reference);
    EXPECT_EQ(Draw(pB->GetRoot()), reference);
    // Both instances go back before TearDown deletes the data that gave them out.
    m_pData->ReleaseModel(pA);
    m_pData->ReleaseModel(pB);
}
