// The free-place search on rings and the map's random draws: sample places
// worked out in double precision from the start angle that a second
// generator of the same seed draws, the search record kept by the map, and a
// brute-force oracle over every cell centre of the ring area.
#include "Src/Common/Collisions/FreePlaceSearch.h"

#include <cmath>

#include "Src/Common/Map/MapGrid.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/World/PlacementFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
constexpr double kFreePlaceTwoPi = 6.283185307179586;

// The start angle a search draws from a generator's number.
double FreePlaceStartAngle(uint32_t n)
{
    return static_cast<double>(n % 1000001u) / 1000000.0 * kFreePlaceTwoPi;
}

class FreePlaceSearchTest : public PlacementFixture
{
protected:
    void SetUp() override
    {
        PlacementFixture::SetUp();
        m_kReference.Seed(4711);
    }
    bool Find(double x, double y, double r, double dMin, double dMax, uint32_t uFlags = 0, double dClearance = 0)
    {
        return FindFreePlace(*m_pMap, MoveV(x, y, 0), MoveX(r), m_kResult, MoveX(dMin), MoveX(dMax),
                             MoveX(dClearance), uFlags, nullptr, nullptr);
    }
    // The result lies on the ring of radius rho around (x, y) at angle a
    // (sine along x, cosine along y).
    void ExpectOnRing(double x, double y, double dRho, double a, const char* pszWhat)
    {
        EXPECT_NEAR(MoveD(m_kResult.x), x + std::sin(a) * dRho, 0.05) << pszWhat;
        EXPECT_NEAR(MoveD(m_kResult.y), y + std::cos(a) * dRho, 0.05) << pszWhat;
    }
    // The map's next number is the reference's: both made the same draws.
    void ExpectSameDraws()
    {
        EXPECT_EQ(m_pMap->GetRandomQuiet()->Next(), m_kReference.Next());
    }
    void BuildMesh() { m_pMap->BuildNavMesh(false); }
    void Block(int i, int j) { m_pMap->SetCellWalkable(TGridCell{i, j}, false); }

    CQMTRandom m_kReference;
    Vec3 m_kResult{};
};
}  // namespace

TEST(RandomRangeF, TheMapGeneratorsDrawsStayInRange)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(8, 8, 8);
    pMap->GetRandomQuiet()->Seed(99);
    bool bInside = true;
    for (int i = 0; i < 1000000 && bInside; ++i)
    {
        const float f = RandomRangeF(*pMap->BindRandom("test", 1), -3.0f, 5.0f);
        bInside = f >= -3.0f && f <= 5.0f;
    }
    EXPECT_TRUE(bInside);
    FreeMap(pMap);
}

TEST_F(FreePlaceSearchTest, ThePointFirstThenRingsSampledFromOneStartAngle)
{
    BuildMesh();
    // Nothing near: the point itself, on the ground.
    const double a1 = FreePlaceStartAngle(m_kReference.Next());
    ASSERT_TRUE(Find(1000, 1000, 10, 0, 1000));
    EXPECT_EQ(MoveD(m_kResult.x), 1000.0);
    EXPECT_EQ(MoveD(m_kResult.y), 1000.0);
    EXPECT_EQ(MoveD(m_kResult.z), 0.0);
    (void)a1;

    // The point blocked: the first sample of ring 100.
    const double a2 = FreePlaceStartAngle(m_kReference.Next());
    Sphere(1000, 3000, 0, 20);
    ASSERT_TRUE(Find(1000, 3000, 10, 0, 1000));
    ExpectOnRing(1000, 3000, 100, a2, "first sample of ring 100");

    // That sample blocked too: the next one, a quarter of pi on.
    const double a3 = FreePlaceStartAngle(m_kReference.Next());
    Sphere(1000, 5000, 0, 20);
    Sphere(1000 + 100 * std::sin(a3), 5000 + 100 * std::cos(a3), 0, 20);
    ASSERT_TRUE(Find(1000, 5000, 10, 0, 1000));
    ExpectOnRing(1000, 5000, 100, a3 + std::atan2(100.0, 100.0), "second sample of ring 100");

    // On ring 1000 the step is atan2(100, 1000), about 0.0997.
    const double a4 = FreePlaceStartAngle(m_kReference.Next());
    Sphere(3200 + 1000 * std::sin(a4), 3200 + 1000 * std::cos(a4), 0, 20);
    ASSERT_TRUE(Find(3200, 3200, 10, 1000, 1000));
    ExpectOnRing(3200, 3200, 1000, a4 + std::atan2(100.0, 1000.0), "second sample of ring 1000");
    ExpectSameDraws();
}

