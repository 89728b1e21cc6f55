#include "platform/gpu/GpuImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <squish.h>

#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/ImageMagickFixture.h"
#include "tests/renderer/RecordingDeviceHost.h"

namespace
{
// Level bytes of a texture as locked, row by row without the pitch.
std::vector<uint8_t> LevelBytes(GpuTexture* pTexture, uint32_t uiLevel)
{
    GpuSurfaceDesc kDesc;
    EXPECT_EQ(GpuErr::OK, pTexture->GetLevelDesc(uiLevel, &kDesc));
    uint32_t uiRowBytes = kDesc.Width * 4, uiRows = kDesc.Height;
    if (kDesc.Format == GpuFmt::DXT1 || kDesc.Format == GpuFmt::DXT3 || kDesc.Format == GpuFmt::DXT5)
    {
        uiRowBytes = (kDesc.Width + 3) / 4 * (kDesc.Format == GpuFmt::DXT1 ? 8 : 16);
        uiRows = (kDesc.Height + 3) / 4;
    }
    GpuLockedRect kLocked;
    EXPECT_EQ(GpuErr::OK, pTexture->LockRect(uiLevel, &kLocked, nullptr, GpuLock::READONLY));
    std::vector<uint8_t> kOut;
    for (uint32_t r = 0; r < uiRows; r++)
    {
        const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits) + size_t(r) * kLocked.Pitch;
        kOut.insert(kOut.end(), puc, puc + uiRowBytes);
    }
    pTexture->UnlockRect(uiLevel);
    return kOut;
}

// A 24-bit bottom-up bitmap of B, G, R pixels given top row first.
std::vector<uint8_t> MakeBmp24(uint32_t uiWidth, uint32_t uiHeight, const std::vector<uint8_t>& kBgrTopDown)
{
    const uint32_t uiPitch = (uiWidth * 3 + 3) & ~3u;
    const uint32_t uiSize = 54 + uiPitch * uiHeight;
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
    Put32(22, uiHeight);
    k[26] = 1;
    k[28] = 24;
    for (uint32_t y = 0; y < uiHeight; y++)
        memcpy(&k[54 + size_t(uiHeight - 1 - y) * uiPitch], &kBgrTopDown[size_t(y) * uiWidth * 3], uiWidth * 3);
    return k;
}

// A DDS header of A8R8G8B8 pixels; caps2 says cube or volume.
std::vector<uint8_t> MakeDdsHeader(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiDepth, uint32_t uiLevels,
                                   uint32_t uiCaps2)
{
    std::vector<uint8_t> k(128, 0);
    auto Put32 = [&](size_t uPos, uint32_t ui) {
        for (int i = 0; i < 4; i++)
            k[uPos + i] = uint8_t(ui >> (8 * i));
    };
    memcpy(k.data(), "DDS ", 4);
    Put32(4, 124);
    Put32(8, 0x1007 | 0x20000 | (uiDepth > 1 ? 0x800000 : 0));
    Put32(12, uiHeight);
    Put32(16, uiWidth);
    Put32(24, uiDepth);
    Put32(28, uiLevels);
    Put32(76, 32);
    Put32(80, 0x41);
    Put32(88, 32);
    Put32(92, 0xFF0000);
    Put32(96, 0xFF00);
    Put32(100, 0xFF);
    Put32(104, 0xFF000000);
    Put32(108, 0x1000);
    Put32(112, uiCaps2);
    return k;
}

class GpuImageTest : public ImageMagickFixture
{
protected:
    GpuImageTest() : m_kHost(MakeTestCaps(8)) {}
    GpuDevice* Device() { return m_kHost.GetD3DDevice(); }

    RecordingDeviceHost m_kHost;
};

