// The shipped post chains of "postprocess" modes 0 to 3 on the real device
// layer (llvmpipe on the offscreen video driver): a known scene and depth
// image run through the chain and the back buffer matches a double
// reference of the same passes, each pass's 8-bit target rounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Game/App/CGameApp.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "library/shell/CQWinApp.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
// Both sizes divide by 4, so DownSample4x gives exactly 8 x 6 pixels with no remainder. They must
// match the window size written to the settings in the test. The width also keeps the patterns in
// a byte: at x = 31 the first channel is 253 and the depth is 248.
const int CHAIN_W = 32, CHAIN_H = 24;

// The scene's bytes (B, G, R, A order of the target) and the depth image.
uint8_t SceneByte(int x, int y, int c)
{
    // The third channel wraps on purpose of the mask: at x = 31, y = 23 the product 2139 becomes
    // 91. The jumps give the blur and the downsampling hard edges to work on, which the two smooth
    // ramps do not.
    return c == 0 ? uint8_t(8 * x + 5) : c == 1 ? uint8_t(10 * y) : c == 2 ? uint8_t((3 * x * y) & 255) : 255;
}
uint8_t DepthByte(int x, int)
{
    return uint8_t(8 * x);
}

// Fills a surface in system memory and copies it to level 0 of the target. The ASSERT macros need
// a void function and leave only this helper, so a caller carries on after a failure here.
void WriteKnownImage(GpuDevice* pkDevice, GpuTexture* pkTarget, const std::function<uint8_t(int, int, int)>& fnByte)
{
    GpuSurfaceDesc kDesc;
    ASSERT_EQ(GpuErr::OK, pkTarget->GetLevelDesc(0, &kDesc));
    GpuSurface* pkSystem = nullptr;
    ASSERT_EQ(GpuErr::OK,
              pkDevice->CreateOffscreenPlainSurface(CHAIN_W, CHAIN_H, kDesc.Format, GpuPool::SYSTEMMEM, &pkSystem));
    GpuLockedRect kLocked;
    ASSERT_EQ(GpuErr::OK, pkSystem->LockRect(&kLocked, nullptr, 0));
    // Rows are stepped by the locked pitch, which may be more than the 128 bytes that 32 pixels
    // fill. The loop counts on a target format of four bytes per pixel.
    for (int y = 0; y < CHAIN_H; y++)
        for (int x = 0; x < CHAIN_W; x++)
            for (int c = 0; c < 4; c++)
                static_cast<uint8_t*>(kLocked.pBits)[size_t(y) * kLocked.Pitch + x * 4 + c] = fnByte(x, y, c);
    pkSystem->UnlockRect();
    GpuSurface* pkLevel = nullptr;
    ASSERT_EQ(GpuErr::OK, pkTarget->GetSurfaceLevel(0, &pkLevel));
    EXPECT_EQ(GpuErr::OK, pkDevice->UpdateSurface(pkSystem, nullptr, pkLevel, nullptr));
    pkLevel->Release();
    pkSystem->Release();
}

// Swaps the scene drawing for known bytes and the interface drawing for a screen shot, leaving the
// application's own post chain to run in between. The comparison depends on DrawUserInterface
// being called after the chain has written the back buffer.
class KnownChainApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    void RenderScene(NiCamera*, bool, bool bDepthOnly) override
    {
        GpuDevice* pkDevice = GetRenderer()->GetD3DDevice();
        // The depth pass writes only when there is a depth-of-field texture, so a mode without one
        // passes through here untouched. DepthByte ignores the channel, so all four bytes of a
        // pixel hold the same depth.
        if (bDepthOnly) {
            if (GpuTexture* pkDepth = D3DTextureOf(GetDOFTarget()))
                WriteKnownImage(pkDevice, pkDepth, [](int x, int y, int) { return DepthByte(x, y); });
            return;
        }
        WriteKnownImage(pkDevice, D3DTextureOf(GetOffscreenTexture()), SceneByte);
    }
    // Draws nothing, so no interface element covers the image. Each frame replaces the shot, and
    // the test's loop ends once it is set.
    void DrawUserInterface() override { m_spShot = GetRenderer()->TakeScreenShot(nullptr); }

    RefPtr<NiPixelData> m_spShot;
};

