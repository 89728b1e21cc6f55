/*
 * Checks how the renderer turns camera, clear, frame and screenshot requests into matrices and
 * device calls. Tests create a renderer with Make, drive it through its public methods, then
 * compare either its getters or the text lines that the device log recorded. Because the log
 * accumulates, a test clears it after setup so that the expected lines come only from the calls
 * under test. Pixel results assume the 800 by 600 back buffer.
 */
#include "engine/renderer/NiDX9Renderer.h"

#include <gtest/gtest.h>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiViewFrustum.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
using R = NiDX9Renderer;

class NiDX9RendererFrameTest : public RendererFixture
{
protected:
    // The eye has three different non-zero components, so a swapped axis or a missing sign shows
    // up in the view matrix. The three vectors after it are the view direction, up and right. The
    // default viewport covers the whole target.
    void Camera(const ViewFrustum& kFrustum, const NiViewport& kPort = NiViewport())
    {
        m_spRenderer->SetCameraData(Point3(1.0f, 2.0f, 3.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f),
                                    Point3(1.0f, 0.0f, 0.0f), kFrustum, kPort);
    }
    static ViewFrustum Frustum(float fLeft, float fRight, float fTop, float fBottom, float fNear, float fFar,
                               bool bOrtho = false)
    {
        ViewFrustum k;
        k.m_fLeft = fLeft;
        k.m_fRight = fRight;
        k.m_fTop = fTop;
        k.m_fBottom = fBottom;
        k.m_fNear = fNear;
        k.m_fFar = fFar;
        k.m_bOrtho = bOrtho;
        return k;
    }
};

TEST_F(NiDX9RendererFrameTest, PerspectiveProjectionMatchesTheFrustum)
{
    ASSERT_NE(Make(), nullptr);
    // Off centre on both axes, so the shear terms are non-zero: the width is 3 - (-1) = 4 and the
    // height 0.5 - (-1.5) = 2, giving m[2][0] = -(3 + -1) / 4 = -0.5 and m[2][1] = 0.5.
    Camera(Frustum(-1.0f, 3.0f, 0.5f, -1.5f, 100.0f, 15000.0f));
    const GpuMatrix& P = m_spRenderer->GetProjectionMatrix();
    // Oracle in double precision.
    EXPECT_NEAR(P.m[2][2], 15000.0 / 14900.0, 1e-6);
    // About -100.67, where neighbouring floats lie roughly 8e-6 apart, so this needs a wider
    // tolerance than the small terms.
    EXPECT_NEAR(P.m[3][2], -(15000.0 * 100.0) / 14900.0, 1e-3);
    EXPECT_NEAR(P.m[0][0], 2.0 / 4.0, 1e-7);
    EXPECT_NEAR(P.m[1][1], 2.0 / 2.0, 1e-7);
    EXPECT_NEAR(P.m[2][0], -(3.0 - 1.0) / 4.0, 1e-7);
    EXPECT_NEAR(P.m[2][1], -(0.5 - 1.5) / 2.0, 1e-7);
    // With row vectors this copies view depth into w, which gives the perspective divide. The
    // orthographic case has 0 here and 1 in m[3][3], so w stays 1.
    EXPECT_EQ(P.m[2][3], 1.0f);
    EXPECT_EQ(P.m[3][3], 0.0f);
    EXPECT_EQ(m_spRenderer->GetScreenSpaceProjection().m[2][2], P.m[2][2]);
    EXPECT_EQ(m_spRenderer->GetScreenSpaceProjection().m[3][2], P.m[3][2]);
    EXPECT_FLOAT_EQ(m_spRenderer->GetNearDepth(), 100.0f);
    EXPECT_FLOAT_EQ(m_spRenderer->GetDepthRange(), 14900.0f);

    // The swap mirrors x, so both the scale and the shear in column 0 change sign. The camera is
    // set again to rebuild the projection, and P, being a reference, shows the new values.
    m_spRenderer->SetLeftRightSwap(true);
    Camera(Frustum(-1.0f, 3.0f, 0.5f, -1.5f, 100.0f, 15000.0f));
    EXPECT_NEAR(P.m[0][0], -0.5, 1e-7);
    EXPECT_NEAR(P.m[2][0], 0.5, 1e-7);
}

