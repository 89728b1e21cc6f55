#pragma once
// Samples a static gap function (distance between two moving parties at
// time s, negative when they overlap) densely over [0, t] in double
// precision: the reference the moving tests are compared with.
#include <cmath>
#include <random>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "tests/scene/TestCrossBuildHash.h"

// What a find routine wrote.
struct FindResult
{
    bool m_bHit = false;
    float m_fTime = -1.0f;
    Point3 m_kPoint, m_kNA, m_kNB;
};

// A test's answer and a find's outputs, the latter only when it hit.
inline void HashFind(CrossBuildHash& kHash, bool bTest, const FindResult& r)
{
    kHash.Result(bTest);
    kHash.Result(r.m_bHit);
    if (!r.m_bHit)
        return;
    kHash.Result(r.m_fTime);
    kHash.Result(r.m_kPoint);
    kHash.Result(r.m_kNA);
    kHash.Result(r.m_kNB);
}

struct SweepOracle
{
    double m_dMinimum = INFINITY;
    double m_dAtEnd = 0.0;
    // First sample at or below -band, and at or below +band; t + 1 for none.
    double m_dFirstDeep = 0.0;
    double m_dFirstNear = 0.0;

    template <class F>
    SweepOracle(F fnGap, double dT, double dBand, int iSamples = 4000)
    {
        m_dFirstDeep = m_dFirstNear = dT + 1.0;
        double dPrevious = 0.0;
        for (int i = 0; i <= iSamples; i++)
        {
            const double s = dT * i / iSamples;
            const double g = fnGap(s);
            m_dMinimum = std::fmin(m_dMinimum, g);
            if (g <= -dBand && m_dFirstDeep > dT)
                m_dFirstDeep = i == 0 ? s : FirstAtOrBelow(fnGap, -dBand, dPrevious, s);
            if (g <= dBand && m_dFirstNear > dT)
                m_dFirstNear = i == 0 ? s : FirstAtOrBelow(fnGap, dBand, dPrevious, s);
            m_dAtEnd = g;
            dPrevious = s;
        }
    }
    // Bisection between a sample above the level and the next one at or
    // below it.
    template <class F>
    static double FirstAtOrBelow(F fnGap, double dLevel, double dAbove, double dBelow)
    {
        for (int i = 0; i < 60; i++)
        {
            const double m = 0.5 * (dAbove + dBelow);
            (fnGap(m) <= dLevel ? dBelow : dAbove) = m;
        }
        return dBelow;
    }
    // Clearly touching or clearly apart; false inside the band, where either
    // answer is right.
    bool Decided(double dBand) const { return m_dMinimum < -dBand || m_dMinimum > dBand; }
    bool Meets() const { return m_dMinimum < 0.0; }
};

// The same answers for a gap that is convex in time (the distance between
// convex parties in linear motion): golden-section search for its minimum
// over [0, t], bisection for its first fall to a level before that minimum.
struct ConvexSweepOracle
{
    double m_dMinimum = 0.0;
    double m_dArgMinimum = 0.0;
    double m_dFirstDeep = 0.0;
    double m_dFirstNear = 0.0;

    template <class F>
    ConvexSweepOracle(F fnGap, double dT, double dBand)
    {
        const double k = 0.3819660112501051;
        double lo = 0.0, hi = dT;
        double m1 = lo + (hi - lo) * k, m2 = hi - (hi - lo) * k, f1 = fnGap(m1), f2 = fnGap(m2);
        for (int i = 0; i < 80; i++)
        {
            if (f1 < f2)
            {
                hi = m2;
                m2 = m1;
                f2 = f1;
                m1 = lo + (hi - lo) * k;
                f1 = fnGap(m1);
            }
            else
            {
                lo = m1;
                m1 = m2;
                f1 = f2;
                m2 = hi - (hi - lo) * k;
                f2 = fnGap(m2);
            }
        }
        m_dMinimum = f1;
        m_dArgMinimum = m1;
        for (const double s : {m2, 0.0, dT})
        {
            const double g = fnGap(s);
            if (g < m_dMinimum)
            {
                m_dMinimum = g;
                m_dArgMinimum = s;
            }
        }
        m_dFirstDeep = FirstAt(fnGap, -dBand, dT);
        m_dFirstNear = FirstAt(fnGap, dBand, dT);
    }
    // First time at or below the level; t + 1 when the minimum stays above.
    template <class F>
    double FirstAt(F fnGap, double dLevel, double dT) const
    {
        if (m_dMinimum > dLevel)
            return dT + 1.0;
        if (fnGap(0.0) <= dLevel)
            return 0.0;
        return SweepOracle::FirstAtOrBelow(fnGap, dLevel, 0.0, m_dArgMinimum);
    }
    bool Decided(double dBand) const { return m_dMinimum < -dBand || m_dMinimum > dBand; }
    bool Meets() const { return m_dMinimum < 0.0; }
};

