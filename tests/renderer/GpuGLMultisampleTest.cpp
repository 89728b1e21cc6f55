// Multisampled back buffers and targets of the GL device under Mesa's
// software rasteriser, which renders 4 samples per pixel in renderbuffers.
#include <vector>

#include "tests/renderer/GLDrawFixture.h"

namespace
{
// Checks how the GL device handles multisampling: which sample counts the system offers, and how
// back buffers and render targets with and without samples draw and read back. Tests that need a
// device first replace the fixture's own through Open, since every later helper draws and reads
// through m_pDevice. The same picture is used throughout: DrawDiagonal paints a white triangle, a
// lock brings the pixels back as red bytes, and ExpectEdge judges from those along the diagonal
// whether the edge was smoothed.
constexpr uint32_t SIZE = 16;

// The layout has to match the XYZRHW and DIFFUSE vertex format set in DrawDiagonal: four floats,
// then the packed colour, 20 bytes in all, which is also the stride given to the draw.
struct ScreenVertex
{
    float x, y, z, rhw;
    uint32_t uiColor;
};

// The fixture's own device is replaced by one of SIZE x SIZE with the samples asked for.
class GpuGLMultisampleTest : public GLDrawFixture
{
protected:
    static GpuPresentParams Params(uint32_t uiMultisample, uint32_t uiQuality)
    {
        GpuPresentParams kParams = WindowedParams(SIZE, SIZE);
        kParams.MultiSampleType = uiMultisample;
        kParams.MultiSampleQuality = uiQuality;
        return kParams;
    }
    // The device held so far is released before the new one is requested, and m_pDevice takes
    // whatever comes back. After a refused creation it is therefore null instead of pointing at
    // the released device, and Open can be called again.
    GpuResult Open(uint32_t uiMultisample, uint32_t uiQuality = 0)
    {
        if (m_pDevice)
            m_pDevice->Release();
        GpuPresentParams kParams = Params(uiMultisample, uiQuality);
        GpuDevice* pDevice = nullptr;
        const GpuResult hr = m_pSystem->CreateDevice(0, GpuDevType::HAL, nullptr,
                                                     GpuCreate::HARDWARE_VERTEXPROCESSING, &kParams, &pDevice);
        m_pDevice = static_cast<GpuGLDevice*>(pDevice);
        return hr;
    }
    // Black, then a white triangle below the diagonal from the top-left to
    // the bottom-right corner of the target.
    void DrawDiagonal()
    {
        // Depth is cleared to 1.0 so that the triangle at 0.5 lies in front. This needs a depth
        // buffer to be bound along with the target.
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF000000, 1.0f, 0),
                  GpuErr::OK);
        // Pixel centres lie on whole numbers: the corners are half a pixel out.
        const float f0 = -0.5f, f1 = float(SIZE) - 0.5f;
        // With SIZE 16 the corners are (-0.5, -0.5), (15.5, 15.5) and (-0.5, 15.5), so the long
        // edge runs exactly through the centres of the pixels where x equals y.
        const ScreenVertex akVertices[3] = {{f0, f0, 0.5f, 1.0f, 0xFFFFFFFF},
                                            {f1, f1, 0.5f, 1.0f, 0xFFFFFFFF},
                                            {f0, f1, 0.5f, 1.0f, 0xFFFFFFFF}};
        // All these states are set on each call, so the picture is the same on a device that was
        // just created or reset.
        m_pDevice->SetFVF(GpuFVF::XYZRHW | GpuFVF::DIFFUSE);
        m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
        m_pDevice->SetRenderState(GpuRS::LIGHTING, 0);
        // The second argument is the vertex colour here, so the triangle is plain white without a
        // texture.
        m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::SELECTARG2);
        m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAOP, GpuTexOp::SELECTARG2);
        ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 1, akVertices, sizeof(ScreenVertex)), GpuErr::OK);
        ASSERT_EQ(m_pDevice->EndScene(), GpuErr::OK);
    }
    // The red byte of every pixel of a surface, rows top first.
    static std::vector<uint8_t> Reds(GpuSurface* pSurface)
    {
        // Zero-filled at full size: if the lock gives no bits, the result still has the right
        // length but reads as black.
        std::vector<uint8_t> kReds(SIZE * SIZE);
        GpuLockedRect kLocked;
        EXPECT_EQ(pSurface->LockRect(&kLocked, nullptr, GpuLock::READONLY), GpuErr::OK);
        if (!kLocked.pBits)
            return kReds;
        // Rows are stepped by Pitch, which may be larger than SIZE * 4. Pixels are four bytes in
        // the order blue, green, red, alpha, hence the offset of 2.
        for (uint32_t y = 0; y < SIZE; y++)
            for (uint32_t x = 0; x < SIZE; x++)
                kReds[y * SIZE + x] = static_cast<const uint8_t*>(kLocked.pBits)[y * kLocked.Pitch + x * 4 + 2];
        pSurface->UnlockRect();
        return kReds;
    }
    std::vector<uint8_t> BackBufferReds()
    {
        GpuSurface* pBack = nullptr;
        EXPECT_EQ(m_pDevice->GetBackBuffer(0, 0, &pBack), GpuErr::OK);
        // Without a back buffer the result is empty, which the size check in ExpectEdge catches.
        std::vector<uint8_t> kReds = pBack ? Reds(pBack) : std::vector<uint8_t>();
        if (pBack)
            pBack->Release();
        return kReds;
    }
    // Pixels the diagonal cuts (x == y) are partly covered; those clear of
    // it are wholly white below and black above.
    static void ExpectEdge(const std::vector<uint8_t>& kReds, bool bSmooth)
    {
        // The size is checked first because the loops index all SIZE * SIZE entries.
        ASSERT_EQ(kReds.size(), size_t(SIZE * SIZE));
        for (uint32_t y = 0; y < SIZE; y++)
            for (uint32_t x = 0; x < SIZE; x++)
            {
                const uint8_t ucRed = kReds[y * SIZE + x];
                // For y = 5, columns 0 to 3 must be white and columns 7 to 15 black. Columns 4 to
                // 6 form the band around the edge.
                if (x + 1 < y)
                {
                    EXPECT_EQ(ucRed, 255) << x << ", " << y;
                }
                else if (x > y + 1)
                {
                    EXPECT_EQ(ucRed, 0) << x << ", " << y;
                }
                else if (!bSmooth)
                {
                    // Without samples a pixel is either covered or not, so both values pass but
                    // nothing in between.
                    EXPECT_TRUE(ucRed == 0 || ucRed == 255) << x << ", " << y << ": " << int(ucRed);
                }
                else if (x == y)
                {
                    // Four samples can average to about 64, 128 or 191 when one to three are
                    // covered. The bounds accept these and reject 0 and 255. The neighbours at x =
                    // y - 1 and x = y + 1 are left unchecked when smoothing.
                    EXPECT_TRUE(ucRed > 40 && ucRed < 215) << x << ", " << y << ": " << int(ucRed);
                }
            }
    }
};