TEST_F(NiDX9RendererFrameTest, OrthographicProjectionAndViewMatrix)
{
    ASSERT_NE(Make(), nullptr);
    Camera(Frustum(-2.0f, 2.0f, 1.0f, -1.0f, 1.0f, 11.0f, true));
    const GpuMatrix& P = m_spRenderer->GetProjectionMatrix();
    EXPECT_NEAR(P.m[0][0], 0.5, 1e-7);
    // Depth maps linearly from 1..11 to 0..1: the scale is 1 / (11 - 1) = 0.1 and the offset -1 /
    // 10 = -0.1.
    EXPECT_NEAR(P.m[2][2], 0.1, 1e-7);
    EXPECT_NEAR(P.m[3][2], -0.1, 1e-7);
    EXPECT_EQ(P.m[3][3], 1.0f);
    EXPECT_EQ(P.m[2][3], 0.0f);
    // Rows (R.x, U.x, D.x), ... and the eye (1, 2, 3) taken through each axis.
    const GpuMatrix& V = m_spRenderer->GetViewMatrix();
    EXPECT_EQ(V.m[0][0], 1.0f);
    EXPECT_EQ(V.m[1][1], 1.0f);
    EXPECT_EQ(V.m[2][2], 1.0f);
    EXPECT_EQ(V.m[3][0], -1.0f);
    EXPECT_EQ(V.m[3][1], -2.0f);
    EXPECT_EQ(V.m[3][2], -3.0f);
    EXPECT_EQ(m_spRenderer->GetInverseViewMatrix().m[3][2], 3.0f);
}

TEST_F(NiDX9RendererFrameTest, ViewportsAndClearRectanglesUseTheTargetSize)
{
    ASSERT_NE(Make(), nullptr);
    Log().Clear();
    NiViewport kPort;
    kPort.m_fLeft = 0.5f;
    Camera(Frustum(-1, 1, 1, -1, 1, 10), kPort);
    // Viewport fractions count up from the bottom while device rows count down from the top, so a
    // top of 0.75 starts at row (1 - 0.75) * 600 = 150.
    kPort = NiViewport{0.25f, 0.75f, 0.75f, 0.25f};
    Camera(Frustum(-1, 1, 1, -1, 1, 10), kPort);
    EXPECT_EQ(Lines("SetViewport"), (std::vector<std::string>{"SetViewport(400, 0, 400, 600, 0, 1)",
                                                              "SetViewport(200, 150, 400, 300, 0, 1)"}));
    Log().Clear();
    // A clear without a rectangle must first widen the viewport to the full target, as the last
    // camera left it at a quarter of the area.
    m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    EXPECT_EQ(Lines("SetViewport"), (std::vector<std::string>{"SetViewport(0, 0, 800, 600, 0, 1)"}));
}

TEST_F(NiDX9RendererFrameTest, ClearFlagsNeedADepthSurfaceAndStencil)
{
    struct Case
    {
        uint32_t uiUseFlags;
        uint32_t uiDepth;
        uint32_t uiAsked;
        const char* pcClear;
    };
    const uint32_t MT = R::USE_MULTITHREADED;
    // In the logged mask 1 is colour, 2 depth and 4 stencil. D24X8 has no stencil bits, so 7 drops
    // to 3; without a depth buffer the depth request is dropped and only 1 remains.
    const Case akCases[] = {
        {MT, GpuFmt::D24S8, R::CLEAR_ALL, "Clear(1, 0x7, 0xFF808080, 1, 0)"},
        {MT, GpuFmt::D24X8, R::CLEAR_ALL, "Clear(1, 0x3, 0xFF808080, 1, 0)"},
        {MT | R::USE_NOZBUFFER, GpuFmt::D24S8, R::CLEAR_ZBUFFER | R::CLEAR_BACKBUFFER,
         "Clear(1, 0x1, 0xFF808080, 1, 0)"},
        {MT, GpuFmt::D24S8, R::CLEAR_STENCIL, "Clear(1, 0x4, 0xFF808080, 1, 0)"},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.pcClear);
        ASSERT_NE(Make(kCase.uiUseFlags, 0, 0, kCase.uiDepth), nullptr);
        Log().Clear();
        m_spRenderer->ClearBuffer(nullptr, kCase.uiAsked);
        EXPECT_EQ(Lines("Clear"), (std::vector<std::string>{kCase.pcClear}));
    }
}

