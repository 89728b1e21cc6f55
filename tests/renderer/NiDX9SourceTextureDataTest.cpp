/*
 * Checks how texture data reaches device textures: from pixels in memory through
 * NiDX9SourceTextureData::Create, straight from image files through CreateFromFile, and on demand
 * through NiDX9TextureProvider. RecordingTextureHost keeps a log of device calls, so a test clears
 * the log, creates the data and then looks for the exact creation line with its size, level count
 * and format. Contents are checked by locking the texture and comparing bytes with the source
 * pixels. Where a source cannot be used, the tests read the codes gathered in
 * TextureLoaderScope::ms_kCodes, a static list that is cleared between cases.
 */
#include "engine/renderer/NiDX9SourceTextureData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceCubeMap.h"
#include "engine/scene/NiSourceTexture.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/DdsFileMaker.h"
#include "tests/renderer/ImageMagickFixture.h"
#include "tests/renderer/TextureHostFixture.h"

namespace
{
// R, G, B, A pixels whose value tells level, position and channel.
NiPixelData* MakeRGBA(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels)
{
    NiPixelData* pkData = NiPixelData::Create(uiWidth, uiHeight, NiPixelLayout::RGBA32, uiLevels);
    for (uint32_t l = 0; l < pkData->GetNumMipmapLevels(); l++)
    {
        uint8_t* puc = pkData->GetPixels(l);
        // The sum wraps at 256. Byte 5 of level 2 is 2 * 40 + 5 * 7 + 1 * 3 = 118. Within a pixel
        // the channels lie 10 apart and the next pixel 28 further on, so swapped channels or a
        // wrong level show up in a comparison.
        for (uint32_t i = 0; i < pkData->GetSizeInBytes(l); i++)
            puc[i] = uint8_t(l * 40 + i * 7 + (i & 3) * 3);
    }
    return pkData;
}

std::vector<uint8_t> LockedLevel(GpuBaseTexture* pkBase, uint32_t uiLevel, uint32_t uiBytes)
{
    // The cast is unchecked, so pkBase must be a two-dimensional texture; the cube test locks its
    // faces itself.
    GpuTexture* pkTexture = static_cast<GpuTexture*>(pkBase);
    GpuLockedRect kLocked;
    EXPECT_EQ(GpuErr::OK, pkTexture->LockRect(uiLevel, &kLocked, nullptr, GpuLock::READONLY));
    const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits);
    // The copy runs on from pBits and takes no account of kLocked.Pitch, so it suits levels whose
    // rows follow each other without padding, or a read that stays within the first row.
    std::vector<uint8_t> kOut(puc, puc + uiBytes);
    pkTexture->UnlockRect(uiLevel);
    return kOut;
}

// GoogleTest builds a new fixture for each test, so a skip count or an emptied format slot set on
// m_kHost does not carry over. The loader scope is declared after the host and is therefore
// destroyed before it.
class SourceTextureDataTest : public ImageMagickFixture
{
protected:
    RecordingTextureHost m_kHost;
    TextureLoaderScope m_kLoader;
};

