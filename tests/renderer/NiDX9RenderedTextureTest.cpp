/*
 * Covers textures that are drawn into: choosing their format, creating their device data, binding
 * them as targets and wrapping device textures made elsewhere. A test usually trims or keeps the
 * scripted device's formats, makes the renderer, and then reads either the logged device calls or
 * the renderer data hung on the texture. That data holds the target buffer which SetRenderTarget
 * makes current, along with the depth surface that goes with it. The last test needs no renderer
 * and checks that device formats and pixel layouts convert into each other.
 */
#include "engine/renderer/NiDX9RenderedTexture.h"

#include <gtest/gtest.h>

#include "engine/renderer/NiDX9Direct3DTexture.h"
#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "platform/gpu/GpuDevice.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
using R = NiDX9Renderer;

class NiDX9RenderedTextureTest : public RendererFixture
{
protected:
    // Only these texture formats (2D and cube) on the device.
    void KeepTextureFormats(std::initializer_list<uint32_t> kFormats)
    {
        // Rules for other resource types stay, so the script loses texture formats only. Call this
        // before Make, so that the renderer is created against the trimmed list.
        std::erase_if(Script().kFormats, [&](const GpuAdapterScript::FormatRule& kRule) {
            const bool bTexture = kRule.uiResourceType == GpuRType::TEXTURE ||
                                  kRule.uiResourceType == GpuRType::CUBETEXTURE;
            return bTexture && std::find(kFormats.begin(), kFormats.end(), kRule.uiFormat) == kFormats.end();
        });
    }
    static TexturePrefs Prefs(uint32_t uiPixel, uint32_t uiAlpha)
    {
        TexturePrefs kPrefs;
        kPrefs.m_ePixelPref = uiPixel;
        kPrefs.m_eAlphaPref = uiAlpha;
        return kPrefs;
    }
};

TEST_F(NiDX9RenderedTextureTest, TargetFormatFollowsThePreferences)
{
    struct Case
    {
        std::initializer_list<uint32_t> kFormats;
        uint32_t uiPixel;
        uint32_t uiAlpha;
        int32_t iEntry;
    };
    // The last column is the index of the chosen format entry, or -1 for none. A 16-bit request
    // takes 5-6-5 (entry 1) or 5-5-5 (entry 0) but is not widened to 32 bits, hence the -1 when
    // only X8R8G8B8 is left. Alpha requests are looser: smooth alpha accepts the one-bit format
    // (entry 3), and one-bit alpha accepts A8R8G8B8 (entry 5). With neither, X8R8G8B8 (entry 2)
    // wins until it is missing.
    const Case akCases[] = {
        {{GpuFmt::R5G6B5, GpuFmt::X8R8G8B8, GpuFmt::A8R8G8B8}, TexturePrefs::PIXPREF_HIGH16, 3, 1},
        {{GpuFmt::X1R5G5B5, GpuFmt::X8R8G8B8}, TexturePrefs::PIXPREF_HIGH16, 3, 0},
        {{GpuFmt::X8R8G8B8}, TexturePrefs::PIXPREF_HIGH16, 3, -1},
        {{GpuFmt::A1R5G5B5, GpuFmt::X8R8G8B8, GpuFmt::R5G6B5}, 6, TexturePrefs::ALPHAPREF_SMOOTH, 3},
        {{GpuFmt::A8R8G8B8, GpuFmt::A4R4G4B4, GpuFmt::X8R8G8B8}, 6, TexturePrefs::ALPHAPREF_ONEBIT, 5},
        {{GpuFmt::R5G6B5, GpuFmt::A8R8G8B8, GpuFmt::X8R8G8B8}, 6, 3, 2},
        {{GpuFmt::R5G6B5, GpuFmt::A8R8G8B8}, 6, 3, 5},
        {{GpuFmt::A4R4G4B4, GpuFmt::A1R5G5B5}, 6, 3, 4},
    };
    for (const Case& kCase : akCases)
    {
        // Packs the row into one number for the failure message: entry 2 with alpha 3 and pixel
        // preference 6 reads 236.
        SCOPED_TRACE(kCase.iEntry * 100 + int32_t(kCase.uiAlpha * 10 + kCase.uiPixel));
        // The framework runs SetUp once for the whole test, but formats erased for one row would
        // stay erased for the next. Each row therefore closes the fixture and opens it again to
        // start from a full script. The framework's own TearDown then closes the last one.
        TearDown();
        SetUp();
        KeepTextureFormats(kCase.kFormats);
        ASSERT_NE(Make(), nullptr);
        const TexturePrefs kPrefs = Prefs(kCase.uiPixel, kCase.uiAlpha);
        EXPECT_EQ(m_spRenderer->ChooseRenderTargetFormat(1, kPrefs), kCase.iEntry);
        EXPECT_EQ(m_spRenderer->ChooseRenderTargetFormat(3, kPrefs), kCase.iEntry);
    }
}

