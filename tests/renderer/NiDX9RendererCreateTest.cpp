/*
 * Follows the creation of a renderer on a scripted adapter: which device types and vertex
 * processing modes are tried, how the presentation parameters are settled, and which capabilities
 * and format tables result. A test changes the script or plans call failures first, then calls
 * Make, and reads the logged CreateDevice calls, the parameters or the last error string.
 * SelectFormats is also called on a finished renderer, which fills a parameter block without
 * creating another device. Where the script changes after a system was loaded, the tests unload it
 * before the next Make.
 */
#include "engine/renderer/NiDX9Renderer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/NiPixelData.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
using R = NiDX9Renderer;

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class NiDX9RendererCreateTest : public RendererFixture
{
};

// A system factory that produces nothing, for the case where the graphics system cannot be
// started.
GpuSystem* NoSystem()
{
    return nullptr;
}

TEST_F(NiDX9RendererCreateTest, HardwareCreationFallsBackToEachVertexProcessingButNeverToReference)
{
    // A count of 0 makes every CreateDevice call fail, so the whole chain of attempts shows up in
    // the log.
    Log().FailCall("CreateDevice", GpuErr::NOTAVAILABLE, 0);
    EXPECT_EQ(Make(), nullptr);
    // Pure hardware, hardware, mixed, software: all multithreaded, all HAL.
    EXPECT_EQ(Lines("CreateDevice"),
              (std::vector<std::string>{"CreateDevice(0, 1, window, 0x54, 800, 600, 22, 0, 1)",
                                        "CreateDevice(0, 1, window, 0x44, 800, 600, 22, 0, 1)",
                                        "CreateDevice(0, 1, window, 0x84, 800, 600, 22, 0, 1)",
                                        "CreateDevice(0, 1, window, 0x24, 800, 600, 22, 0, 1)"}));
}

TEST_F(NiDX9RendererCreateTest, FailuresLeaveTheirReason)
{
    struct Case
    {
        uint32_t uiDeviceDesc;
        bool bFailDevices;
        const char* pcError;
        size_t uiAttempts;
    };
    // Description 4 makes a single attempt and reports the reference device. Description 5 makes
    // two attempts before it runs out of descriptions, and 7 is turned down before the device is
    // asked at all.
    const Case akCases[] = {
        {4, true, "Creation failed: Could not create reference device", 1},
        {5, true, "Creation failed: Invalid 3D device type", 2},   // 5, 6, then no description 7
        {7, false, "Creation failed: Invalid 3D device type", 0},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.uiDeviceDesc);
        // Both the log and the planned failures outlast a row. Without clearing them, the attempt
        // count would include earlier rows, and the last row would inherit a failure it does not
        // ask for.
        Log().Clear();
        Log().ClearFailures();
        if (kCase.bFailDevices)
            Log().FailCall("CreateDevice", GpuErr::NOTAVAILABLE, 0);
        EXPECT_EQ(Make(R::USE_MULTITHREADED, kCase.uiDeviceDesc), nullptr);
        EXPECT_STREQ(R::GetLastErrorString(), kCase.pcError);
        EXPECT_EQ(Lines("CreateDevice").size(), kCase.uiAttempts);
    }
    // Drops the system loaded by the earlier creations, so that the next Make has to go to the new
    // factory.
    R::UnloadD3D9();
    R::SetSystemFactory(&NoSystem);
    EXPECT_EQ(Make(), nullptr);
    EXPECT_STREQ(R::GetLastErrorString(), "Creation failed: Could not initialize DirectX9");
    // Nor is there one when the program gave no backend.
    R::SetSystemFactory(nullptr);
    EXPECT_EQ(Make(), nullptr);
    EXPECT_STREQ(R::GetLastErrorString(), "Creation failed: Could not initialize DirectX9");
}

TEST_F(NiDX9RendererCreateTest, OneTextureStageIsRefused)
{
    Script().kHalCaps.MaxTextureBlendStages = 1;
    EXPECT_EQ(Make(), nullptr);
    EXPECT_STREQ(R::GetLastErrorString(), "Creation failed: Device does not support single-pass multi-texture");
}

