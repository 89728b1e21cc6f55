/*
 * Checks the loading of image files held in memory into 2D, cube and volume textures on a
 * recording device. Files come from ImageMagick or are built byte by byte, pass through an info or
 * create call, and the locked levels are read back without their pitch. What comes back is
 * compared with ImageMagick's pixels, with the file's own blocks, or with a box filter worked out
 * here. The device's log shows which textures were created and lets a test make a lock fail. The
 * log gathers calls until it is cleared, so tests clear it before counting lines.
 */
#include "platform/gpu/GpuImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <squish.h>

#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/DdsFileMaker.h"
#include "tests/renderer/ImageMagickFixture.h"
#include "tests/renderer/RecordingDeviceHost.h"

namespace
{
// Level bytes of a texture as locked, row by row without the pitch.
std::vector<uint8_t> LevelBytes(GpuTexture* pTexture, uint32_t uiLevel)
{
    GpuSurfaceDesc kDesc;
    EXPECT_EQ(GpuErr::OK, pTexture->GetLevelDesc(uiLevel, &kDesc));
    // Any format but the three DXT ones is taken as four bytes a pixel, which is a precondition
    // for callers.
    uint32_t uiRowBytes = kDesc.Width * 4, uiRows = kDesc.Height;
    if (kDesc.Format == GpuFmt::DXT1 || kDesc.Format == GpuFmt::DXT3 || kDesc.Format == GpuFmt::DXT5)
    {
        // A DXT block covers 4x4 pixels and part blocks count as whole ones: a level 21 pixels
        // wide has 6 blocks a row, a 1x1 level still has one. DXT1 takes 8 bytes a block, the
        // others 16.
        uiRowBytes = (kDesc.Width + 3) / 4 * (kDesc.Format == GpuFmt::DXT1 ? 8 : 16);
        uiRows = (kDesc.Height + 3) / 4;
    }
    GpuLockedRect kLocked;
    EXPECT_EQ(GpuErr::OK, pTexture->LockRect(uiLevel, &kLocked, nullptr, GpuLock::READONLY));
    std::vector<uint8_t> kOut;
    for (uint32_t r = 0; r < uiRows; r++)
    {
        // Rows start Pitch bytes apart, which may be more than they hold, so each is copied by
        // itself.
        const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits) + size_t(r) * kLocked.Pitch;
        kOut.insert(kOut.end(), puc, puc + uiRowBytes);
    }
    pTexture->UnlockRect(uiLevel);
    return kOut;
}

// The next level of B, G, R, A pixels: every output is the mean of its 2x2
// block (2x2x2 while there are slices to pair), an odd edge taking its last
// pixel twice, rounded half up.
std::vector<uint8_t> MeanOfBlocks(const std::vector<uint8_t>& kPixels, uint32_t uiWidth, uint32_t uiHeight,
                                  uint32_t uiDepth)
{
    auto Half = [](uint32_t ui) { return ui > 1 ? ui / 2 : 1; };
    // With sides halved downwards this clamp acts only on a side of 1, whose single pixel is then
    // read twice. A side of 21 gives outputs 0 to 9, the last reading columns 18 and 19, so column
    // 20 isn't read.
    auto Pick = [](uint32_t ui, uint32_t uiSize) { return ui < uiSize ? ui : uiSize - 1; };
    // A depth of 1 has no slice to pair, so the mean is over 4 pixels, not 8.
    const uint32_t uiSlices = uiDepth > 1 ? 2 : 1;
    std::vector<uint8_t> kOut;
    for (uint32_t z = 0; z < Half(uiDepth); z++)
        for (uint32_t y = 0; y < Half(uiHeight); y++)
            for (uint32_t x = 0; x < Half(uiWidth); x++)
                for (uint32_t c = 0; c < 4; c++)
                {
                    double dSum = 0;
                    for (uint32_t k = 0; k < uiSlices; k++)
                        for (uint32_t j = 0; j < 2; j++)
                            for (uint32_t i = 0; i < 2; i++)
                            {
                                const size_t uPixel = (size_t(Pick(2 * z + k, uiDepth)) * uiHeight +
                                                       Pick(2 * y + j, uiHeight)) * uiWidth + Pick(2 * x + i, uiWidth);
                                dSum += kPixels[uPixel * 4 + c];
                            }
                    // Adding a half before floor rounds halves up: a sum of 510 over 4 is 127.5
                    // and gives 128, a sum of 255 is 63.75 and gives 64.
                    kOut.push_back(uint8_t(std::floor(dSum / (4 * uiSlices) + 0.5)));
                }
    return kOut;
}

