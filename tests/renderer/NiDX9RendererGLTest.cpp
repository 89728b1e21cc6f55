// The renderer on the OpenGL backend, drawn by Mesa's software rasteriser
// through SDL's offscreen video driver.
#include "engine/renderer/NiDX9Renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiBltSource.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiSourceTexture.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuSystem.h"
#include "tests/renderer/GLRendererTest.h"
#include "tests/scene/NiSceneRecords.h"

namespace
{
using R = NiDX9Renderer;

// These tests run the renderer on a 64 x 32 back buffer and judge it by the pixels that come back.
// Clears and blits put known colours into the current render target. The results are then read
// either through a screenshot of the back buffer or by locking a device texture. Both ways end in
// Pixel, which returns 0xAARRGGBB with the alpha byte set, so values compare directly with these
// constants. Later tests lose and reset the device, change the display mode and load a bitmap,
// then use the same read-back to show that drawing still works.
constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF, BLACK = 0xFF000000;

class NiDX9RendererGLTest : public GLRendererTest
{
protected:
    void SetUp() override
    {
        // An ASSERT failing inside SetUpRenderer leaves just that function. This wrapper passes
        // the failure on, and gtest then skips the test body, which would otherwise use a renderer
        // that was never made.
        ASSERT_NO_FATAL_FAILURE(SetUpRenderer(64, 32));
    }
    void TearDown() override
    {
        // gtest calls TearDown after a failed SetUp as well, so this can run when setup stopped
        // halfway.
        TearDownRenderer();
    }

