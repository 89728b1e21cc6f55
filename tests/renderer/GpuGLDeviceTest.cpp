// The OpenGL backend on Mesa's software rasteriser (SDL offscreen video).
#include "platform/gpu/GpuGLDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuImage.h"
#include "tests/renderer/DdsFileMaker.h"
#include "tests/renderer/GLDrawFixture.h"

namespace
{
// The tests run on the device and system that GLDrawFixture sets up, and most either read data
// back through locks or draw a quad and look at a middle pixel. Objects made inside a test are
// released by the test or passed to Hold.
class GpuGLDeviceTest : public GLDrawFixture
{
protected:
    // Asks about adapter 0 and the HAL device with an X8R8G8B8 display format, so a row of the
    // table varies just usage, resource type and format. A failing result code means not usable.
    bool Usable(uint32_t uiUsage, uint32_t uiType, uint32_t uiFormat)
    {
        return !GpuFailed(m_pSystem->CheckDeviceFormat(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, uiUsage, uiType,
                                                       uiFormat));
    }
};

TEST_F(GpuGLDeviceTest, CapsAreShaderModelThree)
{
    GpuCaps kCaps;
    ASSERT_FALSE(GpuFailed(m_pDevice->GetDeviceCaps(&kCaps)));
    EXPECT_EQ(kCaps.PixelShaderVersion, GpuPixelShaderVersion(3, 0));
    EXPECT_EQ(kCaps.VertexShaderVersion, GpuVertexShaderVersion(3, 0));
    EXPECT_EQ(kCaps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(kCaps.NumSimultaneousRTs, 4u);
    EXPECT_EQ(kCaps.MaxVertexBlendMatrices, 4u);
    EXPECT_EQ(kCaps.RasterCaps & GpuRasterCaps::WBUFFER, 0u);
    EXPECT_NE(kCaps.DevCaps & GpuDevCaps::HWTRANSFORMANDLIGHT, 0u);
    EXPECT_EQ(kCaps.PS20Caps.Caps, 0xFu);
    EXPECT_GT(kCaps.PS20Caps.DynamicFlowControlDepth, 0);
    EXPECT_GT(kCaps.MaxTextureWidth, 2047u);
    GpuAdapterIdentifier kId;
    ASSERT_FALSE(GpuFailed(m_pSystem->GetAdapterIdentifier(0, 0, &kId)));
    EXPECT_NE(kId.Description[0], 0);
    // The same query that succeeds on the device must fail for the REF device type: the system
    // answers for HAL and does not fall back to it.
    EXPECT_TRUE(GpuFailed(m_pSystem->GetDeviceCaps(0, GpuDevType::REF, &kCaps)));
}

// Runs a table in which the same format changes its answer with usage and type. D24S8 is a depth
// surface but not a depth texture, DF24 is a depth texture but not a depth volume, and DXT1 is
// refused both as a render target and as a volume.
TEST_F(GpuGLDeviceTest, FormatChecksFollowTheFormatTable)
{
    struct Case
    {
        uint32_t uiUsage;
        uint32_t uiType;
        uint32_t uiFormat;
        bool bUsable;
    };
    const Case akCases[] = {
        {0, GpuRType::TEXTURE, GpuFmt::A8R8G8B8, true},
        {0, GpuRType::TEXTURE, GpuFmt::R5G6B5, true},
        {0, GpuRType::CUBETEXTURE, GpuFmt::A4R4G4B4, true},
        {0, GpuRType::TEXTURE, GpuFmt::DXT5, true},
        {0, GpuRType::TEXTURE, GpuFmt::V8U8, true},
        {0, GpuRType::TEXTURE, GpuFmt::L6V5U5, false},
        {GpuUsage::RENDERTARGET, GpuRType::TEXTURE, GpuFmt::DXT1, false},
        {GpuUsage::RENDERTARGET, GpuRType::SURFACE, GpuFmt::X1R5G5B5, true},
        {GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE, GpuFmt::D24S8, true},
        {GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE, GpuFmt::D15S1, false},
        {GpuUsage::DEPTHSTENCIL, GpuRType::TEXTURE, GpuFmt::DF24, true},
        {GpuUsage::DEPTHSTENCIL, GpuRType::TEXTURE, GpuFmt::D24S8, false},
        {0, GpuRType::VOLUMETEXTURE, GpuFmt::A8R8G8B8, true},
        {0, GpuRType::VOLUMETEXTURE, GpuFmt::DXT1, false},
        {GpuUsage::DEPTHSTENCIL, GpuRType::VOLUMETEXTURE, GpuFmt::DF24, false},
    };
    // The DXT5 row expects a usable format, which rests on S3TC support. Stopping here tells a
    // driver without it apart from a wrong table entry.
    ASSERT_TRUE(m_pSystem->HasS3TC());
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.uiFormat);
        EXPECT_EQ(Usable(kCase.uiUsage, kCase.uiType, kCase.uiFormat), kCase.bUsable);
    }
    // Starts at 9, a value the call is not expected to give, so that reading 1 afterwards proves
    // the call wrote its result.
    uint32_t uiQualities = 9;
    EXPECT_FALSE(GpuFailed(
        m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, 0, &uiQualities)));
    EXPECT_EQ(uiQualities, 1u);
    // Three samples are refused, and the call has to cope with a null quality pointer while
    // refusing.
    EXPECT_TRUE(GpuFailed(m_pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, true, 3, nullptr)));
}