// A 24-bit bottom-up bitmap of B, G, R pixels given top row first.
std::vector<uint8_t> MakeBmp24(uint32_t uiWidth, uint32_t uiHeight, const std::vector<uint8_t>& kBgrTopDown)
{
    // BMP rows are padded to a multiple of 4 bytes: 3 pixels are 9 bytes and take 12.
    const uint32_t uiPitch = (uiWidth * 3 + 3) & ~3u;
    // The pixels follow a 14 byte file header and a 40 byte info header.
    const uint32_t uiSize = 54 + uiPitch * uiHeight;
    // Starting from zeros fills the row padding and the header fields not written below, among
    // them compression, where 0 means uncompressed.
    std::vector<uint8_t> k(uiSize, 0);
    auto Put32 = [&](size_t uPos, uint32_t ui) {
        for (int i = 0; i < 4; i++)
            k[uPos + i] = uint8_t(ui >> (8 * i));
    };
    k[0] = 'B';
    k[1] = 'M';
    Put32(2, uiSize);
    Put32(10, 54);
    Put32(14, 40);
    Put32(18, uiWidth);
    // A positive height marks the rows as bottom-up, which is why the copy below puts input row 0
    // last.
    Put32(22, uiHeight);
    k[26] = 1;
    k[28] = 24;
    for (uint32_t y = 0; y < uiHeight; y++)
        memcpy(&k[54 + size_t(uiHeight - 1 - y) * uiPitch], &kBgrTopDown[size_t(y) * uiWidth * 3], uiWidth * 3);
    return k;
}

class GpuImageTest : public ImageMagickFixture
{
protected:
    GpuImageTest() : m_kHost(MakeTestCaps(8)) {}
    GpuDevice* Device() { return m_kHost.GetD3DDevice(); }

    RecordingDeviceHost m_kHost;
};

// One file for ImageMagick to make and what loading it must give. The info call reports the file's
// own format while the texture may get another, so the two are kept apart.
struct DirectCase
{
    const char* m_pcName;
    const char* m_pcMake;   // convert arguments after the source image
    uint32_t m_uiInfoFormat;
    uint32_t m_uiFileFormat;
    uint32_t m_uiTextureFormat;
    int m_iTolerance;
};

// 24-bit and palette files are reported as they are stored but load as X8R8G8B8. Only the JPEG row
// has a tolerance, since JPEG decoders may differ slightly in rounding.
const DirectCase kDirectCases[] = {
    {"rgb.bmp", "-type TrueColor BMP3:rgb.bmp", GpuFmt::R8G8B8, GpuImageFile::BMP, GpuFmt::X8R8G8B8, 0},
    {"pal.bmp", "-colors 16 -type Palette BMP3:pal.bmp", GpuFmt::P8, GpuImageFile::BMP, GpuFmt::X8R8G8B8, 0},
    {"rgb.tga", "-orient TopLeft -type TrueColor rgb.tga", GpuFmt::R8G8B8, GpuImageFile::TGA, GpuFmt::X8R8G8B8, 0},
    {"rgba.tga", "-alpha set -channel A -fx 'i/w' +channel -orient TopLeft -type TrueColorAlpha rgba.tga", GpuFmt::A8R8G8B8,
     GpuImageFile::TGA, GpuFmt::A8R8G8B8, 0},
    {"rgba.dds", "-alpha set -channel A -fx 'j/h' +channel -define dds:compression=none rgba.dds",
     GpuFmt::A8R8G8B8, GpuImageFile::DDS, GpuFmt::A8R8G8B8, 0},
    {"photo.jpg", "-quality 85 photo.jpg", GpuFmt::X8R8G8B8, GpuImageFile::JPG, GpuFmt::X8R8G8B8, 2},
};