TEST_F(NiDX9RendererCreateTest, FramebufferModesChooseMultisamplingLockingAndSwap)
{
    struct Case
    {
        uint32_t uiMode;
        uint32_t uiSwapArgument;
        uint32_t uiType;
        uint32_t uiQuality;
        uint32_t uiFlags;
        uint32_t uiSwap;
    };
    // In 0x80000005 the top bit selects nonmaskable multisampling and the low part asks for
    // quality 5. The device has three qualities, 0 to 2, so 2 is used, while 0x80000001 keeps its
    // 1. Modes 16 and 17 end up without multisampling but still swap by DISCARD, unlike mode 0,
    // which flips. Mode 1 asks for a lockable back buffer and copies.
    const Case akCases[] = {
        {0, 2, GpuMultisample::NONE, 0, 0, GpuSwap::FLIP},
        {1, 3, GpuMultisample::NONE, 0, GpuPresentFlag::LOCKABLE_BACKBUFFER, GpuSwap::COPY},
        {4, 2, 4, 0, 0, GpuSwap::DISCARD},
        {16, 2, GpuMultisample::NONE, 0, 0, GpuSwap::DISCARD},   // refused by the device: off
        {0x80000005, 3, GpuMultisample::NONMASKABLE, 2, 0, GpuSwap::DISCARD},   // 3 qualities
        {0x80000001, 3, GpuMultisample::NONMASKABLE, 1, 0, GpuSwap::DISCARD},
        {17, 2, GpuMultisample::NONE, 0, 0, GpuSwap::DISCARD},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.uiMode);
        ASSERT_NE(Make(R::USE_MULTITHREADED, 0, kCase.uiMode, GpuFmt::D24S8, 800, 600, 1, kCase.uiSwapArgument),
                  nullptr);
        EXPECT_EQ(Params().MultiSampleType, kCase.uiType);
        EXPECT_EQ(Params().MultiSampleQuality, kCase.uiQuality);
        EXPECT_EQ(Params().Flags, kCase.uiFlags);
        EXPECT_EQ(Params().SwapEffect, kCase.uiSwap);
        // A multisampled device is limited to a single render target, where the others report
        // four.
        EXPECT_EQ(m_spRenderer->GetMaxSimultaneousRTs(), kCase.uiType == GpuMultisample::NONE ? 4u : 1u);
    }
}

TEST_F(NiDX9RendererCreateTest, BackBufferCountsIntervalsAndModes)
{
    ASSERT_NE(Make(), nullptr);
    GpuPresentParams kParams;
    // The count is held between 1 and 3: asking for 0 gives 1, and asking for 7 gives 3.
    for (auto [uiAsked, uiGot] : {std::pair{0u, 1u}, {2u, 2u}, {7u, 3u}})
    {
        // Window mode asks for interval 1 here, which the checks after the loop expect to be
        // overridden.
        ASSERT_TRUE(m_spRenderer->SelectFormats(Window(), 800, 600, 0, 0, GpuFmt::D16, uiAsked, 0, 1, 3, kParams));
        EXPECT_EQ(kParams.BackBufferCount, uiGot);
    }
    // Windowed: always immediate, refresh 0, whatever was asked.
    EXPECT_EQ(kParams.PresentationInterval, uint32_t(GpuPresentInterval::IMMEDIATE));
    EXPECT_EQ(kParams.FullScreen_RefreshRateInHz, 0u);
    EXPECT_TRUE(kParams.Windowed);

    // Full screen keeps an interval the device offers, else ONE.
    ASSERT_TRUE(m_spRenderer->SelectFormats(Window(), 1024, 768, R::USE_FULLSCREEN, 0, GpuFmt::D16, 1, 0, 0, 3,
                                            kParams));
    EXPECT_EQ(kParams.PresentationInterval, uint32_t(GpuPresentInterval::IMMEDIATE));
    // The ninth argument is the interval asked for. The 0 above gave IMMEDIATE, while the 2 here
    // is not offered and becomes ONE.
    ASSERT_TRUE(m_spRenderer->SelectFormats(Window(), 1024, 768, R::USE_FULLSCREEN, 0, GpuFmt::D16, 1, 0, 2, 3,
                                            kParams));
    EXPECT_EQ(kParams.PresentationInterval, uint32_t(GpuPresentInterval::ONE));
    EXPECT_FALSE(kParams.Windowed);

    // A full-screen size the adapter does not list makes the call fail with a reason. No nearby
    // mode is put in its place.
    EXPECT_FALSE(m_spRenderer->SelectFormats(Window(), 1280, 1024, R::USE_FULLSCREEN, 0, GpuFmt::D16, 1, 0, 1, 3,
                                             kParams));
    EXPECT_STREQ(R::GetLastErrorString(), "Creation failed: Could not match desired fullscreen mode");
}