TEST_F(SourceTextureDataTest, SkippedLevelsStartTheUploadLower)
{
    // Two levels are dropped from the top: 256 and 128 go, 64 becomes the first, and 9 - 2 = 7
    // levels remain down to 1x1.
    m_kHost.m_uiSkip = 2;
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(
        Prefs(TexturePrefs::PIXPREF_TRUE32, TexturePrefs::MIPPREF_YES, TexturePrefs::ALPHAPREF_SMOOTH),
        MakeRGBA(256, 256, 9));
    m_kHost.Log().Clear();
    NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::Create(spTexture, m_kHost);
    ASSERT_NE(nullptr, pkData);
    // Create also attaches its result to the texture, which is how the renderer finds it again
    // later.
    EXPECT_EQ(pkData, spTexture->GetRendererData());
    EXPECT_FALSE(pkData->IsReplacement());
    EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith("CreateTexture(64, 64, 7, 0x0, 21, 1)").size());
    EXPECT_EQ(2u, pkData->GetSkippedLevels());
    EXPECT_EQ(7u, pkData->GetLevels());
    // GetWidth still tells the width of the pixel data here, not the 64 of the device texture. The
    // direct path differs: there GetWidth follows the skipped levels and GetSourceWidth keeps the
    // file's width.
    EXPECT_EQ(256u, pkData->GetWidth());
    EXPECT_EQ(5u, pkData->GetFormatSlot());
    // Level 0 holds pixel level 2 as B, G, R, A.
    const NiPixelData& kPixels = *spTexture->GetPixelData();
    const std::vector<uint8_t> kGot = LockedLevel(pkData->GetD3DTexture(), 0, 64 * 64 * 4);
    const uint8_t* pucWant = kPixels.GetPixels(2);
    for (uint32_t i = 0; i < 64 * 64; i++)
    {
        // The pixels are stored R first, while the device format has blue at the lowest address,
        // so bytes 0 and 2 change places and green and alpha stay.
        ASSERT_EQ(pucWant[i * 4 + 2], kGot[i * 4]) << i;
        ASSERT_EQ(pucWant[i * 4 + 1], kGot[i * 4 + 1]) << i;
        ASSERT_EQ(pucWant[i * 4], kGot[i * 4 + 2]) << i;
        ASSERT_EQ(pucWant[i * 4 + 3], kGot[i * 4 + 3]) << i;
    }
    // The last texture level is pixel level 8, 1x1.
    const std::vector<uint8_t> kLast = LockedLevel(pkData->GetD3DTexture(), 6, 4);
    // Texture level 6 plus the two skipped gives pixel level 8. Blue and alpha are enough to show
    // that the swap was done at this size as well.
    EXPECT_EQ(kPixels.GetPixels(8)[2], kLast[0]);
    EXPECT_EQ(kPixels.GetPixels(8)[3], kLast[3]);
}

TEST_F(SourceTextureDataTest, DxtLevelsGoAQuarterRowOfBlocksPerPixelRow)
{
    for (const NiPixelLayout& kLayout : {NiPixelLayout::DXT1, NiPixelLayout::DXT5})
    {
        // The test keeps its own reference, as the pixels are compared with the upload after the
        // texture has been given them.
        RefPtr<NiPixelData> spPixels = NiPixelData::Create(12, 8, kLayout, 3);
        for (uint32_t l = 0; l < 3; l++)
            for (uint32_t i = 0; i < spPixels->GetSizeInBytes(l); i++)
                spPixels->GetPixels(l)[i] = uint8_t(i * 13 + l);
        NiSourceTexturePtr spTexture = NiSourceTexture::Create(
            Prefs(TexturePrefs::PIXPREF_COMPRESSED, TexturePrefs::MIPPREF_YES, TexturePrefs::ALPHAPREF_DEFAULT),
            spPixels);
        NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::Create(spTexture, m_kHost);
        ASSERT_TRUE(pkData && pkData->HasD3DTexture());
        const bool bDxt1 = kLayout.m_eKind == NiPixelLayout::LAYOUT_DXT1;
        EXPECT_EQ(uint32_t(bDxt1 ? GpuFmt::DXT1 : GpuFmt::DXT5), pkData->GetD3DFormat());
        // 12x8 is three blocks by two; 6x4 two by one; 3x2 one.
        const uint32_t auiBlocks[3] = {6, 2, 1};
        for (uint32_t l = 0; l < 3; l++)
        {
            // A DXT1 block takes 8 bytes and a DXT5 block 16, so the top level is 6 * 8 = 48 or 6
            // * 16 = 96 bytes. A copy that counted pixel rows rather than block rows would run
            // four times too far.
            const uint32_t uiBytes = auiBlocks[l] * (bDxt1 ? 8 : 16);
            ASSERT_EQ(uiBytes, spPixels->GetSizeInBytes(l));
            const std::vector<uint8_t> kWant(spPixels->GetPixels(l), spPixels->GetPixels(l) + uiBytes);
            EXPECT_EQ(kWant, LockedLevel(pkData->GetD3DTexture(), l, uiBytes)) << "level " << l;
        }
    }
}