// Follows one 64-byte buffer through plain, no-overwrite, read-only and discard locks. The steps
// build on each other: the bytes expected later are those that earlier locks left behind.
TEST_F(GpuGLDeviceTest, BuffersOrphanOnDiscardAndKeepBytesOtherwise)
{
    GpuBuffer* pBuffer = nullptr;
    ASSERT_FALSE(GpuFailed(m_pDevice->CreateVertexBuffer(64, GpuUsage::DYNAMIC, 0, GpuPool::DEFAULT, &pBuffer)));
    void* pData = nullptr;
    // Offset 0 with size 0 asks for the whole buffer, which is why the loop may fill 64 bytes.
    // Each byte holds its own offset, so a misplaced range shows up as a wrong number.
    ASSERT_FALSE(GpuFailed(pBuffer->Lock(0, 0, &pData, 0)));
    for (uint32_t i = 0; i < 64; i++)
        static_cast<uint8_t*>(pData)[i] = uint8_t(i);
    ASSERT_FALSE(GpuFailed(pBuffer->Unlock()));
    // Overwrites bytes 32 to 39 and nothing else; the bytes on both sides must keep the values of
    // the first lock.
    ASSERT_FALSE(GpuFailed(pBuffer->Lock(32, 8, &pData, GpuLock::NOOVERWRITE)));
    memset(pData, 0xAA, 8);
    ASSERT_FALSE(GpuFailed(pBuffer->Unlock()));
    // The returned pointer stands at offset 16, so index 0 is byte 16 and index 15 is byte 31.
    // Index 16 is byte 32, the first 0xAA, and index 24 is byte 40, the first one after the
    // overwritten range.
    ASSERT_FALSE(GpuFailed(pBuffer->Lock(16, 32, &pData, GpuLock::READONLY)));
    EXPECT_EQ(static_cast<uint8_t*>(pData)[0], 16);
    EXPECT_EQ(static_cast<uint8_t*>(pData)[15], 31);
    EXPECT_EQ(static_cast<uint8_t*>(pData)[16], 0xAA);
    EXPECT_EQ(static_cast<uint8_t*>(pData)[24], 40);
    ASSERT_FALSE(GpuFailed(pBuffer->Unlock()));
    // A discard hands out a new store at the asked offset.
    ASSERT_FALSE(GpuFailed(pBuffer->Lock(8, 8, &pData, GpuLock::DISCARD)));
    memset(pData, 0x55, 8);
    ASSERT_FALSE(GpuFailed(pBuffer->Unlock()));
    // Reads back just the 8 bytes written under the discard, since a discard gives up the earlier
    // contents of the rest.
    ASSERT_FALSE(GpuFailed(pBuffer->Lock(8, 8, &pData, GpuLock::READONLY)));
    EXPECT_EQ(static_cast<uint8_t*>(pData)[7], 0x55);
    ASSERT_FALSE(GpuFailed(pBuffer->Unlock()));
    // 60 + 8 = 68 runs past the 64 bytes, so the lock is refused. A refused lock leaves nothing
    // locked, hence the Unlock after it must fail as well.
    EXPECT_TRUE(GpuFailed(pBuffer->Lock(60, 8, &pData, 0)));
    EXPECT_TRUE(GpuFailed(pBuffer->Unlock()));
    pBuffer->Release();
}

