#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Src/Common/Terrain/DecalGrid.h"
#include "engine/scene/NiTextureTransform.h"
#include "tests/TestLogChannel.h"

namespace
{
std::vector<std::string> s_DecalGridLogLines;
void CaptureDecalGridLog(const char* pszLine)
{
    s_DecalGridLogLines.emplace_back(pszLine);
}

// A 16 x 16 cell grid: vertices 0..16.
const TDecalGridBounds s_kGrid16{0, 0, 17, 17};

TDecalPlacement DecalAt(float x, float y, float fSize, float fScale = 1.0f, float fRotation = 0.0f)
{
    TDecalPlacement k;
    k.x = x;
    k.y = y;
    k.m_fSize = fSize;
    k.m_fScale = fScale;
    k.m_fRotation = fRotation;
    return k;
}
} // namespace

TEST(DecalGridTest, RectanglesFollowTheHalfDiagonalAndStopAtTheEdges)
{
    struct Case
    {
        const char* pszName;
        TDecalPlacement kPlacement;
        TDecalGridRect kExpected;   // widened
    };
    const Case aCases[] = {
        // r = 70.7 becomes 101: 1499 / 200 = 7, 1701 / 200 + 1 = 9, widened 10.
        {"size 100 keeps r 101", DecalAt(1600.0f, 1600.0f, 100.0f), {7, 7, 10, 10}},
        // r = 1000 / 1.4142135 = 707.1: x0 = trunc(4.46) = 4, x1 = trunc(12.54) = 12.
        {"size 1000", DecalAt(1600.0f, 1600.0f, 1000.0f), {4, 4, 13, 13}},
        // x1 = trunc(3907.1 / 200 + 1) = 20 clamps to 17 and is not widened.
        {"high edge", DecalAt(3200.0f, 1600.0f, 1000.0f), {12, 4, 17, 13}},
        // x0 = trunc(-707.1 / 200) = -3 clamps to 0.
        {"low edge", DecalAt(0.0f, 0.0f, 1000.0f), {0, 0, 5, 5}},
        {"huge size covers the grid", DecalAt(1600.0f, 1600.0f, 1.0e30f), {0, 0, 17, 17}},
    };
    for (const Case& c : aCases) {
        const TDecalGridRect kRect =
            WidenDecalGridRect(ComputeDecalGridRect(c.kPlacement, s_kGrid16), s_kGrid16);
        EXPECT_EQ(kRect, c.kExpected) << c.pszName << ": " << kRect.x0 << " " << kRect.y0 << " " << kRect.x1 << " "
                                      << kRect.y1;
    }
    int32_t aiCentre[2] = {};
    ComputeDecalGridRect(DecalAt(1699.0f, 1701.0f, 100.0f), s_kGrid16, aiCentre);
    EXPECT_EQ(aiCentre[0], 8);
    EXPECT_EQ(aiCentre[1], 8);
    // A decal off the grid has an empty rectangle and no triangles.
    for (float x : {-5000.0f, 9000.0f})
        EXPECT_TRUE(WidenDecalGridRect(ComputeDecalGridRect(DecalAt(x, 1600.0f, 100.0f), s_kGrid16), s_kGrid16).IsEmpty())
            << x;
    std::vector<uint16_t> vecIndices{1, 2, 3};
    EXPECT_FALSE(BuildDecalTriangles(WidenDecalGridRect(ComputeDecalGridRect(DecalAt(-5000.0f, 0.0f, 100.0f), s_kGrid16),
                                                        s_kGrid16),
                                     vecIndices));
    EXPECT_TRUE(vecIndices.empty());
}

TEST(DecalGridTest, SizesAndScales)
{
    EXPECT_FLOAT_EQ(DecalScaleOfSize(-2.0f, 200.0f), 2.0f);
    EXPECT_FLOAT_EQ(DecalScaleOfSize(300.0f, 200.0f), 1.5f);
    EXPECT_FLOAT_EQ(DecalScaleOfSize(0.0f, 200.0f), 0.0f);
}

// Worked by hand on paper: squares (0,0), (2,0), (1,1), (0,2), (2,2) have
// equal cell parities (diagonal v+1 to v+W), the others the other diagonal;
// square (0,0) loses the triangle of vertex 0, square (2,2) that of 15.
TEST(DecalGridTest, FourByFourTrianglesLeaveOutTheTwoCornerTriangles)
{
    std::vector<uint16_t> vecIndices;
    ASSERT_TRUE(BuildDecalTriangles({0, 0, 4, 4}, vecIndices));
    const std::vector<uint16_t> vecExpected = {
        1, 5, 4,                     // (0,0)
        1, 2, 6,   1, 6, 5,          // (1,0)
        2, 3, 6,   3, 7, 6,          // (2,0)
        4, 5, 9,   4, 9, 8,          // (0,1)
        5, 6, 9,   6, 10, 9,         // (1,1)
        6, 7, 11,  6, 11, 10,        // (2,1)
        8, 9, 12,  9, 13, 12,        // (0,2)
        9, 10, 14, 9, 14, 13,        // (1,2)
        10, 11, 14,                  // (2,2)
    };
    EXPECT_EQ(vecIndices, vecExpected);

    // Starting on an odd column flips every diagonal: the corner squares
    // (v = 2) and (v = 8) lose (2, 3, 7) and (8, 13, 12), the other two keep
    // both triangles, whose diagonal holds the corner.
    ASSERT_TRUE(BuildDecalTriangles({1, 0, 5, 4}, vecIndices));
    ASSERT_EQ(vecIndices.size(), 16u * 3u);
    EXPECT_EQ(std::vector<uint16_t>(vecIndices.begin(), vecIndices.begin() + 3), (std::vector<uint16_t>{0, 1, 5}));
    for (size_t t = 0; t < vecIndices.size(); t += 3) {
        const std::vector<uint16_t> vecTri(vecIndices.begin() + t, vecIndices.begin() + t + 3);
        EXPECT_NE(vecTri, (std::vector<uint16_t>{8, 13, 12}));
        EXPECT_NE(vecTri, (std::vector<uint16_t>{2, 3, 7}));
    }
}