    // Clears whichever target is current, so after SetRenderTarget it fills the texture and not
    // the back buffer. The background colour stays changed afterwards.
    void ClearAll(uint32_t uiColor)
    {
        m_spRenderer->SetBackgroundColorRaw(uiColor);
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    }
    // Edges are fractions of the current target, and the vertical axis points up, so fTop is the
    // larger value. The first row is (1 - fTop) * height: 0.75 on 32 rows gives row 8.
    void ClearPart(uint32_t uiColor, float fLeft, float fRight, float fTop, float fBottom)
    {
        m_spRenderer->SetBackgroundColorRaw(uiColor);
        const NiViewport kRect{fLeft, fRight, fTop, fBottom};
        m_spRenderer->ClearBuffer(&kRect, R::CLEAR_BACKBUFFER);
    }
    // Rows top first, 32-bit pixels with the alpha byte forced to 0xFF.
    static uint32_t Pixel(const uint8_t* pcRows, uint32_t uiPitch, uint32_t uiX, uint32_t uiY)
    {
        uint32_t uiValue = 0;
        // memcpy reads the four bytes without an aligned or aliased pointer. The cast to size_t
        // keeps the row offset from being computed in 32 bits.
        memcpy(&uiValue, pcRows + size_t(uiY) * uiPitch + uiX * 4, 4);
        // An X8R8G8B8 surface gives its top byte no meaning, so it is overwritten here; otherwise
        // equal colours could compare unequal.
        return uiValue | 0xFF000000u;
    }
    // Treats the shot as 32-bit rows with no padding, so the pitch is width * 4. pkShot is
    // dereferenced and must not be null.
    static uint32_t Pixel(NiPixelData* pkShot, uint32_t uiX, uint32_t uiY)
    {
        return Pixel(pkShot->GetPixels(), pkShot->GetWidth() * 4, uiX, uiY);
    }
    RefPtr<NiPixelData> Shot() { return m_spRenderer->TakeScreenShot(nullptr); }
    // The cast is unchecked and relies on the fixture having built the renderer on the GL device.
    // Tests use it to reach the device behind the renderer's back.
    GpuGLDevice& Device() { return *static_cast<GpuGLDevice*>(m_spRenderer->GetD3DDevice()); }
    void CheckBmpTexture(const std::string& kPath, const TexturePrefs& kPrefs, bool bRendererLoads);
};

TEST_F(NiDX9RendererGLTest, DefaultClearReadsBackMidGrey)
{
    // Nothing has set a colour yet, so this is the renderer's own default, and the clear below
    // uses it.
    EXPECT_EQ(m_spRenderer->GetBackgroundColorRaw(), 0xFF808080u);
    m_spRenderer->BeginFrame();
    m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    m_spRenderer->EndFrame();
    // Taken before DisplayFrame, so the result doesn't depend on what presenting leaves in the
    // back buffer.
    RefPtr<NiPixelData> spShot = Shot();
    m_spRenderer->DisplayFrame();
    // Checked after DisplayFrame, so a missing shot does not end the test with the frame still
    // unpresented.
    ASSERT_NE(spShot, nullptr);
    ASSERT_EQ(spShot->GetWidth(), 64u);
    ASSERT_EQ(spShot->GetHeight(), 32u);
    // The step of 31 visits rows 0 and 31. With columns 0, 9, ... 63 inside, the samples include
    // all four corners.
    for (uint32_t y = 0; y < 32; y += 31)
    {
        for (uint32_t x = 0; x < 64; x += 9)
        {
            const uint32_t uiPixel = Pixel(spShot, x, y);
            // The shifts pick blue, green and red in turn. 0x80 is 128, and a difference of 1 is
            // allowed for rounding of the colour on its way through the GL clear.
            for (uint32_t uiShift : {0u, 8u, 16u})
                EXPECT_NEAR(int((uiPixel >> uiShift) & 0xFF), 128, 1) << x << "," << y;
        }
    }
    EXPECT_STRNE(m_spRenderer->GetDriverInfo(), "");
}

TEST_F(NiDX9RendererGLTest, PartialClearsLandWhereTheRectangleSays)
{
    // Gives the pixels outside the later rectangles a known colour, so that a clear spilling over
    // an edge shows up.
    ClearAll(BLUE);
    // Left 0.25 -> x 16, right 0.75 -> x 48, top 0.75 -> row 8, bottom 0.25 -> row 24.
    ClearPart(RED, 0.25f, 0.75f, 0.75f, 0.25f);
    RefPtr<NiPixelData> spShot = Shot();
    ASSERT_NE(spShot, nullptr);
    // The left and top edges are inside the rectangle, the right and bottom ones outside it.
    // Columns 16 to 47 and rows 8 to 23 turn red, and the four blue checks sit one pixel beyond
    // each side.
    EXPECT_EQ(Pixel(spShot, 16, 8), RED);
    EXPECT_EQ(Pixel(spShot, 47, 23), RED);
    EXPECT_EQ(Pixel(spShot, 15, 8), BLUE);
    EXPECT_EQ(Pixel(spShot, 16, 7), BLUE);
    EXPECT_EQ(Pixel(spShot, 48, 23), BLUE);
    EXPECT_EQ(Pixel(spShot, 47, 24), BLUE);

    // The top quarter is the first rows of the shot.
    ClearPart(GREEN, 0.0f, 1.0f, 1.0f, 0.75f);
    // A shot is a copy of the pixels at the time it was taken, so the new clear needs a new one.
    spShot = Shot();
    EXPECT_EQ(Pixel(spShot, 0, 0), GREEN);
    EXPECT_EQ(Pixel(spShot, 63, 7), GREEN);
    EXPECT_EQ(Pixel(spShot, 0, 8), BLUE);

    // A part of the shot: its first row is the rectangle's top row.
    const NiPixelRect kRect{14, 17, 6, 9};
    // NiPixelRect edges are inclusive: columns 14 to 17 and rows 6 to 9 make a 4 x 4 shot. Its
    // pixel (0, 0) is (14, 6) in the green band, (0, 2) is (14, 8) left of the red area, and (2,
    // 2) is (16, 8), the red area's first pixel.
    RefPtr<NiPixelData> spPart = m_spRenderer->TakeScreenShot(&kRect);
    ASSERT_NE(spPart, nullptr);
    ASSERT_EQ(spPart->GetWidth(), 4u);
    ASSERT_EQ(spPart->GetHeight(), 4u);
    EXPECT_EQ(Pixel(spPart, 0, 0), GREEN);
    EXPECT_EQ(Pixel(spPart, 0, 2), BLUE);
    EXPECT_EQ(Pixel(spPart, 2, 2), RED);
}

TEST_F(NiDX9RendererGLTest, RenderedTextureHoldsWhatWasClearedIntoIt)
{
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(TexturePrefs(), 16, 8, m_spRenderer);
    ASSERT_NE(spTarget, nullptr);
    // Painted before the target changes. If a later clear missed the texture and hit the back
    // buffer, the blue checks at the end would fail.
    ClearAll(BLUE);
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(spTarget));
    EXPECT_EQ(m_spRenderer->GetTargetWidth(), 16u);
    EXPECT_EQ(m_spRenderer->GetTargetHeight(), 8u);
    EXPECT_EQ(m_spRenderer->GetTargetColorDepth(), 32u);
    ClearAll(BLACK);
    ClearPart(GREEN, 0.5f, 1.0f, 1.0f, 0.5f);   // the top right quarter
    // Null selects the default back buffer again, so the texture is no longer being rendered to
    // when it is locked.
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(nullptr));

    auto* pkData = static_cast<NiDX9RenderedTextureData*>(spTarget->GetRendererData());
    auto* pkTexture = static_cast<GpuTexture*>(pkData->GetD3DTexture());
    GpuLockedRect kLocked;
    // Locks the whole of level 0. The driver chooses the row pitch, which may be larger than 16 *
    // 4, so the reads below use kLocked.Pitch and not the width.
    ASSERT_FALSE(GpuFailed(pkTexture->LockRect(0, &kLocked, nullptr, GpuLock::READONLY)));
    const auto* pcRows = static_cast<const uint8_t*>(kLocked.pBits);
    const uint32_t uiPitch = uint32_t(kLocked.Pitch);
    // The cleared quarter covers columns 8 to 15 and rows 0 to 3. These are two of its opposite
    // corners, followed by the black neighbours to the left and below.
    EXPECT_EQ(Pixel(pcRows, uiPitch, 8, 0), GREEN);
    EXPECT_EQ(Pixel(pcRows, uiPitch, 15, 3), GREEN);
    EXPECT_EQ(Pixel(pcRows, uiPitch, 7, 0), BLACK);
    EXPECT_EQ(Pixel(pcRows, uiPitch, 8, 4), BLACK);
    // pcRows must not be read after this. The pixel checks are EXPECTs, so a mismatch still
    // reaches the unlock.
    pkTexture->UnlockRect(0);

    // The back buffer kept its own contents.
    RefPtr<NiPixelData> spShot = Shot();
    EXPECT_EQ(Pixel(spShot, 0, 0), BLUE);
    EXPECT_EQ(Pixel(spShot, 63, 31), BLUE);
}