TEST_F(NiDX9RenderedTextureTest, RenderedTextureDataIsMadeOnceAndDrawsIntoLevelZero)
{
    ASSERT_NE(Make(), nullptr);
    Log().Clear();
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(TexturePrefs(), 64, 32, m_spRenderer);
    ASSERT_NE(spTarget, nullptr);
    // One level, usage 0x1 for a render target, format 22 (X8R8G8B8) and pool 0, the default pool,
    // where Direct3D 9 requires render targets to live.
    EXPECT_EQ(Lines("CreateTexture"), (std::vector<std::string>{"CreateTexture(64, 32, 1, 0x1, 22, 0)"}));
    // The device's current depth format (D24S8) goes with the new target.
    EXPECT_EQ(Lines("CreateDepthStencilSurface"),
              (std::vector<std::string>{"CreateDepthStencilSurface(64, 32, 75, 0, 0, 1)"}));
    // Creation already attached the data, so this second request succeeds without touching the
    // device. The log still holds the one CreateTexture line.
    EXPECT_TRUE(m_spRenderer->CreateRenderedTextureData(spTarget));
    EXPECT_EQ(Lines("CreateTexture").size(), 1u);

    auto* pkData = static_cast<NiDX9RenderedTextureData*>(spTarget->GetRendererData());
    EXPECT_EQ(pkData->GetLevels(), 1u);
    EXPECT_EQ(pkData->GetD3DFormat(), uint32_t(GpuFmt::X8R8G8B8));
    EXPECT_EQ(pkData->GetPixelLayout()->m_uiBitsPerPixel, 32u);
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(spTarget));
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), pkData->GetTargetBuffer());
    EXPECT_EQ(m_spRenderer->GetTargetWidth(), 64u);
    // Deleting the data while it is the target goes back to the back buffer.
    spTarget = nullptr;
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), m_spRenderer->GetDefaultRenderTarget());
}

TEST_F(NiDX9RenderedTextureTest, SecondTargetsSwitchOnAndOff)
{
    ASSERT_NE(Make(), nullptr);
    NiRenderedTexturePtr spFirst = NiRenderedTexture::Create(TexturePrefs(), 32, 32, m_spRenderer);
    NiRenderedTexturePtr spSecond = NiRenderedTexture::Create(TexturePrefs(), 32, 32, m_spRenderer);
    ASSERT_TRUE(spFirst && spSecond);
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(spFirst));
    Log().Clear();
    // Binding at index 1 leaves index 0 alone: the first texture's buffer is still the current
    // target in the check below.
    EXPECT_TRUE(m_spRenderer->SetRenderTargetAt(1, spSecond));
    EXPECT_EQ(Lines("SetRenderTarget(1").size(), 1u);
    EXPECT_NE(NiDX9SurfaceBuffer::GetCachedTarget(1), nullptr);
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(),
              static_cast<NiDX9RenderedTextureData*>(spFirst->GetRendererData())->GetTargetBuffer());
    // Going back to the default target also has to unbind index 1, on the device as well as in the
    // cached pointer. Otherwise the second texture would go on receiving output.
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(nullptr));
    EXPECT_EQ(Lines("SetRenderTarget(1, null)").size(), 1u);
    EXPECT_EQ(NiDX9SurfaceBuffer::GetCachedTarget(1), nullptr);
}