struct D3
{
    double x = 0.0, y = 0.0, z = 0.0;
};
inline D3 operator+(D3 a, D3 b)
{
    return D3{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline D3 operator-(D3 a, D3 b)
{
    return D3{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline D3 operator*(D3 a, double s)
{
    return D3{a.x * s, a.y * s, a.z * s};
}
inline double Dot(D3 a, D3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Length(D3 a)
{
    return std::sqrt(Dot(a, a));
}
template <class P>
D3 ToD3(const P& p)
{
    return D3{p.x, p.y, p.z};
}

inline D3 Cross(D3 a, D3 b)
{
    return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Distance from p to the segment o + s d, s in [0, 1].
inline double PointSegmentDistance(D3 p, D3 o, D3 d)
{
    const double dd = Dot(d, d);
    double s = dd > 0.0 ? Dot(p - o, d) / dd : 0.0;
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    return Length(p - (o + d * s));
}

// Minimum of a convex function of s over [0, 1], by golden-section search.
template <class F>
double ConvexMinimum(F fn)
{
    // Each step keeps one inner point and its value for the next.
    const double k = 0.381966;
    double lo = 0.0, hi = 1.0;
    double m1 = k, m2 = 1.0 - k, f1 = fn(m1), f2 = fn(m2);
    for (int i = 0; i < 50; i++)
    {
        if (f1 < f2)
        {
            hi = m2;
            m2 = m1;
            f2 = f1;
            m1 = lo + (hi - lo) * k;
            f1 = fn(m1);
        }
        else
        {
            lo = m1;
            m1 = m2;
            f1 = f2;
            m2 = hi - (hi - lo) * k;
            f2 = fn(m2);
        }
    }
    return std::fmin(std::fmin(f1, f2), std::fmin(fn(0.0), fn(1.0)));
}

inline double SegmentSegmentDistance(D3 oa, D3 da, D3 ob, D3 db)
{
    return ConvexMinimum([&](double s) { return PointSegmentDistance(oa + da * s, ob, db); });
}

// Closest point of a triangle to p, by its Voronoi regions (double).
inline D3 ClosestOnTriangle(D3 p, D3 a, D3 b, D3 c)
{
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const D3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const D3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

inline double PointTriangleDistance(D3 p, D3 a, D3 b, D3 c)
{
    return Length(p - ClosestOnTriangle(p, a, b, c));
}

inline double SegmentTriangleDistance(D3 o, D3 d, D3 a, D3 b, D3 c)
{
    return ConvexMinimum([&](double s) { return PointTriangleDistance(o + d * s, a, b, c); });
}

// A capsule's core segment from its centre, unit axis, extent (caps
// included) and radius, in double precision, shifted by kShift.
struct CapsuleCoreD
{
    D3 o, d;
    double r = 0.0;
};
inline CapsuleCoreD ToCapsuleCoreD(const CapsuleBV& kCapsule, D3 kShift)
{
    const D3 a = ToD3(kCapsule.GetAxis());
    const double dHalf = (double)kCapsule.GetExtent() - kCapsule.GetRadius();
    return CapsuleCoreD{ToD3(kCapsule.GetCenter()) - a * dHalf + kShift, a * (2.0 * dHalf), kCapsule.GetRadius()};
}

// ------------------------------------------------------- random parties

// Each coordinate uniform in [-fHalfWidth, fHalfWidth], drawn x, y, z.
inline Point3 RandomPoint(std::mt19937& kRandom, float fHalfWidth)
{
    std::uniform_real_distribution<float> kV(-fHalfWidth, fHalfWidth);
    return DrawPoint3([&] { return kV(kRandom); });
}

// A velocity headed roughly for the origin from kFrom.
inline Point3 TowardsOrigin(std::mt19937& kRandom, const Point3& kFrom)
{
    std::uniform_real_distribution<float> kPace(0.3f, 2.0f);
    const float fPace = kPace(kRandom);
    const Point3 kJitter = RandomPoint(kRandom, 1.0f);
    return kFrom * -fPace + kJitter;
}

// Radius 0.25 to 1, core up to 3 long, centre within fSpread of the origin
// on each axis, unit axis in any direction.
inline CapsuleBV RandomCapsule(std::mt19937& kRandom, float fSpread)
{
    std::uniform_real_distribution<float> kRad(0.25f, 1.0f), kHalf(0.0f, 1.5f);
    Point3 kAxis;
    do
        kAxis = RandomPoint(kRandom, 1.0f);
    while (kAxis.SqrLength() < 0.04f);
    kAxis.Unitize();
    const float fRadius = kRad(kRandom);
    const float fExtent = fRadius + kHalf(kRandom);
    return CapsuleBV(fRadius, fExtent, RandomPoint(kRandom, fSpread), kAxis);
}
