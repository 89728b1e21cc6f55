/*
 * Checks NiImageLoader from end to end: which layout pairs convert, the exact bytes a conversion
 * writes, mip chains, bump maps, the layout chosen for given preferences, and the reader picked
 * for a file. Pixel tests build images of a few texels with MakeImage, run one loader call and
 * compare raw bytes, so channel order and rounding are pinned along with the colours. File tests
 * go through ImagePath, and the DXT test compares with a stored dump. Every test makes its own
 * loader, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/NiImageFileReader.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/TexturePrefs.h"
#include "tests/scene/ImageTestUtil.h"

namespace
{
using L = NiPixelLayout;

// Copies the bytes to the start of level 0 with no size check, so the list must not be longer than
// that level. 16-bit pixels are given low byte first.
NiPixelDataPtr MakeImage(uint32_t uiWidth, uint32_t uiHeight, const NiPixelLayout& kLayout,
                         std::initializer_list<uint8_t> kBytes)
{
    NiPixelDataPtr spData = NiPixelData::Create(uiWidth, uiHeight, kLayout);
    std::memcpy(spData->GetPixels(0), kBytes.begin(), kBytes.size());
    return spData;
}

TEST(NiImageLoader, CanConvertFollowsTheSourceKind)
{
    NiImageLoader kLoader;
    struct Case
    {
        const NiPixelLayout* m_pkFrom;
        const NiPixelLayout* m_pkTo;
        bool m_bResult;
    };
    // Support is not symmetric and depends on the exact source: PAL8 reaches 565 but PAL4 does
    // not, and RGB24 turns into BUMP16 but not back. The last row shows that an unchanged layout
    // counts as convertible even when compressed.
    const Case akCases[] = {
        {&L::PAL4, &L::RGB16_565, false},   {&L::PAL8, &L::RGB16_565, true},    {&L::PAL4, &L::RGBA32, true},
        {&L::PAL4, &L::PALA8, false},       {&L::PAL8, &L::PALA8, true},        {&L::RGB24, &L::DXT1, false},
        {&L::RGB24, &L::BUMP16, true},      {&L::DXT5, &L::RGBA32, true},       {&L::BUMP16, &L::RGB24, false},
        {&L::RGBA16_5551, &L::ARGB16_1555, true}, {&L::RGBA16_5551, &L::ARGB16_4444, false},
        {&L::ARGB16_4444, &L::RGBA32, false},     {&L::DXT1, &L::DXT1, true},
    };
    NiImageLoaderBase kBase;
    for (const Case& kCase : akCases)
    {
        EXPECT_EQ(kLoader.CanConvert(*kCase.m_pkFrom, *kCase.m_pkTo), kCase.m_bResult)
            << kCase.m_pkFrom->m_uiDescriptor << " -> " << kCase.m_pkTo->m_uiDescriptor;
        // The base loader accepts a pair only when both layouts are the same, so its expected
        // result comes from IsSame and a new row needs no second result.
        EXPECT_EQ(kBase.CanConvert(*kCase.m_pkFrom, *kCase.m_pkTo), kCase.m_pkFrom->IsSame(*kCase.m_pkTo));
    }
}

TEST(NiImageLoader, ConversionsPackTruncatedChannels)
{
    NiImageLoader kLoader;
    // RGB24 (0x88, 0x44, 0x22) to 4444: alpha nibble all set.
    NiPixelDataPtr spRGB = MakeImage(1, 1, L::RGB24, {0x88, 0x44, 0x22});
    NiPixelDataPtr sp4444 = kLoader.ConvertPixelData(*spRGB, L::ARGB16_4444, nullptr, false);
    ASSERT_TRUE(sp4444);
    // The bytes are joined low byte first. Each channel keeps its upper four bits, 0x88 to 8, 0x44
    // to 4 and 0x22 to 2, below the alpha nibble F.
    EXPECT_EQ(sp4444->GetPixels(0)[0] | (sp4444->GetPixels(0)[1] << 8), 0xF842);
    // RGBA32 to a 24-bit layout with red in the top byte stores blue, green, red.
    NiPixelLayout kBGR;
    // The masks describe a little-endian value, so red in bits 16 to 23 is the third byte in
    // memory. The alpha mask is 0, so the source alpha 4 is dropped.
    kBGR.InitRGB(0x00FF0000, 0x0000FF00, 0x000000FF, 0, 24);
    NiPixelDataPtr spRGBA = MakeImage(1, 1, L::RGBA32, {1, 2, 3, 4});
    NiPixelDataPtr spBGR = kLoader.ConvertPixelData(*spRGBA, kBGR, nullptr, false);
    ASSERT_TRUE(spBGR);
    const uint8_t aucBGR[] = {3, 2, 1};
    EXPECT_EQ(0, std::memcmp(spBGR->GetPixels(0), aucBGR, 3));
    // 565 to RGBA32 unpacks without repeating bits: 0xFFFF gives 248, 252, 248.
    NiPixelDataPtr sp565 = MakeImage(1, 1, L::RGB16_565, {0xFF, 0xFF});
    NiPixelDataPtr spWide = kLoader.ConvertPixelData(*sp565, L::RGBA32, nullptr, false);
    ASSERT_TRUE(spWide);
    // 31 << 3 is 248 and 63 << 2 is 252. Repeating the high bits would give 255 instead. Alpha is
    // 255 because 565 has none to copy.
    const uint8_t aucWide[] = {248, 252, 248, 255};
    EXPECT_EQ(0, std::memcmp(spWide->GetPixels(0), aucWide, 4));
    // 5551 to 1555 moves red and blue.
    NiPixelDataPtr sp5551 = MakeImage(1, 1, L::RGBA16_5551, {0x1F, 0x80});
    NiPixelDataPtr sp1555 = kLoader.ConvertPixelData(*sp5551, L::ARGB16_1555, nullptr, false);
    ASSERT_TRUE(sp1555);
    // The source value is 0x801F: the low five bits and the top bit are set. The five bits move up
    // to bits 10 to 14 and the top bit stays, which gives 0xFC00.
    EXPECT_EQ(sp1555->GetPixels(0)[0] | (sp1555->GetPixels(0)[1] << 8), 0xFC00);
}

TEST(NiImageLoader, PalettesAreLookedUpAndRetaggedForAlpha)
{
    NiImageLoader kLoader;
    // One byte holds both pixels: index 1 on the left and index 0 on the right, so entry 1's
    // colour must come out first.
    NiPixelDataPtr spPal = MakeImage(2, 1, L::PAL4, {0x10});
    // The entry alphas 0 and 7 differ from 255, so the opaque results below show that they are
    // replaced and not copied.
    const NiPalette::Entry akEntries[2] = {{10, 20, 30, 0}, {40, 50, 60, 7}};
    spPal->SetPalette(new NiPalette(2, false, akEntries));
    NiPixelDataPtr spRGBA = kLoader.ConvertPixelData(*spPal, L::RGBA32, nullptr, false);
    ASSERT_TRUE(spRGBA);
    const uint8_t aucExpected[] = {40, 50, 60, 255, 10, 20, 30, 255};   // high nibble first, opaque
    EXPECT_EQ(0, std::memcmp(spRGBA->GetPixels(0), aucExpected, 8));
    NiPixelDataPtr spPala = kLoader.ConvertPixelData(*spPal, L::PALA4, nullptr, false);
    ASSERT_TRUE(spPala);
    EXPECT_EQ(spPala->GetPalette()->GetEntries()[0].m_ucAlpha, 255);
    // The alpha change must land in a new palette. Writing it into the source's own would alter
    // the source image and whatever else uses that palette.
    EXPECT_NE(spPala->GetPalette(), spPal->GetPalette());
    // Without a palette nothing converts.
    NiPixelDataPtr spBare = MakeImage(2, 1, L::PAL4, {0x10});
    EXPECT_FALSE(kLoader.ConvertPixelData(*spBare, L::RGBA32, nullptr, false));
}

TEST(NiImageLoader, MipmapsAreTruncatedMeans)
{
    NiImageLoader kLoader;
    NiPixelDataPtr spRow = MakeImage(4, 1, L::RGB24, {10, 0, 0, 21, 0, 0, 30, 0, 0, 41, 0, 1});
    // The width halves from 4 to 2 to 1 while the height stays at 1, giving three levels. With a
    // single row each texel is the mean of two pixels, not four.
    NiPixelDataPtr spChain = kLoader.GenerateMipmaps(*spRow, nullptr);
    ASSERT_TRUE(spChain);
    ASSERT_EQ(spChain->GetNumMipmapLevels(), 3u);
    EXPECT_EQ(spChain->GetWidth(1), 2u);
    EXPECT_EQ(spChain->GetPixels(1)[0], 15);   // (10 + 21) >> 1
    EXPECT_EQ(spChain->GetPixels(1)[3], 35);   // (30 + 41) >> 1
    EXPECT_EQ(spChain->GetPixels(1)[5], 0);    // (0 + 1) >> 1
    // (15 + 35) >> 1 from level 1. The four source pixels averaged directly, 102 >> 2, give the
    // same 25.
    EXPECT_EQ(spChain->GetPixels(2)[0], 25);
    NiPixelDataPtr spSquare = MakeImage(2, 2, L::RGBA32, {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 5, 0, 0, 254});
    // The layout does not change here; the final true is what asks ConvertPixelData for a mip
    // chain.
    NiPixelDataPtr spSquareChain = kLoader.ConvertPixelData(*spSquare, L::RGBA32, nullptr, true);
    ASSERT_TRUE(spSquareChain);
    EXPECT_EQ(spSquareChain->GetPixels(1)[0], 2);     // 11 >> 2
    EXPECT_EQ(spSquareChain->GetPixels(1)[3], 254);   // 1019 >> 2
    // 565 channels do not fall on byte boundaries, so they cannot be averaged byte by byte. The
    // result is null.
    NiPixelDataPtr sp16 = NiPixelData::Create(2, 2, L::RGB16_565);
    EXPECT_FALSE(kLoader.GenerateMipmaps(*sp16, nullptr));
}

TEST(NiImageLoader, BumpMapsDifferenceTheFirstByte)
{
    NiImageLoader kLoader;
    NiPixelDataPtr spOne = MakeImage(1, 1, L::RGB24, {9, 9, 9});
    // A single texel has no neighbour in either direction, so both differences are 0 although the
    // height is 9.
    NiPixelDataPtr spFlat = kLoader.MakeBumpMap(*spOne, L::BUMP16);
    ASSERT_TRUE(spFlat);
    EXPECT_EQ(spFlat->GetPixels(0)[0], 0);
    EXPECT_EQ(spFlat->GetPixels(0)[1], 0);
    // Heights 10 20 / 5 40 with alpha: du right minus this, last column this
    // minus left; dv below minus this, last row this minus above.
    NiPixelDataPtr spGrid = MakeImage(2, 2, L::RGBA32, {10, 0, 0, 1, 20, 0, 0, 2, 5, 0, 0, 3, 40, 0, 0, 4});
    NiPixelDataPtr spBump = kLoader.ConvertPixelData(*spGrid, L::BUMPLUMA32, nullptr, false);
    ASSERT_TRUE(spBump);
    EXPECT_TRUE(spBump->GetLayout().IsSame(L::BUMPLUMA32));
    // Each texel is du, dv, the source alpha, then the height itself. The first has du 20 - 10 =
    // 10 and dv 5 - 10 = -5. The last has no right or lower neighbour, so du is 40 - 5 = 35 and dv
    // is 40 - 20 = 20.
    const uint8_t aucExpected[] = {10, (uint8_t)-5, 1, 10, 10, 20, 2, 20, 35, (uint8_t)-5, 3, 5, 35, 20, 4, 40};
    EXPECT_EQ(0, std::memcmp(spBump->GetPixels(0), aucExpected, 16));
}

TEST(NiImageLoader, ChooseLayoutTables)
{
    NiImageLoader kLoader;
    // One preference object is changed step by step, so a setting holds until it is overwritten.
    // ALPHAPREF_ONEBIT, set below, stays in force to the end of the test.
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_COMPRESSED;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
    EXPECT_TRUE(kLoader.ChooseLayout(2, kPrefs, L::RGBA32).IsSame(L::DXT5));
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_ONEBIT;
    EXPECT_TRUE(kLoader.ChooseLayout(2, kPrefs, L::RGBA32).IsSame(L::DXT1));
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_HIGH16;
    // With the same preferences the source decides: RGBA32 has alpha to keep and gets the one-bit
    // layout, while RGB24 has none and spends all 16 bits on colour.
    EXPECT_TRUE(kLoader.ChooseLayout(2, kPrefs, L::RGBA32).IsSame(L::ARGB16_1555));
    EXPECT_TRUE(kLoader.ChooseLayout(2, kPrefs, L::RGB24).IsSame(L::RGB16_565));
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
    EXPECT_TRUE(kLoader.ChooseLayout(2, kPrefs, L::DXT3).IsSame(L::DXT3));
    EXPECT_TRUE(kLoader.ChooseLayout(2, kPrefs, L::RGB24).IsSame(L::BGRA32));
    // Only the first argument differs from the DXT3 check above: 2 keeps DXT3 and 3 falls back to
    // DXT1.
    EXPECT_TRUE(kLoader.ChooseLayout(3, kPrefs, L::DXT3).IsSame(L::DXT1));
    EXPECT_TRUE(kLoader.ChooseLayout(1, kPrefs, L::PAL4).IsSame(L::PALA4));
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_BUMP;
    // For a bump map a paletted source is widened to RGBA32, while RGB24 stays as it is.
    EXPECT_TRUE(kLoader.ChooseLayout(0, kPrefs, L::PAL8).IsSame(L::RGBA32));
    EXPECT_TRUE(kLoader.ChooseLayout(0, kPrefs, L::RGB24).IsSame(L::RGB24));
}

TEST(NiImageLoader, ScaleAlphaAndPlanar)
{
    NiImageLoader kLoader;
    NiPixelDataPtr spRGBA = MakeImage(1, 1, L::RGBA32, {200, 100, 50, 255});
    // Works in place: 255 * 128 / 255 leaves 128 in the same image. A layout without alpha is
    // refused with false, as the RGB24 call shows.
    ASSERT_TRUE(kLoader.ScaleAlpha(spRGBA, 128));
    EXPECT_EQ(spRGBA->GetPixels(0)[3], 128);
    EXPECT_FALSE(kLoader.ScaleAlpha(MakeImage(1, 1, L::RGB24, {1, 2, 3}), 128));
    NiPixelDataPtr spPlanar = kLoader.MakePlanar(*spRGBA, 128);
    ASSERT_TRUE(spPlanar);
    EXPECT_EQ(spPlanar->GetLayout().m_eKind, (uint32_t)L::LAYOUT_RGB_PLANAR);
    // 200, 100 and 50 give 100.4, 50.2 and 25.1 before truncation. With one pixel each plane is a
    // single byte, so the three planes lie side by side, and there is no alpha plane.
    const uint8_t aucPlanes[] = {100, 50, 25};   // v * 128 / 255 truncated
    EXPECT_EQ(0, std::memcmp(spPlanar->GetPixels(0), aucPlanes, 3));
}

TEST(NiImageLoader, FilesArePickedByExtensionWithoutRegardToCase)
{
    NiImageLoader kLoader;
    NiPixelLayout kLayout;
    // Starts as true so that the false expected below must have been written by the call.
    bool bMipmap = true;
    uint32_t uiWidth = 0, uiHeight = 0;
    // Upper-case extensions choose the same reader.
    EXPECT_TRUE(kLoader.GetReader(1)->AcceptsExtension(".TGA"));
    EXPECT_TRUE(kLoader.ReadImageFileInfo(ImagePath("tga2.tga").c_str(), kLayout, bMipmap, uiWidth, uiHeight));
    EXPECT_EQ(uiWidth, 7u);
    EXPECT_FALSE(bMipmap);
    EXPECT_TRUE(kLoader.IsImageFile(ImagePath("dxt1.dds").c_str()));
    EXPECT_FALSE(kLoader.IsImageFile(ImagePath("picture.png").c_str()));
    NiPixelDataPtr spData = kLoader.ReadImageFile(ImagePath("sgi3.sgi").c_str(), nullptr);
    ASSERT_TRUE(spData);
    EXPECT_TRUE(spData->GetLayout().IsSame(L::RGB24));
    // The reader order is fixed: index 0 takes scene files and index 1 Targa files.
    EXPECT_TRUE(kLoader.GetReader(0)->AcceptsExtension(".NIF"));
    EXPECT_TRUE(kLoader.GetReader(1)->AcceptsExtension(".TGA"));
    // The basic loader reads only scene files.
    NiImageLoaderBase kBase;
    EXPECT_FALSE(kBase.ReadImageFile(ImagePath("sgi3.sgi").c_str(), nullptr));
}

TEST(NiImageLoader, DxtSourcesAreDecodedBeforeConversion)
{
    NiImageLoader kLoader;
    NiPixelDataPtr spDxt = kLoader.ReadImageFile(ImagePath("dxt5.dds").c_str(), nullptr);
    ASSERT_TRUE(spDxt);
    NiPixelDataPtr spRGB = kLoader.ConvertPixelData(*spDxt, L::RGB24, nullptr, false);
    ASSERT_TRUE(spRGB);
    const ImageDump kDump = ReadDump("dxt5.txt");
    // 7 x 5 is not a multiple of the 4 x 4 DXT block, so the right and bottom blocks are only
    // partly used and must be clipped. The dump has four bytes per pixel and the result three,
    // hence the two strides; alpha is not compared.
    for (uint32_t i = 0; i < 7 * 5; i++)
        for (uint32_t c = 0; c < 3; c++)
            ASSERT_EQ(spRGB->GetPixels(0)[i * 3 + c], kDump.m_kRGBA[i * 4 + c]) << i;
}
} // namespace
