/*
 * Pins down a bitmap's byte layout, its handling of pixels outside it, and nearest-pixel
 * stretching with copy, or and and.
 */
#include "platform/window/OSBitmap.h"

#include <gtest/gtest.h>

namespace
{
TEST(OSBitmap, RowsAreStoredBottomFirstAsBlueGreenRed)
{
    OSBitmap bitmap(2, 3);
    // 3 rows of 2 pixels at 3 bytes make 18, so rows are not padded; padding to four bytes would
    // give 24.
    ASSERT_EQ(bitmap.GetBitsSize(), 18);
    bitmap.SetPixel(1, 2, 0x112233);  // bottom row, second pixel
    const uint8_t* pBits = bitmap.GetBits();
    EXPECT_EQ(pBits[3], 0x33);
    EXPECT_EQ(pBits[4], 0x22);
    EXPECT_EQ(pBits[5], 0x11);
    EXPECT_EQ(bitmap.GetPixel(1, 2), 0x112233u);
    bitmap.SetPixel(2, 0, 0xFFFFFF);
    bitmap.SetPixel(-1, 0, 0xFFFFFF);
    EXPECT_EQ(bitmap.GetPixel(2, 0), 0u);
    EXPECT_EQ(OSBitmap(-4, 2).GetBitsSize(), 0);
}

TEST(OSBitmap, StretchTakesTheNearestPixelAndCombines)
{
    OSBitmap source(2, 1);
    source.SetPixel(0, 0, 0xF0000F);
    source.SetPixel(1, 0, 0x00FF00);
    OSBitmap target(5, 2);
    target.Fill({0, 0, 5, 2}, 0x0F0F0F);
    target.Stretch({0, 0, 4, 1}, source, OSBitmap::BLEND_COPY);
    // Columns 0 and 1 from source pixel 0, 2 and 3 from pixel 1.
    EXPECT_EQ(target.GetPixel(1, 0), 0xF0000Fu);
    EXPECT_EQ(target.GetPixel(2, 0), 0x00FF00u);
    EXPECT_EQ(target.GetPixel(4, 0), 0x0F0F0Fu);
    // Source pixel 0 falls on the hidden columns -2 and -1, so columns 0 and 1 take pixel 1:
    // 0x0F0F0F | 0x00FF00 is 0x0FFF0F.
    target.Stretch({-2, 1, 2, 2}, source, OSBitmap::BLEND_OR);  // clipped on the left
    EXPECT_EQ(target.GetPixel(0, 1), 0x0FFF0Fu);
    EXPECT_EQ(target.GetPixel(2, 1), 0x0F0F0Fu);
    target.Stretch({3, 1, 5, 2}, source, OSBitmap::BLEND_AND);
    EXPECT_EQ(target.GetPixel(3, 1), 0x00000Fu);
    EXPECT_EQ(target.GetPixel(4, 1), 0x000F00u);
}
}  // namespace