TEST_F(GpuGLDeviceTest, TextureLevelsKeepTheirBytes)
{
    for (uint32_t uiFormat : {uint32_t(GpuFmt::A8R8G8B8), uint32_t(GpuFmt::R5G6B5), uint32_t(GpuFmt::A4R4G4B4),
                              uint32_t(GpuFmt::DXT1)})
    {
        SCOPED_TRACE(uiFormat);
        GpuTexture* pTexture = nullptr;
        // A level count of 0 asks for the full chain: 8, 4, 2 and 1 pixels wide make the four
        // levels expected below.
        ASSERT_FALSE(GpuFailed(m_pDevice->CreateTexture(8, 8, 0, 0, uiFormat, GpuPool::MANAGED, &pTexture)));
        EXPECT_EQ(pTexture->GetLevelCount(), 4u);
        GpuLockedRect kLocked;
        ASSERT_FALSE(GpuFailed(pTexture->LockRect(1, &kLocked, nullptr, 0)));
        // Level 1 is 4x4 pixels. That is four rows of Pitch bytes for the plain formats, but a
        // single row of 4x4 blocks for DXT1, so multiplying by 4 there would write past the level.
        const size_t uiBytes = size_t(kLocked.Pitch) * (uiFormat == GpuFmt::DXT1 ? 1 : 4);
        // The step of 7 is odd, so the pattern repeats only after 256 bytes and a shifted or
        // swapped row does not compare equal.
        for (size_t i = 0; i < uiBytes; i++)
            static_cast<uint8_t*>(kLocked.pBits)[i] = uint8_t(i * 7 + 1);
        ASSERT_FALSE(GpuFailed(pTexture->UnlockRect(1)));
        ASSERT_FALSE(GpuFailed(pTexture->LockRect(1, &kLocked, nullptr, GpuLock::READONLY)));
        for (size_t i = 0; i < uiBytes; i++)
            ASSERT_EQ(static_cast<uint8_t*>(kLocked.pBits)[i], uint8_t(i * 7 + 1)) << i;
        pTexture->UnlockRect(1);
        pTexture->Release();
    }
}