TEST_F(FreePlaceSearchTest, SamplesClampOntoTheShrunkenRectangle)
{
    // Radius 10 and clearance 20: the map's 6400 square shrunk by 130.
    ASSERT_TRUE(Find(50, 3200, 10, 0, 0, FREE_PLACE_NO_NAVMESH, 20));
    EXPECT_EQ(MoveD(m_kResult.x), 130.0);
    EXPECT_EQ(MoveD(m_kResult.y), 3200.0);
    ASSERT_TRUE(Find(3200, 6399, 10, 0, 0, FREE_PLACE_NO_NAVMESH, 20));
    EXPECT_EQ(MoveD(m_kResult.x), 3200.0);
    EXPECT_EQ(MoveD(m_kResult.y), 6270.0);
    // Rings reaching over the edge, the point blocked: every sample inside
    // the rectangle.
    Sphere(130, 1000, 0, 100);
    for (double dRing : {200.0, 300.0})
    {
        ASSERT_TRUE(Find(130, 1000, 10, dRing, dRing, FREE_PLACE_NO_NAVMESH, 20));
        EXPECT_GE(MoveD(m_kResult.x), 130.0);
    }
}

TEST_F(FreePlaceSearchTest, TheMapRemembersTheRingOfTheLastSearch)
{
    BuildMesh();
    // A blocker of radius 250 leaves rings 0 to 200 no room for radius 10.
    PlacementObject* pWide = Sphere(5000, 5000, 0, 250);
    const double a = FreePlaceStartAngle(m_kReference.Next());
    ASSERT_TRUE(Find(5000, 5000, 10, 0, 2000));
    ExpectOnRing(5000, 5000, 300, a, "first call");
    EXPECT_EQ(MoveD(m_pMap->GetFreePlaceCache().m_xRing), 300.0);

    // Without the blocker the point would be free; an identical call goes on
    // at ring 300 with the same angle and draws nothing, and so does one for
    // a larger radius.
    pWide->SetSilent(true);
    ASSERT_TRUE(Find(5000, 5000, 10, 0, 2000));
    ExpectOnRing(5000, 5000, 300, a, "identical call");
    ASSERT_TRUE(Find(5000, 5000, 20, 0, 2000));
    ExpectOnRing(5000, 5000, 300, a, "larger radius");
    ExpectSameDraws();

    // A smaller radius starts over with a fresh angle, at the point.
    m_kReference.Next();
    ASSERT_TRUE(Find(5000, 5000, 15, 0, 2000));
    EXPECT_EQ(MoveD(m_kResult.x), 5000.0);
    EXPECT_EQ(MoveD(m_kResult.y), 5000.0);
    ExpectSameDraws();

    // Minimum beyond maximum: false at once, the maximum remembered.
    m_kReference.Next();
    EXPECT_FALSE(Find(5000, 5000, 10, 500, 300));
    EXPECT_EQ(MoveD(m_pMap->GetFreePlaceCache().m_xRing), 300.0);
    ExpectSameDraws();
}

