#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiLines.h"
#include "engine/scene/NiLinesData.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/particle/NiPSysMeshEmitter.h"
#include "tests/scene/PSysTestSupport.h"

namespace
{
class PSysMeshEmitterTest : public PSysTest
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
    NiPSysMeshEmitter* Emitter(NiGeometry* pkMesh, uint32_t uiEmission, uint32_t uiVelocity)
    {
        NiPSysMeshEmitter* pk = new NiPSysMeshEmitter;
        pk->SetName("mesh");
        pk->GetParameters().m_fSpeed = 2.0f;
        pk->GetParameters().m_fLifeSpan = 10.0f;
        pk->SetEmissionType(uiEmission);
        pk->SetInitVelocityType(uiVelocity);
        pk->AddGeometryEmitter(pkMesh);
        m_spSystem->AddModifier(pk);
        return pk;
    }
    void EmitOne(NiPSysEmitter* pkEmitter)
    {
        // Each emission takes slot 0.
        const float fAge = 0.0f;
        m_spSystem->ResetParticles();
        m_spSystem->GetPSysData()->GetVertices()[0] = Point3(-7, -7, -7);
        pkEmitter->EmitParticles(1.0f, 1, &fAge);
    }
    const Point3& Position() const { return m_spSystem->GetPSysData()->GetVertices()[0]; }
    const Point3& Velocity() const { return m_spSystem->GetPSysData()->GetParticleInfo()[0].m_kVelocity; }

    NiParticleSystemPtr m_spSystem;
};

// Triangles 0 .. count - 1; the first usDegenerate repeat a corner.
NiTriShape* Shape(uint16_t usTriangles, uint16_t usDegenerate, bool bNormals)
{
    const uint16_t usVertices = (uint16_t)(usTriangles * 3);
    Point3* pkVertices = NewArray<Point3>(usVertices);
    Point3* pkNormals = bNormals ? NewArray<Point3>(usVertices, Point3(0, 0, 1)) : nullptr;
    uint16_t* pusList = NewArray<uint16_t>(usVertices);
    for (uint16_t t = 0; t < usTriangles; t++)
    {
        pkVertices[3 * t] = Point3((float)t, 0, 0);
        pkVertices[3 * t + 1] = Point3((float)t + 3, 0, 0);
        pkVertices[3 * t + 2] = Point3((float)t, 3, 0);
        pusList[3 * t] = (uint16_t)(3 * t);
        pusList[3 * t + 1] = t < usDegenerate ? (uint16_t)(3 * t) : (uint16_t)(3 * t + 1);
        pusList[3 * t + 2] = (uint16_t)(3 * t + 2);
    }
    NiTriShape* pkShape = new NiTriShape(
        new NiTriShapeData(usVertices, pkVertices, pkNormals, nullptr, nullptr, 0, 0, usTriangles, pusList));
    pkShape->Update(0.0f);
    return pkShape;
}
} // namespace