// A blit source holding 4 x 2 pixels in the back buffer's layout.
NiBltSource* MakeBlitSource(NiSceneStream& kStream, const uint32_t (&auiPixels)[8])
{
    // Writes a two-record scene file in memory and loads it, so the source is built by the normal
    // stream code. The fields must be written in the order the loader reads them. The returned raw
    // pointer comes out of kStream, which the caller keeps in scope while using it.
    NiSceneWriter kSource(V_CURRENT);
    kSource.U8(0);   // not external
    kSource.U8(1);   // linked pixels
    // The link is a record index: 1 is the NiPixelData, second in the list given to SceneBytes.
    kSource.U32(1);
    NiSceneWriter kPixels(V_CURRENT);
    // The layout comes from the renderer's own conversion for the back buffer format, so no pixel
    // conversion should alter the colours.
    const NiPixelLayout kLayout = R::PixelLayoutFromD3DFormat(GpuFmt::X8R8G8B8);
    kPixels.U32(kLayout.m_eKind);
    for (uint32_t uiMask : kLayout.m_auiMask)
        kPixels.U32(uiMask);
    kPixels.U32(kLayout.m_uiBitsPerPixel);
    kPixels.U32(kLayout.m_uiDescriptor);
    kPixels.U32(kLayout.m_uiShifts);
    kPixels.U32(kLayout.m_uiExtra);
    kPixels.U32(uint32_t(-1));   // palette
    kPixels.U32(1);              // levels
    kPixels.U32(4);              // bytes per pixel
    kPixels.U32(4);
    kPixels.U32(2);
    kPixels.U32(0);
    // The byte size of the pixels that follow, 4 x 2 x 4. It has to change together with the
    // array's size.
    kPixels.U32(32);
    for (uint32_t uiPixel : auiPixels)
        kPixels.U32(uiPixel);
    const std::vector<uint8_t> kFile =
        SceneBytes(V_CURRENT, {RawRecord("NiBltSource", kSource), RawRecord("NiPixelData", kPixels)}, {0});
    // Both a failed load and a first object of another type end in null, which the test reports
    // with the stream's error text.
    if (!LoadSceneBytes(kStream, kFile))
        return nullptr;
    return DynamicCast<NiBltSource>(kStream.GetObjectAt(0));
}

