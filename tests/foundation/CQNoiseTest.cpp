/*
 * Checks gradient noise in two forms, one computing with float and one with TFixp, which must
 * agree bit for bit. Init draws the permutation and gradient tables from the generator given to
 * the constructor, so the generator must be seeded before Init and the noise read after it. The
 * tests go from the tables to single noise values, then to the fractal sums built from them, and
 * end with inputs that could produce a NaN or a stray index.
 */
#include "library/foundation/CQNoise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <set>

#include "library/foundation/CQRandom.h"

namespace
{
// Lets a test choose the very number that each draw sees, whatever the seed.
class ConstantRandom : public CQRandom
{
public:
    explicit ConstantRandom(uint32_t uValue) : m_uValue(uValue) {}
    uint32_t Next() override { return m_uValue; }
    uint32_t m_uValue;
};

// Takes over the float's bit pattern unchanged, so no rounding comes between the inputs of the two
// forms.
TFixp ToFixp(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Both forms filled from twin Mersenne Twisters with one seed.
struct NoisePair
{
    // Each form needs a generator of its own, because Init uses up draws: with a shared one the
    // second form would be filled from later numbers.
    explicit NoisePair(uint32_t uSeed)
    {
        floatRandom.Seed(uSeed);
        fixpRandom.Seed(uSeed);
        floatNoise = std::make_unique<PerlinNoise>(&floatRandom);
        fixpNoise = std::make_unique<FixpNoise>(&fixpRandom);
        floatNoise->Init();
        fixpNoise->Init();
    }
    // The noise objects keep pointers to the generators. Declared first, the generators are
    // destroyed last, and a pair must not be moved, since the pointers would still lead to the old
    // one.
    CQMTRandom floatRandom;
    CQMTRandom fixpRandom;
    std::unique_ptr<PerlinNoise> floatNoise;
    std::unique_ptr<FixpNoise> fixpNoise;
};
}

TEST(CQNoiseTest, TablesDrawInOrderFromTheGenerator)
{
    // The classic generator seeded 1 draws 41, 18467, 6334, 26500, 19169,
    // 15724, 11478: g1[0], g2[0] (two), g3[0] (three), then g1[1].
    CQRandom random;
    random.Seed(1);
    PerlinNoise noise(&random);
    noise.Init();
    EXPECT_EQ(noise.m_afGradient1[0], (41 - 256) / 256.0f);
    // A component is the draw modulo 512, less 256: 18467 leaves 35 and gives -221, 6334 leaves
    // 190 and gives -66. Scaling to unit length cancels the division by 256.
    double dLength2 = std::sqrt(221.0 * 221.0 + 66.0 * 66.0);
    EXPECT_NEAR(noise.m_afGradient2[0][0], -221.0 / dLength2, 1e-6);
    EXPECT_NEAR(noise.m_afGradient2[0][1], -66.0 / dLength2, 1e-6);
    // Likewise 26500, 19169 and 15724 leave 388, 225 and 364, which give 132, -31 and 108.
    double dLength3 = std::sqrt(132.0 * 132.0 + 31.0 * 31.0 + 108.0 * 108.0);
    EXPECT_NEAR(noise.m_afGradient3[0][0], 132.0 / dLength3, 1e-6);
    EXPECT_NEAR(noise.m_afGradient3[0][1], -31.0 / dLength3, 1e-6);
    EXPECT_NEAR(noise.m_afGradient3[0][2], 108.0 / dLength3, 1e-6);
    // The draw 11478 leaves 214. That it lands here shows that all three tables are filled index
    // by index and not one table after the other.
    EXPECT_EQ(noise.m_afGradient1[1], (214 - 256) / 256.0f);
}

TEST(CQNoiseTest, TablesAreAPermutationAndUnitGradients)
{
    NoisePair pair(4357);
    const PerlinNoise& noise = *pair.floatNoise;
    const FixpNoise& fixp = *pair.fixpNoise;
    // As many distinct values as entries, with lowest 0 and highest QNOISE_SIZE - 1, means that
    // each index occurs exactly once.
    std::set<int> entries(noise.m_aiPermutation, noise.m_aiPermutation + QNOISE_SIZE);
    EXPECT_EQ(entries.size(), static_cast<size_t>(QNOISE_SIZE));
    EXPECT_EQ(*entries.begin(), 0);
    EXPECT_EQ(*entries.rbegin(), QNOISE_SIZE - 1);
    bool bMoved = false;
    for (int i = 0; i < QNOISE_TABLE; ++i)
    {
        // Entries from QNOISE_SIZE on must repeat the start of the table. In the classic Perlin
        // scheme this lets a sum such as p[x] + y serve as an index without wrapping.
        int iSource = i % QNOISE_SIZE;
        // An identity table would pass the checks for a permutation, so at least one entry has to
        // have moved.
        bMoved = bMoved || noise.m_aiPermutation[i] != i;
        ASSERT_EQ(noise.m_aiPermutation[i], noise.m_aiPermutation[iSource]) << i;
        ASSERT_EQ(fixp.m_aiPermutation[i], noise.m_aiPermutation[i]) << i;
        float fLength2 = noise.m_afGradient2[i][0] * noise.m_afGradient2[i][0] +
                         noise.m_afGradient2[i][1] * noise.m_afGradient2[i][1];
        EXPECT_NEAR(fLength2, 1.0f, 1e-5f) << i;
        float fLength3 = 0.0f;
        for (int j = 0; j < 3; ++j)
        {
            fLength3 += noise.m_afGradient3[i][j] * noise.m_afGradient3[i][j];
            ASSERT_EQ(fixp.m_axGradient3[i][j].m_uBits, Bits(noise.m_afGradient3[i][j])) << i;
            ASSERT_EQ(noise.m_afGradient3[i][j], noise.m_afGradient3[iSource][j]) << i;
        }
        EXPECT_NEAR(fLength3, 1.0f, 1e-5f) << i;
        // The range is half open: a remainder of 0 gives exactly -1, while the largest, 511, gives
        // 255/256.
        EXPECT_GE(noise.m_afGradient1[i], -1.0f);
        EXPECT_LT(noise.m_afGradient1[i], 1.0f);
        ASSERT_EQ(fixp.m_axGradient1[i].m_uBits, Bits(noise.m_afGradient1[i])) << i;
        for (int j = 0; j < 2; ++j)
            ASSERT_EQ(fixp.m_axGradient2[i][j].m_uBits, Bits(noise.m_afGradient2[i][j])) << i;
    }
    EXPECT_TRUE(bMoved);
}

TEST(CQNoiseTest, ZeroAtLatticePoints)
{
    NoisePair pair(4357);
    for (int x = -5; x <= 5; ++x)
        for (int y = -5; y <= 5; ++y)
        {
            // At a whole-number point the offset to its own corner is zero and the other corners
            // have no weight, so the result is exactly 0 and needs no tolerance. Negative points
            // are included because rounding toward zero would pick the wrong cell between them.
            float fx = static_cast<float>(x * 37);
            float fy = static_cast<float>(y * 11);
            EXPECT_EQ(pair.floatNoise->Noise2(fx, fy), 0.0f) << x << "," << y;
            EXPECT_EQ(pair.floatNoise->Noise3(fx, fy, static_cast<float>(x - y)), 0.0f) << x << "," << y;
            EXPECT_TRUE(pair.fixpNoise->Noise2(FixpFromInt(x * 37), FixpFromInt(y * 11)) == g_fixpZero);
        }
}

TEST(CQNoiseTest, AlongAnEdgeBlendsTheTwoCornerGradients)
{
    // On y = 0 only the corners (0, 0) and (1, 0) count: offsets x and x - 1,
    // blended by the fade 3x^2 - 2x^3.
    NoisePair pair(4357);
    const PerlinNoise& noise = *pair.floatNoise;
    const int* p = noise.m_aiPermutation;
    const float afX[] = {0.25f, 0.5f, 0.75f};
    // The fade at 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625, and the value at 0.75 is its
    // complement to 1.
    const float afFade[] = {0.15625f, 0.5f, 0.84375f};
    for (int k = 0; k < 3; ++k)
    {
        // With y at 0 the y components drop out, so only element 0 of each gradient counts. The
        // hash is p[p[x] + y], which for y = 0 is p[p[0]] at the left corner and p[p[1]] at the
        // right.
        float fU = afX[k] * noise.m_afGradient2[p[p[0]]][0];
        float fV = (afX[k] - 1.0f) * noise.m_afGradient2[p[p[1]]][0];
        EXPECT_FLOAT_EQ(noise.Noise2(afX[k], 0.0f), fU + afFade[k] * (fV - fU)) << afX[k];
    }
}

TEST(CQNoiseTest, DeterministicFormAgreesWithFloatForm)
{
    NoisePair pair(4357);
    // The walk takes x from -300 to about 346 and y from 47 to about -103, so it crosses many
    // cells and both signs.
    for (int i = 0; i < 400; ++i)
    {
        float x = -300.0f + static_cast<float>(i) * 1.618f;
        float y = 47.0f - static_cast<float>(i) * 0.377f;
        ASSERT_EQ(pair.fixpNoise->Noise2(ToFixp(x), ToFixp(y)).m_uBits, Bits(pair.floatNoise->Noise2(x, y)))
            << x << "," << y;
        // The factor 1.9 has no exact binary form, so each further octave adds rounding that both
        // forms must carry out alike.
        float fFloat = PerlinNoise::Fractal2(5, *pair.floatNoise, x, y, 2.0f, 1.9f);
        TFixp xFixp = FixpNoise::Fractal2(5, *pair.fixpNoise, ToFixp(x), ToFixp(y), FixpFromInt(2), ToFixp(1.9f));
        ASSERT_EQ(xFixp.m_uBits, Bits(fFloat)) << x << "," << y;
    }
}

TEST(CQNoiseTest, SeedsGiveRepeatableDistinctFields)
{
    NoisePair a(4357);
    NoisePair b(4357);
    NoisePair c(4358);
    int iDifferent = 0;
    for (int i = 0; i < 50; ++i)
    {
        float x = 0.37f * static_cast<float>(i);
        float y = 0.11f * static_cast<float>(i) + 0.5f;
        ASSERT_EQ(Bits(a.floatNoise->Noise3(x, y, 0.25f)), Bits(b.floatNoise->Noise3(x, y, 0.25f)));
        iDifferent += a.floatNoise->Noise2(x, y) != c.floatNoise->Noise2(x, y);
    }
    // Two different fields may agree at a few points, so the test asks for more than 40 of the 50
    // samples to differ, not for all.
    EXPECT_GT(iDifferent, 40);
}

TEST(CQNoiseTest, BoundedAndContinuous)
{
    NoisePair pair(1);
    const PerlinNoise& noise = *pair.floatNoise;
    // A power of two, so the step itself is exact; the slope limit then allows a change of 4/512,
    // about 0.0078, per step.
    const float fStep = 1.0f / 512.0f;
    // These follow the 2D values, because a field of zeros would pass each bound in the loop.
    float fMin = 0.0f;
    float fMax = 0.0f;
    for (int i = 0; i < 3000; ++i)
    {
        float x = -20.0f + static_cast<float>(i) * 0.0137f;
        float y = 3.0f + static_cast<float>(i % 97) * 0.051f;
        float z = static_cast<float>(i % 13) * 0.29f;
        float n2 = noise.Noise2(x, y);
        float n3 = noise.Noise3(x, y, z);
        ASSERT_LE(std::fabs(n2), 1.0f);
        ASSERT_LE(std::fabs(n3), 1.0f);
        fMin = std::min(fMin, n2);
        fMax = std::max(fMax, n2);
        // Unit gradients and the smooth fade keep the slope well below 4.
        ASSERT_LE(std::fabs(noise.Noise2(x + fStep, y) - n2), 4.0f * fStep) << x << "," << y;
        ASSERT_LE(std::fabs(noise.Noise2(x, y + fStep) - n2), 4.0f * fStep) << x << "," << y;
        ASSERT_LE(std::fabs(noise.Noise3(x, y, z + fStep) - n3), 4.0f * fStep) << x << "," << y << "," << z;
    }
    // Not a flat field.
    EXPECT_LT(fMin, -0.2f);
    EXPECT_GT(fMax, 0.2f);
}

TEST(CQNoiseTest, FractalSums)
{
    NoisePair pair(4357);
    const PerlinNoise& noise = *pair.floatNoise;
    const float x = 12.3f;
    const float y = -4.56f;
    const float z = 0.78f;
    // A single octave must be the plain noise value without any scaling, and no octaves at all
    // give 0.
    EXPECT_EQ(Bits(PerlinNoise::Fractal2(1, noise, x, y, 2.0f, 2.0f)), Bits(noise.Noise2(x, y)));
    EXPECT_EQ(PerlinNoise::Fractal2(0, noise, x, y, 2.0f, 2.0f), 0.0f);
    // Octave k is noise at the point times beta^k, divided by alpha^k.
    float fTwo = noise.Noise2(x, y) + noise.Noise2(x * 3.0f, y * 3.0f) / 2.0f;
    EXPECT_EQ(Bits(PerlinNoise::Fractal2(2, noise, x, y, 2.0f, 3.0f)), Bits(fTwo));
    // Alpha divides the octaves, beta scales the point: distinct values
    // tell a swap apart.
    float fFour = 0.0f;
    // fScale runs through 1, 2, 4, 8 and fFactor through 1, 3, 9, 27. Fractal3 takes no octave
    // count, so the four rounds here are its fixed number.
    float fScale = 1.0f;
    float fFactor = 1.0f;
    for (int i = 0; i < 4; ++i)
    {
        fFour = fFour + noise.Noise3(x * fFactor, y * fFactor, z * fFactor) / fScale;
        fScale *= 2.0f;
        fFactor *= 3.0f;
    }
    EXPECT_EQ(Bits(PerlinNoise::Fractal3(noise, x, y, z, 2.0f, 3.0f)), Bits(fFour));
    TFixp xOne = FixpNoise::Fractal2(1, *pair.fixpNoise, ToFixp(x), ToFixp(y), g_fixpTwo, g_fixpTwo);
    EXPECT_EQ(xOne.m_uBits, pair.fixpNoise->Noise2(ToFixp(x), ToFixp(y)).m_uBits);
    const FixpNoise& fixp = *pair.fixpNoise;
    const TFixp fx = ToFixp(x), fy = ToFixp(y), three = FixpFromInt(3);
    // The grouping is part of the expected value: (x * 3) * 3 can round differently from x * 9,
    // and the results are compared bit for bit.
    const TFixp xThree = (fixp.Noise2(fx, fy) + fixp.Noise2(fx * three, fy * three) / g_fixpTwo) +
                         fixp.Noise2((fx * three) * three, (fy * three) * three) / FixpFromInt(4);
    EXPECT_EQ(FixpNoise::Fractal2(3, fixp, fx, fy, g_fixpTwo, three).m_uBits, xThree.m_uBits);
    EXPECT_NE(FixpNoise::Fractal2(3, fixp, fx, fy, three, g_fixpTwo).m_uBits, xThree.m_uBits);
}

TEST(CQNoiseTest, DegenerateInputsStayFinite)
{
    // A generator that always draws 256 gives zero-length gradients.
    ConstantRandom flat(256);
    PerlinNoise noise(&flat);
    noise.Init();
    FixpNoise fixp(&flat);
    fixp.Init();
    EXPECT_EQ(noise.Noise2(0.3f, 0.7f), 0.0f);
    EXPECT_EQ(noise.Noise3(0.3f, 0.7f, 0.1f), 0.0f);
    EXPECT_TRUE(fixp.Noise2(ToFixp(0.3f), ToFixp(0.7f)) == g_fixpZero);

    // Tables never filled (no generator) hold zeros, not stray indices.
    PerlinNoise unfilled;
    unfilled.Init();
    EXPECT_EQ(unfilled.Noise2(17.25f, -3.5f), 0.0f);
    EXPECT_EQ(unfilled.Noise3(17.25f, -3.5f, 0.5f), 0.0f);

    // Coordinates beyond the integer range.
    NoisePair pair(4357);
    // Converting a float this large straight to a 32-bit integer is undefined in C++, so the cell
    // index cannot come from a plain cast.
    EXPECT_TRUE(std::isfinite(pair.floatNoise->Noise2(3.0e12f, -7.0e11f)));
    EXPECT_TRUE(std::isfinite(pair.floatNoise->Noise3(1.0e10f, 2.5f, -1.0e10f)));
    TFixp xFar = pair.fixpNoise->Noise2(ToFixp(3.0e12f), ToFixp(-7.0e11f));
    // Under IEEE rules a NaN is unequal to itself, which makes this comparison a check for NaN.
    EXPECT_TRUE(xFar == xFar);
}