TEST_F(NiDX9RendererCreateTest, FormatsChosenByTheAdapterWhenNotGiven)
{
    GpuPresentParams kParams;
    ASSERT_NE(Make(), nullptr);
    // Both formats are passed as 0, which leaves the choice to the adapter. The stencil flag is
    // what calls for a depth format with stencil bits.
    ASSERT_TRUE(m_spRenderer->SelectFormats(Window(), 800, 600, R::USE_STENCIL, 0, 0, 1, 0, 1, 0, kParams));
    EXPECT_EQ(kParams.BackBufferFormat, uint32_t(GpuFmt::X8R8G8B8));
    EXPECT_EQ(kParams.AutoDepthStencilFormat, uint32_t(GpuFmt::D24S8));
    EXPECT_TRUE(kParams.EnableAutoDepthStencil);
    // The flag wins over the explicit D16: no depth buffer is created with the device.
    ASSERT_TRUE(m_spRenderer->SelectFormats(Window(), 800, 600, R::USE_NOZBUFFER, 0, GpuFmt::D16, 1, 0, 1, 3,
                                            kParams));
    EXPECT_FALSE(kParams.EnableAutoDepthStencil);
}

TEST_F(NiDX9RendererCreateTest, CapsFlagsFollowDepthFormatAndDeviceCaps)
{
    struct Case
    {
        uint32_t uiDepth;
        uint32_t uiUseFlags;
        uint32_t uiRaster;
        uint32_t uiTexture;
        uint32_t uiBlendMatrices;
        uint32_t uiFlags;
    };
    const uint32_t MT = R::USE_MULTITHREADED;
    // The first two rows differ only in the depth format, and their flags only in bit 0x80 (0x2ED
    // against 0x26D). Asking for no depth buffer clears the same bit even with D24S8. The last row
    // changes several caps at once: 0x200 gives way to 0x100, and 0x2 is added.
    const Case akCases[] = {
        {GpuFmt::D24S8, MT, 0, 0, 4, 0x2ED},
        {GpuFmt::D24FS8, MT, 0, 0, 4, 0x26D},
        {GpuFmt::D24S8, MT | R::USE_NOZBUFFER, 0, 0, 4, 0x26D},
        {GpuFmt::D16, MT, GpuRasterCaps::WBUFFER, GpuTextureCaps::SQUAREONLY, 2, 0x16F},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.uiFlags);
        Script().kHalCaps.RasterCaps = kCase.uiRaster;
        Script().kHalCaps.TextureCaps = kCase.uiTexture;
        Script().kHalCaps.MaxVertexBlendMatrices = kCase.uiBlendMatrices;
        // The caps were just edited in the script. Unloading the system makes the next creation
        // read them afresh.
        R::UnloadD3D9();
        ASSERT_NE(Make(kCase.uiUseFlags, 0, 0, kCase.uiDepth), nullptr);
        EXPECT_EQ(m_spRenderer->GetFlags(), kCase.uiFlags);
    }
}

TEST_F(NiDX9RendererCreateTest, SoftwareVertexProcessingAlwaysSkinsFourBones)
{
    Script().kHalCaps.MaxVertexBlendMatrices = 0;
    // Three failures use up the pure, hardware and mixed attempts, so the fourth, software vertex
    // processing, is the one that succeeds.
    Log().FailCall("CreateDevice", GpuErr::NOTAVAILABLE, 3);
    ASSERT_NE(Make(), nullptr);
    EXPECT_TRUE(m_spRenderer->GetSoftwareVertexProcessing());
    // The caps above say 0 blend matrices, yet 4 are reported, because the processor does the
    // blending in this mode.
    EXPECT_EQ(m_spRenderer->GetMaxVertexBlendMatrices(), 4u);
    EXPECT_TRUE(m_spRenderer->GetFlags() & R::CAPS_HW_SKINNING);
    EXPECT_STREQ(m_spRenderer->GetDriverInfo(), "Scripted adapter (HAL- MT SWVP)");
}