TEST_F(GpuGLDeviceTest, VolumeLevelsKeepTheirSlices)
{
    for (uint32_t uiFormat : {uint32_t(GpuFmt::A8R8G8B8), uint32_t(GpuFmt::R5G6B5)})
    {
        SCOPED_TRACE(uiFormat);
        GpuVolumeTexture* pVolume = nullptr;
        // Each level halves all three sizes down to at least 1: 8x4x4, 4x2x2, 2x1x1, 1x1x1. The
        // largest side decides the four levels.
        ASSERT_FALSE(GpuFailed(m_pDevice->CreateVolumeTexture(8, 4, 4, 0, 0, uiFormat, GpuPool::MANAGED, &pVolume)));
        ASSERT_EQ(pVolume->GetLevelCount(), 4u);
        GpuVolumeDesc kDesc;
        ASSERT_FALSE(GpuFailed(pVolume->GetLevelDesc(1, &kDesc)));
        EXPECT_EQ(kDesc.Width, 4u);
        EXPECT_EQ(kDesc.Height, 2u);
        EXPECT_EQ(kDesc.Depth, 2u);
        GpuLockedBox kLocked;
        ASSERT_FALSE(GpuFailed(pVolume->LockBox(1, &kLocked, nullptr, 0)));
        // Two slices of 4x2 pixels.
        const size_t uBytes = uiFormat == GpuFmt::R5G6B5 ? 16 : 32;
        // 4 x 2 pixels take 16 bytes at 2 bytes each and 32 at 4 bytes each. Demanding exactly
        // this pitch means the slices are packed without padding, so the loops may run over 2 *
        // uBytes as one block.
        ASSERT_EQ(size_t(kLocked.SlicePitch), uBytes);
        // The second slice differs from the first at each position: its values are shifted by 16 *
        // 11 = 176, or by 32 * 11 = 352, which is 96 modulo 256. A slice stored twice or in the
        // wrong order is therefore caught.
        for (size_t i = 0; i < 2 * uBytes; i++)
            static_cast<uint8_t*>(kLocked.pBits)[i] = uint8_t(i * 11 + 3);
        ASSERT_FALSE(GpuFailed(pVolume->UnlockBox(1)));
        ASSERT_FALSE(GpuFailed(pVolume->LockBox(1, &kLocked, nullptr, GpuLock::READONLY)));
        for (size_t i = 0; i < 2 * uBytes; i++)
            ASSERT_EQ(static_cast<uint8_t*>(kLocked.pBits)[i], uint8_t(i * 11 + 3)) << i;
        pVolume->UnlockBox(1);
        // The level was unlocked just before, so a second unlock has no lock to end and must
        // report failure.
        EXPECT_TRUE(GpuFailed(pVolume->UnlockBox(1)));
        // The valid levels are 0 to 3; 4 is the first one past the end.
        EXPECT_TRUE(GpuFailed(pVolume->LockBox(4, &kLocked, nullptr, 0)));
        pVolume->Release();
    }
    // Targets and block formats are refused.
    GpuVolumeTexture* pVolume = nullptr;
    // This pVolume starts as null and must still be null after both refusals, so a failed creation
    // hands out no pointer.
    EXPECT_TRUE(GpuFailed(m_pDevice->CreateVolumeTexture(4, 4, 4, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8,
                                                         GpuPool::DEFAULT, &pVolume)));
    EXPECT_TRUE(GpuFailed(m_pDevice->CreateVolumeTexture(4, 4, 4, 1, 0, GpuFmt::DXT1, GpuPool::MANAGED, &pVolume)));
    EXPECT_EQ(pVolume, nullptr);
}

TEST_F(GpuGLDeviceTest, AVolumeFileDrawsTheSliceItsThirdCoordinatePicks)
{
    // 2x2x2: a red slice, then a blue one.
    std::vector<uint8_t> kFile = MakeDdsHeader(2, 2, 2, 1, 0x200000);
    // The bytes of a pixel go in as blue, green, red, alpha. Slice 0 gets 00 00 FF FF, opaque red,
    // and slice 1 gets FF 00 00 FF, opaque blue.
    for (uint32_t z = 0; z < 2; z++)
        for (uint32_t p = 0; p < 4; p++)
            kFile.insert(kFile.end(), {uint8_t(z ? 0xFF : 0), 0, uint8_t(z ? 0 : 0xFF), 0xFF});
    GpuVolumeTexture* pVolume = nullptr;
    ASSERT_EQ(GpuCreateVolumeTextureFromMemory(m_pDevice, kFile.data(), uint32_t(kFile.size()), &pVolume), GpuErr::OK);
    Hold(pVolume);
    // The file carries pixels for 2x2x2 alone, yet the texture has two levels, because the chain
    // goes on down to 1x1x1.
    ASSERT_EQ(pVolume->GetLevelCount(), 2u);

    GpuMatrix kIdentity;
    for (int i = 0; i < 4; i++)
        kIdentity.m[i][i] = 1.0f;
    // With the three matrices set to identity, the vertex positions below are already clip-space
    // positions and the quad covers the whole target.
    for (uint32_t uiTransform : {uint32_t(GpuTS::WORLD), uint32_t(GpuTS::VIEW), uint32_t(GpuTS::PROJECTION)})
        m_pDevice->SetTransform(uiTransform, &kIdentity);
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
    m_pDevice->SetRenderState(GpuRS::LIGHTING, 0);
    // Stage 0 passes the texture's colour and alpha through unchanged and stage 1 ends the chain,
    // so the pixel read back is the sampled texel itself.
    m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::SELECTARG1);
    m_pDevice->SetTextureStageState(0, GpuTSS::COLORARG1, GpuTA::TEXTURE);
    m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAOP, GpuTexOp::SELECTARG1);
    m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAARG1, GpuTA::TEXTURE);
    m_pDevice->SetTextureStageState(1, GpuTSS::COLOROP, GpuTexOp::DISABLE);
    m_pDevice->SetTexture(0, pVolume);
    // Position and three texture coordinates.
    m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::TEX1 | (1u << 16));
    // The layout has to match the FVF set above: three position floats, then three texture
    // coordinates, 24 bytes in all.
    struct Vertex
    {
        float x, y, z, u, v, w;
    };
    // With two slices, 0.25 and 0.75 are the slice centres. There the sample is one slice's pure
    // colour, even if the filter blends between slices.
    for (const float fW : {0.25f, 0.75f})
    {
        SCOPED_TRACE(fW);
        const Vertex akQuad[4] = {{-1, 1, 0.5f, 0, 0, fW}, {1, 1, 0.5f, 1, 0, fW}, {-1, -1, 0.5f, 0, 1, fW},
                                  {1, -1, 0.5f, 1, 1, fW}};
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(Vertex)), GpuErr::OK);
        m_pDevice->EndScene();
        EXPECT_TRUE(Near(BackBufferPixels()[size_t(HEIGHT / 2) * WIDTH + WIDTH / 2], fW < 0.5f ? 0xFF0000 : 0x0000FF, 1));
    }
}

