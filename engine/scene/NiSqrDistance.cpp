#include "engine/scene/NiSqrDistance.h"

#include <cmath>

// The routines work in double precision internally: the inputs are floats,
// but nearly parallel or long primitives would otherwise lose most of the
// accuracy of the closest parameters. Thresholds are those of the float
// formulation.
namespace
{
struct V
{
    double x, y, z;
};

inline V ToV(const Point3& kP)
{
    return V{kP.x, kP.y, kP.z};
}
inline V operator+(const V& a, const V& b)
{
    return V{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V operator-(const V& a, const V& b)
{
    return V{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V operator-(const V& a)
{
    return V{-a.x, -a.y, -a.z};
}
inline V operator*(const V& a, double s)
{
    return V{a.x * s, a.y * s, a.z * s};
}
inline double Dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V Cross(const V& a, const V& b)
{
    return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Sqr(const V& a)
{
    return Dot(a, a);
}
inline double Clamp01(double d)
{
    return d < 0.0 ? 0.0 : (d > 1.0 ? 1.0 : d);
}
inline bool In01(double d)
{
    return d >= 0.0 && d <= 1.0;
}

// Relative: |DA x DB|^2 against |DA|^2 |DB|^2 (the squared sine of the
// angle), so that the test means the same for segments of any length. Holding
// an end point fixed errs by about the offset times the length times the
// angle, so only pairs within about 1e-6 radians take that branch; the
// general solve, in double precision, stays accurate well below that.
constexpr double PARALLEL_SEGMENTS = 1e-12;
constexpr double DEGENERATE = 0.00001;
// Relative flatness of a box: its squared volume (the Gram determinant)
// against the product of its squared edge lengths.
constexpr double FLAT_BOX = 1e-10;

// The nearest of the candidates offered, written to the caller's parameters:
// the first one, then only a strictly nearer one, so that on a tie the
// earlier candidate in the caller's order wins.
template <int N>
class Nearest
{
public:
    template <class... TOut>
    explicit Nearest(TOut&... out) : m_apOut{&out...}
    {
        static_assert(sizeof...(TOut) == N);
    }
    template <class... TParam>
    void Offer(double dist, TParam... params)
    {
        static_assert(sizeof...(TParam) == N);
        if (!m_bFirst && !(dist < m_dBest))
            return;
        const double adParam[N] = {params...};
        for (int i = 0; i < N; i++)
            *m_apOut[i] = adParam[i];
        m_dBest = dist;
        m_bFirst = false;
    }
    double Best() const { return m_dBest; }

private:
    double* m_apOut[N];
    double m_dBest = 0.0;
    bool m_bFirst = true;
};

double PointSegment(const V& P, const V& O, const V& D, double& s)
{
    V w = P - O;
    double t = Dot(w, D);
    double dd = Sqr(D);
    if (t <= 0.0)
        s = 0.0;
    else if (t >= dd)
        s = 1.0;
    else
        s = t / dd;
    return Sqr(w - D * s);
}

// Parameter of w's projection onto the direction, kept on the segment; 0 for
// a zero direction.
double ProjectOnto(const V& w, const V& D)
{
    double dd = Sqr(D);
    return dd > 0.0 ? Clamp01(Dot(w, D) / dd) : 0.0;
}

double SegmentSegment(const V& OA, const V& DA, const V& OB, const V& DB, double& uA, double& uB)
{
    V d = OB - OA;
    double a = Sqr(DA), b = Dot(DA, DB), c = Sqr(DB);
    // A zero-length segment is a point.
    if (c == 0.0)
    {
        uB = 0.0;
        return PointSegment(OB, OA, DA, uA);
    }
    if (a == 0.0)
    {
        uA = 0.0;
        return PointSegment(OA, OB, DB, uB);
    }
    double det = Sqr(Cross(DA, DB));
    if (det <= PARALLEL_SEGMENTS * a * c)
    {
        // Parallel: one end point is held fixed.
        // The projections are clamped to both ends, not only to 1, so that a
        // nearly parallel pair never reports a point off the segment.
        double G = Dot(d, DB);
        if (b >= 0.0)
        {
            if (c <= -G)
            {
                uB = 1.0;
                uA = 0.0;
            }
            else if (G > 0.0)
            {
                uB = 0.0;
                uA = ProjectOnto(d, DA);
            }
            else
            {
                uA = 0.0;
                uB = -G / c;
            }
        }
        else
        {
            if (G >= 0.0)
            {
                uA = 0.0;
                uB = 0.0;
            }
            else if (c < -G)
            {
                uB = 1.0;
                uA = ProjectOnto(d + DB, DA);
            }
            else
            {
                uA = 0.0;
                uB = -G / c;
            }
        }
        return Sqr(OA + DA * uA - OB - DB * uB);
    }

    double e = Dot(DA, d), f = Dot(DB, d);
    double s = (e * c - b * f) / det;
    double t = (b * e - a * f) / det;
    if (In01(s) && In01(t))
    {
        uA = s;
        uB = t;
        return Sqr(OA + DA * s - OB - DB * t);
    }

    // The minimiser is unique, so it lies on the edge of the parameter square
    // that gives the smallest distance.
    Nearest<2> kNearest(uA, uB);
    double u;
    double dist = PointSegment(OA, OB, DB, u);
    kNearest.Offer(dist, 0.0, u);
    dist = PointSegment(OA + DA, OB, DB, u);
    kNearest.Offer(dist, 1.0, u);
    dist = PointSegment(OB, OA, DA, u);
    kNearest.Offer(dist, u, 0.0);
    dist = PointSegment(OB + DB, OA, DA, u);
    kNearest.Offer(dist, u, 1.0);
    return kNearest.Best();
}

double PointParallelogram(const V& P, const V& Q, const V& E0, const V& E1, double& a, double& b)
{
    double a00 = Sqr(E0), a01 = Dot(E0, E1), a11 = Sqr(E1);
    double det = a00 * a11 - a01 * a01;
    double u, dist;
    if (det < DEGENERATE)
    {
        // Treated as a segment along the longer edge from Q. The other three
        // edges follow because a parallelogram folded onto a line reaches
        // past that edge (e.g. edge1 = edge0 spans twice its length).
        Nearest<2> kNearest(a, b);
        bool bEdge0 = a00 >= a11;
        dist = PointSegment(P, Q, bEdge0 ? E0 : E1, u);
        kNearest.Offer(dist, bEdge0 ? u : 0.0, bEdge0 ? 0.0 : u);
        if (!bEdge0)
        {
            dist = PointSegment(P, Q, E0, u);
            kNearest.Offer(dist, u, 0.0);
        }
        dist = PointSegment(P, Q + E1, E0, u);
        kNearest.Offer(dist, u, 1.0);
        if (bEdge0)
        {
            dist = PointSegment(P, Q, E1, u);
            kNearest.Offer(dist, 0.0, u);
        }
        dist = PointSegment(P, Q + E0, E1, u);
        kNearest.Offer(dist, 1.0, u);
        return kNearest.Best();
    }

    V w = P - Q;
    double r0 = Dot(E0, w), r1 = Dot(E1, w);
    double sa = (a11 * r0 - a01 * r1) / det;
    double sb = (a00 * r1 - a01 * r0) / det;
    if (In01(sa) && In01(sb))
    {
        a = sa;
        b = sb;
        return Sqr(w - E0 * sa - E1 * sb);
    }

    Nearest<2> kNearest(a, b);
    dist = PointSegment(P, Q, E0, u);
    kNearest.Offer(dist, u, 0.0);
    dist = PointSegment(P, Q + E1, E0, u);
    kNearest.Offer(dist, u, 1.0);
    dist = PointSegment(P, Q, E1, u);
    kNearest.Offer(dist, 0.0, u);
    dist = PointSegment(P, Q + E0, E1, u);
    kNearest.Offer(dist, 1.0, u);
    return kNearest.Best();
}

// ---------------------------------------------------------------- point-box

struct BoxQuery
{
    V P;
    V K;
    V E[3];
};

// Face on which parameter i is fixed; the other two parameters, in
// increasing order, come from the parallelogram.
double BoxFace(const BoxQuery& q, int i, double fixed, double s[3])
{
    int j = i == 0 ? 1 : 0;
    int k = i == 2 ? 1 : 2;
    double a, b;
    double dist = PointParallelogram(q.P, q.K + q.E[i] * fixed, q.E[j], q.E[k], a, b);
    s[i] = fixed;
    s[j] = a;
    s[k] = b;
    return dist;
}

template <int C0, int C1, int C2>
double BoxRegion(const BoxQuery& q, double s[3])
{
    static constexpr int aiClass[3] = {C0, C1, C2};
    Nearest<3> kNearest(s[0], s[1], s[2]);
    for (int i = 0; i < 3; i++)
    {
        if (aiClass[i] == 1)
            continue;
        double t[3];
        double dist = BoxFace(q, i, aiClass[i] == 0 ? 0.0 : 1.0, t);
        kNearest.Offer(dist, t[0], t[1], t[2]);
    }
    return kNearest.Best();
}

typedef double (*BoxRegionFn)(const BoxQuery&, double[3]);

#define QN_REGIONS(C0, C1) BoxRegion<C0, C1, 0>, BoxRegion<C0, C1, 1>, BoxRegion<C0, C1, 2>
const BoxRegionFn s_apfnBoxRegion[27] = {
    QN_REGIONS(0, 0), QN_REGIONS(0, 1), QN_REGIONS(0, 2),
    QN_REGIONS(1, 0), BoxRegion<1, 1, 0>, nullptr, BoxRegion<1, 1, 2>, QN_REGIONS(1, 2),
    QN_REGIONS(2, 0), QN_REGIONS(2, 1), QN_REGIONS(2, 2),
};
#undef QN_REGIONS

struct Gram3
{
    double g[3][3];
    double det;
};

Gram3 MakeGram(const V E[3])
{
    Gram3 kG;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kG.g[r][c] = Dot(E[r], E[c]);
    const double (*g)[3] = kG.g;
    kG.det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
             g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
    return kG;
}

bool IsFlat(const Gram3& kG)
{
    return kG.det <= FLAT_BOX * kG.g[0][0] * kG.g[1][1] * kG.g[2][2];
}

// Cramer numerators of G s = r.
void CramerNumerators(const Gram3& kG, const double r[3], double n[3])
{
    for (int i = 0; i < 3; i++)
    {
        double m[3][3];
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                m[row][col] = col == i ? r[row] : kG.g[row][col];
        n[i] = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
}

double PointBox(const V& P, const V& K, const V E[3], double s[3])
{
    BoxQuery q{P, K, {E[0], E[1], E[2]}};
    Gram3 kG = MakeGram(E);

    if (IsFlat(kG))
    {
        // A flat box, measured as one face. The remaining faces follow: when
        // the flattened edges are not the ones the choice assumes (say edge1
        // is the zero one) that face misses most of the box, and a flat box
        // is always covered by its six faces.
        double minor12 = kG.g[1][1] * kG.g[2][2] - kG.g[1][2] * kG.g[1][2];
        int iFirst = minor12 <= FLAT_BOX * kG.g[1][1] * kG.g[2][2] ? 2 : 0;
        Nearest<3> kNearest(s[0], s[1], s[2]);
        double t[3];
        double dist = BoxFace(q, iFirst, 0.0, t);
        kNearest.Offer(dist, t[0], t[1], t[2]);
        static const int aiFace[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
        for (const int* piFace : aiFace)
        {
            if (piFace[0] == iFirst && piFace[1] == 0)
                continue;
            dist = BoxFace(q, piFace[0], piFace[1], t);
            kNearest.Offer(dist, t[0], t[1], t[2]);
        }
        return kNearest.Best();
    }

    V w = P - K;
    double r[3] = {Dot(E[0], w), Dot(E[1], w), Dot(E[2], w)};
    double n[3];
    CramerNumerators(kG, r, n);
    int aiClass[3];
    for (int i = 0; i < 3; i++)
        aiClass[i] = n[i] < 0.0 ? 0 : (n[i] <= kG.det ? 1 : 2);

    int iRegion = 9 * aiClass[0] + 3 * aiClass[1] + aiClass[2];
    if (iRegion == 13)
    {
        for (int i = 0; i < 3; i++)
            s[i] = n[i] / kG.det;
        return 0.0;
    }
    return s_apfnBoxRegion[iRegion](q, s);
}

// ---------------------------------------------------- segment-parallelogram

bool SegmentParallelToPlane(const V& D, const V& N, double& dn)
{
    dn = Dot(D, N);
    return std::fabs(dn) <= DEGENERATE * std::sqrt(Sqr(D)) * std::sqrt(Sqr(N));
}

// Solves O + s D = Q + a E0 + b E1 with dn = D . (E0 x E1).
void SolveSegmentPlane(const V& O, const V& D, const V& Q, const V& E0, const V& E1, double dn, double& s,
                       double& a, double& b)
{
    V w = Q - O;
    s = Dot(w, Cross(E0, E1)) / dn;
    a = -Dot(D, Cross(w, E1)) / dn;
    b = Dot(D, Cross(w, E0)) / dn;
}

// One candidate of a segment against one edge of a parallelogram or triangle.
struct EdgeCandidate
{
    V origin;
    V direction;
};

double SegmentParallelogram(const V& O, const V& D, const V& Q, const V& E0, const V& E1, double& s, double& a,
                            double& b)
{
    double dn;
    bool bParallel = SegmentParallelToPlane(D, Cross(E0, E1), dn);
    if (!bParallel && std::fabs(dn) < DEGENERATE)
        bParallel = true;

    Nearest<3> kNearest(s, a, b);
    double u, v, ca, cb, dist;
    auto Edges = [&]() {
        dist = SegmentSegment(O, D, Q, E0, u, v);
        kNearest.Offer(dist, u, v, 0.0);
        dist = SegmentSegment(O, D, Q + E1, E0, u, v);
        kNearest.Offer(dist, u, v, 1.0);
        dist = SegmentSegment(O, D, Q, E1, u, v);
        kNearest.Offer(dist, u, 0.0, v);
        dist = SegmentSegment(O, D, Q + E0, E1, u, v);
        kNearest.Offer(dist, u, 1.0, v);
    };

    if (!bParallel)
    {
        double ss, sa, sb;
        SolveSegmentPlane(O, D, Q, E0, E1, dn, ss, sa, sb);
        if (In01(ss) && In01(sa) && In01(sb))
        {
            s = ss;
            a = sa;
            b = sb;
            return 0.0;
        }
        dist = PointParallelogram(O, Q, E0, E1, ca, cb);
        kNearest.Offer(dist, 0.0, ca, cb);
        dist = PointParallelogram(O + D, Q, E0, E1, ca, cb);
        kNearest.Offer(dist, 1.0, ca, cb);
        Edges();
        return kNearest.Best();
    }

    Edges();
    dist = PointParallelogram(O, Q, E0, E1, ca, cb);
    kNearest.Offer(dist, 0.0, ca, cb);
    return kNearest.Best();
}

double SegmentBox(const V& O, const V& D, const V& K, const V E[3], double& s, double box[3])
{
    V K1 = K + E[0] + E[1] + E[2];
    // Faces in order: at K {E0,E1}, {E0,E2}, {E1,E2}; at the opposite corner
    // the same pairs negated.
    struct Face
    {
        int i, j, fixed;
    };
    static const Face akFace[6] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    double best = 0.0;
    for (int f = 0; f < 6; f++)
    {
        const Face& kF = akFace[f];
        bool bFar = f >= 3;
        double fs, fa, fb;
        double dist = bFar ? SegmentParallelogram(O, D, K1, -E[kF.i], -E[kF.j], fs, fa, fb)
                           : SegmentParallelogram(O, D, K, E[kF.i], E[kF.j], fs, fa, fb);
        if (f == 0 || dist < best)
        {
            best = dist;
            s = fs;
            box[kF.i] = bFar ? 1.0 - fa : fa;
            box[kF.j] = bFar ? 1.0 - fb : fb;
            box[kF.fixed] = bFar ? 1.0 : 0.0;
            if (dist == 0.0)
                return 0.0;
        }
    }

    // No face reached: the segment may still lie wholly inside; the box
    // parameters are then those of its point at s, not of the nearest face.
    Gram3 kG = MakeGram(E);
    if (!IsFlat(kG))
    {
        V w = O + D * s - K;
        double r[3] = {Dot(E[0], w), Dot(E[1], w), Dot(E[2], w)};
        double n[3];
        CramerNumerators(kG, r, n);
        bool bInside = true;
        for (int i = 0; i < 3; i++)
            bInside = bInside && n[i] >= 0.0 && n[i] <= kG.det;
        if (bInside)
        {
            for (int i = 0; i < 3; i++)
                box[i] = n[i] / kG.det;
            return 0.0;
        }
    }
    return best;
}

// ------------------------------------------------------------------ triangle

double PointTriangle(const V& P, const V& V0, const V& E0, const V& E1, double& a, double& b)
{
    double a00 = Sqr(E0), a01 = Dot(E0, E1), a11 = Sqr(E1);
    double det = std::fabs(a00 * a11 - a01 * a01);
    V w = P - V0;
    // Zero-area triangles skip the interior and are measured by their edges,
    // which cover them.
    if (det > 1e-12 * a00 * a11 && det > 0.0)
    {
        double r0 = Dot(E0, w), r1 = Dot(E1, w);
        double sa = (a11 * r0 - a01 * r1) / det;
        double sb = (a00 * r1 - a01 * r0) / det;
        if (sa >= 0.0 && sb >= 0.0 && sa + sb <= 1.0)
        {
            a = sa;
            b = sb;
            return Sqr(w - E0 * sa - E1 * sb);
        }
    }

    Nearest<2> kNearest(a, b);
    double u;
    double dist = PointSegment(P, V0, E0, u);
    kNearest.Offer(dist, u, 0.0);
    dist = PointSegment(P, V0, E1, u);
    kNearest.Offer(dist, 0.0, u);
    dist = PointSegment(P, V0 + E0, E1 - E0, u);
    kNearest.Offer(dist, 1.0 - u, u);
    return kNearest.Best();
}

double SegmentTriangle(const V& O, const V& D, const V& V0, const V& E0, const V& E1, double& s, double& a,
                       double& b)
{
    double dn;
    bool bParallel = SegmentParallelToPlane(D, Cross(E0, E1), dn);

    Nearest<3> kNearest(s, a, b);
    double u, v, ca, cb, dist;
    auto Edges = [&]() {
        dist = SegmentSegment(O, D, V0, E0, u, v);
        kNearest.Offer(dist, u, v, 0.0);
        dist = SegmentSegment(O, D, V0, E1, u, v);
        kNearest.Offer(dist, u, 0.0, v);
        dist = SegmentSegment(O, D, V0 + E0, E1 - E0, u, v);
        kNearest.Offer(dist, u, 1.0 - v, v);
    };

    if (!bParallel)
    {
        double ss, sa, sb;
        SolveSegmentPlane(O, D, V0, E0, E1, dn, ss, sa, sb);
        if (In01(ss) && sa >= 0.0 && sb >= 0.0 && sa + sb <= 1.0)
        {
            s = ss;
            a = sa;
            b = sb;
            return 0.0;
        }
        dist = PointTriangle(O, V0, E0, E1, ca, cb);
        kNearest.Offer(dist, 0.0, ca, cb);
        dist = PointTriangle(O + D, V0, E0, E1, ca, cb);
        kNearest.Offer(dist, 1.0, ca, cb);
        Edges();
        return kNearest.Best();
    }

    Edges();
    dist = PointTriangle(O, V0, E0, E1, ca, cb);
    kNearest.Offer(dist, 0.0, ca, cb);
    return kNearest.Best();
}

double TriangleParallelogram(const V& V0, const V& E0, const V& E1, const V& Q, const V& F0, const V& F1,
                             double& ta, double& tb, double& pa, double& pb)
{
    Nearest<4> kNearest(ta, tb, pa, pb);

    double u, a, b, dist;
    dist = SegmentParallelogram(V0, E0, Q, F0, F1, u, a, b);
    kNearest.Offer(dist, u, 0.0, a, b);
    dist = SegmentParallelogram(V0, E1, Q, F0, F1, u, a, b);
    kNearest.Offer(dist, 0.0, u, a, b);
    dist = SegmentParallelogram(V0 + E0, E1 - E0, Q, F0, F1, u, a, b);
    kNearest.Offer(dist, 1.0 - u, u, a, b);

    dist = SegmentTriangle(Q, F0, V0, E0, E1, u, a, b);
    kNearest.Offer(dist, a, b, u, 0.0);
    dist = SegmentTriangle(Q, F1, V0, E0, E1, u, a, b);
    kNearest.Offer(dist, a, b, 0.0, u);
    dist = SegmentTriangle(Q + F1, F0, V0, E0, E1, u, a, b);
    kNearest.Offer(dist, a, b, u, 1.0);
    dist = SegmentTriangle(Q + F0, F1, V0, E0, E1, u, a, b);
    kNearest.Offer(dist, a, b, 1.0, u);
    return kNearest.Best();
}
} // namespace

bool Segment::Equals(const Segment& kA, const Segment& kB)
{
    return kA.m_kOrigin == kB.m_kOrigin && kA.m_kDirection == kB.m_kDirection;
}

float SquaredDistancePointSegment(const Point3& kPoint, const Segment& kSegment, float& fS)
{
    double s;
    double dist = PointSegment(ToV(kPoint), ToV(kSegment.m_kOrigin), ToV(kSegment.m_kDirection), s);
    fS = (float)s;
    return (float)dist;
}

float SquaredDistanceSegmentSegment(const Segment& kA, const Segment& kB, float& fUA, float& fUB)
{
    double uA, uB;
    double dist = SegmentSegment(ToV(kA.m_kOrigin), ToV(kA.m_kDirection), ToV(kB.m_kOrigin), ToV(kB.m_kDirection),
                                 uA, uB);
    fUA = (float)uA;
    fUB = (float)uB;
    return (float)dist;
}

float SquaredDistancePointParallelogram(const Point3& kPoint, const Parallelogram& kPgm, float& fA, float& fB)
{
    double a, b;
    double dist = PointParallelogram(ToV(kPoint), ToV(kPgm.m_kOrigin), ToV(kPgm.m_kEdge0), ToV(kPgm.m_kEdge1), a, b);
    fA = (float)a;
    fB = (float)b;
    return (float)dist;
}

float SquaredDistancePointBox(const Point3& kPoint, const CornerBox& kBox, float& fS0, float& fS1, float& fS2)
{
    V E[3] = {ToV(kBox.m_akEdge[0]), ToV(kBox.m_akEdge[1]), ToV(kBox.m_akEdge[2])};
    double s[3];
    double dist = PointBox(ToV(kPoint), ToV(kBox.m_kCorner), E, s);
    fS0 = (float)s[0];
    fS1 = (float)s[1];
    fS2 = (float)s[2];
    return (float)dist;
}

float SquaredDistanceSegmentParallelogram(const Segment& kSegment, const Parallelogram& kPgm, float& fS, float& fA,
                                          float& fB)
{
    double s, a, b;
    double dist = SegmentParallelogram(ToV(kSegment.m_kOrigin), ToV(kSegment.m_kDirection), ToV(kPgm.m_kOrigin),
                                       ToV(kPgm.m_kEdge0), ToV(kPgm.m_kEdge1), s, a, b);
    fS = (float)s;
    fA = (float)a;
    fB = (float)b;
    return (float)dist;
}

float SquaredDistanceSegmentBox(const Segment& kSegment, const CornerBox& kBox, float& fS, float& fS0, float& fS1,
                                float& fS2)
{
    V E[3] = {ToV(kBox.m_akEdge[0]), ToV(kBox.m_akEdge[1]), ToV(kBox.m_akEdge[2])};
    double s, box[3];
    double dist = SegmentBox(ToV(kSegment.m_kOrigin), ToV(kSegment.m_kDirection), ToV(kBox.m_kCorner), E, s, box);
    fS = (float)s;
    fS0 = (float)box[0];
    fS1 = (float)box[1];
    fS2 = (float)box[2];
    return (float)dist;
}

float SquaredDistancePointTriangle(const Point3& kPoint, const Triangle& kTriangle, float& fA, float& fB)
{
    double a, b;
    double dist = PointTriangle(ToV(kPoint), ToV(kTriangle.m_kOrigin), ToV(kTriangle.m_kEdge0),
                                ToV(kTriangle.m_kEdge1), a, b);
    fA = (float)a;
    fB = (float)b;
    return (float)dist;
}

float SquaredDistanceSegmentTriangle(const Segment& kSegment, const Triangle& kTriangle, float& fS, float& fA,
                                     float& fB)
{
    double s, a, b;
    double dist = SegmentTriangle(ToV(kSegment.m_kOrigin), ToV(kSegment.m_kDirection), ToV(kTriangle.m_kOrigin),
                                  ToV(kTriangle.m_kEdge0), ToV(kTriangle.m_kEdge1), s, a, b);
    fS = (float)s;
    fA = (float)a;
    fB = (float)b;
    return (float)dist;
}

float SquaredDistanceTriangleParallelogram(const Triangle& kTriangle, const Parallelogram& kPgm, float& fTriangleA,
                                           float& fTriangleB, float& fPgmA, float& fPgmB)
{
    double ta, tb, pa, pb;
    double dist = TriangleParallelogram(ToV(kTriangle.m_kOrigin), ToV(kTriangle.m_kEdge0), ToV(kTriangle.m_kEdge1),
                                        ToV(kPgm.m_kOrigin), ToV(kPgm.m_kEdge0), ToV(kPgm.m_kEdge1), ta, tb, pa, pb);
    fTriangleA = (float)ta;
    fTriangleB = (float)tb;
    fPgmA = (float)pa;
    fPgmB = (float)pb;
    return (float)dist;
}