TEST_F(GpuGLMultisampleTest, TheSystemOffersWhatRenderbuffersCanHold)
{
    uint32_t uiLevels = 0;
    ASSERT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, 4, &uiLevels),
              GpuErr::OK);
    // One level means that quality 0 is the only valid one for this count.
    EXPECT_EQ(uiLevels, 1u);
    ASSERT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::D24S8, true, 4, &uiLevels),
              GpuErr::OK);
    EXPECT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, 0, &uiLevels),
              GpuErr::OK);
    EXPECT_EQ(uiLevels, 1u);
    // 3 samples is no count GL has; textures-only formats have none.
    EXPECT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, 3, &uiLevels),
              GpuErr::NOTAVAILABLE);
    // The variable held 1 from the call before, so the 0 shows that a refused query also writes
    // the level count.
    EXPECT_EQ(uiLevels, 0u);
    EXPECT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::L8, true, 4, &uiLevels),
              GpuErr::NOTAVAILABLE);
    EXPECT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, 4, nullptr),
              GpuErr::OK);
    // The non-maskable type has one quality per count the format offers.
    uint32_t uiCounts = 0;
    // Relies on the level pointer being optional, as the check just above establishes.
    for (uint32_t uiType = 2; uiType <= 16; uiType++)
        if (m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, uiType, nullptr) ==
            GpuErr::OK)
            uiCounts++;
    ASSERT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true,
                                                    GpuMultisample::NONMASKABLE, &uiLevels),
              GpuErr::OK);
    // If the formats offered two counts, for example, there would be two levels, with qualities 0
    // and 1.
    EXPECT_EQ(uiLevels, uiCounts);
}

