/*
 * Rays are sent at small grid maps, and the results of the pick, the terrain hit and the exact
 * terrain hit are compared with points worked out by hand or by a brute-force search. For the
 * random test, MakeHeightfield writes the same heights into the map and an OracleTerrain, DrawRay
 * takes rays from the same stream of draws, and Expected runs OracleRay twice to decide whether a
 * ray has a clear answer. Heights are written straight into the map's arrays, so the patch bounds
 * must be updated after the last write and before the next ray.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Src/Common/Map/IMapPickDebug.h"
#include "Src/Common/Map/MapRayPick.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiNode.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Each test builds its own map with Make, shapes it with Flat and SetHeight, and leaves the
// freeing to TearDown.
class MapRayPickTest : public testing::Test
{
protected:
    // Overwrites m_pMap without freeing what it held, so a test that needs a second map calls
    // FreeMap first, as the random test does between its two maps.
    void Make(int W, int H, int P)
    {
        m_pMap = MakeGridMap(W, H, P);
        m_W = W;
        m_H = H;
    }
    void TearDown() override
    {
        // The switch takes no map argument, so it outlives the map. Without this reset, a test
        // that turned it on would change the picks of the tests that run after it.
        SetMapPickIgnoresHeights2(false);
        FreeMap(m_pMap);
    }
    // Writes the plain height of vertex (i, j), stored row by row. It leaves the patch bounds as
    // they were, so a caller can set several vertices and then update the bounds once.
    void SetHeight(int i, int j, float h) { m_pMap->GetHeights()[i + j * m_pMap->GetRowStride()] = h; }
    // Sets the plain heights only and refreshes the bounds itself. A SetHeight that follows makes
    // those bounds stale again.
    void Flat(float h)
    {
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            m_pMap->GetHeights()[k] = h;
        m_pMap->UpdatePatchBounds();
    }

    // Being a member, it is destroyed after TearDown has run, so the host is still there while the
    // map is freed.
    HostScope m_Host;
    CMap* m_pMap = nullptr;
    int m_W = 0, m_H = 0;
};

// Allows 0.001 world units on each axis separately. pszWhat tells the forms apart in the failure
// text, since several of them are checked against the same point.
void ExpectNear(const Point3& kGot, double x, double y, double z, const char* pszWhat)
{
    EXPECT_NEAR(kGot.x, x, 1e-3) << pszWhat;
    EXPECT_NEAR(kGot.y, y, 1e-3) << pszWhat;
    EXPECT_NEAR(kGot.z, z, 1e-3) << pszWhat;
}

// ------------------------------------------------------------ the oracle
// Every triangle of every cell in double precision; the triangles are the
// terrain's: the diagonal from (1, 0) to (0, 1) when x and y have the same
// parity, else from (0, 0) to (1, 1).
struct OracleTerrain
{
    // Counts of cells, not vertices: a row holds W + 1 vertices. With W = 16, vertex (3, 2) is at
    // index 3 + 2 * 17 = 37 in both arrays.
    int W = 0, H = 0;
    std::vector<double> h;
    std::vector<double> h2;  // empty, or -inf where unset

    double Plain(int i, int j) const { return h[i + j * (W + 1)]; }
    // The larger value wins, so an unset vertex at -inf falls back to the plain height, and so
    // does a raised value that lies below the ground.
    double Raised(int i, int j) const
    {
        const double a = Plain(i, j);
        return h2.empty() ? a : std::max(a, h2[i + j * (W + 1)]);
    }
};

struct OracleHit
{
    // While bHit is false, t and p carry no meaning. HitTriangle therefore tests bHit before it
    // compares distances.
    bool bHit = false;
    double t = 0.0;
    double p[3] = {};
    // Near 1 when the ray meets the triangle head on, near 0 when it skims along it. Expected uses
    // this to leave out grazing rays.
    double cosine = 1.0;  // |normal . direction| at the hit
};

void Sub(const double* a, const double* b, double* r)
{
    for (int i = 0; i < 3; i++)
        r[i] = a[i] - b[i];
}
double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The result must not share storage with an input: r[0] is written before a[0] and b[0] are read
// for the other two components.
void Cross(const double* a, const double* b, double* r)
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

// Moeller-Trumbore, both faces; eps > 0 shrinks the triangle, eps < 0
// grows it.
void HitTriangle(const double* o, const double* d, const double* a, const double* b, const double* c, double eps,
                 OracleHit& best)
{
    // Solves o + t * d = a + u * e1 + v * e2, where u and v are the weights of corners b and c and
    // t is the distance in lengths of d.
    double e1[3], e2[3], p[3], s[3], q[3];
    Sub(b, a, e1);
    Sub(c, a, e2);
    Cross(d, e2, p);
    const double det = Dot(e1, p);
    // A ray parallel to the triangle's plane has no single meeting point, and the divisions below
    // would blow up. The edges here are 200 or longer, so with a unit direction this limit catches
    // only rays that are parallel to within rounding.
    if (std::fabs(det) < 1e-12)
        return;
    Sub(o, a, s);
    const double u = Dot(s, p) / det;
    Cross(s, e1, q);
    const double v = Dot(d, q) / det;
    // eps is a share of the triangle, not a length. With 1e-5 and an edge of 200 the border moves
    // by about 0.002 world units.
    if (u < eps || v < eps || u + v > 1.0 - eps)
        return;
    const double t = Dot(e2, q) / det;
    // Drops hits behind the origin and those no nearer than the best so far. Callers can thus pass
    // the same best through many triangles in any order and end with the nearest.
    if (t < 0.0 || (best.bHit && t >= best.t))
        return;
    double n[3];
    Cross(e1, e2, n);
    best.bHit = true;
    best.t = t;
    for (int i = 0; i < 3; i++)
        best.p[i] = o[i] + t * d[i];
    // Divided by both lengths, so neither the size of the triangle nor the length of the direction
    // affects it.
    best.cosine = std::fabs(Dot(n, d)) / std::sqrt(Dot(n, n) * Dot(d, d));
}

// z holds the four corner heights as z[dy][dx], row first. Both triangles are tried against the
// same best, so their order does not decide which hit is kept.
void HitCell(const double* o, const double* d, int x, int y, const double (*z)[2], double eps, OracleHit& best)
{
    auto P = [&](int dx, int dy, double* r) {
        // A cell is 200 world units wide on both axes, so cell (6, 2) begins at (1200, 400).
        r[0] = 200.0 * (x + dx);
        r[1] = 200.0 * (y + dy);
        r[2] = z[dy][dx];
    };
    double p00[3], p10[3], p01[3], p11[3];
    P(0, 0, p00), P(1, 0, p10), P(0, 1, p01), P(1, 1, p11);
    if (x % 2 == y % 2)
    {
        HitTriangle(o, d, p00, p01, p10, eps, best);
        HitTriangle(o, d, p11, p10, p01, eps, best);
    }
    else
    {
        HitTriangle(o, d, p00, p10, p11, eps, best);
        HitTriangle(o, d, p00, p11, p01, eps, best);
    }
}

// bPick: the mouse's surface (raised corners unless the raised cell spans
// 200 or more; the plain cell where the raised one is missed); else the
// vertex heights of kind -2.
OracleHit OracleRay(const OracleTerrain& g, const double* o, const double* d, bool bPick, double eps)
{
    OracleHit best;
    // Visits every cell of the grid with no walk along the ray and no bounds to skip by. That is
    // slow, but it cannot miss a cell in the way a traversal might.
    for (int y = 0; y < g.H; y++)
    {
        for (int x = 0; x < g.W; x++)
        {
            double plain[2][2], raised[2][2];
            // A cell counts as raised when at least one corner's raised height exceeds its plain
            // height. The span lo to hi is taken over the raised heights, which equal the plain
            // ones at unset corners.
            bool bRaised = false;
            double lo = 1e300, hi = -1e300;
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++)
                {
                    plain[dy][dx] = g.Plain(x + dx, y + dy);
                    raised[dy][dx] = g.Raised(x + dx, y + dy);
                    bRaised = bRaised || raised[dy][dx] > plain[dy][dx];
                    lo = std::min(lo, raised[dy][dx]);
                    hi = std::max(hi, raised[dy][dx]);
                }
            if (!bPick)
            {
                // This surface has no steepness rule and no fallback, so hits can go straight into
                // the overall best.
                HitCell(o, d, x, y, raised, eps, best);
                continue;
            }
            // The cell gets a result of its own because the fallback below depends on whether this
            // cell was missed. With the shared best, an earlier hit in another cell would suppress
            // it.
            OracleHit cell;
            // Corners at 100, 100, 100 and 400 span 300, so that cell is tested with its plain
            // heights only; corners at 100 and 150 span 50 and use the raised ones.
            if (bRaised && hi - lo < 200.0)
                HitCell(o, d, x, y, raised, eps, cell);
            // Reached for a cell with no raised corner, for one that is too steep, and for one
            // whose raised surface the ray missed.
            if (!cell.bHit)
                HitCell(o, d, x, y, plain, eps, cell);
            if (cell.bHit && (!best.bHit || cell.t < best.t))
                best = cell;
        }
    }
    return best;
}

// Takes one number from the stream and scales it so that 0 gives lo and 32767 gives hi. The order
// of the calls decides which value receives which number, so reordering them changes the whole
// test scene.
double Draw(DeterminismDraw& draw, double lo, double hi)
{
    const int n = draw.Next();
    return lo + (hi - lo) * n / 32767.0;
}

// A rough heightfield: smooth hills plus noise, and with bRaised a raised
// layer over a third of the vertices (some below the plain height, which
// is ignored).
void MakeHeightfield(CMap& kMap, OracleTerrain& g, DeterminismDraw& draw, bool bRaised)
{
    // Fills the map and the oracle side by side. The index below uses W + 1 as the row length for
    // both, so it relies on the map's rows being exactly that long.
    g.W = kMap.GetCellsX();
    g.H = kMap.GetCellsY();
    const int n = kMap.GetVertexCount();
    g.h.assign(n, 0.0);
    // Stays null on a map without raised heights. The loop leaves each vertex before it would
    // write through the pointer in that case.
    float* pfTop = bRaised ? kMap.CreateHeights2Layer() : nullptr;
    if (bRaised)
        g.h2.assign(n, -INFINITY);
    for (int j = 0; j <= g.H; j++)
    {
        for (int i = 0; i <= g.W; i++)
        {
            const int k = i + j * (g.W + 1);
            const double dHill = Draw(draw, 0.0, 1.0);
            const double dNoise = Draw(draw, -120.0, 120.0);
            // Rounded to float before it is stored on either side, so the oracle works with
            // exactly the map's height and not a more precise one. The values run from about -70
            // (250 - 200 - 120) to 570.
            const float h = static_cast<float>(250.0 + 200.0 * std::sin(i * 0.7) * std::cos(j * 0.45) * dHill + dNoise);
            kMap.GetHeights()[k] = h;
            g.h[k] = h;
            if (!bRaised)
                continue;
            // Both numbers are drawn before the kind is tested, so each vertex of a raised map
            // uses four draws whether or not it is raised.
            const int iKind = draw.Next() % 20;
            const double dRaise = Draw(draw, -40.0, 260.0);
            // Seven of twenty kinds get a raised value, from 40 below the plain height to 260
            // above it. Neighbours can therefore differ by 200 or more, which exercises the
            // steep-cell rule too.
            if (iKind < 7)
            {
                const float h2 = static_cast<float>(h + dRaise);
                pfTop[k] = h2;
                g.h2[k] = h2;
            }
        }
    }
    // Has to follow the last write to both layers, since the bounds were not kept up during the
    // loop.
    kMap.UpdatePatchBounds();
}

// Kept in float so that the map's functions and the oracle start from the same rounded ray.
struct TRay
{
    float o[3];
    float d[3];  // unit
};

TRay DrawRay(DeterminismDraw& draw, float fWorldX, float fWorldY)
{
    TRay r;
    // Of twenty kinds, fourteen come from above, three from below and three run nearly level. The
    // target may lie up to 100 outside the map, so some rays are meant to miss.
    const int iKind = draw.Next() % 20;
    double o[3], target[3];
    target[0] = Draw(draw, -100.0, fWorldX + 100.0);
    target[1] = Draw(draw, -100.0, fWorldY + 100.0);
    target[2] = Draw(draw, 0.0, 600.0);
    // Drawn ahead of the branches so that each kind of ray takes the same seven draws, and the
    // rays after it do not shift when a branch changes.
    const double ox = Draw(draw, -1.0, 1.0);
    const double oy = Draw(draw, -1.0, 1.0);
    const double oz = Draw(draw, 0.0, 1.0);
    if (iKind < 14)
    {
        // From above, some from beyond the map's sides.
        o[0] = target[0] + 1200.0 * ox;
        o[1] = target[1] + 1200.0 * oy;
        o[2] = 800.0 + 1200.0 * oz;
    }
    else if (iKind < 17)
    {
        // From below the ground, rising.
        o[0] = target[0] + 600.0 * ox;
        o[1] = target[1] + 600.0 * oy;
        // Between -600 and -300, well under the lowest height MakeHeightfield can produce, so the
        // ray does start below the ground.
        o[2] = -300.0 - 300.0 * oz;
    }
    else
    {
        // Nearly level.
        o[0] = target[0] + 1500.0 * ox;
        o[1] = target[1] + 1500.0 * oy;
        // At most 75 above or below the target, while the sideways distance can reach 1500 on each
        // axis.
        o[2] = target[2] + 150.0 * (oz - 0.5);
    }
    double d[3];
    for (int i = 0; i < 3; i++)
        d[i] = target[i] - o[i];
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; i++)
    {
        r.o[i] = static_cast<float>(o[i]);
        r.d[i] = static_cast<float>(d[i] / l);
    }
    return r;
}

// The values serve as indices into aResults and as the form number in the printed messages.
enum class EForm
{
    Pick,
    Hit,
    Exact
};

// Tallies for one form over both maps. nHits counts the hits the oracle expects, not those the map
// reported, and dWorst covers only rays on which both report a hit.
struct TFormResult
{
    int nChecked = 0, nHits = 0, nAmbiguous = 0, nWrong = 0;
    double dWorst = 0.0;
};

// The expected answer when the oracle's shrunk and grown triangles agree
// and the hit is not grazing; false: the ray is left out.
bool Expected(const OracleTerrain& g, const TRay& r, bool bPick, OracleHit& out)
{
    const double o[3] = {r.o[0], r.o[1], r.o[2]};
    const double d[3] = {r.d[0], r.d[1], r.d[2]};
    // A ray through the seam between two triangles slips past both shrunk ones but strikes a grown
    // one. Such a difference shows that rounding alone could decide the answer.
    const OracleHit strict = OracleRay(g, o, d, bPick, 1e-5);
    const OracleHit loose = OracleRay(g, o, d, bPick, -1e-5);
    if (strict.bHit != loose.bHit)
        return false;
    if (strict.bHit)
    {
        // The limit is on the squared distance, so the two points may be 0.0001 apart. A cosine
        // below 0.05 means the ray is within about 3 degrees of the surface, where a small height
        // error moves the hit about twenty times as far along the ray.
        const double dx = strict.p[0] - loose.p[0], dy = strict.p[1] - loose.p[1], dz = strict.p[2] - loose.p[2];
        if (dx * dx + dy * dy + dz * dz > 1e-8 || strict.cosine < 0.05)
            return false;
    }
    // Written only when the answer is clear; after a false return the caller's value is untouched.
    out = strict;
    return true;
}
} // namespace

TEST_F(MapRayPickTest, VerticalRayHitsTheCellBelowItsOrigin)
{
    Make(16, 16, 4);
    Flat(100.0f);
    // The vertex rises above the bounds that Flat computed, hence the second update.
    SetHeight(6, 2, 300.0f);
    m_pMap->UpdatePatchBounds();
    Point3 kPoint;
    // The ray falls at 1230 / 200 = 6.15 and 450 / 200 = 2.25, so in cell (6, 2).
    ASSERT_TRUE(MapPickRay(*m_pMap, Point3(1230.0f, 450.0f, 5000.0f), Point3(0.0f, 0.0f, -1.0f), FLT_MAX, kPoint));
    // Cell (6, 2) is even; (0.15, 0.25) lies in its triangle (00, 01, 10),
    // whose corner 00 is raised by 200.
    const double z = 300.0 - 200.0 * (0.15 + 0.25);
    ExpectNear(kPoint, 1230.0, 450.0, z, "pick");
    TGridCell kCell;
    ASSERT_TRUE(MapPickCell(*m_pMap, Point3(1230.0f, 450.0f, 5000.0f), Point3(0.0f, 0.0f, -1.0f), kCell));
    EXPECT_EQ(kCell, (TGridCell{6, 2}));
    // The direction has length 3 here, and the point must still be the one found with a unit
    // direction.
    ASSERT_TRUE(MapRayTerrainHit(*m_pMap, Point3(1230.0f, 450.0f, 5000.0f), Point3(0.0f, 0.0f, -3.0f), 10000.0f,
                                 kPoint));
    ExpectNear(kPoint, 1230.0, 450.0, z, "hit");
    // Straight up from above, or outside the map: nothing.
    EXPECT_FALSE(MapPickRay(*m_pMap, Point3(1234.0f, 567.0f, 5000.0f), Point3(0.0f, 0.0f, 1.0f), FLT_MAX, kPoint));
    EXPECT_FALSE(MapPickRay(*m_pMap, Point3(-10.0f, 567.0f, 5000.0f), Point3(0.0f, 0.0f, -1.0f), FLT_MAX, kPoint));
    // The origin lies inside the map, so only the zero direction can account for the miss.
    EXPECT_FALSE(MapPickRay(*m_pMap, Point3(10.0f, 10.0f, 5000.0f), Point3(0.0f, 0.0f, 0.0f), FLT_MAX, kPoint));
}

TEST_F(MapRayPickTest, RayFromOutsideIsClippedOntoTheMap)
{
    Make(16, 16, 4);
    Flat(100.0f);
    // From x = -1000 at height 600 toward (1000, 1600, 100): the plane z =
    // 100 is met at x = 1000.
    const Point3 kOrigin(-1000.0f, 1610.0f, 600.0f);
    const Point3 kDirection(2000.0f, 0.0f, -500.0f);
    Point3 kPoint;
    ASSERT_TRUE(MapPickRay(*m_pMap, kOrigin, kDirection, FLT_MAX, kPoint));
    ExpectNear(kPoint, 1000.0, 1610.0, 100.0, "pick");
    ASSERT_TRUE(MapRayTerrainHit(*m_pMap, kOrigin, kDirection, FLT_MAX, kPoint));
    ExpectNear(kPoint, 1000.0, 1610.0, 100.0, "hit");
    Vec3 kExact;
    const Vec3 kOriginExact{MapX(-1000.0f), MapX(1610.0f), MapX(600.0f)};
    // The same slope as kDirection, one down for four along, but shorter: 0.8 and -0.2 instead of
    // 2000 and -500.
    const Vec3 kDirectionExact{MapX(0.8f), MapX(0.0f), MapX(-0.2f)};
    ASSERT_TRUE(MapRayTerrainHitExact(*m_pMap, kOriginExact, kDirectionExact, MapX(FLT_MAX), kExact));
    ExpectNear(Point3(MapF(kExact.x), MapF(kExact.y), MapF(kExact.z)), 1000.0, 1610.0, 100.0, "exact");
    // Pointing away from the map, or level beside it: no hit.
    EXPECT_FALSE(MapPickRay(*m_pMap, kOrigin, Point3(-1.0f, 0.0f, -0.1f), FLT_MAX, kPoint));
    // Runs parallel to the map's side at x = -10 and so never enters it, although its height
    // equals that of the ground.
    EXPECT_FALSE(MapPickRay(*m_pMap, Point3(-10.0f, 50.0f, 100.0f), Point3(0.0f, 1.0f, 0.0f), FLT_MAX, kPoint));
    // Nearly level, meeting the ground at x = 2100 in the third patch: a
    // limit of 500 ends the walk after the first.
    const Point3 kLevel(1.0f, 0.0f, -0.0005f);
    EXPECT_FALSE(MapPickRay(*m_pMap, Point3(100.0f, 100.0f, 101.0f), kLevel, 500.0f, kPoint));
    ASSERT_TRUE(MapPickRay(*m_pMap, Point3(100.0f, 100.0f, 101.0f), kLevel, 5000.0f, kPoint));
    EXPECT_NEAR(kPoint.x, 2100.0f, 0.01f);
}

TEST_F(MapRayPickTest, CellAndRoundedVertexOfAHit)
{
    Make(16, 16, 4);
    Flat(0.0f);
    TGridCell kCell;
    const Point3 kDown(0.0f, 0.0f, -1.0f);
    // Rounding goes to the nearest vertex: 299 / 200 = 1.495 gives 1 and 101 / 200 = 0.505 gives
    // 1. Cutting off the fraction, as MapPickCell does, gives (1, 0) for the same point.
    ASSERT_TRUE(MapPickCellRounded(*m_pMap, Point3(299.0f, 101.0f, 1000.0f), kDown, kCell));
    EXPECT_EQ(kCell, (TGridCell{1, 1}));
    ASSERT_TRUE(MapPickCell(*m_pMap, Point3(299.0f, 101.0f, 1000.0f), kDown, kCell));
    EXPECT_EQ(kCell, (TGridCell{1, 0}));
    ASSERT_TRUE(MapPickCellRounded(*m_pMap, Point3(301.0f, 99.0f, 1000.0f), kDown, kCell));
    EXPECT_EQ(kCell, (TGridCell{2, 0}));
}

TEST_F(MapRayPickTest, RisingRayHitsTheUndersideOfTheGround)
{
    Make(16, 16, 4);
    Flat(100.0f);
    Point3 kPoint;
    const Point3 kOrigin(500.0f, 500.0f, -500.0f);
    // The ground is 600 above the origin, so the ray moves 600 * 0.1 = 60 in x and 600 * 0.2 = 120
    // in y on its way. It arrives from below, so back faces must count.
    const Point3 kDirection(0.1f, 0.2f, 1.0f);
    ASSERT_TRUE(MapPickRay(*m_pMap, kOrigin, kDirection, FLT_MAX, kPoint));
    ExpectNear(kPoint, 560.0, 620.0, 100.0, "pick");
    ASSERT_TRUE(MapRayTerrainHit(*m_pMap, kOrigin, kDirection, FLT_MAX, kPoint));
    ExpectNear(kPoint, 560.0, 620.0, 100.0, "hit");
}

TEST_F(MapRayPickTest, ThroughGridCornersTheWalkGoesOn)
{
    // A level ray along the diagonal passes exactly through the grid corners
    // (1, 1) and (2, 2); the ground rises to 1000 beyond the second.
    Make(16, 16, 4);
    Flat(0.0f);
    for (int j = 2; j <= 16; j++)
        SetHeight(3, j, 1000.0f);
    SetHeight(1, 3, 1000.0f);
    SetHeight(2, 3, 1000.0f);
    m_pMap->UpdatePatchBounds();
    // At a corner the ray crosses an x line and a y line at the same moment, where a walk could
    // stop or step into the wrong cell. The first cells are flat at 0, below the ray, so a hit is
    // only found if the walk gets past both corners.
    const Point3 kOrigin(100.0f, 100.0f, 10.0f);
    const Point3 kDirection(1.0f, 1.0f, 0.0f);
    Point3 kPick, kHit;
    ASSERT_TRUE(MapPickRay(*m_pMap, kOrigin, kDirection, FLT_MAX, kPick));
    ASSERT_TRUE(MapRayTerrainHit(*m_pMap, kOrigin, kDirection, FLT_MAX, kHit));
    Vec3 kExact;
    ASSERT_TRUE(MapRayTerrainHitExact(*m_pMap, Vec3{MapX(100.0f), MapX(100.0f), MapX(10.0f)},
                                      Vec3{MapX(1.0f), MapX(1.0f), MapX(0.0f)}, MapX(FLT_MAX), kExact));
    // Cell (2, 2) is even: its triangle (00, 01, 10) rises from 0 to 1000 at
    // (2, 3) and (3, 2); the ray at z = 10 meets it 1/100 of the way in.
    for (const Point3& kP : {kPick, kHit, Point3(MapF(kExact.x), MapF(kExact.y), MapF(kExact.z))})
        ExpectNear(kP, 401.0, 401.0, 10.0, "corner");
}

TEST_F(MapRayPickTest, TheNearerOfACellsTwoTrianglesWins)
{
    // Cell (0, 0) with a ridge along its diagonal from (1, 0) to (0, 1): a
    // ray coming down from the (1, 1) side meets the far slope, passes
    // under the ridge and comes out of the near one, which is the cell's
    // first triangle in test order.
    Make(16, 16, 4);
    Flat(0.0f);
    SetHeight(1, 0, 200.0f);
    SetHeight(0, 1, 200.0f);
    m_pMap->UpdatePatchBounds();
    const Point3 kOrigin(190.0f, 190.0f, 145.0f);
    // Each unit of t lowers s by 1 and z by 50. The far slope is met at t = 0.5 and the near one
    // at about t = 1.57, so taking the first triangle that is hit would give the wrong point.
    const Point3 kDirection(-100.0f, -100.0f, -50.0f);
    Point3 kPick, kHit;
    ASSERT_TRUE(MapPickRay(*m_pMap, kOrigin, kDirection, FLT_MAX, kPick));
    ASSERT_TRUE(MapRayTerrainHit(*m_pMap, kOrigin, kDirection, FLT_MAX, kHit));
    Vec3 kExact;
    ASSERT_TRUE(MapRayTerrainHitExact(*m_pMap, Vec3{MapX(190.0f), MapX(190.0f), MapX(145.0f)},
                                      Vec3{MapX(-100.0f), MapX(-100.0f), MapX(-50.0f)}, MapX(FLT_MAX), kExact));
    // The far slope z = 200 (2 - s), s = (x + y) / 200, meets the ray at
    // s = 1.4; the near one only at s = 1/3.
    for (const Point3& kP : {kPick, kHit, Point3(MapF(kExact.x), MapF(kExact.y), MapF(kExact.z))})
        ExpectNear(kP, 140.0, 140.0, 120.0, "nearer slope");
}

TEST_F(MapRayPickTest, Heights2RaisesThePickUnlessIgnoredOrTooSteep)
{
    Make(16, 16, 4);
    Flat(100.0f);
    float* pfTop = m_pMap->CreateHeights2Layer();
    const int S = m_pMap->GetRowStride();
    // All four corners of cell (4, 4) are set, so its raised surface is level at 150 and the pick
    // at its centre (900, 900) gives that height exactly.
    for (int j = 4; j <= 5; j++)
        for (int i = 4; i <= 5; i++)
            pfTop[i + j * S] = 150.0f;
    // A cell whose raised corner makes it span 200: its plain heights count.
    pfTop[10 + 10 * S] = 400.0f;
    m_pMap->UpdatePatchBounds();
    const Point3 kDown(0.0f, 0.0f, -1.0f);
    Point3 kPoint;
    ASSERT_TRUE(MapPickRay(*m_pMap, Point3(900.0f, 900.0f, 2000.0f), kDown, FLT_MAX, kPoint));
    EXPECT_FLOAT_EQ(kPoint.z, 150.0f);
    ASSERT_TRUE(MapPickRay(*m_pMap, Point3(1990.0f, 1990.0f, 2000.0f), kDown, FLT_MAX, kPoint));
    EXPECT_NEAR(kPoint.z, 100.0f, 1e-3);
    ASSERT_TRUE(MapRayTerrainHit(*m_pMap, Point3(1990.0f, 1990.0f, 2000.0f), kDown, FLT_MAX, kPoint));
    // Kind -2 keeps the raised corner: cell (9, 9)'s triangle (11, 10, 01).
    EXPECT_NEAR(kPoint.z, 100.0 + 300.0 * (0.95 + 0.95 - 1.0), 0.01);
    // The layer itself is left in place, so the drop back to 100 comes from the switch alone.
    SetMapPickIgnoresHeights2(true);
    ASSERT_TRUE(MapPickRay(*m_pMap, Point3(900.0f, 900.0f, 2000.0f), kDown, FLT_MAX, kPoint));
    EXPECT_FLOAT_EQ(kPoint.z, 100.0f);
}

TEST_F(MapRayPickTest, DebugGeometryReplacesTheLastPick)
{
    Make(16, 16, 4);
    Flat(100.0f);
    m_pMap->SetPickDebug(true, false);
    NiNode* pRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_DEBUG);
    ASSERT_NE(pRoot, nullptr);
    // Counted after debugging was turned on, so only what the picks themselves add is measured.
    const uint32_t nBefore = pRoot->GetChildCount();
    Point3 kPoint;
    ASSERT_TRUE(MapPickRay(*m_pMap, Point3(-500.0f, 900.0f, 400.0f), Point3(1.0f, 0.1f, -0.1f), FLT_MAX, kPoint));
    ASSERT_EQ(pRoot->GetChildCount(), nBefore + 1);
    NiNode* pFirst = static_cast<NiNode*>(pRoot->GetAt(nBefore));
    EXPECT_GT(pFirst->GetChildCount(), 2u);
    Point3 kAgain;
    ASSERT_TRUE(MapPickRay(*m_pMap, Point3(-500.0f, 900.0f, 400.0f), Point3(1.0f, 0.1f, -0.1f), FLT_MAX, kAgain));
    // One child more than before, not two: the second pick's geometry takes the place of the first
    // one's.
    EXPECT_EQ(pRoot->GetChildCount(), nBefore + 1);
    EXPECT_EQ(kAgain.x, kPoint.x);
    // Turning debugging off must also take away the geometry of the last pick and leave no debug
    // object on the map.
    m_pMap->SetPickDebug(false, false);
    EXPECT_EQ(pRoot->GetChildCount(), nBefore);
    EXPECT_EQ(m_pMap->GetPickDebug(), nullptr);
}

// 10,000 random rays on random heightfields, with and without "heights2",
// in all three forms against the oracle; the exact form's bits are recorded
// for the comparison between builds.
TEST_F(MapRayPickTest, RandomRaysMatchTheDoublePrecisionOracle)
{
    DeterminismRecord record;
    uint64_t uHash = 1469598103934665603ull;
    // Feeds the four bytes in from the lowest up, using shifts so that the machine's byte order
    // has no influence. The result depends on the order of the calls as well as on the values.
    auto Mix = [&uHash](uint32_t u) {
        for (int i = 0; i < 4; i++)
        {
            uHash ^= (u >> (8 * i)) & 0xFFu;
            uHash *= 1099511628211ull;
        }
    };
    const int RAYS_PER_MAP = 2500;
    TFormResult aResults[3];
    int nRecorded = 0;
    for (int iMap = 0; iMap < 2; iMap++)
    {
        const bool bRaised = iMap == 1;
        Make(16, 16, 4);
        // Each map has its own seed. Its heights and then its rays come from this one stream, so a
        // change in the number of draws per vertex also changes the rays.
        DeterminismDraw draw(9400u + iMap);
        OracleTerrain g;
        MakeHeightfield(*m_pMap, g, draw, bRaised);
        for (int iRay = 0; iRay < RAYS_PER_MAP; iRay++)
        {
            const TRay r = DrawRay(draw, 3200.0f, 3200.0f);
            const Point3 kOrigin(r.o[0], r.o[1], r.o[2]);
            const Point3 kDirection(r.d[0], r.d[1], r.d[2]);
            for (EForm eForm : {EForm::Pick, EForm::Hit, EForm::Exact})
            {
                TFormResult& res = aResults[static_cast<int>(eForm)];
                bool bHit = false;
                Point3 kPoint;
                if (eForm == EForm::Pick)
                    bHit = MapPickRay(*m_pMap, kOrigin, kDirection, FLT_MAX, kPoint);
                else if (eForm == EForm::Hit)
                    bHit = MapRayTerrainHit(*m_pMap, kOrigin, kDirection, FLT_MAX, kPoint);
                else
                {
                    Vec3 kExact;
                    bHit = MapRayTerrainHitExact(*m_pMap, Vec3{MapX(r.o[0]), MapX(r.o[1]), MapX(r.o[2])},
                                                 Vec3{MapX(r.d[0]), MapX(r.d[1]), MapX(r.d[2])}, MapX(FLT_MAX),
                                                 kExact);
                    kPoint = Point3(MapF(kExact.x), MapF(kExact.y), MapF(kExact.z));
                    // Misses go into the hash too, and so do rays the oracle later leaves out,
                    // because this comes before the call to Expected.
                    Mix(bHit ? 1u : 0u);
                    if (bHit)
                    {
                        Mix(MapBits(kPoint.x));
                        Mix(MapBits(kPoint.y));
                        Mix(MapBits(kPoint.z));
                        // The first sixteen hits are recorded by name so that a difference can be
                        // traced to a ray; the hash stands for the rest.
                        if (nRecorded < 16)
                        {
                            const std::string strName = "ray" + std::to_string(iMap) + "_" + std::to_string(iRay);
                            record.Add((strName + ".x").c_str(), kPoint.x);
                            record.Add((strName + ".y").c_str(), kPoint.y);
                            record.Add((strName + ".z").c_str(), kPoint.z);
                            nRecorded++;
                        }
                    }
                }
                OracleHit expected;
                // The pick is held to the mouse's surface and the other two forms to the raised
                // heights, so a ray may be clear for one form and left out for another.
                if (!Expected(g, r, eForm == EForm::Pick, expected))
                {
                    res.nAmbiguous++;
                    continue;
                }
                res.nChecked++;
                res.nHits += expected.bHit;
                bool bRight = bHit == expected.bHit;
                if (bRight && bHit)
                {
                    const double dErr = std::max({std::fabs(kPoint.x - expected.p[0]), std::fabs(kPoint.y - expected.p[1]),
                                                  std::fabs(kPoint.z - expected.p[2])});
                    res.dWorst = std::max(res.dWorst, dErr);
                    bRight = dErr <= 1e-3;
                }
                // Counts each wrong answer but prints only the first five of a form, which keeps a
                // broken build's output readable.
                if (!bRight && res.nWrong++ < 5)
                {
                    ADD_FAILURE() << "form " << static_cast<int>(eForm) << " map " << iMap << " ray " << iRay
                                  << ": origin " << r.o[0] << " " << r.o[1] << " " << r.o[2] << " dir " << r.d[0]
                                  << " " << r.d[1] << " " << r.d[2] << " got " << bHit << " (" << kPoint.x << " "
                                  << kPoint.y << " " << kPoint.z << ") expected " << expected.bHit << " ("
                                  << expected.p[0] << " " << expected.p[1] << " " << expected.p[2] << ")";
                }
            }
        }
        FreeMap(m_pMap);
    }
    for (int i = 0; i < 3; i++)
    {
        const TFormResult& res = aResults[i];
        EXPECT_EQ(res.nWrong, 0) << "form " << i;
        // The oracle decides nearly every ray, and most rays hit.
        EXPECT_LT(res.nAmbiguous, 2 * RAYS_PER_MAP / 100) << "form " << i;
        EXPECT_GT(res.nHits, res.nChecked / 2) << "form " << i;
        std::printf("form %d: %d rays checked, %d hits, %d left to the tolerance, worst error %.6f\n", i,
                    res.nChecked, res.nHits, res.nAmbiguous, res.dWorst);
    }
    record.Add("exact_hits_hash", uHash);
    WriteDeterminism(record);
}
