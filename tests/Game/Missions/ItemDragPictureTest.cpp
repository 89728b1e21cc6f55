// The item cursor's picture from a generated atlas of 4 x 4 cells of 8 x 8
// pixels whose pixel (x, y) is (7x, 7y, 100, 255): the nearest-neighbour
// cell, the frame's blend and alpha rule, the arrow, the screen depth and
// cells clipped to the atlas, each pixel worked by hand.
#include "Src/Game/UI/ItemDragPicture.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

namespace
{
using TPixel = std::array<int, 4>;

TDragImage MakeDragAtlas()
{
    TDragImage kAtlas;
    kAtlas.m_iWidth = kAtlas.m_iHeight = 32;
    kAtlas.m_Pixels.resize(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &kAtlas.m_Pixels[(y * 32 + x) * 4];
            p[0] = static_cast<uint8_t>(7 * x);
            p[1] = static_cast<uint8_t>(7 * y);
            p[2] = 100;
            p[3] = 255;
        }
    return kAtlas;
}

// A 32 x 32 picture of zero pixels but one.
TDragImage MakeDragOverlay(int x, int y, TPixel kPixel)
{
    TDragImage kImage;
    kImage.m_iWidth = kImage.m_iHeight = 32;
    kImage.m_Pixels.assign(32 * 32 * 4, 0);
    for (int c = 0; c < 4; ++c)
        kImage.m_Pixels[(y * 32 + x) * 4 + c] = static_cast<uint8_t>(kPixel[c]);
    return kImage;
}

TPixel DragPixelAt(const uint8_t* pPicture, int x, int y)
{
    const uint8_t* p = pPicture + (y * 32 + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(ItemDragPicture, CellFrameAndArrowAsWorkedByHand)
{
    const TDragImage kAtlas = MakeDragAtlas();
    // Cell column 1, row 2: (8, 16) to (16, 24); picture pixel (x, y) reads
    // atlas pixel (8 + x / 4, 16 + y / 4).
    const int32_t aiCell[4] = {8, 16, 16, 24};
    TDragImage kFrame = MakeDragOverlay(0, 5, {200, 0, 50, 128});
    const TPixel kInner = {0, 255, 0, 64};
    for (int c = 0; c < 4; ++c)
        kFrame.m_Pixels[(10 * 32 + 10) * 4 + c] = static_cast<uint8_t>(kInner[c]);
    const TDragImage kArrow = MakeDragOverlay(1, 1, {9, 8, 7, 6});
    uint8_t aucPicture[32 * 32 * 4];
    BuildItemDragPicture(kAtlas, aiCell, &kFrame, &kArrow, 32, aucPicture);

    // (0, 5) over atlas (8, 17) = (56, 119, 100): 56 + trunc(144 * 128 / 255)
    // = 128, 119 + trunc(-119 * 128 / 255) = 60, 100 + trunc(-50 * 128 / 255)
    // = 75; column 0 is outside 2..29, so the frame's alpha stays.
    EXPECT_EQ(DragPixelAt(aucPicture, 0, 5), (TPixel{128, 60, 75, 128}));
    // (10, 10) over atlas (10, 18) = (70, 126, 100): 70 - 17, 126 + 32,
    // 100 - 25, and alpha 255 inside the border.
    EXPECT_EQ(DragPixelAt(aucPicture, 10, 10), (TPixel{53, 158, 75, 255}));
    EXPECT_EQ(DragPixelAt(aucPicture, 1, 1), (TPixel{9, 8, 7, 6}));
    // The far corner: atlas (15, 23), untouched by frame and arrow.
    EXPECT_EQ(DragPixelAt(aucPicture, 31, 31), (TPixel{105, 161, 100, 255}));
    EXPECT_EQ(DragPixelAt(aucPicture, 0, 0), (TPixel{56, 112, 100, 255}));

    // A screen of fewer bits keeps no alpha.
    BuildItemDragPicture(kAtlas, aiCell, &kFrame, &kArrow, 16, aucPicture);
    EXPECT_EQ(DragPixelAt(aucPicture, 0, 5), (TPixel{128, 60, 75, 255}));
    EXPECT_EQ(DragPixelAt(aucPicture, 1, 1), (TPixel{9, 8, 7, 255}));
}

TEST(ItemDragPicture, CellsAreClippedToTheAtlasAndOneOutsideIsBlank)
{
    const TDragImage kAtlas = MakeDragAtlas();
    uint8_t aucPicture[32 * 32 * 4];
    // (24, 24) to (40, 40) keeps (24, 24) to (32, 32): pixel (31, 31) reads
    // atlas (31, 31), pixel (0, 0) atlas (24, 24).
    const int32_t aiOverhang[4] = {24, 24, 40, 40};
    BuildItemDragPicture(kAtlas, aiOverhang, nullptr, nullptr, 32, aucPicture);
    EXPECT_EQ(DragPixelAt(aucPicture, 31, 31), (TPixel{217, 217, 100, 255}));
    EXPECT_EQ(DragPixelAt(aucPicture, 0, 0), (TPixel{168, 168, 100, 255}));

    const int32_t aiHuge[4] = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    BuildItemDragPicture(kAtlas, aiHuge, nullptr, nullptr, 32, aucPicture);
    EXPECT_EQ(DragPixelAt(aucPicture, 31, 31), (TPixel{217, 217, 100, 255}));
    EXPECT_EQ(DragPixelAt(aucPicture, 5, 9), (TPixel{35, 63, 100, 255}));

    const int32_t aiOutside[4] = {40, 40, 48, 48};
    const TDragImage kArrow = MakeDragOverlay(3, 0, {1, 2, 3, 4});
    BuildItemDragPicture(kAtlas, aiOutside, nullptr, &kArrow, 32, aucPicture);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x != 3 || y != 0) {
                ASSERT_EQ(DragPixelAt(aucPicture, x, y), (TPixel{0, 0, 0, 0})) << x << "," << y;
            }
    EXPECT_EQ(DragPixelAt(aucPicture, 3, 0), (TPixel{1, 2, 3, 4}));
}
}  // namespace