TEST_F(NiDX9RendererGLTest, BlitsLandAtTheirPointAndAreClipped)
{
    // The eight values all differ, red shades in the first row and green in the second, so a
    // swapped row or shifted column cannot pass unnoticed.
    const uint32_t auiPixels[8] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000,
                                   0xFF001000, 0xFF002000, 0xFF003000, 0xFF004000};
    NiSceneStream kStream;
    NiBltSource* pkSource = MakeBlitSource(kStream, auiPixels);
    ASSERT_NE(pkSource, nullptr) << kStream.GetErrorText();

    ClearAll(BLACK);
    // A null rectangle copies the whole source. At (10, 5) its 4 x 2 pixels cover columns 10 to 13
    // and rows 5 to 6; the black checks lie just outside.
    m_spRenderer->BlitToTarget(pkSource, nullptr, 10, 5);
    ASSERT_NE(pkSource->GetRendererData(), nullptr);
    RefPtr<NiPixelData> spShot = Shot();
    EXPECT_EQ(Pixel(spShot, 10, 5), auiPixels[0]);
    EXPECT_EQ(Pixel(spShot, 13, 5), auiPixels[3]);
    EXPECT_EQ(Pixel(spShot, 10, 6), auiPixels[4]);
    EXPECT_EQ(Pixel(spShot, 13, 6), auiPixels[7]);
    EXPECT_EQ(Pixel(spShot, 9, 5), BLACK);
    EXPECT_EQ(Pixel(spShot, 14, 5), BLACK);
    EXPECT_EQ(Pixel(spShot, 10, 7), BLACK);

    // Columns 1-2 of the first row; then a copy cut at the right and bottom edges.
    ClearAll(BLACK);
    const NiPixelRect kPart{1, 2, 0, 0};
    m_spRenderer->BlitToTarget(pkSource, &kPart, 0, 0);
    // Only columns 62 and 63 of row 31 exist on a 64 x 32 target, so the first two source pixels
    // survive and the other six are cut away.
    m_spRenderer->BlitToTarget(pkSource, nullptr, 62, 31);
    spShot = Shot();
    EXPECT_EQ(Pixel(spShot, 0, 0), auiPixels[1]);
    EXPECT_EQ(Pixel(spShot, 1, 0), auiPixels[2]);
    EXPECT_EQ(Pixel(spShot, 2, 0), BLACK);
    EXPECT_EQ(Pixel(spShot, 0, 1), BLACK);
    EXPECT_EQ(Pixel(spShot, 62, 31), auiPixels[0]);
    EXPECT_EQ(Pixel(spShot, 63, 31), auiPixels[1]);
    // Column 64 is one past the last. No pixel is checked afterwards; the call just has to return.
    m_spRenderer->BlitToTarget(pkSource, nullptr, 64, 0);   // outside: nothing
}

TEST_F(NiDX9RendererGLTest, DeviceResetKeepsRetainedTargetsAndRemakesTheOthers)
{
    NiRenderedTexturePtr spKept = NiRenderedTexture::Create(TexturePrefs(), 8, 8, m_spRenderer);
    NiRenderedTexturePtr spRemade = NiRenderedTexture::Create(TexturePrefs(), 8, 8, m_spRenderer);
    ASSERT_TRUE(spKept && spRemade);
    static_cast<NiDX9RenderedTextureData*>(spKept->GetRendererData())->SetRetainOverReset(true);
    // Kept for comparison only: the same address after the reset shows that the data object was
    // retained.
    const NiTextureRendererData* pkKeptData = spKept->GetRendererData();
    // Makes a target that must be remade the current one, so the reset also has to switch away
    // from it.
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(spRemade));

    // A lost device cannot be reset yet, so HandleDeviceLoss must report failure. Once the device
    // says DEVICENOTRESET, the next call may reset it. The reset count of 1 shows that the first
    // call did not count as a reset.
    Device().SetCooperativeLevel(GpuErr::DEVICELOST);
    EXPECT_FALSE(m_spRenderer->HandleDeviceLoss());
    Device().SetCooperativeLevel(GpuErr::DEVICENOTRESET);
    ASSERT_TRUE(m_spRenderer->HandleDeviceLoss());
    EXPECT_EQ(m_spRenderer->GetResetCount(), 1u);
    EXPECT_EQ(spKept->GetRendererData(), pkKeptData);
    ASSERT_NE(spRemade->GetRendererData(), nullptr);
    EXPECT_TRUE(static_cast<NiDX9RenderedTextureData*>(spRemade->GetRendererData())->HasD3DTexture());
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), m_spRenderer->GetDefaultRenderTarget());

    ClearAll(RED);
    // The temporary returned by Shot lives until the end of the full expression, so the pixels are
    // still there when Pixel reads them.
    EXPECT_EQ(Pixel(Shot(), 5, 5), RED);
}