TEST_F(SourceTextureDataTest, ChangedPixelsOrPaletteUploadAgain)
{
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(
        Prefs(TexturePrefs::PIXPREF_TRUE32, TexturePrefs::MIPPREF_NO, TexturePrefs::ALPHAPREF_SMOOTH),
        MakeRGBA(4, 4, 1));
    NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::Create(spTexture, m_kHost);
    ASSERT_TRUE(pkData && pkData->HasD3DTexture());
    m_kHost.Log().Clear();
    // Nothing has changed since Create, so Refresh must make no device call at all.
    pkData->Refresh();
    EXPECT_TRUE(m_kHost.Log().GetLines().empty());
    // The write goes through a plain pointer; MarkAsChanged is what announces it to the next
    // Refresh.
    spTexture->GetPixelData()->GetPixels(0)[0] = 0x5A;
    spTexture->GetPixelData()->MarkAsChanged();
    pkData->Refresh();
    EXPECT_FALSE(m_kHost.Log().GetLines().empty());
    // Red is byte 0 of the source pixel and byte 2 of the uploaded one.
    EXPECT_EQ(0x5A, LockedLevel(pkData->GetD3DTexture(), 0, 4)[2]);
}

TEST_F(SourceTextureDataTest, SourceProblemsShowSubstituteImages)
{
    // No pixel data and no file: the missing-source image in the fallback format.
    NiSourceTexturePtr spEmpty = NiSourceTexture::Create(TexturePrefs(), nullptr);
    NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::Create(spEmpty, m_kHost);
    ASSERT_NE(nullptr, pkData);
    EXPECT_TRUE(pkData->IsReplacement());
    EXPECT_TRUE(pkData->HasD3DTexture());
    EXPECT_EQ(uint32_t(GpuFmt::A8R8G8B8), pkData->GetD3DFormat());
    // The whole list is compared without clearing it first, so this step relies on the list being
    // empty when the test starts.
    EXPECT_EQ(std::vector<uint32_t>{PLACEHOLDER_NO_PIXELS}, TextureLoaderScope::ms_kCodes);

    // A layout no slot takes: the no-format image.
    TextureLoaderScope::ms_kCodes.clear();
    // Slots 0 to 7 stay filled, since the RGBA pixels of the last step must still find a format;
    // otherwise that step would end in a substitute image and not at the failing call.
    for (NiDX9TextureFormatTable& kTable : m_kHost.m_akTables)
        for (uint32_t i = 8; i < NI_TEXTURE_FORMAT_SLOTS; i++)
            kTable.m_apSlots[i] = nullptr;
    NiSourceTexturePtr spBump =
        NiSourceTexture::Create(TexturePrefs(), NiPixelData::Create(4, 4, NiPixelLayout::BUMP16, 1));
    pkData = NiDX9SourceTextureData::Create(spBump, m_kHost);
    ASSERT_NE(nullptr, pkData);
    EXPECT_TRUE(pkData->IsReplacement());
    EXPECT_EQ(std::vector<uint32_t>{PLACEHOLDER_NO_FORMAT}, TextureLoaderScope::ms_kCodes);
    // A failed CreateTexture leaves data without a device texture.
    m_kHost.Log().FailCall("CreateTexture", GpuErr::OUTOFVIDEOMEMORY);
    NiSourceTexturePtr spPlain = NiSourceTexture::Create(TexturePrefs(), MakeRGBA(4, 4, 1));
    pkData = NiDX9SourceTextureData::Create(spPlain, m_kHost);
    ASSERT_NE(nullptr, pkData);
    EXPECT_FALSE(pkData->HasD3DTexture());
    EXPECT_FALSE(pkData->IsReplacement());
}

// One file for the direct path. m_pcMake holds the ImageMagick arguments that turn source.png into
// m_pcName, and a requested width of 0 asks for no skipping. Where m_bLoads is false m_pcCreate is
// null and must not be read.
struct DirectCase
{
    const char* m_pcName;
    const char* m_pcMake;
    uint32_t m_ePixelPref;
    int32_t m_iRequestedWidth;
    bool m_bLoads;
    const char* m_pcCreate;   // the CreateTexture line expected
};