TEST_F(GpuImageTest, DirectFilesLoadToImageMagicksPixels)
{
    ASSERT_TRUE(Run("-size 20x12 gradient:'#ff2000-#0040ff' -swirl 120 source.png"));
    for (const DirectCase& k : kDirectCases)
    {
        SCOPED_TRACE(k.m_pcName);
        ASSERT_TRUE(Run(std::string("source.png ") + k.m_pcMake));
        const std::vector<uint8_t> kFile = ReadFile(k.m_pcName);
        const std::vector<uint8_t> kExpected = Pixels(k.m_pcName);
        ASSERT_EQ(20u * 12 * 4, kExpected.size());

        GpuImageInfo kInfo;
        ASSERT_EQ(GpuErr::OK, GpuGetImageInfoFromMemory(kFile.data(), uint32_t(kFile.size()), &kInfo));
        EXPECT_EQ(20u, kInfo.Width);
        EXPECT_EQ(12u, kInfo.Height);
        EXPECT_EQ(k.m_uiInfoFormat, kInfo.Format);
        EXPECT_EQ(k.m_uiFileFormat, kInfo.ImageFileFormat);
        EXPECT_EQ(uint32_t(GpuRType::TEXTURE), kInfo.ResourceType);

        GpuTexture* pTexture = nullptr;
        ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kFile.data(), uint32_t(kFile.size()), &pTexture));
        GpuSurfaceDesc kDesc;
        ASSERT_EQ(GpuErr::OK, pTexture->GetLevelDesc(0, &kDesc));
        EXPECT_EQ(k.m_uiTextureFormat, kDesc.Format);
        EXPECT_EQ(uint32_t(GpuPool::MANAGED), kDesc.Pool);
        // A full chain: 20x12 down to 1x1.
        EXPECT_EQ(5u, pTexture->GetLevelCount());
        const std::vector<uint8_t> kLevel = LevelBytes(pTexture, 0);
        int iWorst = 0;
        for (size_t i = 0; i < 20u * 12; i++)
        {
            const uint8_t* pucGot = &kLevel[i * 4];
            const uint8_t* pucWant = &kExpected[i * 4];
            // Locked pixels are B, G, R, A and ImageMagick's are R, G, B, A, so red and blue are
            // crossed. Alpha counts only where the texture format has it; the X byte isn't
            // compared.
            const int aiDiff[4] = {pucGot[2] - pucWant[0], pucGot[1] - pucWant[1], pucGot[0] - pucWant[2],
                                   k.m_uiTextureFormat == GpuFmt::A8R8G8B8 ? pucGot[3] - pucWant[3] : 0};
            for (int iDiff : aiDiff)
                iWorst = std::max(iWorst, std::abs(iDiff));
        }
        EXPECT_LE(iWorst, k.m_iTolerance);
        pTexture->Release();
    }
}

TEST_F(GpuImageTest, AJpegDecodesIntoItsTopLevelAndFiltersTheLevelsBelow)
{
    // Odd sides make the levels 21x13, 10x6, 5x3, 2x1 and 1x1, so the halving has to round down on
    // the way.
    ASSERT_TRUE(Run("-size 21x13 gradient:'#ff2000-#0040ff' -swirl 120 -quality 85 photo.jpg"));
    const std::vector<uint8_t> kFile = ReadFile("photo.jpg");
    const std::vector<uint8_t> kExpected = Pixels("photo.jpg");
    ASSERT_EQ(21u * 13 * 4, kExpected.size());
    GpuTexture* pChain = nullptr;
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kFile.data(), uint32_t(kFile.size()), &pChain));
    ASSERT_EQ(5u, pChain->GetLevelCount());
    const std::vector<uint8_t> kTop = LevelBytes(pChain, 0);
    // Each further level is the box filter of the one above.
    std::vector<uint8_t> kAbove = kTop;
    // uiW and uiH are the size of the level above, not of level i: they start at 21x13 for level 1
    // and are halved after each turn.
    for (uint32_t i = 1, uiW = 21, uiH = 13; i < 5; i++, uiW = std::max(1u, uiW / 2), uiH = std::max(1u, uiH / 2))
    {
        const std::vector<uint8_t> kLevel = LevelBytes(pChain, i);
        EXPECT_EQ(MeanOfBlocks(kAbove, uiW, uiH, 1), kLevel) << "level " << i;
        kAbove = kLevel;
    }
    pChain->Release();
    for (const uint32_t uiFormat : {uint32_t(GpuFmt::UNKNOWN), uint32_t(GpuFmt::X8R8G8B8), uint32_t(GpuFmt::A8R8G8B8)})
    {
        SCOPED_TRACE(uiFormat);
        // Without this the count below would also see textures made earlier, and lines from the
        // turn before.
        m_kHost.Log().Clear();
        GpuImageInfo kInfo;
        GpuTexture* pTexture = nullptr;
        ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemoryEx(Device(), kFile.data(), uint32_t(kFile.size()),
                                                           21, 13, 1, 0, uiFormat, GpuPool::MANAGED,
                                                           GpuImageDefault, GpuImageDefault, &kInfo, &pTexture));
        EXPECT_EQ(21u, kInfo.Width);
        EXPECT_EQ(uint32_t(GpuImageFile::JPG), kInfo.ImageFileFormat);
        const uint32_t uiMade = uiFormat == GpuFmt::UNKNOWN ? uint32_t(GpuFmt::X8R8G8B8) : uiFormat;
        EXPECT_EQ(1u, m_kHost.Log()
                          .LinesStartingWith(("CreateTexture(21, 13, 1, 0x0, " + std::to_string(uiMade) + ", 1)").c_str())
                          .size());
        const std::vector<uint8_t> kLevel = LevelBytes(pTexture, 0);
        EXPECT_EQ(kTop, kLevel);
        int iWorst = 0;
        for (size_t i = 0; i < 21u * 13; i++)
            for (int c = 0; c < 3; c++)
                iWorst = std::max(iWorst, std::abs(kLevel[i * 4 + 2 - c] - kExpected[i * 4 + c]));
        EXPECT_LE(iWorst, 2);
        // JPEG has no alpha, so the fourth byte is filled with 0xFF, even when A8R8G8B8 is asked
        // for.
        for (size_t i = 0; i < 21u * 13; i++)
            ASSERT_EQ(0xFF, kLevel[i * 4 + 3]) << "pixel " << i;
        pTexture->Release();
    }
    // A failed lock gives the failure and leaves nothing alive; a header cut
    // short creates nothing.
    const uint32_t uiLive = GpuRecordingDevice::LiveResourceCount();
    m_kHost.Log().FailCall("LockRect", GpuErr::DEVICELOST);
    GpuTexture* pTexture = nullptr;
    EXPECT_EQ(GpuErr::DEVICELOST,
              GpuCreateTextureFromMemoryEx(Device(), kFile.data(), uint32_t(kFile.size()), 0, 0, 1, 0, GpuFmt::UNKNOWN,
                                           GpuPool::MANAGED, GpuImageDefault, GpuImageDefault, nullptr, &pTexture));
    EXPECT_EQ(nullptr, pTexture);
    EXPECT_EQ(uiLive, GpuRecordingDevice::LiveResourceCount());
    // Drops the line of the failed attempt, which would spoil the check that no texture is
    // created.
    m_kHost.Log().Clear();
    EXPECT_EQ(GpuImageErr::INVALIDDATA,
              GpuCreateTextureFromMemoryEx(Device(), kFile.data(), 40, 0, 0, 1, 0, GpuFmt::UNKNOWN, GpuPool::MANAGED,
                                           GpuImageDefault, GpuImageDefault, nullptr, &pTexture));
    EXPECT_TRUE(m_kHost.Log().LinesStartingWith("CreateTexture").empty());
}