TEST_F(NiDX9RendererCreateTest, DriverInfoNamesAdapterTypeAndProcessing)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_STREQ(m_spRenderer->GetDriverInfo(), "Scripted adapter (HAL-PURE MT HWVP)");
    // The text was built successfully just before. An empty answer now shows that the identifier
    // is asked for on each call and that no old text is returned when that fails.
    Log().FailCall("GetAdapterIdentifier", GpuErr::INVALIDCALL, 1);
    EXPECT_STREQ(m_spRenderer->GetDriverInfo(), "");
    EXPECT_EQ(R::GetProjectedTextureFlags(), 259u);
    EXPECT_EQ(R::GetMaxSamplers(), 16u);
}

TEST_F(NiDX9RendererCreateTest, FormatTablesHoldWhatTheDeviceAccepts)
{
    ASSERT_NE(Make(), nullptr);
    // Scripted: 5-5-5, 5-6-5, X8, 1-5-5-5, 4-4-4-4, 8-8-8-8, DXT1 and DXT5.
    const bool abPresent[R::FORMAT_COUNT] = {true, true, true, true, true, true, false,
                                             false, true, false, true, false, false, false};
    for (uint32_t uiTable = 0; uiTable < R::TEXTURE_TABLE_COUNT; uiTable++)
    {
        for (uint32_t i = 0; i < R::FORMAT_COUNT; i++)
        {
            SCOPED_TRACE(uiTable * 100 + i);
            const NiDX9PixelFormatEntry* pkEntry = m_spRenderer->GetTextureFormat(uiTable, i);
            ASSERT_EQ(pkEntry != nullptr, abPresent[i]);
            if (pkEntry)
            {
                // An entry has to carry the number of the slot it is found under, so a format
                // filed in the wrong slot fails here.
                EXPECT_EQ(pkEntry->m_uiIndex, i);
            }
        }
        // Preference 1, 0, 2, ...: 5-6-5 comes first.
        ASSERT_NE(m_spRenderer->GetDefaultTextureFormat(uiTable), nullptr);
        EXPECT_EQ(m_spRenderer->GetDefaultTextureFormat(uiTable)->m_eD3DFormat, uint32_t(GpuFmt::R5G6B5));
        // The default pixels are made in the default format. At 16 bits per pixel and a width of 4
        // a row takes 8 bytes, so 32 bytes are four rows. Every byte is 0xFF, which is white in
        // 5-6-5.
        NiPixelData* pkDefault = m_spRenderer->GetDefaultTextureData(uiTable);
        ASSERT_NE(pkDefault, nullptr);
        EXPECT_EQ(pkDefault->GetWidth(), 4u);
        EXPECT_EQ(pkDefault->GetSizeInBytes(0), 32u);
        for (uint32_t i = 0; i < 32; i++)
            EXPECT_EQ(pkDefault->GetPixels()[i], 0xFF);
    }
    // Render-target depth: only formats the device renders to have one.
    EXPECT_EQ(m_spRenderer->GetRenderTargetDepthFormat(2), uint32_t(GpuFmt::D24S8));
    EXPECT_EQ(m_spRenderer->GetRenderTargetDepthFormat(1), uint32_t(GpuFmt::D24S8));
    EXPECT_EQ(m_spRenderer->GetRenderTargetDepthFormat(0), 0u);

    // With no texture format at all the renderer is still created. Callers then have to expect
    // null for both the default format and the default pixels.
    std::erase_if(Script().kFormats, [](const GpuAdapterScript::FormatRule& kRule) {
        return kRule.uiResourceType == GpuRType::TEXTURE || kRule.uiResourceType == GpuRType::CUBETEXTURE;
    });
    R::UnloadD3D9();
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(m_spRenderer->GetDefaultTextureFormat(0), nullptr);
    EXPECT_EQ(m_spRenderer->GetDefaultTextureData(0), nullptr);
}

TEST_F(NiDX9RendererCreateTest, FormatBitsTable)
{
    EXPECT_EQ(R::GetFormatBits(GpuFmt::R8G8B8), 24u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::A8R8G8B8), 32u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::D24S8), 32u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::D16), 16u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::A8), 8u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::A16B16G16R16), 64u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::A32B32G32R32F), 128u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::D32), 32u);
    // Zero stands both for a number the table does not know and for a block-compressed format, so
    // a caller cannot tell the two apart.
    EXPECT_EQ(R::GetFormatBits(37), 0u);
    EXPECT_EQ(R::GetFormatBits(GpuFmt::DXT1), 0u);
}
}