TEST_F(NiDX9RendererFrameTest, BackgroundColourPacksTruncatedChannels)
{
    ASSERT_NE(Make(), nullptr);
    m_spRenderer->SetBackgroundColor(Color(1.0f, 0.5f, 0.0f));
    // 0.5 * 255 = 127.5 is cut to 0x7F, where rounding would give 0x80. A colour without alpha is
    // packed as opaque.
    EXPECT_EQ(m_spRenderer->GetBackgroundColorRaw(), 0xFFFF7F00u);
    m_spRenderer->SetBackgroundColorA(ColorA(0.0f, 1.0f, 0.25f, 0.5f));
    EXPECT_EQ(m_spRenderer->GetBackgroundColorRaw(), 0x7F00FF3Fu);
    ColorA kBack;
    m_spRenderer->GetBackgroundColor(kBack);
    // Reading back goes through the packed bytes, so 0.5 returns as 127 / 255.
    EXPECT_FLOAT_EQ(kBack.a, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(kBack.g, 1.0f);
    m_spRenderer->SetDepthClear(0.5f);
    m_spRenderer->SetStencilClear(3);
    m_spRenderer->SetBackgroundColorRaw(0x11223344);
    Log().Clear();
    m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    EXPECT_EQ(Lines("Clear"), (std::vector<std::string>{"Clear(1, 0x7, 0x11223344, 0.5, 3)"}));
}

TEST_F(NiDX9RendererFrameTest, FramesBeginEndAndPresentOnce)
{
    ASSERT_NE(Make(), nullptr);
    Log().Clear();
    // The back buffer's surfaces reach the device once, on the first switch.
    EXPECT_TRUE(m_spRenderer->SetRenderTarget(nullptr));
    EXPECT_EQ(Lines("SetRenderTarget(0, ").size(), 1u);
    EXPECT_EQ(Lines("SetDepthStencilSurface(").size(), 1u);
    Log().Clear();
    EXPECT_TRUE(m_spRenderer->SetRenderTarget(nullptr));
    m_spRenderer->BeginFrame();
    EXPECT_TRUE(m_spRenderer->IsInScene());
    // Targets can't change between BeginFrame and EndFrame; both setters refuse, even for the back
    // buffer that is already set.
    EXPECT_FALSE(m_spRenderer->SetRenderTarget(nullptr));
    EXPECT_FALSE(m_spRenderer->SetRenderTargetAt(1, nullptr));
    m_spRenderer->EndFrame();
    // The second call finds no open scene and must not send another EndScene.
    m_spRenderer->EndFrame();
    m_spRenderer->DisplayFrame();
    EXPECT_EQ(Lines("BeginScene").size(), 1u);
    EXPECT_EQ(Lines("EndScene").size(), 1u);
    EXPECT_EQ(Lines("Present").size(), 1u);
    // The back buffer was set already: nothing reaches the device.
    EXPECT_TRUE(Lines("SetRenderTarget").empty());

    Log().FailCall("BeginScene", GpuErr::INVALIDCALL, 1);
    m_spRenderer->BeginFrame();
    EXPECT_FALSE(m_spRenderer->IsInScene());
    m_spRenderer->EndFrame();
    // Still the one from the first frame: a scene that failed to begin must not be ended.
    EXPECT_EQ(Lines("EndScene").size(), 1u);
}

TEST_F(NiDX9RendererFrameTest, ScreenShotsAreClippedToTheBackBuffer)
{
    ASSERT_NE(Make(R::USE_MULTITHREADED, 0, 1), nullptr);
    struct Case
    {
        NiPixelRect kRect;
        uint32_t uiWidth;   // 0: no shot
        uint32_t uiHeight;
    };
    // Edges are left, right, top, bottom, and the sizes fit inclusive ones: right 900 is clipped
    // to 799, and 799 - 790 + 1 = 10, while all zeros is one pixel. A start beyond the buffer or
    // reversed edges give no shot.
    const Case akCases[] = {
        {{790, 900, 590, 700}, 10, 10},
        {{0, 0, 0, 0}, 1, 1},
        {{800, 900, 0, 10}, 0, 0},
        {{0, 10, 600, 610}, 0, 0},
        {{10, 5, 0, 0}, 0, 0},
        {{0, 5, 10, 3}, 0, 0},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.kRect.m_uiLeft * 1000 + kCase.kRect.m_uiTop);
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(&kCase.kRect);
        ASSERT_EQ(spShot != nullptr, kCase.uiWidth != 0);
        if (!spShot)
            continue;
        EXPECT_EQ(spShot->GetWidth(), kCase.uiWidth);
        EXPECT_EQ(spShot->GetHeight(), kCase.uiHeight);
        EXPECT_EQ(spShot->GetLayout().m_uiBitsPerPixel, 32u);
    }
    RefPtr<NiPixelData> spAll = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spAll, nullptr);
    EXPECT_EQ(spAll->GetWidth(), 800u);
    EXPECT_EQ(spAll->GetHeight(), 600u);
    // A failed lock must yield null rather than an image with unfilled pixels.
    Log().FailCall("LockRect", GpuErr::INVALIDCALL, 1);
    EXPECT_EQ(m_spRenderer->TakeScreenShot(nullptr), nullptr);
}

TEST_F(NiDX9RendererFrameTest, NothingReachesALostDevice)
{
    ASSERT_NE(Make(), nullptr);
    // The loss is set after Make, so creation succeeds and only the later calls meet a lost
    // device. They must return without forwarding anything.
    Device().SetCooperativeLevel(GpuErr::DEVICELOST);
    Log().Clear();
    m_spRenderer->BeginFrame();
    m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    Camera(Frustum(-1, 1, 1, -1, 1, 10));
    m_spRenderer->DisplayFrame();
    EXPECT_TRUE(Lines("BeginScene").empty());
    EXPECT_TRUE(Lines("Clear").empty());
    EXPECT_TRUE(Lines("SetTransform").empty());
    EXPECT_TRUE(Lines("Present").empty());
    EXPECT_TRUE(m_spRenderer->IsDeviceLost());
}
}