// An image of the reference: four channels, values 0..1.
struct TImage
{
    int w = 0, h = 0;
    std::vector<double> v;
    TImage(int iw, int ih) : w(iw), h(ih), v(size_t(iw) * ih * 4, 0.0) {}
    double& at(int x, int y, int c) { return v[(size_t(y) * w + x) * 4 + c]; }
    // Coordinates outside the image read the nearest edge pixel, so column -2 reads column 0. The
    // blur and the bilinear read rely on this at the borders; at() has no such guard.
    double get(int x, int y, int c) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return v[(size_t(y) * w + x) * 4 + c];
    }
    // Bilinear at texture coordinates (u, v), clamped.
    double Bilinear(double u, double vv, int c) const
    {
        // Pixel centres lie at half steps, hence the 0.5. For u = 0.5 / 32 on an image 8 wide, fx
        // is -0.375, x0 is -1 and ax is 0.625, and both columns clamp to 0. A plain cast instead
        // of floor would give x0 = 0 and a negative weight.
        const double fx = u * w - 0.5, fy = vv * h - 0.5;
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const double ax = fx - x0, ay = fy - y0;
        return (get(x0, y0, c) * (1 - ax) + get(x0 + 1, y0, c) * ax) * (1 - ay) +
               (get(x0, y0 + 1, c) * (1 - ax) + get(x0 + 1, y0 + 1, c) * ax) * ay;
    }
    // The 8-bit target the pass wrote.
    TImage& Stored()
    {
        // Works in place. A value of 0.5 becomes 128 / 255, and anything outside 0..1 is cut off,
        // so the next pass starts from what an 8-bit target can hold.
        for (double& d : v)
            d = std::round(std::clamp(d, 0.0, 1.0) * 255.0) / 255.0;
        return *this;
    }
};

double Saturate(double d)
{
    return std::clamp(d, 0.0, 1.0);
}

TImage KnownScene(bool bBlurAlpha)
{
    TImage k(CHAIN_W, CHAIN_H);
    for (int y = 0; y < CHAIN_H; y++)
        for (int x = 0; x < CHAIN_W; x++) {
            for (int c = 0; c < 3; c++)
                k.at(x, y, c) = SceneByte(x, y, c) / 255.0;
            const double d = DepthByte(x, y) / 255.0;
            // The alpha becomes the blur weight. Depth 0 gives a near weight of 1, x = 1 (8 / 255)
            // about 0.37, x = 2 and 3 give 0 on both ramps and stay sharp, and x = 31 gives a far
            // weight of about 0.97.
            const double fNear = Saturate((0.05 - d) / 0.05), fFar = Saturate((d - 0.12) / 0.88);
            k.at(x, y, 3) = bBlurAlpha ? std::max(fNear, fFar) : 1.0;
        }
    return k.Stored();
}

// Averages each block of 4 x 4 pixels, alpha included: output column 1 covers input columns 4 to
// 7.
TImage DownSample4x(const TImage& kIn)
{
    TImage k(kIn.w / 4, kIn.h / 4);
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++)
            for (int c = 0; c < 4; c++) {
                double d = 0.0;
                for (int j = 0; j < 4; j++)
                    for (int i = 0; i < 4; i++)
                        d += kIn.get(4 * x + i, 4 * y + j, c);
                k.at(x, y, c) = d / 16.0;
            }
    return k.Stored();
}

// Five taps 1 4 6 4 1 along x or y; bKeepAlpha keeps the centre's alpha.
TImage Blur5(const TImage& kIn, bool bAlongX, bool bKeepAlpha)
{
    // The weights add up to 1, so a flat area keeps its brightness.
    static const double s_adWeights[5] = {1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0};
    TImage k(kIn.w, kIn.h);
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++)
            for (int c = 0; c < 4; c++) {
                double d = 0.0;
                for (int t = -2; t <= 2; t++)
                    d += s_adWeights[t + 2] * (bAlongX ? kIn.get(x + t, y, c) : kIn.get(x, y + t, c));
                k.at(x, y, c) = bKeepAlpha && c == 3 ? kIn.get(x, y, 3) : d;
            }
    return k.Stored();
}

// A full-size pass over the scene and a quarter-size glow read bilinearly.
TImage Combine(const TImage& kScene, const TImage& kSmall, const std::function<double(double, double, double)>& fn)
{
    TImage k(kScene.w, kScene.h);
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++) {
            // The pixel centre is turned into 0..1 coordinates, so the smaller glow image is read
            // at the same relative place. The function receives the scene value, the glow value
            // and the scene's alpha, in that order.
            const double u = (x + 0.5) / k.w, v = (y + 0.5) / k.h;
            for (int c = 0; c < 3; c++)
                k.at(x, y, c) = fn(kScene.get(x, y, c), kSmall.Bilinear(u, v, c), kScene.get(x, y, 3));
            k.at(x, y, 3) = 1.0;
        }
    return k.Stored();
}