TEST_F(GpuImageTest, DxtLevelsHoldTheFilesBlocksInRowsOfBlocks)
{
    ASSERT_TRUE(Run("-size 16x16 gradient:'#ff0000-#00ff00' -swirl 90 source.png"));
    for (const char* pcCompression : {"dxt1", "dxt5"})
    {
        SCOPED_TRACE(pcCompression);
        // With an alpha channel ImageMagick keeps DXT5 as asked.
        ASSERT_TRUE(Run(std::string("source.png -alpha set -channel A -fx 'i/w' +channel -define dds:compression=") + pcCompression +
                        " -define dds:mipmaps=4 out.dds"));
        const std::vector<uint8_t> kFile = ReadFile("out.dds");
        GpuImageInfo kInfo;
        ASSERT_EQ(GpuErr::OK, GpuGetImageInfoFromMemory(kFile.data(), uint32_t(kFile.size()), &kInfo));
        const bool bDxt1 = pcCompression[3] == '1';
        EXPECT_EQ(uint32_t(bDxt1 ? GpuFmt::DXT1 : GpuFmt::DXT5), kInfo.Format);
        ASSERT_EQ(5u, kInfo.MipLevels);

        GpuTexture* pTexture = nullptr;
        ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kFile.data(), uint32_t(kFile.size()), &pTexture));
        ASSERT_EQ(5u, pTexture->GetLevelCount());
        // The file's levels follow its header one after another.
        size_t uOffset = 128;
        uint32_t uiEdge = 16;
        for (uint32_t i = 0; i < 5; i++, uiEdge = std::max(1u, uiEdge / 2))
        {
            // Levels of 16, 8, 4, 2 and 1 take 16, 4, 1, 1 and 1 blocks, since a level smaller
            // than a block still fills one.
            const size_t uBytes = size_t((uiEdge + 3) / 4) * ((uiEdge + 3) / 4) * (bDxt1 ? 8 : 16);
            // Must stop the test here, because kWant is built from iterators that would otherwise
            // run past the file.
            ASSERT_LE(uOffset + uBytes, kFile.size());
            const std::vector<uint8_t> kWant(kFile.begin() + uOffset, kFile.begin() + uOffset + uBytes);
            EXPECT_EQ(kWant, LevelBytes(pTexture, i)) << "level " << i;
            uOffset += uBytes;
        }
        pTexture->Release();
    }
}

