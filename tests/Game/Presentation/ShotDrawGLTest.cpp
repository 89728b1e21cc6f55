// The shipped "_Tracer" and "_Muzzle" techniques drawn on the OpenGL backend
// (Mesa's software rasteriser): a tracer holder of three tracers and a
// flash holder of one flash match an image that a plain rasteriser here
// builds from the same "vTracePoints" and "mFlashWorld" arrays.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuTypes.h"
#include "tests/Game/Presentation/ShotFixture.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
using R = NiDX9Renderer;
// Across the z = 0 plane 128 pixels span 20 units and 96 span 15, so both axes give 6.4 pixels a
// unit. The renderer and the reference image must share this size, since their pixels are compared
// index by index.
constexpr uint32_t DRAW_W = 128, DRAW_H = 96;
// The camera 20 units before the z = 0 plane looking along +z: the view
// spans x in [-10, 10] and y in [-7.5, 7.5] there.
const Point3 s_kDrawEye(0.0f, 0.0f, -20.0f);
// Half extents of the view at distance 1: 20 * 0.5 = 10 and 20 * 0.375 = 7.5 give the spans above.
// Draw's frustum and the reference's projection both use them, so a change here moves both images
// together.
constexpr float DRAW_HALF_W = 0.5f, DRAW_HALF_H = 0.375f;

// A strip 1 wide from y 0 to 1, or the flash's two crossed strips; a white
// texel as its base map.
NiNode* MakeTexturedShotModel(bool bCross)
{
    const std::vector<Point3> kStrip = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 1, 0}, {0.5f, 1, 0}};
    // The first four corners lie in the y = 0 plane and the last four in the x = 0 plane, so the
    // strips cross along the z axis. The test repeats these corners for its reference; change both
    // together.
    const std::vector<Point3> kCross = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 1}, {0.5f, 0, 1},
                                        {0, -0.5f, 0}, {0, 0.5f, 0}, {0, -0.5f, 1}, {0, 0.5f, 1}};
    const std::vector<Point3>& kPoints = bCross ? kCross : kStrip;
    const std::vector<uint16_t> kList =
        bCross ? std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7} : std::vector<uint16_t>{0, 1, 2, 2, 1, 3};
    // The vectors die with this call, so their contents are copied into blocks that are handed to
    // the shape and not freed here.
    auto* pkVertices = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * kPoints.size()));
    std::copy(kPoints.begin(), kPoints.end(), pkVertices);
    auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * kList.size()));
    std::copy(kList.begin(), kList.end(), pusList);
    auto* pkShape = new NiTriShape(uint16_t(kPoints.size()), pkVertices, nullptr, nullptr, nullptr, 0, 0,
                                   uint16_t(kList.size() / 3), pusList);
    // With one texel of four 0xFF bytes, sampling gives white at whatever coordinate, so the
    // texture cannot darken a drawn pixel.
    NiPixelData* pkPixels = NiPixelData::Create(1, 1, NiPixelLayout::RGBA32);
    std::memset(pkPixels->GetPixels(), 0xFF, 4);
    TexturePrefs kPrefs;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    pkShape->AttachProperty(new NiTexturingProperty(NiSourceTexture::Create(kPrefs, pkPixels)));
    auto* pkRoot = new NiNode;
    pkRoot->AttachChild(pkShape);
    pkRoot->Update(0.0f);
    return pkRoot;
}

// Pixel coverage of triangles, at pixel centres, in the camera above.
class CShotReferenceImage
{
public:
    // One byte a pixel, row by row from the top. Nothing resets a byte to 0, so successive shapes
    // add up to their union.
    CShotReferenceImage() : m_Lit(DRAW_W * DRAW_H, 0) {}
    void Triangle(const Point3& a, const Point3& b, const Point3& c)
    {
        // The camera is not rotated, so subtracting the eye is the whole view transform; y is
        // flipped because row 0 is the top. Point (5, 3, 0) gives x / z = 0.25 and y / z = 0.15,
        // hence pixel (96, 28.8). Points must lie in front of the eye, as there is no clipping.
        const auto Screen = [](const Point3& p) {
            const Point3 v = p - s_kDrawEye;
            return std::pair<double, double>((v.x / v.z + DRAW_HALF_W) / (2 * DRAW_HALF_W) * DRAW_W,
                                             (DRAW_HALF_H - v.y / v.z) / (2 * DRAW_HALF_H) * DRAW_H);
        };
        const auto [ax, ay] = Screen(a);
        const auto [bx, by] = Screen(b);
        const auto [cx, cy] = Screen(c);
        // Twice the signed area. The weights below are divided by it, so its sign cancels and
        // either winding fills; a triangle seen edge-on is skipped before that division.
        const double dArea = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        if (std::fabs(dArea) < 1e-9)
            return;
        for (uint32_t y = 0; y < DRAW_H; ++y)
            for (uint32_t x = 0; x < DRAW_W; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double w0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / dArea;
                const double w1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / dArea;
                const double w2 = 1.0 - w0 - w1;
                if (w0 >= 0 && w1 >= 0 && w2 >= 0)
                    m_Lit[y * DRAW_W + x] = 1;
            }
    }
    // Corners come in strip order, not around the outline: the two triangles share the p10-p01
    // edge. Outline order would leave part of the quad uncovered.
    void Quad(const Point3& p00, const Point3& p10, const Point3& p01, const Point3& p11)
    {
        Triangle(p00, p10, p01);
        Triangle(p01, p10, p11);
    }
    std::vector<uint8_t> m_Lit;
};

