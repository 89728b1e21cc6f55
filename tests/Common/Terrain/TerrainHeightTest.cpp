/*
 * Checks heights, normals, water and vertex flags of a terrain grid, first against values worked
 * by hand and last against a separate float model. The fixture builds a small map and writes its
 * vertex layers directly, so tests clear the height caches themselves afterwards. In the model,
 * OracleLocate finds a cell's triangle, and OracleHeight and OracleTerrainNormal interpolate over
 * it. Vertex normals are cached in rounded form after first use, so model and map have to be asked
 * for the same points in the same order. The last test compares both bit for bit on random data
 * and records a hash.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// A map of W x H cells with patch size P under a test host.
class TerrainTest : public testing::Test
{
protected:
    void Make(int W, int H, int P)
    {
        m_pMap = MakeGridMap(W, H, P);
        m_pMap->GetWaterBasins().push_back(new CWaterBasin);
        m_pMap->GetWaterBasins().push_back(new CWaterBasin);
    }
    void TearDown() override { FreeMap(m_pMap); }

    // Heights written as the map loader writes them: the caches are then
    // cleared by hand.
    void SetHeight(int i, int j, float h) { m_pMap->GetHeights()[i + j * m_pMap->GetRowStride()] = h; }
    void SetCorner(int iLayer, int i, int j, float h)
    {
        m_pMap->GetCornerLayer(iLayer)[i + j * m_pMap->GetRowStride()] = h;
    }
    uint32_t& Flags(int i, int j) { return m_pMap->GetFlags()[i + j * m_pMap->GetRowStride()]; }
    uint16_t& Water(int i, int j) { return m_pMap->GetWaterLayer()[i + j * m_pMap->GetRowStride()]; }
    float Height(float x, float y) { return MapF(m_pMap->GetGroundHeightExact(MapX(x), MapX(y))); }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
};

// ---------------------------------------------------------------- the oracle
// The Part's operations written out in plain binary32 arithmetic, one float
// operation for each TFixp operation, with its own grid copy and normal cache.
struct OracleGrid
{
    int W = 0, H = 0;
    std::vector<float> h, h2;
    std::vector<uint32_t> flags;
    std::vector<int8_t> packed;
    std::vector<bool> cached;

    // Clamps each axis to the grid, which has W + 1 by H + 1 vertices: with W = 32, i = -3 reads
    // column 0 and i = 40 column 32.
    int Index(int i, int j) const
    {
        i = i < 0 ? 0 : (i > W ? W : i);
        j = j < 0 ? 0 : (j > H ? H : j);
        return i + j * (W + 1);
    }
    float Top(int i, int j) const
    {
        const int k = Index(i, j);
        // On a tie the base wins. Values are compared bit for bit later, so +0 and -0 must not be
        // exchanged.
        if (!h2.empty() && h2[k] != -3.4028235e38f)
            return h2[k] > h[k] ? h2[k] : h[k];
        return h[k];
    }
};

// Takes the fraction of the absolute value: -0.25 gives 0.25, not 0.75. From 2^24 = 16777216 up a
// float has no fraction bits, hence 0.
float OracleFrac(float v)
{
    const float a = std::fabs(v);
    if (a >= 16777216.0f)
        return 0.0f;
    return a - std::trunc(a);
}

// Each step is rounded by itself. At t = 1 this gives a + (b - a), which need not be b to the last
// bit, so a shortcut for the ends would break the comparison.
float OLerp(float a, float b, float t)
{
    const float d = b - a;
    const float m = d * t;
    return a + m;
}

struct OracleCell
{
    float fx, fy, x0, x1;
    int ix, iy;
    // Corner numbers of the left edge (e0) and right edge (e1): 0 is (ix, iy), 1 is (ix + 1, iy),
    // 2 is (ix, iy + 1) and 3 is (ix + 1, iy + 1). x0 and x1 are where these edges cross the row
    // fy.
    int e0a, e0b, e1a, e1b;
};

OracleCell OracleLocate(float x, float y)
{
    OracleCell c;
    c.fx = OracleFrac(x / 200.0f);
    c.fy = OracleFrac(y / 200.0f);
    // The cast cuts toward zero, so x = -1 lands in cell 0 with fx = 0.005 and not in cell -1.
    c.ix = static_cast<int>(x) / 200;
    c.iy = static_cast<int>(y) / 200;
    // Cells alternate like a chessboard: equal parity splits along corners 1 and 2, unequal parity
    // along 0 and 3. A point on a diagonal takes the else branch in both kinds, because both tests
    // are strict.
    if (c.ix % 2 == c.iy % 2)
    {
        if (c.fx + c.fy < 1.0f)
            c.x0 = 0.0f, c.x1 = OLerp(1.0f, 0.0f, c.fy), c.e0a = 0, c.e0b = 2, c.e1a = 1, c.e1b = 2;
        else
            c.x0 = OLerp(1.0f, 0.0f, c.fy), c.x1 = 1.0f, c.e0a = 1, c.e0b = 2, c.e1a = 1, c.e1b = 3;
    }
    else if (c.fy < c.fx)
        c.x0 = OLerp(0.0f, 1.0f, c.fy), c.x1 = 1.0f, c.e0a = 0, c.e0b = 3, c.e1a = 1, c.e1b = 3;
    else
        c.x0 = 0.0f, c.x1 = OLerp(0.0f, 1.0f, c.fy), c.e0a = 0, c.e0b = 2, c.e1a = 0, c.e1b = 3;
    return c;
}

const float ORACLE_EPS = static_cast<float>(1e-5);

float OracleHeight(const OracleGrid& g, float x, float y)
{
    const OracleCell c = OracleLocate(x, y);
    const float ah[4] = {g.Top(c.ix, c.iy), g.Top(c.ix + 1, c.iy), g.Top(c.ix, c.iy + 1), g.Top(c.ix + 1, c.iy + 1)};
    // Example: even cell, corners 0, 100, 200, 600, fx = 0.5, fy = 0.25. The edges give y0 = 50
    // and y1 = 125 at x0 = 0 and x1 = 0.75, so the height is 50 + 75 x 0.5 / 0.75 = 100.
    const float y0 = OLerp(ah[c.e0a], ah[c.e0b], c.fy);
    const float y1 = OLerp(ah[c.e1a], ah[c.e1b], c.fy);
    // Near the tip of a triangle the edges meet and the division below would be by almost zero, so
    // the mean is used.
    if (ORACLE_EPS > std::fabs(c.x0 - c.x1))
        return (y1 + y0) / 2.0f;
    const float dy = y1 - y0;
    const float t = c.fx - c.x0;
    const float p = dy * t;
    const float dx = c.x1 - c.x0;
    const float q = p / dx;
    return y0 + q;
}

struct V3
{
    float x, y, z;
};

// The first call for a vertex returns the full normal and stores it as signed bytes; later calls
// return the decoded bytes, which can differ slightly. i and j must lie in the grid, since k is
// not clamped.
V3 OracleVertexNormal(OracleGrid& g, int i, int j)
{
    const int k = i + j * (g.W + 1);
    if (g.cached[k])
    {
        V3 v{static_cast<float>(g.packed[3 * k]), static_cast<float>(g.packed[3 * k + 1]),
             static_cast<float>(g.packed[3 * k + 2])};
        const float len = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
        if (!(len > ORACLE_EPS))
            return V3{0.0f, 0.0f, 0.0f};
        const float r = 1.0f / len;
        return V3{v.x * r, v.y * r, v.z * r};
    }
    V3 n{0.0f, 0.0f, 1.0f};
    bool bCliff = false;
    // A cliff on the vertex or one of its four direct neighbours gives the straight up normal.
    // Index clamps, so a neighbour outside the grid is the border vertex again.
    const int aiOff[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& o : aiOff)
        bCliff = bCliff || (g.flags[g.Index(i + o[0], j + o[1])] & 0x100u);
    if (!bCliff)
    {
        // At a border the difference is one-sided: for i = 0 it spans columns 0 to 1 and U.x is 1
        // instead of 2.
        const int xm = i - 1 > 0 ? i - 1 : 0, xp = i + 1 < g.W ? i + 1 : g.W;
        const int ym = j - 1 > 0 ? j - 1 : 0, yp = j + 1 < g.H ? j + 1 : g.H;
        // Base heights alone, in units of a cell; h2 does not bend the normals.
        auto hh = [&](int a, int b) { return g.h[g.Index(a, b)] / 200.0f; };
        const V3 U{static_cast<float>(xp) - static_cast<float>(xm), static_cast<float>(j) - static_cast<float>(j),
                   hh(xp, j) - hh(xm, j)};
        const V3 V{static_cast<float>(i) - static_cast<float>(i), static_cast<float>(yp) - static_cast<float>(ym),
                   hh(i, yp) - hh(i, ym)};
        const V3 c{U.y * V.z - U.z * V.y, U.z * V.x - U.x * V.z, U.x * V.y - U.y * V.x};
        const float len = std::sqrt((c.x * c.x + c.y * c.y) + c.z * c.z);
        n = len > ORACLE_EPS ? V3{c.x / len, c.y / len, c.z / len} : V3{0.0f, 0.0f, 0.0f};
    }
    g.cached[k] = true;
    // The cast cuts toward zero: 127 x -0.4472136 = -56.8 is stored as -56.
    g.packed[3 * k] = static_cast<int8_t>(static_cast<int>(127.0f * n.x));
    g.packed[3 * k + 1] = static_cast<int8_t>(static_cast<int>(127.0f * n.y));
    g.packed[3 * k + 2] = static_cast<int8_t>(static_cast<int>(127.0f * n.z));
    return n;
}

V3 OracleTerrainNormal(OracleGrid& g, float x, float y)
{
    const OracleCell c = OracleLocate(x, y);
    const int ix1 = c.ix + 1 < g.W ? c.ix + 1 : g.W;
    const int iy1 = c.iy + 1 < g.H ? c.iy + 1 : g.H;
    // The braces are evaluated left to right, and the order counts because each call may fill the
    // cache. When c.ix is W, ix1 equals it, so the second entry is the decoded form of the first.
    const V3 an[4] = {OracleVertexNormal(g, c.ix, c.iy), OracleVertexNormal(g, ix1, c.iy),
                      OracleVertexNormal(g, c.ix, iy1), OracleVertexNormal(g, ix1, iy1)};
    auto lerp3 = [](const V3& a, const V3& b, float t) {
        return V3{OLerp(a.x, b.x, t), OLerp(a.y, b.y, t), OLerp(a.z, b.z, t)};
    };
    const V3 e0 = lerp3(an[c.e0a], an[c.e0b], c.fy);
    const V3 e1 = lerp3(an[c.e1a], an[c.e1b], c.fy);
    if (ORACLE_EPS > std::fabs(c.x1 - c.x0))
        return V3{(e0.x + e1.x) / 2.0f, (e0.y + e1.y) / 2.0f, (e0.z + e1.z) / 2.0f};
    const float t = (c.fx - c.x0) / (c.x1 - c.x0);
    return lerp3(e0, e1, t);
}
} // namespace

TEST_F(TerrainTest, HeightsOnVerticesAndBothDiagonals)
{
    Make(16, 16, 16);
    // Even cell (0, 0) and odd cell (3, 0), each with corners 0, 100, 200, 600.
    SetHeight(0, 0, 0.0f), SetHeight(1, 0, 100.0f), SetHeight(0, 1, 200.0f), SetHeight(1, 1, 600.0f);
    SetHeight(3, 0, 0.0f), SetHeight(4, 0, 100.0f), SetHeight(3, 1, 200.0f), SetHeight(4, 1, 600.0f);
    SetHeight(2, 4, 123.25f);
    m_pMap->ClearHeightCaches();
    const struct
    {
        const char* pszWhere;
        float x, y, fExpected;
    } aCases[] = {
        {"on a vertex of an even cell", 400.0f, 800.0f, 123.25f},
        {"on the far vertex", 200.0f, 200.0f, 600.0f},
        // Planes worked by hand: lower-left 100 fx + 200 fy, upper-right
        // -300 + 400 fx + 500 fy.
        {"even cell, lower triangle", 100.0f, 50.0f, 100.0f},
        {"even cell, upper triangle", 150.0f, 100.0f, 250.0f},
        {"even diagonal fx + fy = 1", 50.0f, 150.0f, 175.0f},
        // Odd cell: lower-right 100 fx + 500 fy, upper-left 400 fx + 200 fy.
        {"odd cell, fy < fx", 750.0f, 50.0f, 200.0f},
        {"odd cell, fy > fx", 650.0f, 150.0f, 250.0f},
        {"odd diagonal fx = fy", 700.0f, 100.0f, 300.0f},
        {"beyond the border takes the border", -5000.0f, 800.0f, 0.0f},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(Height(c.x, c.y), c.fExpected) << c.pszWhere;
}

TEST_F(TerrainTest, NearlyDegenerateRowTakesTheMean)
{
    Make(16, 16, 16);
    SetHeight(1, 0, 100.0f);
    m_pMap->ClearHeightCaches();
    // fy = 0.99999994: x1 = 1 - fy = 2^-24 is below 1e-5, so the height is
    // (y1 + y0) / 2 with y0 = 0 and y1 = 100 - 100 fy = 2^-17 (the product
    // rounds to 100 - 2^-17), that is 2^-18; the remap would give 0.
    const float fy = std::bit_cast<float>(0x3F7FFFFFu);
    const float y = 200.0f * fy;
    ASSERT_EQ(std::bit_cast<uint32_t>(y / 200.0f), 0x3F7FFFFFu);
    EXPECT_EQ(MapBits(Height(0.0f, y)), 0x36800000u);
}

TEST_F(TerrainTest, CacheServesRepeatsButNeverNegativeX)
{
    Make(16, 16, 16);
    SetHeight(2, 2, 50.0f);
    m_pMap->ClearHeightCaches();
    EXPECT_EQ(Height(400.0f, 400.0f), 50.0f);
    // A raw write does not reach the cache: the same point is served from it.
    SetHeight(2, 2, 70.0f);
    EXPECT_EQ(Height(400.0f, 400.0f), 50.0f);
    // Another point moves the cache; the first is then read afresh.
    Height(420.0f, 400.0f);
    EXPECT_EQ(Height(400.0f, 400.0f), 70.0f);
    // x = -1 is never served: a raw write beside it shows at once, as after
    // clearing the caches.
    const float fBefore = Height(-1.0f, 400.0f);
    SetHeight(0, 2, 6.0f);
    const float fAfter = Height(-1.0f, 400.0f);
    EXPECT_NE(fAfter, fBefore);
    m_pMap->ClearHeightCaches();
    EXPECT_EQ(Height(-1.0f, 400.0f), fAfter);
    // The render cache likewise.
    SetCorner(0, 2, 2, 9.0f);
    // Corner layer 0 holds the vertex as seen from the cell to its upper right, so (2, 2) in it
    // decides the height at (400, 400).
    EXPECT_EQ(m_pMap->GetTerrainHeight(400.0f, 400.0f), 9.0f);
    SetCorner(0, 2, 2, 11.0f);
    EXPECT_EQ(m_pMap->GetTerrainHeight(400.0f, 400.0f), 9.0f);
    const float fRenderBefore = m_pMap->GetTerrainHeight(-1.0f, 400.0f);
    SetCorner(0, 0, 2, 4.0f);
    const float fRenderAfter = m_pMap->GetTerrainHeight(-1.0f, 400.0f);
    EXPECT_NE(fRenderAfter, fRenderBefore);
    m_pMap->ClearHeightCaches();
    EXPECT_EQ(m_pMap->GetTerrainHeight(-1.0f, 400.0f), fRenderAfter);
}

TEST_F(TerrainTest, AnEditIsSeenByTheNextQueryAtTheSamePoint)
{
    Make(16, 16, 16);
    EXPECT_EQ(Height(800.0f, 600.0f), 0.0f);
    EXPECT_EQ(m_pMap->GetTerrainHeight(800.0f, 600.0f), 0.0f);
    // The edit goes through the map and not into the raw layer, so the map has to drop the value
    // both caches took just above.
    m_pMap->SetVertexHeight(4, 3, 42.0f);
    EXPECT_EQ(Height(800.0f, 600.0f), 42.0f);
    // The heights2 layer replaced: both caches cleared too.
    EXPECT_EQ(Height(800.0f, 600.0f), 42.0f);
    float* pfTop = m_pMap->CreateHeights2Layer();
    ASSERT_NE(pfTop, nullptr);
    pfTop[4 + 3 * 17] = 90.0f;
    m_pMap->ClearHeightCaches();
    EXPECT_EQ(Height(800.0f, 600.0f), 90.0f);
    // No ClearHeightCaches follows: freeing the layer has to clear the caches itself.
    m_pMap->FreeHeights2Layer();
    EXPECT_EQ(Height(800.0f, 600.0f), 42.0f);
}

TEST_F(TerrainTest, VertexHeightKindsAndTheHeights2Rule)
{
    Make(16, 16, 16);
    SetHeight(5, 5, 10.0f);
    for (int iLayer = 0; iLayer < 4; iLayer++)
        SetCorner(iLayer, 5, 5, 20.0f + iLayer);
    SetHeight(6, 5, 0.0f);
    SetHeight(7, 5, 30.0f);
    float* pfTop = m_pMap->CreateHeights2Layer();
    pfTop[5 + 5 * 17] = 15.0f;                              // above the base
    pfTop[7 + 5 * 17] = 25.0f;                              // below the base
    pfTop[6 + 5 * 17] = std::bit_cast<float>(0x80000000u);  // -0 beside +0
    const struct
    {
        // Kinds 0 to 3 read the corner layers, -2 takes the higher of heights2 and base, and -10
        // to -13 do so where heights2 is set and otherwise read corner layer -10 - kind. The other
        // kinds tried, such as 7 or -5, read the base.
        int i, iKind;
        float fExpected;
    } aCases[] = {
        {5, 0, 20.0f},  {5, 1, 21.0f},  {5, 2, 22.0f},  {5, 3, 23.0f},  {5, -1, 10.0f}, {5, -2, 15.0f},
        {5, -10, 15.0f}, {5, -13, 15.0f}, {5, 7, 10.0f}, {5, -5, 10.0f}, {7, -2, 30.0f}, {7, -11, 30.0f},
        {8, -2, 0.0f},  {8, -12, 0.0f},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(m_pMap->GetVertexHeight(c.i, 5, c.iKind), c.fExpected) << c.i << " kind " << c.iKind;
    // Equal values take the base: +0, not heights2's -0.
    EXPECT_EQ(MapBits(m_pMap->GetVertexHeight(6, 5, -2)), 0u);
    // Unset heights2 falls back to the corner layer for kinds -10 .. -13.
    SetCorner(1, 8, 5, -4.0f);
    EXPECT_EQ(m_pMap->GetVertexHeight(8, 5, -11), -4.0f);
    EXPECT_EQ(m_pMap->GetVertexHeight(8, 5, -14), 0.0f);
    // Unlike GetVertexHeight with -10, which gave 15, this one stays at the base height 10.
    EXPECT_EQ(m_pMap->GetVertexHeightByKind(5, 5, -10), 10.0f);
    EXPECT_EQ(m_pMap->GetVertexHeightByKind(5, 5, -2), 15.0f);
    EXPECT_EQ(m_pMap->GetVertexHeightMin(5, 5), 20.0f);
    // Lowest: heights2 (15) wins over every corner at (5, 5); at (8, 5) the
    // corners themselves, the lowest -4.
    EXPECT_EQ(m_pMap->GetVertexHeightLowest(5, 5), 15.0f);
    EXPECT_EQ(m_pMap->GetVertexHeightLowest(8, 5), -4.0f);
    // Clamped vertices.
    SetHeight(16, 16, 77.0f);
    EXPECT_EQ(m_pMap->GetVertexHeight(100, 40, -1), 77.0f);
}

TEST_F(TerrainTest, ExactNormalThenThePackedOne)
{
    Make(16, 16, 16);
    // A slope of 100 per vertex along x: U = (2, 0, 1), V = (0, 2, 0), the
    // cross product (-2, 0, 4) over its length sqrt(20).
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
            SetHeight(i, j, 100.0f * i);
    // The root is rounded to float first. Dividing in double and rounding the quotient then gives
    // the same value as a float division.
    const double dLength = static_cast<double>(std::sqrt(20.0f));
    const Vec3 kFirst = m_pMap->GetVertexNormalExact(5, 5);
    EXPECT_EQ(MapF(kFirst.x), static_cast<float>(-2.0 / dLength));
    EXPECT_EQ(MapBits(MapF(kFirst.y)), 0u);
    EXPECT_EQ(MapF(kFirst.z), static_cast<float>(4.0 / dLength));
    // Mask 0x62 joins the slope class bits 0x60 and the bit 0x2, which is set once the packed
    // normal is stored. The class is 0 since z, 4, is larger than x, 2 in size.
    EXPECT_EQ(Flags(5, 5) & 0x62u, 0x2u);
    const int8_t* pcPacked = m_pMap->GetNormals() + 3 * (5 + 5 * 17);
    EXPECT_EQ(pcPacked[0], -56);  // trunc(127 x -0.4472136)
    EXPECT_EQ(pcPacked[1], 0);
    EXPECT_EQ(pcPacked[2], 113);  // trunc(127 x 0.8944272)
    // Now decoded: (-56, 0, 113) times 1 / |(-56, 0, 113)|.
    const float fLen = std::sqrt(56.0f * 56.0f + 113.0f * 113.0f);
    const float r = 1.0f / fLen;
    const Vec3 kSecond = m_pMap->GetVertexNormalExact(5, 5);
    EXPECT_EQ(MapF(kSecond.x), -56.0f * r);
    EXPECT_EQ(MapF(kSecond.z), 113.0f * r);
    // -56 / 126.1 is about -0.4440 against -0.4472 before, so this shows that the second answer
    // came from the bytes.
    EXPECT_NE(MapF(kSecond.x), MapF(kFirst.x));
    // The render form reads the packed bytes.
    const Point3 kRender = m_pMap->GetVertexNormal(5, 5);
    EXPECT_NEAR(kRender.x, -56.0f * r, 1e-6f);
}

TEST_F(TerrainTest, SlopeClassesAndCliffNormals)
{
    Make(16, 16, 16);
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
            SetHeight(i, j, i < 8 ? 400.0f * i : 400.0f * j);
    m_pMap->GetVertexNormalExact(3, 5);
    // Two columns apart the heights differ by 800, 4 cells: U = (2, 0, 4), V = (0, 2, 0), cross
    // product (-8, 0, 4).
    EXPECT_EQ(Flags(3, 5) & 0x60u, 0x20u);  // (-8, 0, 4): x largest
    m_pMap->GetVertexNormalExact(12, 5);
    EXPECT_EQ(Flags(12, 5) & 0x60u, 0x40u);  // (0, -8, 4): y largest
    // A cliff vertex and its neighbour get the upward normal, class 0.
    Flags(3, 9) |= 0x100u;
    // Class bits are put on the neighbour beforehand, so that the check on 0x62 shows them being
    // cleared.
    Flags(3, 10) |= 0x60u;
    for (int i : {9, 10})
    {
        const Vec3 n = m_pMap->GetVertexNormalExact(3, i);
        EXPECT_EQ(MapF(n.x), 0.0f);
        EXPECT_EQ(MapF(n.y), 0.0f);
        EXPECT_EQ(MapF(n.z), 1.0f);
        EXPECT_EQ(Flags(3, i) & 0x62u, 0x2u);
    }
    // (2, 9) touches the cliff vertex (3, 9); (1, 9) is two columns off and not affected by it.
    EXPECT_FALSE(m_pMap->CanComputeVertexNormal(2, 9));
    EXPECT_TRUE(m_pMap->CanComputeVertexNormal(1, 9));
    EXPECT_TRUE(m_pMap->IsCliffVertex(3, 9));
    EXPECT_TRUE(m_pMap->IsSmoothVertex(3, 10));
    EXPECT_EQ(BaseMap::GetVertexSlopeClass(Point3(0.5f, -0.5f, 0.1f)), 0x40u);
    EXPECT_EQ(BaseMap::GetVertexSlopeClass(Point3(0.0f, 0.0f, 1.0f)), 0u);
}

TEST_F(TerrainTest, ValidateVertexFlagsOnTheBorderLines)
{
    Make(16, 16, 16);
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
        {
            SetHeight(i, j, -5000.0f);
            Flags(i, j) = 0x100u | 0x2u;
        }
    const int aiAll[4] = {-5, -5, 40, 40};
    m_pMap->ValidateVertexFlags(aiAll, true);
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
        {
            const bool bBorder = i == 0 || j == 0 || i == 15 || j == 15;
            EXPECT_EQ((Flags(i, j) & 0x100u) != 0, !bBorder) << i << "," << j;
            EXPECT_EQ(m_pMap->GetVertexHeight(i, j, -1), bBorder ? -2000.0f : -5000.0f) << i << "," << j;
            EXPECT_EQ(Flags(i, j) & 0x2u, 0u);
        }
    // Water: a painted vertex without water, one above its basin's level, and
    // an area vertex that no painted neighbour of its basin supports.
    m_pMap->GetWaterBasins()[1]->SetWaterLevel(-3000.0f);
    Flags(5, 5) = 0x8u;
    Flags(8, 8) = 0x8u | 0x4u;
    Water(8, 8) = 1;
    SetHeight(8, 8, -1000.0f);
    Flags(12, 12) = 0x4u;
    Water(12, 12) = 1;
    // The two water numbers above were written by hand and not counted, so the count is raised to
    // 2 to match. Validation takes both away, leaving 0.
    m_pMap->GetWaterBasins()[1]->AddVertexCount(2);
    const int aiInner[4] = {2, 2, 14, 14};
    m_pMap->ValidateVertexFlags(aiInner, false);
    EXPECT_EQ(Flags(5, 5), 0u);
    EXPECT_EQ(Flags(8, 8), 0u);
    EXPECT_EQ(Water(8, 8), 0);
    EXPECT_EQ(Water(12, 12), 0);
    EXPECT_EQ(m_pMap->GetWaterBasins()[1]->GetVertexCount(), 0);
}

TEST_F(TerrainTest, WaterPaintingFillsTheBasin)
{
    Make(16, 16, 16);
    CWaterBasin* pBasin = m_pMap->GetWaterBasins()[1];
    pBasin->SetWaterLevel(10.0f);
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
            SetHeight(i, j, (i >= 4 && i <= 12 && j >= 4 && j <= 12) ? 0.0f : 50.0f);
    m_pMap->PaintWaterVertex(8, 8, 1);
    EXPECT_EQ(Flags(8, 8) & 0xCu, 0xCu);
    // The neighbour gets the area bit 0x4 without the painted bit 0x8; painting one vertex covers
    // 3 x 3 = 9 area vertices.
    EXPECT_EQ(Flags(7, 7) & 0xCu, 0x4u);
    EXPECT_EQ(pBasin->GetVertexCount(), 9);
    EXPECT_TRUE(m_pMap->IsWaterVertex(7, 9));
    EXPECT_FALSE(m_pMap->IsWaterVertex(-1, 9));
    EXPECT_EQ(m_pMap->GetVertexWaterLevel(7, 9), 10.0f);
    // Another basin's neighbourhood refuses the paint.
    Water(10, 10) = 2;
    // (10, 10) is a diagonal neighbour of (9, 9). Just 0x8 is checked, as (9, 9) already carries
    // the area bit from the first paint.
    m_pMap->PaintWaterVertex(9, 9, 1);
    EXPECT_EQ(Flags(9, 9) & 0x8u, 0u);
    Water(10, 10) = 0;
    // The flood spreads over the low square and stops at its rim.
    m_pMap->PaintWaterRadius(8, 8, 6);
    EXPECT_NE(Flags(5, 5) & 0x8u, 0u);
    EXPECT_EQ(Water(4, 4), 1);
    EXPECT_EQ(Flags(2, 2) & 0x4u, 0u);
    EXPECT_EQ(Water(2, 8), 0);
    // Counts the layer afresh to check the basin's own count, which would be too high if
    // overlapping paints counted a vertex twice.
    int nWater = 0;
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
            nWater += Water(i, j) == 1;
    EXPECT_EQ(pBasin->GetVertexCount(), nWater);
    TFixp xDepth{};
    const int aiVertex[2] = {8, 8};
    EXPECT_EQ(MapF(WaterDepthAtVertexTop(*m_pMap, aiVertex, xDepth)), 10.0f);
    const int aiDry[2] = {0, 0};
    EXPECT_EQ(MapF(WaterDepthAtVertexTop(*m_pMap, aiDry, xDepth)), 0.0f);
}

TEST_F(TerrainTest, VertexSurfaces)
{
    Make(16, 16, 16);
    m_Host.m_Host.m_Surfaces[3] = "sand";
    m_pMap->GetTerrains()[2 + 2 * 17] = 3;
    m_pMap->GetTerrains()[4 + 2 * 17] = 3;
    // Terrain 9 has no entry in the host's table, hence the null name; vertex (4, 2) shows that
    // water goes ahead of the terrain's surface.
    m_pMap->GetTerrains()[6 + 2 * 17] = 9;
    Water(4, 2) = 1;
    EXPECT_EQ(m_pMap->GetVertexSurface(2, 2), CQSID("sand", true));
    EXPECT_EQ(m_pMap->GetVertexSurface(4, 2), CQSID("water", true));
    EXPECT_TRUE(m_pMap->GetVertexSurface(6, 2).IsNull());
    EXPECT_EQ(m_pMap->GetVertexTerrain(2, 2), 3);
}

TEST_F(TerrainTest, AverageHeightsAndPatchBounds)
{
    Make(32, 16, 16);
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 32; i++)
            SetHeight(i, j, static_cast<float>(i + 10 * j));
    // (0, 0) averages (0, 0), (1, 0), (0, 1), (1, 1): (0 + 1 + 10 + 11) / 4.
    EXPECT_EQ(MapF(m_pMap->GetAverageVertexHeight(0, 0)), 5.5f);
    // The heights are linear in i and j, so a symmetric neighbourhood averages to the vertex
    // itself: 5 + 10 x 5 = 55.
    EXPECT_EQ(MapF(m_pMap->GetAverageVertexHeight(5, 5)), 55.0f);
    EXPECT_EQ(MapF(m_pMap->GetAverageVertexHeight(32, 16)), 186.5f);  // (181 + 182 + 191 + 192) / 4
    float* pfTop = m_pMap->CreateHeights2Layer();
    pfTop[20 + 3 * 33] = 900.0f;
    m_pMap->UpdatePatchBounds();
    // Patch 0 covers vertices 0..16 x 0..16, patch 1 16..32 x 0..16.
    CTerrainPatch* p0 = m_pMap->GetPatch(0);
    CTerrainPatch* p1 = m_pMap->GetPatch(1);
    EXPECT_EQ(p0->m_fMinHeight, 0.0f);
    EXPECT_EQ(p0->m_fMaxHeight, 176.0f);
    EXPECT_EQ(p0->m_fMaxTop, 176.0f);
    EXPECT_EQ(p1->m_fMinHeight, 16.0f);
    EXPECT_EQ(p1->m_fMaxHeight, 192.0f);
    EXPECT_EQ(p1->m_fMaxTop, 900.0f);
    EXPECT_EQ(m_pMap->GetMinHeight(), 0.0f);
    EXPECT_EQ(m_pMap->GetMaxHeight(), 192.0f);
    // A new lowest height lowers the bound; raising the old lowest vertex
    // marks the bound stale.
    m_pMap->SetVertexHeight(20, 5, -7.0f);
    EXPECT_EQ(m_pMap->GetMinHeight(), -7.0f);
    EXPECT_EQ(p1->m_fMinHeight, -7.0f);
    m_pMap->SetVertexHeight(20, 5, 3.0f);
    // 1000000 is what the bound holds once its lowest vertex has been raised, not a height of the
    // map.
    EXPECT_EQ(m_pMap->GetMinHeight(), 1000000.0f);
    m_pMap->SetVertexHeight(32, 16, 500.0f);
    EXPECT_EQ(m_pMap->GetMaxHeight(), 500.0f);
    EXPECT_EQ(p1->m_fMaxHeight, 500.0f);
}

TEST_F(TerrainTest, RenderHeightFromTheCornerLayers)
{
    Make(16, 16, 16);
    // Layers 0 to 3 go round the cell: lower left, lower right, upper right, upper left. So the
    // cell (0, 0) takes layer 2 from vertex (1, 1) and layer 3 from (0, 1).
    SetCorner(0, 0, 0, 10.0f);
    SetCorner(1, 1, 0, 20.0f);
    SetCorner(3, 0, 1, 30.0f);
    SetCorner(2, 1, 1, 40.0f);
    EXPECT_EQ(m_pMap->GetTerrainHeight(0.0f, 0.0f), 10.0f);
    // Lower-left plane 10 + 10 fx + 20 fy; upper-right 10 + 10 fx + 20 fy
    // as well here, the four corners being coplanar.
    EXPECT_NEAR(m_pMap->GetTerrainHeight(100.0f, 50.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(m_pMap->GetTerrainHeight(150.0f, 100.0f), 27.5f, 1e-4f);
    // The logic heights ignore the corner layers.
    EXPECT_EQ(Height(100.0f, 50.0f), 0.0f);
    const Point3 kUp = m_pMap->GetTerrainNormal(100.0f, 50.0f);
    EXPECT_NEAR(kUp.z, 1.0f, 1e-6f);
}

// The exact heights and normals equal the binary32 oracle on 10^5 random
// points of a random grid with cliffs, heights2 and borders; the results are
// recorded for the cross-build comparison.
TEST_F(TerrainTest, ExactQueriesEqualTheBinary32Oracle)
{
    const int W = 32, H = 24;
    Make(W, H, 8);
    OracleGrid g;
    g.W = W;
    g.H = H;
    const int n = (W + 1) * (H + 1);
    g.h.resize(n);
    g.h2.resize(n);
    g.flags.assign(n, 0);
    g.packed.assign(3 * n, 0);
    g.cached.assign(n, false);
    DeterminismDraw draw(81u);
    float* pfTop = m_pMap->CreateHeights2Layer();
    for (int k = 0; k < n; k++)
    {
        // Each draw has its own statement and is made even when unused, so the sequence does not
        // shift with the values or the order of evaluation.
        const int iWhole = draw.Next() % 1800 - 300;
        const int iFraction = draw.Next();
        const int iTopKind = draw.Next() % 10;
        const int iTopOffset = draw.Next() % 400 - 100;
        const int iCliff = draw.Next() % 40;
        const float h = static_cast<float>(iWhole) + static_cast<float>(iFraction) / 32768.0f;
        // Seven kinds of ten leave the second height unset; the offset can be negative, so the
        // second height may also lie below the base.
        const float h2 = iTopKind < 7 ? -3.4028235e38f : h + static_cast<float>(iTopOffset);
        g.h[k] = h;
        g.h2[k] = h2;
        g.flags[k] = iCliff == 0 ? 0x100u : 0u;
        m_pMap->GetHeights()[k] = h;
        pfTop[k] = h2;
        m_pMap->GetFlags()[k] = g.flags[k];
    }
    m_pMap->ClearHeightCaches();

    DeterminismRecord record;
    // Start value of 64-bit FNV-1a, whose prime follows in the loop. The bytes are taken by
    // shifts, lowest first, so the hash does not depend on the machine's byte order.
    uint64_t uHash = 0xCBF29CE484222325ull;
    auto hash = [&uHash](float f) {
        const uint32_t u = std::bit_cast<uint32_t>(f);
        for (int b = 0; b < 4; b++)
        {
            uHash ^= (u >> (8 * b)) & 0xFFu;
            uHash *= 0x100000001B3ull;
        }
    };
    int nHeightMismatches = 0, nNormalMismatches = 0;
    const float fy99 = std::bit_cast<float>(0x3F7FFFFFu);
    for (int iPoint = 0; iPoint < 100000; iPoint++)
    {
        const int iKind = draw.Next() % 8;
        // Runs up to W, one past the last cell, so the clamping at the far border is tried too.
        const int iCellX = draw.Next() % (W + 1);
        const int iCellY = draw.Next() % (H + 1);
        const int iFracX = draw.Next();
        const int iFracY = draw.Next();
        const float fFracX = static_cast<float>(iFracX) / 32768.0f;
        const float fFracY = static_cast<float>(iFracY) / 32768.0f;
        float fx = fFracX, fy = fFracY;
        if (iKind == 1)
            fx = 0.0f, fy = 0.0f;  // a vertex
        else if (iKind == 2)
            fy = 1.0f - fx;  // the even diagonal
        else if (iKind == 3)
            fy = fx;  // the odd diagonal
        float x = static_cast<float>(iCellX * 200) + fx * 200.0f;
        float y = static_cast<float>(iCellY * 200) + fy * 200.0f;
        // fy = 0.99999994 survives only in the first row: further up the sum
        // rounds to the next row.
        if (iKind == 4)
            x = static_cast<float>(iCellX * 200), y = 200.0f * fy99;
        // A diagonal point can land on the row or column past the grid.
        const float fLimitX = static_cast<float>((W + 1) * 200) - 1.0f;
        const float fLimitY = static_cast<float>((H + 1) * 200) - 1.0f;
        // Keeps the cell index at W at most (6599 / 200 = 32); OracleVertexNormal does not clamp,
        // and 33 would leave its row.
        x = x > fLimitX ? fLimitX : x;
        y = y > fLimitY ? fLimitY : y;
        // Points just outside the map: the height clamps, the normal's cell
        // stays within [0, W] x [0, H].
        if (iKind == 5)
            x = -199.0f * fFracX;
        if (iKind == 6)
            y = static_cast<float>((H + 1) * 200) - 1.0f - fFracY;
        const float fHeight = MapF(m_pMap->GetGroundHeightExact(MapX(x), MapX(y)));
        const float fOracle = OracleHeight(g, x, y);
        nHeightMismatches += MapBits(fHeight) != MapBits(fOracle);
        // Map and model are asked for each point in step, so their normal caches pass from exact
        // to packed at the same moment.
        const Vec3 kNormal = m_pMap->GetTerrainNormalExact(MapX(x), MapX(y));
        const V3 kOracle = OracleTerrainNormal(g, x, y);
        nNormalMismatches += MapBits(MapF(kNormal.x)) != MapBits(kOracle.x) || MapBits(MapF(kNormal.y)) != MapBits(kOracle.y) ||
                             MapBits(MapF(kNormal.z)) != MapBits(kOracle.z);
        if (MapBits(fHeight) != MapBits(fOracle) && nHeightMismatches == 1)
            ADD_FAILURE() << "height at (" << x << ", " << y << "): " << fHeight << " oracle " << fOracle;
        hash(x);
        hash(y);
        hash(fHeight);
        hash(MapF(kNormal.x));
        hash(MapF(kNormal.y));
        hash(MapF(kNormal.z));
    }
    EXPECT_EQ(nHeightMismatches, 0);
    EXPECT_EQ(nNormalMismatches, 0);
    record.Add("heights_and_normals", uHash);
    WriteDeterminism(record);
}
