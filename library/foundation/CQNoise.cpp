/*
 * Computes smooth gradient noise in two and three dimensions, and sums of it over several octaves,
 * in a float and a TFixp form. Init draws the permutation and gradient tables from the random
 * source and has to run before any sampling, which only reads them. A sample finds its lattice
 * cell with Setup, hashes the cell's corners through the permutation, and blends the corner
 * gradients' contributions with SCurve and Lerp. The templates take their arithmetic from FloatOps
 * or FixpOps, so a change to a shared body affects both forms.
 */
#include "library/foundation/CQNoise.h"

#include <bit>
#include <climits>

#include "library/foundation/CQRandom.h"

// Both noise forms share one body: every step is a binary32 operation in the
// order written, so the float and the deterministic form agree bit for bit.
namespace
{
struct FloatOps
{
    using T = float;
    static T FromInt(int i) { return static_cast<float>(i); }
    // Takes the root through FixpSqrt on the same bits, not the C library, so that both forms
    // normalize their gradients identically.
    static T Sqrt(T x) { return std::bit_cast<float>(FixpSqrt(FixpFromBits(std::bit_cast<uint32_t>(x))).m_uBits); }
    static bool IsZero(T x) { return x == 0.0f; }
    // Toward zero, saturating instead of overflowing.
    static int Trunc(T x)
    {
        // Converting an out-of-range float to int is undefined in C++, so the limits are tested
        // first. INT_MAX has no exact float; 2147483648 is the first float above it.
        if (x >= 2147483648.0f)
            return INT_MAX;
        // The self-comparison is false only for NaN, which thus also gives INT_MIN.
        if (x < -2147483648.0f || !(x == x))
            return INT_MIN;
        return static_cast<int>(x);
    }
};

struct FixpOps
{
    using T = TFixp;
    static T FromInt(int i) { return FixpFromInt(i); }
    static T Sqrt(T x) { return FixpSqrt(x); }
    static bool IsZero(T x) { return x == g_fixpZero; }
    static int Trunc(T x) { return FixpToIntTrunc(x); }
};

template <class Ops>
typename Ops::T UnitValue(CQRandom& random)
{
    // With a QNOISE_SIZE of 256, draws of 0 .. 511 become -256 .. 255, and the result runs from -1
    // to 0.99609375.
    int iValue = static_cast<int>(random.Next() & 511u) - QNOISE_SIZE;
    return Ops::FromInt(iValue) / Ops::FromInt(QNOISE_SIZE);
}

// A zero vector stays zero: dividing by its length would fill the table with NaN.
template <class Ops, int N>
void Normalize(typename Ops::T (&v)[N])
{
    typename Ops::T sum = v[0] * v[0];
    for (int i = 1; i < N; ++i)
        sum = sum + v[i] * v[i];
    typename Ops::T length = Ops::Sqrt(sum);
    if (Ops::IsZero(length))
        return;
    for (int i = 0; i < N; ++i)
        v[i] = v[i] / length;
}

// The order of the draws is part of the result: six per entry, then one per shuffle step. Adding,
// dropping or moving a draw changes every table value after it for the same seed. Without a random
// source the tables are left untouched.
template <class Ops, class T>
void InitTables(CQRandom* pRandom, int* piPerm, T (*pG3)[3], T (*pG2)[2], T* pG1)
{
    if (!pRandom)
        return;
    CQRandom& random = *pRandom;
    int i = 0;
    for (; i < QNOISE_SIZE; ++i)
    {
        piPerm[i] = i;
        pG1[i] = UnitValue<Ops>(random);
        for (int j = 0; j < 2; ++j)
            pG2[i][j] = UnitValue<Ops>(random);
        Normalize<Ops, 2>(pG2[i]);
        for (int j = 0; j < 3; ++j)
            pG3[i][j] = UnitValue<Ops>(random);
        Normalize<Ops, 3>(pG3[i]);
    }
    // Runs from the last entry down to 1. Swapping keeps each index in the table exactly once.
    while (--i)
    {
        int k = piPerm[i];
        int j = static_cast<int>(random.Next() & 255u);
        piPerm[i] = piPerm[j];
        piPerm[j] = k;
    }
    // Repeats the tables past their end so that a sum of two indices, at most 255 + 255 = 510,
    // needs no mask. The last two passes read entries that the first two wrote, so the loop must
    // run upwards.
    for (i = 0; i < QNOISE_SIZE + 2; ++i)
    {
        piPerm[QNOISE_SIZE + i] = piPerm[i];
        pG1[QNOISE_SIZE + i] = pG1[i];
        for (int j = 0; j < 2; ++j)
            pG2[QNOISE_SIZE + i][j] = pG2[i][j];
        for (int j = 0; j < 3; ++j)
            pG3[QNOISE_SIZE + i][j] = pG3[i][j];
    }
}

// One axis of a sample: the table indices of the two lattice points around it and the signed
// distances from them.
template <class Ops>
struct TLattice
{
    int b0, b1;
    typename Ops::T r0, r1;
};

template <class Ops>
TLattice<Ops> Setup(typename Ops::T coordinate)
{
    using T = typename Ops::T;
    TLattice<Ops> l;
    // The bias makes truncation act as a floor for coordinates from -4096 up, and as a multiple of
    // 256 it does not shift the index. For -0.25, t is 4095.75, giving b0 255, b1 0, r0 0.75 and
    // r1 -0.25.
    T t = coordinate + Ops::FromInt(4096);
    int iWhole = Ops::Trunc(t);
    l.b0 = iWhole & 255;
    l.b1 = (l.b0 + 1) & 255;
    // Saturated values are whole numbers beyond the lattice's precision.
    l.r0 = (iWhole == INT_MAX || iWhole == INT_MIN) ? Ops::FromInt(0) : t - Ops::FromInt(iWhole);
    l.r1 = l.r0 - Ops::FromInt(1);
    return l;
}

template <class Ops>
typename Ops::T SCurve(typename Ops::T t)
{
    // Gives 0 at 0, 0.5 at 0.5 and 1 at 1, with zero slope at both ends, so neighbouring cells
    // join without a visible crease.
    return t * t * (Ops::FromInt(3) - Ops::FromInt(2) * t);
}

template <class Ops>
typename Ops::T Lerp(typename Ops::T t, typename Ops::T a, typename Ops::T b)
{
    return a + t * (b - a);
}

template <class Ops, class T>
T Noise2Body(const int* p, const T (*g2)[2], T x, T y)
{
    TLattice<Ops> lx = Setup<Ops>(x);
    TLattice<Ops> ly = Setup<Ops>(y);
    // In the corner names the first digit is the x side and the second the y side: b10 is upper x,
    // lower y.
    int i = p[lx.b0];
    int j = p[lx.b1];
    int b00 = p[i + ly.b0];
    int b10 = p[j + ly.b0];
    int b01 = p[i + ly.b1];
    int b11 = p[j + ly.b1];
    T sx = SCurve<Ops>(lx.r0);
    T sy = SCurve<Ops>(ly.r0);
    // Each term is the dot product of a corner's gradient with the offset from that corner. At a
    // lattice point the offset and both weights are zero, so the noise is 0 there.
    T u = lx.r0 * g2[b00][0] + ly.r0 * g2[b00][1];
    T v = lx.r1 * g2[b10][0] + ly.r0 * g2[b10][1];
    T a = Lerp<Ops>(sx, u, v);
    u = lx.r0 * g2[b01][0] + ly.r1 * g2[b01][1];
    v = lx.r1 * g2[b11][0] + ly.r1 * g2[b11][1];
    T b = Lerp<Ops>(sx, u, v);
    return Lerp<Ops>(sy, a, b);
}

template <class T>
T Dot3(const T* q, T rx, T ry, T rz)
{
    return rx * q[0] + ry * q[1] + rz * q[2];
}

template <class Ops, class T>
T Noise3Body(const int* p, const T (*g3)[3], T x, T y, T z)
{
    TLattice<Ops> lx = Setup<Ops>(x);
    TLattice<Ops> ly = Setup<Ops>(y);
    TLattice<Ops> lz = Setup<Ops>(z);
    int i = p[lx.b0];
    int j = p[lx.b1];
    int b00 = p[i + ly.b0];
    int b10 = p[j + ly.b0];
    int b01 = p[i + ly.b1];
    int b11 = p[j + ly.b1];
    T t = SCurve<Ops>(lx.r0);
    T sy = SCurve<Ops>(ly.r0);
    T sz = SCurve<Ops>(lz.r0);

    // The corners are hashed by x and y only; z is added directly to the gradient index. c is the
    // blend on the lower z face, d the one on the upper.
    T u = Dot3(g3[b00 + lz.b0], lx.r0, ly.r0, lz.r0);
    T v = Dot3(g3[b10 + lz.b0], lx.r1, ly.r0, lz.r0);
    T a = Lerp<Ops>(t, u, v);
    u = Dot3(g3[b01 + lz.b0], lx.r0, ly.r1, lz.r0);
    v = Dot3(g3[b11 + lz.b0], lx.r1, ly.r1, lz.r0);
    T b = Lerp<Ops>(t, u, v);
    T c = Lerp<Ops>(sy, a, b);

    u = Dot3(g3[b00 + lz.b1], lx.r0, ly.r0, lz.r1);
    v = Dot3(g3[b10 + lz.b1], lx.r1, ly.r0, lz.r1);
    a = Lerp<Ops>(t, u, v);
    u = Dot3(g3[b01 + lz.b1], lx.r0, ly.r1, lz.r1);
    v = Dot3(g3[b11 + lz.b1], lx.r1, ly.r1, lz.r1);
    b = Lerp<Ops>(t, u, v);
    T d = Lerp<Ops>(sy, a, b);
    return Lerp<Ops>(sz, c, d);
}
}