TEST_F(PSysMeshEmitterTest, FaceCentresSkipUpToSixDegenerateTriangles)
{
    struct Case
    {
        uint16_t m_usTriangles, m_usDegenerate;
    };
    // With every triangle degenerate, the sixth tried is used.
    for (const Case& k : std::vector<Case>{{1, 0}, {8, 7}, {8, 8}})
    {
        SCOPED_TRACE(k.m_usDegenerate);
        NiGeometryPtr spShape = Shape(k.m_usTriangles, k.m_usDegenerate, true);
        NiPSysMeshEmitter* pkEmitter = Emitter(spShape, NiPSysMeshEmitter::NI_EMIT_FROM_FACE_CENTER,
                                               NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
        QSRand(5);
        EmitOne(pkEmitter);
        ClassicRand r(5);
        for (int i = 0; i < 4; i++)
            r.Next();                           // life, speed, declination, planar
        r.Next();                               // the mesh
        uint16_t t = (uint16_t)std::min<uint32_t>((uint32_t)(r.U() * k.m_usTriangles), k.m_usTriangles - 1u);
        for (int iTry = 1; iTry < 6 && t < k.m_usDegenerate; iTry++)
            t = (uint16_t)((t + 1) % k.m_usTriangles);
        const bool bDegenerate = t < k.m_usDegenerate;
        const Point3 P0((float)t, 0, 0), P1 = bDegenerate ? P0 : Point3((float)t + 3, 0, 0), P2((float)t, 3, 0);
        EXPECT_EQ(Position(), (P0 + P1 + P2) * 0.33333334f);
        EXPECT_NEAR(Velocity().z, 2.0f, 2e-2f);  // the table square root
    }
}

TEST_F(PSysMeshEmitterTest, WithoutNormalsTheBaseDirectionTurnsWithTheMesh)
{
    NiGeometryPtr spShape = Shape(1, 0, false);
    Matrix3 kTurn;
    kTurn.MakeYRotation(NI_HALF_PI);
    spShape->SetRotate(kTurn);
    spShape->SetTranslate(Point3(0, 5, 0));
    spShape->Update(0.0f);
    NiPSysMeshEmitter* pkEmitter =
        Emitter(spShape, NiPSysMeshEmitter::NI_EMIT_FROM_VERTICES, NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
    EmitOne(pkEmitter);
    const Point3 kExpected = kTurn * Point3(0, 0, 2);
    EXPECT_NEAR(Velocity().x, kExpected.x, 1e-5f);
    EXPECT_NEAR(Velocity().z, kExpected.z, 1e-5f);
    EXPECT_NEAR(Position().y, 5.0f, 1e-5f);

    // A fixed axis turns with the mesh too, at the base speed.
    pkEmitter->SetInitVelocityType(NiPSysMeshEmitter::NI_VELOCITY_USE_DIRECTION);
    pkEmitter->SetEmissionAxis(Point3(0, 0, 3));
    EmitOne(pkEmitter);
    EXPECT_NEAR(Velocity().x, kExpected.x, 2e-2f);
    EXPECT_NEAR(Velocity().Length(), 2.0f, 2e-2f);
}

TEST_F(PSysMeshEmitterTest, FaceSurfaceOnLinesEmitsAlongAnEdgeAndNoMeshLeavesThePosition)
{
    Point3* pkPoints = NewArray<Point3>(3);
    pkPoints[1] = Point3(2, 0, 0);
    pkPoints[2] = Point3(2, 2, 0);
    NiGeometryPtr spLines = new NiLines(new NiLinesData(3, pkPoints));
    spLines->Update(0.0f);
    NiPSysMeshEmitter* pkEmitter =
        Emitter(spLines, NiPSysMeshEmitter::NI_EMIT_FROM_FACE_SURFACE, NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS);
    for (uint32_t uiSeed = 1; uiSeed < 40; uiSeed++)
    {
        QSRand(uiSeed);
        EmitOne(pkEmitter);
        const Point3& p = Position();
        // On one of the two segments.
        const bool bFirst = p.y == 0.0f && p.x >= 0.0f && p.x <= 2.0f;
        const bool bSecond = p.x == 2.0f && p.y >= 0.0f && p.y <= 2.0f;
        EXPECT_TRUE(bFirst || bSecond) << p.x << ", " << p.y;
    }

    NiPSysMeshEmitter* pkEmpty = new NiPSysMeshEmitter;
    pkEmpty->SetName("empty");
    m_spSystem->AddModifier(pkEmpty);
    EmitOne(pkEmpty);
    EXPECT_EQ(Position(), Point3(-7, -7, -7));
}

TEST_F(PSysMeshEmitterTest, TheStreamKeepsMeshesTypesAndAxis)
{
    NiGeometryPtr spShape = Shape(2, 0, true);
    NiPSysMeshEmitter* pkEmitter =
        Emitter(spShape, NiPSysMeshEmitter::NI_EMIT_FROM_EDGE_SURFACE, NiPSysMeshEmitter::NI_VELOCITY_USE_RANDOM);
    pkEmitter->SetEmissionAxis(Point3(0, 1, 0));
    NiSceneStream kSave;
    kSave.InsertTopObject(m_spSystem);
    kSave.InsertTopObject(spShape);
    const std::vector<uint8_t> kBytes = SaveSceneBytes(kSave);
    NiSceneStream kLoad;
    ASSERT_TRUE(LoadSceneBytes(kLoad, kBytes));
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(kLoad.GetObjectAt(0));
    ASSERT_TRUE(pkSystem);
    NiPSysMeshEmitter* pkLoaded = DynamicCast<NiPSysMeshEmitter>(pkSystem->GetModifierByName("mesh"));
    ASSERT_TRUE(pkLoaded);
    EXPECT_EQ(pkLoaded->GetGeometryEmitterCount(), 1u);
    EXPECT_EQ(pkLoaded->GetGeometryEmitter(0), kLoad.GetObjectAt(1));
    EXPECT_EQ(pkLoaded->GetEmissionType(), (uint32_t)NiPSysMeshEmitter::NI_EMIT_FROM_EDGE_SURFACE);
    EXPECT_EQ(pkLoaded->GetInitVelocityType(), (uint32_t)NiPSysMeshEmitter::NI_VELOCITY_USE_RANDOM);
    EXPECT_TRUE(pkLoaded->IsEqual(pkEmitter));
    EXPECT_EQ(SaveSceneBytes(kLoad), kBytes);
}

TEST_F(PSysMeshEmitterTest, AParticleSystemAsAnEmitterMeshIsRefusedAndFreed)
{
    NiSceneWriter w(V_CURRENT);
    WritePSysModifierPart(w, "mesh", 1000, 0);
    for (int i = 0; i < 16; i++)
        w.F32(0.0f);
    w.U32(1);
    w.U32(0);                               // the system itself
    w.U32(0);
    w.U32(0);
    w.F32(1.0f);
    w.F32(0.0f);
    w.F32(0.0f);
    PSysDataRecord kData;
    kData.m_kPositions = {{0, 0, 0}};
    kData.m_kInfo.resize(1);
    NiSceneStream kStream;
    EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiParticleSystem", ParticleSystemBody(V_CURRENT, 2, true, {1})),
                                                                 RawRecord("NiPSysMeshEmitter", w),
                                                                 RawRecord("NiPSysData", PSysDataBody(V_CURRENT, kData))})));
    EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
}