TEST_F(FreePlaceSearchTest, ANewMapAndALoadedOneStartWithAnEmptyRecord)
{
    const Vec3 p = MoveV(2000, 2000, 0);
    Vec3 kResult;
    ASSERT_TRUE(FindFreePlace(*m_pMap, p, MoveX(10), kResult, g_fixpZero, MoveX(500), g_fixpZero,
                              FREE_PLACE_NO_NAVMESH, nullptr, nullptr));
    m_kReference.Next();
    ExpectSameDraws();

    // A second map seeded alike: the same call draws its own angle.
    CMap* pOther = MakeGridMap(32, 32, 8);
    pOther->GetRandomQuiet()->Seed(4711);
    ASSERT_TRUE(FindFreePlace(*pOther, p, MoveX(10), kResult, g_fixpZero, MoveX(500), g_fixpZero,
                              FREE_PLACE_NO_NAVMESH, nullptr, nullptr));
    CQMTRandom kFresh;
    kFresh.Seed(4711);
    kFresh.Next();
    EXPECT_EQ(pOther->GetRandomQuiet()->Next(), kFresh.Next());
    FreeMap(pOther);

    // A map or saved game loaded into the map: the next identical call draws
    // once.
    ASSERT_TRUE(FindFreePlace(*m_pMap, p, MoveX(10), kResult, g_fixpZero, MoveX(500), g_fixpZero,
                              FREE_PLACE_NO_NAVMESH, nullptr, nullptr));
    // (This host has no terrain set, so the load is refused after its
    // start; the record is emptied before anything is read.)
    EXPECT_TRUE(m_pMap->GetFreePlaceCache().m_bValid);
    CQVarObjectPtr spSaved(new CQVarTree);
    ASSERT_TRUE(m_pMap->Save(*spSaved));
    m_pMap->Load(*spSaved);
    EXPECT_FALSE(m_pMap->GetFreePlaceCache().m_bValid);
    ASSERT_TRUE(FindFreePlace(*m_pMap, p, MoveX(10), kResult, g_fixpZero, MoveX(500), g_fixpZero,
                              FREE_PLACE_NO_NAVMESH, nullptr, nullptr));
    m_kReference.Next();
    ExpectSameDraws();
}

TEST_F(FreePlaceSearchTest, TheMeshTestsAndTheStraightWalk)
{
    // A closed square of blocked cells around cell 16 (cells 14 and 18 of
    // rows and columns 14 to 18), and a blocked 3 x 3 block at cell 5.
    for (int k = 14; k <= 18; ++k)
    {
        Block(k, 14);
        Block(k, 18);
        Block(14, k);
        Block(18, k);
    }
    for (int i = 4; i <= 6; ++i)
        for (int j = 4; j <= 6; ++j)
            Block(i, j);
    BuildMesh();

    // Ring 600 around (3300, 3300) lies outside the square or on it.
    ASSERT_TRUE(Find(3300, 3300, 10, 600, 600));
    EXPECT_NEAR(std::hypot(MoveD(m_kResult.x) - 3300, MoveD(m_kResult.y) - 3300), 600.0, 0.05);
    EXPECT_FALSE(m_pMap->GetCellFlags(m_pMap->PointToCellExact(m_kResult)) & CELL_BLOCKED);
    // A straight walk out of the square crosses blocked ground.
    EXPECT_FALSE(Find(3300, 3300, 10, 600, 600, FREE_PLACE_STRAIGHT_WALK));
    ASSERT_TRUE(Find(3300, 3300, 10, 0, 600, FREE_PLACE_STRAIGHT_WALK));
    EXPECT_EQ(MoveD(m_kResult.x), 3300.0);

    // Inside the blocked block no polygon is open, unless the mesh is left out.
    EXPECT_FALSE(Find(1100, 1100, 10, 0, 100));
    EXPECT_TRUE(Find(1100, 1100, 10, 0, 100, FREE_PLACE_NO_NAVMESH));
}

// ------------------------------------------------------------------ oracle

namespace
{
struct TOracleObject
{
    double x, y, r;
};

// The oracle's own flatness: over the vertices of the cells under the square
// of half side e around (x, y), in double precision.
double OracleSpread(const BaseMap& kMap, double x, double y, double e)
{
    auto Cell = [](double v, int iMax) { return std::clamp(static_cast<int>(std::trunc(v / 200.0)), 0, iMax); };
    double dLow = 1e30, dHigh = -1e30;
    for (int j = Cell(y - e, kMap.GetCellsY()); j <= Cell(y + e, kMap.GetCellsY()); ++j)
        for (int i = Cell(x - e, kMap.GetCellsX()); i <= Cell(x + e, kMap.GetCellsX()); ++i)
        {
            const double h = kMap.GetHeights()[kMap.VertexIndex(i, j)];
            dLow = std::min(dLow, h);
            dHigh = std::max(dHigh, h);
        }
    return dHigh - dLow;
}

bool OracleOpenCell(const BaseMap& kMap, double x, double y)
{
    const TGridCell kCell{static_cast<int>(x / 200.0), static_cast<int>(y / 200.0)};
    return !(kMap.GetCellFlags(kCell) & CELL_BLOCKED);
}
}  // namespace