// Computes the expected image with the helpers above, each of which rounds its result, so rounding
// errors build up pass by pass as in the chain. The strength enters only modes 0 and 1.
TImage Reference(int iMode, double dStrength)
{
    if (iMode == 0) {
        TImage k = KnownScene(false);
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++)
                for (int c = 0; c < 3; c++)
                    k.at(x, y, c) = Saturate(k.at(x, y, c) * dStrength);
        return k.Stored();
    }
    // Mode 2 blurs at full size, then mixes by the scene's own alpha: 0 keeps the sharp pixel, 1
    // takes the blurred one.
    if (iMode == 2) {
        const TImage kScene = KnownScene(true);
        const TImage kBlur = Blur5(Blur5(kScene, true, true), false, true);
        TImage k(CHAIN_W, CHAIN_H);
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++) {
                const double a = kScene.get(x, y, 3);
                for (int c = 0; c < 3; c++)
                    k.at(x, y, c) = kScene.get(x, y, c) * (1 - a) + kBlur.get(x, y, c) * a;
                k.at(x, y, 3) = 1.0;
            }
        return k.Stored();
    }
    // Modes 1 and 3 share the quarter-size glow. Mode 1 adds it times the strength; mode 3 mixes
    // it in by the depth weight, so only mode 3 needs that weight in the alpha.
    const TImage kScene = KnownScene(iMode == 3);
    const TImage kGlow = Blur5(Blur5(DownSample4x(kScene), true, false), false, false);
    if (iMode == 1)
        return Combine(kScene, kGlow, [dStrength](double s, double g, double) { return Saturate(s + g * dStrength); });
    return Combine(kScene, kGlow, [](double s, double g, double a) { return s * (1 - a) + g * a; });
}
} // namespace

class PostChainGLTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a video driver already chosen in the environment. The variable
        // has to be set before SDL starts its video part.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
    }
    void TearDown() override
    {
        // The application is shut down and destroyed before the device system is unloaded beneath
        // it. The pointer is null when a test stopped before creating it.
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }

    TestTempDir m_Dir{"post_chain_gl"};
    std::unique_ptr<KnownChainApp> m_pApp;
};

TEST_P(PostChainGLTest, TheModesChainOnAKnownImageMatchesTheReference)
{
    const int iMode = GetParam();
    // 0.75 is exact in float as well as double, so the application and the reference use the same
    // factor.
    const double dStrength = 0.75;
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 32x24\npostprocess = 1\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<KnownChainApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();
    ASSERT_EQ(m_pApp->GetRenderer()->GetTargetWidth(), uint32_t(CHAIN_W));
    m_pApp->SetBloomMode(iMode, float(dStrength));
    // Mode 0 has no bloom effects, so without the brightness effect there would be no chain to
    // test.
    if (iMode == 0)
        m_pApp->SetBrightnessEffect(true);
    ASSERT_TRUE(m_pApp->IsOffscreenEnabled());
    ASSERT_NE(m_pApp->GetPostChain(), nullptr);
    m_pApp->GetCursor()->Show(false);
    // The limit of 200 steps turns a frame that never arrives into a failed assertion instead of
    // an endless loop.
    for (int i = 0; i < 200 && !m_pApp->m_spShot; ++i) {
        m_pApp->Step();
        m_pApp->Sleep(2);
    }
    ASSERT_NE(m_pApp->m_spShot, nullptr);
    // A borrowed pointer: m_spShot holds the image, and another Step could replace it.
    NiPixelData* pkShot = m_pApp->m_spShot;
    ASSERT_EQ(pkShot->GetWidth(), uint32_t(CHAIN_W));
    ASSERT_EQ(pkShot->GetHeight(), uint32_t(CHAIN_H));
    const TImage kExpected = Reference(iMode, dStrength);
    int iWorst = 0;
    for (int y = 0; y < CHAIN_H; y++)
        for (int x = 0; x < CHAIN_W; x++)
            for (int c = 0; c < 3; c++) {
                const int iShot = pkShot->GetPixels()[(size_t(y) * CHAIN_W + x) * 4 + c];
                const int iRef = int(std::lround(kExpected.get(x, y, c) * 255.0));
                iWorst = std::max(iWorst, std::abs(iShot - iRef));
                // Two levels out of 255 are allowed for the difference between shader arithmetic
                // and doubles. Alpha is not compared.
                ASSERT_LE(std::abs(iShot - iRef), 2)
                    << "mode " << iMode << " x " << x << " y " << y << " byte " << c << ": " << iShot << " for " << iRef;
            }
    EXPECT_LE(iWorst, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, PostChainGLTest, ::testing::Values(0, 1, 2, 3));