TEST_F(SourceTextureDataTest, TheDirectPathSkipsLevelsDownToTheRequestedWidth)
{
    ASSERT_TRUE(Run("-size 1024x512 gradient:'#ff0000-#0000ff' source.png"));
    // Levels are skipped while the next one is still at least as wide as requested. From 1024,
    // width 256 skips two levels and leaves 9 of 11, whereas 300 stops at 512 because 256 would be
    // too narrow, leaving 10. The 11 levels of the DDS file are the top one and the 10 mipmaps
    // asked for. The TGA file loads with the default preference but not with the bump one, and the
    // upper-case JPG ending must be accepted.
    const DirectCase kCases[] = {
        {"wide.dds", "-define dds:compression=dxt1 -define dds:mipmaps=10 wide.dds", TexturePrefs::PIXPREF_DEFAULT,
         256, true, "CreateTexture(256, 128, 9, 0x0, 827611204, 1)"},
        {"wide.dds", "-define dds:compression=dxt1 -define dds:mipmaps=10 wide.dds", TexturePrefs::PIXPREF_DEFAULT,
         1024, true, "CreateTexture(1024, 512, 11, 0x0, 827611204, 1)"},
        {"wide.dds", "-define dds:compression=dxt1 -define dds:mipmaps=10 wide.dds", TexturePrefs::PIXPREF_DEFAULT,
         300, true, "CreateTexture(512, 256, 10, 0x0, 827611204, 1)"},
        {"rgb.tga", "-orient TopLeft -type TrueColor rgb.tga", TexturePrefs::PIXPREF_BUMP, 0, false, nullptr},
        {"rgb.tga", "-orient TopLeft -type TrueColor rgb.tga", TexturePrefs::PIXPREF_DEFAULT, 0, true,
         "CreateTexture(1024, 512, 11, 0x0, 22, 1)"},
        {"photo.JPG", "-quality 90 photo.JPG", TexturePrefs::PIXPREF_DEFAULT, 0, true,
         "CreateTexture(1024, 512, 11, 0x0, 22, 1)"},
        {"rgb.png", "rgb.png", TexturePrefs::PIXPREF_DEFAULT, 0, false, nullptr},
    };
    for (const DirectCase& k : kCases)
    {
        SCOPED_TRACE(std::string(k.m_pcName) + " " + std::to_string(k.m_iRequestedWidth));
        ASSERT_TRUE(Run(std::string("source.png ") + k.m_pcMake));
        NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile(
            PathOf(k.m_pcName).c_str(), Prefs(k.m_ePixelPref, TexturePrefs::MIPPREF_DEFAULT, 0), true);
        ASSERT_TRUE(spTexture);
        // The host and the static code list outlive one pass of the loop, so both are emptied or
        // an earlier case would be counted again.
        m_kHost.Log().Clear();
        TextureLoaderScope::ms_kCodes.clear();
        NiDX9SourceTextureData* pkData =
            NiDX9SourceTextureData::CreateFromFile(m_kHost, spTexture, k.m_iRequestedWidth);
        ASSERT_NE(nullptr, pkData);
        EXPECT_EQ(!k.m_bLoads, pkData->IsReplacement());
        if (k.m_bLoads)
        {
            EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith(k.m_pcCreate).size());
            // The source size stays that of the file even when upper levels were skipped.
            EXPECT_EQ(1024u, pkData->GetSourceWidth());
            EXPECT_EQ(512u, pkData->GetSourceHeight());
        }
        else
            EXPECT_EQ(std::vector<uint32_t>{PLACEHOLDER_NO_PIXELS}, TextureLoaderScope::ms_kCodes);
    }
}