TEST_F(GpuGLDeviceTest, StretchRectCopiesBetweenTargets)
{
    GpuSurface* pFrom = nullptr;
    ASSERT_FALSE(GpuFailed(m_pDevice->CreateRenderTarget(8, 8, GpuFmt::A8R8G8B8, 0, 0, false, &pFrom)));
    ASSERT_FALSE(GpuFailed(m_pDevice->SetRenderTarget(0, pFrom)));
    // Besides the colour clear that follows, this prepares the depth clear near the end: with no
    // depth surface bound, that one must fail.
    ASSERT_FALSE(GpuFailed(m_pDevice->SetDepthStencilSurface(nullptr)));
    ASSERT_FALSE(GpuFailed(m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF20A040, 1.0f, 0)));
    GpuSurface* pBack = nullptr;
    ASSERT_FALSE(GpuFailed(m_pDevice->GetBackBuffer(0, 0, &pBack)));
    // The rectangle is 8x8 like the source, so nothing is scaled. Right and bottom are exclusive:
    // (11, 9) is the last pixel inside, while (3, 2) and (4, 10) lie just outside.
    const GpuRect kTo{4, 2, 12, 10};
    ASSERT_FALSE(GpuFailed(m_pDevice->StretchRect(pFrom, nullptr, pBack, &kTo, GpuTexFilter::NONE)));
    GpuLockedRect kLocked;
    ASSERT_FALSE(GpuFailed(pBack->LockRect(&kLocked, nullptr, GpuLock::READONLY)));
    // Steps by Pitch, not by width times 4, because rows may be padded. The mask drops the top
    // byte, so the comparison covers colour alone.
    auto At = [&](uint32_t x, uint32_t y) {
        uint32_t v;
        memcpy(&v, static_cast<uint8_t*>(kLocked.pBits) + y * uint32_t(kLocked.Pitch) + x * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(At(4, 2), 0x20A040u);
    EXPECT_EQ(At(11, 9), 0x20A040u);
    EXPECT_NE(At(3, 2), 0x20A040u);
    EXPECT_NE(At(4, 10), 0x20A040u);
    pBack->UnlockRect();
    EXPECT_TRUE(GpuFailed(m_pDevice->Clear(0, nullptr, GpuClear::ZBUFFER, 0, 1.0f, 0)));
    pBack->Release();
    pFrom->Release();
}

// A texture target drawn with the window's depth buffer bound, as a water
// reflection pass does: the depth test holds there too, a far quad drawn
// after a near one stays behind it, and the window's own depth is untouched.
TEST_F(GpuGLDeviceTest, ATextureTargetWithTheWindowsDepthBufferTestsDepth)
{
    // Fetched while the window is still the target, so that the same surface can be bound again
    // beside the texture target.
    GpuSurface* pWindowDepth = nullptr;
    ASSERT_EQ(m_pDevice->GetDepthStencilSurface(&pWindowDepth), GpuErr::OK);
    Hold(pWindowDepth);
    GpuSurface* pTarget = nullptr;
    ASSERT_EQ(m_pDevice->CreateRenderTarget(WIDTH, HEIGHT, GpuFmt::A8R8G8B8, 0, 0, false, &pTarget), GpuErr::OK);
    Hold(pTarget);
    UseFixedFunctionDiffuse();
    m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 1);
    m_pDevice->SetRenderState(GpuRS::ZWRITEENABLE, 1);
    m_pDevice->SetRenderState(GpuRS::ZFUNC, GpuCmp::LESSEQUAL);
    m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
    struct Vertex
    {
        float x, y, z;
        uint32_t uiColor;
    };
    auto Quad = [&](float fZ, uint32_t uiColor) {
        const Vertex akQuad[4] = {{-1, 1, fZ, uiColor}, {1, 1, fZ, uiColor}, {-1, -1, fZ, uiColor}, {1, -1, fZ, uiColor}};
        EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(Vertex)), GpuErr::OK);
    };
    // The window's depth holds 0.5 all over.
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF000000, 0.5f, 0), GpuErr::OK);

    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget), GpuErr::OK);
    ASSERT_EQ(m_pDevice->SetDepthStencilSurface(pWindowDepth), GpuErr::OK);
    // This clear to 1.0 happens with the texture target bound, after the window's depth was set to
    // 0.5.
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF000000, 1.0f, 0), GpuErr::OK);
    ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    // Red at 0.2 passes against the cleared 1.0 and writes its depth. Blue at 0.8 then fails 0.8
    // <= 0.2, so red must remain; without a working depth test the later blue would win.
    Quad(0.2f, 0xFFFF0000);
    Quad(0.8f, 0xFF0000FF);
    m_pDevice->EndScene();
    const std::vector<uint32_t> kTarget = Pixels(pTarget);
    ASSERT_EQ(kTarget.size(), size_t(WIDTH) * HEIGHT);
    EXPECT_TRUE(Near(kTarget[size_t(HEIGHT / 2) * WIDTH + WIDTH / 2], 0xFF0000));

    // Back on the window, a quad at 0.6 stays behind the 0.5 cleared there.
    GpuSurface* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, &pBack), GpuErr::OK);
    Hold(pBack);
    // Neither depth nor colour is cleared after the switch back. The draw meets what the window
    // held before, and 0.6 <= 0.5 fails, leaving the black of the first clear.
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pBack), GpuErr::OK);
    ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    Quad(0.6f, 0xFF00FF00);
    m_pDevice->EndScene();
    EXPECT_TRUE(Near(BackBufferPixels()[size_t(HEIGHT / 2) * WIDTH + WIDTH / 2], 0x000000));
}

