/*
 * Checks the sizes, the depth format and the textures of the shadow map's render targets against a
 * scripted GPU system. The script decides whether DF16 is offered as a depth texture; the format
 * chosen from it goes, with a rebuild size, into texture creation on a HAL device. The level
 * descriptions read back are compared with what was asked for, and a final count of live resources
 * catches leaks.
 */
#include <gtest/gtest.h>

#include "Src/Common/Render/ShadowMapTargets.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuRecordingSystem.h"
#include "platform/gpu/GpuResource.h"

namespace
{
TEST(ShadowMapTargets, SizesFollowTheLod)
{
    EXPECT_EQ(ShadowMapCreateSize(0), 2048);
    EXPECT_EQ(ShadowMapCreateSize(1), 1024);
    EXPECT_EQ(ShadowMapCreateSize(2), 2048);
    EXPECT_EQ(ShadowMapRebuildSize(0), 2048);
    EXPECT_EQ(ShadowMapRebuildSize(1), 1024);
    // Here the two size functions part: LOD 2 is created at 2048 but rebuilt at 4. The 7 below is
    // a LOD past those three and gets 2048.
    EXPECT_EQ(ShadowMapRebuildSize(2), 4);
    EXPECT_EQ(ShadowMapRebuildSize(7), 2048);
}

// A scripted adapter that takes DF16 as a depth texture or not.
GpuRecordingSystem* MakeShadowSystem(bool bDf16)
{
    GpuAdapterScript kAdapter;
    kAdapter.kDesktopMode = GpuDisplayMode{1024, 768, 60, GpuFmt::X8R8G8B8};
    kAdapter.kHalCaps.DeviceType = GpuDevType::HAL;
    // D16 is offered as a surface in both scripts, so without DF16 the choice still has a depth
    // format to fall back on.
    kAdapter.kFormats.push_back({GPU_ANY, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL, GpuRType::SURFACE, GpuFmt::D16});
    if (bDf16)
        kAdapter.kFormats.push_back(
            {GpuDevType::HAL, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL, GpuRType::TEXTURE, GpuFmt::DF16});
    GpuRecordingSystem* pSystem = new GpuRecordingSystem;
    pSystem->AddAdapter(kAdapter);
    return pSystem;
}

TEST(ShadowMapTargets, DepthFormatAndTextures)
{
    for (const bool bDf16 : {true, false})
    {
        GpuRecordingSystem* pSystem = MakeShadowSystem(bDf16);
        const uint32_t uFormat = ChooseShadowDepthFormat(pSystem);
        EXPECT_EQ(uFormat, bDf16 ? uint32_t(GpuFmt::DF16) : uint32_t(GpuFmt::D16));
        GpuPresentParams kParams;
        kParams.Windowed = true;
        GpuDevice* pDevice = nullptr;
        ASSERT_EQ(pSystem->CreateDevice(0, GpuDevType::HAL, nullptr, GpuCreate::HARDWARE_VERTEXPROCESSING, &kParams,
                                        &pDevice),
                  GpuErr::OK);
        for (const int iLod : {0, 1, 2})
        {
            TShadowTargetTextures kTargets;
            ASSERT_TRUE(CreateShadowTargetTextures(pDevice, uFormat, ShadowMapRebuildSize(iLod), kTargets));
            GpuSurfaceDesc kColor{}, kDepth{};
            ASSERT_NE(kTargets.pColor, nullptr);
            ASSERT_EQ(kTargets.pColor->GetLevelDesc(0, &kColor), GpuErr::OK);
            ASSERT_EQ(kTargets.pDepth->GetLevelDesc(0, &kDepth), GpuErr::OK);
            const uint32_t uSize = static_cast<uint32_t>(ShadowMapRebuildSize(iLod));
            EXPECT_EQ(kColor.Width, uSize);
            EXPECT_EQ(kColor.Height, uSize);
            EXPECT_EQ(kColor.Format, uint32_t(GpuFmt::R5G6B5));
            EXPECT_EQ(kDepth.Width, uSize);
            EXPECT_EQ(kDepth.Format, uFormat);
            // Released inside the loop, before the device and the system, so that the count after
            // both rounds can be 0.
            kTargets.Release();
        }
        pDevice->Release();
        pSystem->Release();
    }
    EXPECT_EQ(GpuRecordingDevice::LiveResourceCount(), 0u);
}
}   // namespace