TEST_F(GpuGLMultisampleTest, AFourSampleBackBufferSmoothsEdgesAndReadsBackResolved)
{
    ASSERT_EQ(Open(4), GpuErr::OK);
    GpuSurface* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, &pBack), GpuErr::OK);
    GpuSurfaceDesc kDesc;
    pBack->GetDesc(&kDesc);
    EXPECT_EQ(kDesc.MultiSampleType, 4u);
    // Written locks of a multisampled buffer are refused.
    GpuLockedRect kLocked;
    EXPECT_EQ(pBack->LockRect(&kLocked, nullptr, 0), GpuErr::INVALIDCALL);
    pBack->Release();

    DrawDiagonal();
    ExpectEdge(BackBufferReds(), true);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr), GpuErr::OK);
    // A clear after the present lands in the multisampled buffer again.
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF808080, 1.0f, 0), GpuErr::OK);
    // Every pixel must be the grey of the clear (0x80 is 128), so nothing of the triangle may
    // remain.
    for (uint8_t ucRed : BackBufferReds())
        EXPECT_NEAR(ucRed, 128, 1);
}

TEST_F(GpuGLMultisampleTest, ASingleSampleBackBufferHasHardEdges)
{
    ASSERT_EQ(Open(0), GpuErr::OK);
    DrawDiagonal();
    ExpectEdge(BackBufferReds(), false);
}

TEST_F(GpuGLMultisampleTest, TheNonMaskableTypeTakesItsQualityOrIsRefused)
{
    uint32_t uiLevels = 0;
    ASSERT_EQ(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true,
                                                    GpuMultisample::NONMASKABLE, &uiLevels),
              GpuErr::OK);
    // Qualities count from 0, so the number of levels is itself the first value out of range: with
    // two levels, 2 is refused and 1 is accepted.
    EXPECT_EQ(Open(GpuMultisample::NONMASKABLE, uiLevels), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pDevice, nullptr);
    ASSERT_EQ(Open(GpuMultisample::NONMASKABLE, uiLevels - 1), GpuErr::OK);
    DrawDiagonal();
    ExpectEdge(BackBufferReds(), true);
}

TEST_F(GpuGLMultisampleTest, ResetSwitchesSamplingOnAndOff)
{
    ASSERT_EQ(Open(0), GpuErr::OK);
    GpuPresentParams kParams = Params(4, 0);
    ASSERT_EQ(m_pDevice->Reset(&kParams), GpuErr::OK);
    DrawDiagonal();
    ExpectEdge(BackBufferReds(), true);
    kParams = Params(0, 0);
    ASSERT_EQ(m_pDevice->Reset(&kParams), GpuErr::OK);
    DrawDiagonal();
    ExpectEdge(BackBufferReds(), false);
    // An unknown count leaves the device to be reset again.
    kParams = Params(3, 0);
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::INVALIDCALL);
}

TEST_F(GpuGLMultisampleTest, AMultisampledTargetResolvesIntoATextureWithStretchRect)
{
    // The back buffer has no samples, so a smooth edge can only come from the separate target.
    ASSERT_EQ(Open(0), GpuErr::OK);
    GpuSurface* pTarget = nullptr;
    ASSERT_EQ(m_pDevice->CreateRenderTarget(SIZE, SIZE, GpuFmt::A8R8G8B8, 4, 0, false, &pTarget), GpuErr::OK);
    GpuSurface* pDepth = nullptr;
    // The depth surface has the same size and sample count as the target, since both are bound
    // together for the draw.
    ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(SIZE, SIZE, GpuFmt::D24S8, 4, 0, true, &pDepth), GpuErr::OK);
    GpuSurface* pRefused = nullptr;
    // Quality 1 is out of range for a count that has a single quality level.
    EXPECT_EQ(m_pDevice->CreateRenderTarget(SIZE, SIZE, GpuFmt::A8R8G8B8, 4, 1, false, &pRefused),
              GpuErr::INVALIDCALL);
    GpuTexture* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(SIZE, SIZE, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8, GpuPool::DEFAULT,
                                       &pTexture),
              GpuErr::OK);
    GpuSurface* pLevel = nullptr;
    ASSERT_EQ(pTexture->GetSurfaceLevel(0, &pLevel), GpuErr::OK);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget), GpuErr::OK);
    ASSERT_EQ(m_pDevice->SetDepthStencilSurface(pDepth), GpuErr::OK);
    DrawDiagonal();
    // Source and destination are equal in size, so nothing is scaled and the copy only merges the
    // samples of each pixel.
    ASSERT_EQ(m_pDevice->StretchRect(pTarget, nullptr, pLevel, nullptr, GpuTexFilter::NONE), GpuErr::OK);
    ExpectEdge(Reds(pLevel), true);
    // The target and the depth surface are still set on the device here; these calls give up the
    // references the test itself holds.
    pLevel->Release();
    pTexture->Release();
    pDepth->Release();
    pTarget->Release();
}
}