TEST_F(GpuGLDeviceTest, LossComesOnlyByInjectionAndResetEndsIt)
{
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), GpuErr::OK);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr), GpuErr::OK);
    // Sets the state by hand; from here on Present reports it instead of showing a frame.
    m_pDevice->SetCooperativeLevel(GpuErr::DEVICELOST);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr), GpuErr::DEVICELOST);
    GpuPresentParams kParams = m_pDevice->GetPresentParams();
    // While the device counts as lost, Reset is refused with the same code. It succeeds once the
    // state has moved on to DEVICENOTRESET, the order a D3D9 program sees.
    EXPECT_EQ(m_pDevice->Reset(&kParams), GpuErr::DEVICELOST);
    m_pDevice->SetCooperativeLevel(GpuErr::DEVICENOTRESET);
    // A changed width lets the back buffer's description prove that Reset applied the new
    // parameters and did not merely clear the state.
    kParams.BackBufferWidth = 20;
    ASSERT_EQ(m_pDevice->Reset(&kParams), GpuErr::OK);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), GpuErr::OK);
    GpuSurface* pBack = nullptr;
    ASSERT_FALSE(GpuFailed(m_pDevice->GetBackBuffer(0, 0, &pBack)));
    GpuSurfaceDesc kDesc;
    pBack->GetDesc(&kDesc);
    EXPECT_EQ(kDesc.Width, 20u);
    pBack->Release();
}
}