TEST_F(GpuImageTest, LevelSkipStartsTheTextureAtALowerLevelOfTheFile)
{
    ASSERT_TRUE(Run("-size 64x32 gradient:'#ff0000-#0000ff' -swirl 90 source.png"));
    ASSERT_TRUE(Run("source.png -define dds:compression=dxt1 -define dds:mipmaps=6 out.dds"));
    const std::vector<uint8_t> kFile = ReadFile("out.dds");
    m_kHost.Log().Clear();
    GpuTexture* pTexture = nullptr;
    GpuImageInfo kInfo;
    ASSERT_EQ(GpuErr::OK,
              GpuCreateTextureFromMemoryEx(Device(), kFile.data(), uint32_t(kFile.size()), 16, 8, GpuImageDefault, 0,
                                           GpuFmt::UNKNOWN, GpuPool::MANAGED, GpuImageDefault,
                                           GpuFilter::BOX | (2u << GpuFilter::SKIP_SHIFT), &kInfo, &pTexture));
    // The info describes the file, not the texture made from it, so it keeps the full 64 even
    // though two levels are skipped.
    EXPECT_EQ(64u, kInfo.Width);
    // 16x8 holds five levels; level 0 is the file's level 2 (16x8, after
    // 64x32 and 32x16).
    EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith("CreateTexture(16, 8, 5, 0x0, 827611204, 1)").size());
    // Past the 128 byte header lie 16x8 blocks for 64x32 and 8x4 blocks for 32x16, 8 bytes each:
    // 128 + 1024 + 256 = 1408. The 16x8 level is the next 4x2 blocks, 64 bytes.
    const size_t uLevel2 = 128 + 16 * 8 * 8 + 8 * 4 * 8;
    const std::vector<uint8_t> kWant(kFile.begin() + uLevel2, kFile.begin() + uLevel2 + 4 * 2 * 8);
    EXPECT_EQ(kWant, LevelBytes(pTexture, 0));
    pTexture->Release();
}

TEST_F(GpuImageTest, MissingLevelsAreBoxFiltered)
{
    // Top row: red, blue, white; bottom row: black, green, grey.
    const std::vector<uint8_t> kBgr = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 100, 100, 100};
    const std::vector<uint8_t> kFile = MakeBmp24(3, 2, kBgr);
    GpuTexture* pTexture = nullptr;
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kFile.data(), uint32_t(kFile.size()), &pTexture));
    ASSERT_EQ(2u, pTexture->GetLevelCount());
    // Level 1 is 1x1: the average of the 2x2 block at the left, rounded.
    const std::vector<uint8_t> kLevel1 = LevelBytes(pTexture, 1);
    // Of red, blue, black and green, just one has 255 in a given channel, so each sum is 255. The
    // white and grey of the third column take no part, since output 0 reads columns 0 and 1.
    const std::vector<uint8_t> kWant = {64, 64, 64, 255};   // (255 + 0 + 0 + 0) / 4 per channel, rounded
    EXPECT_EQ(kWant, kLevel1);
    pTexture->Release();

    // Even sides: 4x2 to 2x1, each output the rounded mean of its 2x2 block.
    const std::vector<uint8_t> kEven = MakeBmp24(
        4, 2, {0, 0, 0, 255, 255, 255, 10, 20, 30, 10, 20, 30, 255, 255, 255, 0, 0, 0, 30, 20, 10, 30, 20, 10});
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kEven.data(), uint32_t(kEven.size()), &pTexture));
    ASSERT_EQ(3u, pTexture->GetLevelCount());
    // Left block: black and white twice each, 510 / 4 = 127.5, rounded up to 128. Right block: 10
    // and 30 twice each in blue and red, 80 / 4 = 20.
    EXPECT_EQ((std::vector<uint8_t>{128, 128, 128, 255, 20, 20, 20, 255}), LevelBytes(pTexture, 1));
    pTexture->Release();

    // A DXT file without levels gets encoded levels of the decoded image.
    ASSERT_TRUE(Run("-size 8x8 xc:'#204080' -define dds:compression=dxt1 -define dds:mipmaps=0 flat.dds"));
    const std::vector<uint8_t> kDds = ReadFile("flat.dds");
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kDds.data(), uint32_t(kDds.size()), &pTexture));
    ASSERT_EQ(4u, pTexture->GetLevelCount());
    std::vector<uint8_t> kRgba(4 * 4 * 4);
    // Level 3 is the last of 8x8, 4x4, 2x2 and 1x1; its one pixel is still stored as a whole 8
    // byte block.
    const std::vector<uint8_t> kBlocks = LevelBytes(pTexture, 3);
    squish::DecompressImage(kRgba.data(), 1, 1, kBlocks.data(), squish::kDxt1);
    // squish writes R first, unlike the B, G, R, A of a locked level. The margin of 8 is about one
    // step of a 5-bit channel (255 / 31).
    EXPECT_NEAR(0x20, kRgba[0], 8);
    EXPECT_NEAR(0x40, kRgba[1], 8);
    EXPECT_NEAR(0x80, kRgba[2], 8);
    pTexture->Release();

    // The file's own level keeps its blocks, even one an encoder would not
    // write (both end colours equal): they are not encoded again.
    std::vector<uint8_t> kOneBlock = MakeDdsHeader(4, 4, 1, 1, 0, GpuFmt::DXT1);
    // Both end colours are 0xF800, low byte first, which is pure red in 5:6:5, and the zero
    // indices pick the first for all 16 pixels.
    const std::vector<uint8_t> kBlock = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    kOneBlock.insert(kOneBlock.end(), kBlock.begin(), kBlock.end());
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kOneBlock.data(), uint32_t(kOneBlock.size()), &pTexture));
    ASSERT_EQ(3u, pTexture->GetLevelCount());
    EXPECT_EQ(kBlock, LevelBytes(pTexture, 0));
    pTexture->Release();
}