void PerlinNoise::Init()
{
    InitTables<FloatOps>(m_pRandom, m_aiPermutation, m_afGradient3, m_afGradient2, m_afGradient1);
}

float PerlinNoise::Noise2(float x, float y) const
{
    return Noise2Body<FloatOps>(m_aiPermutation, m_afGradient2, x, y);
}

float PerlinNoise::Noise3(float x, float y, float z) const
{
    return Noise3Body<FloatOps>(m_aiPermutation, m_afGradient3, x, y, z);
}

// Each octave multiplies the coordinates by fBeta and the divisor by fAlpha: with both at 2, x =
// 1.5 is sampled at 1.5, 3 and 6 with weights 1, 1/2 and 1/4. fAlpha must not be 0 beyond one
// octave; a count of 0 or less returns 0.
float PerlinNoise::Fractal2(int iOctaves, const PerlinNoise& noise, float x, float y, float fAlpha, float fBeta)
{
    float fSum = 0.0f;
    float fScale = 1.0f;
    for (int i = 0; i < iOctaves; ++i)
    {
        fSum = fSum + noise.Noise2(x, y) / fScale;
        fScale = fScale * fAlpha;
        x = x * fBeta;
        y = y * fBeta;
    }
    return fSum;
}

float PerlinNoise::Fractal3(const PerlinNoise& noise, float x, float y, float z, float fAlpha, float fBeta)
{
    float fSum = 0.0f;
    float fScale = 1.0f;
    // The octave count is fixed at four here; with fAlpha 2 the weights add up to 1.875.
    for (int i = 0; i < 4; ++i)
    {
        fSum = fSum + noise.Noise3(x, y, z) / fScale;
        fScale = fScale * fAlpha;
        x = x * fBeta;
        y = y * fBeta;
        z = z * fBeta;
    }
    return fSum;
}

void FixpNoise::Init()
{
    InitTables<FixpOps>(m_pRandom, m_aiPermutation, m_axGradient3, m_axGradient2, m_axGradient1);
}

TFixp FixpNoise::Noise2(TFixp x, TFixp y) const
{
    return Noise2Body<FixpOps>(m_aiPermutation, m_axGradient2, x, y);
}

// Mirrors the float loop step for step; reordering the operations in only one of them could make
// their rounded results differ.
TFixp FixpNoise::Fractal2(int iOctaves, const FixpNoise& noise, TFixp x, TFixp y, TFixp xAlpha, TFixp xBeta)
{
    TFixp xSum = g_fixpZero;
    TFixp xScale = g_fixpOne;
    for (int i = 0; i < iOctaves; ++i)
    {
        xSum = xSum + noise.Noise2(x, y) / xScale;
        xScale = xScale * xAlpha;
        x = x * xBeta;
        y = y * xBeta;
    }
    return xSum;
}