TEST_F(NiDX9RendererGLTest, ModeChangeResizesTheBackBuffer)
{
    EXPECT_EQ(m_spRenderer->ChangeMode(32, 16, R::USE_MULTITHREADED, nullptr, 3, GpuFmt::D24S8, 0, 0, 0),
              uint32_t(R::CHANGE_OK));
    EXPECT_EQ(m_spRenderer->GetTargetWidth(), 32u);
    EXPECT_EQ(m_spRenderer->GetTargetHeight(), 16u);
    ClearAll(GREEN);
    RefPtr<NiPixelData> spShot = Shot();
    ASSERT_NE(spShot, nullptr);
    EXPECT_EQ(spShot->GetWidth(), 32u);
    // The last pixel of the new size, which shows that the clear covers the resized buffer to its
    // corner.
    EXPECT_EQ(Pixel(spShot, 31, 15), GREEN);
}

TEST_F(NiDX9RendererGLTest, MultisampledModesGetWhatTheBackBufferFormatOffers)
{
    uint32_t uiLevels = 0;
    // Returns the number of quality levels, so valid qualities run from 0 to uiLevels - 1. The
    // check for at least one level also keeps that unsigned subtraction from wrapping.
    ASSERT_EQ(R::GetD3D9()->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true,
                                                       GpuMultisample::NONMASKABLE, &uiLevels),
              GpuErr::OK);
    ASSERT_GE(uiLevels, 1u);
    struct Case
    {
        // uiMode is the last argument of ChangeMode; the other two are the sample type and quality
        // expected in the resulting back buffer.
        uint32_t uiMode, uiType, uiQuality;
    };
    // 3 samples is no count GL offers; a quality beyond the last becomes the last.
    const Case akCases[] = {{4, 4, 0}, {3, GpuMultisample::NONE, 0}, {0x80000005u, GpuMultisample::NONMASKABLE,
                                                                      uiLevels - 1 < 5 ? uiLevels - 1 : 5},
                            {0, GpuMultisample::NONE, 0}};
    // In 0x80000005 the high bit asks for the non-maskable type and the low part for quality 5.
    // With 4 levels the expected quality is 3, with 8 it is 5. The closing mode 0 checks the way
    // back from multisampling to none.
    for (const Case& kCase : akCases)
    {
        ASSERT_EQ(m_spRenderer->ChangeMode(32, 16, R::USE_MULTITHREADED, nullptr, 3, GpuFmt::D24S8, 0, 0,
                                           kCase.uiMode),
                  uint32_t(R::CHANGE_OK))
            << kCase.uiMode;
        // Read after the mode change, so it holds the settings finally used and not the ones
        // requested.
        const GpuPresentParams& kParams = m_spRenderer->GetDefaultRenderTarget()->GetPresentParams();
        EXPECT_EQ(kParams.MultiSampleType, kCase.uiType) << kCase.uiMode;
        EXPECT_EQ(kParams.MultiSampleQuality, kCase.uiQuality) << kCase.uiMode;
        GpuSurface* pkBack = nullptr;
        ASSERT_EQ(Device().GetBackBuffer(0, 0, &pkBack), GpuErr::OK);
        GpuSurfaceDesc kDesc;
        pkBack->GetDesc(&kDesc);
        // GetBackBuffer added a reference. Direct3D 9 refuses a reset while back buffer references
        // are held, so keeping it would endanger the next mode change. kDesc is a copy and stays
        // usable.
        pkBack->Release();
        EXPECT_EQ(kDesc.MultiSampleType, kCase.uiType) << kCase.uiMode;

        // Frames clear, read back and present through the resolve.
        m_spRenderer->BeginFrame();
        ClearAll(0xFF808080);
        m_spRenderer->EndFrame();
        RefPtr<NiPixelData> spShot = Shot();
        m_spRenderer->DisplayFrame();
        ASSERT_NE(spShot, nullptr);
        for (uint32_t uiShift : {0u, 8u, 16u})
            EXPECT_NEAR(int((Pixel(spShot, 31, 15) >> uiShift) & 0xFF), 128, 1) << kCase.uiMode;
    }
}