TEST_F(NiDX9RenderedTextureTest, WrappedRenderTargetsMustBeRenderTargets)
{
    ASSERT_NE(Make(), nullptr);
    GpuDevice* pkDevice = m_spRenderer->GetD3DDevice();
    GpuTexture* pkPlain = nullptr;
    ASSERT_FALSE(GpuFailed(pkDevice->CreateTexture(16, 16, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pkPlain)));
    // The texture was created with usage 0, so it cannot be a target and the wrapper is refused.
    // The next two calls are refused for a null texture and for a null renderer.
    EXPECT_EQ(NiDX9RenderedTexture::Create(pkPlain, nullptr, m_spRenderer), nullptr);
    EXPECT_EQ(NiDX9RenderedTexture::Create(nullptr, m_spRenderer), nullptr);
    EXPECT_EQ(NiDX9RenderedTexture::Create(pkPlain, nullptr), nullptr);

    // Any device texture can be wrapped for sampling; its size is read back.
    NiDX9Direct3DTexturePtr spWrapped = NiDX9Direct3DTexture::Create(m_spRenderer, pkPlain);
    ASSERT_NE(spWrapped, nullptr);
    EXPECT_EQ(spWrapped->GetWidth(), 16u);
    ASSERT_NE(spWrapped->GetRendererData(), nullptr);
    EXPECT_EQ(NiDX9Direct3DTexture::Create(m_spRenderer, nullptr), nullptr);

    GpuTexture* pkTarget = nullptr;
    ASSERT_FALSE(GpuFailed(pkDevice->CreateTexture(32, 16, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8,
                                                   GpuPool::DEFAULT, &pkTarget)));
    GpuSurface* pkSmallDepth = nullptr;
    ASSERT_FALSE(GpuFailed(pkDevice->CreateDepthStencilSurface(16, 16, GpuFmt::D24S8, 0, 0, true, &pkSmallDepth)));
    NiDX9RenderedTexturePtr spShared = NiDX9RenderedTexture::Create(pkTarget, pkSmallDepth, m_spRenderer);
    ASSERT_NE(spShared, nullptr);
    EXPECT_EQ(spShared->GetWidth(), 32u);
    EXPECT_EQ(spShared->GetPrefs().m_ePixelPref, uint32_t(TexturePrefs::PIXPREF_DEFAULT));
    EXPECT_EQ(spShared->GetPrefs().m_eMipmapPref, uint32_t(TexturePrefs::MIPPREF_NO));
    EXPECT_EQ(spShared->GetPrefs().m_eAlphaPref, uint32_t(TexturePrefs::ALPHAPREF_SMOOTH));
    // A depth surface smaller than the texture is not shared.
    auto* pkData = static_cast<NiDX9RenderedTextureData*>(spShared->GetRendererData());
    // The surface is 16x16 and the texture 32x16, so its height fits but its width does not. The
    // target is still created, only without any depth surface.
    EXPECT_EQ(pkData->GetTargetBuffer()->GetDepthSurface(), nullptr);
    pkSmallDepth->Release();

    // The same device texture is wrapped a second time while the first wrapper is alive, so
    // another reference is taken for the second wrapper first.
    pkTarget->AddRef();
    NiDX9RenderedTexturePtr spOwnDepth = NiDX9RenderedTexture::Create(pkTarget, m_spRenderer);
    ASSERT_NE(spOwnDepth, nullptr);
    EXPECT_EQ(spOwnDepth->GetPrefs().m_eAlphaPref, uint32_t(TexturePrefs::ALPHAPREF_DEFAULT));
    GpuSurfaceDesc kDepth;
    auto* pkOwn = static_cast<NiDX9RenderedTextureData*>(spOwnDepth->GetRendererData());
    // This overload is given no depth surface, so the target gets one of its own in the device's
    // depth format. The alpha preference differs as well: default here, smooth in the overload
    // that takes a depth surface.
    ASSERT_NE(pkOwn->GetTargetBuffer()->GetDepthSurface(), nullptr);
    pkOwn->GetTargetBuffer()->GetDepthSurface()->GetDesc(&kDepth);
    EXPECT_EQ(kDepth.Format, uint32_t(GpuFmt::D24S8));
}

TEST_F(NiDX9RenderedTextureTest, FormatsAndLayoutsConvertBothWays)
{
    // The numbers are Direct3D format values. A round trip returns the same number only if no two
    // formats in the list share a layout: were 21 (A8R8G8B8) and 22 (X8R8G8B8) described alike,
    // one of them would come back as the other.
    for (uint32_t uiFormat : {20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 32u, 33u, 34u, 35u, 41u,
                              50u, 51u, 52u, 60u, 61u, 62u, 81u, 36u, 40u, 63u, 116u, uint32_t(GpuFmt::DXT1),
                              uint32_t(GpuFmt::DXT3), uint32_t(GpuFmt::DXT5)})
    {
        SCOPED_TRACE(uiFormat);
        EXPECT_EQ(R::D3DFormatFromPixelLayout(R::PixelLayoutFromD3DFormat(uiFormat)), uiFormat);
    }
    const NiPixelLayout kArgb = R::PixelLayoutFromD3DFormat(GpuFmt::A8R8G8B8);
    // Masks are indexed red first and alpha last. Red sits in bits 16 to 23 of A8R8G8B8 but in the
    // lowest ten bits of A2B10G10R10, so the two cases catch a swapped red and blue.
    EXPECT_EQ(kArgb.m_auiMask[3], 0xFF000000u);
    EXPECT_EQ(kArgb.m_auiMask[0], 0x00FF0000u);
    EXPECT_EQ(R::PixelLayoutFromD3DFormat(GpuFmt::A2B10G10R10).m_auiMask[0], 0x3FFu);
}
}