TEST_F(GpuImageTest, CubeMapsFromDdsFacesAndVolumesAreDescribed)
{
    // 0x200 is the DDS flag for a cube map and 0xFC00 holds the six face flags, 0x400 to 0x8000.
    std::vector<uint8_t> kCube = MakeDdsHeader(2, 2, 1, 1, 0x200 | 0xFC00);
    // The first byte names the face, 0 to 200 in steps of 40, and the second the pixel, so a
    // swapped face or row shows.
    for (uint32_t f = 0; f < 6; f++)
        for (uint32_t p = 0; p < 4; p++)
            kCube.insert(kCube.end(), {uint8_t(f * 40), uint8_t(p), 0x10, 0xFF});
    GpuImageInfo kInfo;
    ASSERT_EQ(GpuErr::OK, GpuGetImageInfoFromMemory(kCube.data(), uint32_t(kCube.size()), &kInfo));
    EXPECT_EQ(uint32_t(GpuRType::CUBETEXTURE), kInfo.ResourceType);
    GpuCubeTexture* pCube = nullptr;
    ASSERT_EQ(GpuErr::OK, GpuCreateCubeTextureFromMemory(Device(), kCube.data(), uint32_t(kCube.size()), &pCube));
    for (uint32_t f = 0; f < 6; f++)
    {
        GpuLockedRect kLocked;
        ASSERT_EQ(GpuErr::OK, pCube->LockRect(f, 0, &kLocked, nullptr, 0));
        // Moves to the second row through the pitch; offset 4 there is pixel 3, the last one of
        // the 2x2 face.
        const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits) + kLocked.Pitch;
        EXPECT_EQ(f * 40, puc[4]) << "face " << f;
        EXPECT_EQ(3, puc[5]) << "face " << f;
        pCube->UnlockRect(f, 0);
    }
    pCube->Release();
    // A cube map missing a face, or a cube file asked for as a 2D texture.
    std::vector<uint8_t> kFiveFaces = kCube;
    // Byte 113 is the second byte of the flags at offset 112. It held 0xFE, and clearing 0x80
    // takes out face flag 0x8000.
    kFiveFaces[113] = 0x7E;   // no -z face
    EXPECT_EQ(GpuImageErr::INVALIDDATA,
              GpuCreateCubeTextureFromMemory(Device(), kFiveFaces.data(), uint32_t(kFiveFaces.size()), &pCube));
    GpuTexture* pTexture = nullptr;
    EXPECT_EQ(GpuErr::INVALIDCALL, GpuCreateTextureFromMemory(Device(), kCube.data(), uint32_t(kCube.size()), &pTexture));

    std::vector<uint8_t> kVolume = MakeDdsHeader(4, 4, 4, 1, 0x200000);
    kVolume.resize(kVolume.size() + 4 * 4 * 4 * 4, 0x33);
    ASSERT_EQ(GpuErr::OK, GpuGetImageInfoFromMemory(kVolume.data(), uint32_t(kVolume.size()), &kInfo));
    EXPECT_EQ(uint32_t(GpuRType::VOLUMETEXTURE), kInfo.ResourceType);
    EXPECT_EQ(4u, kInfo.Depth);
}

// Level bytes of a volume texture, slice after slice, without the pitches.
std::vector<uint8_t> VolumeBytes(GpuVolumeTexture* pTexture, uint32_t uiLevel)
{
    GpuVolumeDesc kDesc;
    EXPECT_EQ(GpuErr::OK, pTexture->GetLevelDesc(uiLevel, &kDesc));
    // Handles DXT1 and formats of four bytes a pixel only. Blocks are flat, 4x4 pixels within one
    // slice, so a DXT1 volume still has kDesc.Depth slices of block rows.
    const bool bDxt1 = kDesc.Format == GpuFmt::DXT1;
    const uint32_t uiRowBytes = bDxt1 ? (kDesc.Width + 3) / 4 * 8 : kDesc.Width * 4;
    const uint32_t uiRows = bDxt1 ? (kDesc.Height + 3) / 4 : kDesc.Height;
    GpuLockedBox kLocked;
    EXPECT_EQ(GpuErr::OK, pTexture->LockBox(uiLevel, &kLocked, nullptr, GpuLock::READONLY));
    std::vector<uint8_t> kOut;
    for (uint32_t z = 0; z < kDesc.Depth; z++)
        for (uint32_t r = 0; r < uiRows; r++)
        {
            const uint8_t* puc =
                static_cast<const uint8_t*>(kLocked.pBits) + size_t(z) * kLocked.SlicePitch + size_t(r) * kLocked.RowPitch;
            kOut.insert(kOut.end(), puc, puc + uiRowBytes);
        }
    pTexture->UnlockBox(uiLevel);
    return kOut;
}