// A 4 x 2, 24-bit BMP: top row red, green, blue, white; bottom row black,
// red, green, blue. Rows are stored bottom up, pixels as B, G, R.
void WriteBmp(const std::string& kPath)
{
    // 78 bytes are 14 of file header, 40 of info header and 24 of pixels, which therefore start at
    // offset 54. BMP rows are padded to a multiple of 4 bytes; 4 pixels of 3 bytes make 12, so no
    // padding is needed here.
    const uint8_t aucFile[78] = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                 // file header
        40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,  // info header
        24, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0,        // bottom row
        0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF,  // top row
    };
    std::ofstream kOut(kPath, std::ios::binary);
    // The stream's destructor flushes and closes the file on return, so the loader finds it
    // complete.
    kOut.write(reinterpret_cast<const char*>(aucFile), sizeof(aucFile));
}

TEST_F(NiDX9RendererGLTest, BmpSourceTextureReadsBackFromTheDevice)
{
    const std::string kPath = ::testing::TempDir() + "renderer_source.bmp";
    WriteBmp(kPath);
    TexturePrefs kPrefs;
    // A 32-bit format is what Pixel can read, and without mipmaps level 0 is the whole texture.
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_TRUE32;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    // Through the engine's image loader, and handed whole to the device layer.
    for (bool bRendererLoads : {false, true})
    {
        SCOPED_TRACE(bRendererLoads);
        // A failing ASSERT leaves only CheckBmpTexture, so the other loading path is still tried
        // and the file is still removed.
        CheckBmpTexture(kPath, kPrefs, bRendererLoads);
    }
    std::remove(kPath.c_str());
}

void NiDX9RendererGLTest::CheckBmpTexture(const std::string& kPath, const TexturePrefs& kPrefs, bool bRendererLoads)
{
    NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile(kPath.c_str(), kPrefs, bRendererLoads);
    ASSERT_NE(spTexture, nullptr);
    // Drops any data made while the texture was being created, so the next call has to build it
    // through CreateSourceTextureData.
    m_spRenderer->PurgeTexture(spTexture);
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureData(spTexture));
    auto* pkData = static_cast<NiDX9TextureData*>(spTexture->GetRendererData());
    ASSERT_NE(pkData, nullptr);
    ASSERT_NE(pkData->GetAsSourceTextureData(), nullptr);
    // A non-null pointer alone would also be satisfied by replacement data, which need not hold
    // the image.
    EXPECT_FALSE(pkData->IsReplacement());
    EXPECT_EQ(pkData->GetWidth(), 4u);
    EXPECT_EQ(pkData->GetHeight(), 2u);
    // Fatal on purpose: Pixel steps 4 bytes per pixel, and with a smaller format it would read the
    // wrong bytes and could run past the row.
    ASSERT_EQ(GpuFormatBits(pkData->GetD3DFormat()), 32);

    auto* pkTexture = static_cast<GpuTexture*>(pkData->GetD3DTexture());
    ASSERT_NE(pkTexture, nullptr);
    GpuLockedRect kLocked;
    ASSERT_FALSE(GpuFailed(pkTexture->LockRect(0, &kLocked, nullptr, GpuLock::READONLY)));
    const auto* pcRows = static_cast<const uint8_t*>(kLocked.pBits);
    const uint32_t uiPitch = uint32_t(kLocked.Pitch);
    // Top row first, the reverse of the order in the file. A loader that forgot to flip the rows
    // would give black at (0, 0) where red is expected.
    const uint32_t auiExpected[2][4] = {{RED, GREEN, BLUE, 0xFFFFFFFF}, {BLACK, RED, GREEN, BLUE}};
    for (uint32_t y = 0; y < 2; y++)
        for (uint32_t x = 0; x < 4; x++)
            EXPECT_EQ(Pixel(pcRows, uiPitch, x, y), auiExpected[y][x]) << x << ", " << y;
    pkTexture->UnlockRect(0);
}
}
