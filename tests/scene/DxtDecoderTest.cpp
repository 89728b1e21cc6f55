#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/DxtDecoder.h"
#include "engine/scene/NiPixelData.h"

namespace
{
// Blocks worked by hand from the block rule: endpoints widened by shifting,
// thirds truncated, DXT1 three-colour blocks with a transparent mean.
TEST(DxtDecoder, Dxt1EndpointsWidenWithoutBitRepetition)
{
    // c0 = 0xFFFF > c1 = 0x0000: four colours; indices 0, 1, 2, 3 in row 0.
    const uint8_t aucBlock[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
    uint8_t aucRGBA[64];
    DxtDecoder().DecodeBlock(NiPixelLayout::LAYOUT_DXT1, aucBlock, aucRGBA);
    const uint8_t aucRow[16] = {248, 252, 248, 255, 0, 0, 0, 255, 165, 168, 165, 255, 82, 84, 82, 255};
    EXPECT_EQ(0, std::memcmp(aucRGBA, aucRow, 16));
    // Rows 1 to 3 use index 0.
    EXPECT_EQ(aucRGBA[16], 248);
}

TEST(DxtDecoder, Dxt1ThreeColourBlockGivesTransparentMean)
{
    // c0 = 0x001F (blue 248) <= c1 = 0xF800 (red 248): index 2 and 3 the mean.
    const uint8_t aucBlock[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    uint8_t aucRGBA[64];
    DxtDecoder().DecodeBlock(NiPixelLayout::LAYOUT_DXT1, aucBlock, aucRGBA);
    const uint8_t aucRow[16] = {0, 0, 248, 255, 248, 0, 0, 255, 124, 0, 124, 255, 124, 0, 124, 0};
    EXPECT_EQ(0, std::memcmp(aucRGBA, aucRow, 16));
}

TEST(DxtDecoder, Dxt3AndDxt5AlphaAndFourColoursAlways)
{
    // Colour part with c0 <= c1 still decodes four opaque colours.
    uint8_t aucBlock[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0, 0, 0};
    uint8_t aucRGBA[64];
    DxtDecoder kDecoder;
    kDecoder.DecodeBlock(NiPixelLayout::LAYOUT_DXT3, aucBlock, aucRGBA);
    // Nibbles low first: 0, 1, 2, ... times 17.
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(aucRGBA[i * 4 + 3], i * 17) << i;
    // Index 3 in row 0 is (c0 + 2 c1) / 3 = (0,0,248)+(2*248,0,0) / 3.
    EXPECT_EQ(aucRGBA[0], 165);
    EXPECT_EQ(aucRGBA[2], 82);
    EXPECT_EQ(aucRGBA[3 * 4 + 0], 165);

    // DXT5, a0 = 200 > a1 = 10: index 2 = (6*200 + 10) / 7 = 172 (truncated).
    uint8_t aucFive[16] = {200, 10, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    kDecoder.DecodeBlock(NiPixelLayout::LAYOUT_DXT5, aucFive, aucRGBA);
    EXPECT_EQ(aucRGBA[3], 172);
    EXPECT_EQ(aucRGBA[7], 200);
    // a0 = 10 <= a1 = 200: index 2 = (4*10 + 200) / 5 = 48, 6 gives 0, 7 gives 255.
    const uint8_t aucLow[16] = {10, 200, 0xF2, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(aucFive, aucLow, 16);
    kDecoder.DecodeBlock(NiPixelLayout::LAYOUT_DXT5, aucFive, aucRGBA);
    // Indices 2, 6, 7, 0 (bits 010 110 111 000 ...).
    EXPECT_EQ(aucRGBA[3], 48);
    EXPECT_EQ(aucRGBA[7], 0);
    EXPECT_EQ(aucRGBA[11], 255);
    EXPECT_EQ(aucRGBA[15], 10);
}

TEST(DxtDecoder, EdgeBlocksKeepOnlyPixelsInsideTheLevel)
{
    NiPixelDataPtr spSource = NiPixelData::Create(5, 3, NiPixelLayout::DXT1, 0);
    ASSERT_TRUE(spSource);
    // Block 0 white (c0 = c1 = 0xFFFF, index 0), block 1 black.
    uint8_t* p = spSource->GetPixels(0);
    std::memset(p, 0, spSource->GetTotalSizeInBytes());
    p[0] = p[1] = p[2] = p[3] = 0xFF;
    NiPixelDataPtr spRGBA = DxtDecoder().Decode(*spSource);
    ASSERT_TRUE(spRGBA);
    EXPECT_TRUE(spRGBA->GetLayout().IsSame(NiPixelLayout::RGBA32));
    ASSERT_EQ(spRGBA->GetNumMipmapLevels(), 3u);
    EXPECT_EQ(spRGBA->GetSizeInBytes(0), 5u * 3u * 4u);
    const uint8_t* q = spRGBA->GetPixels(0);
    EXPECT_EQ(q[3 * 4], 248);        // column 3: white block
    EXPECT_EQ(q[4 * 4], 0);          // column 4: black block
    EXPECT_EQ(q[4 * 4 + 3], 255);    // three-colour black at index 0 is opaque
    EXPECT_EQ(q[2 * 20 + 4 * 4], 0); // last row, last column
    NiPixelDataPtr spPlain = NiPixelData::Create(1, 1, NiPixelLayout::RGB24);
    EXPECT_FALSE(DxtDecoder().Decode(*spPlain));
}
} // namespace
