// The volume-occlusion chunk: texels written as DDS and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Src/Common/MapScene/VolumeOcclusionImage.h"
#include "platform/gpu/GpuDdsWriter.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuResource.h"

TEST(VolumeOcclusionImage, VolumesAndPlainImagesRoundTripTheirTexels)
{
    // Created with a reference that the Release at the end of the test gives back.
    GpuRecordingDevice* pDevice = new GpuRecordingDevice(nullptr, GpuCaps{}, GpuPresentParams{}, 0);
    // A 4 x 2 x 3 volume whose texels are all different.
    std::vector<uint8_t> vecTexels(4 * 2 * 3 * 4);
    // There are 96 bytes, and since 13 is odd, i * 13 + 5 does not repeat modulo 256 within them.
    // A misplaced row or slice therefore shows up in the comparison.
    for (size_t i = 0; i < vecTexels.size(); i++)
        vecTexels[i] = static_cast<uint8_t>(i * 13 + 5);
    const struct
    {
        uint32_t m_uDepth;
        uint32_t m_uType;
    } aCases[] = {{3, GpuRType::VOLUMETEXTURE}, {1, GpuRType::TEXTURE}};
    for (const auto& kCase : aCases)
    {
        std::vector<uint8_t> vecDds;
        // The row pitch is 4 texels x 4 bytes = 16 and the slice pitch 2 rows x 16 = 32. At depth
        // 1 only the first 32 bytes of vecTexels are used.
        ASSERT_TRUE(GpuWriteDds(GpuFmt::A8R8G8B8, 4, 2, kCase.m_uDepth, vecTexels.data(), 16, 32, vecDds));
        GpuBaseTexture* pTexture = nullptr;
        ASSERT_EQ(GpuErr::OK, ReadVolumeOcclusionImage(pDevice, vecDds.data(), static_cast<uint32_t>(vecDds.size()),
                                                       &pTexture));
        ASSERT_NE(pTexture, nullptr);
        EXPECT_EQ(pTexture->GetType(), kCase.m_uType);
        std::vector<uint8_t> vecSaved;
        ASSERT_TRUE(SaveVolumeOcclusionImage(pTexture, vecSaved));
        // The saved image reads back to the same texels.
        ASSERT_EQ(vecSaved.size(), vecDds.size());
        // The texels start after the 4-byte DDS magic and the 124-byte header. The comparison
        // covers 96 bytes for the volume and 32 for the plain image.
        EXPECT_EQ(0, std::memcmp(vecSaved.data() + 128, vecTexels.data(), 4 * 2 * kCase.m_uDepth * 4));
        pTexture->Release();
    }
    const uint8_t aucJunk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GpuBaseTexture* pNone = nullptr;
    // Eight bytes are too short for a DDS header: the read must fail and leave the output pointer
    // null.
    EXPECT_NE(GpuErr::OK, ReadVolumeOcclusionImage(pDevice, aucJunk, sizeof(aucJunk), &pNone));
    EXPECT_EQ(pNone, nullptr);
    pDevice->Release();
}
