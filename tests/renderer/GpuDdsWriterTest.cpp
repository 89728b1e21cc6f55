// Our DDS writer read back by the image reader: the same texels, sizes and
// formats; images it cannot describe are refused.
#include "platform/gpu/GpuDdsWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/RecordingDeviceHost.h"

namespace
{
// Returns the top level's rows packed without padding, so they can be compared with a plain byte
// list whatever pitch the texture has. uiRowBytes is the used part of a row: 12 for three 4-byte
// pixels.
std::vector<uint8_t> LockedBytes(GpuTexture* pTexture, uint32_t uiRowBytes, uint32_t uiRows)
{
    GpuLockedRect kLocked;
    EXPECT_EQ(GpuErr::OK, pTexture->LockRect(0, &kLocked, nullptr, GpuLock::READONLY));
    std::vector<uint8_t> kOut;
    for (uint32_t r = 0; r < uiRows; r++) {
        // Steps by the locked pitch but copies only uiRowBytes, so padding bytes never reach the
        // comparison.
        const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits) + size_t(r) * kLocked.Pitch;
        kOut.insert(kOut.end(), puc, puc + uiRowBytes);
    }
    pTexture->UnlockRect(0);
    return kOut;
}

// B, G, R, A per pixel of a 3 x 2 image with a row pitch of 16 bytes.
const uint8_t s_aucPixels[] = {
    1,  2,  3,  4,  10, 20, 30, 40, 11, 22, 33, 44, 0xEE, 0xEE, 0xEE, 0xEE,
    50, 60, 70, 80, 90, 91, 92, 93, 255, 0, 128, 7, 0xEE, 0xEE, 0xEE, 0xEE,
};
}

class GpuDdsWriterTest : public ::testing::Test
{
protected:
    GpuDdsWriterTest() : m_kHost(MakeTestCaps(8)) {}
    GpuDevice* Device() { return m_kHost.GetD3DDevice(); }

    RecordingDeviceHost m_kHost;
};

TEST_F(GpuDdsWriterTest, ColourImagesReadBackWithTheirTexels)
{
    const struct
    {
        const char* pszName;
        uint32_t uFormat;
        uint32_t uBytesPerPixel;
        bool bAlpha;
    } aCases[] = {
        {"A8R8G8B8", GpuFmt::A8R8G8B8, 4, true},
        {"X8R8G8B8", GpuFmt::X8R8G8B8, 4, false},
        {"R8G8B8", GpuFmt::R8G8B8, 3, false},
    };
    for (const auto& c : aCases) {
        // The source rows in the case's own layout, 16 bytes apart.
        std::vector<uint8_t> kSource(32, 0xEE);
        // Repacks the pixels to the case's size while keeping rows 16 bytes apart. For R8G8B8,
        // pixel 1 of row 0 goes from bytes 4..6 of the table to bytes 3..5 and holds 10, 20, 30;
        // its alpha of 40 is dropped. The rest of each row stays 0xEE.
        for (uint32_t y = 0; y < 2; y++)
            for (uint32_t x = 0; x < 3; x++)
                memcpy(&kSource[y * 16 + x * c.uBytesPerPixel], &s_aucPixels[y * 16 + x * 4], c.uBytesPerPixel);
        std::vector<uint8_t> kDds;
        ASSERT_TRUE(GpuWriteDds(c.uFormat, 3, 2, 1, kSource.data(), 16, 0, kDds)) << c.pszName;
        // A DDS file starts with a 4-byte magic and a 124-byte header, 128 in all. The six pixels
        // follow without row padding, so the sizes are 128 + 24 = 152 for the 4-byte formats and
        // 128 + 18 = 146 for R8G8B8.
        EXPECT_EQ(kDds.size(), 128u + 6 * c.uBytesPerPixel) << c.pszName;

        GpuImageInfo kInfo;
        ASSERT_EQ(GpuErr::OK, GpuGetImageInfoFromMemory(kDds.data(), uint32_t(kDds.size()), &kInfo)) << c.pszName;
        EXPECT_EQ(kInfo.Width, 3u);
        EXPECT_EQ(kInfo.Height, 2u);
        EXPECT_EQ(kInfo.MipLevels, 1u);
        EXPECT_EQ(kInfo.Format, c.uFormat) << c.pszName;
        EXPECT_EQ(kInfo.ImageFileFormat, uint32_t(GpuImageFile::DDS));

        GpuTexture* pTexture = nullptr;
        // Every case is loaded as A8R8G8B8, so one expected layout of four bytes per pixel serves
        // all three formats.
        ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemoryEx(Device(), kDds.data(), uint32_t(kDds.size()), 0, 0, 1, 0,
                                                          GpuFmt::A8R8G8B8, GpuPool::MANAGED, GpuImageDefault,
                                                          GpuImageDefault, nullptr, &pTexture))
            << c.pszName;
        std::vector<uint8_t> kExpected;
        for (uint32_t y = 0; y < 2; y++)
            for (uint32_t x = 0; x < 3; x++) {
                const uint8_t* puc = &s_aucPixels[y * 16 + x * 4];
                // Formats without alpha must read back opaque. The first pixel is expected as 1,
                // 2, 3, 4 for A8R8G8B8 but as 1, 2, 3, 255 for the other two, even though the
                // X8R8G8B8 source has a 4 in its unused byte.
                kExpected.insert(kExpected.end(), {puc[0], puc[1], puc[2], c.bAlpha ? puc[3] : uint8_t(255)});
            }
        EXPECT_EQ(LockedBytes(pTexture, 12, 2), kExpected) << c.pszName;
        pTexture->Release();
    }
}

