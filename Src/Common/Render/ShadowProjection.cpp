/*
 * Holds the geometry behind the shadow pass: where the light camera looks, and which perspective
 * warp gives the near part of the view more texels. Light-space points pass through sorting, a
 * convex hull, an enclosing trapezoid and a 3 x 3 transform of it to a square, which is finally
 * widened to 4 x 4. Each stage relies on the order its predecessor leaves: sorted points, a closed
 * hull, numbered corners. Degenerate input is reported by false, an empty hull or a plane count of
 * zero. Apart from the focus planes set on a camera, results go only to return values and output
 * arguments.
 */
#include "Src/Common/Render/ShadowProjection.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPlane.h"

namespace
{
constexpr float kPi = 3.1415927f;

// 3 x 3 matrices on column vectors, row-major.
struct TMat3
{
    // Starts as the identity, so Translate and Scale write just the entries that differ.
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};

struct TVec3
{
    float x, y, w;
};

// With column vectors the right factor acts first, so a later step is multiplied on from the left.
TMat3 operator*(const TMat3& a, const TMat3& b)
{
    TMat3 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

TVec3 operator*(const TMat3& a, const TVec3& v)
{
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.w, a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.w,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.w};
}

TMat3 Translate(float x, float y)
{
    TMat3 r;
    r.m[0][2] = x;
    r.m[1][2] = y;
    return r;
}

TMat3 Scale(float x, float y)
{
    TMat3 r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    return r;
}

TVec3 Homogeneous(const Point3& p)
{
    return {p.x, p.y, 1.0f};
}

float Cross2(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// The point where the lines (p + s d) and (q + t e) meet in the xy plane.
bool IntersectLines(const Point3& p, const Point3& d, const Point3& q, const Point3& e, Point3& kOut)
{
    const float fDenominator = Cross2(d.x, d.y, e.x, e.y);
    if (fDenominator == 0.0f || !std::isfinite(fDenominator))
        return false;
    // Crossing both sides with e removes t. For p (0, 0), d (1, 0), q (3, 2) and e (0, 1), s is 3
    // / 1 and the lines meet at (3, 0).
    const float s = Cross2(q.x - p.x, q.y - p.y, e.x, e.y) / fDenominator;
    kOut = Point3(p.x + s * d.x, p.y + s * d.y, p.z);
    return std::isfinite(kOut.x) && std::isfinite(kOut.y);
}

// The side of the line through p with direction d on which every hull
// point other than those on the line lies: +1, -1, or 0 when they lie on
// both sides (or all on the line).
int HullSide(const std::vector<Point3>& kHull, size_t uCount, const Point3& p, const Point3& d)
{
    int iSide = 0;
    for (size_t j = 0; j < uCount; j++)
    {
        const float f = Cross2(d.x, d.y, kHull[j].x - p.x, kHull[j].y - p.y);
        if (f == 0.0f)
            continue;
        const int iThis = f > 0.0f ? 1 : -1;
        if (iSide == 0)
            iSide = iThis;
        else if (iSide != iThis)
            return 0;
    }
    return iSide;
}
} // namespace

// Blends linearly from 30 degrees of light elevation at altitude 0 to 60 at altitude 90; 45 stays
// 45. A low sun therefore does not stretch shadows without limit.
float ShadowElevation(float fAltitudeDegrees)
{
    const float a = fAltitudeDegrees * kPi / 180.0f;
    const float fHalfPi = kPi / 2.0f;
    return (a * kPi / 3.0f + (fHalfPi - a) * kPi / 6.0f) / fHalfPi;
}

Point3 ShadowLightDirection(float fAltitudeDegrees, float fAzimuthDegrees)
{
    Matrix3 kRotation;
    kRotation.FromEulerAngles(0.0f, fAzimuthDegrees * kPi / 180.0f, -ShadowElevation(fAltitudeDegrees));
    return kRotation * Point3(1.0f, 0.0f, 0.0f);
}

Point3 ShadowFocusTarget(const Point3& kEye, const Point3& kDirection, float fLowestHeight)
{
    const Point3 kAhead = kEye + kDirection * 6500.0f;
    if (!(fLowestHeight > kAhead.z))
        return kAhead;
    // Shortens the ray to where it meets the lowest height. An eye at 1000 with direction z -0.5
    // would end at -2250; for height 0, t is 1000 / 3250 and the target lies 2000 ahead at height
    // 0. The eye is expected to stand above that height.
    const float t = (kEye.z - fLowestHeight) / (kEye.z - kAhead.z);
    return kEye + kDirection * (t * 6500.0f);
}

// Picks the axis on which the light has its smallest component, the one farthest from parallel, so
// that LookAt gets a usable up vector. For (0.6, 0, -0.8) that is y.
Point3 ShadowUpAxis(const Point3& kLight)
{
    const float x2 = kLight.x * kLight.x, y2 = kLight.y * kLight.y, z2 = kLight.z * kLight.z;
    if (y2 > x2)
        return z2 < x2 ? Point3::UNIT_Z : Point3::UNIT_X;
    return z2 < y2 ? Point3::UNIT_Z : Point3::UNIT_Y;
}

float ShadowFocusParameter(const Point3& kViewDirection, const Point3& kLight, int iShadowType)
{
    Point3 kView = kViewDirection;
    kView.Unitize();
    // Gives 0 for a view straight up or down and 1 for a level one. The min keeps rounding from
    // pushing the argument of acos above 1.
    float fFocus = std::acos(std::min(1.0f, std::fabs(kView.z))) / (kPi / 2.0f);
    if (iShadowType == 1)
    {
        Point3 kL = kLight;
        kL.Unitize();
        const float k = std::fabs(kL.Dot(kView));
        // When view and light are almost parallel the focus is pulled towards 0.01, which weakens
        // the warp: k = 0.95 turns 0.5 into 0.025 + 0.0095 = 0.0345.
        if (k > 0.9f)
            fFocus = (1.0f - k) * fFocus + 0.01f * k;
    }
    else if (iShadowType == 2)
    {
        fFocus = 0.01f;
    }
    return fFocus;
}

void SortHullPoints(std::vector<Point3>& kPoints)
{
    std::vector<Point3> kKept;
    kKept.reserve(kPoints.size());
    for (const Point3& p : kPoints)
    {
        bool bNear = false;
        // Points within 0.1 on both axes count as one and the first is kept; z is ignored. This
        // spares the hull tiny edges whose turns would be mostly rounding noise.
        for (const Point3& q : kKept)
            if (std::fabs(p.x - q.x) <= 0.1f && std::fabs(p.y - q.y) <= 0.1f)
            {
                bNear = true;
                break;
            }
        if (!bNear)
            kKept.push_back(p);
    }
    std::sort(kKept.begin(), kKept.end(),
              [](const Point3& a, const Point3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    kPoints.swap(kKept);
}

// Builds the lower chain from left to right and the upper one back, giving a counterclockwise ring
// that ends with its first point. The corners of a unit square return five entries.
std::vector<Point3> ComputeConvexHull(const std::vector<Point3>& kSorted)
{
    const size_t n = kSorted.size();
    if (n < 3)
        return {};
    std::vector<Point3> kHull(2 * n);
    size_t k = 0;
    auto fnTurn = [](const Point3& o, const Point3& a, const Point3& b) {
        return Cross2(a.x - o.x, a.y - o.y, b.x - o.x, b.y - o.y);
    };
    for (size_t i = 0; i < n; i++)
    {
        // Popping on zero as well as on right turns also drops points in the middle of a straight
        // edge.
        while (k >= 2 && fnTurn(kHull[k - 2], kHull[k - 1], kSorted[i]) <= 0.0f)
            k--;
        kHull[k++] = kSorted[i];
    }
    // The bound t keeps the upper chain from popping points of the finished lower chain.
    for (size_t i = n - 1, t = k + 1; i > 0; i--)
    {
        while (k >= t && fnTurn(kHull[k - 2], kHull[k - 1], kSorted[i - 1]) <= 0.0f)
            k--;
        kHull[k++] = kSorted[i - 1];
    }
    kHull.resize(k);
    // All on one line: no area to enclose.
    if (k < 4)
        return {};
    return kHull;
}

// Lays a centre line from far to near, closes the hull between two lines perpendicular to it, then
// finds an apex beyond the near end whose two tangents to the hull form the slanted sides.
bool FitShadowTrapezoid(const std::vector<Point3>& kHull, const Point3& kNear, const Point3& kFar, float fFocus,
                        TShadowTrapezoid& kOut)
{
    if (kHull.size() < 4)
        return false;
    // The hull is closed: its last point repeats the first.
    const size_t uCount = kHull.size() - 1;
    const Point3 u(kNear.x - kFar.x, kNear.y - kFar.y, 0.0f);
    const float fLength2 = u.x * u.x + u.y * u.y;
    // With the light along the view axis both centres coincide in the xy plane, and there is no
    // direction to build on.
    if (!(fLength2 > 0.0f))
        return false;
    const Point3 p(-u.y, u.x, 0.0f);
    float fMin = 1e11f, fMax = -1e12f;
    for (size_t i = 1; i <= uCount; i++)
    {
        const Point3& h = kHull[i];
        // Only a point whose perpendicular line leaves the whole hull on one side can bound it.
        // The value s is 0 at the near centre and 1 at the far one, so fMin gives the top line and
        // fMax the base.
        if (HullSide(kHull, uCount, h, p) == 0)
            continue;
        const float s = (u.x * (kNear.x - h.x) + u.y * (kNear.y - h.y)) / fLength2;
        fMin = std::min(fMin, s);
        fMax = std::max(fMax, s);
    }
    if (!(fMax > fMin))
        return false;
    const Point3 kTop(kNear.x - fMin * u.x, kNear.y - fMin * u.y, 0.0f);
    const Point3 kBase(kNear.x - fMax * u.x, kNear.y - fMax * u.y, 0.0f);
    const float fLambda = std::sqrt((kTop.x - kBase.x) * (kTop.x - kBase.x) + (kTop.y - kBase.y) * (kTop.y - kBase.y));
    const float w = 0.5f * fFocus + 0.25f;
    // The focus lies on the centre line, so its distance to the top line is
    // its distance to the top point.
    const float fDelta = (1.0f - w) * fLambda;
    // Places the apex so that the line fDelta below the top maps to -0.6 on the warped axis, where
    // the top is 1 and the base -1. Focus 0.5 gives fDelta = 0.5 and fEta = 0.2 / 0.6 = 0.33 in
    // units of fLambda; focus 1 gives 0.09, a strong warp, and focus 0 gives 3, a weak one. For a
    // focus from 0 to 1 the divisor stays positive.
    const float fEta = 0.4f * fLambda * fDelta / (1.6f * fLambda - 2.0f * fDelta);
    if (!std::isfinite(fEta))
        return false;
    const float fUnit = std::sqrt(fLength2);
    const Point3 q(kTop.x + fEta * u.x / fUnit, kTop.y + fEta * u.y / fUnit, 0.0f);

    int iFirstSide = 0;
    Point3 kFirst, kSecond;
    bool bSecond = false;
    for (size_t i = 1; i <= uCount && !bSecond; i++)
    {
        const Point3 d(kHull[i].x - q.x, kHull[i].y - q.y, 0.0f);
        if (d.x == 0.0f && d.y == 0.0f)
            continue;
        // A nonzero side means the line from the apex touches the hull without cutting it. The two
        // tangents have the hull on opposite sides.
        const int iSide = HullSide(kHull, uCount, q, d);
        if (iSide == 0)
            continue;
        if (iFirstSide == 0)
        {
            iFirstSide = iSide;
            kFirst = d;
        }
        else if (iSide != iFirstSide)
        {
            kSecond = d;
            bSecond = true;
        }
    }
    if (!bSecond)
        return false;
    kOut.kApex = q;
    // Corners 0 and 1 lie on the base, 2 and 3 on the top, with 0 and 3 sharing one side.
    // ComputeTrapezoidTransform depends on this numbering.
    return IntersectLines(q, kFirst, kBase, p, kOut.akCorners[0]) &&
           IntersectLines(q, kSecond, kBase, p, kOut.akCorners[1]) &&
           IntersectLines(q, kSecond, kTop, p, kOut.akCorners[2]) &&
           IntersectLines(q, kFirst, kTop, p, kOut.akCorners[3]);
}

bool ComputeTrapezoidTransform(const Point3 akCorners[4], float afM[9])
{
    const Point3 &t0 = akCorners[0], &t1 = akCorners[1], &t2 = akCorners[2], &t3 = akCorners[3];
    const Point3 kTopMiddle((t2.x + t3.x) * 0.5f, (t2.y + t3.y) * 0.5f, 0.0f);
    const TMat3 kT1 = Translate(-kTopMiddle.x, -kTopMiddle.y);
    Point3 e(t2.x - t3.x, t2.y - t3.y, 0.0f);
    if (e.Unitize() == 0.0f)
        return false;
    TMat3 kR;
    // Turns the top edge onto the x axis. This matrix also mirrors, its determinant being -1,
    // which the final row exchange takes into account.
    kR.m[0][0] = e.x;
    kR.m[0][1] = e.y;
    kR.m[1][0] = e.y;
    kR.m[1][1] = -e.x;
    Point3 i;
    if (!IntersectLines(t0, t3 - t0, t1, t2 - t1, i))
        return false;
    const TVec3 kI = kR * kT1 * Homogeneous(i);
    const TMat3 kT2 = Translate(-kI.x, -kI.y);
    TMat3 kM = kT2 * kR * kT1;
    TVec3 g = kM * Homogeneous(kTopMiddle);
    if (g.y == 0.0f)
        return false;
    TMat3 kH;
    // Shears x so that the line from the apex, now the origin, to the middle of the top becomes
    // the y axis.
    kH.m[0][1] = -g.x / g.y;
    kM = kH * kM;
    g = kM * Homogeneous(t2);
    if (g.x == 0.0f || g.y == 0.0f)
        return false;
    // Puts corner 2 at (1, 1), so the slanted sides become the lines x = y and x = -y.
    kM = Scale(1.0f / g.x, 1.0f / g.y) * kM;
    TMat3 kNr;
    // Maps (x, y, 1) to (x, y + 1, y). After the divide x / y makes the sides upright at -1 and 1,
    // and y becomes 1 + 1 / y: a top at 1 goes to 2, a base at 4 to 1.25.
    kNr.m[1][2] = 1.0f;
    kNr.m[2][1] = 1.0f;
    kNr.m[2][2] = 0.0f;
    kM = kNr * kM;
    const TVec3 a = kM * Homogeneous(t0);
    const TVec3 b = kM * Homogeneous(t2);
    if (a.w == 0.0f || b.w == 0.0f)
        return false;
    // Centres the two heights on zero, and the scale below stretches them to -1 and 1. In the same
    // example the shift is -1.625, leaving 0.375 and -0.375.
    kM = Translate(0.0f, -(a.y / a.w + b.y / b.w) * 0.5f) * kM;
    const TVec3 a2 = kM * Homogeneous(t0);
    if (a2.y == 0.0f)
        return false;
    kM = Scale(1.0f, -a2.w / a2.y) * kM;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            afM[r * 3 + c] = kM.m[r][c];
            if (!std::isfinite(afM[r * 3 + c]))
                return false;
        }
    // Exchanging the x and y rows flips the sign of this determinant, while the target square from
    // -1 to 1 stays the same.
    if (afM[0] * afM[4] - afM[1] * afM[3] < 0.0f)
        for (int c = 0; c < 3; c++)
            std::swap(afM[c], afM[3 + c]);
    return true;
}

void EmbedTrapezoidTransform(const float afM[9], float afN[16])
{
    // Transposed, since the 3 x 3 matrix takes columns and the result takes rows. Depth passes
    // through unchanged but w does not, so after the divide depth is z / w.
    const float afRows[16] = {afM[0], afM[3], 0.0f, afM[6], afM[1], afM[4], 0.0f, afM[7],
                              0.0f,   0.0f,   1.0f, 0.0f,   afM[2], afM[5], 0.0f, afM[8]};
    std::copy(afRows, afRows + 16, afN);
}

// Encloses the hull with planes parallel to the light, so that casters unable to shade the visible
// volume can be culled. The camera must still have the pose from which the hull's light-space
// points were computed.
unsigned int AddShadowFocusPlanes(NiCamera& kShadowCamera, const std::vector<Point3>& kHull)
{
    kShadowCamera.RemoveAllUserPlanes();
    if (kHull.size() < 4)
        return 0;
    const Point3 kPosition = kShadowCamera.GetWorldTranslate();
    const Point3 kRight = kShadowCamera.GetWorldRightVector();
    const Point3 kUp = kShadowCamera.GetWorldUpVector();
    const Point3 kDirection = kShadowCamera.GetWorldDirection();
    auto fnWorld = [&](const Point3& h) { return kPosition + kRight * h.x + kUp * h.y; };
    // A point inside the hull, for the planes' facing.
    Point3 kInside;
    for (size_t i = 0; i + 1 < kHull.size(); i++)
        kInside += kHull[i];
    kInside = fnWorld(kInside / float(kHull.size() - 1));
    unsigned int uAdded = 0;
    // Edges beyond the plane limit get no plane, which only makes the kept region larger.
    for (size_t i = 0; i + 1 < kHull.size() && uAdded < NiCamera::MAX_USER_PLANES; i++)
    {
        const Point3 a = fnWorld(kHull[i]);
        const Point3 b = fnWorld(kHull[i + 1]);
        Plane kPlane;
        kPlane.FromPoints(a, b, a + kDirection);
        // Turns the plane so that the inside of the hull has a positive distance, whatever the
        // winding of the hull.
        if (kPlane.Distance(kInside) < 0.0f)
            kPlane = Plane(-kPlane.m_kNormal, -kPlane.m_fConstant);
        kShadowCamera.AddUserPlane(kPlane);
        uAdded++;
    }
    return uAdded;
}