// Pixel bytes that depend on the position, the channel and the seed, wrapping at 256. Neighbours
// along each axis differ, so slices, rows or channels in the wrong order don't compare equal.
std::vector<uint8_t> VolumePixels(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth, uint32_t uiSeed)
{
    std::vector<uint8_t> k;
    for (uint32_t z = 0; z < uiDepth; z++)
        for (uint32_t y = 0; y < uiHeight; y++)
            for (uint32_t x = 0; x < uiWidth; x++)
                for (uint32_t c = 0; c < 4; c++)
                    k.push_back(uint8_t(x * 37 + y * 11 + z * 101 + c * 53 + uiSeed));
    return k;
}

TEST_F(GpuImageTest, VolumesKeepTheirSlicesAndBoxFilterTheLevelsTheyLack)
{
    // One level of 4x4x2: a full chain of 4x4x2, 2x2x1 and 1x1x1.
    const std::vector<uint8_t> kTop = VolumePixels(4, 4, 2, 0);
    std::vector<uint8_t> kFile = MakeDdsHeader(4, 4, 2, 1, 0x200000);
    kFile.insert(kFile.end(), kTop.begin(), kTop.end());
    m_kHost.Log().Clear();
    GpuVolumeTexture* pVolume = nullptr;
    ASSERT_EQ(GpuErr::OK, GpuCreateVolumeTextureFromMemory(Device(), kFile.data(), uint32_t(kFile.size()), &pVolume));
    EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith("CreateVolumeTexture(4, 4, 2, 3, 0x0, 21, 1)").size());
    EXPECT_EQ(kTop, VolumeBytes(pVolume, 0));
    // Depth 2 pairs the two slices, so each pixel is a mean of 8.
    const std::vector<uint8_t> kLevel1 = MeanOfBlocks(kTop, 4, 4, 2);
    EXPECT_EQ(kLevel1, VolumeBytes(pVolume, 1));
    // Worked out from level 1, not from the top: rounding at each step can give another byte than
    // one mean over all 32 pixels.
    EXPECT_EQ(MeanOfBlocks(kLevel1, 2, 2, 1), VolumeBytes(pVolume, 2));
    pVolume->Release();

    // Two levels of 4x4x4 asked for at 2x2 skipping one: the file's second
    // level is the top one.
    const std::vector<uint8_t> kSecond = VolumePixels(2, 2, 2, 9);
    std::vector<uint8_t> kTwo = MakeDdsHeader(4, 4, 4, 2, 0x200000);
    const std::vector<uint8_t> kFirst = VolumePixels(4, 4, 4, 0);
    kTwo.insert(kTwo.end(), kFirst.begin(), kFirst.end());
    kTwo.insert(kTwo.end(), kSecond.begin(), kSecond.end());
    m_kHost.Log().Clear();
    GpuImageInfo kInfo;
    ASSERT_EQ(GpuErr::OK,
              GpuCreateVolumeTextureFromMemoryEx(Device(), kTwo.data(), uint32_t(kTwo.size()), 2, 2, GpuImageDefault,
                                                 GpuImageDefault, 0, GpuFmt::UNKNOWN, GpuPool::MANAGED,
                                                 GpuFilter::NONE, GpuFilter::NONE | (1u << GpuFilter::SKIP_SHIFT),
                                                 &kInfo, &pVolume));
    EXPECT_EQ(4u, kInfo.Depth);
    // The two levels are 2x2x2 and 1x1x1. With its first level skipped the file has data for the
    // first of them only, so the other is the mean of the 8 pixels above it.
    EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith("CreateVolumeTexture(2, 2, 2, 2, 0x0, 21, 1)").size());
    EXPECT_EQ(kSecond, VolumeBytes(pVolume, 0));
    EXPECT_EQ(MeanOfBlocks(kSecond, 2, 2, 2), VolumeBytes(pVolume, 1));
    pVolume->Release();
}