TEST_F(SourceTextureDataTest, AVolumeFileTakesTheDirectPathWithItsLevelSkip)
{
    // 4x4x4 and 2x2x2 levels of A8R8G8B8.
    std::vector<uint8_t> kFile = MakeDdsHeader(4, 4, 4, 2, 0x200000);
    // The 4x4x4 level has 64 texels and the 2x2x2 level 8, which makes 288 bytes after the header.
    for (uint32_t i = 0; i < (64 + 8) * 4; i++)
        kFile.push_back(uint8_t(i * 13));
    {
        // The inner block closes the stream, so the bytes are on disk before the texture is
        // loaded.
        std::ofstream kOut(PathOf("fog.dds"), std::ios::binary);
        kOut.write(reinterpret_cast<const char*>(kFile.data()), std::streamsize(kFile.size()));
    }
    struct VolumeCase
    {
        int32_t m_iRequestedWidth;
        const char* m_pcCreate;
        uint32_t m_uiWidth, m_uiLevels, m_uiMemorySize;
    };
    const VolumeCase kCases[] = {
        // All the file's levels and a box-filtered 1x1x1: (64 + 8 + 1) x 4 bytes.
        {0, "CreateVolumeTexture(4, 4, 4, 3, 0x0, 21, 1)", 4, 3, 292},
        // Width 2 skips the top level: (8 + 1) x 4 bytes.
        {2, "CreateVolumeTexture(2, 2, 2, 2, 0x0, 21, 1)", 2, 2, 36},
    };
    for (const VolumeCase& k : kCases)
    {
        SCOPED_TRACE(k.m_iRequestedWidth);
        NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile(PathOf("fog.dds").c_str(), TexturePrefs(), true);
        m_kHost.Log().Clear();
        NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::CreateFromFile(m_kHost, spTexture, k.m_iRequestedWidth);
        ASSERT_NE(nullptr, pkData);
        EXPECT_FALSE(pkData->IsReplacement());
        EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith(k.m_pcCreate).size());
        EXPECT_EQ(uint32_t(GpuRType::VOLUMETEXTURE), pkData->GetD3DTexture()->GetType());
        EXPECT_EQ(4u, pkData->GetSourceWidth());
        // On this path the width is that of the first level kept: 4 without a skip, 2 with one,
        // while the source width above stays 4.
        EXPECT_EQ(k.m_uiWidth, pkData->GetWidth());
        EXPECT_EQ(k.m_uiLevels, pkData->GetLevels());
        EXPECT_EQ(k.m_uiMemorySize, pkData->GetMemorySize());
    }
}

TEST_F(SourceTextureDataTest, ARequestedWidthOfMinusOneAsksTheSizeHook)
{
    ASSERT_TRUE(Run("-size 64x64 xc:red -type TrueColor BMP3:red.bmp"));
    // The hook is a lambda without captures, so what it sees has to be left in static variables.
    static std::string s_kAskedName;
    static uint32_t s_uiAskedWidth = 0;
    NiDX9SourceTextureData::SetTextureSizeHook([](const char* pcName, uint32_t uiWidth) {
        // Building a std::string from a null pointer is undefined, hence the test for a missing
        // name.
        s_kAskedName = pcName ? pcName : "";
        s_uiAskedWidth = uiWidth;
        return int32_t(16);
    });
    NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile(PathOf("red.bmp").c_str(), TexturePrefs(), true);
    // The hook is given this name and not the path of the file.
    spTexture->SetName("red");
    m_kHost.Log().Clear();
    NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::CreateFromFile(m_kHost, spTexture, -1);
    // The hook is set for the whole class, so it is taken off before the first ASSERT, which could
    // leave the test early and pass the hook on to later tests.
    NiDX9SourceTextureData::SetTextureSizeHook(nullptr);
    ASSERT_NE(nullptr, pkData);
    EXPECT_EQ("red", s_kAskedName);
    EXPECT_EQ(64u, s_uiAskedWidth);
    // The hook's answer of 16 acts as the requested width: 64 and 32 are skipped, and 16, 8, 4, 2
    // and 1 make five levels.
    EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith("CreateTexture(16, 16, 5, 0x0, 22, 1)").size());
}

