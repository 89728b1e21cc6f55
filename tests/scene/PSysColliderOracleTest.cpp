// Planar and spherical colliders on random straight paths against a
// double-precision solution of the same geometry: hit or miss, the time of
// the hit and its point agree within 1e-4 relative. Paths whose answer
// turns on the colliders' tolerances (near the plane, an edge or a tangent)
// are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/scene/NiQuaternion.h"
#include "engine/scene/particle/NiPSysColliderManager.h"
#include "engine/scene/particle/NiPSysPlanarCollider.h"
#include "engine/scene/particle/NiPSysSphericalCollider.h"
#include "tests/scene/PSysForceTestSupport.h"

namespace
{
// Double-precision vector for the reference solution, so its own rounding stays far below the 1e-4
// being checked.
struct V3
{
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Of(const Point3& p) { return {p.x, p.y, p.z}; }
// Multiplies each row of R with v, so rotating (1, 0, 0) yields the first column of R.
V3 Rotate(const Matrix3& R, V3 v)
{
    return {R.GetEntry(0, 0) * v.x + R.GetEntry(0, 1) * v.y + R.GetEntry(0, 2) * v.z,
            R.GetEntry(1, 0) * v.x + R.GetEntry(1, 1) * v.y + R.GetEntry(1, 2) * v.z,
            R.GetEntry(2, 0) * v.x + R.GetEntry(2, 1) * v.y + R.GetEntry(2, 2) * v.z};
}
// Has no guard for a zero vector; here it receives the cross product of two rotated axes, which
// are perpendicular.
V3 Unit(V3 a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

// The reference result for one path. The defaults describe a clear miss, so the tests fill in the
// rest just when the path meets the surface.
struct Answer
{
    bool m_bHit = false;
    bool m_bClear = true;   // far enough from every tolerance to compare
    double m_dTime = 0.0;   // from the start of the span
    V3 m_kPoint{0, 0, 0};
};

class ColliderOracleTest : public PSysTest
{
protected:
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(m_kRandom); }
    // C++ leaves the order of the three draws open, so compilers may assign them to different
    // coordinates. The range is the same for all three, which keeps the distribution unchanged.
    Point3 RandomPoint(float r) { return Point3(Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)); }
    void PlaceRandomAnchor(PSysForceScene& s)
    {
        Quaternion q;
        Point3 kAxis = RandomPoint(1.0f);
        kAxis.Unitize();
        // Falls back to the z axis when the random axis has no length, since a rotation needs a
        // direction.
        q.FromAngleAxis(Uniform(0.0f, 6.0f), kAxis.SqrLength() > 0.0f ? kAxis : Point3::UNIT_Z);
        Matrix3 R;
        q.ToRotation(R);
        s.PlaceAnchor(RandomPoint(3.0f), R, Uniform(0.5f, 2.0f));
    }
    // The collider's answer for one particle on [0, span].
    static void Check(NiPSysCollider* pkCollider, PSysForceScene& s, const Answer& k, float fSpan)
    {
        // TestCollision takes the end of the span here and, on a hit, replaces it with the hit
        // time. The original span stays in fSpan for the tolerance below.
        float fEnd = fSpan;
        NiPSysCollider* pkHit = pkCollider->TestCollision(0.0f, fEnd, s.Data(), 0);
        // A failed ASSERT leaves just this helper; the calling loop goes on with its next case.
        ASSERT_EQ(pkHit != nullptr, k.m_bHit);
        if (!k.m_bHit)
            return;
        EXPECT_NEAR(fEnd, k.m_dTime, 1e-4 * fSpan);
        EXPECT_EQ(pkCollider->GetCollisionTime(), fEnd);
        const V3 kPoint = Of(pkCollider->GetCollisionPoint());
        // Makes the tolerance relative for points farther than 1 from the origin and absolute
        // nearer to it, where a relative one would shrink towards zero.
        const double dScale = std::max(1.0, std::sqrt(Dot(k.m_kPoint, k.m_kPoint)));
        EXPECT_NEAR(kPoint.x, k.m_kPoint.x, 1e-4 * dScale);
        EXPECT_NEAR(kPoint.y, k.m_kPoint.y, 1e-4 * dScale);
        EXPECT_NEAR(kPoint.z, k.m_kPoint.z, 1e-4 * dScale);
    }

    // The fixed seed repeats the same sequence on each run, and a new fixture per test starts it
    // afresh.
    std::mt19937 m_kRandom{20261215};
};
} // namespace