TEST_F(GpuDdsWriterTest, VolumesKeepTheirSlices)
{
    // Two slices of 2 x 2, each pixel its own value.
    std::vector<uint8_t> kSource(2 * 2 * 2 * 4);
    // The 32 bytes run from 1 to 31 * 7 + 1 = 218, so none wraps and all differ. A swapped row or
    // slice would therefore show.
    for (size_t i = 0; i < kSource.size(); i++)
        kSource[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> kDds;
    // The row pitch of 8 is exactly two 4-byte pixels and the slice pitch of 16 exactly two rows.
    // With no padding, the source is already in the order the file should have.
    ASSERT_TRUE(GpuWriteDds(GpuFmt::A8R8G8B8, 2, 2, 2, kSource.data(), 8, 16, kDds));
    GpuImageInfo kInfo;
    ASSERT_EQ(GpuErr::OK, GpuGetImageInfoFromMemory(kDds.data(), uint32_t(kDds.size()), &kInfo));
    EXPECT_EQ(kInfo.Depth, 2u);
    EXPECT_EQ(kInfo.ResourceType, uint32_t(GpuRType::VOLUMETEXTURE));
    // The bytes after the 128-byte header are compared directly, without loading a volume texture.
    EXPECT_EQ(0, memcmp(kDds.data() + 128, kSource.data(), kSource.size()));
}

TEST_F(GpuDdsWriterTest, OtherFormatsAreDescribedAsWritten)
{
    const uint8_t aucPixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The same 16 bytes serve both formats: Q8W8V8U8 fills each 8-byte row, while L8 uses only the
    // first two bytes of it. Only the reported format is checked, not the texels.
    for (uint32_t uFormat : {uint32_t(GpuFmt::L8), uint32_t(GpuFmt::Q8W8V8U8)}) {
        std::vector<uint8_t> kDds;
        ASSERT_TRUE(GpuWriteDds(uFormat, 2, 2, 1, aucPixels, 8, 0, kDds)) << uFormat;
        GpuImageInfo kInfo;
        ASSERT_EQ(GpuErr::OK, GpuGetImageInfoFromMemory(kDds.data(), uint32_t(kDds.size()), &kInfo)) << uFormat;
        EXPECT_EQ(kInfo.Format, uFormat);
    }
}

TEST_F(GpuDdsWriterTest, ImagesItCannotDescribeAreRefused)
{
    const uint8_t aucPixels[64] = {};
    std::vector<uint8_t> kDds;
    // These two are refused for their format alone: the size is valid, the pitch is ample and the
    // 64-byte source is large enough.
    EXPECT_FALSE(GpuWriteDds(GpuFmt::DXT1, 4, 4, 1, aucPixels, 16, 0, kDds));
    EXPECT_FALSE(GpuWriteDds(GpuFmt::A8, 4, 4, 1, aucPixels, 16, 0, kDds));
    // A width of zero is refused even though pitch and source are valid.
    EXPECT_FALSE(GpuWriteDds(GpuFmt::A8R8G8B8, 0, 4, 1, aucPixels, 16, 0, kDds));
    // Four pixels of 4 bytes need 16 bytes a row, and 12 is given.
    EXPECT_FALSE(GpuWriteDds(GpuFmt::A8R8G8B8, 4, 4, 1, aucPixels, 12, 0, kDds));  // pitch below a row
    // Two rows of 8 bytes need 16 bytes a slice, and 8 is given.
    EXPECT_FALSE(GpuWriteDds(GpuFmt::A8R8G8B8, 2, 2, 2, aucPixels, 8, 8, kDds));   // slice below its rows
    EXPECT_FALSE(GpuWriteDds(GpuFmt::A8R8G8B8, 4, 4, 1, nullptr, 16, 0, kDds));
}

TEST_F(GpuDdsWriterTest, ASurfaceIsSavedAsItsLevel)
{
    GpuTexture* pTexture = nullptr;
    ASSERT_EQ(GpuErr::OK, Device()->CreateTexture(3, 2, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pTexture));
    GpuLockedRect kLocked;
    ASSERT_EQ(GpuErr::OK, pTexture->LockRect(0, &kLocked, nullptr, 0));
    // Copies the 12 bytes of pixels in each row and leaves out the four 0xEE bytes that pad the
    // source table.
    for (uint32_t y = 0; y < 2; y++)
        memcpy(static_cast<uint8_t*>(kLocked.pBits) + size_t(y) * kLocked.Pitch, &s_aucPixels[y * 16], 12);
    pTexture->UnlockRect(0);
    GpuSurface* pSurface = nullptr;
    ASSERT_EQ(GpuErr::OK, pTexture->GetSurfaceLevel(0, &pSurface));
    std::vector<uint8_t> kDds;
    ASSERT_EQ(GpuErr::OK, GpuSaveSurfaceToDdsInMemory(pSurface, kDds));
    // GetSurfaceLevel added a reference. The file is already in kDds by now, so the surface is no
    // longer needed.
    pSurface->Release();
    GpuTexture* pRead = nullptr;
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kDds.data(), uint32_t(kDds.size()), &pRead));
    // The expected bytes are 0..11 and 16..27 of the table: both rows with the padding at 12..15
    // skipped. Alpha is included, so it has to survive the round trip too.
    std::vector<uint8_t> kExpected(s_aucPixels, s_aucPixels + 12);
    kExpected.insert(kExpected.end(), s_aucPixels + 16, s_aucPixels + 28);
    EXPECT_EQ(LockedBytes(pRead, 12, 2), kExpected);
    pRead->Release();
    pTexture->Release();
}