TEST(DecalGridTest, GridsBeyondSixteenBitIndicesBuildNothing)
{
    std::vector<uint16_t> vecIndices;
    s_DecalGridLogLines.clear();
    const TLogConsolePrint pfnOld = LogSetConsolePrint(&CaptureDecalGridLog);
    TestLogChannel kLog("ERROR", "decal_grid.log", true);
    // 256 x 256 = 65,536 vertices.
    EXPECT_FALSE(BuildDecalTriangles({0, 0, 256, 256}, vecIndices));
    EXPECT_TRUE(vecIndices.empty());
    kLog.Close();
    LogSetConsolePrint(pfnOld);
    ASSERT_EQ(s_DecalGridLogLines.size(), 1u);
    EXPECT_NE(s_DecalGridLogLines[0].find("65535"), std::string::npos) << s_DecalGridLogLines[0];
    // 65,535 vertices (5 x 13107) still build; from an odd column the last
    // square's diagonal holds the last vertex, 65,534.
    ASSERT_TRUE(BuildDecalTriangles({1, 0, 6, 13107}, vecIndices));
    uint16_t uMax = 0;
    for (uint16_t u : vecIndices)
        uMax = u > uMax ? u : uMax;
    EXPECT_EQ(uMax, 65534);
}

TEST(DecalGridTest, TurningWithinTheGridChangesOnlyTheTransform)
{
    const TDecalPlacement kPlaced = DecalAt(1600.0f, 1600.0f, 400.0f);
    const TDecalGridRect kBuilt = WidenDecalGridRect(ComputeDecalGridRect(kPlaced, s_kGrid16), s_kGrid16);
    TextureTransform kTransform;
    EXPECT_TRUE(UpdateDecalTexTransform(kTransform, kPlaced, kBuilt, false, false));
    // a = 200 / 400 = 0.5; centre (8 - x0, 8 - y0) grid units from x0 = 6.
    ASSERT_EQ(kBuilt.x0, 6);
    EXPECT_FLOAT_EQ(kTransform.GetScale().x, 0.5f);
    EXPECT_FLOAT_EQ(kTransform.GetTranslate().x, -2.0f * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(kTransform.GetCenter().x, 0.5f);
    kTransform.UpdateMatrix();
    EXPECT_FALSE(UpdateDecalTexTransform(kTransform, kPlaced, kBuilt, false, false));

    TDecalPlacement kTurned = kPlaced;
    kTurned.m_fRotation = std::numbers::pi_v<float> / 2.0f;
    EXPECT_TRUE(DecalFitsGrid(kTurned, s_kGrid16, kBuilt));
    EXPECT_TRUE(UpdateDecalTexTransform(kTransform, kTurned, kBuilt, false, false));
    EXPECT_FLOAT_EQ(kTransform.GetRotate(), std::numbers::pi_v<float> / 2.0f);
    EXPECT_FLOAT_EQ(kTransform.GetTranslate().x, -0.5f);

    // Moved a cell away it leaves the grid; grown it does too.
    EXPECT_FALSE(DecalFitsGrid(DecalAt(2000.0f, 1600.0f, 400.0f), s_kGrid16, kBuilt));
    EXPECT_FALSE(DecalFitsGrid(DecalAt(1600.0f, 1600.0f, 400.0f, 2.0f), s_kGrid16, kBuilt));

    // Mirrored: centre 0 and no half offset; flipped: v scale and rotation negated.
    EXPECT_TRUE(UpdateDecalTexTransform(kTransform, kTurned, kBuilt, true, true));
    EXPECT_FLOAT_EQ(kTransform.GetScale().y, -0.5f);
    EXPECT_FLOAT_EQ(kTransform.GetRotate(), -std::numbers::pi_v<float> / 2.0f);
    EXPECT_FLOAT_EQ(kTransform.GetTranslate().x, -1.0f);
    EXPECT_FLOAT_EQ(kTransform.GetTranslate().y, 1.0f);
    EXPECT_FLOAT_EQ(kTransform.GetCenter().x, 0.0f);
}
