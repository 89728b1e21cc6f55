/*
 * Tests the choice of transform routines by processor level and the arithmetic of the plain and
 * precomputed variants. Both variants run through the same function pointer types, so each check
 * applies to the two alike. Results are compared with a double precision reference, or exactly
 * where float arithmetic leaves no rounding.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/scene/NiTransform.h"
#include "engine/scene/NiTransformRoutines.h"

namespace
{
struct LevelCase
{
    bool m_bFaulted;
    uint32_t m_uiMaxExtended;
    uint32_t m_uiFeatures;
    int m_iLevel;
};

constexpr uint32_t CMOV = 1u << 15, MMX = 1u << 23, SSE = 1u << 25;

TEST(NiTransformRoutinesTest, ProbeLevelsFollowTheFeatureFlags)
{
    // The rows fix the order of the decisions. A fault gives 0 whatever else is reported, then a
    // highest extended leaf of 0x80000000 or more gives 6 even without features. Below that the
    // flags decide, and SSE counts only together with both MMX and CMOV: MMX | SSE stays at 2, all
    // three give 5.
    const LevelCase aCases[] = {
        {true, 0x80000008u, MMX | CMOV | SSE, 0},
        {false, 0x80000008u, 0, 6},
        {false, 0x80000000u, MMX | CMOV | SSE, 6},
        {false, 0, 0, 1},
        {false, 0, CMOV, 3},
        {false, 0, MMX, 2},
        {false, 0, MMX | SSE, 2},
        {false, 0, MMX | CMOV, 4},
        {false, 0, MMX | CMOV | SSE, 5},
        {false, 0x7FFFFFFFu, SSE, 1},
    };
    for (const LevelCase& k : aCases)
        EXPECT_EQ(NiProcessorLevelFromIds(k.m_bFaulted, k.m_uiMaxExtended, k.m_uiFeatures), k.m_iLevel)
            << k.m_uiMaxExtended << " " << k.m_uiFeatures;
}

TEST(NiTransformRoutinesTest, AnX86_64ProcessorGetsThePrecomputedRoutines)
{
    // Every x86-64 processor reports extended leaves.
    EXPECT_EQ(NiGetProcessorLevel(), 6);
    // Checked after NiGetProcessorLevel, which needs the probe to have run before it can answer.
    EXPECT_TRUE(NiProcessorProbed());
    NiSelectTransformRoutines();
    EXPECT_EQ(g_pfnTransformPoints, &NiTransformPointsPrecomputed);
    EXPECT_EQ(g_pfnTransformNormals, &NiTransformNormalsPrecomputed);
}

Transform SomeTransform()
{
    // Rotation, translation and scale all differ from the identity, so leaving out any one of them
    // changes the result.
    Transform k;
    k.m_Rotate.FromEulerAngles(0.4f, -0.7f, 1.9f);
    k.m_Translate = Point3(3.5f, -8.25f, 1.0f);
    k.m_fScale = 2.5f;
    return k;
}

// R p s + t in double precision.
void ExpectTransformed(const Transform& k, const Point3& p, const Point3& q, bool bWithTranslate)
{
    // Normals are only rotated, so their reference uses scale 1 and no translation.
    const double s = bWithTranslate ? k.m_fScale : 1.0;
    const float(*m)[3] = k.m_Rotate.m_afEntry;
    const double t[3] = {bWithTranslate ? k.m_Translate.x : 0.0, bWithTranslate ? k.m_Translate.y : 0.0,
                         bWithTranslate ? k.m_Translate.z : 0.0};
    const float afOut[3] = {q.x, q.y, q.z};
    for (int r = 0; r < 3; r++)
    {
        const double d = ((double)m[r][0] * p.x + (double)m[r][1] * p.y + (double)m[r][2] * p.z) * s + t[r];
        // The tolerance grows with the result: 1e-4 near zero, about 0.01 at 100, because float
        // error scales with magnitude.
        EXPECT_NEAR(afOut[r], d, 1e-4 * (1.0 + std::abs(d)));
    }
}

TEST(NiTransformRoutinesTest, BothVariantsMatchADoublePrecisionTransform)
{
    std::mt19937 kRandom(11);
    std::uniform_real_distribution<float> kUniform(-50.0f, 50.0f);
    std::vector<Point3> kSource(300);
    for (Point3& p : kSource)
        p = Point3(kUniform(kRandom), kUniform(kRandom), kUniform(kRandom));
    const Transform k = SomeTransform();
    for (NiTransformPointsFn pfn : {&NiTransformPointsPlain, &NiTransformPointsPrecomputed})
    {
        std::vector<Point3> kDest(kSource.size());
        pfn((uint16_t)kSource.size(), kSource.data(), kDest.data(), k);
        for (size_t i = 0; i < kSource.size(); i++)
            ExpectTransformed(k, kSource[i], kDest[i], true);
    }
    for (NiTransformNormalsFn pfn : {&NiTransformNormalsPlain, &NiTransformNormalsPrecomputed})
    {
        // The source is copied because the call overwrites its input, and the reference still
        // needs the original values.
        std::vector<Point3> kDest(kSource);
        // In place, as geometry bakes its normals.
        pfn((uint16_t)kDest.size(), kDest.data(), kDest.data(), k.m_Rotate);
        for (size_t i = 0; i < kSource.size(); i++)
            ExpectTransformed(k, kSource[i], kDest[i], false);
    }
}

TEST(NiTransformRoutinesTest, NormalRowsSumInTheirFixedOrder)
{
    // (m0 x + m1 y) + m2 z: with x = 1e8, y = -1e8, z = 1 this is 1, while
    // m0 x + (m1 y + m2 z) would round to 0.
    Matrix3 kOnes(Point3(1, 1, 1), Point3(1, 1, 1), Point3(1, 1, 1));
    // Floats near 1e8 are 8 apart, so -1e8 + 1 rounds back to -1e8 and the 1 is lost unless the
    // two large terms cancel first.
    const Point3 kIn(1e8f, -1e8f, 1.0f);
    for (NiTransformNormalsFn pfn : {&NiTransformNormalsPlain, &NiTransformNormalsPrecomputed})
    {
        Point3 kOut;
        pfn(1, &kIn, &kOut, kOnes);
        EXPECT_EQ(kOut, Point3(1.0f, 1.0f, 1.0f));
    }
}

TEST(NiTransformRoutinesTest, IdentityLeavesPointsAndACountOfZeroTouchesNothing)
{
    const Point3 aIn[2] = {Point3(1.25f, -3.5f, 7.0f), Point3(-0.5f, 0.0f, 1e-3f)};
    Transform kIdentity;
    kIdentity.MakeIdentity();
    for (NiTransformPointsFn pfn : {&NiTransformPointsPlain, &NiTransformPointsPrecomputed})
    {
        Point3 aOut[2];
        pfn(2, aIn, aOut, kIdentity);
        EXPECT_EQ(aOut[0], aIn[0]);
        EXPECT_EQ(aOut[1], aIn[1]);
        // The count of 0 comes with a valid destination, so a routine that handles one element
        // before testing the count would overwrite the nines.
        Point3 kUntouched(9.0f, 9.0f, 9.0f);
        pfn(0, aIn, &kUntouched, SomeTransform());
        EXPECT_EQ(kUntouched, Point3(9.0f, 9.0f, 9.0f));
    }
    for (NiTransformNormalsFn pfn : {&NiTransformNormalsPlain, &NiTransformNormalsPrecomputed})
    {
        Point3 aOut[2];
        pfn(2, aIn, aOut, Matrix3::IDENTITY);
        EXPECT_EQ(aOut[0], aIn[0]);
        EXPECT_EQ(aOut[1], aIn[1]);
    }
}
} // namespace
