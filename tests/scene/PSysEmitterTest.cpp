/*
 * Emits particles from box, cylinder and sphere emitters and checks the values they start with:
 * position, velocity, age, life span and radius. The fixture's helper adds the emitter to a
 * system, emits with given ages and commits, so that the results can be read from the live slots.
 * Where random variation is involved, a second generator with the same seed repeats the draws,
 * which ties the tests to the order of drawing as well as to the formulas. The last test loads an
 * emitter from two file versions with different fields.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysCylinderEmitter.h"
#include "engine/scene/particle/NiPSysSphereEmitter.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
class PSysEmitterTest : public PSysTest
{
protected:
    void SetUp() override
    {
        PSysTest::SetUp();
        m_spSystem = new NiParticleSystem(MakePSysData(16));
        m_spSystem->Update(0.0f);
    }
    void TearDown() override
    {
        m_spSystem = nullptr;
        PSysTest::TearDown();
    }
    // Emits with ages and makes the new particles live.
    uint16_t Emit(NiPSysEmitter* pkEmitter, const std::vector<float>& kAges, float fTime = 1.0f)
    {
        m_spSystem->AddModifier(pkEmitter);
        pkEmitter->EmitParticles(fTime, (uint16_t)kAges.size(), kAges.data());
        NiPSysData* pkData = m_spSystem->GetPSysData();
        pkData->CommitAddedParticles();
        return pkData->GetActiveVertexCount();
    }
    const ParticleInfo& Info(uint16_t i) const { return m_spSystem->GetPSysData()->GetParticleInfo()[i]; }
    const Point3& Position(uint16_t i) const { return m_spSystem->GetPSysData()->GetVertices()[i]; }

    NiParticleSystemPtr m_spSystem;
};

// The variations are left at their defaults, which lets the tests expect exact values such as a
// life span of 10.
NiPSysEmitter::Parameters Speed(float fSpeed, float fDeclination = 0.0f, float fPlanar = 0.0f)
{
    NiPSysEmitter::Parameters k;
    k.m_fSpeed = fSpeed;
    k.m_fDeclination = fDeclination;
    k.m_fPlanarAngle = fPlanar;
    k.m_fLifeSpan = 10.0f;
    return k;
}

void ExpectNear(const Point3& a, const Point3& b, float fTolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, fTolerance);
    EXPECT_NEAR(a.y, b.y, fTolerance);
    EXPECT_NEAR(a.z, b.z, fTolerance);
}
} // namespace

TEST_F(PSysEmitterTest, DirectionsFollowDeclinationAndPlanarAngle)
{
    struct Case
    {
        const char* m_pcWhat;
        float m_fDeclination, m_fPlanar;
        Point3 m_kVelocity;
    };
    // The direction is (sin d cos p, sin d sin p, cos d) for declination d and planar angle p. At
    // declination 0 the sine removes p, so the planar angle of 1 in the first case must not show.
    const std::vector<Case> kCases = {
        {"declination 0", 0.0f, 1.0f, {0, 0, 3}},
        {"declination pi/2", NI_HALF_PI, 0.0f, {3, 0, 0}},
        {"planar pi/2", NI_HALF_PI, NI_HALF_PI, {0, 3, 0}},
        {"declination pi", NI_PI, 0.0f, {0, 0, -3}},
    };
    for (const Case& k : kCases)
    {
        SCOPED_TRACE(k.m_pcWhat);
        // Empties the system so that the new particle takes slot 0 again. Emitters of earlier
        // cases stay attached, but they are not called.
        m_spSystem->ResetParticles();
        // A box without extent puts the particle exactly at the origin, whatever is drawn.
        NiPSysBoxEmitter* pkBox = new NiPSysBoxEmitter("box", Speed(3.0f, k.m_fDeclination, k.m_fPlanar), nullptr, 0, 0, 0);
        ASSERT_EQ(Emit(pkBox, {0.0f}), 1u);
        // A tolerance is needed because the float value of pi/2 has a cosine that is not quite 0.
        ExpectNear(Info(0).m_kVelocity, k.m_kVelocity);
        // Declination 0 without variation moves along +z at exactly the speed.
        if (k.m_fDeclination == 0.0f)
            EXPECT_EQ(Info(0).m_kVelocity, k.m_kVelocity);
        EXPECT_EQ(Position(0), Point3::ZERO);
        EXPECT_EQ(Info(0).m_fLifeSpan, 10.0f);
        EXPECT_EQ(Info(0).m_fLastUpdate, 1.0f);
        EXPECT_EQ(m_spSystem->GetPSysData()->GetColors()[0], ColorA(1, 1, 1, 1));
        EXPECT_EQ(m_spSystem->GetPSysData()->GetSizes()[0], 1.0f);
    }
}

TEST_F(PSysEmitterTest, AnAgePastTheLifeSpanTakesNoSlotAndAFullDataStopsTheCall)
{
    NiPSysEmitter::Parameters k = Speed(1.0f);
    k.m_fLifeSpan = 1.0f;
    NiPSysBoxEmitter* pkBox = new NiPSysBoxEmitter("box", k, nullptr, 0, 0, 0);
    // Age 2.0 is past the life span of 1 and is skipped without using a slot, so 0.5 lands in slot
    // 0. Age 1.0 equals the life span and is kept.
    ASSERT_EQ(Emit(pkBox, {2.0f, 0.5f, 1.0f}), 2u);
    EXPECT_EQ(Info(0).m_fAge, 0.5f);
    // The particle counts as updated at its birth: emission time 1.0 minus age 0.5.
    EXPECT_EQ(Info(0).m_fLastUpdate, 0.5f);
    EXPECT_EQ(Info(1).m_fAge, 1.0f);

    std::vector<float> kAges(40, 0.0f);
    pkBox->EmitParticles(2.0f, (uint16_t)kAges.size(), kAges.data());
    // Two of the 16 slots are live, leaving 14 for the 40 requested. The emitter is called without
    // the helper here, as a commit would set this count back to 0.
    EXPECT_EQ(m_spSystem->GetPSysData()->GetNumAddedParticles(), 14u);
}

TEST_F(PSysEmitterTest, AScriptedGeneratorReproducesEachVolumeFormula)
{
    NiPSysEmitter::Parameters k;
    k.m_fSpeed = 4.0f;
    k.m_fSpeedVar = 2.0f;
    k.m_fDeclination = 0.5f;
    k.m_fDeclinationVar = 0.25f;
    k.m_fPlanarAngle = 1.0f;
    k.m_fPlanarAngleVar = 0.5f;
    k.m_fInitialRadius = 2.0f;
    k.m_fRadiusVar = 0.5f;
    k.m_fLifeSpan = 5.0f;
    k.m_fLifeSpanVar = 1.0f;

    for (int iKind = 0; iKind < 3; iKind++)
    {
        SCOPED_TRACE(iKind);
        m_spSystem->ResetParticles();
        // The casts give the three branches of the conditional one common pointer type, which it
        // could not find by itself.
        NiPSysEmitter* pkEmitter = iKind == 0   ? (NiPSysEmitter*)new NiPSysBoxEmitter("v", k, nullptr, 2, 3, 4)
                                   : iKind == 1 ? (NiPSysEmitter*)new NiPSysCylinderEmitter("v", k, nullptr, 2, 3)
                                                : (NiPSysEmitter*)new NiPSysSphereEmitter("v", k, nullptr, 2);
        const uint32_t uiSeed = 99 + iKind;
        // Seeded directly before the emission, so that the emission's first draw is also the first
        // one of the seed.
        QSRand(uiSeed);
        ASSERT_EQ(Emit(pkEmitter, {0.25f}), 1u);

        ClassicRand r(uiSeed);
        // The draws must be repeated in the emitter's order: life span, speed, declination, planar
        // angle, position, radius. For life span and speed the variation is the full width around
        // the base value, while both angles scale a draw of the other kind, r.S(), with no half
        // subtracted.
        const float fLife = (r.U() - 0.5f) * 1.0f + 5.0f;
        const float fSpeed = (r.U() - 0.5f) * 2.0f + 4.0f;
        const float d = 0.25f * r.S() + 0.5f;
        const float p = 0.5f * r.S() + 1.0f;
        Point3 kPoint;
        if (iKind == 0)
        {
            // The box draws z first and x last. The draws are taken into variables because C++
            // leaves the order of evaluating function arguments open.
            const float r1 = r.U(), r2 = r.U(), r3 = r.U();
            kPoint = Point3((r3 - 0.5f) * 2.0f, (r2 - 0.5f) * 3.0f, (r1 - 0.5f) * 4.0f);
        }
        else if (iKind == 1)
        {
            const float fRadius = 2.0f * r.U();
            const float fTheta = NI_TWO_PI * r.U();
            const float z = (r.U() - 0.5f) * 3.0f;
            kPoint = Point3(fRadius * std::cos(fTheta), fRadius * std::sin(fTheta), z);
        }
        else
        {
            const float fRadius = 2.0f * r.U();
            const float fPhi = NI_TWO_PI * r.U();
            const float fPsi = NI_TWO_PI * r.U();
            // fPsi is measured from the z axis and fPhi around it.
            kPoint = Point3(fRadius * std::sin(fPsi) * std::cos(fPhi), fRadius * std::sin(fPsi) * std::sin(fPhi),
                            fRadius * std::cos(fPsi));
        }
        // The particle's own radius is drawn after its position, not with the other parameters.
        const float fRadius = 0.5f * r.S() + 2.0f;

        EXPECT_EQ(Info(0).m_fLifeSpan, fLife);
        // Compared exactly, so the expression has to keep the emitter's order of operations.
        EXPECT_EQ(Info(0).m_kVelocity,
                  Point3(std::sin(d) * std::cos(p), std::sin(d) * std::sin(p), std::cos(d)) * fSpeed);
        EXPECT_EQ(Position(0), kPoint);
        EXPECT_EQ(m_spSystem->GetPSysData()->GetRadii()[0], fRadius);
        // If both generators now give the same next number, the emitter took as many draws as were
        // repeated here.
        EXPECT_EQ(QRand(), r.Next()) << "draws taken";
    }
}

TEST_F(PSysEmitterTest, AnEmitterObjectMovesThePointsAndTurnsTheVelocity)
{
    NiNodePtr spObject = new NiNode;
    Matrix3 kTurn;
    kTurn.MakeYRotation(NI_HALF_PI);
    spObject->SetTranslate(Point3(5, 0, 0));
    spObject->SetRotate(kTurn);
    spObject->SetScale(2.0f);
    // Brings the object's world transform up to date with the values just set, before the emission
    // uses it.
    spObject->Update(0.0f);

    // A cylinder of radius 0 emits along the object's z axis, offsets doubled.
    NiPSysCylinderEmitter* pkCylinder = new NiPSysCylinderEmitter("c", Speed(3.0f), spObject, 0.0f, 2.0f);
    ASSERT_EQ(Emit(pkCylinder, std::vector<float>(8, 0.0f)), 8u);
    // Taken from the same matrix, so the test doesn't depend on which way a positive turn goes.
    const Point3 kAxis = kTurn * Point3(0, 0, 1);
    for (uint16_t i = 0; i < 8; i++)
    {
        // With the translation removed, the cross product with the unit axis gives the distance
        // from the axis line. The height of 2 allows offsets up to 1, which the scale doubles to
        // 2.
        const Point3 kOffset = Position(i) - Point3(5, 0, 0);
        // Along the turned axis, within the doubled half height.
        EXPECT_NEAR(kOffset.Cross(kAxis).Length(), 0.0f, 1e-5f);
        EXPECT_LE(std::fabs(kOffset.Dot(kAxis)), 2.0f + 1e-5f);
        // The speed is not scaled; the direction turns with the object.
        ExpectNear(Info(i).m_kVelocity, kAxis * 3.0f);
    }
}

TEST_F(PSysEmitterTest, OlderFilesLoadWithoutRadiusVariation)
{
    for (uint32_t uiVersion : {NiStreamVersion(10, 3, 0, 1), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        NiSceneWriter w(uiVersion);
        WritePSysModifierPart(w, "box", 1000, -1);
        // The values differ from one another, so a field read from the wrong place shows up in the
        // checks.
        for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.1f, 0.2f, 0.3f, 0.4f, 7.0f})
            w.F32(f);
        // The radius variation exists only in files newer than 10.4.0.0. A loader that expected it
        // in the older file would take the 8 for it and read 9 as the life span.
        if (uiVersion > NiStreamVersion(10, 4, 0, 0))
            w.F32(0.75f);
        w.F32(8.0f);            // life span
        w.F32(9.0f);
        w.U32(0xFFFFFFFF);      // no emitter object
        w.F32(10.0f);           // width, height, depth
        w.F32(11.0f);
        w.F32(12.0f);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {RawRecord("NiPSysBoxEmitter", w)})));
        NiPSysBoxEmitter* pkBox = DynamicCast<NiPSysBoxEmitter>(kStream.GetObjectAt(0));
        ASSERT_TRUE(pkBox);
        const NiPSysEmitter::Parameters& k = pkBox->GetParameters();
        EXPECT_EQ(k.m_fRadiusVar, uiVersion == V_CURRENT ? 0.75f : 0.0f);
        EXPECT_EQ(k.m_kInitialColor, ColorA(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(k.m_fLifeSpan, 8.0f);
        EXPECT_EQ(k.m_fLifeSpanVar, 9.0f);
        EXPECT_EQ(pkBox->GetDepth(), 12.0f);
        EXPECT_EQ(pkBox->GetEmitterObject(), nullptr);
    }
}
