#pragma once
// Samples a static gap function (distance between two moving parties at
// time s, negative when they overlap) densely over [0, t] in double
// precision: the reference the moving tests are compared with.
#include <cmath>

#include "engine/scene/NiPoint3.h"

// What a find routine wrote.
struct FindResult
{
    bool m_bHit = false;
    float m_fTime = -1.0f;
    Point3 m_kPoint, m_kNA, m_kNB;
};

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
        for (int i = 0; i <= iSamples; i++)
        {
            const double s = dT * i / iSamples;
            const double g = fnGap(s);
            m_dMinimum = std::fmin(m_dMinimum, g);
            if (g <= -dBand && m_dFirstDeep > dT)
                m_dFirstDeep = s;
            if (g <= dBand && m_dFirstNear > dT)
                m_dFirstNear = s;
            m_dAtEnd = g;
        }
    }
    // Clearly touching or clearly apart; false inside the band, where either
    // answer is right.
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
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 80; i++)
    {
        const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
        if (fn(m1) < fn(m2))
            hi = m2;
        else
            lo = m1;
    }
    return std::fmin(fn((lo + hi) * 0.5), std::fmin(fn(0.0), fn(1.0)));
}

inline double SegmentSegmentDistance(D3 oa, D3 da, D3 ob, D3 db)
{
    return ConvexMinimum([&](double s) { return PointSegmentDistance(oa + da * s, ob, db); });
}
