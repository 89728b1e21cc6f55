/*
 * Checks the geometry behind 2D drawing without a device: how a frame picture is cut into source
 * and screen rectangles, how virtual coordinates become pixels, and which vertices a box gets. The
 * slicing functions append pieces to a vector row by row from the top left, and the tests compare
 * that order as well as the numbers.
 */
#include "library/shell/draw/CQDrawLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "library/shell/CQUI.h"
#include "library/shell/CQUIDesktop.h"

namespace
{
using Piece = std::array<int32_t, 8>;   // source l, t, r, b, then screen l, t, r, b

// Turns the pieces into arrays, which compare with == and print their numbers when a test fails.
std::vector<Piece> Flatten(const std::vector<TDrawPiece>& kPieces)
{
    std::vector<Piece> kOut;
    for (const TDrawPiece& k : kPieces)
        kOut.push_back({k.m_kSource.left, k.m_kSource.top, k.m_kSource.right, k.m_kSource.bottom, k.m_kScreen.left,
                        k.m_kScreen.top, k.m_kScreen.right, k.m_kScreen.bottom});
    return kOut;
}

GpuRect R(int32_t l, int32_t t, int32_t r, int32_t b)
{
    return GpuRect{l, t, r, b};
}

TEST(CQDrawLayoutTest, NineSliceKeepsCornersInTheirOwnSizeAndStretchesTheRest)
{
    // Margins differ on every side, so a swapped margin shows.
    const int32_t aiMargins[4] = {4, 6, 8, 10};
    std::vector<TDrawPiece> kPieces;
    // Margins run left, top, right, bottom. Across, the source is cut at 4 and 32 - 8 = 24 and the
    // screen at 104 and 200 - 8 = 192, so the middle grows from 20 to 88 pixels while the corners
    // keep their size.
    NineSlicePieces(R(0, 0, 32, 40), R(100, 100, 200, 180), aiMargins, kPieces);
    const std::vector<Piece> kExpected = {
        {0, 0, 4, 6, 100, 100, 104, 106},      {4, 0, 24, 6, 104, 100, 192, 106},
        {24, 0, 32, 6, 192, 100, 200, 106},    {0, 6, 4, 30, 100, 106, 104, 170},
        {4, 6, 24, 30, 104, 106, 192, 170},    {24, 6, 32, 30, 192, 106, 200, 170},
        {0, 30, 4, 40, 100, 170, 104, 180},    {4, 30, 24, 40, 104, 170, 192, 180},
        {24, 30, 32, 40, 192, 170, 200, 180},
    };
    EXPECT_EQ(Flatten(kPieces), kExpected);
}

TEST(CQDrawLayoutTest, ANarrowThirdsFrameHasNoMiddleColumnAndSplitCorners)
{
    std::vector<TDrawPiece> kPieces;
    // A third of the source is 10 pixels. The width of 20 is used up by the two corners, so no
    // middle column is left. The height of 40 leaves 20 between the corners, which two copies of
    // the middle row fill.
    ThirdsPieces(R(0, 0, 30, 30), R(0, 0, 20, 40), kPieces);
    const std::vector<Piece> kExpected = {
        {0, 0, 10, 10, 0, 0, 10, 10},     {20, 0, 30, 10, 10, 0, 20, 10},
        {0, 10, 10, 20, 0, 10, 10, 20},   {20, 10, 30, 20, 10, 10, 20, 20},
        {0, 10, 10, 20, 0, 20, 10, 30},   {20, 10, 30, 20, 10, 20, 20, 30},
        {0, 20, 10, 30, 0, 30, 10, 40},   {20, 20, 30, 30, 10, 30, 20, 40},
    };
    EXPECT_EQ(Flatten(kPieces), kExpected);
}

TEST(CQDrawLayoutTest, ThirdsMiddleStripsRepeatAndTheLastIsShortened)
{
    std::vector<TDrawPiece> kPieces;
    // Between the corners lie 75 - 20 = 55 pixels: five full copies and one of 5 pixels. The last
    // copy has its source cut to 10..15 as well, so its pixels are not squeezed.
    ThirdsPieces(R(0, 0, 30, 30), R(0, 0, 75, 30), kPieces);
    // Three rows of a corner, six middle copies and a corner.
    ASSERT_EQ(kPieces.size(), 24u);
    const std::vector<Piece> kAll = Flatten(kPieces);
    const std::vector<Piece> kTop(kAll.begin(), kAll.begin() + 8);
    const std::vector<Piece> kExpected = {
        {0, 0, 10, 10, 0, 0, 10, 10},    {10, 0, 20, 10, 10, 0, 20, 10}, {10, 0, 20, 10, 20, 0, 30, 10},
        {10, 0, 20, 10, 30, 0, 40, 10},  {10, 0, 20, 10, 40, 0, 50, 10}, {10, 0, 20, 10, 50, 0, 60, 10},
        {10, 0, 15, 10, 60, 0, 65, 10},  {20, 0, 30, 10, 65, 0, 75, 10},
    };
    EXPECT_EQ(kTop, kExpected);

    kPieces.clear();
    // The source's right edge lies left of its left edge, so there is nothing to cut and no piece
    // is made.
    ThirdsPieces(R(10, 0, 5, 30), R(0, 0, 75, 30), kPieces);
    EXPECT_TRUE(kPieces.empty());
}

TEST(CQDrawLayoutTest, VirtualRectanglesScaleEachEdgeAndTruncate)
{
    CQUI kUI;
    kUI.Resize(800, 600);   // virtual 1280 x 960
    // Edges are scaled and truncated one by one, not as position and size. The width here is 208 -
    // 62 = 146, while scaling 333 - 100 = 233 by itself would give 145.
    const GpuRect kScreen = VirtualToScreen(kUI, 100.0f, 50.0f, 333.0f, 959.0f);
    EXPECT_EQ(kScreen.left, 62);     // 800 * 100 / 1280 = 62.5
    EXPECT_EQ(kScreen.top, 31);      // 600 * 50 / 960 = 31.25
    EXPECT_EQ(kScreen.right, 208);   // 208.125
    EXPECT_EQ(kScreen.bottom, 599);  // 599.375

    CQUIDesktop kDesktop;
    kDesktop.SetSize(1024, 768);
    // The desktop scales by its own reference size: 1024 / 800 and 768 / 600 are both 1.28.
    kDesktop.SetReferenceSize(800, 600);
    const GpuRect kDesk = VirtualToScreen(kDesktop, 10, 20, 799, 599);
    EXPECT_EQ(kDesk.left, 12);       // 12.8
    EXPECT_EQ(kDesk.top, 25);        // 25.6
    EXPECT_EQ(kDesk.right, 1022);    // 1022.72
    EXPECT_EQ(kDesk.bottom, 766);    // 766.72
}

TEST(CQDrawLayoutTest, AnOutlineClosesOnePixelAboveItsFirstCorner)
{
    const float afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TScreenVertex akVertices[5];
    // The corners sit half a pixel up and left, which lines them up with Direct3D 9 pixel centres.
    // The fifth vertex ends the outline at y 18.5 instead of 19.5, so the array needs room for
    // five.
    ASSERT_EQ(BoxVertices(afIdentity, R(10, 20, 20, 30), 0xFF00FF00u, true, akVertices), 5u);
    const float afExpected[5][2] = {{9.5f, 19.5f}, {19.5f, 19.5f}, {19.5f, 29.5f}, {9.5f, 29.5f}, {9.5f, 18.5f}};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(akVertices[i].m_fX, afExpected[i][0]) << i;
        EXPECT_EQ(akVertices[i].m_fY, afExpected[i][1]) << i;
        EXPECT_EQ(akVertices[i].m_fZ, 0.5f);
        EXPECT_EQ(akVertices[i].m_fRhw, 1.0f);
        EXPECT_EQ(akVertices[i].m_uiColor, 0xFF00FF00u);
    }
    // The 2D transform: x' = x m11 + y m21 + m41, y' = x m12 + y m22 + m42.
    const float afMove[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 7, 0, 1};
    // Without the outline flag there are four vertices. The half pixel comes off after the
    // transform: for corner (20, 30), 20 * 2 + 5 - 0.5 = 44.5 and 30 * 3 + 7 - 0.5 = 96.5.
    ASSERT_EQ(BoxVertices(afMove, R(10, 20, 20, 30), 0, false, akVertices), 4u);
    EXPECT_EQ(akVertices[2].m_fX, 44.5f);
    EXPECT_EQ(akVertices[2].m_fY, 96.5f);
}
}   // namespace