TEST_F(ColliderOracleTest, PlanesAgreeWithTheExactCrossing)
{
    int iHits = 0;
    int iCompared = 0;
    for (int iCase = 0; iCase < 400; iCase++)
    {
        PSysForceScene s;
        PlaceRandomAnchor(s);
        NiPSysColliderManager* pkManager = s.Attach(new NiPSysColliderManager);
        NiPSysPlanarCollider* pkPlane = new NiPSysPlanarCollider;
        pkPlane->SetColliderObj(s.m_spAnchor);
        pkPlane->SetWidth(Uniform(1.0f, 6.0f));
        pkPlane->SetHeight(Uniform(1.0f, 6.0f));
        pkManager->AddCollider(pkPlane);
        // Called after the anchor, width and height are set and before the collision test, which
        // makes no update of its own here.
        pkPlane->UpdateTransforms();
        // Aimed near the anchor, so that about half the paths cross.
        const Point3 p = s.m_spAnchor->GetWorldTranslate() + RandomPoint(4.0f);
        // Velocity is the way to a target near the anchor times a factor. With factor 2 and a span
        // of 0.25 the particle covers half that way, so some paths stop short and others run
        // through.
        const Point3 v = (s.m_spAnchor->GetWorldTranslate() + RandomPoint(2.0f) - p) * Uniform(0.5f, 3.0f);
        const float fSpan = Uniform(0.05f, 1.0f);
        s.Add(p, v);

        const Matrix3& R = s.m_spAnchor->GetWorldRotate();
        const double dScale = s.m_spAnchor->GetWorldScale();
        const V3 Q = Of(s.m_spAnchor->GetWorldTranslate());
        const V3 X = Rotate(R, {1, 0, 0});
        const V3 Y = Rotate(R, {0, 1, 0});
        const V3 n = Unit(Cross(X, Y));
        // Half the width in world units, because the crossing is measured from the centre; the
        // anchor's scale applies to both sides.
        const double hw = pkPlane->GetWidth() * dScale * 0.5;
        const double hh = pkPlane->GetHeight() * dScale * 0.5;
        // Signed distance of the start from the plane; m is how much it changes over the span, so
        // g + m is the distance at the end.
        const double g = Dot(n, Of(p) - Q);
        const double m = Dot(n, Of(v)) * fSpan;
        Answer k;
        k.m_bClear = std::fabs(g) > 0.01 && std::fabs(g + m) > 0.01;
        // Opposite signs mean the path crosses: g = 2 and m = -3 end at -1, and the product is -2.
        // It also implies m is not zero, so the division below is defined. For a span of 0.5 the
        // speed along n is -6 and u = 1/3.
        if (g * (g + m) < 0.0)
        {
            const double u = -g / Dot(n, Of(v));
            const V3 H = Of(p) + Of(v) * u;
            // Distance of the crossing point from the centre along the width axis; b is the same
            // along the height.
            const double a = std::fabs(Dot(H - Q, X));
            const double b = std::fabs(Dot(H - Q, Y));
            k.m_bClear = k.m_bClear && std::fabs(a - hw) > 1e-3 && std::fabs(b - hh) > 1e-3;
            k.m_bHit = a < hw && b < hh;
            k.m_dTime = u;
            k.m_kPoint = H;
        }
        if (!k.m_bClear)
            continue;
        iCompared++;
        iHits += k.m_bHit ? 1 : 0;
        SCOPED_TRACE(iCase);
        Check(pkPlane, s, k, fSpan);
    }
    // Both outcomes are well represented.
    EXPECT_GT(iHits, 80);
    EXPECT_GT(iCompared - iHits, 80);
}

TEST_F(ColliderOracleTest, SpheresAgreeWithTheExactEntryAndExit)
{
    int iHits = 0;
    int iCompared = 0;
    for (int iCase = 0; iCase < 400; iCase++)
    {
        PSysForceScene s;
        PlaceRandomAnchor(s);
        NiPSysColliderManager* pkManager = s.Attach(new NiPSysColliderManager);
        NiPSysSphericalCollider* pkSphere =
            new NiPSysSphericalCollider(1.0f, false, false, nullptr, s.m_spAnchor, Uniform(0.5f, 3.0f));
        pkManager->AddCollider(pkSphere);
        pkSphere->UpdateTransforms();
        const Point3 p = s.m_spAnchor->GetWorldTranslate() + RandomPoint(5.0f);
        const Point3 v = (s.m_spAnchor->GetWorldTranslate() + RandomPoint(2.0f) - p) * Uniform(0.5f, 3.0f);
        const float fSpan = Uniform(0.05f, 1.0f);
        s.Add(p, v);

        const V3 Q = Of(s.m_spAnchor->GetWorldTranslate());
        const double r = (double)pkSphere->GetRadius() * s.m_spAnchor->GetWorldScale();
        const V3 w = Of(p) - Q;
        const double a = Dot(Of(v), Of(v));
        const double b = 2.0 * Dot(w, Of(v));
        // Positive when the start is outside the sphere and negative when it is inside. With a and
        // b it forms the quadratic for the times at which the distance to the centre equals r.
        const double c = Dot(w, w) - r * r;
        const double disc = b * b - 4.0 * a * c;
        Answer k;
        // Leaves out starts close to the surface and paths that nearly graze it, where a tiny
        // rounding error changes the answer.
        k.m_bClear = std::fabs(c) > 0.01 && std::fabs(disc) > 1e-3 * a;
        if (disc > 0.0)
        {
            // The earlier crossing, as a is positive. For w = (-3, 0, 0), v = (2, 0, 0) and r = 1:
            // a = 4, b = -12, c = 8, disc = 16, so entry is at 1 and exit at 2.
            const double t0 = (-b - std::sqrt(disc)) / (2.0 * a);
            const double t1 = (-b + std::sqrt(disc)) / (2.0 * a);
            // Outside: the entry ahead; inside: the exit.
            const double t = c > 0.0 ? t0 : t1;
            // From outside, a negative t0 means the sphere lies behind the particle. From inside
            // the roots have opposite signs, so the exit is ahead and needs just the check against
            // the span.
            k.m_bHit = (c < 0.0 || t0 > 0.0) && t < fSpan;
            k.m_bClear = k.m_bClear && std::fabs(t - fSpan) > 1e-3 && (c < 0.0 || std::fabs(t0) > 1e-3);
            k.m_dTime = t;
            k.m_kPoint = Of(p) + Of(v) * t;
        }
        if (!k.m_bClear)
            continue;
        iCompared++;
        iHits += k.m_bHit ? 1 : 0;
        SCOPED_TRACE(iCase);
        Check(pkSphere, s, k, fSpan);
    }
    EXPECT_GT(iHits, 80);
    EXPECT_GT(iCompared - iHits, 80);
}