struct DirectCase
{
    const char* m_pcName;
    const char* m_pcMake;   // convert arguments after the source image
    uint32_t m_uiInfoFormat;
    uint32_t m_uiFileFormat;
    uint32_t m_uiTextureFormat;
    int m_iTolerance;
};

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
            const int aiDiff[4] = {pucGot[2] - pucWant[0], pucGot[1] - pucWant[1], pucGot[0] - pucWant[2],
                                   k.m_uiTextureFormat == GpuFmt::A8R8G8B8 ? pucGot[3] - pucWant[3] : 0};
            for (int iDiff : aiDiff)
                iWorst = std::max(iWorst, std::abs(iDiff));
        }
        EXPECT_LE(iWorst, k.m_iTolerance);
        pTexture->Release();
    }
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
            const size_t uBytes = size_t((uiEdge + 3) / 4) * ((uiEdge + 3) / 4) * (bDxt1 ? 8 : 16);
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
    EXPECT_EQ(64u, kInfo.Width);
    // 16x8 holds five levels; level 0 is the file's level 2 (16x8, after
    // 64x32 and 32x16).
    EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith("CreateTexture(16, 8, 5, 0x0, 827611204, 1)").size());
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
    const std::vector<uint8_t> kWant = {64, 64, 64, 255};   // (255 + 0 + 0 + 0) / 4 per channel, rounded
    EXPECT_EQ(kWant, kLevel1);
    pTexture->Release();

    // Even sides: 4x2 to 2x1, each output the rounded mean of its 2x2 block.
    const std::vector<uint8_t> kEven = MakeBmp24(
        4, 2, {0, 0, 0, 255, 255, 255, 10, 20, 30, 10, 20, 30, 255, 255, 255, 0, 0, 0, 30, 20, 10, 30, 20, 10});
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kEven.data(), uint32_t(kEven.size()), &pTexture));
    ASSERT_EQ(3u, pTexture->GetLevelCount());
    EXPECT_EQ((std::vector<uint8_t>{128, 128, 128, 255, 20, 20, 20, 255}), LevelBytes(pTexture, 1));
    pTexture->Release();

    // A DXT file without levels gets encoded levels of the decoded image.
    ASSERT_TRUE(Run("-size 8x8 xc:'#204080' -define dds:compression=dxt1 -define dds:mipmaps=0 flat.dds"));
    const std::vector<uint8_t> kDds = ReadFile("flat.dds");
    ASSERT_EQ(GpuErr::OK, GpuCreateTextureFromMemory(Device(), kDds.data(), uint32_t(kDds.size()), &pTexture));
    ASSERT_EQ(4u, pTexture->GetLevelCount());
    std::vector<uint8_t> kRgba(4 * 4 * 4);
    const std::vector<uint8_t> kBlocks = LevelBytes(pTexture, 3);
    squish::DecompressImage(kRgba.data(), 1, 1, kBlocks.data(), squish::kDxt1);
    EXPECT_NEAR(0x20, kRgba[0], 8);
    EXPECT_NEAR(0x40, kRgba[1], 8);
    EXPECT_NEAR(0x80, kRgba[2], 8);
    pTexture->Release();
}

TEST_F(GpuImageTest, CubeMapsFromDdsFacesAndVolumesAreDescribed)
{
    std::vector<uint8_t> kCube = MakeDdsHeader(2, 2, 1, 1, 0x200 | 0xFC00);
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
        const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits) + kLocked.Pitch;
        EXPECT_EQ(f * 40, puc[4]) << "face " << f;
        EXPECT_EQ(3, puc[5]) << "face " << f;
        pCube->UnlockRect(f, 0);
    }
    pCube->Release();
    // A cube map missing a face, or a cube file asked for as a 2D texture.
    std::vector<uint8_t> kFiveFaces = kCube;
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
            GpuTexture* pTexture = reinterpret_cast<GpuTexture*>(1);
            const GpuResult hr = GpuCreateTextureFromMemory(Device(), kFile.data(), uint32_t(uCut), &pTexture);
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
    const uint8_t aucJunk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x11};
    EXPECT_EQ(GpuImageErr::INVALIDDATA, GpuGetImageInfoFromMemory(aucJunk, sizeof(aucJunk), &kInfo));
}
}