TEST_F(GpuImageTest, DxtVolumesKeepTheirBlocksAndEncodeTheLevelsTheyLack)
{
    // Two slices of one DXT1 block each: solid red, then solid blue.
    std::vector<uint8_t> kFile = MakeDdsHeader(4, 4, 2, 1, 0x200000, GpuFmt::DXT1);
    // Two DXT1 blocks, low byte first: 0xF800 is red and 0x001F blue in 5:6:5, with all indices 0.
    const std::vector<uint8_t> kBlocks = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    kFile.insert(kFile.end(), kBlocks.begin(), kBlocks.end());
    GpuVolumeTexture* pVolume = nullptr;
    ASSERT_EQ(GpuErr::OK, GpuCreateVolumeTextureFromMemory(Device(), kFile.data(), uint32_t(kFile.size()), &pVolume));
    ASSERT_EQ(3u, pVolume->GetLevelCount());
    EXPECT_EQ(kBlocks, VolumeBytes(pVolume, 0));
    // Level 1 (2x2x1) is half red, half blue in every pixel, within a 5-bit step.
    const std::vector<uint8_t> kLevel1 = VolumeBytes(pVolume, 1);
    // Stops here on a wrong size, because squish reads a whole 8 byte block from this data.
    ASSERT_EQ(8u, kLevel1.size());
    uint8_t aucRgba[4 * 4 * 4] = {};
    squish::DecompressImage(aucRgba, 2, 2, kLevel1.data(), squish::kDxt1);
    for (int p = 0; p < 4; p++)
    {
        // Red and blue mean (255 + 0) / 2 = 127.5. A 5-bit step is about 8.2, so 9 allows one
        // step; green has 6 bits and a step of about 4.
        EXPECT_NEAR(128, aucRgba[p * 4], 9) << "pixel " << p;
        EXPECT_NEAR(0, aucRgba[p * 4 + 1], 4) << "pixel " << p;
        EXPECT_NEAR(128, aucRgba[p * 4 + 2], 9) << "pixel " << p;
    }
    pVolume->Release();
}

TEST_F(GpuImageTest, AVolumeThatCannotBeLockedIsReleasedAndTheFailureReported)
{
    std::vector<uint8_t> kFile = MakeDdsHeader(2, 2, 2, 1, 0x200000);
    kFile.resize(kFile.size() + 2 * 2 * 2 * 4, 0x5A);
    const uint32_t uiLive = GpuRecordingDevice::LiveResourceCount();
    // The texture is created before the lock fails, so the loader has to release it itself.
    m_kHost.Log().FailCall("LockBox", GpuErr::DEVICELOST);
    GpuVolumeTexture* pVolume = nullptr;
    EXPECT_EQ(GpuErr::DEVICELOST,
              GpuCreateVolumeTextureFromMemory(Device(), kFile.data(), uint32_t(kFile.size()), &pVolume));
    EXPECT_EQ(nullptr, pVolume);
    EXPECT_EQ(uiLive, GpuRecordingDevice::LiveResourceCount());
    // A 2D file asked for as a volume.
    const std::vector<uint8_t> kFlat = MakeBmp24(2, 2, std::vector<uint8_t>(12, 7));
    // The file is well formed but of the wrong kind, which gives INVALIDCALL rather than
    // INVALIDDATA.
    EXPECT_EQ(GpuErr::INVALIDCALL,
              GpuCreateVolumeTextureFromMemory(Device(), kFlat.data(), uint32_t(kFlat.size()), &pVolume));
}

TEST_F(GpuImageTest, DamagedFilesAreRefusedAndTheProcessGoesOn)
{
    ASSERT_TRUE(Run("-size 32x32 gradient: -swirl 90 -quality 80 g.jpg"));
    ASSERT_TRUE(Run("-size 32x32 gradient: -define dds:compression=dxt5 -define dds:mipmaps=0 g.dds"));
    ASSERT_TRUE(Run("-size 32x32 gradient: -type TrueColor g.tga"));
    for (const char* pcName : {"g.jpg", "g.dds", "g.tga"})
    {
        SCOPED_TRACE(pcName);
        const std::vector<uint8_t> kFile = ReadFile(pcName);
        ASSERT_GT(kFile.size(), 100u);
        // The header survives, the pixels do not: every call fails cleanly.
        for (size_t uCut : {size_t(3), size_t(20), kFile.size() / 2})
        {
            // Starts as a non-null value that must not be used, so the null check below proves
            // that a failing call writes the pointer.
            GpuTexture* pTexture = reinterpret_cast<GpuTexture*>(1);
            const GpuResult hr = GpuCreateTextureFromMemory(Device(), kFile.data(), uint32_t(uCut), &pTexture);
            // Both outcomes pass for a JPEG cut in half; a texture that was made is released here
            // and the failure checks are skipped.
            if (std::string(pcName) == "g.jpg" && uCut == kFile.size() / 2 && !GpuFailed(hr))
            {
                // libjpeg fills a cut stream with grey and warns; it still gives a texture.
                pTexture->Release();
                continue;
            }
            EXPECT_TRUE(GpuFailed(hr)) << "cut at " << uCut;
            EXPECT_EQ(nullptr, pTexture);
        }
    }
    GpuImageInfo kInfo;
    EXPECT_EQ(GpuErr::INVALIDCALL, GpuGetImageInfoFromMemory(nullptr, 10, &kInfo));
    // Starts with the bytes of a JPEG start marker, so it looks like one at first, but no valid
    // image follows.
    const uint8_t aucJunk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x11};
    EXPECT_EQ(GpuImageErr::INVALIDDATA, GpuGetImageInfoFromMemory(aucJunk, sizeof(aucJunk), &kInfo));
}
}