Point3 ShotCross(const Point3& a, const Point3& b)
{
    return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The vector must not be zero, since its length is the divisor.
Point3 ShotUnit(const Point3& a)
{
    const double d = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    return Point3(float(a.x / d), float(a.y / d), float(a.z / d));
}

// Adds a GL renderer and the shipped shaders to the shot scene. A test fills the holders, calls
// UseTechnique on each batch, then Draw; TearDown releases the batches' renderer data before the
// manager and the renderer go.
class ShotDrawGLTest : public ShotFixture
{
protected:
    ShotDrawGLTest() : m_kTemp("shotgl") {}
    void SetUp() override
    {
        ShotFixture::SetUp();
        // The final 0 keeps a driver already chosen in the environment; otherwise SDL needs no
        // display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The cast also fails on a null loader, so this covers both no loader and one of another
        // type.
        if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
            NiImageLoaderBase::SetLoader(new NiImageLoader);
        m_strRoot = m_kTemp.Root() + "/";
        std::filesystem::create_directories(m_kTemp.Root() + "/shaders");
        for (const char* pszFile : {"_Tracer.fx", "_Muzzle.fx"})
            std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/../../data/shaders/" + pszFile,
                                       m_kTemp.Root() + "/shaders/" + pszFile);
        m_kFiles.m_Files.AddContainer(new CQWinContainer(m_strRoot.c_str(), m_kTemp.Root().c_str()));
        NiD3DShaderProgramStore::Create()->AddDirectory((m_strRoot + "shaders/").c_str());
        // The system in use is unloaded before the factory is set, so that R::Create below gets
        // its device from the GL factory.
        R::UnloadD3D9();
        R::SetSystemFactory(&GpuCreateGLSystem);
        // Remembered so that TearDown shuts the renderer library down only if this fixture started
        // it.
        m_bRendererHere = !NiDX9RendererIsStarted();
        NiDX9RendererStartup();
        m_spRenderer = R::Create(DRAW_W, DRAW_H, R::USE_MULTITHREADED, nullptr, nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
        ASSERT_NE(m_spRenderer, nullptr) << R::GetLastErrorString();
        KeepGLDriverLoaded();
        NiD3DXEffectShaderLib::Startup();
        ResetShaderCacheState();
        // Written after the reset so that the reset cannot undo it. The folder lies in the test's
        // temporary directory, which keeps cache files out of the source tree.
        snprintf(GetShaderCacheState().m_acOverrideFolder, sizeof(GetShaderCacheState().m_acOverrideFolder),
                 "%scache/", m_strRoot.c_str());
    }
    // GoogleTest runs this even when an ASSERT ends SetUp early, hence the null checks on the
    // renderer and the library.
    void TearDown() override
    {
        for (NiTriShape* pkBatch : m_Drawn)
            if (m_spRenderer)
                m_spRenderer->GetObjectGroup()->RemoveGeometryData(pkBatch->GetModelData());
        m_Drawn.clear();
        // Cleared after the delete because ShotFixture::TearDown deletes the same pointer again;
        // on null that does nothing.
        delete m_pManager;
        m_pManager = nullptr;
        NiD3DXEffectShaderLib::Shutdown();
        // A registered library is left to the registry to remove; only an unregistered one is
        // deleted here, so it is not released twice.
        NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
        NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
        if (pkLibrary && pkRegistry && pkRegistry->FindLibrary(pkLibrary->GetName()) == pkLibrary)
            pkRegistry->RemoveLibrary(pkLibrary->GetName());
        else
            delete pkLibrary;
        m_spRenderer = nullptr;
        if (m_bRendererHere)
            NiDX9RendererShutdown();
        R::UnloadD3D9();
        NiD3DShaderProgramStore::Destroy();
        ResetShaderCacheState();
        ShotFixture::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the calling test. The batch joins m_Drawn last,
    // so one whose shader did not set up is never rendered by Draw.
    void UseTechnique(NiTriShape* pkBatch, const char* pszTechnique)
    {
        NiShader* pkShader =
            NiD3DXEffectShaderLib::GetEffectShaderLibrary()->GetShader(m_spRenderer, pszTechnique, 0);
        ASSERT_NE(pkShader, nullptr) << pszTechnique;
        auto* pkEffect = static_cast<NiD3DXEffectShader*>(pkShader);
        ASSERT_TRUE(pkEffect->Initialize(m_spRenderer));
        ASSERT_TRUE(pkEffect->SetupGeometry(pkBatch));
        pkBatch->SetShader(pkShader);
        m_Drawn.push_back(pkBatch);
    }
    RefPtr<NiPixelData> Draw()
    {
        // Transforms and properties are brought up to date first, because the batches are rendered
        // directly and not through a scene traversal.
        m_kScene.m_spRoot->Update(0.0f);
        m_kScene.m_spRoot->UpdateProperties();
        ViewFrustum kFrustum;
        kFrustum.m_fLeft = -DRAW_HALF_W, kFrustum.m_fRight = DRAW_HALF_W;
        kFrustum.m_fTop = DRAW_HALF_H, kFrustum.m_fBottom = -DRAW_HALF_H;
        kFrustum.m_fNear = 1.0f;
        kFrustum.m_fFar = 100.0f;
        // Opaque black: an untouched pixel has green 0 and reads as not drawn in the comparison.
        m_spRenderer->SetBackgroundColorRaw(0xFF000000);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
        // Direction +z, up +y and right +x match the unrotated projection of the reference image.
        m_spRenderer->SetCameraData(s_kDrawEye, Point3(0, 0, 1), Point3(0, 1, 0), Point3(1, 0, 0), kFrustum,
                                    NiViewport());
        for (NiTriShape* pkBatch : m_Drawn)
            pkBatch->Render(m_spRenderer);
        m_spRenderer->EndFrame();
        // Taken after the frame is complete but before DisplayFrame, while the drawn buffer is
        // still the current one.
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
        m_spRenderer->DisplayFrame();
        return spShot;
    }

    TestTempDir m_kTemp;
    TestFilesScope m_kFiles;
    std::string m_strRoot;
    bool m_bRendererHere = false;
    NiDX9RendererPtr m_spRenderer;
    // Borrowed pointers, in drawing order; the holders own the batches.
    std::vector<NiTriShape*> m_Drawn;
};

TEST_F(ShotDrawGLTest, TracersAndAFlashMatchTheirReferenceImage)
{
    m_kScene.m_Models["strip.nif"] = MakeTexturedShotModel(false);
    m_kScene.m_Models["cross.nif"] = MakeTexturedShotModel(true);
    Load(R"(
trace Streak {
	model = "strip.nif"
	ttl = 5
	length = 4
	length_end = 4
	velocity = 0.01
}
muzzle_fx Flash {
	model = "cross.nif"
	frequency = 1
	active_fraction = 100
	scale = 4
}
)");
    // Traces go straight into the holder instead of through QueueTrace, so neither frequency nor a
    // random draw decides how many there are.
    auto* pTrace = Desc<CTraceDesc>(SHOT_TRACE, "Streak");
    auto* pHolder = static_cast<CTraceHolder*>(m_pManager->AcquireHolder(SHOT_TRACE, pTrace));
    // One horizontal, one vertical and one diagonal segment, so a strip widened along a fixed axis
    // would not match.
    pHolder->AddTrace(pTrace, Point3(-8, -5, 0), Point3(-3, -5, 0), 5.0f);
    pHolder->AddTrace(pTrace, Point3(-6, 1, 0), Point3(-6, 6, 0), 5.0f);
    pHolder->AddTrace(pTrace, Point3(1, -6, 0), Point3(5, -2, 0), 5.0f);
    RefPtr<NiNode> spMuzzle = new NiNode;
    spMuzzle->SetTranslate(Point3(5, 3, 0));
    spMuzzle->Update(0.0f);
    int iOwner = 0;
    m_pManager->AddMuzzleFlash(Desc<CMuzzleDesc>(SHOT_MUZZLE, "Flash"), spMuzzle, 5.0f, &iOwner);
    // Time stays at 0, so the shapes are compared before anything has moved or expired.
    m_pManager->Update(0.0f);
    CInstanceHolder* pFlashes = m_pManager->GetHolders(SHOT_MUZZLE)[0];
    ASSERT_TRUE(SetupShaderCache(m_spRenderer));
    UseTechnique(pHolder->GetBatch(), "_Tracer");
    UseTechnique(pFlashes->GetBatch(), "_Muzzle");
    RefPtr<NiPixelData> spShot = Draw();
    ASSERT_NE(spShot, nullptr);

    // The reference: each tracer a strip 2 wide across its segment, facing
    // the camera; the flash's matrix over the crossed strips.
    CShotReferenceImage kImage;
    // Eight floats a tracer, two points of four; the fourth float of each point is not used here.
    // Tracer 1 has its ends at indices 8 to 10 and 12 to 14.
    const std::vector<float> kTraces = ShotFloats(pHolder->GetBatch(), "vTracePoints");
    ASSERT_EQ(kTraces.size(), 24u);
    for (size_t k = 0; k < 3; ++k) {
        const Point3 a(kTraces[8 * k], kTraces[8 * k + 1], kTraces[8 * k + 2]);
        const Point3 b(kTraces[8 * k + 4], kTraces[8 * k + 5], kTraces[8 * k + 6]);
        // Perpendicular to both the segment and the line to the eye. For a segment from (-8, -5,
        // 0) to (-3, -5, 0) the cross product is (0, 100, 25), a unit side of about (0, 0.97,
        // 0.24).
        const Point3 kSide = ShotUnit(ShotCross(b - a, s_kDrawEye - a));
        kImage.Quad(a - kSide, a + kSide, b - kSide, b + kSide);
    }
    const std::vector<float> m = ShotFloats(pFlashes->GetBatch(), "mFlashWorld");
    ASSERT_EQ(m.size(), 16u);
    // The translation sits in elements 12 to 14, so each output coordinate takes every fourth
    // element. Elements 3, 7, 11 and 15 are left out, as the matrix is taken to be affine.
    const auto Flash = [&m](float x, float y, float z) {
        return Point3(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                      m[2] * x + m[6] * y + m[10] * z + m[14]);
    };
    kImage.Quad(Flash(-0.5f, 0, 0), Flash(0.5f, 0, 0), Flash(-0.5f, 0, 1), Flash(0.5f, 0, 1));
    kImage.Quad(Flash(0, -0.5f, 0), Flash(0, 0.5f, 0), Flash(0, -0.5f, 1), Flash(0, 0.5f, 1));

    // Edges may round either way (the device's pixel centres); inside and
    // outside the shapes the images agree.
    uint32_t uLit = 0, uMismatch = 0, uInnerMismatch = 0;
    const auto Lit = [&kImage](int x, int y) {
        return x >= 0 && y >= 0 && x < int(DRAW_W) && y < int(DRAW_H) && kImage.m_Lit[y * DRAW_W + x] != 0;
    };
    for (uint32_t y = 0; y < DRAW_H; ++y)
        for (uint32_t x = 0; x < DRAW_W; ++x) {
            uint32_t uPixel = 0;
            std::memcpy(&uPixel, spShot->GetPixels() + (size_t(y) * spShot->GetWidth() + x) * 4, 4);
            // Green is the second byte in both RGBA and BGRA order, so the test does not depend on
            // the screenshot's channel order.
            const bool bDrawn = ((uPixel >> 8) & 0xFF) > 128;
            const bool bReference = Lit(int(x), int(y));
            bool bEdge = false;
            // A pixel is an edge if any of its eight neighbours differs from it in the reference,
            // which exempts a band one pixel wide on both sides of every outline.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    bEdge = bEdge || Lit(int(x) + dx, int(y) + dy) != bReference;
            uLit += bReference;
            uMismatch += bDrawn != bReference;
            uInnerMismatch += !bEdge && bDrawn != bReference;
        }
    // Three strips of 2 x 5 and a 4 x 4 flash at 6.4 pixels a unit: some
    // 1,900 pixels.
    EXPECT_GT(uLit, 1500u);
    // Nothing may differ away from the outlines. The looser limit below bounds the edge pixels
    // too: with 1,900 lit, fewer than 380 may differ.
    EXPECT_EQ(uInnerMismatch, 0u);
    EXPECT_LT(uMismatch, uLit / 5) << uMismatch << " of " << uLit;
}
}  // namespace
