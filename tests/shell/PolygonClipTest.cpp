/*
 * Tests the clipping of polygons and polygon lists by a plane, the segment intersection and the
 * joining of cut segments into an outline. Small hand-made shapes pin exact results, including the
 * order of the vertices. Random convex polygons are then clipped in float and compared by area
 * with ClipDouble, a separate double-precision clip. In both clips the side where the normal's dot
 * product exceeds the plane's constant is the one kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/scene/NiPlane.h"
#include "library/shell/PolygonClip.h"

namespace
{
// With this normal and constant a point's distance from the plane is simply its z.
const Plane g_kUp(Point3(0, 0, 1), 0.0f);

TPolygon Polygon(std::initializer_list<Point3> kPoints)
{
    return TPolygon(kPoints.begin(), kPoints.end());
}

TEST(ClipPolygon, WholeCutAwayAndOnThePlane)
{
    TPolygon kClipped, kCut;
    // In front: whole, from the second vertex on.
    ClipPolygon(Polygon({{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}), g_kUp, kClipped, kCut);
    EXPECT_EQ(kClipped, Polygon({{1, 0, 1}, {0, 1, 2}, {0, 0, 1}}));
    EXPECT_TRUE(kCut.empty());
    // Behind: nothing.
    ClipPolygon(Polygon({{0, 0, -1}, {1, 0, -1}, {0, 1, -2}}), g_kUp, kClipped, kCut);
    EXPECT_TRUE(kClipped.empty());
    EXPECT_TRUE(kCut.empty());
    // A vertex on the plane makes no crossing on its edges; the edge from
    // (1, 0, 1) to (1, 0, -1) crosses at (1, 0, 0).
    ClipPolygon(Polygon({{0, 0, 0}, {1, 0, 1}, {1, 0, -1}}), g_kUp, kClipped, kCut);
    // Going round the edges, the first yields its end (1, 0, 1), the second its crossing (1, 0,
    // 0), and the third its end (0, 0, 0), which lies on the plane and is kept.
    EXPECT_EQ(kClipped, Polygon({{1, 0, 1}, {1, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(kCut, Polygon({{1, 0, 0}}));
    // Too few vertices.
    ClipPolygon(Polygon({{0, 0, 1}, {1, 0, 1}}), g_kUp, kClipped, kCut);
    // kClipped still held three vertices from the call before, so this also shows that a refused
    // polygon empties the output.
    EXPECT_TRUE(kClipped.empty());
}

TEST(IntersectSegmentPlane, StrictSidesAndParallelSegments)
{
    Point3 kPoint;
    ASSERT_TRUE(IntersectSegmentPlane(g_kUp, Point3(0, 0, -1), Point3(2, 0, 3), kPoint, 0.0001f));
    // z runs from -1 to 3, so the plane is met a quarter of the way along, where x is 2 / 4 = 0.5.
    EXPECT_EQ(kPoint, Point3(0.5f, 0, 0));
    // A segment that starts on the plane does not count as crossing it.
    EXPECT_FALSE(IntersectSegmentPlane(g_kUp, Point3(0, 0, 0), Point3(2, 0, 3), kPoint, 0.0001f));
    EXPECT_FALSE(IntersectSegmentPlane(g_kUp, Point3(0, 0, 1), Point3(2, 0, 3), kPoint, 0.0001f));
    // The ends are on opposite sides but only 0.00004 away from the plane, within the 0.0001
    // passed as tolerance, so the nearly parallel segment is refused.
    EXPECT_FALSE(IntersectSegmentPlane(g_kUp, Point3(0, 0, -0.00004f), Point3(9, 0, 0.00004f), kPoint, 0.0001f));
}

// The six faces of the cube [-1, 1]^3, each a quad.
TPolygonList Cube()
{
    TPolygonList kFaces;
    for (int iAxis = 0; iAxis < 3; iAxis++)
    {
        for (float fSide : {-1.0f, 1.0f})
        {
            TPolygon kFace;
            const float af[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& a : af)
            {
                float ac[3];
                // The fixed coordinate goes to iAxis and the corner pair to the next two axes,
                // wrapping round. For iAxis 1, y is the side, z takes a[0] and x takes a[1].
                // Opposite faces list their corners in the same order, so the faces do not all
                // wind the same way seen from outside.
                ac[iAxis] = fSide;
                ac[(iAxis + 1) % 3] = a[0];
                ac[(iAxis + 2) % 3] = a[1];
                kFace.push_back(Point3(ac[0], ac[1], ac[2]));
            }
            kFaces.push_back(kFace);
        }
    }
    return kFaces;
}

TEST(ClipPolygonList, CubeCutThroughItsMiddle)
{
    TPolygonList kResult;
    ClipPolygonList(Cube(), g_kUp, kResult);
    // The face at z = -1 disappears, the one at z = 1 stays whole and the four sides are halved;
    // with the cap that makes six.
    ASSERT_EQ(kResult.size(), 6u);
    // The cap comes last and is checked on its own below.
    for (size_t i = 0; i + 1 < kResult.size(); i++)
        for (const Point3& kP : kResult[i])
            EXPECT_GE(kP.z, 0.0f);
    const TPolygon& kCap = kResult.back();
    // The cap is a closed outline: four corners and the first one again.
    ASSERT_EQ(kCap.size(), 5u);
    EXPECT_EQ(kCap.front(), kCap.back());
    std::vector<std::pair<float, float>> kCorners;
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(kCap[i].z, 0.0f);
        EXPECT_EQ(std::fabs(kCap[i].x), 1.0f);
        EXPECT_EQ(std::fabs(kCap[i].y), 1.0f);
        kCorners.push_back({kCap[i].x, kCap[i].y});
        // Consecutive cap points are neighbouring corners.
        EXPECT_EQ((kCap[i + 1] - kCap[i]).SqrLength(), 4.0f);
    }
    std::sort(kCorners.begin(), kCorners.end());
    // After sorting, equal corners would be adjacent, so unique returns the end only if all four
    // differ.
    EXPECT_EQ(std::unique(kCorners.begin(), kCorners.end()), kCorners.end());

    // A plane that misses the cube leaves the faces and makes no cap.
    ClipPolygonList(Cube(), Plane(Point3(0, 0, 1), -5.0f), kResult);
    // The distance is z + 5 here, so all vertices are in front. These six are the cube's own
    // faces, while the six above were five faces and a cap.
    EXPECT_EQ(kResult.size(), 6u);
    ClipPolygonList(Cube(), Plane(Point3(0, 0, 1), 5.0f), kResult);
    // With the constant at 5 the distance is z - 5, negative for the whole cube.
    EXPECT_TRUE(kResult.empty());
}

TEST(JoinSegments, ChainsBackwardsWithinTheThreshold)
{
    TPolygonList kCuts = {Polygon({{0, 0, 0}, {1, 0, 0}}), Polygon({{5, 5, 5}}), Polygon({{1.05f, 0, 0}, {1, 1, 0}}),
                          Polygon({{9, 9, 9}, {0, 0.09f, 0}}), Polygon({{3, 3, 3}})};
    TPolygon kOutline;
    JoinSegments(kCuts, kOutline, 0.1f);
    // Starts with the last two-point cut, continues by either end.
    EXPECT_EQ(kOutline, Polygon({{9, 9, 9}, {0, 0.09f, 0}, {1, 0, 0}, {1, 1, 0}}));
    TPolygonList kNone = {Polygon({{1, 1, 1}})};
    JoinSegments(kNone, kOutline, 0.1f);
    // With no two-point cut there is nothing to start from, and the outline of the call before is
    // cleared.
    EXPECT_TRUE(kOutline.empty());
}

// Double-precision clip of a convex polygon and its area.
struct DPoint
{
    double x, y, z;
};

// Sums the cross products of consecutive vertices and takes half the length of the sum, which
// gives the area of a flat polygon whatever its orientation in space. Fewer than three vertices
// sum to zero.
double Area(const std::vector<DPoint>& kPoly)
{
    double adSum[3] = {0, 0, 0};
    for (size_t i = 0; i < kPoly.size(); i++)
    {
        const DPoint& a = kPoly[i];
        const DPoint& b = kPoly[(i + 1) % kPoly.size()];
        adSum[0] += a.y * b.z - a.z * b.y;
        adSum[1] += a.z * b.x - a.x * b.z;
        adSum[2] += a.x * b.y - a.y * b.x;
    }
    return 0.5 * std::sqrt(adSum[0] * adSum[0] + adSum[1] * adSum[1] + adSum[2] * adSum[2]);
}

// Walks the edges and emits the crossing, if there is one, before the edge's end if that is kept.
// The result can have fewer than three vertices, which Area counts as nothing.
std::vector<DPoint> ClipDouble(const std::vector<DPoint>& kPoly, const DPoint& kN, double dC)
{
    std::vector<DPoint> kOut;
    auto Dist = [&](const DPoint& p) { return kN.x * p.x + kN.y * p.y + kN.z * p.z - dC; };
    for (size_t i = 0; i < kPoly.size(); i++)
    {
        const DPoint& a = kPoly[i];
        const DPoint& b = kPoly[(i + 1) % kPoly.size()];
        const double da = Dist(a), db = Dist(b);
        // The signs differ, so da - db cannot be zero. If a lies on the plane and b behind it, t
        // is 0 and a is emitted a second time, which adds no area.
        if ((da < 0) != (db < 0))
        {
            const double t = da / (da - db);
            kOut.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
        }
        if (db >= 0)
            kOut.push_back(b);
    }
    return kOut;
}

TEST(ClipPolygon, RandomConvexPolygonsKeepTheAreaOfADoubleClip)
{
    // The fixed seed repeats the same generator sequence on each run, so a failing case number can
    // be found again.
    std::mt19937 kRandom(6111);
    std::uniform_real_distribution<float> kUnit(-1.0f, 1.0f);
    const double dPi = 3.14159265358979323846;
    int iCut = 0;
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        // Points on a circle at sorted angles in a random plane.
        Point3 kU(kUnit(kRandom), kUnit(kRandom), kUnit(kRandom));
        kU.Unitize();
        // The cross product makes kV perpendicular to kU, so the two span the plane of the circle.
        // Parallel inputs would leave no direction, and the length check below skips such a case.
        Point3 kV = kU.Cross(Point3(kUnit(kRandom), kUnit(kRandom), kUnit(kRandom)));
        kV.Unitize();
        if (kU.SqrLength() == 0.0f || kV.SqrLength() == 0.0f)
            continue;
        const Point3 kCenter(kUnit(kRandom), kUnit(kRandom), kUnit(kRandom));
        // Between 3 and 10 vertices.
        std::vector<double> kAngles(3 + kRandom() % 8);
        for (double& d : kAngles)
            d = (kUnit(kRandom) + 1.0) * dPi;
        std::sort(kAngles.begin(), kAngles.end());
        TPolygon kPoly;
        std::vector<DPoint> kDouble;
        for (double d : kAngles)
        {
            const Point3 kP = kCenter + kU * float(std::cos(d) * 2.0) + kV * float(std::sin(d) * 2.0);
            kPoly.push_back(kP);
            // Taken from the rounded float point, not from the exact angle, so both clips start
            // from identical vertices.
            kDouble.push_back({kP.x, kP.y, kP.z});
        }
        Point3 kNormal(kUnit(kRandom), kUnit(kRandom), kUnit(kRandom));
        kNormal.Unitize();
        // The plane passes at most 1.5 from the centre of a circle of radius 2, so it always meets
        // the circle, though it may still miss the polygon.
        const Plane kPlane(kNormal, kNormal.Dot(kCenter) + kUnit(kRandom) * 1.5f);
        TPolygon kClipped, kCut;
        ClipPolygon(kPoly, kPlane, kClipped, kCut);
        std::vector<DPoint> kFloat;
        for (const Point3& kP : kClipped)
            kFloat.push_back({kP.x, kP.y, kP.z});
        const double dExpected =
            Area(ClipDouble(kDouble, {kNormal.x, kNormal.y, kNormal.z}, double(kPlane.m_fConstant)));
        const double dTotal = Area(kDouble);
        // The tolerance grows with the area of the uncut polygon, and the small constant covers
        // polygons that are nearly degenerate.
        ASSERT_NEAR(kFloat.size() < 3 ? 0.0 : Area(kFloat), dExpected, 1e-4 * dTotal + 1e-6) << "case " << iCase;
        iCut += kCut.size() == 2 ? 1 : 0;
    }
    // Makes sure that enough of the cases were really cut; otherwise the areas could agree on
    // polygons kept or dropped whole.
    EXPECT_GT(iCut, 500);
}
} // namespace
