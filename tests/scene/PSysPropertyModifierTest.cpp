/*
 * Checks the modifiers that work out a particle's position, colour, size and rotation. Apart from
 * the position test, which emits its particle, the tests make particles live directly, write age,
 * life span, generation or last update time into their info, call the modifier's Update themselves
 * and read the result from the data arrays. Three tests work out the expected value again, one
 * particle at a time, and demand exact equality, so a faster path in a modifier must keep the same
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorData.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysColorModifier.h"
#include "engine/scene/particle/NiPSysGrowFadeModifier.h"
#include "engine/scene/particle/NiPSysPositionModifier.h"
#include "engine/scene/particle/NiPSysRotationModifier.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
class PSysPropertyModifierTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(8, true));
        m_pkData = m_spSystem->GetPSysData();
    }
    void TearDown() override
    {
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    void Live(uint16_t usCount) { AddLiveParticles(m_pkData, usCount); }
    ParticleInfo& Info(uint16_t i) { return m_pkData->GetParticleInfo()[i]; }

    NiParticleSystemPtr m_spSystem;
    // Belongs to m_spSystem, which keeps it alive; it must not be used once TearDown has released
    // the system.
    NiPSysData* m_pkData = nullptr;
};
} // namespace

TEST_F(PSysPropertyModifierTest, ThePositionModifierCommitsAndMovesAnEmittedParticleByItsAge)
{
    NiPSysEmitter::Parameters k;
    k.m_fSpeed = 2.0f;
    k.m_fLifeSpan = 10.0f;
    // A box with no extent puts the particle at the origin, so its later position comes from speed
    // and age alone.
    NiPSysBoxEmitter* pkBox = new NiPSysBoxEmitter("box", k, nullptr, 0, 0, 0);
    NiPSysPositionModifier* pkPosition = new NiPSysPositionModifier("position");
    m_spSystem->AddModifier(pkBox);
    m_spSystem->AddModifier(pkPosition);
    m_spSystem->Update(0.0f);
    const float afAges[] = {0.5f};
    pkBox->EmitParticles(1.0f, 1, afAges);
    // The emitted particle is still pending here; this update makes it live. It was born 0.5 s
    // before time 1, so at speed 2 it stands at z = 1.
    pkPosition->Update(1.0f, m_pkData);
    ASSERT_EQ(m_pkData->GetActiveVertexCount(), 1u);
    EXPECT_EQ(m_pkData->GetVertices()[0], Point3(0, 0, 1));
    // Only the time since the last update counts: 0.25 s more at speed 2 adds 0.5. These values
    // are exact in binary, so the test can compare without a tolerance.
    pkPosition->Update(1.25f, m_pkData);
    EXPECT_EQ(m_pkData->GetVertices()[0], Point3(0, 0, 1.5f));
    EXPECT_EQ(Info(0).m_fLastUpdate, 1.25f);
}

TEST_F(PSysPropertyModifierTest, TheColourCurveIsHeldAtItsFirstAndLastKeys)
{
    AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[KeyTypeTable::Index(KEYCONTENT_COLOR, KEYKIND_LINEAR)](2);
    // Keys are reached through this byte size because pkKeys has the base type; plain indexing
    // would step by the size of AnimKey and miss the second ColorKey.
    const uint8_t ucSize = sizeof(ColorKey);
    GetKeyAt(pkKeys, 0, ucSize)->m_fTime = 0.2f;
    static_cast<ColorKey*>(GetKeyAt(pkKeys, 0, ucSize))->m_kValue = ColorA(1, 0, 0, 1);
    GetKeyAt(pkKeys, 1, ucSize)->m_fTime = 0.8f;
    static_cast<ColorKey*>(GetKeyAt(pkKeys, 1, ucSize))->m_kValue = ColorA(0, 0, 1, 0);
    RefPtr<NiColorData> spColors = new NiColorData;
    spColors->ReplaceKeys(pkKeys, 2, KEYKIND_LINEAR);
    NiPSysColorModifier* pkColor = new NiPSysColorModifier("colour", spColors);
    m_spSystem->AddModifier(pkColor);
    EXPECT_EQ(pkColor->GetFirstKeyTime(), 0.2f);
    EXPECT_EQ(pkColor->GetLastKeyTime(), 0.8f);

    Live(3);
    // With a life span of 1 the age is also the place on the curve. 0.1 lies before the key at 0.2
    // and 0.95 after the one at 0.8, so both are held; 0.5 gives (0.5 - 0.2) / 0.6 = 0.5, half way
    // between the colours.
    const float afAges[] = {0.1f, 0.5f, 0.95f};
    for (uint16_t i = 0; i < 3; i++)
    {
        Info(i).m_fAge = afAges[i];
        Info(i).m_fLifeSpan = 1.0f;
    }
    pkColor->Update(0.0f, m_pkData);
    const ColorA* pkOut = m_pkData->GetColors();
    EXPECT_EQ(pkOut[0], ColorA(1, 0, 0, 1));
    EXPECT_NEAR(pkOut[1].r, 0.5f, 1e-6f);
    EXPECT_NEAR(pkOut[1].b, 0.5f, 1e-6f);
    EXPECT_NEAR(pkOut[1].a, 0.5f, 1e-6f);
    EXPECT_EQ(pkOut[2], ColorA(0, 0, 1, 0));
}

TEST_F(PSysPropertyModifierTest, GrowAndFadeScaleByGenerationWithASizeFloor)
{
    struct Case
    {
        float m_fAge, m_fLifeSpan;
        uint16_t m_usGeneration;
        float m_fSize;
    };
    const std::vector<Case> kCases = {
        {0.25f, 10.0f, 0, 0.25f},   // growing
        {0.25f, 10.0f, 1, 1.0f},    // another generation does not grow
        {5.0f, 10.0f, 0, 1.0f},
        {9.5f, 10.0f, 1, 0.25f},    // fading: 0.5 s left of 2
        {10.0f, 10.0f, 1, 0.0001f}, // the moment of death
        {0.0f, 10.0f, 0, 0.0001f},  // the moment of birth
    };
    // Generation 0 grows over 1 s and generation 1 fades over 2 s. Each factor stays 1 outside its
    // own generation or time, the smaller one becomes the size, and nothing goes below 0.0001, so
    // a particle has a size above zero even at birth and death.
    NiPSysGrowFadeModifier* pkGrowFade = new NiPSysGrowFadeModifier("gf", 1.0f, 0, 2.0f, 1);
    m_spSystem->AddModifier(pkGrowFade);
    Live((uint16_t)kCases.size());
    for (uint16_t i = 0; i < kCases.size(); i++)
    {
        Info(i).m_fAge = kCases[i].m_fAge;
        Info(i).m_fLifeSpan = kCases[i].m_fLifeSpan;
        Info(i).m_usGeneration = kCases[i].m_usGeneration;
    }
    pkGrowFade->Update(0.0f, m_pkData);
    for (uint16_t i = 0; i < kCases.size(); i++)
        EXPECT_FLOAT_EQ(m_pkData->GetSizes()[i], kCases[i].m_fSize) << i;
}

// Sizes four at a time against the one-particle rule: lanes that grow, fade,
// do both (a life shorter than the two times), belong to another generation,
// or divide by a time of 0; 203 particles leave a tail of three.
class PSysGrowFadeRuns : public PSysTest
{
};

TEST_F(PSysGrowFadeRuns, EverySizeMatchesTheOneParticleRuleBitForBit)
{
    struct Case
    {
        float m_fGrowTime, m_fFadeTime;
        uint16_t m_usGrowGeneration, m_usFadeGeneration;
    };
    for (const Case& k : std::vector<Case>{{0.25f, 0.5f, 0, 0}, {1.5f, 1.25f, 0, 1}, {0.0f, 0.7f, 1, 0}, {0.3f, 0.0f, 2, 2}})
    {
        SCOPED_TRACE(testing::Message() << k.m_fGrowTime << " " << k.m_fFadeTime);
        {
            // 203 is 50 * 4 + 3, so both the groups of four and the leftover particles are
            // covered.
            constexpr uint16_t N = 203;
            NiParticleSystemPtr spSystem = new NiParticleSystem(MakePSysData(N));
            NiPSysData* pkData = spSystem->GetPSysData();
            NiPSysGrowFadeModifier* pkGrowFade = new NiPSysGrowFadeModifier("gf", k.m_fGrowTime,
                                                                            k.m_usGrowGeneration, k.m_fFadeTime,
                                                                            k.m_usFadeGeneration);
            spSystem->AddModifier(pkGrowFade);
            AddLiveParticles(pkData, N);
            // The generator starts from the same state in every case, so each pair of times meets
            // the same particles and a failing index can be reproduced.
            uint32_t uiState = 12345;
            const auto Next = [&uiState] {
                uiState = uiState * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly, so the result lies from 0 up to, but never
                // at, 1. The generation drawn below can therefore be 0, 1 or 2, but not 3.
                return (float)(uiState >> 8) / 16777216.0f;
            };
            ParticleInfo* pkInfo = pkData->GetParticleInfo();
            for (uint16_t i = 0; i < N; i++)
            {
                pkInfo[i].m_fLifeSpan = 0.2f + 2.5f * Next();
                // The factor runs from -0.05 to 1.05, so some ages lie before birth and some past
                // the life span; both give negative ratios that must end at the floor.
                pkInfo[i].m_fAge = pkInfo[i].m_fLifeSpan * (1.1f * Next() - 0.05f);
                pkInfo[i].m_usGeneration = (uint16_t)(Next() * 3.0f);
            }
            pkGrowFade->Update(0.0f, pkData);
            for (uint16_t i = 0; i < N; i++)
            {
                const ParticleInfo& p = pkInfo[i];
                const float fLeft = p.m_fLifeSpan - p.m_fAge;
                float fGrow = 1.0f, fFade = 1.0f;
                // The strict comparison guards the division. With a grow time of 0, an age of 0 or
                // more keeps the factor at 1, while a negative age divides to minus infinity and
                // ends at the floor. The fade below behaves the same way with the time left.
                if (p.m_usGeneration == k.m_usGrowGeneration && p.m_fAge < k.m_fGrowTime)
                    fGrow = p.m_fAge / k.m_fGrowTime;
                if (p.m_usGeneration == k.m_usFadeGeneration && fLeft < k.m_fFadeTime)
                    fFade = fLeft / k.m_fFadeTime;
                const float fSmaller = fGrow < fFade ? fGrow : fFade;
                const float fExpected = fSmaller < 0.0001f ? 0.0001f : fSmaller;
                // Comparing bits leaves no room for a rounding difference: multiplying by the
                // inverse of a time, where the rule divides by it, could already change the last
                // bit.
                EXPECT_EQ(std::bit_cast<uint32_t>(pkData->GetSizes()[i]), std::bit_cast<uint32_t>(fExpected)) << i;
            }
        }
    }
}

TEST_F(PSysPropertyModifierTest, RotationTurnsAboutTheParticleAxisWithAPeriodOfTwoPi)
{
    NiPSysRotationModifier* pkRotation = new NiPSysRotationModifier("spin", NI_TWO_PI, false, Point3(0, 0, 1));
    m_spSystem->AddModifier(pkRotation);
    Live(2);
    // Initialising copies the modifier's axis into the particle; the update then turns about that
    // stored axis.
    m_spSystem->InitializeNewParticle(0);
    m_spSystem->InitializeNewParticle(1);
    EXPECT_EQ(Info(0).m_kRotationAxis, Point3(0, 0, 1));
    Info(1).m_fLastUpdate = 0.75f;

    pkRotation->Update(1.0f, m_pkData);
    // One second at 2 pi per second: back at the start orientation.
    Matrix3 kTurned;
    // The orientation is compared as a matrix because a quaternion and its negative stand for the
    // same rotation, and a full turn may end at either.
    m_pkData->GetRotations()[0].ToRotation(kTurned);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kTurned.m_afEntry[r][c], Matrix3::IDENTITY.m_afEntry[r][c], 1e-5f);
    // A quarter second: a quarter turn about z.
    float fAngle = 0.0f;
    Point3 kAxis;
    m_pkData->GetRotations()[1].ToAngleAxis(fAngle, kAxis);
    EXPECT_NEAR(fAngle, NI_HALF_PI, 1e-5f);
    EXPECT_NEAR(kAxis.z, 1.0f, 1e-6f);

    // An angle beyond 10 pi starts again from 0.
    pkRotation->SetRotationSpeed(11.0f * NI_PI);
    Info(1).m_fLastUpdate = 0.0f;
    // Back to no rotation, so that the angle reached is just speed times the one second elapsed.
    m_pkData->GetRotations()[1] = Quaternion(1, 0, 0, 0);
    pkRotation->Update(1.0f, m_pkData);
    EXPECT_EQ(m_pkData->GetRotations()[1], Quaternion(1, 0, 0, 0));
}

TEST_F(PSysPropertyModifierTest, ARandomInitialAxisDrawsItsHeightFirst)
{
    NiPSysRotationModifier* pkRotation = new NiPSysRotationModifier("spin", 1.0f, true, Point3(1, 0, 0));
    m_spSystem->AddModifier(pkRotation);
    Live(1);
    // Seeded right before the call, so the first two draws go to the axis; r repeats the same
    // sequence from the same seed.
    QSRand(7);
    m_spSystem->InitializeNewParticle(0);
    ClassicRand r(7);
    // The first draw gives the height and the second the angle about z. Swapping them gives
    // another axis for the same seed and changes any sequence that relies on it.
    const float z = std::cos(NI_PI * r.U());
    const float s = std::sqrt(1.0f - z * z);
    const float fPhi = NI_TWO_PI * r.U();
    EXPECT_EQ(Info(0).m_kRotationAxis, Point3(std::cos(fPhi) * s, s * std::sin(fPhi), z));
    EXPECT_NEAR(Info(0).m_kRotationAxis.Length(), 1.0f, 1e-6f);
}

TEST_F(PSysPropertyModifierTest, ColoursMatchTheKeySearchOfTheAnimationLibraryBitForBit)
{
    struct Case
    {
        uint32_t m_uiKind;
        uint32_t m_uiKeys;
    };
    // Ages from before the first key to past the last, on uneven key times.
    for (const Case& k : std::vector<Case>{{KEYKIND_LINEAR, 1}, {KEYKIND_LINEAR, 2}, {KEYKIND_LINEAR, 4},
                                           {KEYKIND_STEP, 3}})
    {
        SCOPED_TRACE(testing::Message() << "kind " << k.m_uiKind << ", " << k.m_uiKeys << " keys");
        const uint8_t ucSize = sizeof(ColorKey);
        AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[KeyTypeTable::Index(KEYCONTENT_COLOR, k.m_uiKind)](
            k.m_uiKeys);
        for (uint32_t n = 0; n < k.m_uiKeys; n++)
        {
            // The spacing grows with the square of n: four keys lie at 0.1, 0.19, 0.46 and 0.91,
            // so a search that assumed even spacing would pick wrong keys.
            GetKeyAt(pkKeys, n, ucSize)->m_fTime = 0.1f + 0.27f * (float)(n * n) / 3.0f;
            static_cast<ColorKey*>(GetKeyAt(pkKeys, n, ucSize))->m_kValue =
                ColorA(0.3f * (float)n, 1.0f / (float)(n + 3), 0.7f - 0.1f * (float)n, (float)(n % 2));
        }
        RefPtr<NiColorData> spColors = new NiColorData;
        spColors->ReplaceKeys(pkKeys, k.m_uiKeys, k.m_uiKind);
        NiPSysColorModifier* pkColor = new NiPSysColorModifier("colour", spColors);
        m_spSystem->AddModifier(pkColor);
        // The system has only eight slots, so the particles of the previous case must go before
        // eight more can live. Earlier colour modifiers stay in the system but do no harm, since
        // Update is called on the new one alone.
        m_spSystem->ResetParticles();
        Live(8);
        for (uint16_t i = 0; i < 8; i++)
        {
            Info(i).m_fLifeSpan = 1.5f + 0.1f * (float)i;
            Info(i).m_fAge = 0.23f * (float)i;
        }
        pkColor->Update(0.0f, m_pkData);
        for (uint16_t i = 0; i < 8; i++)
        {
            SCOPED_TRACE(i);
            // The relative age is clamped to the key range before the search, which gives the hold
            // at both ends. With a single key both limits are equal and every particle gets its
            // colour.
            const float t = std::min(std::max(Info(i).m_fAge / Info(i).m_fLifeSpan, pkColor->GetFirstKeyTime()),
                                     pkColor->GetLastKeyTime());
            // Starts at 0 for each particle, so no expected colour depends on the search made for
            // the one before.
            uint32_t uiLastIndex = 0;
            const ColorA kExpected = InterpolateColorKeys(t, spColors->GetKeys(), spColors->GetKeyKind(),
                                                          spColors->GetNumKeys(), spColors->GetKeySize(), uiLastIndex);
            EXPECT_EQ(m_pkData->GetColors()[i], kExpected);
        }
    }
}

TEST_F(PSysPropertyModifierTest, RotationAdvancesThroughTheQuaternionsOwnAngleAndAxisBitForBit)
{
    NiPSysRotationModifier* pkRotation = new NiPSysRotationModifier("spin", 2.5f, false, Point3(0, 0, 1));
    m_spSystem->AddModifier(pkRotation);
    Live(8);
    // Turned and untouched rotations, a near-identity one below the axis
    // threshold, and angles that wrap once or start over.
    const Quaternion akStart[8] = {Quaternion(1, 0, 0, 0),          Quaternion(0.6f, 0.8f, 0, 0),
                                   Quaternion(0.0f, 0, 0.6f, 0.8f), Quaternion(0.9999999f, 0.0004f, 0, 0),
                                   Quaternion(-0.5f, 0.5f, 0.5f, 0.5f), Quaternion(0.28f, 0, 0.96f, 0),
                                   Quaternion(0.1f, 0.3f, -0.5f, 0.8f), Quaternion(0.8f, 0, 0, -0.6f)};
    // The angle added is (1 - last) * 2.5. Particle 2 starts at pi and gains 5, so 8.14 wraps to
    // about 1.86; particle 7 gains 52.5, which is beyond 10 pi, and starts over from 0.
    const float afLast[8] = {0.9f, 0.5f, -1.0f, 0.0f, 0.99f, -3.0f, 0.75f, -20.0f};
    for (uint16_t i = 0; i < 8; i++)
    {
        m_pkData->GetRotations()[i] = akStart[i];
        Info(i).m_fLastUpdate = afLast[i];
        Info(i).m_kRotationAxis = Point3(0.48f, 0.6f, 0.64f);
    }
    pkRotation->Update(1.0f, m_pkData);
    for (uint16_t i = 0; i < 8; i++)
    {
        SCOPED_TRACE(i);
        float fAngle = 0.0f;
        Point3 kAxis;
        akStart[i].ToAngleAxis(fAngle, kAxis);
        fAngle += (1.0f - afLast[i]) * 2.5f;
        // This test must come before the wrapping loop, which would bring any angle under two pi
        // and leave nothing for the limit to catch.
        if (fAngle > 10.0f * NI_PI)
            fAngle = 0.0f;
        while (fAngle > NI_TWO_PI)
            fAngle -= NI_TWO_PI;
        Quaternion kExpected;
        // Only the angle is taken from the start rotation. kAxis is read along with it but not
        // used: the new rotation turns about the axis stored in the particle.
        kExpected.FromAngleAxis(fAngle, Info(i).m_kRotationAxis);
        EXPECT_EQ(m_pkData->GetRotations()[i], kExpected);
    }
}