TEST_F(SourceTextureDataTest, CubeFacesThatDisagreeAllShowOneSubstitute)
{
    // Builds a cube map whose faces have an edge of 256, except the third, which takes
    // uiThirdEdge. Passing 256 gives a cube that agrees, any other edge one that does not.
    auto MakeCube = [](uint32_t uiThirdEdge) {
        NiSourceCubeMap* pkCube = static_cast<NiSourceCubeMap*>(NiSourceCubeMap::CreateForStream());
        pkCube->SetPrefs(Prefs(TexturePrefs::PIXPREF_TRUE32, TexturePrefs::MIPPREF_NO, 0));
        for (uint32_t f = 0; f < 6; f++)
            pkCube->SetFacePixelData(f, MakeRGBA(f == 2 ? uiThirdEdge : 256, f == 2 ? uiThirdEdge : 256, 1));
        return NiSourceCubeMapPtr(pkCube);
    };
    NiSourceCubeMapPtr spGood = MakeCube(256);
    m_kHost.Log().Clear();
    NiDX9SourceTextureData* pkData = NiDX9SourceTextureData::Create(spGood, m_kHost);
    ASSERT_NE(nullptr, pkData);
    EXPECT_FALSE(pkData->IsReplacement());
    EXPECT_EQ(1u, m_kHost.Log().LinesStartingWith("CreateCubeTexture(256, 1, 0x0, 21, 1)").size());
    EXPECT_EQ(6u * 256 * 256 * 4, pkData->GetMemorySize());

    NiSourceCubeMapPtr spOdd = MakeCube(128);
    TextureLoaderScope::ms_kCodes.clear();
    pkData = NiDX9SourceTextureData::Create(spOdd, m_kHost);
    ASSERT_NE(nullptr, pkData);
    EXPECT_TRUE(pkData->IsReplacement());
    // The odd face is reported first and the clash of the layouts last; codes between the two are
    // left open.
    EXPECT_EQ(PLACEHOLDER_BAD_CUBE_FACE, TextureLoaderScope::ms_kCodes.front());
    EXPECT_EQ(PLACEHOLDER_CUBE_LAYOUTS, TextureLoaderScope::ms_kCodes.back());
    GpuCubeTexture* pkCube = static_cast<GpuCubeTexture*>(pkData->GetD3DTexture());
    GpuSurfaceDesc kDesc;
    // The size of the substitute is asked for and not assumed, as it need not match the 256 of the
    // faces.
    ASSERT_EQ(GpuErr::OK, pkCube->GetLevelDesc(0, &kDesc));
    std::vector<uint8_t> kFirst;
    for (uint32_t f = 0; f < 6; f++)
    {
        GpuLockedRect kLocked;
        ASSERT_EQ(GpuErr::OK, pkCube->LockRect(f, 0, &kLocked, nullptr, GpuLock::READONLY));
        const uint8_t* puc = static_cast<const uint8_t*>(kLocked.pBits);
        // Whole rows are copied, padding included, so the size comes from the pitch and not from
        // the width.
        std::vector<uint8_t> kFace(puc, puc + size_t(kLocked.Pitch) * kDesc.Height);
        pkCube->UnlockRect(f, 0);
        // Face 0 becomes the pattern that the other five are held against.
        if (f == 0)
            kFirst = kFace;
        EXPECT_EQ(kFirst, kFace) << "face " << f;
    }
}

TEST_F(SourceTextureDataTest, TheProviderCreatesDataOnDemand)
{
    NiDX9TextureProvider* pkProvider = new NiDX9TextureProvider(m_kHost);
    // The reference taken here is given back by DecRefCount at the end of the test.
    pkProvider->IncRefCount();
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(
        Prefs(TexturePrefs::PIXPREF_HIGH16, TexturePrefs::MIPPREF_YES, TexturePrefs::ALPHAPREF_SMOOTH),
        MakeRGBA(8, 8, 4));
    bool bCreated = false, bHasLevels = false;
    GpuBaseTexture* pkD3D = pkProvider->GetD3DTexture(spTexture, bCreated, bHasLevels);
    ASSERT_NE(nullptr, pkD3D);
    EXPECT_TRUE(bCreated);
    EXPECT_TRUE(bHasLevels);
    // Whatever GetD3DTexture locked while creating the data must have been unlocked again on
    // return.
    EXPECT_EQ(0u, m_kHost.m_kLock.GetLockCount());
    // The second request finds the data attached to the texture: it returns the same device
    // texture and sets bCreated back to false.
    EXPECT_EQ(pkD3D, pkProvider->GetD3DTexture(spTexture, bCreated, bHasLevels));
    EXPECT_FALSE(bCreated);
    // 16-bit with smooth alpha: A4R4G4B4, slot 4.
    EXPECT_EQ(4u, pkProvider->GetFormatSlot(spTexture));
    EXPECT_TRUE(pkProvider->PrepareTexture(spTexture));
    EXPECT_FALSE(pkProvider->PrepareTexture(nullptr));
    // The slot count is one past the last valid index and stands for no slot, so a caller must
    // compare before using the result as an index.
    EXPECT_EQ(uint32_t(NI_TEXTURE_FORMAT_SLOTS), pkProvider->GetFormatSlot(nullptr));
    pkProvider->DecRefCount();
}
}