namespace
{
TEST_F(GpuGLDeviceTest, ShadersCompileFromGLSLTextAndBadTextIsRefused)
{
    // Arrays, not pointers, so that sizeof gives the length of the text plus its terminating zero.
    static const char acVertex[] = "#version 330 core\nlayout(location = 0) in vec3 p;\n"
                                   "void main() { gl_Position = vec4(p, 1.0); }\n";
    static const char acPixel[] = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }";
    GpuVertexShader* pVertex = nullptr;
    // Without the terminating zero: the size bounds the text.
    ASSERT_EQ(m_pDevice->CreateVertexShader(acVertex, sizeof(acVertex) - 1, &pVertex), GpuErr::OK);
    ASSERT_NE(pVertex, nullptr);
    EXPECT_NE(GpuGLDevice::GetShaderObject(pVertex), 0u);
    GpuPixelShader* pPixel = nullptr;
    ASSERT_EQ(m_pDevice->CreatePixelShader(acPixel, sizeof(acPixel) - 1, &pPixel), GpuErr::OK);
    EXPECT_NE(GpuGLDevice::GetShaderObject(pPixel), GpuGLDevice::GetShaderObject(pVertex));
    EXPECT_EQ(m_pDevice->SetVertexShader(pVertex), GpuErr::OK);
    // Unbinds the shader before the test gives up its reference; null is a valid argument and
    // selects no vertex shader.
    EXPECT_EQ(m_pDevice->SetVertexShader(nullptr), GpuErr::OK);
    pVertex->Release();
    pPixel->Release();

    // Half a text does not compile.
    GpuVertexShader* pBad = reinterpret_cast<GpuVertexShader*>(uintptr_t(1));
    // 40 bytes end inside the second line, at "layout(location = 0) i". The pointer starts as a
    // non-null dummy, so finding null afterwards proves that the failed call reset it.
    EXPECT_EQ(m_pDevice->CreateVertexShader(acVertex, 40, &pBad), GpuErr::INVALIDCALL);
    EXPECT_EQ(pBad, nullptr);
    EXPECT_EQ(m_pDevice->CreatePixelShader(nullptr, 4, &pPixel), GpuErr::INVALIDCALL);
    EXPECT_EQ(GpuGLDevice::GetShaderObject(nullptr), 0u);
}
}

// An error that an earlier GL call left pending belongs to that call: a
// texture made after it is made, and a real failure is still reported.
TEST_F(GpuGLDeviceTest, APendingErrorOfAnEarlierCallDoesNotFailANewTexture)
{
    // A second function table, loaded by the test itself. GL keeps its error flag per context, not
    // per table, so an error raised through this one is pending for the device as well.
    GpuGLFunctions gl;
    ASSERT_TRUE(gl.Load());
    // Runs the plain and the render target case, each with a fresh pending error. The pool follows
    // the usage, because D3D9 allows render targets in the default pool only.
    for (uint32_t uiUsage : {0u, uint32_t(GpuUsage::RENDERTARGET)})
    {
        SCOPED_TRACE(uiUsage);
        // An enum no call takes: GL_INVALID_ENUM stays pending.
        gl.Enable(0x7FFF);
        GpuTexture* pTexture = nullptr;
        const uint32_t uiPool = uiUsage ? uint32_t(GpuPool::DEFAULT) : uint32_t(GpuPool::MANAGED);
        ASSERT_FALSE(GpuFailed(m_pDevice->CreateTexture(64, 64, 1, uiUsage, GpuFmt::X8R8G8B8, uiPool, &pTexture)));
        ASSERT_NE(pTexture, nullptr);
        pTexture->Release();
    }
    // Larger than any texture the context takes: still a failure.
    GpuTexture* pHuge = nullptr;
    // 1 << 20 is a width of 1048576. This guards the other direction: ignoring old errors must not
    // hide the one this creation causes, and no pointer may come back.
    EXPECT_TRUE(GpuFailed(m_pDevice->CreateTexture(1u << 20, 4, 1, 0, GpuFmt::X8R8G8B8, GpuPool::MANAGED, &pHuge)));
    EXPECT_EQ(pHuge, nullptr);
}