TEST_F(FreePlaceSearchTest, AgreesWithABruteForceOracle)
{
    DeterminismRecord kRecord;
    DeterminismDraw kDraw(20261217);
    int iFound = 0, iFailed = 0;
    for (int iScene = 0; iScene < 40; ++iScene)
    {
        SCOPED_TRACE(iScene);
        TearDown();
        SetUp();
        // Blocked cells, hills of 0, 55 or 110 (no polygon steeper than
        // class 8) and sphere objects.
        const int iBlockedPercent = kDraw.Next() % 100;
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i)
            {
                const int iRoll = kDraw.Next() % 100;
                if (iRoll < iBlockedPercent)
                    Block(i, j);
            }
        const bool bHills = kDraw.Next() % 2 == 0;
        for (int j = 0; bHills && j <= 32; ++j)
            for (int i = 0; i <= 32; ++i)
            {
                const int iLevel = kDraw.Next() % 3;
                SetHeight(i, j, 55.0 * iLevel);
            }
        std::vector<TOracleObject> vecObjects;
        const int nObjects = kDraw.Next() % 120;
        for (int k = 0; k < nObjects; ++k)
        {
            const double x = 2000 + kDraw.Next() % 2400;
            const double y = 2000 + kDraw.Next() % 2400;
            const double r = 20 + kDraw.Next() % 60;
            Sphere(x, y, 0, r);
            vecObjects.push_back({x, y, r});
        }
        BuildMesh();
        const double px = 2800 + kDraw.Next() % 800;
        const double py = 2800 + kDraw.Next() % 800;
        const double r = 10 + kDraw.Next() % 30;
        const double dClearance = kDraw.Next() % 20;
        const double dMax = 100 + 100 * (kDraw.Next() % 10);
        const double q = r + dClearance;

        const bool bFound = Find(px, py, r, 0, dMax, 0, dClearance);
        kRecord.Add("found", bFound ? 1 : 0);
        if (bFound)
        {
            ++iFound;
            const double x = MoveD(m_kResult.x), y = MoveD(m_kResult.y), z = MoveD(m_kResult.z);
            kRecord.Add("x", m_kResult.x.m_uBits);
            kRecord.Add("y", m_kResult.y.m_uBits);
            EXPECT_LE(std::hypot(x - px, y - py), dMax + 0.01);
            EXPECT_TRUE(OracleOpenCell(*m_pMap, x, y));
            for (const TOracleObject& o : vecObjects)
                EXPECT_GT(std::sqrt((x - o.x) * (x - o.x) + (y - o.y) * (y - o.y) + z * z), o.r + q);
            EXPECT_LE(OracleSpread(*m_pMap, x, y, r + 100), 100.0);
            continue;
        }
        ++iFailed;
        // Samples lie about 100 apart, so a point whose whole disc of 100
        // passes the tests cannot be missed: there is none within
        // rho max - 100 (and inside the shrunken rectangle).
        const double dLimit = 6400 - (q + 100);
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i)
            {
                const double cx = 200 * i + 100, cy = 200 * j + 100;
                if (std::hypot(cx - px, cy - py) > dMax - 100 || cx - 100 < q + 100 || cy - 100 < q + 100 ||
                    cx + 100 > dLimit || cy + 100 > dLimit)
                    continue;
                bool bFree = OracleOpenCell(*m_pMap, cx, cy);
                for (const TOracleObject& o : vecObjects)
                    bFree = bFree && std::hypot(cx - o.x, cy - o.y) > o.r + q + 100;
                // Every sample in the disc sees the vertices of cells i - 1
                // to i + 1 (half side r + 100 < 200).
                bFree = bFree && OracleSpread(*m_pMap, cx, cy, 150) <= 100.0;
                EXPECT_FALSE(bFree) << "free cell " << i << ", " << j;
            }
    }
    EXPECT_GT(iFound, 0);
    EXPECT_GT(iFailed, 0);
    kRecord.Add("next_draw", m_pMap->GetRandomQuiet()->Next());
    WriteDeterminism(kRecord);
}
